// Whether tempo changes concern an instrument: a tempo-synchronised note value in use anywhere in
// it. The engine keeps the answer over all slots in one flag, recomputed after note-value writes,
// so that a tempo change costs nothing while no note value follows the tempo. Reads only, no
// lock and no allocation: the parameter writer recomputes it on whichever thread writes.

#include "Engine/BEngine.h"
#include "Engine/BGroup.h"
#include "Engine/BInsertBus.h"
#include "Engine/BParFX.h"
#include "Engine/BParInternalMod.h"
#include "Engine/BParSrcMode.h"
#include "Engine/BProgram.h"
#include "Engine/BProgramContainer.h"

namespace {

bool synced(const BNoteValue& nv) noexcept { return nv.synchronised; }

// The effect types whose time or rate follows the tempo, through the note value of their own
// parameter struct.
bool effectSynced(const BParFX* fx) noexcept
{
    if (fx == nullptr)
        return false;
    switch (fx->effectType) {
    case BParFX::typeSwirlo: return synced(fx->swirlo.noteValue_rate);
    case BParFX::typeShimra: return synced(fx->shimra.noteValue_rate);
    case BParFX::typePhaser: return synced(fx->phaser.noteValue_speed);
    case BParFX::typeFlanger: return synced(fx->flanger.noteValue_speed);
    case BParFX::typeChorus: return synced(fx->chorus.noteValue_speed);
    case BParFX::typeMirrinDelay: return synced(fx->mirrinDelay.noteValue_time);
    case BParFX::typeDelay: return synced(fx->delay.noteValue_time);
    default: return false;
    }
}

template <class Chain>
bool chainSynced(const Chain& chain, int slots) noexcept
{
    for (int s = 0; s < slots; ++s)
        if (effectSynced(chain.Get(s)))
            return true;
    return false;
}

// The note values of the modulator's own kind.
bool modulatorSynced(const BParInternalMod& mod) noexcept
{
    switch (mod.kind) {
    case BParInternalMod::kindLFO:
        return synced(mod.lfoFreqNote) || synced(mod.lfo.noteFrequency) || synced(mod.lfo.noteDelay);
    case BParInternalMod::kindEnvelope: {
        const BParEnv& e = mod.env;
        switch (mod.envType) {
        case BParInternalMod::envAHDSR:
            return synced(e.envAHDSR.noteAttack) || synced(e.envAHDSR.noteDecay) || synced(e.envAHDSR.noteHold) ||
                   synced(e.envAHDSR.noteRelease);
        case BParInternalMod::envMultiStage: return synced(e.envQZ7.noteGrid);
        case BParInternalMod::envDBD: return synced(e.envDBD.noteDecay1) || synced(e.envDBD.noteDecay2);
        default: return false;
        }
    }
    case BParInternalMod::kindStep: return synced(mod.stepFreqNote) || synced(mod.arp.noteFrequency);
    case BParInternalMod::kindGlide: return synced(mod.glide.noteCoef);
    default: return false;
    }
}

bool speedMode(std::int32_t mode) noexcept
{
    return mode >= BParSrcMode::srcToneMachine && mode <= BParSrcMode::srcTimeMachinePro && mode != BParSrcMode::srcDFD;
}

bool groupSynced(const BGroup& group) noexcept
{
    if (speedMode(group.srcMode.mode) && !group.srcMode.zoneLockedSpeed && synced(group.srcMode.speedNote))
        return true;
    for (int m = 0; m < BGroup::kNumIntMods; ++m)
        if (const BParInternalMod* mod = group.intMods.Get(m); mod != nullptr && mod->IsInUse() && modulatorSynced(*mod))
            return true;
    return chainSynced(group.effects, BGroup::kNumFX);
}

} // namespace

bool BProgram::AnyNoteValuesActive(bool skipGroups) const noexcept
{
    if (!skipGroups)
        for (const BGroup* group : groups)
            if (group != nullptr && groupSynced(*group))
                return true;
    if (chainSynced(sendFXPars, kNumSendSlots))
        return true;
    for (const BInsertBus* bus : {mainBus, masterFXBus})
        if (bus != nullptr && chainSynced(bus->fxParams, BInsertBus::kNumSlots))
            return true;
    for (const BInsertBus* bus : insertBuses)
        if (bus != nullptr && chainSynced(bus->fxParams, BInsertBus::kNumSlots))
            return true;
    return false;
}

void BEngine::RecomputeNoteValuesActive() noexcept
{
    bool active = false;
    for (int slot = 0; slot < kNumSlots && !active; ++slot) {
        const BProgramContainer* container = GetContainer(slot);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        for (const std::int16_t position : container->programList) {
            const BProgram* program = container->GetProgram(position);
            if (program != nullptr && program->AnyNoteValuesActive(false)) {
                active = true;
                break;
            }
        }
    }
    noteValuesActive.store(active, std::memory_order_relaxed);
}

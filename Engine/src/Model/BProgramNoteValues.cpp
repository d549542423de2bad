// Which parts of the multi hold tempo-synchronised values in use: a tempo change has to rebuild
// exactly those, and the engine keeps one flag telling whether there is anything to rebuild at
// all. Only reads the parameter blocks; allocates nothing, so the parameter writes may recompute
// the flag on the audio thread.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

namespace {

bool synced(const BNoteValue& nv) noexcept { return nv.synchronised; }

bool modulatorSynced(const BParInternalMod& mod) noexcept {
    switch (mod.kind) {
    case BParInternalMod::kindLFO:
        return synced(mod.lfoFreqNote) || synced(mod.lfo.noteDelay);
    case BParInternalMod::kindEnvelope: {
        const BParEnv& env = mod.env;
        switch (mod.envType) {
        case BParInternalMod::envAHDSR:
            return synced(env.envAHDSR.noteAttack) || synced(env.envAHDSR.noteHold) ||
                   synced(env.envAHDSR.noteDecay) || synced(env.envAHDSR.noteRelease);
        case BParInternalMod::envMultiStage:
            return synced(env.envQZ7.noteGrid);
        case BParInternalMod::envDBD:
            return synced(env.envDBD.noteDecay1) || synced(env.envDBD.noteDecay2);
        default:
            return false;
        }
    }
    case BParInternalMod::kindStep:
        return synced(mod.stepFreqNote);
    case BParInternalMod::kindGlide:
        return synced(mod.glide.noteCoef);
    default:
        return false;
    }
}

// Only the effect types whose rate or time can follow the tempo count.
bool effectSynced(const BParFX* fx) noexcept {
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

} // namespace

bool BGroup::AnyNoteValuesActive() const noexcept {
    for (int m = 0; m < kNumIntMods; ++m)
        if (const BParInternalMod* mod = intMods.Get(m); mod != nullptr && mod->IsInUse() && modulatorSynced(*mod))
            return true;
    // A speed locked to the zones' tempo depends on the tempo as well.
    return synced(srcMode.speedNote) || srcMode.zoneLockedSpeed;
}

bool BProgram::AnyNoteValuesActive(bool skipGroups) const noexcept {
    if (!skipGroups)
        for (int g = 0; g < GetNumGroups(); ++g)
            if (const BGroup* group = GetGroup(g); group != nullptr && group->AnyNoteValuesActive())
                return true;
    // The numbered insert buses are left to their own rebuilds.
    if (const BInsertBus* bus = GetMainBus())
        for (int s = 0; s < BInsertBus::kNumSlots; ++s)
            if (effectSynced(bus->fxParams.Get(s)))
                return true;
    for (int s = 0; s < kNumSendSlots; ++s)
        if (effectSynced(sendFXPars.Get(s)))
            return true;
    return false;
}

bool BOutputConfiguration::OutputPartition::AnyNoteValuesActive() const noexcept {
    for (const BParFX& slot : fx)
        if (effectSynced(&slot))
            return true;
    return false;
}

void BEngine::RecomputeNoteValuesActive() noexcept {
    bool any = false;
    for (int slot = 0; slot < kNumSlots && !any; ++slot) {
        const BProgramContainer* container = GetContainer(slot);
        if (container == nullptr)
            continue;
        for (const std::int16_t position : container->programList) {
            const BProgram* program = container->GetProgram(position);
            if (program != nullptr && program->AnyNoteValuesActive(false)) {
                any = true;
                break;
            }
        }
    }
    noteValuesActive.store(any, std::memory_order_relaxed);
}

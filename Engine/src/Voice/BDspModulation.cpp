// Per-voice modulation: the modulator run, modulation inputs, sample start, pitch ratio and the
// control-rate interpolation of the voice path.

#include "Engine/Voice/BDsp.h"

#include "Engine/Arpeggiator/BArp32Step.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/EnvFollow/BEnvFollowA.h"
#include "Engine/Envelope/BEnvelopeAHDSR.h"
#include "Engine/Envelope/BEnvelopeDBD.h"
#include "Engine/Envelope/BEnvelopeQZ7.h"
#include "Engine/LFO/BLfoBasePW.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Modulation/BContModTargetsImpl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TESSORA_MOD_SSE 1
#endif

namespace {

constexpr int kControlFrames = 32;
constexpr float kControlStep = 1.0f / 32.0f;
// Targets a modulator has that name another modulator's intensity; the count table covers them.
constexpr int kMaxTargets = 64;

BContMod* modulatorAt(BVoice& voice, int object) noexcept
{
    if (object < 0 || object >= BVoice::kNumModSlots)
        return nullptr;
    BSoundObj* slot = voice.objects[object];
    return slot != nullptr ? slot->AsContMod() : nullptr;
}

// The values of target id `target` of object `object` that a modulator wrote for the voice being
// rendered, null when unmodulated. The key gives each target 16 objects, so only objects 0..15
// have modulatable inputs; any other would read another target's entry.
float* lookup(const BModBufferManager* manager, int target, int object, const BDSPTimeStamp& stamp) noexcept
{
    if (manager == nullptr || object < 0 || object >= BModBufferManager::kObjectsPerTarget)
        return nullptr;
    const BModBufferManager::Entry* entry =
        manager->Current(BModBufferManager::Key(target, object), static_cast<std::int32_t>(stamp.renderSerial));
    return entry != nullptr ? entry->buffer : nullptr;
}

// Frames into the control period, 0..31, for any phase a caller hands in.
int controlPhase(int phase) noexcept { return ((phase % kControlFrames) + kControlFrames) % kControlFrames; }

// Both interpolation routines start alike: a fresh state takes the first control value, and the
// output is thread t's gain buffer, at most one buffer long. Null when nothing is to be written.
float* beginInterpolation(BDsp& dsp, int t, const float* values, int& frames, BL2InterpolState& state) noexcept
{
    if (values == nullptr)
        return nullptr;
    if (!state.initialised) {
        state.initialised = true;
        state.current = values[0];
    }
    if (frames < 1 || t < 0 || t >= BDsp::kMaxThreads || dsp.gainBuffers[t] == nullptr)
        return nullptr;
    frames = std::min(frames, BDsp::kBufferFrames);
    return dsp.gainBuffers[t];
}

// BDsp::ModulateMod for a modulator already at hand, with its kind bits, at object index o.
// Always inlined: every modulator of every voice binds its inputs each block, and the bits
// of the usual kinds leave little of it.
[[gnu::always_inline]] inline void bindInputs(BContMod& modulator, std::uint16_t kinds,
                                              const BModBufferManager* manager, int o, const BDSPTimeStamp& stamp)
{
    auto in = [&](int target) { return lookup(manager, target, o, stamp); };
    BContMod* const mod = &modulator;

    // Each kind query answers true only in the class it names (it is overridden there and
    // nowhere else), so it stands for the class: a static cast where a dynamic_cast per
    // modulator and block would search the hierarchy. The answers come as the bits noted
    // when the template was built.
    if ((kinds & BContMod::kKindFrequency) != 0)
        static_cast<BContModWithFreq*>(mod)->freqModInput = in(BModTargetBase::targetFrequency);
    if ((kinds & BContMod::kKindLFO) != 0) {
        auto* lfo = static_cast<BLfoBase*>(mod);
        if ((kinds & BContMod::kKindPulseWidth) != 0)
            static_cast<BLfoBasePW*>(lfo)->pwModInput = in(BModTargetBase::targetPulseWidth);
        lfo->startPhaseInput = in(BModTargetBase::targetStartPhase);
    }
    if ((kinds & BContMod::kKindArpeggiator) != 0) {
        auto* steps = static_cast<BArp32Step*>(mod);
        for (int i = 0; i < BArp32Step::kNumSteps; ++i)
            steps->SetModDataStep(i, in(BModTargetBase::targetArp32step_v1 + i));
    }
    if ((kinds & BContMod::kKindEnvelope) == 0)
        return;
    auto* envelope = static_cast<BEnvelopeBase*>(mod);
    if (!envelope->AllowModulation())
        return;
    if ((kinds & BContMod::kKindAHDSR) != 0) {
        auto* ahdsr = static_cast<BEnvelopeAHDSR*>(envelope);
        ahdsr->attackInput = in(BModTargetBase::targetAhdsr_attack);
        ahdsr->holdInput = in(BModTargetBase::targetAhdsr_hold);
        ahdsr->decayInput = in(BModTargetBase::targetAhdsr_decay);
        ahdsr->sustainInput = in(BModTargetBase::targetAhdsr_sustain);
        ahdsr->releaseInput = in(BModTargetBase::targetAhdsr_release);
    }
    if ((kinds & BContMod::kKindDBD) != 0) {
        auto* dbd = static_cast<BEnvelopeDBD*>(envelope);
        dbd->decay1Input = in(BModTargetBase::targetDbd_decay1);
        dbd->breakInput = in(BModTargetBase::targetDbd_break);
        dbd->decay2Input = in(BModTargetBase::targetDbd_decay2);
    }
    if ((kinds & BContMod::kKindQZ7) != 0) {
        auto* qz7 = static_cast<BEnvelopeQZ7*>(envelope);
        for (int s = 0; s < BEnvelopeQZ7::kNumModStages; ++s)
            qz7->SetModDataTime(s, in(BModTargetBase::targetQz7_time1 + s));
        for (int s = 0; s < BEnvelopeQZ7::kNumModStages; ++s)
            qz7->SetModDataLevel(s, in(BModTargetBase::targetQz7_level1 + s));
    }
}

using HeldModRun = BVoice::HeldModRun;

// What no writer of modulator `mod` can change and stillHeld asks for too: the template's shared
// flag (its writers cannot reach the copies) and that no entry the modulator writes or reads is
// current yet this block. Its slots go to `slots`. Enough on its own for a modulator whose heldFor
// says that its full check passed and nothing it read has been written since. Always inlined:
// a held voice's every block asks it, and out of line its call and frame were a quarter of it.
[[gnu::always_inline]] inline bool stillCurrent(BContMod& mod, const BModBufferManager& manager, std::int32_t serial,
                                                int count, const std::int16_t* keys,
                                                BModTargetWithParser** slots) noexcept
{
    constexpr int kObjects = BModBufferManager::kObjectsPerTarget;
    const BContMod* templ = mod.modTemplate != nullptr ? mod.modTemplate : &mod;
    if (templ->shared)
        return false;
    const bool intensityKeys = mod.modIndex >= 0 && mod.modIndex < kObjects;
    for (int j = 0; j < count; ++j) {
        slots[j] = mod.GetTarget(j);
        if (manager.Current(keys[j], serial) != nullptr)
            return false;
        const int intensityKey = (BModTargetBase::targetFirstSlotIntensity + j) * kObjects + mod.modIndex;
        if (intensityKeys && manager.Current(intensityKey, serial) != nullptr)
            return false;
    }
    return true;
}

// Whether modulator `mod` of a held run writes its keys (from `keys`, one per slot) as the
// constant slot path of RunForAllTargetsInt would this block without running a program: it
// still holds (runs, stays constant, neither follower nor zone envelope), its programs would find
// their registers and flags as they left them, and stillCurrent. Its slots go to `slots`.
bool stillHeld(BContMod& mod, const BModBufferManager& manager, std::int32_t serial, int count,
               const std::int16_t* keys, BModTargetWithParser** slots) noexcept
{
    constexpr int kObjects = BModBufferManager::kObjectsPerTarget;
    if (mod.bypass || mod.coefficientsCopied ||
        (mod.KindBits() & (BContMod::kKindFollower | BContMod::kKindZoneEnvelope)) != 0)
        return false;
    if (!mod.StaysConstant() || mod.GetSkipExecution() || !mod.IsValid() || mod.GetNumTargets() != count)
        return false;
    const auto signal = std::bit_cast<std::uint32_t>(mod.GetConstVal());
    for (int j = 0; j < count; ++j) {
        const BModTargetWithParser& slot = *mod.GetTarget(j);
        const BModParser& program = slot.program;
        const BModParser::RegisterSlot* r = program.registers;
        const auto flags = static_cast<std::uint8_t>((slot.flags & 0x3F) | (program.flags & 0xC0));
        const bool hasObject = slot.TargetHasObjIdx();
        if (flags != program.flags || (flags & BModParser::kFlagHasRun) == 0 ||
            (flags & BModParser::kFlagHasTail) != 0 || !program.modulatePure ||
            program.lastRun != program.modulateStatements ||
            r[BModParser::kRegIntensity].value.bits != std::bit_cast<std::uint32_t>(slot.intensity) ||
            r[BModParser::kRegSignal].value.bits != signal ||
            (hasObject && (slot.objIdx < 0 || slot.objIdx >= kObjects)) ||
            static_cast<int>(slot.targetId) * kObjects + (hasObject ? slot.objIdx : 0) != keys[j])
            return false;
    }
    return stillCurrent(mod, manager, serial, count, keys, slots);
}

// Notes modulator `mod` at object o, about to write its `targets` slots for a constant block,
// in the held run being recorded: false when the run cannot hold (a slot names an intensity or
// no key of its own, a key is written already, or the run has too many).
bool recordHeld(HeldModRun& held, BContMod& mod, const BModBufferManager& manager, std::int32_t serial, int o,
                int targets, int& heldMods, int& heldKeys, std::uint64_t& heldBits) noexcept
{
    constexpr int kObjects = BModBufferManager::kObjectsPerTarget;
    if (targets < 1 || heldKeys + targets > HeldModRun::kMaxKeys || heldMods >= HeldModRun::kMaxMods)
        return false;
    for (int j = 0; j < targets; ++j) {
        const BModTargetWithParser& slot = *mod.GetTarget(j);
        if (slot.targetId >= BModTargetBase::targetFirstSlotIntensity ||
            slot.targetId == BModTargetBase::targetIntensity)
            return false;
        const bool hasObject = slot.TargetHasObjIdx();
        if (hasObject && (slot.objIdx < 0 || slot.objIdx >= kObjects))
            return false;
        const int key = static_cast<int>(slot.targetId) * kObjects + (hasObject ? slot.objIdx : 0);
        if (key < 0 || key >= BModBufferManager::kNumEntries || manager.Current(key, serial) != nullptr)
            return false;
        for (int k = 0; k < heldKeys + j; ++k)
            if (held.keys[k] == key)
                return false;
        held.keys[heldKeys + j] = static_cast<std::int16_t>(key);
    }
    held.objects[heldMods] = static_cast<std::int8_t>(o);
    held.slots[heldMods] = static_cast<std::int8_t>(targets);
    ++heldMods;
    heldKeys += targets;
    heldBits |= std::uint64_t{1} << o;
    return true;
}

// The modulator run of a voice whose last run held, when every modulator still holds: the
// inputs bound and the entries written as the full run would (each key's first writer, a
// constant entry of $out as the program left it). False, having changed nothing the full run
// does not write anyway, otherwise. A modulator whose full check passed against this record
// and whose state no one wrote since (heldFor) is checked for this block's entries only; an
// AHDSR, whose writers all clear heldFor, is marked so after its full check.
bool repeatHeldRun(BVoice& voice, BModBufferManager& manager, std::uint64_t mask, const BDSPTimeStamp& stamp, int ticks,
                   int overrun) noexcept
{
    HeldModRun& held = voice.heldModRun;
    if (held.numMods == 0 || held.mask != mask)
        return false;
    const auto serial = static_cast<std::int32_t>(stamp.renderSerial);
    const std::int16_t* order = voice.group->m_modExecOrder;
    const int count = std::min(ticks, BModBufferManager::kValuesPerBuffer);
    // The usual held run, a lone AHDSR of one key that passed its full check: the loops below
    // for it alone, without their bookkeeping.
    if (held.numMods == 1 && held.slots[0] == 1 && (held.checked & 1) != 0) {
        const int o = held.objects[0];
        BContMod* const lone = order[0] == o ? modulatorAt(voice, o) : nullptr;
        if (lone == nullptr)
            return false;
        if (lone->heldFor == &held.objects[0]) {
            BModTargetWithParser* slot = nullptr;
            if (!stillCurrent(*lone, manager, serial, 1, held.keys, &slot))
                return false;
            manager.numUsed = 0;
            bindInputs(*lone, lone->KindBits(), &manager, o, stamp);
            lone->blockShortfall = overrun;
            bool fresh;
            if (BModBufferManager::Entry* entry = manager.Acquire(held.keys[0], serial, fresh); entry != nullptr) {
                entry->constant = 1;
                const BModParser::RegisterSlot* r = slot->program.registers;
                const float value =
                    BContModTargetsDetail::FiniteOut(r[BModParser::kRegOut].value.f, r[BModParser::kRegIn].value.f);
                for (int v = 0; v < count; ++v)
                    entry->buffer[v] = value;
            }
            return true;
        }
    }
    BModTargetWithParser* slots[HeldModRun::kMaxKeys];
    BContMod* mods[HeldModRun::kMaxMods];
    for (int i = 0, k = 0; i < held.numMods; k += held.slots[i], ++i) {
        const int o = held.objects[i];
        mods[i] = order[i] == o ? modulatorAt(voice, o) : nullptr;
        if (mods[i] == nullptr)
            return false;
        BContMod& mod = *mods[i];
        const std::int8_t* const entry = &held.objects[i];
        if (((held.checked >> i) & 1) != 0 && mod.heldFor == entry) {
            if (!stillCurrent(mod, manager, serial, held.slots[i], held.keys + k, slots + k))
                return false;
            continue;
        }
        if (!stillHeld(mod, manager, serial, held.slots[i], held.keys + k, slots + k))
            return false;
        if ((mod.KindBits() & BContMod::kKindAHDSR) != 0) {
            mod.heldFor = entry;
            held.checked = static_cast<std::uint8_t>(held.checked | (1u << i));
        }
    }
    manager.numUsed = 0;
    for (int i = 0, k = 0; i < held.numMods; ++i) {
        BContMod& mod = *mods[i];
        bindInputs(mod, mod.KindBits(), &manager, held.objects[i], stamp);
        mod.blockShortfall = overrun;
        for (const int end = k + held.slots[i]; k < end; ++k) {
            bool fresh;
            BModBufferManager::Entry* entry = manager.Acquire(held.keys[k], serial, fresh);
            if (entry == nullptr)
                continue;
            entry->constant = 1;
            const BModParser::RegisterSlot* r = slots[k]->program.registers;
            const float value =
                BContModTargetsDetail::FiniteOut(r[BModParser::kRegOut].value.f, r[BModParser::kRegIn].value.f);
            for (int v = 0; v < count; ++v)
                entry->buffer[v] = value;
        }
    }
    return true;
}

} // namespace

bool BDsp::RunModulators(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, bool sampler)
{
    const int t = data.threadIndex;
    BModBufferManager* manager = ModBufferManager(t);
    if (voice.isPreview || voice.group == nullptr || manager == nullptr || frames <= 0)
        return false;
    const int n = std::min(frames, kBufferFrames);

    const std::uint64_t mask = voice.RenderModMask(stamp.sampleClock);
    // A voice without modulators writes nothing (and leaves its held run to the checks).
    if (mask == 0) {
        manager->numUsed = 0;
        return false;
    }
    const int ticks = (n + kControlFrames - 1) / kControlFrames;
    const int overrun = ticks * kControlFrames - n;

    BVisualModFeedback* feedback = nullptr;
    if (GroupBeingEdited(voice.programIdx, voice.groupIdx) && GetNewestVoice(voice.programIdx, voice.groupIdx) == &voice)
        feedback = &visualModFeedback[visualModFeedbackIndex & 1];
    // A held envelope's every block in sustain: the entries of the last block again.
    if (feedback == nullptr && repeatHeldRun(voice, *manager, mask, stamp, ticks, overrun))
        return false;

    // Object index = position in the voice's modulator array. A voice has a few modulators in
    // 48 slots: only the objects there are asked whether they are modulators (the order walk
    // below resolves the ones it names).
    int count = 0;
    for (std::uint64_t left = mask; left != 0; left &= left - 1)
        count += voice.objects[std::countr_zero(left)]->AsContMod() != nullptr ? 1 : 0;
    manager->numUsed = 0;

    bool followerRan = false;
    const std::int16_t* order = voice.group->m_modExecOrder;
    const int numMods = std::min(count, BGroup::kNumMods);
    // The run holds while every modulator it names runs constant into keys of its own; it is
    // kept for the next block once every object of the mask is one of them.
    HeldModRun& held = voice.heldModRun;
    held.numMods = 0;
    held.checked = 0;
    bool holds = feedback == nullptr && numMods == count && count <= HeldModRun::kMaxMods;
    int heldMods = 0;
    int heldKeys = 0;
    std::uint64_t heldBits = 0;
    const auto serial = static_cast<std::int32_t>(stamp.renderSerial);
    for (int i = 0; i < numMods; ++i) {
        const int o = order[i];
        BContMod* const found = modulatorAt(voice, o);
        if (found == nullptr) {
            holds = false;
            continue;
        }
        BContMod& mod = *found;
        if (mod.bypass || mod.GetSkipExecution() || !mod.IsValid()) {
            holds = false;
            continue;
        }
        const std::uint16_t kinds = mod.KindBits();
        if ((kinds & (BContMod::kKindFollower | BContMod::kKindZoneEnvelope)) != 0)
            holds = false;
        if ((kinds & BContMod::kKindFollower) != 0)
            followerRan = true;
        if ((kinds & BContMod::kKindZoneEnvelope) != 0 && !PrepareZLE(t, voice, sampler, stamp, o, n))
            continue;
        bindInputs(mod, kinds, manager, o, stamp);
        mod.blockShortfall = overrun;

        // A modulator scaling another's intensity runs only while that other one is there too.
        // Entries beyond the targets are never read, nor are any once one is missing.
        std::int16_t targetCounts[kMaxTargets];
        bool intensityTargetMissing = false;
        const int targets = mod.GetNumTargets();
        for (int j = 0; j < targets && !intensityTargetMissing; ++j) {
            if (j < kMaxTargets)
                targetCounts[j] = 0;
            const BModTargetWithParser* target = mod.GetTarget(j);
            if (target == nullptr || target->targetId != BModTargetBase::targetIntensity)
                continue;
            const BContMod* other = modulatorAt(voice, target->objIdx);
            if (other == nullptr)
                intensityTargetMissing = true;
            else if (j < kMaxTargets)
                targetCounts[j] = static_cast<std::int16_t>(other->GetNumTargets());
        }
        if (intensityTargetMissing) {
            holds = false;
            continue;
        }

        BContMod* templ = mod.modTemplate != nullptr ? mod.modTemplate : &mod;
        float* values = nullptr;
        bool constant = false;
        if (mod.StaysConstant() && !templ->shared) {
            constant = true;
            if (holds)
                holds = recordHeld(held, mod, *manager, serial, o, targets, heldMods, heldKeys, heldBits);
        } else if (mod.shared && mod.sharedBuffer != nullptr) {
            BContMod::SharedBlock& block = *mod.sharedBuffer;
            // Render threads only read the block: the engine renders a voice that finds it stale
            // on the audio thread before the voices fan out, so it is generated there, once.
            if (block.stamp == stamp.sampleClock) {
                // Another voice of the group generated it in this sub-block.
                mod.CopyState(templ);
                values = block.values + std::max(0, block.count - ticks);
            } else {
                mod.Generate(block.values, ticks);
                if (templ != &mod)
                    templ->CopyState(&mod);
                block.count = ticks;
                block.stamp = stamp.sampleClock;
                values = block.values;
            }
            constant = mod.WasConstant();
        } else {
            values = data.ModValues(mod.modIndex);
            if (values == nullptr)
                continue;
            if (t >= 0 && t < BContMod::kMaxRenderThreads && mod.threadStamps[t] != stamp.sampleClock) {
                mod.Generate(values, ticks);
                mod.threadStamps[t] = stamp.sampleClock;
            }
            constant = mod.WasConstant();
        }
        if (values != nullptr)
            holds = false;
        mod.RunForAllTargetsInt(this, &voice, values, stamp, manager, ticks, targetCounts, mod.modIndex, constant,
                                feedback);
    }
    if (holds && heldMods > 0 && heldBits == mask) {
        held.mask = mask;
        held.numMods = static_cast<std::int8_t>(heldMods);
    }
    return followerRan;
}

void BDsp::ModulateMod(int t, BVoice& voice, const BDSPTimeStamp& stamp, int position)
{
    BContMod* mod = modulatorAt(voice, position);
    const BModBufferManager* manager = ModBufferManager(t);
    if (mod == nullptr || manager == nullptr)
        return;
    bindInputs(*mod, mod->KindBits(), manager, position, stamp);
}

void BDsp::ModulateSampleStart(int t, BVoice& voice, const BDSPTimeStamp& stamp)
{
    const bool applied = voice.sampleStartApplied;
    voice.sampleStartApplied = true;
    if (applied || voice.isPreview || voice.zone == nullptr || voice.sample == nullptr)
        return;
    const float* offset = lookup(ModBufferManager(t), BModTargetBase::targetPlayPos, 0, stamp);
    if (offset == nullptr)
        return;
    const double range = static_cast<double>(voice.zone->GetSampleStartModRange());
    const std::int32_t oldFrame = voice.playbackPosition.frame;
    // The offset is rounded by adding a half and truncating, towards zero also for negative ones.
    const double moved = std::trunc(range * static_cast<double>(offset[0]) + 0.5) + voice.playbackPosition.AsDouble();
    const std::int32_t numFrames = voice.sample->numFrames;
    // Not-a-number fails the first test and starts at 0 too.
    if (!(moved >= 0.0) || numFrames <= 0)
        voice.playbackPosition.Store(0, 0.0f);
    else if (moved >= static_cast<double>(numFrames))
        voice.playbackPosition.Store(numFrames - 1, 0.0f);
    else
        voice.playbackPosition.SetFromDouble(moved);
    if (voice.group != nullptr && voice.objects[BVoice::kSourceSlot] != nullptr &&
        voice.playbackPosition.frame != oldFrame)
        ResetMachine(voice.group, &voice);
}

void BDsp::ComputePitchRatio(int t, BVoice& voice, const BDSPTimeStamp& stamp, int frames, int phase, bool sampler)
{
    if (t < 0 || t >= kMaxThreads)
        return;
    PitchHandOver& pitch = pitchHandOver[t];
    pitch = PitchHandOver{};
    // A sampler voice's machine, if any, decides nothing here.
    const BSoundObj* source = sampler ? nullptr : voice.objects[BVoice::kSourceSlot];
    const BMachineBase* machine = source != nullptr ? source->AsMachine() : nullptr;
    const bool toneMachine = machine != nullptr && !sampler && machine->sourceMode == BParSrcMode::srcToneMachine;
    const BModBufferManager* manager = ModBufferManager(t);
    if (manager == nullptr)
        return;
    const BModBufferManager::Entry* entry = manager->Current(
        BModBufferManager::Key(toneMachine ? BModTargetBase::targetFormantShift : BModTargetBase::targetPitch, 0),
        static_cast<std::int32_t>(stamp.renderSerial));
    if (entry == nullptr)
        return;
    float* values = entry->buffer;
    BL2InterpolState& state = voice.pitchInterp;
    if ((sampler || machine == nullptr) && entry->constant != 0 && state.initialised) {
        const float w = values[0];
        if (std::fabs(state.current - state.previous) < 0.001f && std::fabs(state.current - w) < 0.001f) {
            state.current = state.previous = w;
            pitch.constantFactor = FastExp2(w);
            pitch.constantFactorApplies = true;
            return;
        }
    }
    const int n = std::min(frames, kBufferFrames);
    if (n < 1 || gainBuffers[t] == nullptr)
        return;
#if defined(TESSORA_MOD_SSE)
    if (n >= 33)
        InterpolateMod_SSE(t, values, n, true, state, phase);
    else
#endif
        InterpolateMod(t, values, n, true, state, phase);
    float* ratios = gainBuffers[t];
    for (int i = 0; i < n; ++i)
        ratios[i] = FastExp2(ratios[i]);
    pitch.gainBufferHoldsPitch = true;
}

// Both routines: frame j of a control period gets previous + (current - previous) x j/32, with
// j/32 exact in float, so the vector routine computes the very same values four at a time.
void BDsp::InterpolateMod_SSE(int t, float* values, int frames, bool store, BL2InterpolState& state, int phase) noexcept
{
#if defined(TESSORA_MOD_SSE)
    float* out = beginInterpolation(*this, t, values, frames, state);
    if (out == nullptr)
        return;
    int next = 0;
    int q = controlPhase(phase);
    int done = 0;
    alignas(16) static constexpr float kRamp[32] = {
        0 / 32.0f,  1 / 32.0f,  2 / 32.0f,  3 / 32.0f,  4 / 32.0f,  5 / 32.0f,  6 / 32.0f,  7 / 32.0f,
        8 / 32.0f,  9 / 32.0f,  10 / 32.0f, 11 / 32.0f, 12 / 32.0f, 13 / 32.0f, 14 / 32.0f, 15 / 32.0f,
        16 / 32.0f, 17 / 32.0f, 18 / 32.0f, 19 / 32.0f, 20 / 32.0f, 21 / 32.0f, 22 / 32.0f, 23 / 32.0f,
        24 / 32.0f, 25 / 32.0f, 26 / 32.0f, 27 / 32.0f, 28 / 32.0f, 29 / 32.0f, 30 / 32.0f, 31 / 32.0f};
    while (done < frames) {
        const int into = q % kControlFrames;
        if (into == 0) {
            state.previous = state.current;
            state.current = values[next++];
        }
        const int h = std::min(frames - done, kControlFrames - into);
        const float previous = state.previous;
        const float diff = state.current - previous;
        if (store) {
            if (h == kControlFrames) {
                const __m128 p = _mm_set1_ps(previous);
                const __m128 d = _mm_set1_ps(diff);
                for (int j = 0; j < kControlFrames; j += 4)
                    _mm_storeu_ps(out + done + j, _mm_add_ps(p, _mm_mul_ps(d, _mm_load_ps(kRamp + j))));
            } else {
                for (int j = 0; j < h; ++j)
                    out[done + j] = previous + diff * kRamp[into + j];
            }
        }
        q += h;
        done += h;
    }
#else
    InterpolateMod(t, values, frames, store, state, phase);
#endif
}

void BDsp::InterpolateMod(int t, float* values, int frames, bool store, BL2InterpolState& state, int phase) noexcept
{
    float* out = beginInterpolation(*this, t, values, frames, state);
    if (out == nullptr)
        return;
    int next = 0;
    int q = controlPhase(phase);
    float f = static_cast<float>(q % kControlFrames) * kControlStep;
    int done = 0;
    while (done < frames) {
        if (q % kControlFrames == 0) {
            state.previous = state.current;
            state.current = values[next++];
            f = 0.0f;
        }
        const int h = std::min(frames - done, kControlFrames - q % kControlFrames);
        for (int j = 0; j < h; ++j) {
            const float v = state.previous + (state.current - state.previous) * f;
            if (store)
                out[done + j] = v;
            f += kControlStep;
        }
        q += h;
        done += h;
    }
}

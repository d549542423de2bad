// The unmodulated values of modulation targets: where the first modulator that writes a target's
// buffer in a voice block starts. Each value is a constant or the setting that the group's
// template of the modulated object holds, in the units the target's consumer reads from its
// buffer. Runs on the render threads between template rebuilds, so it only reads: no lock, no
// allocation, and every missing slot, object or index ends at the target's fall-back.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Arpeggiator/BArp32Step.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectDYX.h"
#include "Engine/Effect/BEffectDist.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectShaper.h"
#include "Engine/Effect/BEffectShrevik.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BEffectYowlet.h"
#include "Engine/Effect/IDSPCoreWrapper.h"
#include "Engine/Envelope/BEnvelopeAHDSR.h"
#include "Engine/Envelope/BEnvelopeDBD.h"
#include "Engine/Envelope/BEnvelopeQZ7.h"
#include "Engine/Filter/BEQ.h"
#include "Engine/Filter/BFilterBase_IDSPCore.h"
#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterSimpleLPHP.h"
#include "Engine/LFO/BLfoBasePW.h"
#include "Engine/Machine/BToneMachine.h"
#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Misc/BContModWithFreq.h"

#include <algorithm>
#include <cmath>

namespace {

using T = BModTargetBase;

// Filter types (bits 0..7 of a filter's kind code).
constexpr int kFilterSVParLPHP = 57;
constexpr int kFilterSVParBPBP = 58;
constexpr int kFilterSVSerLPHP = 59;
constexpr int kFilterFormant1 = 66;
constexpr int kFilterFormant2 = 67;
constexpr int kFilterSimpleLPHP = 82;

// Core parameter of the console equaliser for each of the ids 69..78.
constexpr unsigned kConsoleEQParameter[] = {9, 10, 6, 7, 8, 3, 4, 5, 0, 1};

// An effect that wraps a DSP core: its stored core parameters.
using CoreEffect = OV::detail::CoreParameterSlots<BEffectBase>;

// Limits to lo..hi; a NaN reads as 0, the unmodulated middle of every range used here.
float limit(float v, float lo, float hi) noexcept
{
    if (std::isnan(v))
        return 0.0f;
    return std::clamp(v, lo, hi);
}

// The logarithmic envelope time scales: ln(ms + 2) - ln 2 over the log of the longest time,
// 8.922792 for 15000 ms (attack, hold), 9.433565 for 25000 ms (decay, release).
constexpr float kScaleT15 = 8.922792f;
constexpr float kScaleT25 = 9.433565f;

float timeScale(int ticks, float rate, float scale) noexcept
{
    // A rate of 0 has no milliseconds; the stage reads as the shortest.
    if (!(rate > 0.0f) || ticks <= 0)
        return 0.0f;
    const float ms = static_cast<float>(ticks) / (rate * 0.001f);
    return limit((std::log(ms + 2.0f) - 0.6931472f) / scale, 0.0f, 1.0f);
}

const BSoundObj* effectSlot(const BGroup& group, short slot) noexcept
{
    return slot >= 0 && slot < BGroup::kNumFX ? group.fxTemplates[slot].GetActive() : nullptr;
}

const BContMod* modulatorSlot(const BGroup& group, short slot) noexcept
{
    if (slot < 0 || slot >= BGroup::kNumMods)
        return nullptr;
    return dynamic_cast<const BContMod*>(group.modTemplates[slot].GetActive());
}

int effectType(const BSoundObj& object) noexcept { return object.classId < 0 ? 0 : (object.classId >> 8) & 0xFF; }
int filterType(const BSoundObj& object) noexcept { return object.classId < 0 ? 0 : object.classId & 0xFF; }

// Band `band` (0..2) of an equaliser of one to three bands, null when it has fewer.
const BEQBand* eqBand(const BSoundObj& filter, int band) noexcept
{
    if (const auto* eq = dynamic_cast<const BFilterBase_MEQ<3>*>(&filter))
        return &eq->GetBand(band);
    if (const auto* eq = dynamic_cast<const BFilterBase_MEQ<2>*>(&filter))
        return band < 2 ? &eq->GetBand(band) : nullptr;
    if (const auto* eq = dynamic_cast<const BFilterBase_MEQ<1>*>(&filter))
        return band < 1 ? &eq->GetBand(band) : nullptr;
    return nullptr;
}

float filterValue(const BSoundObj& object, int id) noexcept
{
    const auto* filter = dynamic_cast<const BFilterBase*>(&object);
    if (filter == nullptr)
        return 0.0f;
    const int ft = filterType(object);
    switch (id) {
    case T::targetFilterCutoff:
    case T::targetFilterQ: {
        if (ft == kFilterFormant1 || ft == kFilterFormant2 || ft == kFilterSimpleLPHP || filter->IsEQ())
            return 0.0f;
        const auto* mf = dynamic_cast<const BFilterBase_MF*>(filter);
        if (mf == nullptr)
            return 0.0f;
        return id == T::targetFilterCutoff ? mf->GetCurCutoffUnity() : mf->GetCurQUnity();
    }
    case T::targetFilterBandwidth: {
        if (ft != kFilterSVParLPHP && ft != kFilterSVParBPBP && ft != kFilterSVSerLPHP)
            return 0.0f;
        const auto* core = dynamic_cast<const BFilterBase_IDSPCore*>(filter);
        return core != nullptr ? core->getParameter(BFilterMultiSV::kBandwidthIndex) : 0.0f;
    }
    case T::targetFormantTalk:
    case T::targetFormantSize:
    case T::targetFormantSharp: {
        if (ft != kFilterFormant1 && ft != kFilterFormant2)
            return 0.0f;
        const auto* core = dynamic_cast<const BFilterBase_IDSPCore*>(filter);
        return core != nullptr ? core->getParameter(static_cast<unsigned>(id - T::targetFormantTalk)) : 0.0f;
    }
    case T::targetCutoffLP:
    case T::targetCutoffHP: {
        if (ft != kFilterSimpleLPHP)
            return 0.0f;
        const auto* lphp = dynamic_cast<const BFilterSimpleLPHP*>(filter);
        if (lphp == nullptr)
            return 0.0f;
        return id == T::targetCutoffLP ? lphp->GetLowPass().GetCurCutoffUnity()
                                       : lphp->GetHighPass().GetCurCutoffUnity();
    }
    case T::targetVfShift:
    case T::targetVfType:
    case T::targetVfBypass:
        // The versatile filter adds these buffers to its own shift, type and amount settings, so
        // the value that leaves it as set is 0; starting from the settings would count them twice.
        return 0.0f;
    default:
        break;
    }
    if (id >= T::targetEqFreq1 && id <= T::targetEqGain3 && filter->IsEQ()) {
        const BEQBand* band = eqBand(object, (id - T::targetEqFreq1) / 3);
        if (band == nullptr)
            return 0.0f;
        switch ((id - T::targetEqFreq1) % 3) {
        case 0: return band->freqTarget;
        case 1: return band->bandwidth;
        default: return band->gainTarget;
        }
    }
    return 0.0f;
}

float effectValue(const BSoundObj& object, int id) noexcept
{
    const int type = effectType(object);
    if (type == BParFX::typeFilter)
        return filterValue(object, id);
    if (id >= T::targetTrvgeq_lf_gain && id <= T::targetTrvgeq_hf_freq) {
        const auto* core = type == BParFX::typeConsoleEQ ? dynamic_cast<const CoreEffect*>(&object) : nullptr;
        return core != nullptr ? core->getParameter(kConsoleEQParameter[id - T::targetTrvgeq_lf_gain]) : 0.0f;
    }
    if (id >= T::targetTape_gain && id <= T::targetTape_hfrolloff) {
        const auto* core = type == BParFX::typeTape ? dynamic_cast<const CoreEffect*>(&object) : nullptr;
        return core != nullptr ? core->getParameter(static_cast<unsigned>(id - T::targetTape_gain)) : 0.0f;
    }
    if (id >= T::targetOff_distance && id <= T::targetOff_y) {
        const auto* panner =
            type == BParFX::typeSurroundPanner ? dynamic_cast<const BEffectSurroundPanner*>(&object) : nullptr;
        if (panner == nullptr)
            return 0.0f;
        // The panner holds half of its distance and x, y offsets.
        switch (id) {
        case T::targetOff_distance: return 2.0f * panner->OffsetDistance();
        case T::targetOff_azimuth: return panner->OffsetAzimuth();
        case T::targetOff_x: return 2.0f * panner->OffsetX();
        default: return 2.0f * panner->OffsetY();
        }
    }
    // The effects that hold their settings: the object must be of the type's class.
    switch (id) {
    case T::targetYowletPedal:
        if (const auto* pedal = type == BParFX::typeYowlet ? dynamic_cast<const BEffectYowlet*>(&object) : nullptr)
            return pedal->GetValues().pedal;
        return 0.0f;
    case T::targetDistortionIntensity:
        if (const auto* dist = type == BParFX::typeDistortion ? dynamic_cast<const BEffectDist*>(&object) : nullptr)
            return dist->drive;
        return 0.0f;
    case T::targetDyx_morph:
    case T::targetDyx_dry: {
        const auto* dyx = type == BParFX::typeMorphFilter ? dynamic_cast<const BEffectDYXBase*>(&object) : nullptr;
        if (dyx == nullptr)
            return 0.0f;
        // The filter holds the wet share, 1 - dry.
        return id == T::targetDyx_morph ? dyx->morph : 1.0f - dyx->wet;
    }
    case T::targetShrevik_tone:
    case T::targetShrevik_drive: {
        const auto* pedal = type == BParFX::typeShrevik ? dynamic_cast<const BEffectShrevik*>(&object) : nullptr;
        if (pedal == nullptr)
            return 0.0f;
        return id == T::targetShrevik_tone ? pedal->currentTone : pedal->currentDrive;
    }
    case T::targetShaper:
        // The shaper holds half of its drive.
        if (const auto* shaper = type == BParFX::typeSaturation ? dynamic_cast<const BEffectShaper*>(&object) : nullptr)
            return 2.0f * shaper->shapeCoef;
        return 0.0f;
    case T::targetBitdepth:
    case T::targetDownsample:
    case T::targetNoiselevel: {
        const auto* lofi = type == BParFX::typeLoFi ? dynamic_cast<const BEffectLoFi*>(&object) : nullptr;
        if (lofi == nullptr)
            return 0.0f;
        if (id == T::targetBitdepth)
            return lofi->bits;
        return id == T::targetDownsample ? lofi->rate : lofi->noiseLevel;
    }
    default:
        break;
    }
    return 0.0f;
}

float envelopeValue(const BContMod& mod, int id) noexcept
{
    const auto* envelope = dynamic_cast<const BEnvelopeBase*>(&mod);
    if (envelope == nullptr)
        return 0.0f;
    if (id >= T::targetAhdsr_attack && id <= T::targetAhdsr_sustain && envelope->IsAHDSR()) {
        const auto* ahdsr = dynamic_cast<const BEnvelopeAHDSR*>(envelope);
        if (ahdsr == nullptr)
            return 0.0f;
        const float rate = ahdsr->GetSampleRate();
        switch (id) {
        case T::targetAhdsr_attack: return timeScale(ahdsr->stageLength[BEnvelopeAHDSR::kAttack], rate, kScaleT15);
        case T::targetAhdsr_hold: return timeScale(ahdsr->stageLength[BEnvelopeAHDSR::kHold], rate, kScaleT15);
        case T::targetAhdsr_decay: return timeScale(ahdsr->stageLength[BEnvelopeAHDSR::kDecay], rate, kScaleT25);
        case T::targetAhdsr_release: return timeScale(ahdsr->stageLength[BEnvelopeAHDSR::kRelease], rate, kScaleT25);
        case T::targetAhdsr_sustain: {
            // The envelope holds its sustain plus the level offset; its input is the cube root
            // of the level. A level below 0 has none and reads as silence.
            const float s = ahdsr->stageStart[BEnvelopeAHDSR::kSustain] - BEnvelopeAHDSR::kLevelOffset;
            return s > 0.0f ? std::pow(s, 0.33333334f) : 0.0f;
        }
        default: return 0.0f; // 178: no such stage
        }
    }
    if (envelope->IsDBD()) {
        const auto* dbd = dynamic_cast<const BEnvelopeDBD*>(envelope);
        if (dbd == nullptr)
            return 0.0f;
        const float rate = dbd->GetSampleRate();
        switch (id) {
        case T::targetDbd_decay1: return timeScale(dbd->stageLength[BEnvelopeDBD::kDecay1], rate, kScaleT25);
        case T::targetDbd_decay2: return timeScale(dbd->stageLength[BEnvelopeDBD::kDecay2], rate, kScaleT25);
        case T::targetDbd_break: return limit(((dbd->breakLevel + 1.0f) * 0.5f) * 2.0f - 1.0f, -1.0f, 1.0f);
        default: return 0.0f;
        }
    }
    if (envelope->IsQZ7()) {
        const auto* qz7 = dynamic_cast<const BEnvelopeQZ7*>(envelope);
        if (qz7 == nullptr)
            return 0.0f;
        if (id >= T::targetQz7_level1 && id <= T::targetQz7_level8)
            return qz7->points[id - T::targetQz7_level1].level;
        // The time inputs scale the programmed times.
        if (id >= T::targetQz7_time1 && id <= T::targetQz7_time8)
            return 1.0f;
    }
    return 0.0f;
}

float modulatorValue(const BGroup& group, int id, short objIdx) noexcept
{
    const BContMod* mod = modulatorSlot(group, objIdx);
    if (mod == nullptr)
        return 0.0f;
    if (id == T::targetFrequency) {
        if (!mod->IsFrequencyModulatable())
            return 0.5f;
        const auto* withFreq = dynamic_cast<const BContModWithFreq*>(mod);
        return withFreq != nullptr ? withFreq->normalizedFrequency : 0.5f;
    }
    if (id == T::targetPulseWidth) {
        const auto* lfo = mod->IsLFO() ? dynamic_cast<const BLfoBase*>(mod) : nullptr;
        const auto* pw = lfo != nullptr && lfo->IsPulsewidthModulatable() ? dynamic_cast<const BLfoBasePW*>(lfo) : nullptr;
        return pw != nullptr ? pw->normalizedPulseWidth : 0.5f;
    }
    if (id == T::targetStartPhase) {
        const auto* lfo = mod->IsLFO() ? dynamic_cast<const BLfoBase*>(mod) : nullptr;
        return lfo != nullptr ? lfo->startPhaseF : 0.0f;
    }
    if (id >= T::targetArp32step_v1 && id <= T::targetArp32step_v32) {
        const auto* steps = mod->IsArpeggiator() ? dynamic_cast<const BArp32Step*>(mod) : nullptr;
        return steps != nullptr ? steps->steps[id - T::targetArp32step_v1] : 0.0f;
    }
    if (id >= 173 && id <= 204 && mod->IsEnvelope())
        return envelopeValue(*mod, id);
    return 0.0f;
}

float slotIntensity(const BGroup& group, int slot, short objIdx) noexcept
{
    const BContMod* mod = modulatorSlot(group, objIdx);
    if (mod == nullptr || slot >= mod->GetNumTargets())
        return 0.0f;
    // GetTarget hands out the slot for writing as well; this only reads it.
    const BModTargetWithParser* target = const_cast<BContMod*>(mod)->GetTarget(slot);
    return target != nullptr ? target->intensity : 0.0f;
}

float machineValue(const BGroup& group, int id) noexcept
{
    const auto* machine = dynamic_cast<const BMachineBase*>(group.sourceTemplate.GetActive());
    if (machine == nullptr)
        return 0.0f;
    if (id == T::targetFormantShift) {
        const auto* tone = machine->IsToneMachine() ? dynamic_cast<const BToneMachine*>(machine) : nullptr;
        if (tone == nullptr)
            return 0.0f;
        // A factor of 0 or below has no logarithm: the lowest shift. NaN stays unshifted.
        const float f = tone->formantFactor;
        if (std::isnan(f))
            return 0.0f;
        if (!(f > 0.0f))
            return -1.0f;
        return limit(BToneMachine::NatToUnity_Formant(std::log(f) / 0.6931472f), -1.0f, 1.0f);
    }
    const auto* wavetable = machine->IsWavetableMachine() ? dynamic_cast<const BWavetableMachine*>(machine) : nullptr;
    if (wavetable == nullptr)
        return 0.0f;
    switch (id) {
    case T::targetWarpFactor: return wavetable->GetWarpFactor();
    case T::targetWavetablePosition: return wavetable->GetWavetablePosition();
    case T::targetWavetableInharmonic: return wavetable->GetInharmonicFactor();
    default: return 0.0f;
    }
}

} // namespace

float BEngine::ModGetDefaultValue(const BVoice* voice, BModTargetBase::eTarget target, short objIdx) const
{
    const BGroup* group = voice != nullptr ? voice->group : nullptr;
    if (group == nullptr)
        return 0.0f;
    const int id = target;
    if (id == T::targetVolume || T::TargetIsSendLevel(id))
        return 1.0f;
    if (id >= T::targetFirstSlotIntensity && id <= T::targetLastSlotIntensity)
        return slotIntensity(*group, id - T::targetFirstSlotIntensity, objIdx);
    if (id >= T::targetWarpFactor && id <= T::targetFormantShift)
        return machineValue(*group, id);
    if (T::TargetIsEffect(id)) {
        const BSoundObj* effect = effectSlot(*group, objIdx);
        return effect != nullptr ? effectValue(*effect, id) : 0.0f;
    }
    if (T::TargetIsModulator(id))
        return modulatorValue(*group, id, objIdx);
    // Pan, pitch, grain speed, intensity and every other id.
    return 0.0f;
}

float BContMod::ModGetDefaultValue(const BEngine* engine, const BVoice* voice, BModTargetBase::eTarget target,
                                   short objIdx) const
{
    return engine != nullptr ? engine->ModGetDefaultValue(voice, target, objIdx) : 0.0f;
}

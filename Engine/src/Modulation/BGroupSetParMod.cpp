// Writes an internal modulator's parameter set into the source object the group template builder
// created for it: times to control ticks, frequencies to increments per tick, tempo-synchronised
// note values resolved against the engine's song tempo. The flat LFO and step members of the set
// (waveform, frequency, pulse width, start phase, frequency note value, envelope type, glide
// mode) are the ones the editor writes; the rest comes from the kind's source struct. An object
// whose class does not fit the set gets its bypass flag only.

#include "Engine/Model/BGroup.h"

#include "Engine/Arpeggiator/BArp32Step.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Envelope/BEnvelopeAHDSR.h"
#include "Engine/Envelope/BEnvelopeDBD.h"
#include "Engine/Envelope/BEnvelopeQZ7.h"
#include "Engine/LFO/BLfoBase.h"
#include "Engine/LFO/BLfoMultiMix.h"
#include "Engine/Misc/BGlide.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// The note values take a tempo below 0.1 (a host that reports none) as 120 bpm themselves. The
// song tempo as the effects see it too.
float songTempoOf(const BEngine* engine) noexcept { return engine != nullptr ? engine->IO_GetMasterTempo() : 0.0f; }

// Control ticks of a time in ms at the object's (control) rate, truncated; negative, not-a-number
// and overlong times are held to 0..INT_MAX ticks.
std::int32_t ticksOf(float ms, float rate) noexcept {
    const double ticks = static_cast<double>(ms) * 0.001 * static_cast<double>(rate);
    if (!(ticks > 0.0))
        return 0;
    return ticks >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<std::int32_t>(ticks);
}

} // namespace

void BGroup::SetParLFO(const BParInternalMod& par, BContMod* lfo) {
    if (lfo == nullptr)
        return;
    lfo->bypass = par.bypass;
    lfo->DropHeld();
    auto* base = dynamic_cast<BLfoBase*>(lfo);
    if (base == nullptr)
        return;
    const float tempo = songTempoOf(engine);

    const float f = par.lfoFreqNote.GetReal(par.lfoFrequency, tempo);
    base->phaseIncrement = static_cast<double>(f * base->invSampleRate);
    base->normalizedFrequency = BContModWithFreq::NatToUnity_Freq(f);

    // Without a fade the factor stays 1: 4.333333^(1/0) would be infinite.
    const float delay = par.lfo.noteDelay.GetReal(par.lfo.delay, tempo);
    base->fadeLength = ticksOf(delay, base->GetSampleRate());
    base->fadeFactor = base->fadeLength > 0
                           ? static_cast<float>(std::pow(4.333333, 1.0 / static_cast<double>(base->fadeLength)))
                           : 1.0f;

    base->startPhaseF = par.lfoStartPhase;
    base->startPhase = static_cast<double>(par.lfoStartPhase);

    if (base->IsPulsewidthModulatable()) {
        if (auto* pw = dynamic_cast<BLfoBasePW*>(base)) {
            const float p = par.lfoPulseWidth;
            pw->pulseWidth = std::clamp(p, 0.05f, 0.95f);
            pw->normalizedPulseWidth = std::clamp((p - 0.05f) / 0.9f * 2.0f - 1.0f, -1.0f, 1.0f);
        }
    }

    if (par.lfoWaveform == BParLFO::multi || par.lfoWaveform == BParLFO::multiDigital) {
        if (auto* multi = dynamic_cast<BLfoMultiMix*>(base)) {
            // The set keeps its levels in the order sine, rectangle, triangle, sawtooth, random.
            multi->levelSine = par.lfo.levels[0];
            multi->levelRectangle = par.lfo.levels[1];
            multi->levelTriangle = par.lfo.levels[2];
            multi->levelSawtooth = par.lfo.levels[3];
            multi->levelRandom = par.lfo.levels[4];
            multi->normalize = par.lfo.normalizeMultiLFO;
        }
    }
}

void BGroup::SetParEnv(const BParInternalMod& par, BContMod* env) {
    if (env == nullptr)
        return;
    env->bypass = par.bypass;
    env->DropHeld();
    const float tempo = songTempoOf(engine);
    switch (par.envType) {
    case BParInternalMod::envAHDSR: {
        auto* ahdsr = dynamic_cast<BEnvelopeAHDSR*>(env);
        if (ahdsr == nullptr)
            return;
        const BParEnv_AHDSR& a = par.env.envAHDSR;
        ahdsr->SetValues(a.atkCurve, a.noteAttack.GetReal(a.attack, tempo), a.noteHold.GetReal(a.hold, tempo),
                         a.noteDecay.GetReal(a.decay, tempo), a.sustain, a.noteRelease.GetReal(a.release, tempo));
        ahdsr->NoteOffLessMode(a.noteOffLessMode);
        return;
    }
    case BParInternalMod::envMultiStage: {
        auto* qz7 = dynamic_cast<BEnvelopeQZ7*>(env);
        if (qz7 == nullptr)
            return;
        const BParEnv_QZ7& q = par.env.envQZ7;
        // The envelope reads the level of its last point at every reset, so the last point must
        // be one it holds: a release end outside 0..31 is held there.
        const int last = std::clamp(q.releaseEnd, 0, BEnvelopeQZ7::kMaxPoints - 1);
        constexpr unsigned char kAll = BEnvelopeQZ7::kSetLevel | BEnvelopeQZ7::kSetTime | BEnvelopeQZ7::kSetCurve;
        for (int i = 0; i <= last; ++i) {
            const BParEnv_QZ7::Stage& s = q.stages[i];
            qz7->SetStage(i, kAll, s.level, q.noteGrid.GetReal(s.time, tempo), s.slope);
        }
        // The loop indexes name no point themselves: a segment is set up only towards a point up
        // to the last one.
        qz7->loopStart = q.loopStart;
        qz7->loopEnd = q.loopEnd;
        qz7->lastPoint = last;
        return;
    }
    case BParInternalMod::envDBD: {
        auto* dbd = dynamic_cast<BEnvelopeDBD*>(env);
        if (dbd == nullptr)
            return;
        const BParEnv_DBD& d = par.env.envDBD;
        // Before SetValues, which zeroes break level and second decay for a single decay.
        dbd->singleDecay = d.dbdSwitch;
        dbd->SetValues(d.noteDecay1.GetReal(d.decay1, tempo), d.breakLevel, d.noteDecay2.GetReal(d.decay2, tempo));
        return;
    }
    default:
        return;
    }
}

void BGroup::SetParGlide(const BParInternalMod& par, BContMod* glide) {
    if (glide == nullptr)
        return;
    glide->bypass = par.bypass;
    glide->DropHeld();
    auto* g = dynamic_cast<BGlide*>(glide);
    if (g == nullptr || (par.glideKind != BParGlide::speed && par.glideKind != BParGlide::time))
        return;
    g->timeMs = par.glide.noteCoef.GetReal(par.glide.coef, songTempoOf(engine));
    g->fixedTime = par.glideKind == BParGlide::time;
}

void BGroup::SetParArp(const BParInternalMod& par, BContMod* step) {
    if (step == nullptr)
        return;
    step->bypass = par.bypass;
    step->DropHeld();
    auto* arp = dynamic_cast<BArp32Step*>(step);
    if (arp == nullptr)
        return;
    arp->SetNumSteps(par.arp.numSteps);
    arp->SetSingleTrigger(par.arp.singleTrigger);

    // Steps per second.
    const float f = par.stepFreqNote.GetReal(par.stepFrequency, songTempoOf(engine));
    arp->phaseIncrement = static_cast<double>(f * arp->invSampleRate);
    arp->normalizedFrequency = BContModWithFreq::NatToUnity_Freq(f);

    // The object holds the count to 1..32.
    for (int i = 0; i < arp->numSteps; ++i)
        arp->SetStepValue(i, par.arp.steps[i]);
}

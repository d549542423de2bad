// BParFX::SetObj for the phaser, flanger, chorus, legacy reverb and delay, and convolution. The
// flanger, reverb and delay coefficients are worked out here from the stored values and the
// object's own sample rate.
#include "Parameters/BParFXSetObjBodies.h"

#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectFlanger.h"
#include "Engine/Effect/BEffectIRC.h"
#include "Engine/Effect/BEffectPhaser.h"
#include "Engine/Effect/BEffectReverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Whole samples of a time, at most `limit`. A negative or NaN time is no delay: the line
// positions built from it must never reach before the line.
int samplesOf(float ms, float sampleRate, int limit) noexcept {
    const double samples = std::floor(static_cast<double>(ms) * sampleRate / 1000.0);
    return samples >= 0.0 ? static_cast<int>(std::min(samples, static_cast<double>(limit))) : 0;
}

// q less its whole cycles when it is 1 or more, as subtracting 1 until it is below 1 gives, in
// one step: above 2^53 subtracting 1 no longer changes a double, and a stored phase may be any
// float. Values below 1 stay as they are.
double belowOneCycle(double q) noexcept {
    return q >= 1.0 ? q - std::floor(q) : q;
}

void applyFlanger(const BParFXFlanger& p, float tempo, BEffectFlanger& flanger) {
    const float speed = p.noteValue_speed.GetReal(p.speed, tempo);
    double depth = p.depth * BEffectFlanger::kDepthSamples;
    const int length = samplesOf(p.color, flanger.GetSampleRate(), BEffectFlanger::kMaxDelaySamples);
    flanger.delayLength = length;
    // An empty line (no colour) gets no modulation rather than one reaching before it.
    if (!(length > std::trunc(depth)))
        depth = std::max(0, length - 1);
    flanger.modulationDepth = depth;
    for (int i = 0; i < BEffectFlanger::kNumLFOs; ++i) {
        BEffectFlanger::LFO& lfo = flanger.lfo[i];
        const double rate = flanger.LFOUpdateRate(i);
        lfo.speed = speed;
        lfo.increment = rate > 0.0 ? static_cast<float>(2.0 * std::sin(std::numbers::pi * speed / rate)) : 0.0f;
    }
    flanger.feedbackCoef = BEffectFlanger::kFeedbackScale * p.feedback;
    // An infinite or NaN phase places the second LFO as no offset does.
    flanger.phaseOffset = std::isfinite(p.phase) ? 0.25f * p.phase : 0.0f;

    // The second LFO restarts the phase offset away from where the first one stands now; the
    // first's companion and increment tell the rising from the falling half of its cycle.
    const BEffectFlanger::LFO& first = flanger.lfo[0];
    const double y = first.output;
    double angle = y >= 1.0 ? 0.0 : (y <= -1.0 ? std::numbers::pi : std::acos(y));
    if (static_cast<double>(first.increment) * first.companion < 0.0)
        angle = kTwoPi - angle;
    const double position = std::clamp(angle / kTwoPi, 0.0, 1.0);
    const double q = belowOneCycle(flanger.phaseOffset + (1.0 - position));
    const double second = kTwoPi * (1.0 - q);
    flanger.lfo[1].companion = static_cast<float>(std::sin(second));
    flanger.lfo[1].output = static_cast<float>(std::cos(second));
}

void applyReverb(const BParFXReverb& p, BEffectReverb& reverb) {
    reverb.roomCoef = 0.65f + 0.3f * p.roomsize;
    reverb.fixedCoef = BEffectReverb::kFixedCoef;
    reverb.colourCoef = 1.0f - 0.35f * (1.0f - p.color);
    reverb.stereoCoef = 0.5f + 0.5f * p.stereo;
    reverb.preDelayMs = p.preDelay;
    const int lineLength = BEffectReverb::LineLengthFor(reverb.GetSampleRate());
    const int preDelay = samplesOf(p.preDelay, reverb.GetSampleRate(), lineLength);
    reverb.preDelayWritePos = (preDelay + reverb.preDelayReadPos) % lineLength;
    const auto cutoff = static_cast<float>(0.25 + 0.75 * (1.0 - static_cast<double>(p.filter)));
    reverb.dampingFilter.SetFilterFixed(cutoff, 0.0f);
}

void applyDelay(const BParFXDelay& p, float tempo, BEffectDelay& delay) {
    const float ms = p.noteValue_time.GetReal(p.time, tempo);
    delay.SetDelay(ms, p.feedback, p.damping, p.panning);
    // At most one frame short of the line: a whole line would wrap the write onto the read position.
    const int samples = samplesOf(ms, delay.GetSampleRate(), BEffectDelay::kIndexMask);
    delay.writePos = (samples + delay.readPos) & BEffectDelay::kIndexMask;
    delay.dampingCoef = 1.0f - 0.7f * p.damping;
    delay.feedbackCoef = 0.98f * p.feedback;
}

// The set stores the high-pass frequencies first; the setter takes the low-pass first.
void applyConvolution(const BParFXIRC& p, BEffectIRC& irc) {
    irc.SetIRC(p.irFile, p.sampleRateDecFactor, p.convolutionBlockSize, p.preDelay, p.lengthRatio_ER,
               p.freqLowPass_ER, p.freqHighPass_ER, p.lengthRatio_LR, p.freqLowPass_LR, p.freqHighPass_LR, p.reverse,
               p.autoGain, p.preserveLengthIR, p.bypassLatencyCompensation, p.er_lr_XPoint, p.envActive, p.envTime,
               p.envLevel);
}

} // namespace

void fxapply::ApplyLegacyEffect(BParFX& fx, BEngine* engine, BEffectBase& effect) {
    const float tempo = TempoOf(engine);
    switch (fx.effectType) {
    case BParFX::typePhaser:
        if (auto* phaser = dynamic_cast<BEffectPhaser*>(&effect))
            phaser->SetPhaser(fx.phaser.depth, fx.phaser.noteValue_speed.GetReal(fx.phaser.speed, tempo),
                              fx.phaser.phase, fx.phaser.feedback);
        break;
    case BParFX::typeFlanger:
        if (auto* flanger = dynamic_cast<BEffectFlanger*>(&effect))
            applyFlanger(fx.flanger, tempo, *flanger);
        break;
    case BParFX::typeChorus:
        if (auto* chorus = dynamic_cast<BEffectChorus*>(&effect))
            chorus->SetChorus(fx.chorus.delayTime, fx.chorus.depth,
                              fx.chorus.noteValue_speed.GetReal(fx.chorus.speed, tempo), fx.chorus.phase);
        break;
    case BParFX::typeReverb:
        if (auto* reverb = dynamic_cast<BEffectReverb*>(&effect))
            applyReverb(fx.reverb, *reverb);
        break;
    case BParFX::typeDelay:
        if (auto* delay = dynamic_cast<BEffectDelay*>(&effect))
            applyDelay(fx.delay, tempo, *delay);
        break;
    case BParFX::typeConvolution:
        if (auto* irc = dynamic_cast<BEffectIRC*>(&effect))
            applyConvolution(fx.irc, *irc);
        break;
    default:
        break;
    }
}

#include "dsp/FXFDelayFXUnit.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace OV::DSP {

namespace {

// ln(0.05): a fader covers 95 % of a step in its time constant.
constexpr double kLnFivePercent = -2.99573227355399;
constexpr float kFaderMs = 25.0f;
constexpr float kBypassMs = 80.0f;
constexpr float kRampThreshold = 0.001f;
constexpr float kLowCutDamping = 2.0f; // Q = 0.5
constexpr float kShelfQ = 0.6f;
constexpr float kShelfGainDb = -10.0f;
// Below about -360 dB a filter state is set to 0: the low cut runs on every frame, also in
// silence, and a state decaying into the subnormal range costs many times a normal one on x86.
constexpr float kTinyState = 1e-18f;

inline void flushTiny(StateVariableFilter& f) noexcept
{
    if (std::fabs(f.ic1eq) < kTinyState)
        f.ic1eq = 0.0f;
    if (std::fabs(f.ic2eq) < kTinyState)
        f.ic2eq = 0.0f;
}

} // namespace

FXFDelayFXUnit::FXFDelayFXUnit(bool alternateDiffuser)
    : diffuser(alternateDiffuser),
      cores{&freqShifter, &modFilter, &diffuser, &phaser, &pitchShifter, &microShifter, &chorusFlangerLeft,
            &chorusFlangerRight},
      fadeSlots{&highShelfFade, &lowCutFade, &phaserFade, &chorusFlangerFade, &pitchFade, &microFade, &freqShifterFade,
                &filterFade}
{
}

void FXFDelayFXUnit::startFader(Fader& fader, float target) noexcept
{
    fader.start(target);
}

void FXFDelayFXUnit::setSampleRate(float rate, int blockSize)
{
    // A rate that is not positive would make every fader and the bypass step infinite; the unit
    // keeps its previous set-up (or, never set up, passes frames through).
    if (!(rate > 0.0f) || blockSize < 1)
        return;
    sampleRate = rate;
    const float coefficient =
        static_cast<float>(std::exp(kLnFivePercent / (static_cast<double>(kFaderMs * rate) / 1000.0)));
    for (Fader* fader : fadeSlots) {
        fader->coefficient = coefficient;
        fader->threshold = kRampThreshold;
    }
    bypassRamp.setLength(rate * 0.001f * kBypassMs, kRampThreshold);

    for (OV::FXPLUGIN::IDSPCore* core : cores) {
        core->onDeInit();
        core->onSuspend();
        core->onInit();
        core->onSetSampleRate(rate, blockSize);
    }
    diffuser.setParameter(Diffuser::kSize, 0.5f);
    phaser.setParameter(StonedPhaser::kPolarity, 0.0f);
    phaser.setParameter(StonedPhaser::kColour, 1.0f);
    phaser.setParameter(StonedPhaser::kRangeLow, 0.1f);
    phaser.setParameter(StonedPhaser::kRangeHigh, 0.9f);
    phaser.setParameter(StonedPhaser::kStages, 0.25f);
    updateHighShelfFilters();
    updateLowCutFilters();
    reset();
    for (OV::FXPLUGIN::IDSPCore* core : cores)
        core->onResume();
}

void FXFDelayFXUnit::updateHighShelfFilters() noexcept
{
    const float frequency = 19800.0f * highShelfCutoff + 200.0f;
    highShelfLeft.setParams(frequency, kShelfQ, kShelfGainDb, EQ::HighShelf, sampleRate);
    highShelfRight.setParams(frequency, kShelfQ, kShelfGainDb, EQ::HighShelf, sampleRate);
}

void FXFDelayFXUnit::updateLowCutFilters() noexcept
{
    const float frequency = ::exp10f(2.0f * lowCutCutoff + 1.0f);
    const float w = static_cast<float>(static_cast<double>(frequency) * std::numbers::pi / static_cast<double>(sampleRate));
    const float g = tanApprox(w);
    for (StateVariableFilter* f : {&lowCutLeft, &lowCutRight}) {
        f->damp = kLowCutDamping;
        f->g = g;
        f->computeCoefficients();
    }
}

void FXFDelayFXUnit::reset() noexcept
{
    for (Fader* fader : fadeSlots)
        fader->settle();
    highShelfLeft.reset();
    highShelfRight.reset();
    lowCutLeft.reset();
    lowCutRight.reset();
    for (OV::FXPLUGIN::IDSPCore* core : cores)
        core->onReset();
}

void FXFDelayFXUnit::setHSFilterCutoff(float value) noexcept
{
    highShelfCutoff = value;
    startFader(highShelfFade, value == 1.0f ? 0.0f : 1.0f);
    updateHighShelfFilters();
}

void FXFDelayFXUnit::applyLowCutRule(float value) noexcept
{
    lowCutCutoff = value;
    startFader(lowCutFade, value == 0.0f ? 0.0f : 1.0f);
    updateLowCutFilters();
}

void FXFDelayFXUnit::setChorusMix(float value) noexcept
{
    chorusFlangerLeft.setParameter(ChorusFlangerTCSCF::kAmount, value);
    chorusFlangerRight.setParameter(ChorusFlangerTCSCF::kAmount, value);
}

void FXFDelayFXUnit::setChorusMode(bool on) noexcept
{
    if (on && chorusFlangerFade.current == 0.0f) {
        chorusFlangerLeft.onReset();
        chorusFlangerRight.onReset();
    }
    chorusOn = on;
    chorusFlangerLeft.setParameter(ChorusFlangerTCSCF::kMode, 0.0f);
    chorusFlangerRight.setParameter(ChorusFlangerTCSCF::kMode, 0.0f);
    startFader(chorusFlangerFade, chorusOn || flangerOn ? 1.0f : 0.0f);
}

void FXFDelayFXUnit::setFlangerMode(bool on) noexcept
{
    if (on && chorusFlangerFade.current == 0.0f) {
        chorusFlangerLeft.onReset();
        chorusFlangerRight.onReset();
    }
    flangerOn = on;
    chorusFlangerLeft.setParameter(ChorusFlangerTCSCF::kMode, 1.0f);
    chorusFlangerRight.setParameter(ChorusFlangerTCSCF::kMode, 1.0f);
    startFader(chorusFlangerFade, chorusOn || flangerOn ? 1.0f : 0.0f);
}

void FXFDelayFXUnit::setUnitOff(bool off) noexcept
{
    unitOff = off;
    bypassRamp.start(off ? 1.0f : 0.0f);
}

void FXFDelayFXUnit::blendStereo(OV::FXPLUGIN::IDSPCore& core, float f, float& left, float& right) noexcept
{
    float wetL = 0.0f;
    float wetR = 0.0f;
    const float* in[2] = {&left, &right};
    float* out[2] = {&wetL, &wetR};
    core.processAudio(in, out, 1, nullptr, 0);
    left = (1.0f - f) * left + f * wetL;
    right = (1.0f - f) * right + f * wetR;
}

void FXFDelayFXUnit::processFrame(float& left, float& right) noexcept
{
    if (sampleRate <= 0.0f)
        return; // not set up: the stages have no buffers yet
    // A fader at rest would not move: skipped, as most are. Faders move only through start,
    // which marks them active when the target differs, and become inactive only on their target,
    // so the flag alone tells. The flags are read straight off the members first: nearly always
    // none is set, and the walk through the slot pointers costs more than the frame's filters.
    if (highShelfFade.active | lowCutFade.active | freqShifterFade.active | filterFade.active | phaserFade.active |
        chorusFlangerFade.active | pitchFade.active | microFade.active)
        for (Fader* fader : fadeSlots)
            if (fader->active)
                fader->advance();
    bypassRamp.advance();
    if (bypassRamp.takeDone() && unitOff)
        reset(); // a fade-out has just ended
    const bool bypassMoving = bypassRamp.isActive();
    if (!bypassMoving && unitOff)
        return;

    const float dryL = left;
    const float dryR = right;

    if (const float f = highShelfFade.current; f != 0.0f) {
        left = f * highShelfLeft.tick(left) + (1.0f - f) * left;
        right = f * highShelfRight.tick(right) + (1.0f - f) * right;
        flushTiny(highShelfLeft.filter);
        flushTiny(highShelfRight.filter);
    }

    // Always run, so the filter states are settled when the stage fades in.
    lowCutLeft.tick(left);
    lowCutRight.tick(right);
    flushTiny(lowCutLeft);
    flushTiny(lowCutRight);
    if (const float f = lowCutFade.current; f != 0.0f) {
        left = f * lowCutLeft.highOut() + (1.0f - f) * left;
        right = f * lowCutRight.highOut() + (1.0f - f) * right;
    }

    // Nearly always every stage below rests at 0: one test on the magnitude bits of the six
    // faders (all zero exactly when each fader equals 0) passes them by.
    const bool stagesRest =
        ((std::bit_cast<std::uint32_t>(phaserFade.current) | std::bit_cast<std::uint32_t>(chorusFlangerFade.current) |
          std::bit_cast<std::uint32_t>(pitchFade.current) | std::bit_cast<std::uint32_t>(microFade.current) |
          std::bit_cast<std::uint32_t>(filterFade.current) | std::bit_cast<std::uint32_t>(freqShifterFade.current)) &
         0x7FFFFFFFu) == 0u &&
        !diffuserOn;
    if (!stagesRest) {
        if (const float f = phaserFade.current; f != 0.0f)
            blendStereo(phaser, f, left, right);

        if (const float f = chorusFlangerFade.current; f != 0.0f) {
            float wetL[2] = {};
            float wetR[2] = {};
            const float* inL[2] = {&left, &left};
            float* outL[2] = {&wetL[0], &wetL[1]};
            chorusFlangerLeft.processAudio(inL, outL, 1, nullptr, 0);
            const float* inR[2] = {&right, &right};
            float* outR[2] = {&wetR[0], &wetR[1]};
            chorusFlangerRight.processAudio(inR, outR, 1, nullptr, 0);
            left = (1.0f - f) * left + f * wetL[0];
            right = (1.0f - f) * right + f * wetR[0];
        }

        if (const float f = pitchFade.current; f != 0.0f)
            blendStereo(pitchShifter, f, left, right);
        if (const float f = microFade.current; f != 0.0f)
            blendStereo(microShifter, f, left, right);
        if (const float f = filterFade.current; f != 0.0f)
            blendStereo(modFilter, f, left, right);
        if (const float f = freqShifterFade.current; f != 0.0f)
            blendStereo(freqShifter, f, left, right);

        if (diffuserOn) {
            float* io[2] = {&left, &right};
            diffuser.processAudio(io, io, 1, nullptr, 0);
        }
    }

    if (bypassMoving) {
        const float r = bypassRamp.current;
        left = left * (1.0f - r) + dryL * r;
        right = right * (1.0f - r) + dryR * r;
    }
}

} // namespace OV::DSP

/*
 * Sets up and controls a stereo chain of effects that runs one frame at a time: high shelf, low
 * cut, phaser, chorus or flanger, two pitch stages, filter, frequency shifter and diffuser. The
 * setters here store a value and start a fader; frameInline then advances the faders frame by
 * frame and mixes each faded stage by its fader's current value. A second ramp blends the whole
 * chain against its dry input when the unit is switched off. setSampleRate has to come before the
 * filter setters, because their coefficients depend on the rate.
 */
#include "dsp/FXFDelayFXUnit.h"

#include "FXFDelayFXUnitFrame.h"

#include <cmath>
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

} // namespace

// The tables serve set-up, reset and fader advance; their order is not the order of processing,
// which frameInline spells out. A new fader must also join the flag test there, or it would stand
// still whenever no other fader moves.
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
    // For 25 ms at 44.1 kHz this is exp(-2.9957 / 1102.5), about 0.9973.
    const float coefficient =
        static_cast<float>(std::exp(kLnFivePercent / (static_cast<double>(kFaderMs * rate) / 1000.0)));
    for (Fader* fader : fadeSlots) {
        fader->coefficient = coefficient;
        fader->threshold = kRampThreshold;
    }
    bypassRamp.setLength(rate * 0.001f * kBypassMs, kRampThreshold);

    // Each core is taken down before it is initialised at the new rate, and it is resumed only at
    // the end, after parameters, filters and states are in place.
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
    // Maps 0 to 1 linearly onto 200 Hz to 20 kHz; 0.5 gives 10100 Hz.
    const float frequency = 19800.0f * highShelfCutoff + 200.0f;
    highShelfLeft.setParams(frequency, kShelfQ, kShelfGainDb, EQ::HighShelf, sampleRate);
    highShelfRight.setParams(frequency, kShelfQ, kShelfGainDb, EQ::HighShelf, sampleRate);
}

void FXFDelayFXUnit::updateLowCutFilters() noexcept
{
    // Maps 0 to 1 exponentially onto 10 Hz to 1 kHz; 0.5 gives 100 Hz.
    const float frequency = ::exp10f(2.0f * lowCutCutoff + 1.0f);
    const float w = static_cast<float>(static_cast<double>(frequency) * std::numbers::pi / static_cast<double>(sampleRate));
    const float g = tanApprox(w);
    for (StateVariableFilter* f : {&lowCutLeft, &lowCutRight}) {
        f->damp = kLowCutDamping;
        f->g = g;
        f->computeCoefficients();
    }
}

// Besides setSampleRate, frameInline calls this when the fade to off has ended, so a unit switched
// on again does not replay old sound.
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
    // Exactly 1 means no shelf. The stage is faded rather than cut, and its filters run on until
    // the fader reaches 0.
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
    // Old contents are cleared only while the stage is silent; a reset during a fade or during
    // flanging would be heard. Chorus and flanger share one pair of cores and one fader, which
    // heads for 0 only when both flags are off.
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
    // The ramp is the dry share, so 1 is fully bypassed. Processing goes on until it arrives
    // there.
    bypassRamp.start(off ? 1.0f : 0.0f);
}

void FXFDelayFXUnit::blendStereo(OV::FXPLUGIN::IDSPCore& core, float f, float& left, float& right) noexcept
{
    // The core writes to separate variables because the mix still needs the dry input: f = 0.25
    // gives three quarters dry and one quarter wet.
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
    processFrameInline(left, right);
}

} // namespace OV::DSP

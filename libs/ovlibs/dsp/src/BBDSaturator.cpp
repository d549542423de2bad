/*
 * Compresses a signal on the way in and expands it on the way out, so the second stage roughly
 * undoes the level change of the first. Between its gain and its two series filters, the input
 * stage adds noise, saturates and subtracts part of the square; the output stage scales a
 * band-pass of its input by that input's own level. The stages share no state, and each derives
 * its coefficients from a mode and its current sample rate.
 */
#include "dsp/BBDSaturator.h"

#include "dsp/ExpTable.h"

#include <cmath>

namespace OV::DSP {

namespace {

struct InVoicing {
    float piFc1, damp1, piFc2, damp2, drive, postGain, squareCoefficient, noiseLevel;
};
constexpr float kPi = 3.14159265358979f;
// Filter corners are kept as pi x fc.
const InVoicing kInVoicings[4] = {
    {kPi * 9000.0f, 0.5f, kPi * 8500.0f, 1.3f, 0.5f, 2.0f, 0.04f, 0.005f},
    {kPi * 4000.0f, 0.5f, kPi * 3500.0f, 1.2f, 0.5f, 2.0f, 0.08f, 0.015f},
    {kPi * 2700.0f, 0.29999995f, kPi * 2500.0f, 1.3f, 0.5f, 2.0f, 0.15f, 0.035f},
    {kPi * 8000.0f, 0.5f, kPi * 7000.0f, 1.3f, 0.6f, 1.6f, 0.2f, 0.01f},
};

struct OutVoicing {
    float centre, damp;
};
// damp = W - 1/W for pass bands of fc/W ... fc W, W = 2^3.5, 2^2.6, 2^2, 2^4.
const OutVoicing kOutVoicings[4] = {{150.0f, 11.22532f}, {150.0f, 5.8979278f}, {140.0f, 3.75f}, {150.0f, 15.9375f}};

void setSection(StateVariableFilter& f, float g, float damp) noexcept
{
    f.g = g;
    f.damp = damp;
    f.computeCoefficients();
}

// 20 log10(v) by the single-precision natural logarithm.
float levelDb(float v) noexcept { return std::log(v) * 8.68589f; }

} // namespace

BBDSaturator::BBDSaturatorIn::BBDSaturatorIn() noexcept
{
    filter1.damp = 0.5f;
    filter2.damp = 1.3f;
    noise.seedFromLibrary();
}

// A mode outside 0..3 is stored but leaves the coefficients as they were. sampleRate must already
// be non-zero: mode 3 at 48000 Hz gives filter1 g = tan(pi/6), about 0.577.
void BBDSaturator::BBDSaturatorIn::setMode(eBBDSaturatorModes newMode) noexcept
{
    mode = newMode;
    if (newMode < 0 || newMode > 3)
        return;
    const InVoicing& v = kInVoicings[newMode];
    setSection(filter1, tanApprox(v.piFc1 / sampleRate), v.damp1);
    setSection(filter2, tanApprox(v.piFc2 / sampleRate), v.damp2);
    drive = v.drive;
    postGain = v.postGain;
    squareCoefficient = v.squareCoefficient;
    noiseLevel = v.noiseLevel;
    envelopeCoefficient = static_cast<float>(std::exp(-235.61944901923448 / sampleRate));
}

void BBDSaturator::BBDSaturatorIn::setSampleRate(float fs) noexcept
{
    sampleRate = fs;
    setMode(mode);
}

void BBDSaturator::BBDSaturatorIn::reset() noexcept
{
    envelope = 0.0f;
    gainEnvelope = 0.0f;
    filter1.reset();
    filter2.reset();
}

// The level is measured after the gain, so a steady input settles with the envelope at half its
// level in dB: -40 dB in gives an envelope of -20, a gain of +20 dB and -20 dB out, a 2:1 ratio.
float BBDSaturator::BBDSaturatorIn::process(float x) noexcept
{
    // The compressor's gain comes from the previous sample's envelope.
    const float gain = OV::AB::ExpTable::dBToGain(-gainEnvelope);
    // The 1e-4 floor keeps the logarithm finite on silence, which reads as -80 dB.
    const float e = levelDb(std::abs(gain * x) + 1e-4f);
    envelope = (envelope - e) * envelopeCoefficient + e;
    gainEnvelope = envelope;

    const float n = noise.next();
    // Noise joins after the detector, so it cannot move the gain.
    const float u = (n * noiseLevel + gain * x) * drive * saturator.inputGain;
    float v = postGain * saturator.adaa(u);

    // Anti-aliased square: the antiderivative v^3/3 only on a rise larger than the threshold.
    float q = v * v;
    // A rise from 0.2 to 0.5 gives (0.04167 - 0.00267) / 0.3 = 0.13, the mean of the square along
    // that step.
    const float cube = v * v * v / 3.0f;
    if (v - squarePrevious > 1e-4f)
        q = (cube - squarePreviousAntiderivative) / (v - squarePrevious);
    squarePreviousAntiderivative = cube;
    squarePrevious = v;
    v -= squareCoefficient * q;

    filter1.tick(v);
    return filter2.tick(filter1.lowOut);
}

BBDSaturator::BBDSaturatorOut::BBDSaturatorOut() noexcept
{
    // 150 Hz, damp 5.480077, at 44100 Hz until the owner sets its rate and mode.
    filter.g = 0.010686097f;
    filter.damp = 5.480077f;
    filter.a1 = 0.9445771f;
    filter.a2 = 0.010093843f;
    filter.a3 = 0.00010786378f;
    envelopeCoefficient = 0.99644446f;
}

void BBDSaturator::BBDSaturatorOut::setMode(eBBDSaturatorModes newMode) noexcept
{
    mode = newMode;
    if (newMode < 0 || newMode > 3)
        return;
    const OutVoicing& v = kOutVoicings[newMode];
    setSection(filter, tanApprox(kPi * v.centre / sampleRate), v.damp);
    envelopeCoefficient = static_cast<float>(std::exp(-157.07963267948966 / sampleRate));
}

void BBDSaturator::BBDSaturatorOut::setSampleRate(float fs) noexcept
{
    sampleRate = fs;
    setMode(mode);
}

void BBDSaturator::BBDSaturatorOut::reset() noexcept
{
    envelope = 0.0f;
    filter.reset();
}

// The mirror of the input stage: the gain in dB equals the measured level, so a steady -20 dB
// comes out near -40 dB inside the pass band.
float BBDSaturator::BBDSaturatorOut::process(float x) noexcept
{
    filter.tick(x);
    const float e = levelDb(std::abs(x) + 1e-4f);
    envelope = (envelope - e) * envelopeCoefficient + e;
    // bandOut peaks at 1/damp, so the factor damp brings the centre frequency to unity gain in
    // each mode.
    return filter.damp * filter.bandOut * OV::AB::ExpTable::dBToGain(envelope);
}

} // namespace OV::DSP

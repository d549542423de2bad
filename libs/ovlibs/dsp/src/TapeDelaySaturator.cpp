#include "dsp/TapeDelaySaturator.h"

#include <cmath>

namespace OV::DSP {

TapeDelaySaturator::TapeDelaySaturator() noexcept
{
    bandPass.damp = 15.9375f;
    noise.seedFromLibrary();
    setSampleRate(44100.0f);
    // Construction leaves the noise level at 0 until the owner sets age, drive and switch.
    noiseLevel = 0.0f;
    noiseModulationDepth = 0.0f;
}

void TapeDelaySaturator::setSampleRate(float fs) noexcept
{
    sampleRate = fs;
    attackCoefficient = 1.0f + 1.0f / (-0.01f * fs);  // 10 ms
    releaseCoefficient = 1.0f + 1.0f / (-0.04f * fs); // 40 ms
    noiseCoefficient = static_cast<float>(std::exp(-3141.592653589793 / fs)); // 500 Hz
    bandPass.g = tanApprox(static_cast<float>(1413.7166941154069 / fs));     // centre 450 Hz
    updateTerms();
}

void TapeDelaySaturator::updateTerms() noexcept
{
    // Pass band 450/W ... 450 W Hz: 28 Hz to 7.2 kHz new, 159 Hz to 1.27 kHz at age 1.
    const float W = std::exp2((8.0f - 5.0f * age) * 0.5f);
    bandPass.damp = (W * W - 1.0f) / W;
    bandPass.computeCoefficients();
    noiseModulationDepth = 0.06f * age * age + 0.02f;
    noiseLevel = noiseOn ? age * age * drive * 0.004f + 2e-5f : 0.0f;
}

void TapeDelaySaturator::reset() noexcept
{
    s = 0.0f;
    envelope = 0.0f;
    noiseLowpass = 0.0f;
    bandPass.reset();
    levelShaper.reset();
    outputShaper.reset();
}

float TapeDelaySaturator::process(float x) noexcept
{
    const float xd = x * drive;
    const float n = noise.next();
    noiseLowpass = (noiseLowpass - n) * noiseCoefficient + n;

    const float r = std::abs(xd);
    const float c = r > envelope ? attackCoefficient : releaseCoefficient;
    envelope = (envelope - r) * c + r;

    // 1.1 for quiet signals, towards 0.1 as the level rises.
    const float t = levelShaper.inputGain;
    const float E = 4.0f * envelope + 1e-6f;
    const float G = levelShaper.evaluate(t * E) / E + 0.1f;

    const float v = noiseLowpass * noiseLevel + (1.0f + noiseModulationDepth * noiseLowpass) * xd;

    // Trapezoidal one-pole with a saturated state update: y = (s + G v) / (1 + G) has unity DC
    // gain, and the update moves s by at most 2G/(1+G) < 2 of the error, so it stays stable for
    // every G > 0 (f' <= 1/t).
    const float y = (s + G * v) / (1.0f + G);
    s = s + 2.0f * G * levelShaper.evaluate(t * (v - y));

    const float z = 0.5f * y * outputShaper.inputGain;
    const float w = outputShaper.adaa(z);
    bandPass.tick(2.0f * makeup * w);
    return bandPass.damp * bandPass.bandOut;
}

} // namespace OV::DSP

#include "dsp/TapeDelaySaturator.h"

#include "dsp/SelectGreater.h"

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

// The steps of process for N channels in lockstep, so that the channels' long dependency chains
// (three sine evaluations and two divisions each) overlap; each channel's operations are those of
// a call of its own.
template <int N>
void TapeDelaySaturator::run(TapeDelaySaturator* const* sat, float* x) noexcept
{
    float xd[N], v[N], y[N], E[N], G[N];
#pragma GCC unroll 2
    for (int c = 0; c < N; ++c) {
        TapeDelaySaturator& k = *sat[c];
        xd[c] = x[c] * k.drive;
        const float n = k.noise.next();
        k.noiseLowpass = (k.noiseLowpass - n) * k.noiseCoefficient + n;
        const float r = std::abs(xd[c]);
        const float e = selectGreater(r, k.envelope, k.attackCoefficient, k.releaseCoefficient);
        k.envelope = (k.envelope - r) * e + r;
        E[c] = 4.0f * k.envelope + 1e-6f;
    }
    // 1.1 for quiet signals, towards 0.1 as the level rises.
#pragma GCC unroll 2
    for (int c = 0; c < N; ++c) {
        TapeDelaySaturator& k = *sat[c];
        G[c] = k.levelShaper.evaluate(k.levelShaper.inputGain * E[c]) / E[c] + 0.1f;
        v[c] = k.noiseLowpass * k.noiseLevel + (1.0f + k.noiseModulationDepth * k.noiseLowpass) * xd[c];
        // Trapezoidal one-pole with a saturated state update: y = (s + G v) / (1 + G) has unity DC
        // gain, and the update moves s by at most 2G/(1+G) < 2 of the error, so it stays stable for
        // every G > 0 (f' <= 1/t).
        y[c] = (k.s + G[c] * v[c]) / (1.0f + G[c]);
    }
#pragma GCC unroll 2
    for (int c = 0; c < N; ++c) {
        TapeDelaySaturator& k = *sat[c];
        k.s = k.s + 2.0f * G[c] * k.levelShaper.evaluate(k.levelShaper.inputGain * (v[c] - y[c]));
        const float z = 0.5f * y[c] * k.outputShaper.inputGain;
        const float w = k.outputShaper.adaa(z);
        k.bandPass.tick(2.0f * k.makeup * w);
        x[c] = k.bandPass.damp * k.bandPass.bandOut;
    }
}

float TapeDelaySaturator::process(float x) noexcept
{
    TapeDelaySaturator* const self[1] = {this};
    run<1>(self, &x);
    return x;
}

void TapeDelaySaturator::processPair(TapeDelaySaturator& left, TapeDelaySaturator& right, float& l,
                                     float& r) noexcept
{
    TapeDelaySaturator* const sat[2] = {&left, &right};
    float x[2] = {l, r};
    run<2>(sat, x);
    l = x[0];
    r = x[1];
}

} // namespace OV::DSP

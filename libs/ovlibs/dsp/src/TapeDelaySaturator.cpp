#include "dsp/TapeDelaySaturator.h"

#include "dsp/ApproxUtil.h"
#include "dsp/SelectGreater.h"

#include "TapeDelaySaturatorInline.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

using namespace TapeDelaySaturatorDetail;

TapeDelaySaturator::TapeDelaySaturator() noexcept
{
    bandPass.damp = 15.9375f;
    // The shared terms are set here, on the control side, so that the audio thread never meets
    // their first-use guard.
    (void)sums();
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
// (three shaper evaluations and a division each) overlap; each channel's operations are those of
// a call of its own.
template <int N>
void TapeDelaySaturator::run(TapeDelaySaturator* const* sat, float* x) noexcept
{
    runFront<N>(sat, x);
    runBack<N>(sat, x);
}

template <int N>
void TapeDelaySaturator::runFront(TapeDelaySaturator* const* sat, const float* x) noexcept
{
    const SineSums& m = sums();
    float xd[N], E[N];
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
    // 1.1 for quiet signals, towards 0.1 as the level rises; the quotient by E as a fused product
    // with its inverse, which does not wait for the shaper. Halving is exact, so z's gain is
    // halved ahead of the sample.
#pragma GCC unroll 2
    for (int c = 0; c < N; ++c) {
        TapeDelaySaturator& k = *sat[c];
        const float G = std::fma(shape(m, k.levelShaper.inputGain * E[c]), 1.0f / E[c], 0.1f);
        const float v = k.noiseLowpass * k.noiseLevel + (1.0f + k.noiseModulationDepth * k.noiseLowpass) * xd[c];
        // Trapezoidal one-pole with a saturated state update: y = (s + G v) / (1 + G) has unity DC
        // gain, and the update moves s by at most 2G/(1+G) < 2 of the error, so it stays stable for
        // every G > 0 (f' <= 1/t).
        const float y = std::fma(G, v, k.s) / (1.0f + G);
        k.frontGain = G;
        k.frontUpdate = k.levelShaper.inputGain * (v - y);
        k.frontOutput = y * (0.5f * k.outputShaper.inputGain);
    }
}

template <int N>
void TapeDelaySaturator::runBack(TapeDelaySaturator* const* sat, float* x) noexcept
{
    const SineSums& m = sums();
#pragma GCC unroll 2
    for (int c = 0; c < N; ++c) {
        TapeDelaySaturator& k = *sat[c];
        k.s = k.s + 2.0f * k.frontGain * shape(m, k.frontUpdate);
        const float z = k.frontOutput;
        const float w = adaaStep(k.outputShaper, m, z, antiderivativeOf(k.outputShaper, m, z));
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

#if defined(__x86_64__) || defined(__i386__)
namespace {

bool cpuHasAvxFma() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0 && __builtin_cpu_supports("fma") != 0;
}

// Read at static initialisation; before it, the scalar path runs (the same results).
const bool s_wide = cpuHasAvxFma();

} // namespace

#define TAPE_WIDE __attribute__((target("avx,fma")))

TAPE_WIDE static void runPairWide(TapeDelaySaturator& L, TapeDelaySaturator& R, float& l, float& r) noexcept
{
    pairFrontWide(L, R, l, r);
    pairBackWide(L, R, l, r);
}

TAPE_WIDE static void runPairFrontWide(TapeDelaySaturator& L, TapeDelaySaturator& R, float l, float r) noexcept
{
    pairFrontWide(L, R, l, r);
}

TAPE_WIDE static void runPairBackWide(TapeDelaySaturator& L, TapeDelaySaturator& R, float& l, float& r) noexcept
{
    pairBackWide(L, R, l, r);
}

#undef TAPE_WIDE
#endif

void TapeDelaySaturator::processPair(TapeDelaySaturator& left, TapeDelaySaturator& right, float& l,
                                     float& r) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (s_wide && &left != &right) {
        runPairWide(left, right, l, r);
        return;
    }
#endif
    TapeDelaySaturator* const sat[2] = {&left, &right};
    float x[2] = {l, r};
    run<2>(sat, x);
    l = x[0];
    r = x[1];
}

void TapeDelaySaturator::processPairFront(TapeDelaySaturator& left, TapeDelaySaturator& right, float l,
                                          float r) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (s_wide && &left != &right) {
        runPairFrontWide(left, right, l, r);
        return;
    }
#endif
    TapeDelaySaturator* const sat[2] = {&left, &right};
    const float x[2] = {l, r};
    runFront<2>(sat, x);
}

void TapeDelaySaturator::processPairBack(TapeDelaySaturator& left, TapeDelaySaturator& right, float& l,
                                         float& r) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (s_wide && &left != &right) {
        runPairBackWide(left, right, l, r);
        return;
    }
#endif
    TapeDelaySaturator* const sat[2] = {&left, &right};
    float x[2] = {};
    runBack<2>(sat, x);
    l = x[0];
    r = x[1];
}

} // namespace OV::DSP

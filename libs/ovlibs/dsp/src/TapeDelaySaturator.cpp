#include "dsp/TapeDelaySaturator.h"

#include "dsp/ApproxUtil.h"
#include "dsp/SelectGreater.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace OV::DSP {

namespace {

using Shaper = SineSaturator<4>;

constexpr float kTwoPi = 6.28318531f;
constexpr float kRound = 12582912.0f;
constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;
// sin x ~ x + x^3 (c3 + c5 x^2 + c7 x^4) on [-pi/2, pi/2], minimax: within 1e-6 of the sine
// (the longer series of the generic saturator is within 1.4e-6), in three fused steps where that
// series takes eleven roundings in a row. The three shaper evaluations sit on the chain that each
// sample waits for, so their length is the saturator's speed.
constexpr float kSin3 = -1.666568071e-01f;
constexpr float kSin5 = 8.312365972e-03f;
constexpr float kSin7 = -1.849218097e-04f;

inline float sinShort(float x) noexcept
{
    const float d = x * x;
    return std::fma(x * d, std::fma(std::fma(kSin7, d, kSin5), d, kSin3), x);
}

// Whole turns rounded by adding and removing 1.5 * 2^23, as the generic saturator folds.
inline float fold(float x) noexcept
{
    return x - kTwoPi * ((x * (1.0f / kTwoPi) + kRound) - kRound);
}

// (c0 t0 + c1 t1) + (c2 t2 + c3 t3).
inline float dot(const float* c, const float* t) noexcept
{
    return (c[0] * t[0] + c[1] * t[1]) + (c[2] * t[2] + c[3] * t[3]);
}

// The shaper's f(u), u clamped to [-1, 1], with the short sine.
float shape(const Shaper& s, float u) noexcept
{
    const float c = std::clamp(u, -1.0f, 1.0f);
    float t[4];
    for (int j = 0; j < 4; ++j) {
        const float v = fold(s.w[j] * c);
        t[j] = sinShort(v > kHalfPi ? kPi - v : (v < -kHalfPi ? -kPi - v : v));
    }
    return c + dot(s.a, t);
}

// The shaper's F(u), continued linearly beyond +-1, with the short sine (cos x = sin(pi/2 - |x|)).
float antiderivativeOf(const Shaper& s, float u) noexcept
{
    if (u > 1.0f)
        return s.extension + u;
    if (u < -1.0f)
        return s.extension - u;
    float t[4];
    for (int j = 0; j < 4; ++j)
        t[j] = sinShort(kHalfPi - std::abs(fold(s.w[j] * u)));
    return 0.5f * u * u - dot(s.b, t) - s.antiderivativeOffset;
}

// The anti-aliased step from the previous input to z, given F(z); the near-equal step takes f(z).
// The quotient by the step is a product with its inverse, which is ready long before F(z) is.
float adaaStep(Shaper& o, float z, float F) noexcept
{
    const float d = z - o.previousInput;
    const float w = std::abs(d) < 1e-4f ? shape(o, z) : (F - o.previousAntiderivative) * (1.0f / d);
    o.previousAntiderivative = F;
    o.previousInput = z;
    return w;
}

} // namespace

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
    // 1.1 for quiet signals, towards 0.1 as the level rises; the quotient by E as a product with
    // its inverse, which does not wait for the shaper.
#pragma GCC unroll 2
    for (int c = 0; c < N; ++c) {
        TapeDelaySaturator& k = *sat[c];
        G[c] = shape(k.levelShaper, k.levelShaper.inputGain * E[c]) * (1.0f / E[c]) + 0.1f;
        v[c] = k.noiseLowpass * k.noiseLevel + (1.0f + k.noiseModulationDepth * k.noiseLowpass) * xd[c];
        // Trapezoidal one-pole with a saturated state update: y = (s + G v) / (1 + G) has unity DC
        // gain, and the update moves s by at most 2G/(1+G) < 2 of the error, so it stays stable for
        // every G > 0 (f' <= 1/t).
        y[c] = (k.s + G[c] * v[c]) / (1.0f + G[c]);
    }
#pragma GCC unroll 2
    for (int c = 0; c < N; ++c) {
        TapeDelaySaturator& k = *sat[c];
        k.s = k.s + 2.0f * G[c] * shape(k.levelShaper, k.levelShaper.inputGain * (v[c] - y[c]));
        const float z = 0.5f * y[c] * k.outputShaper.inputGain;
        const float w = adaaStep(k.outputShaper, z, antiderivativeOf(k.outputShaper, z));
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

// The shapers' four-lane groups of both channels in one eight-lane register, lanes 0-3 left and
// 4-7 right: the same single-precision operations per lane as the scalar shape and
// antiderivativeOf above (fused where those call std::fma), so the same results.
#define TAPE_WIDE __attribute__((target("avx,fma")))

TAPE_WIDE inline __m256 pairOf(const float* left, const float* right) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(left)), _mm_loadu_ps(right), 1);
}

TAPE_WIDE inline __m256 broadcastPair(float left, float right) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(left)), _mm_set1_ps(right), 1);
}

TAPE_WIDE inline __m256 fold8(__m256 x) noexcept
{
    const __m256 r = _mm256_set1_ps(kRound);
    const __m256 turns = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.0f / kTwoPi)), r), r);
    return _mm256_sub_ps(x, _mm256_mul_ps(_mm256_set1_ps(kTwoPi), turns));
}

TAPE_WIDE inline __m256 sinShort8(__m256 x) noexcept
{
    const __m256 d = _mm256_mul_ps(x, x);
    const __m256 q = _mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_set1_ps(kSin7), d, _mm256_set1_ps(kSin5)), d,
                                     _mm256_set1_ps(kSin3));
    return _mm256_fmadd_ps(_mm256_mul_ps(x, d), q, x);
}

// (c0 s0 + c1 s1) + (c2 s2 + c3 s3) of each half.
TAPE_WIDE inline void dot8(__m256 c, __m256 s, float& left, float& right) noexcept
{
    const __m256 m = _mm256_mul_ps(c, s);
    const __m256 pairs = _mm256_add_ps(m, _mm256_permute_ps(m, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m256 sum = _mm256_add_ps(pairs, _mm256_permute_ps(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
    left = _mm256_cvtss_f32(sum);
    right = _mm_cvtss_f32(_mm256_extractf128_ps(sum, 1));
}

// f(u) of both shapers: u clamped to [-1, 1], plus the sine terms.
TAPE_WIDE inline void evaluatePair(const Shaper& sl, const Shaper& sr, float ul, float ur,
                                                        float& fl, float& fr) noexcept
{
    const float cl = std::clamp(ul, -1.0f, 1.0f);
    const float cr = std::clamp(ur, -1.0f, 1.0f);
    const __m256 v = fold8(_mm256_mul_ps(pairOf(sl.w, sr.w), broadcastPair(cl, cr)));
    const __m256 up = _mm256_sub_ps(_mm256_set1_ps(kPi), v);
    const __m256 down = _mm256_sub_ps(_mm256_set1_ps(-kPi), v);
    const __m256 above = _mm256_cmp_ps(v, _mm256_set1_ps(kHalfPi), _CMP_GT_OS);
    const __m256 below = _mm256_cmp_ps(v, _mm256_set1_ps(-kHalfPi), _CMP_LT_OS);
    // Masks by and/or: GCC 12 turns a variable blend into a branch per lane.
    const __m256 lower = _mm256_or_ps(_mm256_and_ps(below, down), _mm256_andnot_ps(below, v));
    const __m256 x = _mm256_or_ps(_mm256_and_ps(above, up), _mm256_andnot_ps(above, lower));
    float dl, dr;
    dot8(pairOf(sl.a, sr.a), sinShort8(x), dl, dr);
    fl = cl + dl;
    fr = cr + dr;
}

// F(u) of both shapers; beyond +-1 the linear continuation (its lanes' cosines go unused).
TAPE_WIDE inline void antiderivativePair(const Shaper& sl, const Shaper& sr, float ul, float ur,
                                                              float& Fl, float& Fr) noexcept
{
    const __m256 v = fold8(_mm256_mul_ps(pairOf(sl.w, sr.w), broadcastPair(ul, ur)));
    const __m256 k = sinShort8(_mm256_sub_ps(_mm256_set1_ps(kHalfPi), _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v)));
    float dl, dr;
    dot8(pairOf(sl.b, sr.b), k, dl, dr);
    const auto finish = [](const Shaper& s, float u, float d) {
        if (u > 1.0f)
            return s.extension + u;
        if (u < -1.0f)
            return s.extension - u;
        return 0.5f * u * u - d - s.antiderivativeOffset;
    };
    Fl = finish(sl, ul, dl);
    Fr = finish(sr, ur, dr);
}

} // namespace

// process on two saturators with the sine groups of both in eight lanes: per channel the
// operations of run in the same order, so the same results.
TAPE_WIDE static void runPairWide(TapeDelaySaturator& L, TapeDelaySaturator& R, float& l,
                                                       float& r) noexcept
{
    TapeDelaySaturator* const sat[2] = {&L, &R};
    float x[2] = {l, r};
    float xd[2], v[2], y[2], E[2], G[2], u[2], f[2], z[2], F[2];
    for (int c = 0; c < 2; ++c) {
        TapeDelaySaturator& k = *sat[c];
        xd[c] = x[c] * k.drive;
        const float n = k.noise.next();
        k.noiseLowpass = (k.noiseLowpass - n) * k.noiseCoefficient + n;
        const float a = std::abs(xd[c]);
        const float e = selectGreater(a, k.envelope, k.attackCoefficient, k.releaseCoefficient);
        k.envelope = (k.envelope - a) * e + a;
        E[c] = 4.0f * k.envelope + 1e-6f;
        u[c] = k.levelShaper.inputGain * E[c];
    }
    evaluatePair(L.levelShaper, R.levelShaper, u[0], u[1], f[0], f[1]);
    for (int c = 0; c < 2; ++c) {
        TapeDelaySaturator& k = *sat[c];
        G[c] = f[c] * (1.0f / E[c]) + 0.1f;
        v[c] = k.noiseLowpass * k.noiseLevel + (1.0f + k.noiseModulationDepth * k.noiseLowpass) * xd[c];
        y[c] = (k.s + G[c] * v[c]) / (1.0f + G[c]);
        u[c] = k.levelShaper.inputGain * (v[c] - y[c]);
        z[c] = 0.5f * y[c] * k.outputShaper.inputGain;
    }
    evaluatePair(L.levelShaper, R.levelShaper, u[0], u[1], f[0], f[1]);
    antiderivativePair(L.outputShaper, R.outputShaper, z[0], z[1], F[0], F[1]);
    for (int c = 0; c < 2; ++c) {
        TapeDelaySaturator& k = *sat[c];
        k.s = k.s + 2.0f * G[c] * f[c];
        const float w = adaaStep(k.outputShaper, z[c], F[c]);
        k.bandPass.tick(2.0f * k.makeup * w);
        x[c] = k.bandPass.damp * k.bandPass.bandOut;
    }
    l = x[0];
    r = x[1];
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

} // namespace OV::DSP

#include "mantlefx/Swirlo.h"

#include "gp/GetTextFormatter.h"
#include "mantlefx/SettingSteps.h"
#include "mantlefx/ValueToStringConverter.h"
#include "mantlefx/WideInstructions.h"
#include "mantlefx/WideMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <immintrin.h>
#include <numbers>

namespace ov::mantlefx::dsp {

namespace {

using OV::GP::DETAIL::BasicFormat;

// The chain's runs on the wide path fuse each product into the sum it feeds (one rounding for
// both): on this processor family the frames' many dependent operations, not the count of
// instructions, bound the chain, and fused ones are fewer and shorter. The formula and the order
// of its operations stay; the results stay within rounding of the serial form (tests). Only the
// double-precision chain and coefficient pairs fuse: the LFO and the single-precision passes run
// in functions built without. GCC contracts under the attribute; Clang builds leave the products
// unfused.
#if defined(__clang__)
#define SWIRLO_FUSED_RUNS gnu::target("avx2,fma")
#else
#define SWIRLO_FUSED_RUNS gnu::target("avx2,fma"), gnu::optimize("fp-contract=fast")
#endif

// Found while the library loads: the wide path needs the fused multiply-add beside AVX2.
const bool s_fusedMultiplyAdd = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
}();

// Rows "Classic" and "Ultra": centre low and high (semitones), LFO sweep depth (semitones),
// spread limit, rate low and high (semitones).
constexpr float s_modeDependentRanges[2][6] = {{30.0f, 120.0f, 56.0f, 0.9f, -120.0f, 20.0f},
                                               {-30.0f, 190.0f, 121.0f, 0.9f, -120.0f, 111.0f}};
constexpr std::int32_t s_denominatorValues[7] = {1, 2, 4, 8, 16, 32, 64};
constexpr float s_linearPrewarpingSlope = 1.5257571f;
// Modulation channel -> {discrete?, control channel}.
constexpr int s_mapModulationChannel2ControlChannelInfo[Swirlo::kNumModulationChannels][2] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {1, 0}, {1, 1}, {1, 2}, {1, 7}};
// The parameters of the discrete channels 0..7.
constexpr int kDiscreteParameter[Swirlo::kNumDiscrete] = {2, 1, 0, 10, 11, 12, 13, 14};
// Slow lane 5 (rate) and fast lanes 1..3 (notches, mode, polarity) raise update flags.
constexpr std::uint32_t kSlowLaneFlags[8] = {0, 0, 0, 0, 0, Swirlo::kRateBit, 0, 0};
constexpr std::uint32_t kFastLaneFlags[4] = {0, Swirlo::kNotchBit, Swirlo::kModeBit, Swirlo::kPolarityBit};
constexpr std::uint32_t kSlowAssociated = Swirlo::kRateBit;
constexpr std::uint32_t kFastAssociated = Swirlo::kNotchBit | Swirlo::kModeBit | Swirlo::kPolarityBit;

constexpr const char* kNoteKindNames[5] = {"Straight", "Dotted", "Triplet", "Quintuplet", "Septuplet"};

double phaserShaper(double p) noexcept
{
    return p - std::trunc(p + 0.5);
}

// 2^n for a whole n, by the exponent bits (the per-sample paths call no library function).
[[gnu::always_inline]] inline float exp2Whole(int n) noexcept
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(std::clamp(n, -126, 127) + 127) << 23);
}

// Nearest integer, halves away from zero (as std::round for |y| < 2^31).
[[gnu::always_inline]] inline int roundHalfAway(float y) noexcept
{
    return truncateToInt(y + std::copysign(0.5f, y));
}

// 2^y: nearest integer and a quadratic on the remainder.
[[gnu::always_inline]] inline float exp2Quadratic(float y) noexcept
{
    const int n = roundHalfAway(y);
    const float r = y - static_cast<float>(n);
    return (1.0f + r * (0.70588237f + r * 0.23529412f)) * exp2Whole(n);
}

// 440 x 2^((note - 69) / 12): whole part and a quartic on the fraction.
[[gnu::always_inline]] inline float noteToHz(float note) noexcept
{
    const float y = (note - 69.0f) * (1.0f / 12.0f);
    int n = truncateToInt(y);
    // One less where the truncation lies above y, wrapping from INT_MIN as the lane forms' integer
    // adds do.
    n = static_cast<int>(static_cast<unsigned int>(n) - (static_cast<float>(n) > y ? 1u : 0u));
    const float r = y - static_cast<float>(n);
    const float p = 1.0f + r * (0.6929876f + r * (0.24042428f + r * (0.05657042f + r * 0.009428403f)));
    return 440.0f * p * exp2Whole(n);
}

// The stages in use and the extra stage's weights, as a notch count leaves them.
struct StageConfiguration {
    int active;
    float extraIn, extraOut, direct;
};

// A ramping notch count f's whole stages n and the fraction of the extra one.
[[gnu::always_inline]] inline void splitRampedNotchCount(float f, int& n, float& frac) noexcept
{
    n = std::clamp(static_cast<int>(f), 2, 11);
    frac = std::clamp(f - static_cast<float>(n), 0.0f, 1.0f);
}

// c after a notch count of n whole stages and frac of the extra one. Stages that come into use
// are active + 1 to n of the configuration before; the caller clears them.
[[gnu::always_inline]] inline void configureStages(StageConfiguration& c, int n, float frac) noexcept
{
    if (c.active < n) {
        c.active = n;
        c.extraIn = 0.0f;
        c.extraOut = 1.0f;
    }
    if (c.active > n) {
        c.active = n;
        c.extraIn = c.extraOut = 1.0f;
    }
    if (frac >= c.extraIn * c.extraOut && frac >= c.extraIn) {
        c.extraIn = frac;
        c.extraOut = 1.0f;
    } else {
        c.extraOut = frac / c.extraIn;
    }
    c.direct = 1.0f - frac;
}

[[gnu::always_inline]] inline float largestSpreadFactor(float notchCount) noexcept
{
    return 10.0f + 90.0f * std::min(1.0f, notchCount - 2.0f);
}

// The LFO depth's scale for mode m. In Classic mode (m = +0) with a notch count of at least 1 the
// power lies in (0, 1.7], so the product is a zero and the sum exactly 1: the power is not needed
// then.
[[gnu::always_inline]] inline float depthScale(float m, float notchCount) noexcept
{
    if (m == 0.0f && !std::signbit(m) && notchCount >= 1.0f && notchCount <= 12.0f)
        return 1.0f;
    return 1.0f + m * (std::pow(2.0f / notchCount, 0.7f) - 1.0f);
}

// ---- the same functions on the two channels at once (lanes 0 and 1; 2 and 3 ride along) ----
// Every lane goes through the same single-precision operations, in the same order, as the scalar
// functions above, so each lane's result is theirs to the bit.

[[gnu::always_inline]] inline __m128 copySign4(float magnitude, __m128 v) noexcept
{
    return _mm_or_ps(_mm_and_ps(v, _mm_set1_ps(-0.0f)), _mm_set1_ps(magnitude));
}

// Nearest integer, halves away from zero (roundHalfAway).
[[gnu::always_inline]] inline __m128i roundHalfAway4(__m128 y) noexcept
{
    return _mm_cvttps_epi32(_mm_add_ps(y, copySign4(0.5f, y)));
}

// The LFO's shaping of a phase (already moved by the stereo offset) to its level, per lane.
[[gnu::always_inline]] inline __m128 shapeLfo4(__m128 a, __m128 lfoL0, __m128 lfoL1, __m128 lfoL2,
                                               __m128 lfoLevel) noexcept
{
    const __m128 x = _mm_sub_ps(a, _mm_cvtepi32_ps(roundHalfAway4(a)));
    const __m128 ax = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    const __m128 tri = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(4.0f), ax));
    const __m128 m = _mm_sub_ps(lfoL2, _mm_sqrt_ps(_mm_add_ps(lfoL0, _mm_mul_ps(_mm_mul_ps(lfoL1, tri), tri))));
    const __m128 side = copySign4(1.0f, _mm_sub_ps(ax, _mm_set1_ps(0.25f)));
    const __m128 b = _mm_mul_ps(
        _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_mul_ps(copySign4(1.0f, x), side), m)), _mm_set1_ps(0.5f));
    const __m128 bb = _mm_mul_ps(b, b);
    const __m128 e =
        _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.9508717f), b),
                   _mm_add_ps(_mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(0.05f), b)),
                              _mm_mul_ps(bb, _mm_set1_ps(1.0f / 600.0f))));
    return _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), e), _mm_set1_ps(1.0f)), side), lfoLevel);
}

// exp2Whole per lane.
[[gnu::always_inline]] inline __m128 exp2Whole4(__m128i n) noexcept
{
    const __m128i lo = _mm_set1_epi32(-126), hi = _mm_set1_epi32(127);
    const __m128i belowLo = _mm_cmplt_epi32(n, lo);
    n = _mm_or_si128(_mm_and_si128(belowLo, lo), _mm_andnot_si128(belowLo, n));
    const __m128i aboveHi = _mm_cmpgt_epi32(n, hi);
    n = _mm_or_si128(_mm_and_si128(aboveHi, hi), _mm_andnot_si128(aboveHi, n));
    return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, hi), 23));
}

[[gnu::always_inline]] inline __m128 exp2Quadratic4(__m128 y) noexcept
{
    const __m128i n = roundHalfAway4(y);
    const __m128 r = _mm_sub_ps(y, _mm_cvtepi32_ps(n));
    const __m128 p = _mm_add_ps(
        _mm_set1_ps(1.0f),
        _mm_mul_ps(r, _mm_add_ps(_mm_set1_ps(0.70588237f), _mm_mul_ps(r, _mm_set1_ps(0.23529412f)))));
    return _mm_mul_ps(p, exp2Whole4(n));
}

[[gnu::always_inline]] inline __m128 noteToHz4(__m128 note) noexcept
{
    const __m128 y = _mm_mul_ps(_mm_sub_ps(note, _mm_set1_ps(69.0f)), _mm_set1_ps(1.0f / 12.0f));
    __m128i n = _mm_cvttps_epi32(y);
    // The mask is -1 where the truncation lies above y: one less there.
    n = _mm_add_epi32(n, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(n), y)));
    const __m128 r = _mm_sub_ps(y, _mm_cvtepi32_ps(n));
    __m128 p = _mm_add_ps(_mm_set1_ps(0.05657042f), _mm_mul_ps(r, _mm_set1_ps(0.009428403f)));
    p = _mm_add_ps(_mm_set1_ps(0.24042428f), _mm_mul_ps(r, p));
    p = _mm_add_ps(_mm_set1_ps(0.6929876f), _mm_mul_ps(r, p));
    p = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(r, p));
    return _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(440.0f), p), exp2Whole4(n));
}

// The tangent series to the fifth power, continued linearly with its own slope past w0.
[[gnu::always_inline]] inline __m128 prewarp4(__m128 w) noexcept
{
    const __m128 w0 = _mm_min_ps(_mm_set1_ps(0.642171f), w);
    const __m128 w2 = _mm_mul_ps(w0, w0);
    const __m128 w3 = _mm_mul_ps(w0, w2);
    const __m128 series = _mm_add_ps(_mm_add_ps(w0, _mm_mul_ps(w3, _mm_set1_ps(1.0f / 3.0f))),
                                     _mm_mul_ps(_mm_mul_ps(w3, w2), _mm_set1_ps(2.0f / 15.0f)));
    return _mm_add_ps(series, _mm_mul_ps(_mm_set1_ps(s_linearPrewarpingSlope),
                                         _mm_max_ps(_mm_sub_ps(w, w0), _mm_setzero_ps())));
}

[[gnu::always_inline]] inline double firstLane(double v) noexcept
{
    return v;
}

[[gnu::always_inline]] inline double firstLane(DoublePair v) noexcept
{
    return v[0];
}

[[gnu::always_inline]] inline DoublePair lowPair(__m128 v) noexcept
{
    return reinterpret_cast<DoublePair>(_mm_cvtps_pd(v));
}

// ---- the same functions eight lanes at a time (AVX2), each lane as the scalar functions ----

[[gnu::target("avx2"), gnu::always_inline]] inline __m256 copySign8(float magnitude, __m256 v) noexcept
{
    return _mm256_or_ps(_mm256_and_ps(v, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(magnitude));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i roundHalfAway8(__m256 y) noexcept
{
    return _mm256_cvttps_epi32(_mm256_add_ps(y, copySign8(0.5f, y)));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256 exp2Whole8(__m256i n) noexcept
{
    const __m256i hi = _mm256_set1_epi32(127);
    n = _mm256_min_epi32(_mm256_max_epi32(n, _mm256_set1_epi32(-126)), hi);
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(n, hi), 23));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256 exp2Quadratic8(__m256 y) noexcept
{
    const __m256i n = roundHalfAway8(y);
    const __m256 r = _mm256_sub_ps(y, _mm256_cvtepi32_ps(n));
    const __m256 p = _mm256_add_ps(
        _mm256_set1_ps(1.0f),
        _mm256_mul_ps(r, _mm256_add_ps(_mm256_set1_ps(0.70588237f), _mm256_mul_ps(r, _mm256_set1_ps(0.23529412f)))));
    return _mm256_mul_ps(p, exp2Whole8(n));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256 noteToHz8(__m256 note) noexcept
{
    const __m256 y = _mm256_mul_ps(_mm256_sub_ps(note, _mm256_set1_ps(69.0f)), _mm256_set1_ps(1.0f / 12.0f));
    __m256i n = _mm256_cvttps_epi32(y);
    n = _mm256_add_epi32(n, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(n), y, _CMP_GT_OQ)));
    const __m256 r = _mm256_sub_ps(y, _mm256_cvtepi32_ps(n));
    __m256 p = _mm256_add_ps(_mm256_set1_ps(0.05657042f), _mm256_mul_ps(r, _mm256_set1_ps(0.009428403f)));
    p = _mm256_add_ps(_mm256_set1_ps(0.24042428f), _mm256_mul_ps(r, p));
    p = _mm256_add_ps(_mm256_set1_ps(0.6929876f), _mm256_mul_ps(r, p));
    p = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(r, p));
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(440.0f), p), exp2Whole8(n));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256 prewarp8(__m256 w) noexcept
{
    const __m256 w0 = _mm256_min_ps(_mm256_set1_ps(0.642171f), w);
    const __m256 w2 = _mm256_mul_ps(w0, w0);
    const __m256 w3 = _mm256_mul_ps(w0, w2);
    const __m256 series = _mm256_add_ps(_mm256_add_ps(w0, _mm256_mul_ps(w3, _mm256_set1_ps(1.0f / 3.0f))),
                                        _mm256_mul_ps(_mm256_mul_ps(w3, w2), _mm256_set1_ps(2.0f / 15.0f)));
    return _mm256_add_ps(series, _mm256_mul_ps(_mm256_set1_ps(s_linearPrewarpingSlope),
                                               _mm256_max_ps(_mm256_sub_ps(w, w0), _mm256_setzero_ps())));
}

// noteToHz8 and prewarp8 on U registers in lockstep, each step of them all before the next: the
// registers' long chains of operations run beside one another. Each lane as the single forms.
template <int U>
[[gnu::target("avx2"), gnu::always_inline]] inline void prewarpedNotesWide(const __m256* note, __m256 piOverRate,
                                                                         __m256* g) noexcept
{
    __m256 y[U], r[U], p[U], w[U], w0[U], w2[U], w3[U];
    __m256i n[U];
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u)
        y[u] = _mm256_mul_ps(_mm256_sub_ps(note[u], _mm256_set1_ps(69.0f)), _mm256_set1_ps(1.0f / 12.0f));
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) {
        n[u] = _mm256_cvttps_epi32(y[u]);
        n[u] = _mm256_add_epi32(n[u], _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(n[u]), y[u], _CMP_GT_OQ)));
    }
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u)
        r[u] = _mm256_sub_ps(y[u], _mm256_cvtepi32_ps(n[u]));
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u)
        p[u] = _mm256_add_ps(_mm256_set1_ps(0.05657042f), _mm256_mul_ps(r[u], _mm256_set1_ps(0.009428403f)));
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u)
        p[u] = _mm256_add_ps(_mm256_set1_ps(0.24042428f), _mm256_mul_ps(r[u], p[u]));
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u)
        p[u] = _mm256_add_ps(_mm256_set1_ps(0.6929876f), _mm256_mul_ps(r[u], p[u]));
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u)
        p[u] = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(r[u], p[u]));
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) {
        const __m256 hz = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(440.0f), p[u]), exp2Whole8(n[u]));
        w[u] = _mm256_max_ps(_mm256_mul_ps(piOverRate, hz), _mm256_set1_ps(1e-6f));
    }
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) {
        w0[u] = _mm256_min_ps(_mm256_set1_ps(0.642171f), w[u]);
        w2[u] = _mm256_mul_ps(w0[u], w0[u]);
    }
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u)
        w3[u] = _mm256_mul_ps(w0[u], w2[u]);
#pragma GCC unroll 4
    for (int u = 0; u < U; ++u) {
        const __m256 series =
            _mm256_add_ps(_mm256_add_ps(w0[u], _mm256_mul_ps(w3[u], _mm256_set1_ps(1.0f / 3.0f))),
                          _mm256_mul_ps(_mm256_mul_ps(w3[u], w2[u]), _mm256_set1_ps(2.0f / 15.0f)));
        g[u] = _mm256_add_ps(series, _mm256_mul_ps(_mm256_set1_ps(s_linearPrewarpingSlope),
                                                   _mm256_max_ps(_mm256_sub_ps(w[u], w0[u]), _mm256_setzero_ps())));
    }
}

// A frame's all-pass and band terms from its prewarped gain g, its q and the band's spread d
// and 1 / d.
template <class Frame>
[[gnu::always_inline]] inline void setFilterTerms(Frame& k, DoublePair g, DoublePair q, DoublePair d,
                                                  DoublePair dInverse) noexcept
{
    k.g = g;
    k.h = 1.0 / (g * g + 2.0 * q * g + 1.0);
    k.c = 4.0 * q;
    const DoublePair gHi = pairMin(pairOf(0.1), d * g), gLo = g * dInverse;
    const DoublePair sum = gLo + gHi;
    const DoublePair bandS = pairSqrt(gHi * gLo);
    // The band-pass's input gain C S H U, with C = (gLo + gHi) / S and U = gHi / (gLo + gHi), is
    // gHi H.
    k.bandS = bandS;
    k.bandH = 1.0 / (bandS * bandS + sum + 1.0);
    k.bandK = gHi * k.bandH;
}

} // namespace

const Swirlo::SmoothParamInfo Swirlo::s_mapParamId2SmoothParamInfo[kNumParameters] = {
    {-1, 0.0f, 1.0f}, {-1, 0.0f, 1.0f}, {-1, 0.0f, 1.0f},   {0, 0.0f, 0.95f}, {1, 0.0f, 1.0f},  {2, 0.0f, 1.0f},
    {3, 0.0f, 1.0f},  {4, -0.25f, 0.5f}, {5, 0.0f, 1.0f},   {6, 0.0f, 1.0f},  {-1, 0.0f, 1.0f}, {-1, 0.0f, 1.0f},
    {-1, 0.0f, 1.0f}, {-1, 0.0f, 1.0f},  {-1, 0.0f, 1.0f},  {7, 0.0f, 1.0f},
};
const Swirlo::QuantizedParamInfo Swirlo::s_mapParamId2QuantizedParamInfo[kNumParameters] = {
    {2, true, 0, 1, 1},   {1, false, 2, 10, 1},  {0, true, 1, 1, -2},   {-1, false, 0, 0, 1},
    {-1, false, 0, 0, 1}, {-1, false, 0, 0, 1},  {-1, false, 0, 0, 1},  {-1, false, 0, 0, 1},
    {-1, false, 0, 0, 1}, {-1, false, 0, 0, 1},  {3, true, 0, 1, 1},    {4, false, 1, 63, 1},
    {5, false, 0, 6, 1},  {6, false, 0, 4, 1},   {7, true, -1, 1, 2},   {-1, false, 0, 0, 1},
};

float Swirlo::levelFactor(float mix, float feedback) noexcept
{
    return 1.0f / std::sqrt(1.0f - mix + mix / (1.0f - feedback));
}

Swirlo::Swirlo()
    : ModulatableDSPCore(kNumModulationChannels, kTarget44100),
      m_lfo(static_cast<double>(utility::randomnumbers::getRandomNumberInRange0to1()), &phaserShaper)
{
    std::copy(std::begin(s_modeDependentRanges[0]), std::end(s_modeDependentRanges[0]), m_ranges);
    m_continuous[0].depth = 0.475f;
    m_continuous[0].minimum = 0.0f;
    m_continuous[0].maximum = 0.95f;
    for (int c : {2, 3, 5, 6}) {
        m_continuous[c].depth = 0.5f;
        m_continuous[c].minimum = 0.0f;
        m_continuous[c].maximum = 1.0f;
    }
    m_continuous[4].depth = 0.25f;
    m_continuous[4].minimum = -0.25f;
    m_continuous[4].maximum = 0.25f;
    for (int c = 0; c < kNumContinuous; ++c)
        m_continuous[c].updateFlags = kSlowLaneFlags[c];
    for (int c = 0; c < kNumDiscrete; ++c)
        m_discrete[c].parameterIndex = kDiscreteParameter[c];
    for (auto& v : m_values)
        v.store(0.0f, std::memory_order_relaxed);
    m_pendingMask.store(0xFFFFu, std::memory_order_relaxed);
    onSetSampleRate(44100.0f, 128);
}

Swirlo::~Swirlo() = default;

void Swirlo::setParameter(unsigned int index, float value)
{
    if (index >= kNumParameters)
        return;
    m_values[index].store(value, std::memory_order_relaxed);
    m_pendingMask.fetch_or(1u << index, std::memory_order_release);
}

float Swirlo::getParameter(unsigned int index) const
{
    return index < kNumParameters ? m_values[index].load(std::memory_order_relaxed) : 0.0f;
}

void Swirlo::takePendingParameters() noexcept
{
    std::uint32_t pending = m_pendingMask.exchange(0, std::memory_order_acquire);
    while (pending != 0) {
        const unsigned int i = static_cast<unsigned int>(std::countr_zero(pending));
        pending &= pending - 1;
        processParameter(i, m_values[i].load(std::memory_order_relaxed));
    }
}

void Swirlo::processParameter(unsigned int index, float value) noexcept
{
    const SmoothParamInfo& smooth = s_mapParamId2SmoothParamInfo[index];
    if (smooth.lane >= 0) {
        const float s = value * smooth.scale + smooth.offset;
        if (m_suspended)
            m_slowSmoother.setImmediately(smooth.lane, s);
        else
            m_slowSmoother.setTarget(smooth.lane, s);
        m_updateFlags |= kSlowLaneFlags[smooth.lane] << blockShift();
        return;
    }
    const QuantizedParamInfo& q = s_mapParamId2QuantizedParamInfo[index];
    if (q.channel < 0)
        return;
    DiscreteControlChannel& d = m_discrete[q.channel];
    int step;
    if (q.isSwitch) {
        const bool on = value >= 0.5f;
        step = on ? q.step : 0;
        d.position = on ? 1.0f : 0.0f;
    } else {
        const int j = truncClamp(static_cast<float>(q.largest + 1), value, 0, q.largest);
        d.position = static_cast<float>(j) / static_cast<float>(q.largest);
        step = j * q.step;
    }
    d.baseValue = q.offset + step;
    m_changedDiscrete |= 1u << q.channel;
}

void Swirlo::deliverChangedDiscreteChannels() noexcept
{
    std::uint32_t changed = m_changedDiscrete;
    while (changed != 0) {
        const int c = std::countr_zero(changed);
        changed &= changed - 1;
        DiscreteControlChannel& d = m_discrete[c];
        const QuantizedParamInfo& q = s_mapParamId2QuantizedParamInfo[d.parameterIndex];
        const float p = std::clamp(d.position + d.modulationOffset, 0.0f, 1.0f);
        int value;
        if (q.isSwitch)
            value = q.offset + (p >= 0.5f ? q.step : 0);
        else
            value = q.offset + truncClamp(static_cast<float>(q.largest + 1), p, 0, q.largest) * q.step;
        const std::uint64_t bit = std::uint64_t{1} << d.parameterIndex;
        if (value == d.deliveredValue && (m_deliveredParameters & bit) != 0)
            continue;
        d.deliveredValue = value;
        m_deliveredParameters |= bit;
        onQuantizedControlValueChange(c);
    }
    m_changedDiscrete = 0;
}

void Swirlo::setFastLane(int lane, float value) noexcept
{
    if (m_suspended)
        m_fastSmoother.setImmediately(lane, value);
    else
        m_fastSmoother.setTarget(lane, value);
    m_updateFlags |= kFastLaneFlags[lane] << blockShift();
}

void Swirlo::onQuantizedControlValueChange(int channel) noexcept
{
    const int v = m_discrete[channel].deliveredValue;
    switch (channel) {
    case 0: setFastLane(0, static_cast<float>(v)); break;
    case 1: setFastLane(1, static_cast<float>(v)); break;
    case 2: setFastLane(2, static_cast<float>(v)); break;
    case 3:
        // Steers back to the start phase on every delivery of 0, also when already free.
        m_lfo.setFreeRunningFlag(v == 0);
        if (v == 0)
            m_lfo.steerToStartPhase();
        m_lfo.markInputsChanged();
        m_updateFlags |= kRateBit;
        break;
    case 4:
        m_lfo.setSyncNumerator(v);
        m_updateFlags |= kRateBit;
        break;
    case 5:
        m_lfo.setSyncDenominator(s_denominatorValues[std::clamp(v, 0, 6)]);
        m_updateFlags |= kRateBit;
        break;
    case 6:
        m_lfo.setSyncMode(static_cast<utility::TempoSyncMode>(std::clamp(v, 0, 4)));
        m_updateFlags |= kRateBit;
        break;
    case 7: setFastLane(3, static_cast<float>(v)); break;
    default: break;
    }
}

bool Swirlo::onInit()
{
    const auto resetKeepingRamp = [](auto& smoother) {
        const std::int32_t ticks = smoother.rampTicks;
        float inc[4];
        std::copy(std::begin(smoother.positionIncrement), std::end(smoother.positionIncrement), inc);
        smoother.init();
        // The ramp lengths belong to the rate.
        smoother.rampTicks = ticks;
        std::copy(inc, inc + 4, smoother.positionIncrement);
    };
    resetKeepingRamp(m_slowSmoother);
    resetKeepingRamp(m_fastSmoother);
    m_changedDiscrete = (1u << kNumDiscrete) - 1;
    return true;
}

bool Swirlo::onSetSampleRate(float sampleRate, int maxFrames)
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || maxFrames <= 0)
        return false;
    // Held within the shifts' limit of 16 below: a rate near the smallest float makes the
    // quotient infinite.
    const int e = static_cast<int>(std::clamp(std::round(std::log2(90000.0f / sampleRate)), -16.0f, 16.0f));
    if (e >= 0) {
        m_oversampling = 1 << std::min(e, 16);
        m_decimation = 1;
        m_internalRate = static_cast<float>(m_oversampling) * sampleRate;
        m_internalBlock = maxFrames * m_oversampling;
    } else {
        m_oversampling = 1;
        m_decimation = std::min(1 << std::min(-e, 16), maxFrames);
        m_internalRate = sampleRate / static_cast<float>(m_decimation);
        m_internalBlock = maxFrames / m_decimation;
    }
    m_maxFrames = maxFrames;
    const float ratio = m_internalRate / sampleRate;
    // The converter may deliver a frame more than the ratio gives, by its phase.
    const std::size_t frames = std::max(static_cast<std::size_t>(m_internalBlock),
                                        static_cast<std::size_t>(std::ceil(static_cast<double>(maxFrames + 1) * ratio)) + 1);
    for (auto& b : m_buffers)
        b.assign(frames, 0.0f);
    m_up.init(sampleRate, m_internalRate, 2, OV::AB::SampleRateConverter::eQualityHigh);
    m_down.init(m_internalRate, sampleRate, 2, OV::AB::SampleRateConverter::eQualityHigh);
    for (ContinuousControlChannel& c : m_continuous) {
        c.converter.init(sampleRate, m_internalRate, 1, OV::AB::SampleRateConverter::eQualityHigh);
        c.modulationBuffer.assign(frames, 0.0f);
    }
    m_zeroBuffer.assign(static_cast<std::size_t>(maxFrames), 0.0f);

    if (m_internalRate > 0.0f)
        m_lfo.setTickRate(m_internalRate);
    m_internalLatency = static_cast<std::int64_t>(m_up.getLatency()) +
                        static_cast<std::int64_t>(m_down.getLatency() / static_cast<unsigned int>(m_oversampling)) *
                            m_decimation;
    m_modulationFadeLength = 2 * static_cast<int>(m_up.getLatency());
    m_piOverRate = std::numbers::pi_v<float> / m_internalRate;
    m_slowSmoother.setRampTime(0.1f, m_internalRate, m_internalBlock);
    m_fastSmoother.setRampTime(0.02f, m_internalRate, m_internalBlock);

    const double y = 5.0 * std::numbers::pi / m_internalRate;
    const double z = y + y * y * y / 3.0 + 2.0 * y * y * y * y * y / 15.0;
    m_dcCoefficient = pairOf(z / (1.0 + z));

    m_deliveredParameters &= ~std::uint64_t{0xFFFF};
    for (unsigned int i = 0; i < kNumParameters; ++i)
        processParameter(i, m_values[i].load(std::memory_order_relaxed));
    m_updateFlags |= 0xFu;
    return true;
}

void Swirlo::onResume()
{
    takePendingParameters();
    deliverChangedDiscreteChannels();
    m_suspended = false;
}

void Swirlo::onSuspend()
{
    m_suspended = true;
    for (int i = 0; i < OV::DSP::SmoothingToolbox<8>::kLanes; ++i)
        m_slowSmoother.targets[i] = m_slowSmoother.pendingTargets[i];
    m_slowSmoother.endSmooth();
    // Ramping bits become changed-once bits.
    m_updateFlags |= (m_updateFlags >> 4) & kSlowAssociated;
    m_updateFlags &= ~(kSlowAssociated << 4);
    m_fastSmoother.setAllToFinalValue();
    m_updateFlags |= (m_updateFlags >> 4) & kFastAssociated;
    m_updateFlags &= ~(kFastAssociated << 4);
}

void Swirlo::clearStage(int i) noexcept
{
    m_s1[i] = m_s2[i] = DoublePair{0.0, 0.0};
}

void Swirlo::onReset()
{
    for (int i = 0; i <= std::min(m_activeStages, kMaxStages - 1); ++i)
        clearStage(i);
    m_b1 = m_b2 = m_bandB1Before = m_bandB2Before = m_bandSBefore = m_bandOut = DoublePair{0.0, 0.0};
    m_dcState = DoublePair{0.0, 0.0};
    m_up.resetAllChannels();
    m_down.resetAllChannels();
    for (ContinuousControlChannel& c : m_continuous) {
        c.converterActive = false;
        c.fadeCountdown = 0;
    }
    m_previousModulationMask = m_activeModulationMask = m_fadingMask = m_activeContinuous = 0;
    m_lfo.resetPhase();
}

void Swirlo::processControlRate()
{
    m_fastSmoother.onControlRate();
    for (int lane = 1; lane <= 3; ++lane) {
        const std::uint32_t bit = kFastLaneFlags[lane] << 4;
        if (m_fastSmoother.deltas[lane] != 0.0f)
            m_updateFlags |= bit;
        else
            m_updateFlags &= ~bit;
    }
    m_slowSmoother.onControlRate();
    const std::uint32_t bit = kRateBit << 4;
    if (m_slowSmoother.deltas[5] != 0.0f)
        m_updateFlags |= bit;
    else
        m_updateFlags &= ~bit;
}

void Swirlo::onBPMChanged(double bpm)
{
    if (bpm == m_tempo)
        return;
    m_tempo = bpm;
    m_lfo.setTempo(bpm);
    if (!m_lfo.isFreeRunning())
        m_updateFlags |= kRateBit;
}

void Swirlo::onPositionChanged(double position, bool playing)
{
    (void)playing;
    m_lfo.setSongPosition(position);
}

[[gnu::always_inline]] inline void Swirlo::updateNotchCount(bool clearNow, bool withTan) noexcept
{
    float f, frac;
    int n;
    if ((m_updateFlags & (kNotchBit << 4)) != 0) {
        f = m_fastSmoother.values[1];
        splitRampedNotchCount(f, n, frac);
    } else {
        const int delivered = std::clamp(m_discrete[1].deliveredValue, 2, 12);
        f = static_cast<float>(delivered);
        n = delivered - 1;
        frac = 1.0f;
    }
    m_notchCount = f;
    StageConfiguration c = {m_activeStages, m_extraIn, m_extraOut, m_direct};
    configureStages(c, n, frac);
    if (clearNow)
        for (int st = m_activeStages + 1; st <= c.active; ++st)
            clearStage(st);
    m_activeStages = c.active;
    m_extraIn = c.extraIn;
    m_extraOut = c.extraOut;
    m_direct = c.direct;
    if (withTan)
        m_tanTerm = std::tan(0.25f / f);
    m_largestSpreadFactor = largestSpreadFactor(f);
}

[[gnu::always_inline]] inline void Swirlo::updatePhaserConfiguration(bool clearNow, bool withTan) noexcept
{
    if ((m_updateFlags & 0x444u) != 0)
        updateNotchCount(clearNow, withTan);
    const float m = m_fastSmoother.values[2];
    if ((m_updateFlags & 0x222u) != 0)
        for (int i = 0; i < 6; ++i)
            m_ranges[i] = s_modeDependentRanges[0][i] + m * (s_modeDependentRanges[1][i] - s_modeDependentRanges[0][i]);
    m_depthScale = depthScale(m, m_notchCount);
}

void Swirlo::updateLFORate() noexcept
{
    float note, f;
    if (m_lfo.isFreeRunning()) {
        note = m_ranges[4] + (m_ranges[5] - m_ranges[4]) * m_continuous[5].value;
        f = noteToHz(note);
        m_lfo.setFreeRunningFrequency(f);
    } else {
        m_lfo.updateFrequency();
        f = static_cast<float>(m_lfo.getSyncedFrequency());
        note = 17.31234f * std::log(f) - 36.37632f;
    }
    const float g = std::clamp((note + 36.3763f) / 51.863102f, 0.0f, 1.0f);
    m_lfoLevel = exp2Quadratic(-16.0f * 0.1660964f * g);
    const float c = std::clamp(f - 1.0f, 0.0f, 1.0f);
    const float q = 1.995f * c * c * c;
    m_lfoL2 = 1.0f + q;
    m_lfoL1 = 1.0f + 2.0f * q;
    m_lfoL0 = q * q;
}

[[gnu::always_inline]] inline __m128 Swirlo::processLFO() noexcept
{
    if ((m_updateFlags & 0x333u) != 0)
        updateLFORate();
    // The LFO's tick with its shaper written out, so nothing is called per frame.
    m_lfo.updateFrequency();
    const float w = static_cast<float>(phaserShaper(m_lfo.oscillator().shaperInput()));
    m_lfo.oscillator().advance();
    const float stereo = m_continuous[4].value;
    // Lane 0 the left channel (w + stereo), lane 1 the right (w - stereo).
    const __m128 a = _mm_setr_ps(w + stereo, w - stereo, 0.0f, 0.0f);
    return shapeLfo4(a, _mm_set1_ps(m_lfoL0), _mm_set1_ps(m_lfoL1), _mm_set1_ps(m_lfoL2), _mm_set1_ps(m_lfoLevel));
}

template <class Frame>
[[gnu::always_inline]] inline void Swirlo::chainTerms(const Frame& k, ChainTerms& t) noexcept
{
    const int n = m_activeStages;
    const DoublePair g = k.g, h = k.h;
    const DoublePair l = 1.0 - k.c * g * h;
    // Each stage's output is l x input + m_k, with l = 1 - c g h the same for every stage and
    // m_k = -(s1 - g s2) h from its states before they move; its band output is input - output.
    // So the chain's output after stage k is l^(k + 1) x its input plus the sum of the m_i
    // carried through the stages after them: kept for each stage, every stage's output waits for
    // the chain's input alone, not for the stage before it. The sign goes on h once: -(a) h and
    // a (-h) are the same product.
    const DoublePair negH = -h;
    DoublePair chainL = {1.0, 1.0}, chainM = {0.0, 0.0};
    for (int st = 0; st < n; ++st) {
        chainM = l * chainM + (m_s1[st] - g * m_s2[st]) * negH;
        chainL = l * chainL;
        m_stageM[st] = chainM;
    }
    t.l = l;
    t.chainL = chainL;
    t.chainM = chainM;
    t.extraM = (m_s1[n] - g * m_s2[n]) * negH;
}

[[gnu::always_inline]] inline void Swirlo::updateLevel(double mix, double fb) noexcept
{
    // The level changes only with the mix and the feedback: it is recomputed when they move.
    const float mixF = static_cast<float>(mix), fbF = static_cast<float>(fb);
    if (!(mixF == m_levelMix && fbF == m_levelFeedback)) {
        m_levelMix = mixF;
        m_levelFeedback = fbF;
        m_level = static_cast<double>(levelFactor(mixF, fbF));
    }
}

[[gnu::always_inline]] inline void Swirlo::advanceBand(DoublePair bpb, DoublePair bandS) noexcept
{
    m_bandB1Before = m_b1;
    m_bandB2Before = m_b2;
    m_bandSBefore = bandS;
    m_bandOut = bpb;
    m_b1 = 2.0 * bpb - m_b1;
    m_b2 = m_b2 + 2.0 * bandS * bpb;
}

template <bool HasNext, bool Unit, bool LevelSet, bool UnitSign, class Frame>
[[gnu::always_inline]] inline DoublePair Swirlo::processPhaser(DoublePair x, const Frame& k, ChainTerms& t,
                                                               const std::type_identity_t<Frame>* next) noexcept
{
    const int n = m_activeStages;
    // A run's values come in both lanes: each product and sum with them is the one with the
    // scalar, lane by lane.
    constexpr bool kRun = !std::is_same_v<Frame, PhaserFrame>;
    std::conditional_t<kRun, DoublePair, double> fb, mix, j, e, fOut, direct;
    if constexpr (kRun) {
        fb = m_runScalars.fb;
        mix = m_runScalars.mix;
        j = m_runScalars.j;
        e = m_runScalars.extraIn;
        fOut = m_runScalars.extraOut;
        direct = m_runScalars.direct;
    } else {
        fb = k.fb;
        mix = k.mix;
        j = k.j;
        e = m_extraIn;
        fOut = m_extraOut;
        direct = m_direct;
    }
    const DoublePair g = k.g;
    const DoublePair l = t.l;
    const DoublePair extraM = t.extraM;
    const DoublePair zGain = direct + (Unit ? l : fOut * e * l);
    const DoublePair zL = zGain * t.chainL;
    const DoublePair zM = zGain * t.chainM + (Unit ? extraM : fOut * extraM);
    // The band-pass's offset (b1 - S b2) H, with b1 and b2 written as the last frame's update left
    // them: b1 = 2 p - b1', b2 = b2' + 2 S' p from its output p, its states before, b1' and b2',
    // and its S'. So only p * (...) + (...) waits for the last frame's band output.
    const DoublePair bandP = (2.0 - 2.0 * (k.bandS * m_bandSBefore)) * k.bandH;
    const DoublePair bandQ = (m_bandB1Before + k.bandS * m_bandB2Before) * -k.bandH;
    const DoublePair mb = m_bandOut * bandP + bandQ;
    // The feedback loop solved for the chain input before any state moves; the divisor needs no
    // state, so its reciprocal is taken off the serial path.
    constexpr bool kSignOne = Unit || UnitSign;
    const DoublePair kbu = kSignOne ? k.bandK : k.bandK * j;
    const DoublePair fbu = fb * kbu;
    const DoublePair solve = 1.0 / (1.0 - fbu * zL);
    const DoublePair v = (x + fb * (kbu * zM + mb)) * solve;

    // The next frame's terms as chainTerms works them out, stage by stage behind this frame's.
    DoublePair nextG = {}, nextH = {}, nextNegH = {}, nextL = {}, nextChainL = {1.0, 1.0}, nextChainM = {0.0, 0.0};
    if constexpr (HasNext) {
        nextG = next->g;
        nextH = next->h;
        nextNegH = -nextH;
        nextL = 1.0 - next->c * nextG * nextH;
    }
    // Each stage's output as l^(st + 1) v + m_stageM[st] (chainTerms); lv = l^(st + 1) v.
    DoublePair a = v, lv = v;
#pragma GCC unroll 2
    for (int st = 0; st < n; ++st) {
        lv = l * lv;
        const DoublePair out = lv + m_stageM[st];
        const DoublePair bp = a - out;
        const DoublePair s1 = 2.0 * bp - m_s1[st];
        const DoublePair s2 = m_s2[st] + 2.0 * g * bp;
        m_s1[st] = s1;
        m_s2[st] = s2;
        a = out;
        if constexpr (HasNext) {
            nextChainM = nextL * nextChainM + (s1 - nextG * s2) * nextNegH;
            nextChainL = nextL * nextChainL;
            m_stageM[st] = nextChainM;
        }
    }
    const DoublePair extraIn = Unit ? a : e * a;
    const DoublePair ap = l * extraIn + extraM;
    const DoublePair bpe = extraIn - ap;
    m_s1[n] = 2.0 * bpe - m_s1[n];
    m_s2[n] = m_s2[n] + 2.0 * g * bpe;
    if constexpr (HasNext) {
        t.l = nextL;
        t.chainL = nextChainL;
        t.chainM = nextChainM;
        t.extraM = (m_s1[n] - nextG * m_s2[n]) * nextNegH;
    }
    const DoublePair sum = direct * a + (Unit ? ap : fOut * ap);
    const DoublePair wet = kSignOne ? sum : j * sum;

    // The band-pass's output ((C U wet - b2) S + b1) H, as C S H U wet plus the offset above
    // (wet j sum, j on kbu).
    advanceBand(kbu * sum + mb, k.bandS);

    const DoublePair o = (v + wet) * 0.5;
    const DoublePair out = x + mix * (o - x);
    if constexpr (!LevelSet)
        updateLevel(firstLane(mix), firstLane(fb));
    return out * m_level;
}

[[gnu::always_inline]] inline DoublePair Swirlo::processPhaser(DoublePair x, const PhaserFrame& k) noexcept
{
    ChainTerms t;
    chainTerms(k, t);
    return processPhaser<false>(x, k, t, nullptr);
}

DoublePair Swirlo::processPhaserSerial(DoublePair x, const PhaserFrame& k) noexcept
{
    const int n = m_activeStages;
    const DoublePair g = k.g, negH = -k.h;
    const DoublePair l = 1.0 - k.c * g * k.h;
    const double e = m_extraIn, fOut = m_extraOut, direct = m_direct;
    // The chain's output is zL x input + zM before any state moves, stage by stage.
    DoublePair stageM[kMaxStages], chainL = {1.0, 1.0}, chainM = {0.0, 0.0};
    for (int st = 0; st < n; ++st) {
        stageM[st] = (m_s1[st] - g * m_s2[st]) * negH;
        chainM = l * chainM + stageM[st];
        chainL = l * chainL;
    }
    const DoublePair extraM = (m_s1[n] - g * m_s2[n]) * negH;
    const DoublePair zGain = direct + fOut * e * l;
    const DoublePair zL = zGain * chainL, zM = zGain * chainM + fOut * extraM;
    const DoublePair kbu = k.bandK * k.j;
    const DoublePair mb = (m_b1 - k.bandS * m_b2) * k.bandH;
    const DoublePair v = (x + k.fb * (kbu * zM + mb)) / (1.0 - k.fb * kbu * zL);
    DoublePair a = v;
    for (int st = 0; st < n; ++st) {
        const DoublePair out = l * a + stageM[st];
        const DoublePair bp = a - out;
        m_s1[st] = 2.0 * bp - m_s1[st];
        m_s2[st] = m_s2[st] + 2.0 * g * bp;
        a = out;
    }
    const DoublePair extraIn = e * a;
    const DoublePair ap = l * extraIn + extraM;
    const DoublePair bpe = extraIn - ap;
    m_s1[n] = 2.0 * bpe - m_s1[n];
    m_s2[n] = m_s2[n] + 2.0 * g * bpe;
    const DoublePair wet = k.j * (direct * a + fOut * ap);
    // Keeps what the other form takes its offset from, so that the two can follow one another.
    advanceBand(k.bandK * wet + mb, k.bandS);
    const DoublePair o = (v + wet) * 0.5;
    const DoublePair out = x + k.mix * (o - x);
    updateLevel(k.mix, k.fb);
    return out * m_level;
}

[[gnu::always_inline]] inline Swirlo::FrameValues Swirlo::frameValues() const noexcept
{
    const float amount = m_continuous[2].value;
    const float modMix = m_continuous[6].value;
    const float a2 = amount * amount * m_depthScale;
    const float s = std::clamp(m_fastSmoother.values[3] * modMix, -1.0f, 1.0f) * a2;
    const float t = std::max(0.0f, 1.0f - std::fabs(modMix)) * a2;
    const float r3 = m_ranges[3];
    const float spread = m_continuous[7].value;
    const float centre = m_continuous[1].value;
    FrameValues v;
    v.stereo = m_continuous[4].value;
    v.sigmaBase = r3 * (2.0f * spread - 1.0f);
    v.sigmaDepth = r3 * s;
    v.noteBase = m_ranges[0] + (m_ranges[1] - m_ranges[0]) * centre;
    v.noteDepth = m_ranges[2] * t;
    v.fb = m_continuous[0].value;
    v.mix = m_continuous[3].value;
    v.j = m_fastSmoother.values[0];
    return v;
}

[[gnu::always_inline]] inline Swirlo::PhaserFrame Swirlo::prepareFrame(unsigned int i) noexcept
{
    m_fastSmoother.onProcessSample();
    m_slowSmoother.onProcessSample();
    for (int c = 0; c < kNumContinuous; ++c)
        m_continuous[c].value = m_slowSmoother.values[c];
    if (m_activeContinuous != 0) {
        std::uint32_t active = m_activeContinuous;
        while (active != 0) {
            const int c = std::countr_zero(active);
            active &= active - 1;
            ContinuousControlChannel& ch = m_continuous[c];
            ch.value = std::clamp(ch.value + ch.depth * ch.modulationBuffer[i], ch.minimum, ch.maximum);
        }
    }
    if ((m_updateFlags & 0x666u) != 0)
        updatePhaserConfiguration();
    const __m128 lfo = processLFO();

    const FrameValues v = frameValues();
    const float r3 = m_ranges[3];
    // Both channels at once. std::clamp(v, -r3, r3) is max(-r3, min(r3, v)) for r3 >= 0, NaN
    // included.
    const __m128 sigma = _mm_max_ps(
        _mm_set1_ps(-r3), _mm_min_ps(_mm_set1_ps(r3), _mm_add_ps(_mm_set1_ps(v.sigmaBase),
                                                                  _mm_mul_ps(_mm_set1_ps(v.sigmaDepth), lfo))));
    const __m128 q4 =
        _mm_min_ps(exp2Quadratic4(_mm_mul_ps(_mm_set1_ps(3.0f), sigma)), _mm_set1_ps(m_largestSpreadFactor));
    const __m128 zq = _mm_mul_ps(_mm_set1_ps(m_tanTerm), q4);
    // D and its inverse: (sqrt(a^2 + 1) + a) (sqrt(a^2 + 1) - a) = 1.
    const __m128 root = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(zq, zq), _mm_set1_ps(1.0f)));
    const __m128 note = _mm_add_ps(_mm_set1_ps(v.noteBase), _mm_mul_ps(_mm_set1_ps(v.noteDepth), lfo));
    const __m128 w = _mm_max_ps(_mm_mul_ps(_mm_set1_ps(m_piOverRate), noteToHz4(note)), _mm_set1_ps(1e-6f));
    const DoublePair g = lowPair(prewarp4(w)), q = lowPair(q4), d = lowPair(_mm_add_ps(root, zq));
    const DoublePair dInverse = lowPair(_mm_sub_ps(root, zq));
    PhaserFrame k;
    setFilterTerms(k, g, q, d, dInverse);
    k.fb = v.fb;
    k.mix = v.mix;
    k.j = v.j;
    m_updateFlags &= ~0xFu;
    return k;
}

namespace {

// The double-precision coefficients of frames f and f + 1 (f alone when f + 1 is n) from their
// single-precision ones (frame f's left and right at 2f and 2f + 1 of each input), built for
// AVX2: two frames per register.
template <class Frame>
[[gnu::target("avx2"), gnu::always_inline]] inline void coefficientPairWide(Frame* k, unsigned int f, unsigned int n,
                                                                          const float* gs, const float* qs,
                                                                          const float* ds, const float* dis) noexcept
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d g = _mm256_cvtps_pd(_mm_load_ps(gs + 2 * f)), q = _mm256_cvtps_pd(_mm_load_ps(qs + 2 * f));
    const __m256d d = _mm256_cvtps_pd(_mm_load_ps(ds + 2 * f));
    const __m256d dInverse = _mm256_cvtps_pd(_mm_load_ps(dis + 2 * f));
    // As the baseline loop writes them: g g + 2 q g + 1 and bandS bandS + sum + 1 from the left.
    const __m256d h = _mm256_div_pd(
        one,
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(g, g), _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), q), g)), one));
    const __m256d c = _mm256_mul_pd(_mm256_set1_pd(4.0), q);
    const __m256d gHi = _mm256_min_pd(_mm256_set1_pd(0.1), _mm256_mul_pd(d, g)), gLo = _mm256_mul_pd(g, dInverse);
    const __m256d sum = _mm256_add_pd(gLo, gHi);
    const __m256d bandS = _mm256_sqrt_pd(_mm256_mul_pd(gHi, gLo));
    const __m256d bandH = _mm256_div_pd(one, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(bandS, bandS), sum), one));
    const __m256d bandK = _mm256_mul_pd(gHi, bandH);
    const auto store = [](Frame& kf, const __m128d* v) {
        kf.g = reinterpret_cast<DoublePair>(v[0]);
        kf.h = reinterpret_cast<DoublePair>(v[1]);
        kf.c = reinterpret_cast<DoublePair>(v[2]);
        kf.bandS = reinterpret_cast<DoublePair>(v[3]);
        kf.bandH = reinterpret_cast<DoublePair>(v[4]);
        kf.bandK = reinterpret_cast<DoublePair>(v[5]);
    };
    const __m128d low[6] = {_mm256_castpd256_pd128(g),     _mm256_castpd256_pd128(h),
                            _mm256_castpd256_pd128(c),     _mm256_castpd256_pd128(bandS),
                            _mm256_castpd256_pd128(bandH), _mm256_castpd256_pd128(bandK)};
    store(k[f], low);
    if (f + 1 < n) {
        const __m128d high[6] = {_mm256_extractf128_pd(g, 1),     _mm256_extractf128_pd(h, 1),
                                 _mm256_extractf128_pd(c, 1),     _mm256_extractf128_pd(bandS, 1),
                                 _mm256_extractf128_pd(bandH, 1), _mm256_extractf128_pd(bandK, 1)};
        store(k[f + 1], high);
    }
}

// Frame f + i's value in lanes 2i and 2i + 1 (PerFrame false: the one value v[0]).
template <bool PerFrame>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 spread4(const float* v, unsigned int f) noexcept
{
    if constexpr (PerFrame) {
        return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(v + f)),
                                        _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    } else {
        (void)f;
        return _mm256_set1_ps(v[0]);
    }
}

// prepareRun's single-precision work built for AVX2, four frames per register: from the LFO's
// shaped phases and the frame values (one set when Moving is false) to the prewarped gains, q,
// spread d and 1 / d, frame f's left and right at 2f and 2f + 1.
// PerFrameNotch: each frame's largest spread factor and tan term from `largests` and `tanTerms`.
// FixedFactor: the spread factor is the same in every frame and lane, as is the limit unless it
// ramps with the notch count; lanes whose LFO value is not finite (from a NaN setting) have a NaN
// factor instead, whose limited q is the limit itself. Rounded: the LFO's rate rounds its wave
// (L0 > 0 or L1 != 1). Otherwise, as for rates up to 1 Hz, the root of the shaping is
// sqrt(0 + (1 t) t) = sqrt(t t), which is |t| to the bit: 1 t and 0 + t t are exact, and the root
// of a rounded square is the magnitude wherever the square is a normal number; t = 1 - 4|x| is 0
// or of magnitude at least 2^-24.
template <bool Moving, bool PerFrameNotch, bool FixedFactor, bool Rounded>
struct SingleTermsWide {
    __m256 lfoL2, lfoL0, lfoL1, lfoLevel, lowR3, highR3, largest, tanTerm, piOverRate;
    __m256 fixedFactor, fixedQ, fixedZq, fixedRoot, nanQ, nanZq, nanRoot;
    const float *stereo, *sigmaBase, *sigmaDepth, *noteBase, *noteDepth, *largests, *tanTerms;

    static constexpr bool kFixedTerms = FixedFactor && !PerFrameNotch;

    template <class Constants>
    [[gnu::target("avx2"), gnu::always_inline]] SingleTermsWide(const Constants& c, const float* stereo_,
                                                                 const float* sigmaBase_, const float* sigmaDepth_,
                                                                 const float* noteBase_, const float* noteDepth_,
                                                                 const float* largests_,
                                                                 const float* tanTerms_) noexcept
        : lfoL2(_mm256_set1_ps(c.lfoL2)), lfoL0(_mm256_set1_ps(c.lfoL0)), lfoL1(_mm256_set1_ps(c.lfoL1)),
          lfoLevel(_mm256_set1_ps(c.lfoLevel)), lowR3(_mm256_set1_ps(-c.r3)), highR3(_mm256_set1_ps(c.r3)),
          largest(_mm256_set1_ps(c.largest)), tanTerm(_mm256_set1_ps(c.tanTerm)),
          piOverRate(_mm256_set1_ps(c.piOverRate)), fixedFactor(_mm256_setzero_ps()), fixedQ(fixedFactor),
          fixedZq(fixedFactor), fixedRoot(fixedFactor), nanQ(fixedFactor), nanZq(fixedFactor), nanRoot(fixedFactor),
          stereo(stereo_), sigmaBase(sigmaBase_), sigmaDepth(sigmaDepth_), noteBase(noteBase_), noteDepth(noteDepth_),
          largests(largests_), tanTerms(tanTerms_)
    {
        if constexpr (FixedFactor)
            fixedFactor = spreadFactor(0, _mm256_setzero_ps());
        if constexpr (kFixedTerms) {
            terms(0, fixedFactor, fixedQ, fixedZq, fixedRoot);
            terms(0, _mm256_set1_ps(__builtin_nanf("")), nanQ, nanZq, nanRoot);
        }
    }

    // processLFO's shaping of frames f..f + 3, frame f's phase at 2f and 2f + 1 of lfoPhase.
    [[gnu::target("avx2"), gnu::always_inline]] __m256 shape(const float* lfoPhase, unsigned int f) const noexcept
    {
        const __m256 w = _mm256_load_ps(lfoPhase + 2 * f), st = spread4<Moving>(stereo, f);
        // w + stereo in the left lanes, w - stereo in the right ones.
        const __m256 a = _mm256_blend_ps(_mm256_add_ps(w, st), _mm256_sub_ps(w, st), 0xAA);
        const __m256 x = _mm256_sub_ps(a, _mm256_cvtepi32_ps(roundHalfAway8(a)));
        const __m256 ax = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
        const __m256 tri = _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_set1_ps(4.0f), ax));
        const __m256 m =
            Rounded ? _mm256_sub_ps(lfoL2,
                                    _mm256_sqrt_ps(_mm256_add_ps(lfoL0, _mm256_mul_ps(_mm256_mul_ps(lfoL1, tri), tri))))
                    : _mm256_sub_ps(lfoL2, _mm256_andnot_ps(_mm256_set1_ps(-0.0f), tri));
        const __m256 side = copySign8(1.0f, _mm256_sub_ps(ax, _mm256_set1_ps(0.25f)));
        const __m256 b = _mm256_mul_ps(
            _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_mul_ps(copySign8(1.0f, x), side), m)),
            _mm256_set1_ps(0.5f));
        const __m256 bb = _mm256_mul_ps(b, b);
        const __m256 e =
            _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.9508717f), b),
                          _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_set1_ps(0.05f), b)),
                                        _mm256_mul_ps(bb, _mm256_set1_ps(1.0f / 600.0f))));
        const __m256 level = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), e), _mm256_set1_ps(1.0f));
        return _mm256_mul_ps(_mm256_mul_ps(level, side), lfoLevel);
    }

    // The spread factor of frames f.. with the LFO values lfo, before its limit.
    [[gnu::target("avx2"), gnu::always_inline]] __m256 spreadFactor(unsigned int f, __m256 lfo) const noexcept
    {
        const __m256 sigmaLinear =
            _mm256_add_ps(spread4<Moving>(sigmaBase, f), _mm256_mul_ps(spread4<Moving>(sigmaDepth, f), lfo));
        const __m256 sigma = _mm256_max_ps(lowR3, _mm256_min_ps(highR3, sigmaLinear));
        return exp2Quadratic8(_mm256_mul_ps(_mm256_set1_ps(3.0f), sigma));
    }

    [[gnu::target("avx2"), gnu::always_inline]] void terms(unsigned int f, __m256 factor, __m256& q, __m256& zq,
                                                           __m256& root) const noexcept
    {
        q = _mm256_min_ps(factor, PerFrameNotch ? spread4<true>(largests, f) : largest);
        zq = _mm256_mul_ps(PerFrameNotch ? spread4<true>(tanTerms, f) : tanTerm, q);
        root = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(zq, zq), _mm256_set1_ps(1.0f)));
    }

    // store for the 4 U frames from f on (their LFO values at lfoValues + 2 f), for a fixed
    // factor, their gains worked out side by side.
    template <int U>
    [[gnu::target("avx2"), gnu::always_inline]] void storeSeveral(unsigned int f, const float* lfoValues, float* gs,
                                                                  float* qs, float* ds, float* dis) const noexcept
    {
        static_assert(FixedFactor);
        __m256 lfo[U], note[U], g[U];
        for (int u = 0; u < U; ++u)
            lfo[u] = _mm256_load_ps(lfoValues + 2 * f + 8 * u);
        for (int u = 0; u < U; ++u)
            note[u] = _mm256_add_ps(spread4<Moving>(noteBase, f + 4 * u),
                                    _mm256_mul_ps(spread4<Moving>(noteDepth, f + 4 * u), lfo[u]));
        prewarpedNotesWide<U>(note, piOverRate, g);
        for (int u = 0; u < U; ++u) {
            const unsigned int at = 2 * (f + 4 * u);
            const __m256 notFinite =
                _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), lfo[u]), _mm256_set1_ps(FLT_MAX), _CMP_NLE_UQ);
            __m256 q, zq, root;
            if constexpr (kFixedTerms) {
                q = _mm256_blendv_ps(fixedQ, nanQ, notFinite);
                zq = _mm256_blendv_ps(fixedZq, nanZq, notFinite);
                root = _mm256_blendv_ps(fixedRoot, nanRoot, notFinite);
            } else {
                terms(f + 4 * u, _mm256_blendv_ps(fixedFactor, _mm256_set1_ps(__builtin_nanf("")), notFinite), q, zq,
                      root);
            }
            _mm256_store_ps(gs + at, g[u]);
            _mm256_store_ps(qs + at, q);
            _mm256_store_ps(ds + at, _mm256_add_ps(root, zq));
            _mm256_store_ps(dis + at, _mm256_sub_ps(root, zq));
        }
    }

    // prepareFrame's coefficients of frames f..f + 3 from their LFO values.
    [[gnu::target("avx2"), gnu::always_inline]] void store(unsigned int f, __m256 lfo, float* gs, float* qs, float* ds,
                                                           float* dis) const noexcept
    {
        __m256 q, zq, root;
        if constexpr (FixedFactor) {
            const __m256 notFinite =
                _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), lfo), _mm256_set1_ps(FLT_MAX), _CMP_NLE_UQ);
            if constexpr (kFixedTerms) {
                q = _mm256_blendv_ps(fixedQ, nanQ, notFinite);
                zq = _mm256_blendv_ps(fixedZq, nanZq, notFinite);
                root = _mm256_blendv_ps(fixedRoot, nanRoot, notFinite);
            } else {
                terms(f, _mm256_blendv_ps(fixedFactor, _mm256_set1_ps(__builtin_nanf("")), notFinite), q, zq, root);
            }
        } else {
            terms(f, spreadFactor(f, lfo), q, zq, root);
        }
        const __m256 note =
            _mm256_add_ps(spread4<Moving>(noteBase, f), _mm256_mul_ps(spread4<Moving>(noteDepth, f), lfo));
        const __m256 wc = _mm256_max_ps(_mm256_mul_ps(piOverRate, noteToHz8(note)), _mm256_set1_ps(1e-6f));
        _mm256_store_ps(gs + 2 * f, prewarp8(wc));
        _mm256_store_ps(qs + 2 * f, q);
        _mm256_store_ps(ds + 2 * f, _mm256_add_ps(root, zq));
        _mm256_store_ps(dis + 2 * f, _mm256_sub_ps(root, zq));
    }
};

// Without modulation the spread's depth is 0 and, while the spread rests, its factor is that of a
// zero LFO in every frame: the product with a finite LFO value is a zero, and either sign of a
// zero gives the same factor. Frames 0 to n - 1 (Moving false: the one set of values).
template <bool Moving>
bool fixedSpreadFactor(const float* sigmaBase, const float* sigmaDepth, unsigned int n) noexcept
{
    bool fixed = true;
    for (unsigned int f = 0; f < (Moving ? n : 1); ++f)
        fixed = fixed && sigmaDepth[f] == 0.0f && sigmaBase[f] == sigmaBase[0];
    return fixed;
}

template <class Constants>
bool roundedLfo(const Constants& c) noexcept
{
    return !(c.lfoL0 == 0.0f && c.lfoL1 == 1.0f);
}

// Calls f.template operator()<FixedFactor, Rounded>() with the run's choice.
template <class F>
[[gnu::target("avx2"), gnu::always_inline]] inline void withSingleTermsChoice(bool fixedFactor, bool rounded,
                                                                            const F& f) noexcept
{
    if (fixedFactor) {
        if (rounded)
            f.template operator()<true, true>();
        else
            f.template operator()<true, false>();
    } else {
        if (rounded)
            f.template operator()<false, true>();
        else
            f.template operator()<false, false>();
    }
}

// The single-precision work of frames 0 to n - 1 in two passes of independent frames, the LFO's
// shaping and then the coefficients; between them both channels' LFO values of a run's at most 32
// frames and a register's spare lanes. Never inlined: the fused runs call it, and its work stays
// unfused.
template <bool Moving, bool PerFrameNotch, class Constants>
[[gnu::target("avx2"), gnu::noinline]] void
singleCoefficientsWide(unsigned int n, const Constants& c, const float* lfoPhase, const float* stereo,
                       const float* sigmaBase, const float* sigmaDepth, const float* noteBase, const float* noteDepth,
                       const float* largests, const float* tanTerms, float* gs, float* qs, float* ds,
                       float* dis) noexcept
{
    withSingleTermsChoice(
        fixedSpreadFactor<Moving>(sigmaBase, sigmaDepth, n + 3), roundedLfo(c),
        [&]<bool FixedFactor, bool Rounded>() __attribute__((target("avx2"), always_inline)) {
            const SingleTermsWide<Moving, PerFrameNotch, FixedFactor, Rounded> t(
                c, stereo, sigmaBase, sigmaDepth, noteBase, noteDepth, largests, tanTerms);
            alignas(32) float lfoValues[2 * 32 + 8];
            // Four registers' frames at a time where the run has them: each one's long chain of
            // operations beside the others', more than the processor's window takes from one loop
            // of a register at a time.
            unsigned int f = 0;
            for (; f + 12 < n; f += 16) {
                const __m256 w0 = t.shape(lfoPhase, f), w1 = t.shape(lfoPhase, f + 4);
                const __m256 w2 = t.shape(lfoPhase, f + 8), w3 = t.shape(lfoPhase, f + 12);
                _mm256_store_ps(lfoValues + 2 * f, w0);
                _mm256_store_ps(lfoValues + 2 * f + 8, w1);
                _mm256_store_ps(lfoValues + 2 * f + 16, w2);
                _mm256_store_ps(lfoValues + 2 * f + 24, w3);
            }
            for (; f < n; f += 4)
                _mm256_store_ps(lfoValues + 2 * f, t.shape(lfoPhase, f));
            f = 0;
            if constexpr (FixedFactor)
                for (; f + 12 < n; f += 16)
                    t.template storeSeveral<4>(f, lfoValues, gs, qs, ds, dis);
            for (; f < n; f += 4)
                t.store(f, _mm256_load_ps(lfoValues + 2 * f), gs, qs, ds, dis);
        });
}

// tan(0.25 / v[f]) in place for f < n, eight frames per register, the same bits as std::tan; v
// holds room for n rounded up to eight.
[[gnu::target("avx2")]] void quarterTangentsWide(float* v, unsigned int n) noexcept
{
    // The last register's spare lanes: a count whose quotient is in the polynomial's range.
    for (unsigned int f = n; f % 8 != 0; ++f)
        v[f] = 2.0f;
    for (unsigned int f = 0; f < n; f += 8)
        _mm256_storeu_ps(v + f, tanWide(_mm256_div_ps(_mm256_set1_ps(0.25f), _mm256_loadu_ps(v + f))));
}

} // namespace

// The frames of a run in which no update flag asks for a recomputation and no modulation input is
// active: only the LFO and the smoothers' ramps move, and the ramps move nothing but the values
// they carry. While both smoothers rest (Moving false) those values are the same in every frame
// and are taken once; otherwise the smoothers step frame by frame first and each frame's values
// are kept. The LFO ticks frame by frame. The rest runs in passes over the run, each of
// independent frames, so that many frames' long chains of operations are under way at once: the
// LFO's shaping and the single-precision coefficients two frames per four-lane register (left and
// right of a frame in lanes 0, 1, of the next in 2, 3; on AVX2 four frames per eight lanes), then
// each frame's double-precision coefficients; every lane through prepareFrame's operations in
// their order.
template <bool Moving>
[[gnu::always_inline]] inline void Swirlo::prepareRun(PhaserFrame* k, unsigned int n) noexcept
{
    RunSingles singles;
    prepareSingles<Moving, false>(k, n, singles);
    const auto pairAt = [](const float* v) {
        return lowPair(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v))));
    };
    for (unsigned int f = 0; f < n; ++f) {
        const DoublePair g = pairAt(singles.gs + 2 * f), q = pairAt(singles.qs + 2 * f);
        const DoublePair d = pairAt(singles.ds + 2 * f), dInverse = pairAt(singles.dis + 2 * f);
        setFilterTerms(k[f], g, q, d, dInverse);
    }
}

template <bool Moving, bool Wide, bool Notch>
[[gnu::always_inline]] inline void Swirlo::prepareSingles(PhaserFrame* k, unsigned int n, RunSingles& singles,
                                                          NotchFrame* notch) noexcept
{
    static_assert(!Notch || (Moving && Wide), "a notch ramp moves the smoothers; built for AVX2 only");
    // The frequency in force is the same at every tick of the run: taking it once is taking it
    // each time.
    m_lfo.updateFrequency();
    utility::PhaseOscillator& osc = m_lfo.oscillator();
    const __m128 lfoL2 = _mm_set1_ps(m_lfoL2), lfoL0 = _mm_set1_ps(m_lfoL0), lfoL1 = _mm_set1_ps(m_lfoL1);
    const __m128 lfoLevel = _mm_set1_ps(m_lfoLevel);
    const float r3 = m_ranges[3];
    const __m128 lowR3 = _mm_set1_ps(-r3), highR3 = _mm_set1_ps(r3);
    const __m128 largest = _mm_set1_ps(m_largestSpreadFactor), tanTerm = _mm_set1_ps(m_tanTerm);
    const __m128 piOverRate = _mm_set1_ps(m_piOverRate);

    // Per frame (two more for the lanes of an odd run's last register): the LFO's shaped phase
    // and, when moving, the values prepareFrame derives from the smoothed lanes.
    constexpr unsigned int kValues = Moving ? kRunFrames + 4 : 1;
    // For the wide passes frame f's phase at 2f and 2f + 1, the two lanes it goes to.
    alignas(32) float lfoPhase[2 * (kRunFrames + 4)];
    const auto setPhase = [&lfoPhase](unsigned int f, float w) {
        if constexpr (Wide)
            lfoPhase[2 * f] = lfoPhase[2 * f + 1] = w;
        else
            lfoPhase[f] = w;
    };
    alignas(16) float stereo[kValues], sigmaBase[kValues], sigmaDepth[kValues], noteBase[kValues],
        noteDepth[kValues];
    double fb[kValues], mix[kValues], j[kValues];
    constexpr unsigned int kNotchValues = Notch ? kRunFrames + 4 : 1;
    alignas(16) float largests[kNotchValues], tanTerms[kNotchValues];
    const auto derive = [&](unsigned int f) {
        const FrameValues v = frameValues();
        stereo[f] = v.stereo;
        sigmaBase[f] = v.sigmaBase;
        sigmaDepth[f] = v.sigmaDepth;
        noteBase[f] = v.noteBase;
        noteDepth[f] = v.noteDepth;
        fb[f] = v.fb;
        mix[f] = v.mix;
        j[f] = v.j;
    };
    if constexpr (!Moving) {
        for (int c = 0; c < kNumContinuous; ++c)
            m_continuous[c].value = m_slowSmoother.values[c];
        derive(0);
    }
    // A resting slow smoother stays at rest over the run (nothing here moves it): its values are
    // taken once.
    const bool slowResting = Moving && m_slowSmoother.resting;
    if (slowResting)
        for (int c = 0; c < kNumContinuous; ++c)
            m_continuous[c].value = m_slowSmoother.values[c];
    // With the slow lanes at rest only the fast lanes and the depth scale move: frameValues' other
    // terms are taken once, the moving ones in its operations and order.
    const FrameValues rest = frameValues();
    const float amountSquared = m_continuous[2].value * m_continuous[2].value;
    const float modMix = m_continuous[6].value;
    const float restDepth = std::max(0.0f, 1.0f - std::fabs(modMix));
    const float noteRange = m_ranges[2];
    const auto deriveFast = [&](unsigned int f) {
        const float a2 = amountSquared * m_depthScale;
        stereo[f] = rest.stereo;
        sigmaBase[f] = rest.sigmaBase;
        sigmaDepth[f] = r3 * (std::clamp(m_fastSmoother.values[3] * modMix, -1.0f, 1.0f) * a2);
        noteBase[f] = rest.noteBase;
        noteDepth[f] = noteRange * (restDepth * a2);
        fb[f] = rest.fb;
        mix[f] = rest.mix;
        j[f] = m_fastSmoother.values[0];
    };
    StageConfiguration stages = {m_activeStages, m_extraIn, m_extraOut, m_direct};
    for (unsigned int f = 0; f < n; ++f) {
        if constexpr (Moving) {
            m_fastSmoother.onProcessSample();
            if (!slowResting) {
                m_slowSmoother.onProcessSample();
                for (int c = 0; c < kNumContinuous; ++c)
                    m_continuous[c].value = m_slowSmoother.values[c];
            }
            if constexpr (Notch) {
                // prepareFrame's configuration update, the clearing of stages left to the frame
                // and the tangent to a loop of its own (the notch count waits in tanTerms).
                // The configuration stays in registers over the run (a notch frame's store
                // could alias the members) and is written back after it.
                const float count = m_fastSmoother.values[1];
                int whole;
                float frac;
                splitRampedNotchCount(count, whole, frac);
                NotchFrame& r = notch[f];
                r.stagesBefore = stages.active;
                configureStages(stages, whole, frac);
                r.stagesAfter = stages.active;
                r.extraIn = stages.extraIn;
                r.extraOut = stages.extraOut;
                r.direct = stages.direct;
                largests[f] = largestSpreadFactor(count);
                tanTerms[f] = count;
                m_depthScale = depthScale(m_fastSmoother.values[2], count);
            }
            if (slowResting)
                deriveFast(f);
            else
                derive(f);
        }
        setPhase(f, static_cast<float>(phaserShaper(osc.shaperInput())));
        osc.advance();
    }
    if constexpr (Notch) {
        m_notchCount = tanTerms[n - 1];
        m_largestSpreadFactor = largests[n - 1];
        m_activeStages = stages.active;
        m_extraIn = stages.extraIn;
        m_extraOut = stages.extraOut;
        m_direct = stages.direct;
        // Every frame updated the notch count (the ramp's flag is set). The tangents in a pass
        // of their own, eight frames at a time.
        quarterTangentsWide(tanTerms, n);
        m_tanTerm = tanTerms[n - 1];
    }
    // The spare lanes of the last register: a zero phase and the last frame's values again.
    for (unsigned int f = n; f < n + 3; ++f) {
        setPhase(f, 0.0f);
        if constexpr (Moving)
            derive(f);
        if constexpr (Notch) {
            largests[f] = m_largestSpreadFactor;
            tanTerms[f] = m_tanTerm;
        }
    }
    // A frame pair's values in lanes (f, f, f + 1, f + 1).
    const auto spread2 = [](const float* v, unsigned int f) {
        if constexpr (Moving) {
            return _mm_setr_ps(v[f], v[f], v[f + 1], v[f + 1]);
        } else {
            (void)f;
            return _mm_set1_ps(v[0]);
        }
    };

    float* const gs = singles.gs;
    float* const qs = singles.qs;
    float* const ds = singles.ds;
    float* const dis = singles.dis;
    if constexpr (Wide) {
        const RunConstants c = {m_lfoL2, m_lfoL0, m_lfoL1, m_lfoLevel, r3, m_largestSpreadFactor, m_tanTerm,
                                m_piOverRate};
        singleCoefficientsWide<Moving, Notch>(n, c, lfoPhase, stereo, sigmaBase, sigmaDepth, noteBase, noteDepth,
                                              largests, tanTerms, gs, qs, ds, dis);
    } else {
        alignas(16) float lfoValues[2 * kRunFrames + 4];
        for (unsigned int f = 0; f < n; f += 2) {
            const float w0 = lfoPhase[f], w1 = lfoPhase[f + 1];
            const float st0 = stereo[Moving ? f : 0], st1 = stereo[Moving ? f + 1 : 0];
            const __m128 a = _mm_setr_ps(w0 + st0, w0 - st0, w1 + st1, w1 - st1);
            _mm_store_ps(lfoValues + 2 * f, shapeLfo4(a, lfoL0, lfoL1, lfoL2, lfoLevel));
        }
        for (unsigned int f = 0; f < n; f += 2) {
            const __m128 lfo = _mm_load_ps(lfoValues + 2 * f);
            // prepareFrame's coefficients.
            const __m128 sigma = _mm_max_ps(
                lowR3, _mm_min_ps(highR3, _mm_add_ps(spread2(sigmaBase, f), _mm_mul_ps(spread2(sigmaDepth, f), lfo))));
            const __m128 q4 = _mm_min_ps(exp2Quadratic4(_mm_mul_ps(_mm_set1_ps(3.0f), sigma)), largest);
            const __m128 zq = _mm_mul_ps(tanTerm, q4);
            const __m128 root = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(zq, zq), _mm_set1_ps(1.0f)));
            const __m128 note = _mm_add_ps(spread2(noteBase, f), _mm_mul_ps(spread2(noteDepth, f), lfo));
            const __m128 w = _mm_max_ps(_mm_mul_ps(piOverRate, noteToHz4(note)), _mm_set1_ps(1e-6f));
            _mm_store_ps(gs + 2 * f, prewarp4(w));
            _mm_store_ps(qs + 2 * f, q4);
            _mm_store_ps(ds + 2 * f, _mm_add_ps(root, zq));
            _mm_store_ps(dis + 2 * f, _mm_sub_ps(root, zq));
        }
    }
    for (unsigned int f = 0; f < n; ++f) {
        PhaserFrame& kf = k[f];
        const unsigned int at = Moving ? f : 0;
        kf.fb = fb[at];
        kf.mix = mix[at];
        kf.j = j[at];
    }
    m_updateFlags &= ~0xFu;
}

// A resting run leaves the flags, the smoothers and the stage configuration as they were, so the
// run after it rests too, and every frame's coefficients follow from the LFO's phase alone. The
// LFO ticks and the single-precision passes of a run of 32 frames go before the run ahead of it;
// the frames then go in blocks of four, and between a block's frames, where the chain leaves the
// divider idle, the divisions and roots of the next block's frames are worked out.
[[gnu::target("avx2"), gnu::noinline]] void Swirlo::tickLfoWide(float* phases, unsigned int n) noexcept
{
    utility::PhaseOscillator& osc = m_lfo.oscillator();
    // The frequency in force is the same at every tick of the run: taking it once is taking it
    // each time.
    m_lfo.updateFrequency();
    for (unsigned int f = 0; f < n; ++f) {
        phases[2 * f] = phases[2 * f + 1] = static_cast<float>(phaserShaper(osc.shaperInput()));
        osc.advance();
    }
    for (unsigned int f = 2 * n; f < 2 * (kRunFrames + 4); ++f)
        phases[f] = 0.0f;
}

[[SWIRLO_FUSED_RUNS]] unsigned int Swirlo::renderRestingRunsWide(float* const* buffers, unsigned int start,
                                                                 unsigned int frames, const FrameValues& v) noexcept
{
    const RunConstants constants = {m_lfoL2, m_lfoL0, m_lfoL1, m_lfoLevel, m_ranges[3], m_largestSpreadFactor,
                                    m_tanTerm, m_piOverRate};
    m_updateFlags &= ~0xFu;
    // Two runs in turn: the shaped LFO phases (frame f's at 2f and 2f + 1, a register's spare
    // lanes 0), both precisions' coefficients.
    alignas(32) float phases[2][2 * (kRunFrames + 4)];
    RunSingles singles[2];
    // The two runs' frames one after the other: frame g at g mod 64. The feedback, the mix and
    // the sign are the same in every frame.
    CoefficientFrame k[2 * kRunFrames];
    constexpr unsigned int kFrameMask = 2 * kRunFrames - 1;
    m_runScalars = {pairOf(v.fb),      pairOf(v.mix),      pairOf(v.j),
                    pairOf(m_extraIn), pairOf(m_extraOut), pairOf(m_direct)};
    const unsigned int total = frames - start;
    // The run from frame g on: its ticks and single-precision passes.
    const auto singlesOfRun = [&](unsigned int g) __attribute__((target("avx2"), always_inline)) {
        const unsigned int r = (g / kRunFrames) & 1u;
        tickLfoWide(phases[r], std::min(kRunFrames, total - g));
        RunSingles& s = singles[r];
        singleCoefficientsWide<false, false>(std::min(kRunFrames, total - g), constants, phases[r], &v.stereo,
                                             &v.sigmaBase, &v.sigmaDepth, &v.noteBase, &v.noteDepth, nullptr,
                                             nullptr, s.gs, s.qs, s.ds, s.dis);
    };
    // Frames g and g + 1 (g alone when g + 1 is past the end).
    const auto pairAt = [&](unsigned int g) __attribute__((target("avx2"), always_inline)) {
        const unsigned int r = (g / kRunFrames) & 1u, f = g % kRunFrames;
        const RunSingles& s = singles[r];
        coefficientPairWide(k + r * kRunFrames, f, std::min(kRunFrames, total - (g - f)), s.gs, s.qs, s.ds, s.dis);
    };
    const auto frameAt = [&](unsigned int g) -> CoefficientFrame& { return k[g & kFrameMask]; };

    singlesOfRun(0);
    pairAt(0);
    if (total > 2)
        pairAt(2);
    ChainTerms t;
    chainTerms(frameAt(0), t);
    // The mix and the feedback stay as they are: the level is taken once for all the frames.
    updateLevel(v.mix, v.fb);
    const auto blocks = [&]<bool Unit>() __attribute__((target("avx2"), always_inline)) {
        unsigned int g = 0;
        for (; g + 4 < total; g += 4) {
            if (g % kRunFrames == 0 && g + kRunFrames < total)
                singlesOfRun(g + kRunFrames);
            for (unsigned int i = 0; i < 4; ++i) {
                renderFrame<true, Unit, true>(buffers, start + g + i, frameAt(g + i), t, &frameAt(g + i + 1));
                if (i == 1)
                    pairAt(g + 4);
                else if (i == 2 && g + 6 < total)
                    pairAt(g + 6);
            }
        }
        return g;
    };
    // A whole notch count and no inversion, the usual setting, leave the weights' and the sign's
    // products out, three of them on the chain's serial path.
    const unsigned int g = m_extraIn == 1.0f && m_extraOut == 1.0f && v.j == 1.0 ? blocks.template operator()<true>()
                                                                              : blocks.template operator()<false>();
    renderSteadyFrames(buffers, start + g, &frameAt(g), total - g, t);
    return frames;
}

template <bool HasNext, bool Unit, bool LevelSet, bool UnitSign, class Frame>
[[gnu::always_inline]] inline void Swirlo::renderFrame(float* const* buffers, unsigned int i, const Frame& k,
                                                       ChainTerms& t, const std::type_identity_t<Frame>* next) noexcept
{
    const DoublePair x = {static_cast<double>(buffers[0][i]), static_cast<double>(buffers[1][i])};
    writeFrame(buffers, i, processPhaser<HasNext, Unit, LevelSet, UnitSign>(x, k, t, next));
}

[[gnu::always_inline]] inline void Swirlo::writeFrame(float* const* buffers, unsigned int i, DoublePair y) noexcept
{
    // A 5 Hz high-pass against the DC the feedback can build up.
    const DoublePair v = (y - m_dcState) * m_dcCoefficient;
    const DoublePair lp = m_dcState + v;
    m_dcState = lp + v;
    const DoublePair out = y - lp;
    // Both channels rounded to float in one conversion, each as a cast rounds it.
    const __m128 rounded = _mm_cvtpd_ps(reinterpret_cast<__m128d>(out));
    _mm_store_ss(buffers[0] + i, rounded);
    _mm_store_ss(buffers[1] + i, _mm_shuffle_ps(rounded, rounded, 1));
}

[[gnu::always_inline]] inline void Swirlo::renderFrame(float* const* buffers, unsigned int i,
                                                       const PhaserFrame& k) noexcept
{
    ChainTerms t;
    chainTerms(k, t);
    renderFrame<false>(buffers, i, k, t, nullptr);
}

template <class Frame>
[[gnu::always_inline]] inline void Swirlo::renderSteadyFrames(float* const* buffers, unsigned int start,
                                                              const Frame* k, unsigned int n,
                                                              ChainTerms& t) noexcept
{
    for (unsigned int f = 0; f + 1 < n; ++f)
        renderFrame<true>(buffers, start + f, k[f], t, &k[f + 1]);
    renderFrame<false>(buffers, start + n - 1, k[n - 1], t, nullptr);
}

// A run's double-precision coefficients two frames ahead, between its frames. The chain terms
// carry over to the next frame while its stage count stays; the stage weights are not among them.
[[SWIRLO_FUSED_RUNS]] void Swirlo::renderRunWide(float* const* buffers, unsigned int start, PhaserFrame* k,
                                                 unsigned int n, const RunSingles& singles,
                                                 const NotchFrame* notch) noexcept
{
    coefficientPairWide(k, 0, n, singles.gs, singles.qs, singles.ds, singles.dis);
    ChainTerms t;
    bool carried = false;
    const auto frames = [&]<bool UnitSign>() __attribute__((target("avx2"), always_inline)) {
        for (unsigned int f = 0; f < n; ++f) {
            if (f % 2 == 0 && f + 2 < n)
                coefficientPairWide(k, f + 2, n, singles.gs, singles.qs, singles.ds, singles.dis);
            bool next = f + 1 < n;
            if (notch != nullptr) {
                // A frame's new stages are cleared and its configuration put in place just before
                // it renders, where prepareFrame would have done it.
                const NotchFrame& r = notch[f];
                for (int st = r.stagesBefore + 1; st <= r.stagesAfter; ++st)
                    clearStage(st);
                m_activeStages = r.stagesAfter;
                m_extraIn = r.extraIn;
                m_extraOut = r.extraOut;
                m_direct = r.direct;
                next = next && notch[f + 1].stagesAfter == notch[f + 1].stagesBefore;
            }
            if (!carried)
                chainTerms(k[f], t);
            carried = next;
            if (next)
                renderFrame<true, false, false, UnitSign>(buffers, start + f, k[f], t, &k[f + 1]);
            else
                renderFrame<false, false, false, UnitSign>(buffers, start + f, k[f], t, nullptr);
        }
    };
    // Without inversion (the sign lane at 1 in every frame) the sign's products are left out.
    bool unitSign = true;
    for (unsigned int f = 0; f < n; ++f)
        unitSign = unitSign && k[f].j == 1.0;
    if (unitSign)
        frames.template operator()<true>();
    else
        frames.template operator()<false>();
}

template <bool Wide>
[[gnu::always_inline]] inline void Swirlo::render(float* const* buffers, unsigned int frames) noexcept
{
    for (unsigned int start = 0; start < frames;) {
        const unsigned int n = std::min(kRunFrames, frames - start);
        if ((m_updateFlags & 0x666u) == 0) {
            // No notch or mode update in these frames (only those touch the chain's states, and
            // flags are only cleared while rendering): every frame's coefficients first, then the
            // chain, so that the two long computations of neighbouring frames overlap.
            PhaserFrame k[kRunFrames];
            if (m_activeContinuous != 0 || (m_updateFlags & 0x333u) != 0)
                for (unsigned int f = 0; f < n; ++f)
                    k[f] = prepareFrame(start + f);
            else if (m_fastSmoother.resting && m_slowSmoother.resting) {
                if constexpr (Wide) {
                    for (int c = 0; c < kNumContinuous; ++c)
                        m_continuous[c].value = m_slowSmoother.values[c];
                    start = renderRestingRunsWide(buffers, start, frames, frameValues());
                    continue;
                } else {
                    prepareRun<false>(k, n);
                }
            } else if constexpr (Wide) {
                RunSingles singles;
                prepareSingles<true, true>(k, n, singles);
                renderRunWide(buffers, start, k, n, singles, nullptr);
                start += n;
                continue;
            } else {
                prepareRun<true>(k, n);
            }
            ChainTerms t;
            chainTerms(k[0], t);
            renderSteadyFrames(buffers, start, k, n, t);
        } else if (Wide && (m_updateFlags & 0x777u) == (kNotchBit << 4) && m_activeContinuous == 0) {
            // A notch-count ramp alone: the run's coefficients first, as above, with each frame's
            // stage configuration; a frame's new stages are cleared and its configuration put in
            // place just before it renders, where prepareFrame would have done it.
            if constexpr (Wide) {
                PhaserFrame k[kRunFrames];
                NotchFrame notch[kRunFrames];
                RunSingles singles;
                prepareSingles<true, true, true>(k, n, singles, notch);
                renderRunWide(buffers, start, k, n, singles, notch);
            }
        } else {
            for (unsigned int f = 0; f < n; ++f) {
                const PhaserFrame k = prepareFrame(start + f);
                renderFrame(buffers, start + f, k);
            }
        }
        start += n;
    }
}

void Swirlo::renderBaseline(float* const* buffers, unsigned int frames) noexcept
{
    render<false>(buffers, frames);
}

void Swirlo::renderSerial(float* const* buffers, unsigned int frames) noexcept
{
    for (unsigned int f = 0; f < frames; ++f) {
        const PhaserFrame k = prepareFrame(f);
        const DoublePair x = {static_cast<double>(buffers[0][f]), static_cast<double>(buffers[1][f])};
        writeFrame(buffers, f, processPhaserSerial(x, k));
    }
}

[[gnu::target("avx2")]] void Swirlo::renderWide(float* const* buffers, unsigned int frames) noexcept
{
    render<true>(buffers, frames);
}

void Swirlo::prepareControlChannels(std::uint32_t mask, const float* const* inputs, unsigned int frames,
                                    unsigned int internalFrames) noexcept
{
    m_previousModulationMask = m_activeModulationMask;
    m_activeModulationMask = mask;
    m_activeContinuous = 0;
    m_updateFlags &= ~0xF00u;
    std::uint32_t touched = (mask | m_previousModulationMask) & ((1u << kNumModulationChannels) - 1);
    while (touched != 0) {
        const int j = std::countr_zero(touched);
        touched &= touched - 1;
        const bool connected = (mask >> j) & 1u;
        const int channel = s_mapModulationChannel2ControlChannelInfo[j][1];
        const float* input = inputs[2 + j];
        if (s_mapModulationChannel2ControlChannelInfo[j][0] == 0) {
            ContinuousControlChannel& ch = m_continuous[channel];
            if (connected) {
                if (!ch.converterActive) {
                    ch.converter.resetAllChannels();
                    ch.converterActive = true;
                }
                m_fadingMask &= ~(1u << channel);
                m_updateFlags |= ch.updateFlags << 8;
                float* out[1] = {ch.modulationBuffer.data()};
                ch.converter.convert(&input, frames, out, internalFrames, 1);
                m_activeContinuous |= 1u << channel;
            } else {
                ch.fadeCountdown = m_modulationFadeLength;
                m_fadingMask |= 1u << channel;
            }
        } else {
            DiscreteControlChannel& d = m_discrete[channel];
            d.modulationOffset = connected && frames > 0 ? input[frames - 1] : 0.0f;
            m_changedDiscrete |= 1u << channel;
        }
    }
    // Disconnected channels run their converter's tail out on silence.
    std::uint32_t fading = m_fadingMask;
    while (fading != 0) {
        const int c = std::countr_zero(fading);
        fading &= fading - 1;
        ContinuousControlChannel& ch = m_continuous[c];
        if (ch.fadeCountdown > 0) {
            const float* zero[1] = {m_zeroBuffer.data()};
            float* out[1] = {ch.modulationBuffer.data()};
            ch.converter.convert(zero, frames, out, internalFrames, 1);
            ch.fadeCountdown -= static_cast<int>(frames);
            m_activeContinuous |= 1u << c;
        } else {
            ch.converterActive = false;
            m_fadingMask &= ~(1u << c);
            m_updateFlags |= ch.updateFlags;
        }
    }
    deliverChangedDiscreteChannels();
}

void Swirlo::processAudio(const float* const* inputs, float* const* outputs, unsigned int frames, const MidiEvent*,
                          unsigned int)
{
    float* buffers[2] = {m_buffers[0].data(), m_buffers[1].data()};
    const unsigned int capacity = static_cast<unsigned int>(m_buffers[0].size());
    const unsigned int piece = static_cast<unsigned int>(m_maxFrames);
    takePendingParameters();
    const bool wide = wideInstructionsEnabled() && s_fusedMultiplyAdd;
    // Pieces of at most maxFrames host frames: the internal buffers hold one such piece.
    const float* modulationInputs[2 + kNumModulationChannels] = {};
    unsigned int done = 0;
    do {
        const unsigned int n = std::min(piece, frames - done);
        for (unsigned int c = 0; c < 2; ++c)
            modulationInputs[c] = inputs[c] + done;
        for (int j = 0; j < kNumModulationChannels; ++j)
            modulationInputs[2 + j] = (modulationChannelMask >> j) & 1u ? inputs[2 + j] + done : nullptr;
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        const unsigned int m = std::min(m_up.getOutputFramesFor(n), capacity);
        m_up.convert(modulationInputs, n, buffers, m, 2);
        prepareControlChannels(modulationChannelMask, modulationInputs, n, m);
        if (m_serialForm)
            renderSerial(buffers, m);
        else if (wide)
            renderWide(buffers, m);
        else
            renderBaseline(buffers, m);
        m_down.convert(buffers, m, out, n, 2);
        done += n;
    } while (done < frames);
}

std::string Swirlo::getParameterString(unsigned int index, float value) const
{
    const auto percent = [](float v) { return BasicFormat("%3.1f %%", v); };
    const bool ultra = m_values[kModeSwitch].load(std::memory_order_relaxed) >= 0.5f;
    const float* ranges = s_modeDependentRanges[ultra ? 1 : 0];
    const auto hz = [](float note) {
        return static_cast<float>(440.0 * std::exp2((static_cast<double>(note) - 69.0) / 12.0));
    };
    switch (index) {
    case kModeSwitch: return value < 0.5f ? "Classic" : "Ultra";
    case kNotches: return BasicFormat("%d", static_cast<std::int32_t>(2 + truncClamp(11.0f, value, 0, 10)));
    case kInvert:
    case kSync: return value < 0.5f ? "Off" : "On";
    case kFeedback: return percent(95.0f * value);
    case kCenter:
        return utility::valuetostringconverter::hertzValueDecades(hz(ranges[0] + value * (ranges[1] - ranges[0])));
    case kRate:
        return utility::valuetostringconverter::hertzValueDecades(hz(ranges[4] + value * (ranges[5] - ranges[4])));
    case kStereo: return percent(100.0f * (2.0f * value - 1.0f));
    case kSyncNumerator: return BasicFormat("%d", static_cast<std::int32_t>(1 + truncClamp(64.0f, value, 0, 63)));
    case kSyncDenominator: return BasicFormat("%d", s_denominatorValues[truncClamp(7.0f, value, 0, 6)]);
    case kSyncNoteKind: return kNoteKindNames[truncClamp(5.0f, value, 0, 4)];
    case kPolarity: return value < 0.5f ? "Negative" : "Positive";
    default: return percent(100.0f * value);
    }
}

} // namespace ov::mantlefx::dsp

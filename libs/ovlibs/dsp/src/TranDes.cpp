#include "dsp/TranDes.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace OV::DSP {

alignas(64) float TranDes::s_cfmapVectorPower0p1[TranDes::kPowerTableSize] = {};

namespace {

constexpr float kLn2 = 0.693147f;
constexpr float kFallbackRate = 44100.0f;
constexpr int kSmoothSlots[] = {0, 1, 2};
constexpr int kFadeSlot = 7;

// Rest values of the six followers.
constexpr float kRestFast = 0.262f, kRestSlow = 0.425f, kRestPeak = 0.403f, kRestBody = 0.403f, kRestTail = 0.63f;

// Follower time constant: ln 2 / (t x rate), single precision, unclamped (the fastest one exceeds
// 1 below about 58.7 kHz and then overshoots a rise on purpose).
float envCoefficient(float seconds, float rate) noexcept
{
    return kLn2 / (seconds * rate);
}

// The bilinear warp of a first-order design, tan(pi f T) with omega = pi f. The frequency stays
// below half the rate so that a very low rate cannot make the tangent infinite.
float warp(float omega, float rate, float period) noexcept
{
    const float limit = 0.45f * 3.1415927f * rate;
    return std::tan(std::min(omega, limit) * period);
}

// 1/60-octave dB-to-gain lookup of the shared table, index x = dB x 9.965784 + 1200. Not-a-number
// and everything below index 0 read as 0.
inline float gainOf(float dB) noexcept
{
    const float x = dB * 9.965784f + 1200.0f;
    const auto& t = AB::ExpTable::m_fExpTable;
    if (x >= 2400.0f)
        return t[2400][0];
    if (!(x > -1.0f))
        return 0.0f;
    const int h = static_cast<int>(x);
    return t[h][0] + (x - static_cast<float>(h)) * t[h][1];
}

#if defined(__SSE2__)
// Two adjacent floats into the low half of a vector. An unaligned, aliasing-safe load: the
// tables' pairs start at any float.
inline __m128 loadPair(const float* p) noexcept
{
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
}

// The float pairs base[S k], base[S k + 1] of the four indexes k (each at least -1): the first
// floats of the lanes in first, the second ones in second. The indexes leave the vector through
// memory and are read back by the load units: moving them to integer registers directly would
// take floating-point pipe slots, which bound this code. Each two pairs come in with one low
// and one high half load, so that two shuffles regroup all four.
template <unsigned S>
inline void loadPairs(const float* base, __m128i index, __m128& first, __m128& second) noexcept
{
    alignas(16) std::int32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), index);
    // Keeps the compiler from turning the store and loads back into lane extractions.
    __asm__("" : "+m"(k));
    constexpr std::ptrdiff_t s = S; // signed: an index may be -1
    const float *p0 = base + s * k[0], *p1 = base + s * k[1], *p2 = base + s * k[2], *p3 = base + s * k[3];
    const __m128 a = _mm_loadh_pi(loadPair(p0), reinterpret_cast<const __m64*>(p1)); // p0 p0' p1 p1'
    const __m128 b = _mm_loadh_pi(loadPair(p2), reinterpret_cast<const __m64*>(p3)); // p2 p2' p3 p3'
    first = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// The dB-to-gain table one entry later, after an entry {0, 0}: index x + 1 for x clamped to
// [-1, 2400] then reads 0 for x <= -1, the interpolated entry inside and the last entry's value
// (its step is 0) at the top, as gainOf does, without any select.
alignas(64) float s_gainPairs[AB::ExpTable::kNumEntries + 1][2];

// The power table as (value, step to the next value) for the indexes the table's range gives
// (0 to 30000): one pair load then serves the interpolation without the subtraction, with the
// same step as t[j + 1] - t[j] in float.
alignas(64) float s_powerPairs[TranDes::kPowerTableSize - 1][2];

// gainOf on four values: the same truncation, interpolation and limits per lane. maxps gives
// its second operand for a not-a-number, which reads as 0.
inline __m128 gainsOf(__m128 dB) noexcept
{
    const __m128 x = _mm_add_ps(_mm_mul_ps(dB, _mm_set1_ps(9.965784f)), _mm_set1_ps(1200.0f));
    const __m128 xs = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1.0f)), _mm_set1_ps(2400.0f));
    const __m128i h = _mm_cvttps_epi32(xs);
    // Each entry is (value, slope).
    __m128 value, slope;
    loadPairs<2>(s_gainPairs[1], h, value, slope);
    return _mm_add_ps(value, _mm_mul_ps(_mm_sub_ps(xs, _mm_cvtepi32_ps(h)), slope));
}

#if defined(__x86_64__) || defined(__i386__)
// The gain and output factor of whole groups of eight frames for the AVX forms: per lane the
// operations of gainsOf and of shape's four-frame gain, half the instructions. A call rather than
// inline code, as eight-lane code cannot be inlined through the forms' shared, baseline-built
// body; the one-channel form, built with everything inlined, takes gainsOf8Body. Returns the
// frames done (count rounded down to eight). amounts: attack, sustain and gain; they come from
// memory, where one load fills every lane (a value in a register takes two shuffles), on the
// serial stretch between one call's followers and the next's.
template <bool AttackOff, bool SustainOff>
__attribute__((target("avx"))) inline unsigned gainsOf8Body(const float* tEnvs, const float* sustain, unsigned count,
                                                           const float* amounts, float outFactor, float* gain,
                                                           float* factor) noexcept
{
    const __m256 vA = _mm256_broadcast_ss(amounts), vS = _mm256_broadcast_ss(amounts + 1);
    const __m256 vG = _mm256_broadcast_ss(amounts + 2);
    const __m256 vS33 = _mm256_mul_ps(_mm256_set1_ps(0.33f), vS), vFactor = _mm256_set1_ps(outFactor);
    unsigned j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256 tEnv = _mm256_load_ps(tEnvs + j);
        __m256 dB = vG;
        if constexpr (!AttackOff)
            dB = _mm256_add_ps(dB, _mm256_mul_ps(vA, tEnv));
        if constexpr (!SustainOff)
            dB = _mm256_sub_ps(_mm256_add_ps(dB, _mm256_mul_ps(vS, _mm256_load_ps(sustain + j))),
                               _mm256_mul_ps(vS33, tEnv));
        const __m256 x = _mm256_add_ps(_mm256_mul_ps(dB, _mm256_set1_ps(9.965784f)), _mm256_set1_ps(1200.0f));
        const __m256 xs = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(2400.0f));
        const __m256i h = _mm256_cvttps_epi32(xs);
        // As loadPairs: the indexes through memory, two pairs per 128-bit load pair.
        alignas(32) std::int32_t k[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(k), h);
        __asm__("" : "+m"(k));
        const float* base = s_gainPairs[1];
        auto pairs = [&](int first) __attribute__((target("avx"), always_inline)) {
            return _mm_loadh_pi(loadPair(base + 2 * static_cast<std::ptrdiff_t>(k[first])),
                                reinterpret_cast<const __m64*>(base + 2 * static_cast<std::ptrdiff_t>(k[first + 1])));
        };
        const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(pairs(0)), pairs(4), 1);
        const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(pairs(2)), pairs(6), 1);
        const __m256 value = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 slope = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm256_store_ps(gain + j,
                        _mm256_add_ps(value, _mm256_mul_ps(_mm256_sub_ps(xs, _mm256_cvtepi32_ps(h)), slope)));
        _mm256_store_ps(factor + j, vFactor);
    }
    return j;
}

template <bool AttackOff, bool SustainOff>
__attribute__((target("avx"), noinline)) unsigned gainsOf8(const float* tEnvs, const float* sustain, unsigned count,
                                                           const float* amounts, float outFactor, float* gain,
                                                           float* factor) noexcept
{
    return gainsOf8Body<AttackOff, SustainOff>(tEnvs, sustain, count, amounts, outFactor, gain, factor);
}
#endif

// Per lane, negative if the sign bit of d is set, else positive. Written with vector extensions:
// the intrinsic would need SSE4.1 in every function it is inlined through, while this builds as
// one blend wherever the final form has AVX.
inline __m128 bySignOf(__m128 negative, __m128 positive, __m128 d) noexcept
{
    using Lanes = std::int32_t __attribute__((vector_size(16)));
    return reinterpret_cast<__m128>(reinterpret_cast<Lanes>(d) < 0 ? reinterpret_cast<Lanes>(negative)
                                                                    : reinterpret_cast<Lanes>(positive));
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// For the AVX-512 form: max(x, e + step) in the low lane, for a follower e >= 0 of x >= 0 (x not a
// not-a-number) whose step is (x - e) times a fall coefficient of at most 0.5. Then e + step is at
// most x where x > e and at least x elsewhere, rounding and flushed results included, and a
// not-a-number e gives e + step as max() does, so x > e alone chooses as max() does. The compare
// runs beside the step and the add merges into x under its mask: the follower's chain loses the
// max() and one crossing between the pipes (about 11 to 8 cycles a frame). In assembly, as code
// with mask registers cannot be inlined through the forms' shared, baseline-built body.
template <class T>
__attribute__((always_inline)) inline T risenOrFallen(T x, T e, T step) noexcept
{
    T r = x;
    std::uint16_t mask;
    __asm__("vcmpss $0x1a, %[e], %[x], %[mask]\n\t" // not x > e (not greater, unordered, quiet)
            "vaddss %[step], %[e], %[r]%{%[mask]%}"
            : [r] "+v"(r), [mask] "=&Yk"(mask)
            : [x] "v"(x), [e] "v"(e), [step] "v"(step));
    return r;
}
#endif

// std::min(hi, std::max(lo, y)) and std::max(lo, y) without a branch: on a signal that crosses
// the limit often, a branch would be guessed wrong. maxss/minss pick as std::max/std::min do,
// not-a-number included (it gives lo).
inline float limited(float y, float lo, float hi) noexcept
{
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(y), _mm_set_ss(lo)), _mm_set_ss(hi)));
#else
    return std::min(hi, std::max(lo, y));
#endif
}

inline float atLeast(float y, float lo) noexcept
{
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(y), _mm_set_ss(lo)));
#else
    return std::max(lo, y);
#endif
}

// peak^0.1: the table between 0.0005 and 3, powf outside (powf(0, 0.1) is 0).
inline float compressed(float peak) noexcept
{
    if (peak >= 0.0005f && peak <= 3.0f) {
        const float pos = peak * 10000.0f;
        const int j = static_cast<int>(pos);
        const float* t = TranDes::s_cfmapVectorPower0p1;
        return t[j] + (t[j + 1] - t[j]) * (pos - static_cast<float>(j));
    }
    return std::pow(peak, 0.1f);
}

// level[i] = 0.7 x compressed(level[i]), four at a time where the table serves all four.
__attribute__((always_inline)) inline void compressLevels(float* level, unsigned count) noexcept
{
    unsigned i = 0;
#if defined(__SSE2__)
    const float* t = TranDes::s_cfmapVectorPower0p1;
    for (; i + 4 <= count; i += 4) {
        const __m128 peak = _mm_loadu_ps(level + i);
        const __m128 inside =
            _mm_and_ps(_mm_cmpge_ps(peak, _mm_set1_ps(0.0005f)), _mm_cmple_ps(peak, _mm_set1_ps(3.0f)));
        if (_mm_movemask_ps(inside) != 0xF) {
            for (unsigned k = i; k < i + 4; ++k)
                level[k] = 0.7f * compressed(level[k]);
            continue;
        }
        const __m128 pos = _mm_mul_ps(peak, _mm_set1_ps(10000.0f));
        const __m128i j = _mm_cvttps_epi32(pos);
        // T[j] and T[j + 1] per lane.
        __m128 at, next;
        loadPairs<1>(t, j, at, next);
        const __m128 e = _mm_add_ps(at, _mm_mul_ps(_mm_sub_ps(next, at), _mm_sub_ps(pos, _mm_cvtepi32_ps(j))));
        _mm_storeu_ps(level + i, _mm_mul_ps(_mm_set1_ps(0.7f), e));
    }
#endif
    for (; i < count; ++i)
        level[i] = 0.7f * compressed(level[i]);
}

const struct TableFiller {
    TableFiller() { TranDes::initTables(); }
} s_tableFiller;

} // namespace

void TranDes::initTables() noexcept
{
    static std::once_flag filled;
    std::call_once(filled, [] {
        for (int j = 0; j < kPowerTableSize; ++j)
            s_cfmapVectorPower0p1[j] = static_cast<float>(std::pow(j / 10000.0, 0.1));
#if defined(__SSE2__)
        AB::ExpTable::init();
        const auto& t = AB::ExpTable::m_fExpTable;
        for (int j = 0; j + 1 < kPowerTableSize; ++j) {
            s_powerPairs[j][0] = s_cfmapVectorPower0p1[j];
            s_powerPairs[j][1] = s_cfmapVectorPower0p1[j + 1] - s_cfmapVectorPower0p1[j];
        }
        s_gainPairs[0][0] = s_gainPairs[0][1] = 0.0f;
        for (int j = 0; j < AB::ExpTable::kNumEntries; ++j) {
            s_gainPairs[j + 1][0] = t[j][0];
            s_gainPairs[j + 1][1] = t[j][1];
        }
#endif
    });
}

// Every processing form by mode: for the baseline, for AVX and for AVX-512VL.
#define TRANDES_FORMS(F) \
    F(0), F(1), F(2), F(3), F(4), F(5), F(6), \
    F(7), F(8), F(9), F(10), F(11), F(12), F(13), \
    F(14), F(15), F(16), F(17), F(18), F(19), F(20), \
    F(21), F(22), F(23), F(24), F(25), F(26), F(27), \
    F(28), F(29), F(30), F(31), F(32), F(33), F(34), \
    F(35), F(36), F(37), F(38), F(39), F(40), F(41), \
    F(42), F(43), F(44), F(45), F(46), F(47), F(48), \
    F(49), F(50), F(51), F(52), F(53), F(54), F(55), \
    F(56), F(57), F(58), F(59), F(60), F(61), F(62), \
    F(63)
#define TRANDES_PLAIN(n) &TranDes::processAudio<n>
#define TRANDES_VEX(n) &TranDes::processAudioVex<n>
#define TRANDES_EVEX(n) &TranDes::processAudioEvex<n>
#define TRANDES_EVEX_MONO(n) &TranDes::processAudioEvexMono<n>
const TranDes::Variant TranDes::s_variants[kNumModes] = {TRANDES_FORMS(TRANDES_PLAIN)};
const TranDes::Variant TranDes::s_variantsVex[kNumModes] = {TRANDES_FORMS(TRANDES_VEX)};
const TranDes::Variant TranDes::s_variantsEvex[kNumModes] = {TRANDES_FORMS(TRANDES_EVEX)};
const TranDes::Variant TranDes::s_variantsEvexMono[kNumModes] = {TRANDES_FORMS(TRANDES_EVEX_MONO)};
#undef TRANDES_EVEX_MONO
#undef TRANDES_EVEX
#undef TRANDES_VEX
#undef TRANDES_PLAIN
#undef TRANDES_FORMS

TranDes::TranDes() noexcept
{
    // A core built during another unit's static initialisation still finds both tables filled.
    initTables();
    AB::ExpTable::init();
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // also when built during static initialisation
    if (__builtin_cpu_supports("avx"))
        m_variants = s_variantsVex;
    m_fewChannelVariants = m_monoVariants = m_variants;
    m_bEvex = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    if (m_bEvex) {
        m_fewChannelVariants = s_variantsEvex;
        m_monoVariants = s_variantsEvexMono;
    }
#endif
    setEnvelopesToRest();
    m_Smoother = AB::SmoothingToolbox<8>{};
    m_Smoother.rampSteps = 0;
}

bool TranDes::onInit()
{
    m_Smoother = AB::SmoothingToolbox<8>{};
    m_Smoother.rampSteps = 0;
    return true;
}

bool TranDes::onSetSampleRate(float sampleRate, int controlBlock)
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        m_fSampleRate = sampleRate;
    else if (!(m_fSampleRate > 0.0f))
        m_fSampleRate = kFallbackRate;
    const float rate = m_fSampleRate;
    const int block = std::max(1, controlBlock);

    // Computed in double and bounded, so that no rate makes the conversion overflow.
    const double ticks = std::floor(0.02 * static_cast<double>(rate) / block + 0.5);
    const int n = ticks < 1.0 ? 1 : static_cast<int>(std::min(ticks, 1.0e6));
    m_Smoother.rampSteps = n;
    m_Smoother.stepFactor = 1.0f / static_cast<float>(static_cast<double>(n) * block);

    const float T = 1.0f / rate;
    m_fSamplePeriod = T;

    m_fFastRise = envCoefficient(1.18e-5f, rate);
    m_fFastRiseSmooth = envCoefficient(3.13e-5f, rate);
    m_fFastFall = envCoefficient(0.066f, rate);
    m_fFastFallSmooth = envCoefficient(0.066f, rate);
    m_fSlowRise = envCoefficient(0.00677f, rate);
    m_fSlowRiseSmooth = envCoefficient(0.008124f, rate);
    m_fSlowFall = envCoefficient(0.066f, rate);
    m_fSlowFallSmooth = envCoefficient(0.066f, rate);
    m_fTransientFall = envCoefficient(0.008031f, rate);
    m_fTransientFallSmooth = envCoefficient(0.007795f, rate);
    m_fPeakFall = envCoefficient(0.05f, rate);
    m_fBodyRise = envCoefficient(0.0005f, rate);
    m_fBodyFall = envCoefficient(0.05f, rate);
    m_fTailRise = envCoefficient(0.00012f, rate);
    m_fTailFall = envCoefficient(1.7f, rate);
    const float rise[2][4] = {{m_fFastRise, m_fSlowRise, m_fBodyRise, m_fTailRise},
                              {m_fFastRiseSmooth, m_fSlowRiseSmooth, m_fBodyRise, m_fTailRise}};
    const float fall[2][4] = {{m_fFastFall, m_fSlowFall, m_fBodyFall, m_fTailFall},
                              {m_fFastFallSmooth, m_fSlowFallSmooth, m_fBodyFall, m_fTailFall}};
    std::copy(&rise[0][0], &rise[0][0] + 8, &m_afRise[0][0]);
    std::copy(&fall[0][0], &fall[0][0] + 8, &m_afFall[0][0]);

    float q = warp(31.415928f, rate, T);
    m_fDcB0 = 1.0f / (1.0f + q);
    m_fDcB1 = -1.0f / (1.0f + q);
    m_fDcA1 = (q - 1.0f) / (1.0f + q);
    {
        // c^2 is exact in double, c^4 within 2^-53; each float part then leaves a remainder
        // that the float after it holds to 2^-24 of itself.
        const double c = -static_cast<double>(m_fDcA1);
        const double c2 = c * c, c4 = c2 * c2;
        auto high = [](double v) { return static_cast<float>(v); };
        auto low = [](double v) { return static_cast<float>(v - static_cast<double>(static_cast<float>(v))); };
        m_DcStep = {m_fDcB0, m_fDcB1, static_cast<float>(c), high(c2), low(c2), high(c4), low(c4)};
    }

    // The AVX-512 build's peak and transient followers choose as max() does while their fall
    // coefficients are at most 0.5 (any rate above 178 Hz).
    if (m_bEvex) {
        const bool evex = std::max({m_fPeakFall, m_fTransientFall, m_fTransientFallSmooth}) <= 0.5f;
        m_fewChannelVariants = evex ? s_variantsEvex : m_variants;
        m_monoVariants = evex ? s_variantsEvexMono : m_variants;
    }

    q = warp(12.566371f, rate, T);
    m_fTrB0 = 1.0f / (1.0f + q);
    m_fTrB1 = -1.0f / (1.0f + q);
    m_fTrA1 = (q - 1.0f) / (1.0f + q);

    q = warp(942.47784f, rate, T);
    m_fLpB0 = q / (1.0f + q);
    m_fLpB1 = q / (1.0f + q);
    m_fLpA1 = (q - 1.0f) / (1.0f + q);
    return true;
}

void TranDes::updateSwitches() noexcept
{
    m_uSwitches = (m_bSmooth ? kModeSmooth : 0u) | (m_bAttackOff ? kModeAttackOff : 0u) |
                  (m_bSustainOff ? kModeSustainOff : 0u) | (m_bFade ? kModeFade : 0u) | (m_bClip ? kModeClip : 0u);
}

void TranDes::setEnvelopesToRest() noexcept
{
    m_afEnv[0] = kRestFast;
    m_afEnv[1] = kRestSlow;
    m_afEnv[2] = kRestBody;
    m_afEnv[3] = kRestTail;
    m_fEnvTransient = 0.0f;
    m_fEnvPeak = kRestPeak;
}

void TranDes::onReset()
{
    std::fill(std::begin(m_aDetState), std::end(m_aDetState), HighPassState{});
    std::fill(std::begin(m_aOutState), std::end(m_aOutState), HighPassState{});
    m_fTrX1 = m_fTrY1 = 0.0f;
    m_fLpX1 = m_fLpY1 = 0.0f;
    setEnvelopesToRest();
}

void TranDes::onResume()
{
    m_suspended = false;
    // Settings made meanwhile take effect at once; the increments go too, so a ramp cut short
    // cannot carry a value past its target before the next tick.
    m_Smoother.jumpToTargets();
    m_fActiveGain = 1.0f;
    m_Smoother.setTarget(kFadeSlot, 1.0f);
}

void TranDes::onSuspend()
{
    m_suspended = true;
    m_fActiveGain = 0.0f;
    m_Smoother.setTarget(kFadeSlot, 0.0f);
}

void TranDes::setParameter(unsigned index, float value)
{
    if (index < kNumParameters) {
        m_afParams[index] = value;
        switch (index) {
        case kAttack: m_Smoother.setTarget(0, (value - 0.5f) * 120.0f * 2.0f); break;
        case kSustain: m_Smoother.setTarget(1, (value - 0.5f) * 115.0f * 2.0f); break;
        case kGain: m_Smoother.setTarget(2, (value - 0.5f) * 2.0f * (value < 0.5f ? 24.0f : 6.0f)); break;
        case kClip: m_bClip = value > 0.5f; break;
        case kAttackOff: m_bAttackOff = value > 0.5f; break;
        case kSustainOff: m_bSustainOff = value > 0.5f; break;
        case kSmooth: m_bSmooth = value > 0.5f; break;
        case kFade: m_bFade = value > 0.5f; break;
        default: break;
        }
        updateSwitches();
    }
    if (m_suspended) {
        m_Smoother.jumpToTargets();
        m_Smoother.startFlag = true;
        m_Smoother.state = AB::SmoothingToolbox<8>::kWaiting;
    }
}

void TranDes::clone(const IDSPCore4Tessora* other)
{
    const auto* src = dynamic_cast<const TranDes*>(other);
    if (src == nullptr || src == this)
        return;
    std::copy(std::begin(src->m_afParams), std::end(src->m_afParams), std::begin(m_afParams));
    for (int slot : kSmoothSlots)
        m_Smoother.targets[slot] = src->m_Smoother.targets[slot];
    m_Smoother.targets[kFadeSlot] = src->m_Smoother.targets[kFadeSlot];
    m_bClip = src->m_bClip;
    m_bAttackOff = src->m_bAttackOff;
    m_bSustainOff = src->m_bSustainOff;
    m_bSmooth = src->m_bSmooth;
    m_bFade = src->m_bFade;
    updateSwitches();
    m_Smoother.startFlag = true;
    m_Smoother.state = AB::SmoothingToolbox<8>::kWaiting;
}

float TranDes::UnityToDisp(eParameters p, float unity) noexcept
{
    switch (p) {
    case kAttack:
    case kSustain: return (unity - 0.5f) * 100.0f * 2.0f;
    case kGain: return (unity - 0.5f) * 2.0f * (unity < 0.5f ? 24.0f : 6.0f);
    default: return -1.0f;
    }
}

float TranDes::DispToUnity(eParameters p, float display) noexcept
{
    switch (p) {
    case kAttack:
    case kSustain: return display / 200.0f + 0.5f;
    case kGain: return display < 0.0f ? (display / 24.0f + 1.0f) * 0.5f : display / 12.0f + 0.5f;
    default: return -1.0f;
    }
}

void TranDes::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    const unsigned M = (m_Smoother.active ? kModeRamp : 0u) | m_uSwitches;
    const unsigned n = std::min(m_numInputChannels, m_numOutputChannels);
    (this->*(n == 1 ? m_monoVariants : n == 2 ? m_fewChannelVariants : m_variants)[M])(in, out, frames);
}

// Each call runs in chunks of up to kChunk frames through three passes: the level of every frame,
// the gain and output factor of every frame, the output of every channel. Each pass keeps only its
// own recursions in its loop, so the processor overlaps frames instead of waiting on the long
// chain from level to gain within one frame; the arithmetic per frame is the same. The state
// lives in locals: the output arrays could alias any float member, which would otherwise force
// every member back to memory after each store.
template <unsigned M>
void TranDes::processAudio(const float* const* in, float* const* out, unsigned frames) noexcept
{
    run<M, false, false>(in, out, frames);
}

template <unsigned M>
__attribute__((target("avx"))) void TranDes::processAudioVex(const float* const* in, float* const* out,
                                                             unsigned frames) noexcept
{
    run<M, true, false>(in, out, frames);
}

template <unsigned M>
TRANDES_EVEX_TARGET void
TranDes::processAudioEvex(const float* const* in, float* const* out, unsigned frames) noexcept
{
    run<M, true, true>(in, out, frames);
}

template <unsigned M>
TRANDES_EVEX_TARGET void
TranDes::processAudioEvexMono(const float* const* in, float* const* out, unsigned frames) noexcept
{
    run<M, true, true, 1>(in, out, frames);
}

template <unsigned M, bool Vex, bool Evex, unsigned NC>
__attribute__((always_inline)) inline void TranDes::run(const float* const* in, float* const* out,
                                                        unsigned frames) noexcept
{
    const unsigned n = NC != 0 ? NC : std::min({m_numInputChannels, m_numOutputChannels, kMaxChannels});
    alignas(32) float level[kChunk];
    alignas(32) float gain[kChunk];
    alignas(32) float factor[kChunk];
    constexpr bool clip = (M & kModeClip) != 0;
    for (unsigned pos = 0; pos < frames; pos += kChunk) {
        const unsigned count = std::min(kChunk, frames - pos);
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Vex) {
            if (n == 2) {
                // The whole groups of both channels at once, the last frames as detect and
                // output take them. The output pair writes both channels group by group, so it
                // runs only where no output overlaps another channel's input or output: there
                // the channel-by-channel order is the one that counts.
                const unsigned whole = count & ~3u;
                if (whole != 0)
                    detectPair(in, pos, whole, level);
                if (whole != count)
                    detect<2>(in, pos + whole, count - whole, 2, level + whole);
                shape<M, Vex, Evex, NC == 1>(level, count, gain, factor);
                const auto apart = [count](const float* a, const float* b) {
                    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
                    const std::uintptr_t bytes = sizeof(float) * count;
                    return x + bytes <= y || y + bytes <= x;
                };
                if (whole != 0 && apart(out[0] + pos, in[1] + pos) && apart(out[1] + pos, in[0] + pos) &&
                    apart(out[0] + pos, out[1] + pos)) {
                    outputPair<clip>(in, out, pos, whole, gain, factor);
                    if (whole != count)
                        output<2, clip>(in, out, pos + whole, count - whole, 2, gain + whole, factor + whole);
                } else {
                    output<2, clip>(in, out, pos, count, 2, gain, factor);
                }
                continue;
            }
        }
        if constexpr (Evex) {
            if (n == 1) {
                // Eight frames at a time, the last frames as detect and output take them.
                const unsigned done =
                    NC == 1 ? detectWideBody(in[0] + pos, count, level) : detectWide(in[0] + pos, count, level);
                if (done != count)
                    detect<1>(in, pos + done, count - done, 1, level + done);
                shape<M, Vex, Evex, NC == 1>(level, count, gain, factor);
                const unsigned written = NC == 1 ? outputWideBody<clip>(in[0] + pos, out[0] + pos, count, gain, factor)
                                                 : outputWide<clip>(in[0] + pos, out[0] + pos, count, gain, factor);
                if (written != count)
                    output<1, clip>(in, out, pos + written, count - written, 1, gain + written, factor + written);
                continue;
            }
        }
#endif
        switch (n) {
        case 0: std::fill(level, level + count, 0.0f); break; // no channels: a level of 0
        case 1: detect<1>(in, pos, count, 1, level); break;
        case 2: detect<2>(in, pos, count, 2, level); break;
        default: detect<0>(in, pos, count, n, level); break;
        }
        shape<M, Vex, Evex, NC == 1>(level, count, gain, factor);
        switch (n) {
        case 0: break;
        case 1: output<1, clip>(in, out, pos, count, 1, gain, factor); break;
        case 2: output<2, clip>(in, out, pos, count, 2, gain, factor); break;
        default: output<0, clip>(in, out, pos, count, n, gain, factor); break;
        }
    }
}

// One channel's 10 Hz high-pass, four frames per step of its recursion. Every frame gets the same
// operations whether it falls in a group of four or in the tail, so the result does not depend
// on how the frames are split into calls.
template <class In4, class In4Before, class In1, class Out4, class Out1>
__attribute__((always_inline)) inline void TranDes::highPass(HighPassState& state, unsigned count, In4 in4,
                                                             In4Before in4Before, In1 in1, Out4 out4,
                                                             Out1 out1) const noexcept
{
    const HighPass4 k = m_DcStep;
    const __m128 b0 = _mm_set1_ps(k.b0), b1 = _mm_set1_ps(k.b1), c = _mm_set1_ps(k.c);
    const __m128 c2 = _mm_set1_ps(k.c2), c2Low = _mm_set1_ps(k.c2Low);
    const __m128 c4 = _mm_set1_ps(k.c4), c4Low = _mm_set1_ps(k.c4Low);
    __m128 yPrev = _mm_load_ps(state.y); // y[i-4..i-1]
    __m128 vPrev = _mm_load_ps(state.v); // v[i-4..i-1]
    __m128 uPrev = _mm_set1_ps(state.u1); // lane 3: u[i-1]
    __m128 xPrev = _mm_set1_ps(state.x1); // lane 3: x[i-1]
    unsigned i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 x = in4(i);
        __m128 x1; // x[i-1..i+2]
        if (i == 0 || !in4Before(i, x1)) {
            const __m128 xt = _mm_shuffle_ps(xPrev, x, _MM_SHUFFLE(0, 0, 3, 3));
            x1 = _mm_shuffle_ps(xt, x, _MM_SHUFFLE(2, 1, 2, 0));
        }
        const __m128 u = _mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1));
        const __m128 ut = _mm_shuffle_ps(uPrev, u, _MM_SHUFFLE(0, 0, 3, 3));
        const __m128 u1 = _mm_shuffle_ps(ut, u, _MM_SHUFFLE(2, 1, 2, 0)); // u[i-1..i+2]
        const __m128 v = _mm_add_ps(u, _mm_mul_ps(c, u1));
        const __m128 v2 = _mm_shuffle_ps(vPrev, v, _MM_SHUFFLE(1, 0, 3, 2)); // v[i-2..i+1]
        const __m128 w = _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(c2Low, v2)), _mm_mul_ps(c2, v2));
        const __m128 y = _mm_add_ps(_mm_add_ps(w, _mm_mul_ps(c4Low, yPrev)), _mm_mul_ps(c4, yPrev));
        out4(i, y);
        yPrev = y;
        vPrev = v;
        uPrev = u;
        xPrev = x;
    }
    // The last frames one at a time, with the lanes' operations.
    alignas(16) float yb[8], vb[8];
    _mm_store_ps(yb, yPrev);
    _mm_store_ps(vb, vPrev);
    float up = _mm_cvtss_f32(_mm_shuffle_ps(uPrev, uPrev, _MM_SHUFFLE(3, 3, 3, 3)));
    float xp = _mm_cvtss_f32(_mm_shuffle_ps(xPrev, xPrev, _MM_SHUFFLE(3, 3, 3, 3)));
    unsigned j = 4;
    for (; i < count; ++i, ++j) {
        const float x = in1(i);
        const float u = k.b0 * x + k.b1 * xp;
        const float v = u + k.c * up;
        const float w = (v + k.c2Low * vb[j - 2]) + k.c2 * vb[j - 2];
        const float y = (w + k.c4Low * yb[j - 4]) + k.c4 * yb[j - 4];
        vb[j] = v;
        yb[j] = y;
        up = u;
        xp = x;
        out1(i, y);
    }
    for (unsigned l = 0; l < 4; ++l) {
        state.y[l] = yb[j - 4 + l];
        state.v[l] = vb[j - 4 + l];
    }
    state.u1 = up;
    state.x1 = xp;
}

// The 10 Hz high-passed input of every channel, its largest magnitude, and 0.7 x that ^ 0.1.
// NC: a fixed channel count (1, 2) or 0 for n.
template <unsigned NC>
__attribute__((always_inline)) inline void TranDes::detect(const float* const* in, unsigned pos, unsigned count,
                                                           unsigned n, float* level) noexcept
{
    const unsigned channels = NC != 0 ? NC : n;
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // The largest magnitude starts at 0 and takes each channel in turn; maxps/maxss keep the
    // level against a not-a-number.
    for (unsigned ch = 0; ch < channels; ++ch) {
        const float* src = in[ch] + pos;
        const bool first = ch == 0;
        highPass(
            m_aDetState[ch], count, [&](unsigned i) __attribute__((always_inline)) { return _mm_loadu_ps(src + i); },
            [&](unsigned i, __m128& x1) __attribute__((always_inline)) {
                x1 = _mm_loadu_ps(src + i - 1);
                return true;
            },
            [&](unsigned i) __attribute__((always_inline)) { return src[i]; },
            [&](unsigned i, __m128 y) __attribute__((always_inline)) {
                const __m128 before = first ? _mm_setzero_ps() : _mm_load_ps(level + i);
                _mm_store_ps(level + i, _mm_max_ps(_mm_and_ps(y, magnitude), before));
            },
            [&](unsigned i, float y) __attribute__((always_inline)) {
                level[i] = atLeast(std::fabs(y), first ? 0.0f : level[i]);
            });
    }
    compressLevels(level, count);
}

// The followers of the level in three stages: (1) the five followers of the level, then from
// them the transient curve and the sustain signal, (2) the transient high-pass, rectifier and
// follower (in smooth mode with its low-pass), (3) the gain in dB, its linear factor and the
// output factor, where the smoothed values advance. Each stage's recursions are short, but in one
// frame they form a long chain. So frames go in groups of four: the group's followers, each
// followed by stage 2 on the matching frame of the group before (so that the two chains advance
// side by side; two groups before and with the curves one group behind in the AVX forms out of
// smooth mode), then the group's curves four lanes at once; stage 3 follows, four frames at a
// time unless ramping, inside that loop or as a pass of its own. Every stage sees its frames in
// order and does the same arithmetic per frame as the frame-by-frame form.
template <unsigned M, bool Vex, bool Evex, bool Mono>
__attribute__((always_inline)) inline void TranDes::shape(const float* level, unsigned count, float* gain,
                                                          float* factor) noexcept
{
    constexpr bool ramp = (M & kModeRamp) != 0;
    constexpr bool smooth = (M & kModeSmooth) != 0;
    constexpr bool attackOff = (M & kModeAttackOff) != 0;
    constexpr bool sustainOff = (M & kModeSustainOff) != 0;
    constexpr bool fade = (M & kModeFade) != 0;
    constexpr float th = smooth ? 0.0732f : 0.0744f;
    constexpr float g1 = smooth ? 1.9843f : 1.1417f;
    constexpr float off = smooth ? -0.111f : -0.0504f;
    if (count == 0)
        return;

    alignas(32) float sustain[kChunk];
    alignas(32) float tEnvs[kChunk];

    // Stage 1.
    const float peakFall = m_fPeakFall;
#if defined(__SSE2__)
    // The four rise/fall followers side by side in one vector (fast, slow, body, tail): the same
    // operations per lane as one at a time, so the same results.
    __m128 env = _mm_load_ps(m_afEnv);
    const __m128 rise = _mm_load_ps(m_afRise[smooth]);
    const __m128 fall = _mm_load_ps(m_afFall[smooth]);
    const __m128 zero = _mm_setzero_ps();
    const __m128 vPeakFall = _mm_set_ss(peakFall);
    __m128 peak = _mm_set_ss(m_fEnvPeak);
    alignas(16) float envs[kChunk][4];
    alignas(16) float peaks[kChunk];
    alignas(16) float hpIn[kChunk];
    // Lane 3: the transient curve of the frame before.
    __m128 trLast = _mm_set1_ps(m_fTrX1);
    const __m128 vTrB0 = _mm_set1_ps(m_fTrB0), vTrB1 = _mm_set1_ps(m_fTrB1);
    // The recursions of stage 1: the followers of frame i, kept for the curves.
    auto follow = [&](unsigned i) __attribute__((always_inline)) {
        // The AVX forms load the level into every lane at once, which takes no shuffle; the peak
        // uses the low lane only.
        const __m128 a1 = Vex ? _mm_set1_ps(level[i]) : _mm_load_ss(level + i);
        const __m128 a = Vex ? a1 : _mm_shuffle_ps(a1, a1, 0);
        const __m128 d = _mm_sub_ps(a, env);
        if constexpr (Vex) {
            // The coefficient by the sign bit of d (one blend): the followers' chain, which
            // bounds the mono path, loses the max() and a multiply and an add leave the pipes.
            // It picks as d > 0 does but at d = +0 and at a not-a-number d; there both
            // coefficients give the same product, as none is infinite at a rate above 2e-34 Hz.
            const __m128 k = bySignOf(fall, rise, d);
            env = _mm_add_ps(env, _mm_mul_ps(k, d));
        } else {
            // Every rise coefficient is at least its fall coefficient (a shorter time at the
            // same rate), so for d > 0 the risen value is the larger one and for d <= 0 the
            // fallen one: max() of the two chooses as the sign of d does, rounding included.
            env = _mm_max_ps(_mm_add_ps(env, _mm_mul_ps(rise, d)), _mm_add_ps(env, _mm_mul_ps(fall, d)));
        }
        // A new peak is taken as it is, else the peak falls toward the level; max() chooses the
        // same, as with a fall coefficient below 1 (any rate above 14 Hz) the fallen value never
        // passes the level, rounding included.
        if constexpr (Evex)
            peak = risenOrFallen(a1, peak, _mm_mul_ss(_mm_sub_ss(a1, peak), vPeakFall));
        else
            peak = _mm_max_ss(a1, _mm_add_ss(peak, _mm_mul_ss(_mm_sub_ss(a1, peak), vPeakFall)));
        _mm_store_ps(envs[i], env);
        _mm_store_ss(peaks + i, peak);
    };
    // The transient curve and the sustain signal from the followers: (fast, slow, body, tail,
    // peak) of the frames in the lanes, per lane the same operations as one frame alone.
    auto curves = [&](__m128 fast, __m128 slow, __m128 body, __m128 tail, __m128 pk, __m128& trOut,
                      __m128& sOut) __attribute__((always_inline)) {
        __m128 tr = _mm_sub_ps(fast, slow);
        // Above the threshold the curve steepens. The AVX forms pick tr x g1 or tr by the mask
        // (one blend); the baseline multiplies by max(mask & g1, 1), which is g1 where steep,
        // else 1 (g1 > 1 in both modes), and times 1 is exact.
        static_assert(g1 > 1.0f);
        const __m128 steep = _mm_cmpgt_ps(tr, _mm_set1_ps(th));
        if constexpr (Vex)
            tr = bySignOf(_mm_mul_ps(tr, _mm_set1_ps(g1)), tr, steep);
        else
            tr = _mm_mul_ps(tr, _mm_max_ps(_mm_and_ps(steep, _mm_set1_ps(g1)), _mm_set1_ps(1.0f)));
        tr = _mm_add_ps(tr, _mm_set1_ps(off));
        trOut = _mm_min_ps(_mm_max_ps(tr, zero), _mm_set1_ps(0.12f));
        const __m128 big = _mm_set1_ps(10000.0f);
        const __m128 u = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_sub_ps(pk, body), _mm_set1_ps(0.04f)), zero), big);
        sOut = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_sub_ps(tail, body), u), zero), big);
    };
    auto curve4 = [&](unsigned i) __attribute__((always_inline)) {
        __m128 fast = _mm_load_ps(envs[i]), slow = _mm_load_ps(envs[i + 1]);
        __m128 body = _mm_load_ps(envs[i + 2]), tail = _mm_load_ps(envs[i + 3]);
        _MM_TRANSPOSE4_PS(fast, slow, body, tail);
        __m128 tr, su;
        curves(fast, slow, body, tail, _mm_load_ps(peaks + i), tr, su);
        // The feed-forward half of the transient high-pass, trB0 x tr + trB1 x (the frame
        // before's tr), four lanes at once: stage 2 then keeps only its feedback on the chain.
        // (trLast[3], tr[0..2]): one palignr where the form has it, two shuffles in the baseline.
        const __m128 before = __builtin_shufflevector(trLast, tr, 3, 4, 5, 6);
        _mm_store_ps(hpIn + i, _mm_add_ps(_mm_mul_ps(vTrB0, tr), _mm_mul_ps(vTrB1, before)));
        trLast = tr;
        _mm_store_ps(sustain + i, su);
    };
    auto curve1 = [&](unsigned i) __attribute__((always_inline)) {
        const __m128 e = _mm_load_ps(envs[i]);
        __m128 tr, su;
        curves(e, _mm_shuffle_ps(e, e, _MM_SHUFFLE(1, 1, 1, 1)), _mm_shuffle_ps(e, e, _MM_SHUFFLE(2, 2, 2, 2)),
               _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 3, 3, 3)), _mm_load_ss(peaks + i), tr, su);
        const __m128 before = _mm_shuffle_ps(trLast, trLast, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_store_ss(hpIn + i, _mm_add_ss(_mm_mul_ss(vTrB0, tr), _mm_mul_ss(vTrB1, before)));
        trLast = _mm_shuffle_ps(tr, tr, 0);
        _mm_store_ss(sustain + i, su);
    };
#else
    float trCurve[kChunk];
    const float fastRise = smooth ? m_fFastRiseSmooth : m_fFastRise;
    const float fastFall = smooth ? m_fFastFallSmooth : m_fFastFall;
    const float slowRise = smooth ? m_fSlowRiseSmooth : m_fSlowRise;
    const float slowFall = smooth ? m_fSlowFallSmooth : m_fSlowFall;
    const float bodyRise = m_fBodyRise, bodyFall = m_fBodyFall, tailRise = m_fTailRise, tailFall = m_fTailFall;
    float envFast = m_afEnv[0], envSlow = m_afEnv[1], envBody = m_afEnv[2], envTail = m_afEnv[3];
    float envPeak = m_fEnvPeak;
    auto stage1 = [&](unsigned i) __attribute__((always_inline)) {
        const float a = level[i];
        float d = a - envFast;
        envFast += (d > 0.0f ? fastRise : fastFall) * d;
        d = a - envSlow;
        envSlow += (d > 0.0f ? slowRise : slowFall) * d;
        d = a - envBody;
        envBody += (d > 0.0f ? bodyRise : bodyFall) * d;
        d = a - envTail;
        envTail += (d > 0.0f ? tailRise : tailFall) * d;
        if (a > envPeak)
            envPeak = a;
        else
            envPeak += (a - envPeak) * peakFall;
        float tr = envFast - envSlow;
        if (tr > th)
            tr = tr * g1;
        tr = tr + off;
        trCurve[i] = std::min(0.12f, std::max(0.0f, tr));
        const float u = std::min(10000.0f, std::max(0.0f, envPeak - envBody - 0.04f));
        sustain[i] = std::min(10000.0f, std::max(0.0f, envTail - envBody - u));
    };
#endif

    // Stage 2.
#if defined(__SSE2__)
    const float trA1 = m_fTrA1;
    float trY1 = m_fTrY1;
#else
    const float trB0 = m_fTrB0, trB1 = m_fTrB1, trA1 = m_fTrA1;
    float trX1 = m_fTrX1, trY1 = m_fTrY1;
#endif
    const float lpB0 = m_fLpB0, lpB1 = m_fLpB1, lpA1 = m_fLpA1;
    const float transientFall = smooth ? m_fTransientFallSmooth : m_fTransientFall;
    float lpX1 = m_fLpX1, lpY1 = m_fLpY1;
    float envTransient = m_fEnvTransient;
    auto stage2 = [&](unsigned i) __attribute__((always_inline)) {
#if defined(__SSE2__)
        const float hp = hpIn[i] - trA1 * trY1;
#else
        const float tr = trCurve[i];
        const float hp = trB0 * tr + trB1 * trX1 - trA1 * trY1;
        trX1 = tr;
#endif
        trY1 = hp;
        const float r = smooth ? limited(hp, 0.0f, 10000.0f) : std::fabs(hp);
        // As the peak follower: max() takes a new peak, else the fallen value (exact while the
        // fall coefficient is below 1, at any rate above 87 Hz).
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Evex)
            envTransient = risenOrFallen(r, envTransient, (r - envTransient) * transientFall);
        else
#endif
            envTransient = std::max(r, envTransient + (r - envTransient) * transientFall);
        float tEnv = envTransient;
        if constexpr (smooth) {
            const float lp = lpB0 * envTransient + lpB1 * lpX1 - lpA1 * lpY1;
            lpX1 = envTransient;
            lpY1 = lp;
            tEnv = lp;
        }
        tEnvs[i] = tEnv;
    };

    // Stage 3.
    alignas(16) float cur[8], inc[8];
    for (int k = 0; k < 8; ++k) {
        cur[k] = m_Smoother.current[k];
        inc[k] = m_Smoother.increments[k];
    }
    const float activeGain = m_fActiveGain;
    auto stage3 = [&](unsigned i) __attribute__((always_inline)) {
        if constexpr (ramp)
            for (int k = 0; k < 8; ++k)
                cur[k] += inc[k];
        const float A = cur[0], S = cur[1], G = cur[2];
        const float tEnv = tEnvs[i];
        float dB = G;
        if constexpr (!attackOff)
            dB = dB + A * tEnv;
        if constexpr (!sustainOff)
            dB = dB + S * sustain[i] - 0.33f * S * tEnv;
        gain[i] = gainOf(dB);
        factor[i] = fade ? cur[kFadeSlot] : activeGain;
    };

#if defined(__SSE2__)
    // Stage 3 of four frames when not ramping. It runs inside the loop of the first two stages,
    // two groups behind them, so that its work fills the time the chains leave: in smooth mode
    // (stage 2 has the low-pass too) and in the baseline form (its followers keep the max()).
    // Otherwise the followers' chain is short enough that the work inside only delays it
    // (measured 3 % slower on one channel), and stage 3 runs after the loop.
    const __m128 vA = _mm_set1_ps(cur[0]), vS = _mm_set1_ps(cur[1]), vG = _mm_set1_ps(cur[2]);
    const __m128 vS33 = _mm_set1_ps(0.33f * cur[1]);
    const __m128 vFactor = _mm_set1_ps(fade ? cur[kFadeSlot] : activeGain);
    auto gain4 = [&](unsigned j) __attribute__((always_inline)) {
        const __m128 tEnv = _mm_load_ps(tEnvs + j);
        __m128 dB = vG;
        if constexpr (!attackOff)
            dB = _mm_add_ps(dB, _mm_mul_ps(vA, tEnv));
        if constexpr (!sustainOff)
            dB = _mm_sub_ps(_mm_add_ps(dB, _mm_mul_ps(vS, _mm_load_ps(sustain + j))), _mm_mul_ps(vS33, tEnv));
        _mm_store_ps(gain + j, gainsOf(dB));
        _mm_store_ps(factor + j, vFactor);
    };
    unsigned gained = 0; // frames whose gain is stored
    const unsigned whole = count & ~3u;
    // The AVX forms out of smooth mode run the curves one group behind their followers and
    // stage 2 two groups behind: the curves' work then finds its inputs ready and fills the
    // time the chains leave instead of competing with them as the group's last follower
    // completes (about 1.5 % on one channel).
    constexpr bool behind = Vex && !smooth;
    constexpr unsigned lag = behind ? 8 : 4; // frames from a follower to its stage 2
    if constexpr (behind) {
        if (whole != 0) {
            follow(0);
            follow(1);
            follow(2);
            follow(3);
        }
        if (whole > 4) {
            follow(4);
            follow(5);
            follow(6);
            follow(7);
            curve4(0);
        }
        for (unsigned g = 8; g < whole; g += 4) {
            follow(g);
            stage2(g - 8);
            follow(g + 1);
            stage2(g - 7);
            follow(g + 2);
            stage2(g - 6);
            follow(g + 3);
            stage2(g - 5);
            curve4(g - 4);
        }
        if (whole != 0)
            curve4(whole - 4);
    } else {
        if (whole != 0) {
            follow(0);
            follow(1);
            follow(2);
            follow(3);
            curve4(0);
        }
        for (unsigned g = 4; g < whole; g += 4) {
            follow(g);
            stage2(g - 4);
            follow(g + 1);
            stage2(g - 3);
            follow(g + 2);
            stage2(g - 2);
            follow(g + 3);
            stage2(g - 1);
            curve4(g);
            if constexpr (!ramp && (smooth || !Vex))
                if (g >= 8) {
                    gain4(g - 8);
                    gained = g - 4;
                }
        }
    }
    for (unsigned i = whole; i < count; ++i) {
        follow(i);
        curve1(i);
    }
    for (unsigned i = whole >= lag ? whole - lag : 0; i < count; ++i)
        stage2(i);
#else
    stage1(0);
    for (unsigned j = 1; j < count; ++j) {
        stage1(j);
        stage2(j - 1);
    }
    stage2(count - 1);
#endif

    // The followers' and stage 2's state go back to the members before stage 3: across its call
    // the registers that hold them would be spilled and reloaded.
#if defined(__SSE2__)
    _mm_store_ps(m_afEnv, env);
    m_fEnvPeak = _mm_cvtss_f32(peak);
#else
    m_afEnv[0] = envFast;
    m_afEnv[1] = envSlow;
    m_afEnv[2] = envBody;
    m_afEnv[3] = envTail;
    m_fEnvPeak = envPeak;
#endif
#if defined(__SSE2__)
    m_fTrX1 = _mm_cvtss_f32(_mm_shuffle_ps(trLast, trLast, _MM_SHUFFLE(3, 3, 3, 3)));
#else
    m_fTrX1 = trX1;
#endif
    m_fTrY1 = trY1;
    m_fLpX1 = lpX1;
    m_fLpY1 = lpY1;
    m_fEnvTransient = envTransient;

    // Stage 3 has no recursion but while ramping: four frames at a time otherwise.
    unsigned i = 0;
#if defined(__SSE2__)
    if constexpr (!ramp) {
        i = gained;
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (behind)
            // Not ramping, cur holds the smoother's own values.
            i = (Mono ? gainsOf8Body<attackOff, sustainOff> : gainsOf8<attackOff, sustainOff>)(
                tEnvs, sustain, whole, m_Smoother.current, fade ? cur[kFadeSlot] : activeGain, gain, factor);
#endif
        for (; i + 4 <= count; i += 4)
            gain4(i);
    }
#endif
    for (; i < count; ++i)
        stage3(i);

    if constexpr (ramp)
        for (int k = 0; k < 8; ++k)
            m_Smoother.current[k] = cur[k];
}

// Every channel gained, through its 10 Hz high-pass (the state keeps the unclipped value),
// optionally clipped, times the output factor. Each group of input samples is read before its
// output samples are written, so in and out may be the same arrays.
template <unsigned NC, bool Clip>
__attribute__((always_inline)) inline void TranDes::output(const float* const* in, float* const* out, unsigned pos,
                                                           unsigned count, unsigned n, const float* gain,
                                                           const float* factor) noexcept
{
    const unsigned channels = NC != 0 ? NC : n;
    const __m128 lo = _mm_set1_ps(-0.9999f), hi = _mm_set1_ps(0.9999f);
    for (unsigned ch = 0; ch < channels; ++ch) {
        const float* src = in[ch] + pos;
        float* dst = out[ch] + pos;
        highPass(
            m_aOutState[ch], count,
            [&](unsigned i) __attribute__((always_inline)) {
                return _mm_mul_ps(_mm_loadu_ps(src + i), _mm_load_ps(gain + i));
            },
            // The frame before is taken from the vector before: in place, it is already output.
            [](unsigned, __m128&) __attribute__((always_inline)) { return false; },
            [&](unsigned i) __attribute__((always_inline)) { return src[i] * gain[i]; },
            [&](unsigned i, __m128 y) __attribute__((always_inline)) {
                if constexpr (Clip)
                    y = _mm_min_ps(_mm_max_ps(y, lo), hi);
                _mm_storeu_ps(dst + i, _mm_mul_ps(y, _mm_load_ps(factor + i)));
            },
            [&](unsigned i, float y) __attribute__((always_inline)) {
                if constexpr (Clip)
                    y = limited(y, -0.9999f, 0.9999f);
                dst[i] = y * factor[i];
            });
    }
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// The two channels' halves of an eight-lane vector, and back.
__attribute__((target("avx"), always_inline)) inline __m256 joined(__m128 low, __m128 high) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

__attribute__((target("avx"), always_inline)) inline float lastLane(__m128 v) noexcept
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
}

} // namespace

// highPass's groups of four frames on two channels, the same steps per lane: in8(i) gives the
// inputs of frames i..i+3 of both, out8(i, y) takes the results.
template <class In8, class Out8>
__attribute__((target("avx"), always_inline)) inline void TranDes::highPassPair(HighPassState& first,
                                                                                HighPassState& second,
                                                                                unsigned count, In8 in8,
                                                                                Out8 out8) const noexcept
{
    const HighPass4 k = m_DcStep;
    const __m256 b0 = _mm256_set1_ps(k.b0), b1 = _mm256_set1_ps(k.b1), c = _mm256_set1_ps(k.c);
    const __m256 c2 = _mm256_set1_ps(k.c2), c2Low = _mm256_set1_ps(k.c2Low);
    const __m256 c4 = _mm256_set1_ps(k.c4), c4Low = _mm256_set1_ps(k.c4Low);
    __m256 yPrev = joined(_mm_load_ps(first.y), _mm_load_ps(second.y));
    __m256 vPrev = joined(_mm_load_ps(first.v), _mm_load_ps(second.v));
    __m256 uPrev = joined(_mm_set1_ps(first.u1), _mm_set1_ps(second.u1));
    __m256 xPrev = joined(_mm_set1_ps(first.x1), _mm_set1_ps(second.x1));
    for (unsigned i = 0; i + 4 <= count; i += 4) {
        const __m256 x = in8(i);
        const __m256 xt = _mm256_shuffle_ps(xPrev, x, _MM_SHUFFLE(0, 0, 3, 3));
        const __m256 x1 = _mm256_shuffle_ps(xt, x, _MM_SHUFFLE(2, 1, 2, 0));
        const __m256 u = _mm256_add_ps(_mm256_mul_ps(b0, x), _mm256_mul_ps(b1, x1));
        const __m256 ut = _mm256_shuffle_ps(uPrev, u, _MM_SHUFFLE(0, 0, 3, 3));
        const __m256 u1 = _mm256_shuffle_ps(ut, u, _MM_SHUFFLE(2, 1, 2, 0));
        const __m256 v = _mm256_add_ps(u, _mm256_mul_ps(c, u1));
        const __m256 v2 = _mm256_shuffle_ps(vPrev, v, _MM_SHUFFLE(1, 0, 3, 2));
        const __m256 w = _mm256_add_ps(_mm256_add_ps(v, _mm256_mul_ps(c2Low, v2)), _mm256_mul_ps(c2, v2));
        const __m256 y = _mm256_add_ps(_mm256_add_ps(w, _mm256_mul_ps(c4Low, yPrev)), _mm256_mul_ps(c4, yPrev));
        out8(i, y);
        yPrev = y;
        vPrev = v;
        uPrev = u;
        xPrev = x;
    }
    _mm_store_ps(first.y, _mm256_castps256_ps128(yPrev));
    _mm_store_ps(second.y, _mm256_extractf128_ps(yPrev, 1));
    _mm_store_ps(first.v, _mm256_castps256_ps128(vPrev));
    _mm_store_ps(second.v, _mm256_extractf128_ps(vPrev, 1));
    first.u1 = lastLane(_mm256_castps256_ps128(uPrev));
    second.u1 = lastLane(_mm256_extractf128_ps(uPrev, 1));
    first.x1 = lastLane(_mm256_castps256_ps128(xPrev));
    second.x1 = lastLane(_mm256_extractf128_ps(xPrev, 1));
}

__attribute__((target("avx"), noinline)) void TranDes::detectPair(const float* const* in, unsigned pos,
                                                                  unsigned count, float* level) noexcept
{
    const float* src0 = in[0] + pos;
    const float* src1 = in[1] + pos;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    // As detect: the first channel's magnitude against 0, then the second's against that.
    highPassPair(
        m_aDetState[0], m_aDetState[1], count,
        [&](unsigned i) __attribute__((target("avx"), always_inline)) {
            return joined(_mm_loadu_ps(src0 + i), _mm_loadu_ps(src1 + i));
        },
        [&](unsigned i, __m256 y) __attribute__((target("avx"), always_inline)) {
            const __m256 m = _mm256_and_ps(y, magnitude);
            const __m128 l0 = _mm_max_ps(_mm256_castps256_ps128(m), _mm_setzero_ps());
            _mm_store_ps(level + i, _mm_max_ps(_mm256_extractf128_ps(m, 1), l0));
        });
    compressLevels(level, count);
}

template <bool Clip>
__attribute__((target("avx"), noinline)) void TranDes::outputPair(const float* const* in, float* const* out,
                                                                  unsigned pos, unsigned count, const float* gain,
                                                                  const float* factor) noexcept
{
    const float* src0 = in[0] + pos;
    const float* src1 = in[1] + pos;
    float* dst0 = out[0] + pos;
    float* dst1 = out[1] + pos;
    const __m256 lo = _mm256_set1_ps(-0.9999f), hi = _mm256_set1_ps(0.9999f);
    highPassPair(
        m_aOutState[0], m_aOutState[1], count,
        [&](unsigned i) __attribute__((target("avx"), always_inline)) {
            return _mm256_mul_ps(joined(_mm_loadu_ps(src0 + i), _mm_loadu_ps(src1 + i)),
                                 _mm256_broadcast_ps(reinterpret_cast<const __m128*>(gain + i)));
        },
        [&](unsigned i, __m256 y) __attribute__((target("avx"), always_inline)) {
            if constexpr (Clip)
                y = _mm256_min_ps(_mm256_max_ps(y, lo), hi);
            y = _mm256_mul_ps(y, _mm256_broadcast_ps(reinterpret_cast<const __m128*>(factor + i)));
            _mm_storeu_ps(dst0 + i, _mm256_castps256_ps128(y));
            _mm_storeu_ps(dst1 + i, _mm256_extractf128_ps(y, 1));
        });
}

template <class In8, class Out8>
__attribute__((target("avx,avx512f,avx512vl"), always_inline)) inline unsigned
TranDes::highPassWide(HighPassState& state, unsigned count, In8 in8, Out8 out8) const noexcept
{
    const HighPass4 k = m_DcStep;
    const __m256 b0 = _mm256_set1_ps(k.b0), b1 = _mm256_set1_ps(k.b1), c = _mm256_set1_ps(k.c);
    const __m256 c2 = _mm256_set1_ps(k.c2), c2Low = _mm256_set1_ps(k.c2Low);
    const __m128 c4 = _mm_set1_ps(k.c4), c4Low = _mm_set1_ps(k.c4Low);
    // Lanes 4-7: the frames before (y and v), lane 7: u[i-1] and x[i-1].
    __m128 yPrev = _mm_load_ps(state.y);
    __m256 vPrev = _mm256_insertf128_ps(_mm256_setzero_ps(), _mm_load_ps(state.v), 1);
    __m256 uPrev = _mm256_set1_ps(state.u1);
    __m256 xPrev = _mm256_set1_ps(state.x1);
    // The lanes of b from the shift on, then those of a (valignd).
    auto shifted = [](__m256 a, __m256 b, auto shift) __attribute__((target("avx,avx512f,avx512vl"), always_inline)) {
        return _mm256_castsi256_ps(
            _mm256_alignr_epi32(_mm256_castps_si256(a), _mm256_castps_si256(b), decltype(shift)::value));
    };
    using One = std::integral_constant<int, 7>;
    using Two = std::integral_constant<int, 6>;
    unsigned i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 x = in8(i);
        const __m256 x1 = shifted(x, xPrev, One{});
        const __m256 u = _mm256_add_ps(_mm256_mul_ps(b0, x), _mm256_mul_ps(b1, x1));
        const __m256 u1 = shifted(u, uPrev, One{});
        const __m256 v = _mm256_add_ps(u, _mm256_mul_ps(c, u1));
        const __m256 v2 = shifted(v, vPrev, Two{});
        const __m256 w = _mm256_add_ps(_mm256_add_ps(v, _mm256_mul_ps(c2Low, v2)), _mm256_mul_ps(c2, v2));
        const __m128 wLow = _mm256_castps256_ps128(w), wHigh = _mm256_extractf128_ps(w, 1);
        const __m128 yLow = _mm_add_ps(_mm_add_ps(wLow, _mm_mul_ps(c4Low, yPrev)), _mm_mul_ps(c4, yPrev));
        const __m128 yHigh = _mm_add_ps(_mm_add_ps(wHigh, _mm_mul_ps(c4Low, yLow)), _mm_mul_ps(c4, yLow));
        out8(i, _mm256_insertf128_ps(_mm256_castps128_ps256(yLow), yHigh, 1));
        yPrev = yHigh;
        vPrev = v;
        uPrev = u;
        xPrev = x;
    }
    _mm_store_ps(state.y, yPrev);
    _mm_store_ps(state.v, _mm256_extractf128_ps(vPrev, 1));
    state.u1 = lastLane(_mm256_extractf128_ps(uPrev, 1));
    state.x1 = lastLane(_mm256_extractf128_ps(xPrev, 1));
    return i;
}

__attribute__((target("avx,avx512f,avx512vl"), noinline)) unsigned TranDes::detectWide(const float* src,
                                                                                      unsigned count,
                                                                                      float* level) noexcept
{
    return detectWideBody(src, count, level);
}

__attribute__((target("avx,avx512f,avx512vl"))) inline unsigned TranDes::detectWideBody(const float* src,
                                                                                       unsigned count,
                                                                                       float* level) noexcept
{
    if (count < 8)
        return 0;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const float* t = s_powerPairs[0];
    // Groups of eight frames not wholly inside the table's range: their magnitudes are stored as
    // they are and compressed after the loop, as the calls of powf would keep the high-pass's
    // state in memory. The others are compressed as they come, so that the followers' chain can
    // start on the first group's levels while the high-pass runs on.
    std::uint32_t outside = 0;
    static_assert(kChunk <= 8 * 32, "one bit of outside per group");
    // As detect: the magnitude against 0, then as compressLevels, eight at a time.
    const unsigned done = highPassWide(
        m_aDetState[0], count, [&](unsigned i) __attribute__((target("avx,avx512f,avx512vl"), always_inline)) {
            return _mm256_loadu_ps(src + i);
        },
        [&](unsigned i, __m256 y) __attribute__((target("avx,avx512f,avx512vl"), always_inline)) {
            // The magnitude; where the table serves all eight it is the level (at least 0.0005),
            // else the level is the magnitude against 0 (a not-a-number gives 0).
            const __m256 peak = _mm256_and_ps(y, magnitude);
            const __mmask8 inside =
                _mm256_mask_cmp_ps_mask(_mm256_cmp_ps_mask(peak, _mm256_set1_ps(0.0005f), _CMP_GE_OS), peak,
                                        _mm256_set1_ps(3.0f), _CMP_LE_OS);
            if (__builtin_expect(inside != 0xFF, 0)) {
                _mm256_store_ps(level + i, _mm256_max_ps(peak, _mm256_setzero_ps()));
                outside |= 1u << (i / 8);
                return;
            }
            const __m256 pos = _mm256_mul_ps(peak, _mm256_set1_ps(10000.0f));
            const __m256i j = _mm256_cvttps_epi32(pos);
            alignas(32) std::int32_t idx[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(idx), j);
            __asm__("" : "+m"(idx));
            auto pair = [&](int k) { return t + 2 * static_cast<std::ptrdiff_t>(idx[k]); };
            auto pairs = [&](int first) __attribute__((target("avx,avx512f,avx512vl"), always_inline)) {
                return _mm_loadh_pi(loadPair(pair(first)), reinterpret_cast<const __m64*>(pair(first + 1)));
            };
            const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(pairs(0)), pairs(4), 1);
            const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(pairs(2)), pairs(6), 1);
            const __m256 at = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m256 step = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            const __m256 e = _mm256_add_ps(at, _mm256_mul_ps(step, _mm256_sub_ps(pos, _mm256_cvtepi32_ps(j))));
            _mm256_store_ps(level + i, _mm256_mul_ps(_mm256_set1_ps(0.7f), e));
        });
    for (; outside != 0; outside &= outside - 1) {
        const unsigned i = 8 * static_cast<unsigned>(__builtin_ctz(outside));
        for (unsigned f = i; f < i + 8; ++f)
            level[f] = 0.7f * compressed(level[f]);
    }
    return done;
}

template <bool Clip>
__attribute__((target("avx,avx512f,avx512vl"), noinline)) unsigned
TranDes::outputWide(const float* src, float* dst, unsigned count, const float* gain, const float* factor) noexcept
{
    return outputWideBody<Clip>(src, dst, count, gain, factor);
}

template <bool Clip>
__attribute__((target("avx,avx512f,avx512vl"))) inline unsigned
TranDes::outputWideBody(const float* src, float* dst, unsigned count, const float* gain, const float* factor) noexcept
{
    if (count < 8)
        return 0;
    const __m256 lo = _mm256_set1_ps(-0.9999f), hi = _mm256_set1_ps(0.9999f);
    return highPassWide(
        m_aOutState[0], count,
        [&](unsigned i) __attribute__((target("avx,avx512f,avx512vl"), always_inline)) {
            return _mm256_mul_ps(_mm256_loadu_ps(src + i), _mm256_load_ps(gain + i));
        },
        [&](unsigned i, __m256 y) __attribute__((target("avx,avx512f,avx512vl"), always_inline)) {
            if constexpr (Clip)
                y = _mm256_min_ps(_mm256_max_ps(y, lo), hi);
            _mm256_storeu_ps(dst + i, _mm256_mul_ps(y, _mm256_load_ps(factor + i)));
        });
}
#endif

} // namespace OV::DSP

#include "dsp/FBComp.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP {

namespace {

// Smoother slots.
enum Slot : int { sInGain, sMakeUp, sAttack, sRelease, sMix, sSlope, sThreshold, sKnee, sKneeGain, sKneeCoeff, sRest };

// Attack and release run in periods of 2.2e-7 s.
constexpr float kPeriod = 2.2e-07f;

float dbToFactor(float dB) noexcept { return std::pow(10.0f, dB / 20.0f); }

} // namespace

namespace {

// The table exponential, inlined into the feedback loop: as a call it was a sixth of the time.
[[gnu::always_inline]] inline float expFromTable(float x) noexcept
{
    const float t = x * 86.5617f + 1200.0f;
    const auto& table = AB::ExpTable::m_fExpTable;
    if (t >= 2400.0f)
        return table[2400][0];
    // Below entry 0 (t <= -1 truncates below 0) and not-a-number: 0.
    if (!(t > -1.0f))
        return 0.0f;
    const int i = static_cast<int>(t);
    return (t - static_cast<float>(i)) * table[i][1] + table[i][0];
}

} // namespace

namespace {

// The natural logarithm of the gain law in double precision, inline: as a call, every live
// register of the feedback loop is spilled around it. x = 2^k z with z in [1 - 2^-10, 2 - 2^-9)
// (the bits' offset puts 1 in the middle of the first step); z / c, with c = 1 + i/256 the middle
// of z's step, lies within 2^-9 of 1, where five terms of the series of ln(1 + r) leave an error
// within a few units in the last place of a double (2^-47 relative close to 1), far below the
// float the gain law rounds to.
constexpr int kLnBits = 8;
constexpr std::uint64_t kLnOffset = 0x3ff0000000000000u - (std::uint64_t{1} << (51 - kLnBits));
// A logarithm step is named by the sign, exponent and index bits of bits - kLnOffset.
constexpr int kLnKeyShift = 52 - kLnBits;

struct LnTable {
    double invC[1 << kLnBits];
    double lnC[1 << kLnBits];
};

// ln y for y in (1/2, 1] by 2 atanh((y - 1) / (y + 1)), in long double, at compile time.
constexpr long double lnOfReciprocal(long double y)
{
    const long double s = (y - 1.0L) / (y + 1.0L), s2 = s * s;
    long double term = s, sum = 0.0L;
    for (int k = 1; k < 80; k += 2) {
        sum += term / static_cast<long double>(k);
        term *= s2;
    }
    return 2.0L * sum;
}

constexpr LnTable makeLnTable()
{
    LnTable t{};
    for (int i = 0; i < (1 << kLnBits); ++i) {
        const double c = 1.0 + static_cast<double>(i) / (1 << kLnBits);
        t.invC[i] = 1.0 / c;
        // ln of the rounded reciprocal itself, so that z x invC and ln c stay consistent.
        t.lnC[i] = i == 0 ? 0.0 : static_cast<double>(-lnOfReciprocal(t.invC[i]));
    }
    return t;
}

constexpr LnTable kLnTable = makeLnTable();

// head + ln(1 + r), head = k ln 2 + ln c; Estrin's scheme keeps the chain short.
[[gnu::always_inline]] inline double lnSeries(double r, double head) noexcept
{
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double p01 = -0.5 + r * (1.0 / 3.0);
    const double p = r2 * p01 + r4 * (-0.25 + r * 0.2);
    return (head + r) + p;
}

[[gnu::always_inline]] inline double lnOfLevel(double x) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t>(x);
    // Zero, negative, subnormal, infinite and not-a-number levels: the library's answer.
    if (bits - 0x0010000000000000u >= 0x7fe0000000000000u) [[unlikely]]
        return std::log(x);
    const std::uint64_t t = bits - kLnOffset;
    const auto k = static_cast<int>(static_cast<std::int64_t>(t) >> 52);
    const auto i = static_cast<unsigned>(t >> (52 - kLnBits)) & ((1u << kLnBits) - 1u);
    const double z = std::bit_cast<double>(bits - (t & (std::uint64_t{0xfff} << 52)));
    return lnSeries(z * kLnTable.invC[i] - 1.0, static_cast<double>(k) * 0.69314718055994530942 + kLnTable.lnC[i]);
}

// The table steps the last gain law of a detector took. Its level moves little from one
// iteration to the next, so the next law mostly lands in the same steps: the entries are then
// already in registers, and the chain skips the integer round trip to find them (the bits still
// decide, off the chain, whether the step is the same). Every result is the one of lnOfLevel and
// expFromTable.
struct TableSteps {
    // The logarithm: x's sign, exponent and index bits, (bits - kLnOffset) >> kLnKeyShift (kNoStep for
    // none); 2^-k / c of that step and k ln 2 + ln c.
    std::uint64_t lnKey;
    double lnScale, lnHead;
    // The exponential: the entry whose span [lo, lo + 1) t lies in, and its step and value.
    float expLo, expHi, expStep, expValue;
};
constexpr std::uint64_t kNoStep = std::uint64_t{1} << 63;
constexpr TableSteps kNoSteps{kNoStep, 0.0, 0.0, 1.0f, 0.0f, 0.0f, 0.0f};

[[gnu::always_inline]] inline std::uint64_t lnKey(double x) noexcept
{
    return (std::bit_cast<std::uint64_t>(x) - kLnOffset) >> kLnKeyShift;
}

// Moves st's logarithm to the step of key; false (st unchanged) outside |k| <= 1000, which keeps
// the step inside the normal positive levels. On x's main path with z = x 2^-k, z / c = x (2^-k
// / c) exactly (both products are the one real number, rounded once), and 2^-k / c stays a
// normal double for |k| <= 1000, also with denormals flushed.
[[gnu::always_inline]] inline bool moveLnStep(std::uint64_t key, TableSteps& st) noexcept
{
    const auto k = static_cast<int>(static_cast<std::int64_t>(key << kLnKeyShift) >> 52);
    if (k < -1000 || k > 1000)
        return false;
    const unsigned i = static_cast<unsigned>(key) & ((1u << kLnBits) - 1u);
    st.lnKey = key;
    st.lnScale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 - k) << 52) * kLnTable.invC[i];
    st.lnHead = static_cast<double>(k) * 0.69314718055994530942 + kLnTable.lnC[i];
    return true;
}

// lnOfLevel(x) through the steps of st, which it moves to x's step.
[[gnu::always_inline]] inline double lnOfLevelNear(double x, TableSteps& st) noexcept
{
    const std::uint64_t key = lnKey(x);
    if (key != st.lnKey) [[unlikely]] {
        if (!moveLnStep(key, st))
            return lnOfLevel(x);
    }
    return lnSeries(x * st.lnScale - 1.0, st.lnHead);
}

// Moves st's exponential to the entry of t = x 86.5617 + 1200 where that is one of entries 0 to
// 2399.
[[gnu::always_inline]] inline bool moveExpStep(float t, TableSteps& st) noexcept
{
    if (!(t >= 0.0f && t < 2400.0f))
        return false;
    const int i = static_cast<int>(t);
    const auto& table = AB::ExpTable::m_fExpTable;
    st.expLo = static_cast<float>(i);
    st.expHi = static_cast<float>(i + 1);
    st.expStep = table[i][1];
    st.expValue = table[i][0];
    return true;
}

// expFromTable(x) through the entry of st, which it moves to x's entry.
[[gnu::always_inline]] inline float expFromTableNear(float x, TableSteps& st) noexcept
{
    const float t = x * 86.5617f + 1200.0f;
    if (!(t >= st.expLo && t < st.expHi)) [[unlikely]] {
        // Outside entries 0 to 2399 (and not-a-number): the plain path.
        if (!moveExpStep(t, st))
            return expFromTable(x);
    }
    return (t - st.expLo) * st.expStep + st.expValue;
}

#if defined(__SSE2__)
// lnSeries on both lanes.
[[gnu::always_inline]] inline __m128d lnSeriesLanes(__m128d r, __m128d head) noexcept
{
    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d r4 = _mm_mul_pd(r2, r2);
    const __m128d p01 = _mm_add_pd(_mm_set1_pd(-0.5), _mm_mul_pd(r, _mm_set1_pd(1.0 / 3.0)));
    const __m128d p = _mm_add_pd(_mm_mul_pd(r2, p01),
                                 _mm_mul_pd(r4, _mm_add_pd(_mm_set1_pd(-0.25), _mm_mul_pd(r, _mm_set1_pd(0.2)))));
    return _mm_add_pd(_mm_add_pd(head, r), p);
}

// lnOfLevel on both lanes, the same operations lane by lane (so the same results), for levels
// whose bits take its main path (see lnOfLevelsFit).
[[gnu::always_inline]] inline __m128d lnOfLevels(__m128d x) noexcept
{
    const __m128i bits = _mm_castpd_si128(x);
    const __m128i t = _mm_sub_epi64(bits, _mm_set1_epi64x(static_cast<long long>(kLnOffset)));
    // k = t >> 52 (arithmetic) of each lane: the high half's top 12 bits.
    const __m128d k = _mm_cvtepi32_pd(_mm_shuffle_epi32(_mm_srai_epi32(t, 20), _MM_SHUFFLE(3, 3, 3, 1)));
    auto index = [](__m128i lane) {
        return static_cast<unsigned>(static_cast<std::uint64_t>(_mm_cvtsi128_si64(lane)) >> (52 - kLnBits)) &
               ((1u << kLnBits) - 1u);
    };
    const unsigned i0 = index(t), i1 = index(_mm_unpackhi_epi64(t, t));
    const __m128d z = _mm_castsi128_pd(
        _mm_sub_epi64(bits, _mm_and_si128(t, _mm_set1_epi64x(static_cast<long long>(std::uint64_t{0xfff} << 52)))));
    const __m128d invC = _mm_loadh_pd(_mm_load_sd(&kLnTable.invC[i0]), &kLnTable.invC[i1]);
    const __m128d lnC = _mm_loadh_pd(_mm_load_sd(&kLnTable.lnC[i0]), &kLnTable.lnC[i1]);
    return lnSeriesLanes(_mm_sub_pd(_mm_mul_pd(z, invC), _mm_set1_pd(1.0)),
                         _mm_add_pd(_mm_mul_pd(k, _mm_set1_pd(0.69314718055994530942)), lnC));
}

// lnOfLevelNear on both lanes where both lie in st's step (false otherwise, nothing worked out).
[[gnu::always_inline]] inline bool lnOfLevelsNear(__m128d x, const TableSteps& st, __m128d& q) noexcept
{
    const __m128i key = _mm_srli_epi64(
        _mm_sub_epi64(_mm_castpd_si128(x), _mm_set1_epi64x(static_cast<long long>(kLnOffset))), kLnKeyShift);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(key, _mm_set1_epi64x(static_cast<long long>(st.lnKey)))) != 0xffff)
        return false;
    q = lnSeriesLanes(_mm_sub_pd(_mm_mul_pd(x, _mm_set1_pd(st.lnScale)), _mm_set1_pd(1.0)), _mm_set1_pd(st.lnHead));
    return true;
}

// Whether x takes lnOfLevel's main path (a positive normal finite level).
[[gnu::always_inline]] inline bool lnOfLevelFits(double x) noexcept
{
    return std::bit_cast<std::uint64_t>(x) - 0x0010000000000000u < 0x7fe0000000000000u;
}

// expFromTable on the Lanes low lanes (2 or 4), the same operations lane by lane, for arguments
// inside the table (entry 0 up to, not including, entry 2400); false (and nothing worked out)
// otherwise.
template <int Lanes>
[[gnu::always_inline]] inline bool expFromTableLanes(__m128 x, __m128& result) noexcept
{
    constexpr int kMask = (1 << Lanes) - 1;
    const __m128 t = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(86.5617f)), _mm_set1_ps(1200.0f));
    const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(t, _mm_set1_ps(-1.0f)), _mm_cmplt_ps(t, _mm_set1_ps(2400.0f)));
    if ((_mm_movemask_ps(inside) & kMask) != kMask)
        return false;
    const __m128i i = _mm_cvttps_epi32(t);
    const __m128 frac = _mm_sub_ps(t, _mm_cvtepi32_ps(i));
    const auto& table = AB::ExpTable::m_fExpTable;
    alignas(16) int idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), i);
    // Each entry is {value, step}: the rows of lanes 0 and 1 (2 and 3) interleave to their values
    // and steps.
    auto row = [&](int k) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(table[idx[k]]))); };
    const __m128 ab = _mm_unpacklo_ps(row(0), row(1));
    const __m128 cd = Lanes == 4 ? _mm_unpacklo_ps(row(2), row(3)) : ab;
    result = _mm_add_ps(_mm_mul_ps(frac, _mm_movehl_ps(cd, ab)), _mm_movelh_ps(ab, cd));
    return true;
}

// expFromTableNear on the Lanes low lanes where all lie in st's entry (false otherwise).
template <int Lanes>
[[gnu::always_inline]] inline bool expFromTableLanesNear(__m128 x, const TableSteps& st, __m128& result) noexcept
{
    constexpr int kMask = (1 << Lanes) - 1;
    const __m128 t = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(86.5617f)), _mm_set1_ps(1200.0f));
    const __m128 lo = _mm_set1_ps(st.expLo);
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(t, lo), _mm_cmplt_ps(t, _mm_set1_ps(st.expHi)));
    if ((_mm_movemask_ps(inside) & kMask) != kMask)
        return false;
    result = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(t, lo), _mm_set1_ps(st.expStep)), _mm_set1_ps(st.expValue));
    return true;
}

// lnOfLevel of four levels in two pairs: through st's step where all lie in it, else in full
// (st then moves to the last level's step); false where a level is off the main path.
[[gnu::always_inline]] inline bool lnOfFour(double x0, double x1, double x2, double x3, TableSteps& st, __m128d& q01,
                                            __m128d& q23) noexcept
{
    const __m128d x01 = _mm_set_pd(x1, x0), x23 = _mm_set_pd(x3, x2);
    if (lnOfLevelsNear(x01, st, q01) && lnOfLevelsNear(x23, st, q23))
        return true;
    if (!(lnOfLevelFits(x0) && lnOfLevelFits(x1) && lnOfLevelFits(x2) && lnOfLevelFits(x3)))
        return false;
    q01 = lnOfLevels(x01);
    q23 = lnOfLevels(x23);
    moveLnStep(lnKey(x3), st);
    return true;
}

// expFromTable of four arguments: through st's entry where all lie in it, else from their
// entries (st then moves to the last one's); false outside the table.
[[gnu::always_inline]] inline bool expOfFour(__m128 x, TableSteps& st, __m128& result) noexcept
{
    if (expFromTableLanesNear<4>(x, st, result))
        return true;
    if (!expFromTableLanes<4>(x, result))
        return false;
    const float x3 = _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3)));
    moveExpStep(x3 * 86.5617f + 1200.0f, st);
    return true;
}
#endif

} // namespace

float FBComp::tableExp(float x) noexcept
{
    return expFromTable(x);
}

double FBComp::levelLn(double x) noexcept
{
    return lnOfLevel(x);
}

FBComp::FBComp() noexcept
{
    std::fill(std::begin(mGain), std::end(mGain), 1.0);
    std::fill(std::begin(mMeterGain), std::end(mMeterGain), 1.0f);
    std::fill(std::begin(mMeterGainAvg), std::end(mMeterGainAvg), 1.0f);
    mSmoother.rampSteps = 0;
}

void FBComp::mark() noexcept
{
    mSmoother.startFlag = true;
    mSmoother.state = AB::SmoothingToolbox<11>::kWaiting;
}

void FBComp::skip() noexcept
{
    std::copy(std::begin(mSmoother.targets), std::end(mSmoother.targets), std::begin(mSmoother.current));
    mark();
}

bool FBComp::onInit()
{
    mSmoother = {};
    mSmoother.rampSteps = 0;
    const float defaults[6] = {0.34f, 0.84f, 0.39875662f, 0.13043478f, 0.15789473f, 1.0f};
    std::copy(std::begin(defaults), std::end(defaults), std::begin(mParamValues));
    mSubSteps = mHighPrecision ? 4 : 2;
    mInvSubSteps = 1.0f / static_cast<float>(mSubSteps);
    setParameter(kInGain, 0.34f);
    setParameter(kMakeUpGain, 0.84f);
    setParameter(kMix, 1.0f);
    mRatio = 0.15789473f * 19.0f + 1.0f;
    computeGainCurveParameters();
    skip();
    setUpUnlinkingArrays();
    onReset();
    return true;
}

void FBComp::setTimeConstants() noexcept
{
    const float coupling = 1.0f - tableExp(mInvSubSteps / (mSampleRate * -0.484f));
    mCoupling[0] = coupling;
    mCoupling[1] = coupling;
}

bool FBComp::onSetSampleRate(float rate, int blockLength)
{
    if (!(rate > 0.0f) || !std::isfinite(rate) || blockLength <= 0)
        return true;
    mSampleRate = rate;
    const int blocks = static_cast<int>(0.02f * rate / static_cast<float>(blockLength) + 0.5f);
    mSmoother.rampSteps = std::max(1, blocks);
    mSmoother.stepFactor = 1.0f / static_cast<float>(mSmoother.rampSteps * blockLength);
    mInvSampleRate = 1.0f / rate;
    setParameter(kAttack, mParamValues[2]);
    setParameter(kRelease, mParamValues[3]);
    skip();
    setTimeConstants();

    const float m = std::tan(std::atan(20000.0f / (rate + rate)) * 2.0f * 0.5f) * 251327.42f;
    const float r = 1.0f / (20000.0f + m);
    mLowPass[0] = m * r;
    mLowPass[1] = m * r;
    mLowPass[2] = 1.0f;
    mLowPass[3] = (m - 20000.0f) * r;
    std::fill(std::begin(mLowPassIn), std::end(mLowPassIn), 0.0f);
    std::fill(std::begin(mLowPassOut), std::end(mLowPassOut), 0.0f);

    const float a = std::tan(mInvSampleRate * 31.415928f);
    mHighPass[0] = 1.0f / (a + 1.0f);
    mHighPass[1] = -mHighPass[0];
    mHighPass[2] = (a - 1.0f) * mHighPass[0];
    for (float* state : {mDetHighPassIn, mDetHighPassOut, mOutHighPassIn, mOutHighPassOut})
        std::fill(state, state + kMaxChannels, 0.0f);
    return true;
}

void FBComp::onReset()
{
    for (float* state : {mLowPassIn, mLowPassOut, mDetHighPassIn, mDetHighPassOut, mOutHighPassIn, mOutHighPassOut})
        std::fill(state, state + kMaxChannels, 0.0f);
    const double rest = mSmoother.targets[sRest];
    for (unsigned ch = 0; ch < kMaxChannels; ++ch) {
        mLevel[ch] = rest;
        mSlowStage[ch] = rest;
        mEnvelope[ch] = rest;
        mGain[ch] = 1.0;
    }
}

void FBComp::setParameter(unsigned index, float v)
{
    auto& targets = mSmoother.targets;
    switch (index) {
    case kInGain:
        mParamValues[0] = v;
        targets[sInGain] = dbToFactor(v * 50.0f - 10.0f);
        mark();
        break;
    case kMakeUpGain:
        mParamValues[1] = v;
        targets[sMakeUp] = dbToFactor(v * 50.0f - 40.0f);
        mark();
        break;
    case kAttack: {
        mParamValues[2] = v;
        const float t = ((v * 226802.73f + 470.0f) * -kPeriod) * mSampleRate;
        targets[sAttack] = 1.0f - tableExp(mInvSubSteps / t);
        mark();
        break;
    }
    case kRelease: {
        mParamValues[3] = v;
        const float t = ((v * 5227273.0f + 227272.73f) * -kPeriod) * mSampleRate;
        targets[sRelease] = 1.0f - tableExp(mInvSubSteps / t);
        mark();
        break;
    }
    case kRatio:
        mParamValues[4] = v;
        mRatio = v * 19.0f + 1.0f;
        computeGainCurveParameters();
        break;
    case kMix:
        mParamValues[5] = v;
        targets[sMix] = v;
        mark();
        break;
    case kHighPrecision:
        mHighPrecision = v > 0.5f;
        mSubSteps = mHighPrecision ? 4 : 2;
        mInvSubSteps = 1.0f / static_cast<float>(mSubSteps);
        setParameter(kAttack, mParamValues[2]);
        setParameter(kRelease, mParamValues[3]);
        skip();
        setTimeConstants();
        break;
    case kSideChain:
        mSideChain = v > 0.5f;
        break;
    case kStereoLink:
        mStereoLink = v > 0.5f;
        setUpUnlinkingArrays();
        break;
    default:
        break;
    }
    if (m_suspended)
        skip();
}

float FBComp::getParameter(unsigned index) const
{
    if (index < 6)
        return mParamValues[index];
    switch (index) {
    case kHighPrecision: return mHighPrecision ? 1.0f : 0.0f;
    case kSideChain: return mSideChain ? 1.0f : 0.0f;
    case kStereoLink: return mStereoLink ? 1.0f : 0.0f;
    case kGainReduction:
        // A meter of 0 gives -inf dB, which the floor of -20 dB catches: never a NaN.
        return std::fabs(std::max(-20.0f, 20.0f * std::log10(mMeterGainAvg[0]))) / 20.0f;
    default: return -1.0f;
    }
}

void FBComp::computeGainCurveParameters() noexcept
{
    const float r = mRatio;
    const float a = r - 1.0f;
    const double a2 = static_cast<double>(a) * static_cast<double>(a);
    const float slope = static_cast<float>(a2 * a2 * 6.456394e-05 + static_cast<double>(a * 2.3974712f) + 1.0);
    const float threshold = std::pow(std::max(2.0f, r), 0.2f) * 0.7039429f - 0.67250735f;
    const float knee = ((3.6018054f / r + 0.8402841f) - 1.4405524f / std::pow(r, 1.5f)) + 0.05f;
    const float lambda = std::log(knee);
    const float delta = 1.0f - slope;
    const double l = lambda;
    const float beta = static_cast<float>(static_cast<double>(delta) / (l * l * l * 4.0));
    const float kneeGain = tableExp(delta * lambda * 0.25f);
    const double q = static_cast<double>(-0.011512913f) / std::min(static_cast<double>(beta), -0.1);
    const float rest = tableExp(static_cast<float>(std::pow(q, 0.25))) * threshold;

    auto& targets = mSmoother.targets;
    targets[sSlope] = slope;
    targets[sThreshold] = threshold;
    targets[sKnee] = knee;
    targets[sKneeGain] = kneeGain;
    targets[sKneeCoeff] = beta;
    targets[sRest] = rest;
    mark();
}

void FBComp::setUpUnlinkingArrays() noexcept
{
    if (mStereoLink)
        return;
    for (unsigned ch = 1; ch < kMaxChannels; ++ch) {
        mLevel[ch] = mLevel[0];
        mSlowStage[ch] = mSlowStage[0];
        mEnvelope[ch] = mEnvelope[0];
        mGain[ch] = mGain[0];
        mMeterGain[ch] = mMeterGain[0];
        mMeterGainAvg[ch] = mMeterGainAvg[0];
        mDetHighPassIn[ch] = mDetHighPassIn[0];
        mDetHighPassOut[ch] = mDetHighPassOut[0];
    }
}

void FBComp::clone(const IDSPCore4Tessora* other)
{
    const auto* src = dynamic_cast<const FBComp*>(other);
    if (src == nullptr || src == this)
        return;
    std::copy(std::begin(src->mParamValues), std::end(src->mParamValues), std::begin(mParamValues));
    std::copy(src->mSmoother.targets, src->mSmoother.targets + 11, mSmoother.targets);
    mHighPrecision = src->mHighPrecision;
    mSideChain = src->mSideChain;
    mStereoLink = src->mStereoLink;
    mCoupling[0] = src->mCoupling[0];
    mCoupling[1] = src->mCoupling[1];
    mSubSteps = src->mSubSteps;
    mInvSubSteps = src->mInvSubSteps;
    mark();
}

bool FBComp::sideChainActive() const noexcept
{
    // The key is the last two inputs; it must lie past the processed channels, or the detector
    // would read the signal itself (or, with fewer than two inputs, an index that wrapped).
    return mSideChain && m_numInputChannels >= m_numOutputChannels + 2;
}

template <int SubSteps, FBComp::Detector Mode, unsigned Channels>
void FBComp::process(const float* const* in, float* const* out, unsigned frames, unsigned count) noexcept
{
    constexpr int kLanes = AB::SmoothingToolbox<11>::kLanes;
    // A fixed channel count lets the per-channel loops unroll and their states stay in registers.
    const unsigned n = Channels != 0 ? Channels : count;
    constexpr unsigned width = Channels != 0 ? Channels : kMaxChannels;
    constexpr unsigned detectors = Mode == Detector::Unlinked ? (Channels != 0 ? Channels : kMaxChannels) : 1;
    const unsigned numDetectors = Mode == Detector::Unlinked ? n : 1;
    const float ad = mAntiDenormal;
    const double add = ad;
    const float hb0 = mHighPass[0], hb1 = mHighPass[1], ha1 = mHighPass[2];
    const float lb0 = mLowPass[0], lb1 = mLowPass[1], la1 = mLowPass[3];
    const double c0 = mCoupling[0], c1 = mCoupling[1], oneMinusC1 = 1.0 - c1;
    const double halfOneMinusC1 = oneMinusC1 * 0.5, levelCoupling = (c0 + c1) * 0.5;
    const float* keyL = nullptr;
    const float* keyR = nullptr;
    if constexpr (Mode == Detector::SideChain) {
        keyL = in[m_numInputChannels - 2];
        keyR = in[m_numInputChannels - 1];
    }

    // The state is worked on in locals: the output stores could otherwise alias the members, and
    // every frame would reload them.
    float cur[kLanes], inc[kLanes];
    std::copy(mSmoother.current, mSmoother.current + kLanes, cur);
    std::copy(mSmoother.increments, mSmoother.increments + kLanes, inc);
    float lpIn[width], lpOut[width], hpIn[width], hpOut[width];
    std::copy(mLowPassIn, mLowPassIn + n, lpIn);
    std::copy(mLowPassOut, mLowPassOut + n, lpOut);
    std::copy(mOutHighPassIn, mOutHighPassIn + n, hpIn);
    std::copy(mOutHighPassOut, mOutHighPassOut + n, hpOut);
    float dhIn[detectors], dhOut[detectors], meter[detectors], meterAvg[detectors];
    // The last gain worked out in this call with the law of the frame, its level and the branch
    // of the law it came from ((lo, hi], spread k, see surelyBelow); lo = kNever marks none.
    constexpr double kNever = std::numeric_limits<double>::infinity();
    struct KnownGain {
        double gain, level, lo, hi, spread;
    } known[detectors];
    TableSteps steps[detectors];
    for (unsigned j = 0; j < numDetectors; ++j) {
        known[j] = {1.0, 0.0, kNever, kNever, 0.0};
        steps[j] = kNoSteps;
    }
    double level[detectors], slow[detectors], env[detectors], gain[detectors];
    for (unsigned j = 0; j < numDetectors; ++j) {
        dhIn[j] = mDetHighPassIn[j];
        dhOut[j] = mDetHighPassOut[j];
        meter[j] = mMeterGain[j];
        meterAvg[j] = mMeterGainAvg[j];
        level[j] = mLevel[j];
        slow[j] = mSlowStage[j];
        env[j] = mEnvelope[j];
        gain[j] = mGain[j];
    }

    // The values the frame loop derives from the smoothed slots; outside a ramp they stay the
    // same for the whole call and are derived once.
    bool ramping = false;
    for (int k = 0; k < kLanes; ++k)
        ramping = ramping || inc[k] != 0.0f;
    float gIn, makeUp, mix, slope, gamma, oneMinusSlope, betaF;
    double attack, release, theta, rho, beta, top, invTheta, invTop, keepEnv, halfKeepEnv, levelRest, aboveSpread,
        restRelease;
    bool gainAtMostOne, boundGain;
    auto derive = [&] {
        gIn = cur[sInGain];
        makeUp = cur[sMakeUp];
        mix = cur[sMix];
        slope = cur[sSlope];
        attack = cur[sAttack];
        release = cur[sRelease];
        theta = cur[sThreshold];
        rho = cur[sRest];
        gamma = cur[sKneeGain];
        betaF = cur[sKneeCoeff];
        beta = betaF;
        top = static_cast<float>(cur[sKnee] * cur[sThreshold]);
        oneMinusSlope = 1.0f - slope;
        // Reciprocals keep the divisions off the feedback chain.
        invTheta = 1.0 / theta;
        invTop = 1.0 / top;
        keepEnv = (1.0 - release) - c0;
        // With the knee coefficient and 1 - slope at most 0 and gamma at most 1, every table
        // argument of the law is at most 0 (above the knee, L > top makes L / top round to at
        // least 1), where the table gives at most entry 1200, 1: so is the gain, d included.
        gainAtMostOne = betaF <= 0.0f && oneMinusSlope <= 0.0f && gamma <= 1.0f;
        halfKeepEnv = keepEnv * 0.5;
        levelRest = (rho * release + add) * 0.5 + (add * 0.5 + add);
        restRelease = rho * release;
        // 1.02 a for the gain bound above the knee (see below); with slope 1 the frame resets
        // the gain to 1 whatever the level, so no known gain holds.
        aboveSpread = -1.02 * static_cast<double>(oneMinusSlope);
        boundGain = gainAtMostOne && slope != 1.0f;
    };
    derive();
    // Outside a ramp every increment is a zero, and adding a zero a second time changes nothing:
    // once for the call.
    if (!ramping)
        for (int k = 0; k < kLanes; ++k)
            cur[k] += inc[k];

    // The gain law of the level L just found, plus d; records the level as the one the gain
    // belongs to.
    auto gainLaw = [&](double level, KnownGain& kn, TableSteps& st) __attribute__((always_inline)) {
        double law;
        kn.level = level;
        if (level <= theta) {
            law = 1.0;
            kn.lo = -kNever;
            kn.hi = theta;
            kn.spread = 0.0;
        } else if (level <= top) {
            const double q = lnOfLevelNear(level * invTheta, st);
            const double q2 = q * q;
            law = expFromTableNear(static_cast<float>(q2 * beta * q2), st);
            kn.lo = theta;
            kn.hi = top;
            kn.spread = -4.08 * beta * (q * q2);
        } else {
            law = static_cast<double>(
                expFromTableNear(static_cast<float>(lnOfLevelNear(level * invTop, st)) * oneMinusSlope, st) * gamma);
            kn.lo = top;
            kn.hi = kNever;
            kn.spread = aboveSpread;
        }
        const double gl = law + add;
        kn.gain = gl;
        return gl;
    };
    // gainLaw of two levels, the same operations and results (and the same record of the second
    // level's branch); both levels in one branch and inside the table share the vector unit.
    auto gainLawPair = [&](unsigned a, unsigned b, const double* levels, double* gains, KnownGain& kn)
        __attribute__((always_inline)) {
#if defined(__SSE2__)
        const double la = levels[a], lb = levels[b];
        if (la > top && lb > top) {
            const double xa = la * invTop, xb = lb * invTop;
            __m128 law;
            if (lnOfLevelFits(xa) && lnOfLevelFits(xb) &&
                expFromTableLanes<2>(
                    _mm_mul_ps(_mm_cvtpd_ps(lnOfLevels(_mm_set_pd(xb, xa))), _mm_set1_ps(oneMinusSlope)), law)) {
                const __m128d gl = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(law, _mm_set1_ps(gamma))), _mm_set1_pd(add));
                _mm_store_sd(&gains[a], gl);
                _mm_storeh_pd(&gains[b], gl);
                kn = {gains[b], lb, top, kNever, aboveSpread};
                return;
            }
        } else if (la > theta && la <= top && lb > theta && lb <= top) {
            const double xa = la * invTheta, xb = lb * invTheta;
            __m128 law;
            if (lnOfLevelFits(xa) && lnOfLevelFits(xb)) {
                const __m128d q = lnOfLevels(_mm_set_pd(xb, xa));
                const __m128d q2 = _mm_mul_pd(q, q);
                if (expFromTableLanes<2>(_mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(q2, _mm_set1_pd(beta)), q2)), law)) {
                    const __m128d gl = _mm_add_pd(_mm_cvtps_pd(law), _mm_set1_pd(add));
                    _mm_store_sd(&gains[a], gl);
                    _mm_storeh_pd(&gains[b], gl);
                    const double qb = _mm_cvtsd_f64(_mm_unpackhi_pd(q, q)), q2b = qb * qb;
                    kn = {gains[b], lb, theta, top, -4.08 * beta * (qb * q2b)};
                    return;
                }
            }
        }
#endif
        gains[a] = gainLaw(levels[a], kn, steps[0]);
        gains[b] = gainLaw(levels[b], kn, steps[0]);
    };
    // Four levels in one branch at once where they can be (the table exponential on four lanes),
    // else two pairs.
    auto gainLawQuad = [&](const unsigned* at, const double* levels, double* gains, KnownGain& kn, TableSteps& st)
        __attribute__((always_inline)) {
#if defined(__SSE2__)
        const auto storeFour = [&](__m128d g01, __m128d g23) __attribute__((always_inline)) {
            _mm_store_sd(&gains[at[0]], g01);
            _mm_storeh_pd(&gains[at[1]], g01);
            _mm_store_sd(&gains[at[2]], g23);
            _mm_storeh_pd(&gains[at[3]], g23);
        };
        const double l0 = levels[at[0]], l1 = levels[at[1]], l2 = levels[at[2]], l3 = levels[at[3]];
        if (l0 > top && l1 > top && l2 > top && l3 > top) {
            const double x0 = l0 * invTop, x1 = l1 * invTop, x2 = l2 * invTop, x3 = l3 * invTop;
            __m128 law;
            __m128d q01, q23;
            if (lnOfFour(x0, x1, x2, x3, st, q01, q23)) {
                const __m128 arg = _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(q01), _mm_cvtpd_ps(q23)),
                                              _mm_set1_ps(oneMinusSlope));
                if (expOfFour(arg, st, law)) {
                    const __m128 scaled = _mm_mul_ps(law, _mm_set1_ps(gamma));
                    const __m128d g01 = _mm_add_pd(_mm_cvtps_pd(scaled), _mm_set1_pd(add));
                    const __m128d g23 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(scaled, scaled)), _mm_set1_pd(add));
                    storeFour(g01, g23);
                    kn = {gains[at[3]], l3, top, kNever, aboveSpread};
                    return;
                }
            }
        } else if (l0 > theta && l0 <= top && l1 > theta && l1 <= top && l2 > theta && l2 <= top && l3 > theta &&
                   l3 <= top) {
            const double x0 = l0 * invTheta, x1 = l1 * invTheta, x2 = l2 * invTheta, x3 = l3 * invTheta;
            __m128 law;
            __m128d q01, q23;
            if (lnOfFour(x0, x1, x2, x3, st, q01, q23)) {
                const __m128d b = _mm_set1_pd(beta);
                const __m128d s01 = _mm_mul_pd(q01, q01), s23 = _mm_mul_pd(q23, q23);
                const __m128 arg = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(s01, b), s01)),
                                                 _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(s23, b), s23)));
                if (expOfFour(arg, st, law)) {
                    const __m128d g01 = _mm_add_pd(_mm_cvtps_pd(law), _mm_set1_pd(add));
                    const __m128d g23 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(law, law)), _mm_set1_pd(add));
                    storeFour(g01, g23);
                    const double q3 = _mm_cvtsd_f64(_mm_unpackhi_pd(q23, q23)), q3s = q3 * q3;
                    kn = {gains[at[3]], l3, theta, top, -4.08 * beta * (q3 * q3s)};
                    return;
                }
            }
        }
#endif
        gainLawPair(at[0], at[1], levels, gains, kn);
        gainLawPair(at[2], at[3], levels, gains, kn);
    };
    // Outside a ramp, with one detector, the gain of each frame's final level is worked out in a
    // second pass over a chunk of frames, together with the output: the detector's chain then
    // runs without it, and needs it only where the next frame's first attack test does (then it
    // is worked out there and kept). The gain is a function of the level alone, so the values
    // are the same.
    constexpr unsigned kChunk = 32;
    const bool defer = Mode != Detector::Unlinked && !ramping && boundGain;
    double finalLevel[kChunk], finalGain[kChunk];
    bool finalKnown[kChunk];
    // The frame's inputs are all read (dry, and x with the input gain) before its outputs are
    // written.
    auto outputFrame = [&](unsigned i, const float* dry, const float* x) __attribute__((always_inline)) {
        for (unsigned ch = 0; ch < n; ++ch) {
            const float gf = static_cast<float>(Mode == Detector::Unlinked ? gain[ch] : gain[0]);
            const float u = x[ch] * gf;
            const float w = lb0 * u + lb1 * lpIn[ch] - la1 * lpOut[ch];
            lpIn[ch] = u;
            lpOut[ch] = w;
            const float y = hb0 * w + hb1 * hpIn[ch] - ha1 * hpOut[ch];
            hpIn[ch] = w + ad;
            hpOut[ch] = y + ad;
            const float wet = y * makeUp;
            out[ch][i] = dry[ch] * (1.0f - mix) + wet * mix;
        }
    };
    auto takeGain = [&](unsigned j, double g) __attribute__((always_inline)) {
        gain[j] = g;
        const float gf = static_cast<float>(g);
        meterAvg[j] = (meter[j] + gf) * 0.5f;
        meter[j] = gf;
    };
    // Whether the detector's gain is that of its level: at the start of the call and of a chunk.
    bool gainKnown = true;

    for (unsigned chunkStart = 0, i = 0; i < frames; chunkStart = i) {
        const unsigned chunkEnd = defer ? std::min(frames, chunkStart + kChunk) : frames;
        for (; i < chunkEnd; ++i) {
            if (ramping) {
                for (int k = 0; k < kLanes; ++k)
                    cur[k] += inc[k];
                derive();
            }

            float dry[width];
            float x[width];
            for (unsigned ch = 0; ch < n; ++ch) {
                dry[ch] = in[ch][i];
                x[ch] = dry[ch] * gIn + ad;
            }

            float d[detectors];
            if constexpr (Mode == Detector::SideChain) {
                d[0] = std::max(std::fabs(keyL[i] * gIn + ad), std::fabs(keyR[i] * gIn + ad));
            } else if constexpr (Mode == Detector::Linked) {
                float peak = 0.0f;
                for (unsigned ch = 0; ch < n; ++ch)
                    peak = std::max(peak, std::fabs(x[ch]));
                d[0] = peak;
            } else {
                for (unsigned ch = 0; ch < n; ++ch)
                    d[ch] = std::fabs(x[ch]);
            }

            if (ramping)
                for (unsigned j = 0; j < numDetectors; ++j)
                    known[j].lo = kNever;

            for (unsigned j = 0; j < numDetectors; ++j) {
                const float y = hb0 * d[j] + hb1 * dhIn[j] - ha1 * dhOut[j];
                dhIn[j] = d[j] + ad;
                dhOut[j] = y + ad;
                const double X = y;
                double L = level[j], s = slow[j], e = env[j], g = gain[j];
                KnownGain& kn = known[j];
                // Whether the gain of level L, not yet worked out, surely fails the attack test
                // g X >= e, from the last gain worked out this call, gk of level Lk, in the same branch
                // of the law. There the law is G = exp(-phi(L)) with phi rising: a ln(L / top) above the
                // knee, -beta ln^4(L / theta) in it, so for L <= Lk, phi(Lk) - phi(L) <= k (Lk - L) / L
                // = w, with k = a or -4 beta ln^3(Lk / theta). The table's chords and the roundings
                // keep g within a relative 2e-5 of G, so g(L) <= gk (1 + 1.02 w + 1e-4) for w <= 0.01,
                // and g(L) <= gk (1 + 1e-4) for L > Lk. Gains below 1e-5 are left out: the table's
                // floor breaks the relation there. With e > 0 and a law that can only fall, the test is
                // reached only for X >= e > 0. Every comparison fails for a NaN, which then takes the
                // plain path.
                auto surelyBelow = [&](double level) __attribute__((always_inline)) {
                    const double spreadTimesDrop = kn.spread * std::max(kn.level - level, 0.0);
                    return boundGain && e > 0.0 && level > kn.lo && level <= kn.hi && kn.gain >= 1e-5 &&
                           spreadTimesDrop <= 0.0102 * level &&
                           X * kn.gain * (level * 1.0001 + spreadTimesDrop) < e * level;
                };
                // An iteration needs the gain of the one before only for its attack test, v = g X >= e.
                // The gain is positive (at least d), and at most 1 with a falling law (see
                // gainAtMostOne). With e > 0 the test therefore fails whatever the gain for X <= 0, and
                // with a falling law for X < e (which takes in X <= 0): the gains in between are then
                // left out and worked out when a test needs one, from the same level, so every value
                // is the one the plain loop gives.
                bool gainOfLevel = !defer || gainKnown;
    #pragma GCC unroll 4
                for (int k = 0; k < SubSteps; ++k) {
                    if (!(e > 0.0 && (gainAtMostOne ? X < e : X <= 0.0)) && (gainOfLevel || !surelyBelow(L))) {
                        if (!gainOfLevel) {
                            g = gainLaw(L, kn, steps[j]);
                            if (k == 0) {
                                // The last frame's final gain, which the second pass takes.
                                finalGain[i - 1 - chunkStart] = g;
                                finalKnown[i - 1 - chunkStart] = true;
                            }
                        }
                        const double v = g * X;
                        if (v >= e)
                            e = e + (v - e) * attack;
                    }
                    // e' = e + (rho - e) x release + (L - e) x coupling + d, s' likewise and
                    // L' = (e' + s') / 2 + d, regrouped (in double, far below the float output) so
                    // that one multiply and one add wait for the previous level and two for the new
                    // envelope.
                    const double restPull = restRelease + L * c0 + add;
                    const double s2 = s * oneMinusC1 + (L * c1 + add);
                    L = (e * halfKeepEnv + (s * halfOneMinusC1 + levelRest)) + L * levelCoupling;
                    e = e * keepEnv + restPull;
                    s = s2;
                    gainOfLevel = false;
                }
                level[j] = L;
                slow[j] = s;
                env[j] = e;
                if (defer) {
                    finalLevel[i - chunkStart] = L;
                    finalKnown[i - chunkStart] = false;
                    gainKnown = false;
                } else {
                    takeGain(j, gainLaw(L, kn, steps[j]));
                }
            }
            if (defer)
                continue;

            if (slope == 1.0f) {
                for (unsigned j = 0; j < numDetectors; ++j) {
                    level[j] = slow[j] = env[j] = rho;
                    gain[j] = 1.0;
                    meter[j] = meterAvg[j] = 1.0f;
                }
            }

            outputFrame(i, dry, x);
        }
        if (defer) {
            // The gains not yet known, four or two at a time where the levels lie in one branch.
            unsigned pending[kChunk];
            unsigned numPending = 0;
            for (unsigned at = 0; at < chunkEnd - chunkStart; ++at)
                if (!finalKnown[at])
                    pending[numPending++] = at;
            unsigned p = 0;
            for (; p + 3 < numPending; p += 4)
                gainLawQuad(pending + p, finalLevel, finalGain, known[0], steps[0]);
            for (; p + 1 < numPending; p += 2)
                gainLawPair(pending[p], pending[p + 1], finalLevel, finalGain, known[0]);
            if (p < numPending)
                finalGain[pending[p]] = gainLaw(finalLevel[pending[p]], known[0], steps[0]);
#if defined(__SSE2__)
            if constexpr (Channels == 2) {
                // Stereo: the two channels in two lanes, the same operations lane by lane, and the
                // filter states in registers over the chunk.
                auto pair = [](const float* a, unsigned at) __attribute__((always_inline)) {
                    return _mm_unpacklo_ps(_mm_load_ss(a), _mm_load_ss(a + at));
                };
                __m128 lpI = pair(lpIn, 1), lpO = pair(lpOut, 1), hpI = pair(hpIn, 1), hpO = pair(hpOut, 1);
                const __m128 vIn = _mm_set1_ps(gIn), vAd = _mm_set1_ps(ad), vLb0 = _mm_set1_ps(lb0),
                             vLb1 = _mm_set1_ps(lb1), vLa1 = _mm_set1_ps(la1), vHb0 = _mm_set1_ps(hb0),
                             vHb1 = _mm_set1_ps(hb1), vHa1 = _mm_set1_ps(ha1), vMakeUp = _mm_set1_ps(makeUp),
                             vDryMix = _mm_set1_ps(1.0f - mix), vMix = _mm_set1_ps(mix);
                float* out0 = out[0];
                float* out1 = out[1];
                const float* in0 = in[0];
                const float* in1 = in[1];
                for (unsigned f = chunkStart; f < chunkEnd; ++f) {
                    takeGain(0, finalGain[f - chunkStart]);
                    const __m128 dry = _mm_unpacklo_ps(_mm_load_ss(in0 + f), _mm_load_ss(in1 + f));
                    const __m128 x = _mm_add_ps(_mm_mul_ps(dry, vIn), vAd);
                    const __m128 u = _mm_mul_ps(x, _mm_set1_ps(static_cast<float>(gain[0])));
                    const __m128 w =
                        _mm_sub_ps(_mm_add_ps(_mm_mul_ps(vLb0, u), _mm_mul_ps(vLb1, lpI)), _mm_mul_ps(vLa1, lpO));
                    lpI = u;
                    lpO = w;
                    const __m128 y =
                        _mm_sub_ps(_mm_add_ps(_mm_mul_ps(vHb0, w), _mm_mul_ps(vHb1, hpI)), _mm_mul_ps(vHa1, hpO));
                    hpI = _mm_add_ps(w, vAd);
                    hpO = _mm_add_ps(y, vAd);
                    const __m128 o = _mm_add_ps(_mm_mul_ps(dry, vDryMix), _mm_mul_ps(_mm_mul_ps(y, vMakeUp), vMix));
                    _mm_store_ss(out0 + f, o);
                    _mm_store_ss(out1 + f, _mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1)));
                }
                auto unpair = [](__m128 v, float* a) __attribute__((always_inline)) {
                    _mm_store_ss(a, v);
                    _mm_store_ss(a + 1, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
                };
                unpair(lpI, lpIn);
                unpair(lpO, lpOut);
                unpair(hpI, hpIn);
                unpair(hpO, hpOut);
            } else
#endif
            {
                for (unsigned f = chunkStart; f < chunkEnd; ++f) {
                    const unsigned at = f - chunkStart;
                    takeGain(0, finalGain[at]);
                    float dry[width], x[width];
                    for (unsigned ch = 0; ch < n; ++ch) {
                        dry[ch] = in[ch][f];
                        x[ch] = dry[ch] * gIn + ad;
                    }
                    outputFrame(f, dry, x);
                }
            }
            gainKnown = true;
        }
    }

    std::copy(cur, cur + kLanes, mSmoother.current);
    std::copy(lpIn, lpIn + n, mLowPassIn);
    std::copy(lpOut, lpOut + n, mLowPassOut);
    std::copy(hpIn, hpIn + n, mOutHighPassIn);
    std::copy(hpOut, hpOut + n, mOutHighPassOut);
    for (unsigned j = 0; j < numDetectors; ++j) {
        mDetHighPassIn[j] = dhIn[j];
        mDetHighPassOut[j] = dhOut[j];
        mMeterGain[j] = meter[j];
        mMeterGainAvg[j] = meterAvg[j];
        mLevel[j] = level[j];
        mSlowStage[j] = slow[j];
        mEnvelope[j] = env[j];
        mGain[j] = gain[j];
    }
}

void FBComp::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    if (frames == 0 || in == nullptr || out == nullptr)
        return;
    // Per-channel state lives in arrays of 16.
    const unsigned n = std::min({m_numInputChannels, m_numOutputChannels, kMaxChannels});
    const Detector mode = sideChainActive() ? Detector::SideChain : mStereoLink ? Detector::Linked : Detector::Unlinked;
    const bool four = mSubSteps == 4;
    // Stereo, the usual case, with the channel count fixed.
    auto run = [&]<Detector M>() {
        if (n == 2)
            four ? process<4, M, 2>(in, out, frames, n) : process<2, M, 2>(in, out, frames, n);
        else
            four ? process<4, M, 0>(in, out, frames, n) : process<2, M, 0>(in, out, frames, n);
    };
    switch (mode) {
    case Detector::SideChain: run.template operator()<Detector::SideChain>(); break;
    case Detector::Linked: run.template operator()<Detector::Linked>(); break;
    case Detector::Unlinked: run.template operator()<Detector::Unlinked>(); break;
    }
}

float FBComp::UnityToDisp(int index, float u)
{
    switch (index) {
    case kInGain: return u * 50.0f - 10.0f;
    case kMakeUpGain: return u * 50.0f - 40.0f;
    case kAttack: return ((u * 226802.73f + 470.0f) * kPeriod) * 1000.0f;
    case kRelease: return ((u * 5227273.0f + 227272.73f) * kPeriod) * 1000.0f;
    case kRatio: return u * 19.0f + 1.0f;
    case kMix: return u * 100.0f;
    case kGainReduction: return 20.0f * std::log10(u);
    default: return -1.0f;
    }
}

float FBComp::DispToUnity(int index, float d)
{
    switch (index) {
    case kInGain: return (d + 10.0f) / 50.0f;
    case kMakeUpGain: return (d + 40.0f) / 50.0f;
    case kAttack: return (d / 0.00022f - 470.0f) / 226802.73f;
    case kRelease: return (d / 0.00022f - 227272.73f) / 5227273.0f;
    case kRatio: return (d - 1.0f) / 19.0f;
    case kMix: return d / 100.0f;
    case kGainReduction: return std::pow(10.0f, d / 20.0f);
    default: return -1.0f;
    }
}

} // namespace OV::DSP

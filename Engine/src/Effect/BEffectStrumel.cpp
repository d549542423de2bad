#include "Engine/Effect/BEffectStrumel.h"

#include "Engine/Voice/BProcessData.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include <emmintrin.h>

namespace {

using OV::AB::ExpTable;

constexpr float kPeak = 485.0f;
constexpr float kPowerGain = 7050.8286f;
constexpr float kPowerRest = -57.715f;
constexpr float kPowerOffset = 63.232f;
constexpr float kGridDrive = 0.0794f;
constexpr float kSupplyFeed = 0.14f;
constexpr float kDamping = 0.84f;
constexpr float kNodeFactor2 = 0.97f;
constexpr float kNodeFactor3 = 0.916f;
constexpr float kOutputGain = 0.001f;
constexpr float kFeedbackAmount = -0.0098f;

float pitchHz(float p) noexcept { return ExpTable::lookup(1381.8816 + 5.0 * static_cast<double>(p)); }
float gain(float dB) noexcept { return ExpTable::lookup(1200.0 + 9.96578407 * static_cast<double>(dB)); }

using v4 = __m128;

inline v4 ld(const float* p) noexcept { return _mm_load_ps(p); }
inline void st(float* p, v4 v) noexcept { _mm_store_ps(p, v); }
inline v4 add(v4 a, v4 b) noexcept { return _mm_add_ps(a, b); }
inline v4 sub(v4 a, v4 b) noexcept { return _mm_sub_ps(a, b); }
inline v4 mul(v4 a, v4 b) noexcept { return _mm_mul_ps(a, b); }
template <int k>
inline float lane(v4 v) noexcept
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k)));
}
// 1 / x where x > 0, else 0: a supply still at zero scales its stage to nothing instead of
// filling the circuit with infinities.
inline v4 safeRecip(v4 x) noexcept
{
    return _mm_and_ps(_mm_cmpgt_ps(x, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), x));
}
inline float safeRecip(float x) noexcept { return x > 0.0f ? 1.0f / x : 0.0f; }
// The same on AVX-512VL (callers built for it only): the compare into a mask and the division
// zeroed under it, with no zero register to copy and no and after the division. Always inlined:
// a copy of its own, built for the baseline, has no mask register to clobber.
__attribute__((always_inline)) inline v4 safeRecipMasked(v4 x) noexcept
{
    v4 r;
    asm("vcmpps $14, %[z], %[x], %%k1\n\tvdivps %[x], %[one], %[r]%{%%k1%}%{z%}"
        : [r] "=&v"(r)
        : [x] "v"(x), [one] "v"(_mm_set1_ps(1.0f)), [z] "v"(_mm_setzero_ps())
        : "k1");
    return r;
}

// One segment of the set per lane, each lane from its own curve: clamp, truncate, and the
// segment's value and rise apart, so that a caller can fold its own scaling into both before
// the fraction arrives. The four loads are independent; the shuffles come after them.
struct Segments {
    v4 value;
    v4 slope;
    v4 frac;
};
inline v4 loadPair(const OV::DSP::WaveshapingTables::Pair* p) noexcept
{
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
}
using v4i = std::int32_t __attribute__((vector_size(16)));
inline __m128i segmentIndex(v4 r, v4& frac) noexcept
{
    // The lower bound on the integers after the conversion, one integer max in the fused
    // builds. 255 comes first: the min returns its second operand where either is NaN, so NaN
    // falls to index 0 as it did with the bound at zero taken first.
    const v4i t = reinterpret_cast<v4i>(_mm_cvttps_epi32(_mm_min_ps(_mm_set1_ps(255.0f), r)));
    const __m128i idx = reinterpret_cast<__m128i>(t > v4i{} ? t : v4i{});
    frac = sub(r, _mm_cvtepi32_ps(idx));
    return idx;
}
// The same for a value in every lane, its index straight into an integer register, the
// truncation's own while it lies on the curve or on the copies of its flat end segments that
// continue it kLo index units below and kHi above: a copy's value at any finite r is the
// bounded look-up's (the value plus a zero). The bounds' min and max, two cycles each between
// the value and the load, are needed only beyond, behind a branch. A lone channel's valves
// cross their tables' ends in short runs, some 0.4 times a sub-step at 44.1 kHz, where a branch
// at the ends themselves mispredicts. The lower copies need the index sign-extended, which the
// scalar 64-bit truncation gives in the same time as the 32-bit one and its move (kWide); without
// it the index stays unsigned and the branch is taken off 0..255 as before. kWide also takes the
// fraction from AVX-512's rounding toward zero, a step shorter than the two conversions: the same
// value for every r on the curve or its copies but -0, whose +0 leaves value plus slope times it
// the same unless the value is -0 too.
// Above a sloped top (the power valve's, which a lone channel's valves pass in some 7 % of the
// sub-steps at 44.1 kHz) the copies continue its end segment: the entry k units up holds the end
// value plus k slopes while that sum is a float exactly, so that value plus slope times the
// fraction, rounded once, is the rounding of the same real as the bounded look-up's end value
// plus slope times (fraction + k). Only a build that fuses the two rounds so: GCC's optimised
// fused builds (their targets ask for the fusing pass at every level, -O1 too), where the lone loop
// reads the copies. Clang's rounds the product apart, as an unoptimised build does, and there a
// sloped top takes no copies; span ends them at the first sum that is not exact.
#if defined(__clang__) || !defined(__OPTIMIZE__)
constexpr bool kFusedLookUp = false;
#else
constexpr bool kFusedLookUp = true;
#endif
template <int kLo, int kHi>
struct PaddedCurve {
    alignas(64) OV::DSP::WaveshapingTables::Pair pairs[kLo + 256 + kHi];
    // The highest index plus kLo that loads from the truncation's own index.
    std::uint64_t span = 255 + kLo;
    explicit PaddedCurve(const OV::DSP::WaveshapingTables::Pair* curve) noexcept
    {
        for (int i = 0; i < kLo + 256 + kHi; ++i)
            pairs[i] = curve[std::clamp(i - kLo, 0, 255)];
        const OV::DSP::WaveshapingTables::Pair end = curve[255];
        for (int k = 1; k <= kHi; ++k) {
            const double v = end.fValue, d = end.fSlope;
            const float up = static_cast<float>(std::fma(d, k, v));
            if (end.fSlope != 0.0f && (!kFusedLookUp || std::fma(d, k, v - up) != 0.0))
                break;
            pairs[kLo + 255 + k].fValue = up;
            span = static_cast<std::uint64_t>(255 + kLo + k);
        }
    }
    const OV::DSP::WaveshapingTables::Pair* at0() const noexcept { return pairs + kLo; }
    // The index of r into at0(), and r's fraction above it. below, where given, counts an r
    // below the curve (or NaN) from the index the load takes anyway, without kWide only on the
    // branch off the curve.
    template <bool kWide>
    std::int64_t index(v4 r, v4& frac, std::uint32_t* below = nullptr) const noexcept
    {
        const __m128i t = _mm_cvttps_epi32(r);
        std::int64_t i;
        bool off;
        if constexpr (kWide) {
            i = _mm_cvttss_si64(r);
            off = static_cast<std::uint64_t>(i) + kLo > span;
            if (below != nullptr)
                *below += static_cast<std::uint32_t>(static_cast<std::uint64_t>(i) >> 63);
        } else {
            const std::uint32_t u = static_cast<std::uint32_t>(_mm_cvtsi128_si32(t));
            i = u;
            off = u > 255u;
        }
        if (__builtin_expect(off, 0)) [[unlikely]] {
            if (!kWide && below != nullptr)
                *below += static_cast<std::uint32_t>(i) >> 31;
            return _mm_cvtsi128_si32(segmentIndex(r, frac));
        }
        if constexpr (kWide) {
            v4 z;
            asm("vrndscaleps $11, %1, %0" : "=v"(z) : "v"(r));
            frac = sub(r, z);
        } else {
            frac = sub(r, _mm_cvtepi32_ps(t));
        }
        return i;
    }
};
// The inverter halves' curves are flat at both ends, the power valve's at its foot (cut off).
// A loud signal takes the valves below it a quarter of the sub-steps and past the inverters'
// ends by up to some 300 index units; above the power valve's top by up to 64.
using InverterCurve = PaddedCurve<256, 256>;
using PowerCurve = PaddedCurve<64, 64>;
const InverterCurve kInverter2(OV::DSP::WaveshapingTables::getTable(9));
const InverterCurve kInverter3(OV::DSP::WaveshapingTables::getTable(10));
const PowerCurve kPowerFoot(OV::DSP::WaveshapingTables::getTable(7));

// at23, where given, holds the segments of lanes 2 and 3, found by the caller.
inline Segments segments4(const OV::DSP::WaveshapingTables::Pair* const* curve, v4 r,
                          const OV::DSP::WaveshapingTables::Pair* const* at23 = nullptr) noexcept
{
    Segments g;
    const __m128i idx = segmentIndex(r, g.frac);
    // Two indices per 64-bit move (all are 0..255).
    const std::uint64_t i01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(idx));
    const std::uint32_t i0 = static_cast<std::uint32_t>(i01), i1 = static_cast<std::uint32_t>(i01 >> 32);
    const OV::DSP::WaveshapingTables::Pair *p2, *p3;
    if (at23 != nullptr) {
        p2 = at23[0];
        p3 = at23[1];
    } else {
        const std::uint64_t i23 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(idx, idx)));
        p2 = curve[2] + static_cast<std::uint32_t>(i23);
        p3 = curve[3] + static_cast<std::uint32_t>(i23 >> 32);
    }
    const v4 a = _mm_unpacklo_ps(loadPair(curve[0] + i0), loadPair(curve[1] + i1)); // v0 v1 s0 s1
    const v4 b = _mm_unpacklo_ps(loadPair(p2), loadPair(p3)); // v2 v3 s2 s3
    g.value = _mm_movelh_ps(a, b);
    g.slope = _mm_movehl_ps(b, a);
    return g;
}

// The same on lanes 0 and 1 of one curve; lanes 2 and 3 carry nothing of use.
inline Segments segments2(const OV::DSP::WaveshapingTables::Pair* curve, v4 r) noexcept
{
    Segments g;
    const __m128i idx = segmentIndex(r, g.frac);
    const std::uint64_t i01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(idx));
    const std::uint32_t i0 = static_cast<std::uint32_t>(i01), i1 = static_cast<std::uint32_t>(i01 >> 32);
    g.value = _mm_unpacklo_ps(loadPair(curve + i0), loadPair(curve + i1)); // v0 v1 s0 s1
    g.slope = _mm_movehl_ps(g.value, g.value);
    return g;
}

void set4(float* d, float a, float b, float c, float e) noexcept
{
    d[0] = a;
    d[1] = b;
    d[2] = c;
    d[3] = e;
}

} // namespace

void BEffectStrumel::SetStrumel(float volume, float treble, float mid, float bass, bool bright,
                                bool polyphonic) noexcept
{
    coefficientsChanged = true;
    m_values = {volume, treble, mid, bass, bright, polyphonic};
    m_bMono = !polyphonic;
    const float v = volume;
    m_tb.setTarget(kVolume, (gain(20.0f * v - 20.0f) - 0.1f) * 1.11111116f);
    const float pv = ((((497.9f * v - 946.9f) * v + 674.5f) * v - 260.54f) * v) + 167.7f;
    m_kToneLowB[3] = std::min(1.0f, pitchHz(pv) * m_kw);
    m_brightPoly = ((((106.84f * v - 280.18f) * v + 248.81f) * v - 93.14f) * v) + 17.67f;
    m_brightFactor = bright ? 0.5f : 0.0f;
    m_tb.setTarget(kBright, m_brightPoly * m_brightFactor);
    const float bl = (gain(22.0f * bass - 22.0f) - 0.0794f) * 1.0863f;
    m_tb.setTarget(kBass, 0.5623f * bl);
    m_kToneLowB[1] = std::min(1.0f, pitchHz(38.0f) / (bl + 0.0001f) * m_kw);
    m_tb.setTarget(kMid, (gain(35.0f * mid - 35.0f) - gain(-35.0f)) * 0.0989f);
    m_tb.setTarget(kTreble, (gain(12.0f * treble - 12.0f) - 0.233f) * 0.7009f);
}

void BEffectStrumel::AddInitialize() noexcept
{
    m_tb = Toolbox{};
    m_tb.setTarget(kFeedback, kFeedbackAmount);
    for (int k = 0; k < 4; ++k)
        m_stage[k] = OV::DSP::WaveshapingTables::getTable(k < 2 ? 8 : 7 + k);
    m_power[0] = m_power[1] = OV::DSP::WaveshapingTables::getTable(7);
    set4(m_gain, 11443.2f, 14387.2f, 3297.92f, 3919.5903f);
    set4(m_offset, 194.048f, 214.528f, 136.704f, 111.104f);
    set4(m_cathodeFactor, 0.015f, 0.0164f, 0.0f, 0.0f);
    set4(m_noiseGain, 9e-6f, 1.9e-5f, 0.0f, 0.0f);
    m_powerGain = kPowerGain;
    m_powerOffset = kPowerOffset;
    for (float* v : {m_kCoupling, m_kAnode, m_kCathode, m_kToneLowA, m_kToneLowB, m_kSplitCoupling, m_kSupply})
        set4(v, 0.0f, 0.0f, 0.0f, 0.0f);
    for (Channel& ch : m_ch) {
        set4(ch.aSupplyB, 1.0f, 1.0f, 1.0f, 1.0f);
        set4(ch.aSupplyA, 0.0f, 0.0f, 0.0f, 0.0f);
        ch.fRipplePhase = 0.0f;
        ch.fReservoir = 0.0f;
        ch.uNoise = 1;
    }
}

void BEffectStrumel::SetSampleRate(float rate) noexcept
{
    const float fs4 = 4.0f * rate;
    m_tb.setRampTime(0.02f, fs4, 128);
    m_kw = 6.283f / fs4;
    auto coef = [this](float p) { return std::min(1.0f, pitchHz(p) * m_kw); };
    set4(m_kCoupling, coef(-20.0f), coef(14.0f), coef(35.0f), coef(37.0f));
    set4(m_kAnode, coef(133.0f), coef(136.0f), coef(126.0f), coef(128.0f));
    set4(m_kCathode, coef(-9.0f), coef(-9.0f), 1.0f, 1.0f);
    set4(m_kToneLowA, coef(37.0f), coef(14.0f), coef(117.0f), coef(91.0f));
    m_kToneLowB[0] = coef(124.0f);
    m_kToneLowB[2] = 0.0f;
    set4(m_kSplitCoupling, coef(14.0f), coef(14.0f), 0.0f, 0.0f);
    m_feedbackCoef = pitchHz(95.0f) * 0.000284943322f;
}

void BEffectStrumel::Initialize(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    Reset();
    AddInitialize();
    SetSampleRate(sampleRate);
    const float fs4 = 4.0f * sampleRate;
    m_peak = kPeak;
    m_powerBias = m_powerGain * kPowerRest;
    m_kd = -0.4764f * 1000.0f * gain(-41.0f) / fs4;
    m_kc = 1000.0f * gain(-26.0f) / fs4;
    auto coef = [this](float p) { return std::min(1.0f, pitchHz(p) * m_kw); };
    set4(m_kSupply, coef(-1.0f), 0.0f, coef(-2.0f), coef(-29.0f));
    m_rippleInc = 100.0f / fs4;
    // The Reset above ran before the supply existed and left every voltage at zero; a model
    // processed before its owner's Reset starts from rest instead.
    restChannels(1.0f);
}

void BEffectStrumel::UpdateSampleRate(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    SetSampleRate(sampleRate);
}

void BEffectStrumel::restChannels(float q) noexcept
{
    for (Channel& ch : m_ch) {
        ch.os.input[0] = ch.os.input[1] = ch.os.input[2] = ch.os.input[3] = 0.0f;
        for (int k = 0; k < 4; ++k)
            ch.os.history[k] = 0.0f;
        set4(ch.aTone, q * 0.6185913f, q * 0.6185913f, q * 0.0043891664f, q * 0.0043910313f);
        set4(ch.aCoupling, q * -5.3405466e-7f, q * 0.0044829943f, q * 0.61943638f, q * 0.61942464f);
        set4(ch.aAnode, q * 263.5552f, q * 263.638f, q * 236.57356f, q * 224.66226f);
        set4(ch.aCathode, q * 1.8585864f, q * 2.0312757f, 0.0f, 0.0f);
        set4(ch.aToneLowA, q * 0.003907131f, q * 263.5322f, q * 0.004440276f, q * 263.55508f);
        set4(ch.aToneLowB, q * -0.035790887f, q * 0.022924742f, q * 263.0155f, q * 0.0044274968f);
        set4(ch.aSplitCoupling, q * 236.56728f, q * 224.68178f, 0.0f, 0.0f);
        set4(ch.aFeedbackLow, 0.014783954f * q, 0.0f, 0.0f, 0.0f);
        set4(ch.aSupplyB, 0.1951949f * q, 1.0f, 423.27753f * q, 387.48337f * q);
        set4(ch.aSupplyA, 436.31293f * q, 0.0f, 0.0f, 0.0f);
        ch.fRipplePhase = 0.52326846f;
        ch.fReservoir = 438.76755f * q;
        const float m2 = ch.aSupplyB[2], m3 = ch.aSupplyB[3];
        set4(ch.aOutScale, m3, m3, m2, m2);
        st(ch.aInScale, safeRecip(ld(ch.aOutScale)));
        const float v = ch.fReservoir, iv = safeRecip(v);
        set4(ch.aPowerOutScale, v, v, v, v);
        set4(ch.aPowerInScale, iv, iv, iv, iv);
        ch.uNoise = 1;
    }
}

void BEffectStrumel::Reset()
{
    BEffectBase::Reset();
    m_tb.jumpToTargets();
    m_tb.startFlag = true;
    m_tb.state = Toolbox::kWaiting;
    restChannels(m_peak / kPeak);
}

void BEffectStrumel::CopyCoefficients(BSoundObj* from)
{
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    BEffectBase::CopyCoefficients(from);
    const auto* other = static_cast<const BEffectStrumel*>(from);
    std::memcpy(m_tb.targets, other->m_tb.targets, sizeof m_tb.targets);
    m_tb.startFlag = true;
    m_tb.state = Toolbox::kWaiting;
    std::memcpy(m_kToneLowB, other->m_kToneLowB, sizeof m_kToneLowB);
    m_brightPoly = other->m_brightPoly;
    m_brightFactor = other->m_brightFactor;
    m_bMono = other->m_bMono;
    m_values = other->m_values;
}

void BEffectStrumel::SetHasSignal(bool signal)
{
    if (signal)
        m_tail = kTailFrames;
    BEffectBase::SetHasSignal(signal);
}

bool BEffectStrumel::GetHasSignal() const
{
    return BEffectBase::GetHasSignal() || m_tail > 0;
}

void BEffectStrumel::Process(BProcessData& data, bool replace)
{
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
}

void BEffectStrumel::FrameControlStep(int) noexcept { m_tb.onControlRate(); }

void BEffectStrumel::FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept
{
    ProcessInt(data, offset, frames, replace);
}

void BEffectStrumel::ProcessInt(BProcessData& data, int offset, int count, bool) noexcept
{
    const int inChannels = EffectChannelsIn();
    const int outChannels = EffectChannelsOut();
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(count);
    if (outChannels > 0 && m_bMono) {
        float* mono = data.ScratchChannel(0) + offset;
        std::memset(mono, 0, bytes);
        const float scale = inChannels > 0 ? 1.0f / static_cast<float>(inChannels) : 0.0f;
        for (int c = 0; c < inChannels; ++c)
            if (const float* in = srcBuf[c])
                for (int f = 0; f < count; ++f)
                    mono[f] += in[offset + f] * scale;
        processChannels(&m_ch[0], nullptr, m_tb, mono, nullptr, count);
        for (int c = 1; c < outChannels; ++c)
            std::memcpy(data.ScratchChannel(c) + offset, mono, bytes);
    } else {
        const auto take = [&](int c) {
            float* out = data.ScratchChannel(c) + offset;
            const float* in = c < inChannels ? srcBuf[c] : nullptr;
            if (in != nullptr)
                std::memcpy(out, in + offset, bytes);
            else
                std::memset(out, 0, bytes);
            return out;
        };
        // Channels in pairs, whose loops overlap; every pair (or lone last channel) but the one
        // with the last channel on a private copy, so that all see the same ramp.
        for (int c = 0; c < outChannels; c += 2) {
            const bool pair = c + 1 < outChannels;
            float* a = take(c);
            float* b = pair ? take(c + 1) : nullptr;
            if (c + 2 < outChannels) {
                Toolbox copy = m_tb;
                processChannels(&m_ch[c], pair ? &m_ch[c + 1] : nullptr, copy, a, b, count);
            } else {
                processChannels(&m_ch[c], pair ? &m_ch[c + 1] : nullptr, m_tb, a, b, count);
            }
        }
    }
    if (!BEffectBase::GetHasSignal() && m_tail > 0)
        m_tail = std::max(0, m_tail - count);
}

// The sub-step loop on one channel or on a pair of channels that share the smoothed values, whose
// two circuits then run interleaved in one loop: each sub-step waits on its two table lookups and
// the feedback and supply between them, and the other channel's work fills those waits.
struct StrumelKernel {
    using Channel = BEffectStrumel::Channel;
    using Pair = OV::DSP::WaveshapingTables::Pair;

    struct Constants {
        v4 kCoupling, gainV, offsetV, kAnode, cathodeFactor, kCathode, kLA, kLB, kSupply, kSC;
        v4 powerGain, powerBias, powerOffset, gridGain;
        v4 kLA0V, kLB0V; // lane 0 of kLA and kLB in every lane
        float kSupply0, nGain0, nGain1, fbCoef, fbKeep, peak, rippleInc, kc, kd, kLB0, kLB3;
        const Pair* const* stage;
        const Pair* power;
    };

    // One channel's circuit state as the loop carries it.
    struct State {
        v4 tone, coupling, inScale, outScale, anode, cathode, la, lb, supplyB, split, pOut, pIn;
        // A lone channel's anode lanes 2 and 3 and its feedback filters' lane 0 (la0, lb0), each
        // in every lane and apart from the vectors that hold the others, which then carry
        // values no one reads in those lanes: a vector's lanes wait for each other, and so the
        // input stages and the tone filters would wait for the feedback and its look-ups.
        v4 an2, an3, la0, lb0;
        float fbLow, nodeN, phase, reservoir;
        std::uint64_t noise;
        std::uint32_t cutOff;
    };

    __attribute__((always_inline)) static Constants constants(const BEffectStrumel& fx) noexcept
    {
        Constants k;
        k.kCoupling = ld(fx.m_kCoupling);
        k.gainV = ld(fx.m_gain);
        k.offsetV = ld(fx.m_offset);
        k.kAnode = ld(fx.m_kAnode);
        k.cathodeFactor = ld(fx.m_cathodeFactor);
        k.kCathode = ld(fx.m_kCathode);
        k.kLA = ld(fx.m_kToneLowA);
        k.kLB = ld(fx.m_kToneLowB);
        k.kSupply = ld(fx.m_kSupply);
        k.kSC = ld(fx.m_kSplitCoupling);
        k.kSupply0 = fx.m_kSupply[0];
        k.nGain0 = fx.m_noiseGain[0];
        k.nGain1 = fx.m_noiseGain[1];
        k.powerGain = _mm_set1_ps(fx.m_powerGain);
        k.powerBias = _mm_set1_ps(fx.m_powerBias);
        k.powerOffset = _mm_set1_ps(fx.m_powerOffset);
        k.gridGain = _mm_set1_ps(kGridDrive * fx.m_powerGain);
        k.fbCoef = fx.m_feedbackCoef;
        k.peak = fx.m_peak;
        k.rippleInc = fx.m_rippleInc;
        k.kc = fx.m_kc;
        k.kd = fx.m_kd;
        k.fbKeep = 1.0f - k.fbCoef;
        k.kLB0 = fx.m_kToneLowB[0];
        k.kLA0V = _mm_set1_ps(fx.m_kToneLowA[0]);
        k.kLB0V = _mm_set1_ps(fx.m_kToneLowB[0]);
        k.kLB3 = fx.m_kToneLowB[3];
        k.stage = fx.m_stage;
        k.power = fx.m_power[0];
        return k;
    }

    __attribute__((always_inline)) static State load(const Channel& ch) noexcept
    {
        State s;
        s.tone = ld(ch.aTone);
        s.coupling = ld(ch.aCoupling);
        s.inScale = ld(ch.aInScale);
        s.outScale = ld(ch.aOutScale);
        s.anode = ld(ch.aAnode);
        s.cathode = ld(ch.aCathode);
        s.la = ld(ch.aToneLowA);
        s.lb = ld(ch.aToneLowB);
        s.supplyB = ld(ch.aSupplyB);
        s.split = ld(ch.aSplitCoupling);
        s.pOut = ld(ch.aPowerOutScale);
        s.pIn = ld(ch.aPowerInScale);
        s.fbLow = ch.aFeedbackLow[0];
        s.nodeN = ch.aSupplyA[0];
        s.phase = ch.fRipplePhase;
        s.reservoir = ch.fReservoir;
        s.noise = ch.uNoise;
        s.cutOff = 0;
        return s;
    }

    __attribute__((always_inline)) static void store(Channel& ch, const State& s) noexcept
    {
        st(ch.aTone, s.tone);
        st(ch.aCoupling, s.coupling);
        st(ch.aInScale, s.inScale);
        st(ch.aOutScale, s.outScale);
        st(ch.aAnode, s.anode);
        st(ch.aCathode, s.cathode);
        st(ch.aToneLowA, s.la);
        st(ch.aToneLowB, s.lb);
        st(ch.aSupplyB, s.supplyB);
        st(ch.aSplitCoupling, s.split);
        st(ch.aPowerOutScale, s.pOut);
        st(ch.aPowerInScale, s.pIn);
        ch.aFeedbackLow[0] = s.fbLow;
        ch.aSupplyA[0] = s.nodeN;
        ch.fRipplePhase = s.phase;
        ch.fReservoir = s.reservoir;
        ch.uNoise = s.noise;
        ch.uCutOff = s.cutOff;
    }

    // One sub-step on input u at the smoothed values cur0 and cur1; returns the output. kLone
    // shortens the loop through the look-ups where no second circuit fills its waits: each valve
    // takes its inverter segment and its power segment straight into every lane, and the
    // difference and the feedback stay in every lane, so that no shuffle or broadcast lies on the
    // way from one grid index to the next. fbLowV carries a lone channel's feedback so.
    // A lone channel's u carries its first stage's noise already and noise1 the second's, both
    // from noise4 a frame at a time.
    template <bool kLone, bool kWide = false>
    __attribute__((always_inline)) static float step(const Constants& k, State& s, v4 cur0, v4 cur1, float u,
                                                     v4* fbLowV = nullptr, float noise1 = 0.0f) noexcept
    {
        // Valve noise: a 32-bit shift register with taps 31 and 6. The sign comes from the
        // register's low bit through the float's sign bit: a branch on it would be taken at
        // random and flush every sub-step in flight.
        float n = 0.0f;
        if constexpr (!kLone) {
            n = std::bit_cast<float>(0xBF800000u ^ (static_cast<std::uint32_t>(s.noise & 1u) << 31));
            s.noise = (s.noise << 1) + (((s.noise >> 31) ^ (s.noise >> 6)) & 1u);
        }
        const float mid = lane<1>(cur0), bright = lane<2>(cur0), treble = lane<3>(cur0);
        const float feedback = lane<0>(cur1), bass = lane<1>(cur1), volume = lane<3>(cur1);
        const float a0 = lane<0>(s.anode);
        // The pin's offset as a function of the feedback low-pass: its next value in lb0 is
        // lb0 + kLB0 (fbLow - la0 - lb0), so pin = pinRest + pinFb fbLow, and the output loop
        // reaches this step's grid index through one product and one sum.
        const float la0 = lane<0>(s.la), lb0 = lane<0>(s.lb), lb2Old = lane<2>(s.lb);
        const float pinRest = lb2Old + feedback * (lb0 - k.kLB0 * (la0 + lb0));
        const float pinFb = feedback * k.kLB0;
        // A lone channel's in every lane from la0 and lb0 in every lane, one expression in the
        // scalar's order, then in lanes 2 and 3 by a mask: no shuffle on the way to the pin.
        v4 pinRestV;
        if constexpr (kLone) {
            const v4 lb2 = _mm_shuffle_ps(s.lb, s.lb, 0xaa);
            const v4 all = lb2 + _mm_set1_ps(feedback) * (s.lb0 - k.kLB0V * (s.la0 + s.lb0));
            pinRestV = _mm_and_ps(all, _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1)));
        } else {
            pinRestV = _mm_setr_ps(0.0f, 0.0f, pinRest, pinRest);
        }
        // Tone and feedback filters.
        if constexpr (kLone) {
            // Lane 0 on la0 and lb0; lane 0 of la and lb then carries values no one reads.
            const v4 d0 = sub(*fbLowV, s.la0);
            s.la0 = add(s.la0, mul(k.kLA0V, d0));
            s.lb0 = add(s.lb0, mul(k.kLB0V, sub(d0, s.lb0)));
        }
        const v4 d = sub(_mm_setr_ps(kLone ? a0 : s.fbLow, a0, lane<2>(s.tone), a0), s.la);
        s.la = add(s.la, mul(k.kLA, d));
        const float lb3 = lane<3>(s.lb);
        const v4 e =
            sub(_mm_shuffle_ps(d, _mm_shuffle_ps(s.anode, s.tone, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(2, 0, 1, 0)), s.lb);
        s.lb = add(s.lb, mul(k.kLB, e));
        const float d1 = lane<1>(d), d2 = lane<2>(d), d3 = lane<3>(d);
        const float t1 = treble * d3 + bass * lane<1>(s.lb) + mid * d1;
        const float t2 = lane<2>(s.tone) + bright * d2;
        // lb3 once more on its own: lane 3 of the whole vector would wait for the feedback.
        const float lb3New = lb3 + k.kLB3 * (lane<3>(s.tone) - lb3);
        s.tone = _mm_setr_ps(lane<0>(s.tone), lane<1>(s.tone), t1, t2);
        v4 s01;
        if constexpr (kLone)
            s01 = _mm_setr_ps(u, volume * lb3New + noise1, 0.0f, 0.0f);
        else
            s01 = _mm_setr_ps(u + k.nGain0 * n, volume * lb3New + k.nGain1 * n, 0.0f, 0.0f);
        const v4 sIn = _mm_shuffle_ps(s01, s.anode, _MM_SHUFFLE(1, 1, 1, 0));
        // A lone channel's pin offset from the feedback in every lane, in the scalar's order.
        v4 pinOffsetV;
        if constexpr (kLone) {
            pinOffsetV = pinRestV + _mm_setr_ps(0.0f, 0.0f, pinFb, pinFb) * *fbLowV;
        } else {
            const float pinOffset = pinRest + pinFb * s.fbLow;
            pinOffsetV = _mm_setr_ps(0.0f, 0.0f, pinOffset, pinOffset);
        }
        const v4 sv = sub(sIn, pinOffsetV);
        const v4 stageGain = mul(s.inScale, k.gainV);
        const v4 rRest = add(mul(sub(kLone ? s01 : sIn, pinRestV), stageGain),
                             sub(k.offsetV, mul(add(s.coupling, s.cathode), stageGain)));
        const v4 fbToIndex = mul(_mm_setr_ps(0.0f, 0.0f, -pinFb, -pinFb), stageGain);
        // A lone channel's lanes 0 and 1 straight from rRest, whose lanes 2 and 3 it does not
        // read: their feedback term is zero, and rRest is never -0, so the sum is rRest.
        const v4 r = kLone ? rRest : add(mul(_mm_set1_ps(s.fbLow), fbToIndex), rRest);
        // A lone channel finds the segments of lanes 2 and 3 first, each from its index in every
        // lane, which reaches a register in one move and whose fraction needs no broadcast; their
        // rRest from anode lane 1 alone, so that the chain through the look-ups does not wait for
        // the lanes of the input stages (x_mono 0.682 -> 0.674 on effects_amp_strumel_bench).
        const Pair* at23[2] = {};
        v4 fr23[2] = {};
        if constexpr (kLone) {
            const v4 in = _mm_shuffle_ps(s.anode, s.anode, 0x55);
            const v4 rRestHi = add(mul(sub(in, pinRestV), stageGain),
                                   sub(k.offsetV, mul(add(s.coupling, s.cathode), stageGain)));
            const auto find = [&](auto laneTag) {
                constexpr int lane = decltype(laneTag)::value;
                constexpr int m = lane * 0x55;
                const v4 rl =
                    add(mul(*fbLowV, _mm_shuffle_ps(fbToIndex, fbToIndex, m)), _mm_shuffle_ps(rRestHi, rRestHi, m));
                const InverterCurve& c = lane == 2 ? kInverter2 : kInverter3;
                at23[lane - 2] = c.at0() + c.template index<kWide>(rl, fr23[lane - 2]);
            };
            find(std::integral_constant<int, 2>{});
            find(std::integral_constant<int, 3>{});
        }
        s.coupling = add(s.coupling, mul(k.kCoupling, sub(sv, s.coupling)));
        // The anode low-pass folded into the segment: anode + kA (outScale L - anode), with L
        // the segment's value plus its rise times the fraction.
        Segments seg;
        if constexpr (kLone) {
            // Lanes 0 and 1; lanes 2 and 3 carry their slopes, finite, into anode lanes no one
            // reads and into the cathode's lanes 2 and 3, which stay 0 on any finite value.
            // The truncation's indices unless either lies outside 0..255, as in PaddedCurve;
            // lanes 2 and 3 take their fractions unbounded, finite wherever the bounded are.
            const __m128i t = _mm_cvttps_epi32(r);
            std::uint64_t i01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(t));
            if (__builtin_expect((i01 & 0xFFFFFF00FFFFFF00u) != 0, 0)) [[unlikely]]
                i01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(segmentIndex(r, seg.frac)));
            else
                seg.frac = sub(r, _mm_cvtepi32_ps(t));
            seg.value = _mm_unpacklo_ps(loadPair(k.stage[0] + static_cast<std::uint32_t>(i01)),
                                        loadPair(k.stage[1] + static_cast<std::uint32_t>(i01 >> 32)));
            seg.slope = _mm_movehl_ps(seg.value, seg.value);
        } else {
            seg = segments4(k.stage, r);
        }
        const v4 toAnode = mul(k.kAnode, s.outScale);
        const v4 anodeKeep = sub(s.anode, mul(k.kAnode, s.anode));
        const v4 o = mul(add(seg.value, mul(seg.slope, seg.frac)), s.outScale);
        s.anode = add(add(anodeKeep, mul(toAnode, seg.value)),
                      mul(mul(toAnode, seg.slope), seg.frac));
        s.cathode = add(s.cathode, mul(k.kCathode, sub(mul(k.cathodeFactor, sub(s.outScale, o)), s.cathode)));
        // Power grids and valves, lanes 0 and 1: the grid index is the coupled anode swing
        // times one scale plus a bias that the supply node alone sets.
        const v4 anodeHi = _mm_movehl_ps(s.anode, s.anode);
        const v4 gridScale = mul(k.gridGain, s.pIn);
        const v4 powerBiasIndex =
            add(mul(add(mul(_mm_set1_ps(kSupplyFeed * s.nodeN), k.powerGain), k.powerBias), s.pIn), k.powerOffset);
        // The currents' difference as (la - lb) x scale and the reservoir's drain from la + lb, so
        // that neither current is formed on its own: a pair's loop is some 2 % shorter.
        float diff, lookSum;
        if constexpr (kLone) {
            // Anode lanes 2 and 3 once more, each in every lane from its segment, and each
            // valve's grid index and look-up from it: the same operations per lane.
            const v4 biasIndex = sub(powerBiasIndex, mul(s.split, gridScale));
            const auto valve = [&](auto laneTag, v4 bias, v4& an) {
                constexpr int lane = decltype(laneTag)::value;
                constexpr int m = lane * 0x55;
                const v4 keep = sub(an, mul(_mm_shuffle_ps(k.kAnode, k.kAnode, m), an));
                const v4 toA = _mm_shuffle_ps(toAnode, toAnode, m);
                const Pair* stageSeg = at23[lane - 2];
                const v4 fr = fr23[lane - 2];
                const v4 a = add(add(keep, mul(toA, _mm_set1_ps(stageSeg->fValue))),
                                 mul(mul(toA, _mm_set1_ps(stageSeg->fSlope)), fr));
                an = a;
                v4 frac;
                const Pair* p =
                    kPowerFoot.at0() + kPowerFoot.index<kWide>(add(mul(a, gridScale), bias), frac, &s.cutOff);
                return add(_mm_set1_ps(p->fValue), mul(_mm_set1_ps(p->fSlope), frac));
            };
            const v4 la =
                valve(std::integral_constant<int, 2>{}, _mm_shuffle_ps(biasIndex, biasIndex, 0x00), s.an2);
            const v4 lb =
                valve(std::integral_constant<int, 3>{}, _mm_shuffle_ps(biasIndex, biasIndex, 0x55), s.an3);
            s.split = add(s.split, mul(k.kSC, sub(_mm_unpacklo_ps(s.an2, s.an3), s.split)));
            const v4 d = mul(sub(la, lb), s.pOut);
            // One expression in the scalar form's order, so that every build that fuses folds
            // the same product as the pair's: the difference's, which the loop waits for.
            *fbLowV = _mm_set1_ps(k.fbCoef) * d + _mm_set1_ps(k.fbKeep) * *fbLowV;
            s.fbLow = _mm_cvtss_f32(*fbLowV);
            diff = _mm_cvtss_f32(d);
            lookSum = _mm_cvtss_f32(add(la, lb));
        } else {
            // (anode - split) x scale + bias with the split's part summed first.
            const Segments ps =
                segments2(k.power, add(mul(anodeHi, gridScale), sub(powerBiasIndex, mul(s.split, gridScale))));
            s.split = add(s.split, mul(k.kSC, sub(anodeHi, s.split)));
            const v4 look = add(ps.value, mul(ps.slope, ps.frac));
            const float la = lane<0>(look), lb = lane<1>(look);
            diff = (la - lb) * lane<0>(s.pOut);
            lookSum = la + lb;
            // The lone channel's form, for the same bits: the feedback fusing the difference's
            // product.
            s.fbLow = k.fbCoef * diff + k.fbKeep * s.fbLow;
        }
        // Supply: rippling reservoir, choke and two filter nodes.
        s.phase += k.rippleInc;
        if constexpr (kLone) {
            if (s.phase >= 1.0f)
                s.phase -= 2.0f;
        } else {
            // A pair's wrap as a mask, so that its sub-step is one block to schedule (some 4 %
            // faster on effects_amp_strumel_bench); the lone loop runs faster with the branch.
            const v4 phase = _mm_set_ss(s.phase);
            s.phase = _mm_cvtss_f32(sub(phase, _mm_and_ps(_mm_cmpge_ss(phase, _mm_set_ss(1.0f)), _mm_set_ss(2.0f))));
        }
        const float charge = k.peak * (1.0f - s.phase * s.phase) - s.reservoir;
        // A lone channel's std::max(0, charge) (NaN and -0 to +0) as one scalar max, charge first:
        // std::max's own form compares and blends.
        const float charged =
            s.reservoir + k.kc * (kLone ? _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(charge), _mm_setzero_ps()))
                                        : std::max(0.0f, charge));
        s.reservoir = charged + lookSum * (k.kd * s.reservoir);
        // e = (V - 0.84 F - N, 1 - F1, 0.97 N - M2, 0.916 M2 - M3): the old state's terms
        // first, so that the nodes M2 and M3 do not wait for the new V.
        // As one product and difference on the vector: c (F, F1, N, M2) - (N, F1, M2, M3). The
        // inert lane F1 stays 1 (its coefficient is 0), so that F1 - F1 is its 1 - F1.
        const v4 held = _mm_move_ss(s.supplyB, _mm_set_ss(s.nodeN)); // N F1 M2 M3
        const v4 es = sub(mul(_mm_setr_ps(-kDamping, 1.0f, kNodeFactor2, kNodeFactor3),
                              _mm_shuffle_ps(s.supplyB, held, _MM_SHUFFLE(2, 0, 1, 0))),
                          held);
        const v4 settled = add(s.supplyB, mul(k.kSupply, es));
        s.supplyB = add(settled, mul(k.kSupply, _mm_set_ss(s.reservoir)));
        s.nodeN += k.kSupply0 * lane<0>(s.supplyB);
        // The next step's scales from the supply just updated.
        s.outScale = _mm_shuffle_ps(settled, settled, _MM_SHUFFLE(2, 2, 3, 3));
        s.pOut = _mm_set1_ps(s.reservoir);
        if constexpr (kWide) {
            s.inScale = safeRecipMasked(s.outScale);
            s.pIn = safeRecipMasked(s.pOut);
        } else {
            s.inScale = safeRecip(s.outScale);
            s.pIn = safeRecip(s.pOut);
        }
        return kOutputGain * diff;
    }

    // A frame's four noise values at once: the register's next four bits are b31 ^ b6 down to
    // b28 ^ b3 of the present one (no new bit reaches a tap within four shifts), and sub-step j
    // takes its sign from bit 4 - j of the result. The gains times one in magnitude are exact,
    // so that u + gain x sign rounds as the one-step form's sum does, fused or not.
    __attribute__((always_inline)) static void noise4(const Constants& k, State& s, float* u,
                                                      float* noise1) noexcept
    {
        s.noise = (s.noise << 4) + (((s.noise >> 28) ^ (s.noise >> 3)) & 0xFu);
        const __m128i bits = _mm_setr_epi32(16, 8, 4, 2);
        const __m128i set = _mm_cmpeq_epi32(
            _mm_and_si128(_mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(s.noise))), bits), bits);
        const v4 n = _mm_castsi128_ps(_mm_xor_si128(_mm_set1_epi32(static_cast<std::int32_t>(0xBF800000u)),
                                                    _mm_slli_epi32(set, 31)));
        st(u, ld(u) + _mm_set1_ps(k.nGain0) * n);
        st(noise1, _mm_set1_ps(k.nGain1) * n);
    }

    // kRamp false while every smoother increment is zero.
    template <bool kRamp, bool kWide>
    __attribute__((always_inline)) static void lone(const BEffectStrumel& fx, Channel& ch, BEffectStrumel::Toolbox& tb,
                                                    float* io, int count) noexcept
    {
        const Constants k = constants(fx);
        v4 cur0 = ld(tb.current), cur1 = ld(tb.current + 4);
        const v4 inc0 = ld(tb.increments), inc1 = ld(tb.increments + 4);
        State s = load(ch);
        s.an2 = _mm_shuffle_ps(s.anode, s.anode, 0xaa);
        s.an3 = _mm_shuffle_ps(s.anode, s.anode, 0xff);
        s.la0 = _mm_shuffle_ps(s.la, s.la, 0);
        s.lb0 = _mm_shuffle_ps(s.lb, s.lb, 0);
        v4 fbLowV = _mm_set1_ps(s.fbLow); // fbLow in every lane
        for (int f = 0; f < count; ++f) {
            alignas(16) float u[4];
            alignas(16) float noise1[4];
            float y[4];
            ch.os.push(io[f], u);
            noise4(k, s, u, noise1);
            for (int j = 0; j < 4; ++j) {
                if constexpr (kRamp) {
                    cur0 = add(cur0, inc0);
                    cur1 = add(cur1, inc1);
                }
                y[j] = step<true, kWide>(k, s, cur0, cur1, u[j], &fbLowV, noise1[j]);
            }
            io[f] = ch.os.decimate(y);
        }
        st(tb.current, cur0);
        st(tb.current + 4, cur1);
        s.anode = _mm_shuffle_ps(s.anode, _mm_unpacklo_ps(s.an2, s.an3), _MM_SHUFFLE(1, 0, 1, 0));
        s.la = _mm_move_ss(s.la, s.la0);
        s.lb = _mm_move_ss(s.lb, s.lb0);
        store(ch, s);
    }

    template <bool kRamp>
    __attribute__((always_inline)) static void pair(const BEffectStrumel& fx, Channel& cha, Channel& chb,
                                                    BEffectStrumel::Toolbox& tb, float* ioa, float* iob,
                                                    int count) noexcept
    {
        const Constants k = constants(fx);
        v4 cur0 = ld(tb.current), cur1 = ld(tb.current + 4);
        const v4 inc0 = ld(tb.increments), inc1 = ld(tb.increments + 4);
        State a = load(cha), b = load(chb);
        for (int f = 0; f < count; ++f) {
            float ua[4], ub[4];
            float ya[4], yb[4];
            cha.os.push(ioa[f], ua);
            chb.os.push(iob[f], ub);
            for (int j = 0; j < 4; ++j) {
                if constexpr (kRamp) {
                    cur0 = add(cur0, inc0);
                    cur1 = add(cur1, inc1);
                }
                ya[j] = step<false>(k, a, cur0, cur1, ua[j]);
                yb[j] = step<false>(k, b, cur0, cur1, ub[j]);
            }
            ioa[f] = cha.os.decimate(ya);
            iob[f] = chb.os.decimate(yb);
        }
        st(tb.current, cur0);
        st(tb.current + 4, cur1);
        store(cha, a);
        store(chb, b);
    }

    static void base(const BEffectStrumel& fx, Channel* a, Channel* b, BEffectStrumel::Toolbox& tb, float* ioa,
                     float* iob, int count, bool ramp) noexcept;
    static void avx2(const BEffectStrumel& fx, Channel* a, Channel* b, BEffectStrumel::Toolbox& tb, float* ioa,
                     float* iob, int count, bool ramp) noexcept;
    static void avx512Pair(const BEffectStrumel& fx, Channel& a, Channel& b, BEffectStrumel::Toolbox& tb,
                           float* ioa, float* iob, int count, bool ramp) noexcept;
    static void avx512Lone(const BEffectStrumel& fx, Channel& a, BEffectStrumel::Toolbox& tb, float* io, int count,
                           bool ramp) noexcept;

    __attribute__((always_inline)) static void run(const BEffectStrumel& fx, Channel* a, Channel* b,
                                                   BEffectStrumel::Toolbox& tb, float* ioa, float* iob, int count,
                                                   bool ramp) noexcept
    {
        // The hints rank the steady pair first where the four loops share registers: without
        // them the lone loop's extra vectors cost the pair some 2 % (effects_amp_strumel_bench).
        if (__builtin_expect(b != nullptr, 1)) {
            if (__builtin_expect(ramp, 0))
                pair<true>(fx, *a, *b, tb, ioa, iob, count);
            else
                pair<false>(fx, *a, *b, tb, ioa, iob, count);
        } else {
            if (__builtin_expect(ramp, 0))
                lone<true, false>(fx, *a, tb, ioa, count);
            else
                lone<false, false>(fx, *a, tb, ioa, count);
        }
    }
};

void StrumelKernel::base(const BEffectStrumel& fx, Channel* a, Channel* b, BEffectStrumel::Toolbox& tb, float* ioa,
                         float* iob, int count, bool ramp) noexcept
{
    run(fx, a, b, tb, ioa, iob, count, ramp);
}

// The sub-step loop is built for the build's baseline and, chosen at load time, with AVX2 and
// fused multiply-adds. The fused build rounds a few products differently (far below hearing) and
// its three-operand forms and fused steps shorten the amplifier's loop through each sub-step. Where
// the processor has AVX-512VL the fused build is made once more with it: the same operations on
// four lanes, bit for bit, with 32 vector registers, so that a pair's two circuits go through the
// stack less (on effects_amp_strumel_bench some 5 % faster), and with its rounding for a lone
// channel's look-ups.
#if defined(__x86_64__) && defined(__GNUC__)
#define STRUMEL_FUSED 1
#if defined(__clang__)
#define STRUMEL_FUSED_TARGET(isa) __attribute__((target(isa)))
#else
// GCC forms fused multiply-adds only in its expensive optimisations (on from -O2): asked for here,
// so that an -O1 build fuses as the others do (the sloped top's copies rely on it).
#define STRUMEL_FUSED_TARGET(isa)                                                                  \
    __attribute__((target(isa),                                                                    \
                   optimize("fp-contract=fast", "expensive-optimizations", "schedule-insns", "sched-pressure")))
#endif
namespace {
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();
const bool kHasAvx512 = [] {
    __builtin_cpu_init();
    return kHasAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}();
} // namespace

STRUMEL_FUSED_TARGET("avx2,fma")
void StrumelKernel::avx2(const BEffectStrumel& fx, Channel* a, Channel* b, BEffectStrumel::Toolbox& tb, float* ioa,
                         float* iob, int count, bool ramp) noexcept
{
    run(fx, a, b, tb, ioa, iob, count, ramp);
}

// On AVX-512 a pair's loops and a lone channel's each in a function of their own: neither
// takes the other's registers.
STRUMEL_FUSED_TARGET("avx512f,avx512vl,avx2,fma")
void StrumelKernel::avx512Pair(const BEffectStrumel& fx, Channel& a, Channel& b, BEffectStrumel::Toolbox& tb,
                               float* ioa, float* iob, int count, bool ramp) noexcept
{
    if (ramp)
        pair<true>(fx, a, b, tb, ioa, iob, count);
    else
        pair<false>(fx, a, b, tb, ioa, iob, count);
}

STRUMEL_FUSED_TARGET("avx512f,avx512vl,avx2,fma")
void StrumelKernel::avx512Lone(const BEffectStrumel& fx, Channel& a, BEffectStrumel::Toolbox& tb, float* io, int count,
                               bool ramp) noexcept
{
    if (ramp)
        lone<true, true>(fx, a, tb, io, count);
    else
        lone<false, true>(fx, a, tb, io, count);
}
#endif

void BEffectStrumel::processChannels(Channel* a, Channel* b, Toolbox& tb, float* ioa, float* iob, int count) noexcept
{
    // Between ramps every increment is zero and the smoothed values stay as they are.
    bool ramp = false;
    for (float i : tb.increments)
        ramp = ramp || i != 0.0f;
#ifdef STRUMEL_FUSED
    if (kHasAvx512 && !m_baselineOnly && !m_avx2Only) {
        if (b == nullptr)
            StrumelKernel::avx512Lone(*this, *a, tb, ioa, count, ramp);
        else
            StrumelKernel::avx512Pair(*this, *a, *b, tb, ioa, iob, count, ramp);
        return;
    }
    if (kHasAvx2 && !m_baselineOnly) {
        StrumelKernel::avx2(*this, a, b, tb, ioa, iob, count, ramp);
        return;
    }
#endif
    StrumelKernel::base(*this, a, b, tb, ioa, iob, count, ramp);
}

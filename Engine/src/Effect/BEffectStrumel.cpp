#include "Engine/Effect/BEffectStrumel.h"

#include "Engine/Voice/BProcessData.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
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
inline __m128i segmentIndex(v4 r, v4& frac) noexcept
{
    const __m128i idx = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(r, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
    frac = sub(r, _mm_cvtepi32_ps(idx));
    return idx;
}
inline Segments segments4(const OV::DSP::WaveshapingTables::Pair* const* curve, v4 r) noexcept
{
    Segments g;
    const __m128i idx = segmentIndex(r, g.frac);
    const int i0 = _mm_cvtsi128_si32(idx), i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0x55));
    const int i2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0xAA)), i3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0xFF));
    const v4 a = _mm_unpacklo_ps(loadPair(curve[0] + i0), loadPair(curve[1] + i1)); // v0 v1 s0 s1
    const v4 b = _mm_unpacklo_ps(loadPair(curve[2] + i2), loadPair(curve[3] + i3)); // v2 v3 s2 s3
    g.value = _mm_movelh_ps(a, b);
    g.slope = _mm_movehl_ps(b, a);
    return g;
}

// The same on lanes 0 and 1 of one curve; lanes 2 and 3 carry nothing of use.
inline Segments segments2(const OV::DSP::WaveshapingTables::Pair* curve, v4 r) noexcept
{
    Segments g;
    const __m128i idx = segmentIndex(r, g.frac);
    const int i0 = _mm_cvtsi128_si32(idx), i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0x55));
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
        processChannel(m_ch[0], m_tb, mono, mono, count);
        for (int c = 1; c < outChannels; ++c)
            std::memcpy(data.ScratchChannel(c) + offset, mono, bytes);
    } else {
        for (int c = 0; c < outChannels; ++c) {
            float* out = data.ScratchChannel(c) + offset;
            const float* in = c < inChannels ? srcBuf[c] : nullptr;
            if (in != nullptr)
                std::memcpy(out, in + offset, bytes);
            else
                std::memset(out, 0, bytes);
            if (c + 1 < outChannels) {
                // Every channel but the last on a private copy, so that all see the same ramp.
                Toolbox copy = m_tb;
                processChannel(m_ch[c], copy, out, out, count);
            } else {
                processChannel(m_ch[c], m_tb, out, out, count);
            }
        }
    }
    if (!BEffectBase::GetHasSignal() && m_tail > 0)
        m_tail = std::max(0, m_tail - count);
}

template <bool kRamp>
__attribute__((always_inline)) inline void BEffectStrumel::runChannel(Channel& ch, Toolbox& tb, const float* in,
                                                                     float* out, int count) noexcept
{
    const v4 kCoupling = ld(m_kCoupling), gainV = ld(m_gain), offsetV = ld(m_offset), kAnode = ld(m_kAnode);
    const v4 cathodeFactor = ld(m_cathodeFactor), kCathode = ld(m_kCathode);
    const v4 kLA = ld(m_kToneLowA), kLB = ld(m_kToneLowB), kSupply = ld(m_kSupply), kSC = ld(m_kSplitCoupling);
    const float kSupply0 = m_kSupply[0];
    const float nGain0 = m_noiseGain[0], nGain1 = m_noiseGain[1];
    const v4 powerGain = _mm_set1_ps(m_powerGain), powerBias = _mm_set1_ps(m_powerBias);
    const v4 powerOffset = _mm_set1_ps(m_powerOffset);
    const v4 gridGain = _mm_set1_ps(kGridDrive * m_powerGain);
    const float fbCoef = m_feedbackCoef, peak = m_peak, rippleInc = m_rippleInc, kc = m_kc, kd = m_kd;
    const float fbKeep = 1.0f - fbCoef;
    const float kLB0 = m_kToneLowB[0], kLB3 = m_kToneLowB[3];
    const Pair* const power = m_power[0];

    v4 cur0 = ld(tb.current), cur1 = ld(tb.current + 4);
    const v4 inc0 = ld(tb.increments), inc1 = ld(tb.increments + 4);
    v4 tone = ld(ch.aTone), coupling = ld(ch.aCoupling), inScale = ld(ch.aInScale), outScale = ld(ch.aOutScale);
    v4 anode = ld(ch.aAnode), cathode = ld(ch.aCathode), la = ld(ch.aToneLowA), lb = ld(ch.aToneLowB);
    v4 supplyB = ld(ch.aSupplyB), split = ld(ch.aSplitCoupling);
    v4 pOut = ld(ch.aPowerOutScale), pIn = ld(ch.aPowerInScale);
    float fbLow = ch.aFeedbackLow[0];
    float nodeN = ch.aSupplyA[0];
    float phase = ch.fRipplePhase, reservoir = ch.fReservoir;
    std::uint64_t noise = ch.uNoise;

    for (int f = 0; f < count; ++f) {
        float u[4];
        float y[4];
        ch.os.push(in[f], u);
        for (int j = 0; j < 4; ++j) {
            // Valve noise: a 32-bit shift register with taps 31 and 6. The sign comes from the
            // register's low bit through the float's sign bit: a branch on it would be taken at
            // random and flush every sub-step in flight.
            const float n = std::bit_cast<float>(0xBF800000u ^ (static_cast<std::uint32_t>(noise & 1u) << 31));
            noise = (noise << 1) + (((noise >> 31) ^ (noise >> 6)) & 1u);
            if constexpr (kRamp) {
                cur0 = add(cur0, inc0);
                cur1 = add(cur1, inc1);
            }
            const float mid = lane<1>(cur0), bright = lane<2>(cur0), treble = lane<3>(cur0);
            const float feedback = lane<0>(cur1), bass = lane<1>(cur1), volume = lane<3>(cur1);
            const float a0 = lane<0>(anode);
            // The pin's offset as a function of the feedback low-pass: its next value in lb0 is
            // lb0 + kLB0 (fbLow - la0 - lb0), so pin = pinRest + pinFb fbLow, and the output loop
            // reaches this step's grid index through one product and one sum.
            const float la0 = lane<0>(la), lb0 = lane<0>(lb), lb2Old = lane<2>(lb);
            const float pinRest = lb2Old + feedback * (lb0 - kLB0 * (la0 + lb0));
            const float pinFb = feedback * kLB0;
            // Tone and feedback filters.
            const v4 d = sub(_mm_setr_ps(fbLow, a0, lane<2>(tone), a0), la);
            la = add(la, mul(kLA, d));
            const float lb3 = lane<3>(lb);
            const v4 e = sub(_mm_shuffle_ps(d, _mm_shuffle_ps(anode, tone, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(2, 0, 1, 0)), lb);
            lb = add(lb, mul(kLB, e));
            const float d1 = lane<1>(d), d2 = lane<2>(d), d3 = lane<3>(d);
            const float t1 = treble * d3 + bass * lane<1>(lb) + mid * d1;
            const float t2 = lane<2>(tone) + bright * d2;
            // lb3 once more on its own: lane 3 of the whole vector would wait for the feedback.
            const float lb3New = lb3 + kLB3 * (lane<3>(tone) - lb3);
            tone = _mm_setr_ps(lane<0>(tone), lane<1>(tone), t1, t2);
            const float pinOffset = pinRest + pinFb * fbLow;
            const v4 s01 = _mm_setr_ps(u[j] + nGain0 * n, volume * lb3New + nGain1 * n, 0.0f, 0.0f);
            const v4 sIn = _mm_shuffle_ps(s01, anode, _MM_SHUFFLE(1, 1, 1, 0));
            const v4 s = sub(sIn, _mm_setr_ps(0.0f, 0.0f, pinOffset, pinOffset));
            const v4 stageGain = mul(inScale, gainV);
            const v4 rRest = add(mul(sub(sIn, _mm_setr_ps(0.0f, 0.0f, pinRest, pinRest)), stageGain),
                                 sub(offsetV, mul(add(coupling, cathode), stageGain)));
            const v4 fbToIndex = mul(_mm_setr_ps(0.0f, 0.0f, -pinFb, -pinFb), stageGain);
            const v4 r = add(mul(_mm_set1_ps(fbLow), fbToIndex), rRest);
            coupling = add(coupling, mul(kCoupling, sub(s, coupling)));
            // The anode low-pass folded into the segment: anode + kA (outScale L - anode), with L
            // the segment's value plus its rise times the fraction.
            const Segments seg = segments4(m_stage, r);
            const v4 toAnode = mul(kAnode, outScale);
            const v4 o = mul(add(seg.value, mul(seg.slope, seg.frac)), outScale);
            anode = add(add(sub(anode, mul(kAnode, anode)), mul(toAnode, seg.value)),
                        mul(mul(toAnode, seg.slope), seg.frac));
            cathode = add(cathode, mul(kCathode, sub(mul(cathodeFactor, sub(outScale, o)), cathode)));
            // Power grids and valves, lanes 0 and 1: the grid index is the coupled anode swing
            // times one scale plus a bias that the supply node alone sets.
            const v4 anodeHi = _mm_movehl_ps(anode, anode);
            const v4 g = sub(anodeHi, split);
            const v4 gridScale = mul(gridGain, pIn);
            const v4 powerBiasIndex =
                add(mul(add(mul(_mm_set1_ps(kSupplyFeed * nodeN), powerGain), powerBias), pIn), powerOffset);
            // (anode - split) x scale + bias with the split's part summed first.
            const Segments ps =
                segments2(power, add(mul(anodeHi, gridScale), sub(powerBiasIndex, mul(split, gridScale))));
            split = add(split, mul(kSC, g));
            const v4 current = mul(add(ps.value, mul(ps.slope, ps.frac)), pOut);
            const float ia = lane<0>(current), ib = lane<1>(current);
            fbLow = fbKeep * fbLow + fbCoef * (ia - ib);
            // Supply: rippling reservoir, choke and two filter nodes.
            phase += rippleInc;
            if (phase >= 1.0f)
                phase -= 2.0f;
            const float charged = reservoir + kc * std::max(0.0f, peak * (1.0f - phase * phase) - reservoir);
            reservoir = charged + kd * (ia + ib);
            // e = (V - 0.84 F - N, 1 - F1, 0.97 N - M2, 0.916 M2 - M3): the old state's terms
            // first, so that the nodes M2 and M3 do not wait for the new V.
            const float F = lane<0>(supplyB), m2 = lane<2>(supplyB), m3 = lane<3>(supplyB);
            const v4 es = _mm_setr_ps(-kDamping * F - nodeN, 1.0f - lane<1>(supplyB), kNodeFactor2 * nodeN - m2,
                                      kNodeFactor3 * m2 - m3);
            const v4 settled = add(supplyB, mul(kSupply, es));
            supplyB = add(settled, mul(kSupply, _mm_set_ss(reservoir)));
            nodeN += kSupply0 * lane<0>(supplyB);
            // The next step's scales from the supply just updated.
            outScale = _mm_shuffle_ps(settled, settled, _MM_SHUFFLE(2, 2, 3, 3));
            inScale = safeRecip(outScale);
            pOut = _mm_set1_ps(reservoir);
            pIn = safeRecip(pOut);
            y[j] = kOutputGain * (ia - ib);
        }
        out[f] = ch.os.decimate(y);
    }

    st(tb.current, cur0);
    st(tb.current + 4, cur1);
    st(ch.aTone, tone);
    st(ch.aCoupling, coupling);
    st(ch.aInScale, inScale);
    st(ch.aOutScale, outScale);
    st(ch.aAnode, anode);
    st(ch.aCathode, cathode);
    st(ch.aToneLowA, la);
    st(ch.aToneLowB, lb);
    st(ch.aSupplyB, supplyB);
    st(ch.aSplitCoupling, split);
    st(ch.aPowerOutScale, pOut);
    st(ch.aPowerInScale, pIn);
    ch.aFeedbackLow[0] = fbLow;
    ch.aSupplyA[0] = nodeN;
    ch.fRipplePhase = phase;
    ch.fReservoir = reservoir;
    ch.uNoise = noise;
}

// The sub-step loop is built twice: for the build's baseline and, chosen at load time, with AVX2
// and fused multiply-adds. The fused build rounds a few products differently (far below hearing)
// and its three-operand forms and fused steps shorten the amplifier's loop through each sub-step.
#if defined(__x86_64__) && defined(__GNUC__)
#define STRUMEL_FUSED 1
#if defined(__clang__)
#define STRUMEL_FUSED_TARGET __attribute__((target("avx2,fma")))
#else
#define STRUMEL_FUSED_TARGET __attribute__((target("avx2,fma"), optimize("fp-contract=fast")))
#endif
namespace {
const bool kFusedKernel = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();
} // namespace

STRUMEL_FUSED_TARGET void BEffectStrumel::runChannelFused(Channel& ch, Toolbox& tb, const float* in, float* out,
                                                          int count, bool ramp) noexcept
{
    if (ramp)
        runChannel<true>(ch, tb, in, out, count);
    else
        runChannel<false>(ch, tb, in, out, count);
}
#endif

void BEffectStrumel::processChannel(Channel& ch, Toolbox& tb, const float* in, float* out, int count) noexcept
{
    // Between ramps every increment is zero and the smoothed values stay as they are.
    bool ramp = false;
    for (float i : tb.increments)
        ramp = ramp || i != 0.0f;
#ifdef STRUMEL_FUSED
    if (kFusedKernel) {
        runChannelFused(ch, tb, in, out, count, ramp);
        return;
    }
#endif
    if (ramp)
        runChannel<true>(ch, tb, in, out, count);
    else
        runChannel<false>(ch, tb, in, out, count);
}

#include "Engine/Effect/BEffectCubrel.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include <emmintrin.h>

namespace {

using OV::DSP::AmpTables::Segment;

// Oversampled steps per control tick (32 input frames).
constexpr int kStepsPerTick = 4 * BEffectBase::kControlStepFrames;

// Power stage: the G89toI89 header, its bias and the cathode and supply terms of its grids.
constexpr std::int32_t kPowerIndexOffset = 118;
constexpr float kPowerIndexFraction = 0.01599884f;
constexpr float kPowerInputGain = 6809.6f;     // 256 x 26.6
constexpr float kPowerBias = -49710.08f;       // 6809.6 x -7.3
constexpr float kPowerLo = -118.0f; // the upper bound, 137, is the table's end at 255 - 118
constexpr float kCathodeFeedback = 0.1056f;
constexpr float kSupplyFeed = 0.056f;

// Supply: rectified mains peak, and the resting state relative to it.
constexpr float kRipplePeak = 1050.0f;
constexpr float kRestReservoir = kRipplePeak * 0.6461f;
constexpr float kRestNode0 = kRipplePeak * 0.6319f;
constexpr float kRestNode2 = kRipplePeak * 0.6052f;
constexpr float kRestNode3 = kRipplePeak * 0.5457f;
constexpr float kRestPowerSense = kRipplePeak * 0.3554f;

// Exact forms of the pitch and level conversions: volume 0 and 1 land exactly on gains 0 and 1.
float hz(float pitch) noexcept { return 440.0f * std::exp2((pitch - 69.0f) / 12.0f); }
float gain(float dB) noexcept { return std::pow(10.0f, dB / 20.0f); }

inline __m128 ld(const float* p) noexcept { return _mm_loadu_ps(p); }
inline void st(float* p, __m128 v) noexcept { _mm_storeu_ps(p, v); }
inline __m128 splat(float x) noexcept { return _mm_set1_ps(x); }
// Segment indices of r, clamped to 0..top: the lower bound on the integers after the
// conversion, one integer max in the fused builds. top comes first: the min returns its second
// operand where either is NaN, so NaN falls to index 0 as it did with the bound at zero taken
// first.
inline __m128i segmentIndex(__m128 r, __m128 top) noexcept
{
    using v4i = std::int32_t __attribute__((vector_size(16)));
    const v4i t = reinterpret_cast<v4i>(_mm_cvttps_epi32(_mm_min_ps(top, r)));
    return reinterpret_cast<__m128i>(t > v4i{} ? t : v4i{});
}
// The index of a value that fills every lane, straight into an integer register (unsigned: no
// sign extension before the load), and its fraction in every lane. The bounds put a min and a
// max of two cycles each between the value and the load, and a value inside the table needs
// neither: the truncation's own index goes to the load unless it lies outside 0..255 (NaN
// included), and only then the bounded one, behind a branch. Inside, both are the same integer,
// so the fraction is the same bits too.
inline std::uint32_t laneIndex(__m128 r, __m128 top, __m128& frac) noexcept
{
    const __m128i t = _mm_cvttps_epi32(r);
    const std::uint32_t i = static_cast<std::uint32_t>(_mm_cvtsi128_si32(t));
    if (__builtin_expect(i > 255u, 0)) [[unlikely]] {
        const __m128i b = segmentIndex(r, top);
        frac = _mm_sub_ps(r, _mm_cvtepi32_ps(b));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(b));
    }
    frac = _mm_sub_ps(r, _mm_cvtepi32_ps(t));
    return i;
}
// A one-source lane shuffle; pshufd needs no copy of its source.
#define perm(v, imm) _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), (imm)))

} // namespace

BEffectCubrel::BEffectCubrel() noexcept
{
    m_mono = true;
    m_inputTrim = 1.0f;
    m_outputGain = 0.00042556907f;
}

float BEffectCubrel::coef(float pitch) const noexcept
{
    return std::min(1.0f, m_coefScale * hz(pitch));
}

void BEffectCubrel::Initialize(float rate)
{
    BEffectBase::Initialize(rate);
    m_tb = Toolbox{};

    m_intoA1a.setupTable(true, 0.81f, 64.6f, 0.0112727275f, true);
    m_a1atoK2a.setupTable(true, 0.54f, 34.28f, 0.0092f, true);
    m_mixtoA5B.setupTable(true, 0.49f, 54.3f, 0.0f, true);
    m_mixtoA5A.setupTable(true, 0.5f, 53.1f, 0.0f, true);
    m_g89toI89.setupFixed(kPowerIndexOffset, kPowerIndexFraction, kPowerInputGain);

    m_stages.setLane(0, m_intoA1a);
    m_stages.setLane(1, m_a1atoK2a);
    m_stages.setLane(2, m_mixtoA5B);
    m_stages.setLane(3, m_mixtoA5A);
    m_feedbackGain[0] = m_intoA1a.m_fFeedbackGain;
    m_feedbackGain[1] = m_a1atoK2a.m_fFeedbackGain;
    m_feedbackGain[2] = 0.0f;
    m_feedbackGain[3] = 0.0f;

    m_treble = 0.5f;
    m_bass = 0.5f;
    m_tremoloRate = 2.0f + 5.0f * 0.5f;
    SetSampleRate(rate);
    const bool mono = m_mono;
    SetCubrel(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, mono);
    m_tb.jumpToTargets();
    sampleRate = rate;
    Reset();
}

void BEffectCubrel::UpdateSampleRate(float rate)
{
    sampleRate = rate;
    SetSampleRate(rate);
}

void BEffectCubrel::SetSampleRate(float rate) noexcept
{
    const float fs = rate > 0.0f ? rate : 44100.0f;
    m_fs4 = 4.0f * fs;
    m_invFs4 = 1.0f / m_fs4;
    m_coefScale = 6.283f * m_invFs4;
    m_tb.setRampTime(0.02f, m_fs4, kStepsPerTick);

    const float s = m_supplyPitch;
    Coefficients& k = m_k;
    const float coupling[4] = {coef(-20.0f), coef(-20.0f), coef(-15.0f), coef(-15.0f)};
    const float anode[4] = {coef(115.0f), coef(130.0f), coef(131.0f), coef(130.0f)};
    const float cathode[4] = {coef(-19.0f), coef(-9.0f), coef(74.0f), coef(74.0f)};
    const float powerSense[4] = {coef(8.0f), 0.0f, coef(124.0f), 0.0f};
    const float grid[4] = {coef(27.0f), coef(27.0f), 0.0f, 0.0f};
    const float supply[4] = {coef(s + 2.0f), coef(-40.0f), coef(s - 42.0f), coef(s - 56.0f)};
    std::memcpy(k.coupling, coupling, sizeof coupling);
    std::memcpy(k.anode, anode, sizeof anode);
    std::memcpy(k.cathode, cathode, sizeof cathode);
    std::memcpy(k.powerSense, powerSense, sizeof powerSense);
    std::memcpy(k.grid, grid, sizeof grid);
    std::memcpy(k.supply, supply, sizeof supply);
    k.toneA[0] = coef(72.0f);
    k.toneA[2] = coef(0.0f);
    k.toneA[3] = 0.0f;
    k.toneB[0] = coef(122.0f);
    k.toneB[3] = 1.0f;
    setTreble(m_treble);
    setBass(m_bass);

    const float charge = 1000.0f * gain(0.5f * s - 34.0f + m_chargeGainDb);
    m_chargeCoef = charge * m_invFs4;
    m_dischargeCoef = -0.4149f * 1000.0f * gain(0.5f * s - 34.0f) * m_invFs4;
    m_rippleIncrement = 100.0f * m_invFs4;
    m_tremoloIncrement = 4.0f * m_tremoloRate * m_invFs4;
}

void BEffectCubrel::setTreble(float treble) noexcept
{
    m_treble = treble;
    const float t3 = treble * treble * treble;
    m_tb.setTarget(kTrebleFlat, (0.0292f - 0.02f * treble) * 0.562f);
    m_tb.setTarget(kTrebleHigh, 0.0839065909f * t3);
    m_k.toneB[1] = coef(86.3f + 27.7f * t3);
}

void BEffectCubrel::setBass(float bass) noexcept
{
    m_bass = bass;
    m_tb.setTarget(kBassGain, 4.4884f * m_tb.targets[kTrebleFlat] * bass);
    m_k.toneA[1] = coef(25.0f - 17.0f * bass);
    m_k.toneB[2] = coef(73.0f - 24.0f * bass);
}

void BEffectCubrel::SetCubrel(float normalVolume, float brilliantVolume, float bass, float treble, float toneCut,
                              float tremoloSpeed, float tremoloDepth, bool mono) noexcept
{
    m_values = {normalVolume, brilliantVolume, bass, treble, toneCut, tremoloSpeed, tremoloDepth, mono};
    coefficientsChanged = true;
    m_mono = mono;

    // A 30 dB audio taper from exactly 0 to 1 (normal) and to 1.778 (brilliant).
    m_tb.setTarget(kNormalGain, (gain(30.0f * normalVolume - 30.0f) - 0.0316227749f) * 1.03265548f);
    m_tb.setTarget(kBrilliantGain, (gain(30.0f * brilliantVolume - 30.0f) - 0.0316227749f) * 1.83606136f);
    const float b = brilliantVolume - 0.5f;
    m_tb.setTarget(kBrightTerm, -2.12382102f * (b * b - 0.25f));

    setTreble(treble);
    setBass(bass);

    m_tb.setTarget(kDirectA, (1.0f - toneCut) * 0.631f);
    m_tb.setTarget(kDirectB, (1.0f - toneCut) * 0.631f);
    m_tb.setTarget(kLowA, toneCut * 0.631f);
    m_tb.setTarget(kLowB, toneCut * 0.631f);

    m_tremoloRate = 2.0f + 5.0f * tremoloSpeed;
    m_tremoloIncrement = 4.0f * m_tremoloRate * m_invFs4;
    m_tb.setTarget(kTremoloAmount, 50.0f * tremoloDepth);
}

void BEffectCubrel::Reset()
{
    BEffectBase::Reset();
    m_tb.jumpToTargets();
    m_tb.startFlag = true;
    m_tb.active = false;
    m_tb.remainingSteps = 0;
    for (ChannelState& ch : m_ch) {
        ch = ChannelState{};
        ch.supply[0] = 1.0f;
        ch.supply[2] = kRestNode2;
        ch.supply[3] = kRestNode3;
        ch.supplyNode[0] = kRestNode0;
        ch.reservoir = kRestReservoir;
        ch.powerSense[0] = kRestPowerSense;
        const float scale[4] = {kRestNode2, kRestNode3, kRestNode0, kRestNode0};
        for (int k = 0; k < 4; ++k) {
            ch.outScale[k] = scale[k];
            ch.inScale[k] = 1.0f / scale[k];
            ch.powerOutScale[k] = kRestReservoir;
            ch.powerInScale[k] = 1.0f / kRestReservoir;
        }
        ch.tremoloSign = 1.0f;
    }
}

void BEffectCubrel::CopyCoefficients(BSoundObj* from)
{
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    BEffectBase::CopyCoefficients(from);
    const auto* other = static_cast<const BEffectCubrel*>(from);
    std::memcpy(m_tb.targets, other->m_tb.targets, sizeof(float) * kNumSmoothed);
    m_tb.startFlag = true;
    m_tb.state = Toolbox::kWaiting;
    m_values = other->m_values;
    m_mono = other->m_mono;
    m_treble = other->m_treble;
    m_bass = other->m_bass;
    m_supplyPitch = other->m_supplyPitch;
    m_chargeGainDb = other->m_chargeGainDb;
    std::memcpy(m_k.toneA, other->m_k.toneA, sizeof m_k.toneA);
    std::memcpy(m_k.toneB, other->m_k.toneB, sizeof m_k.toneB);
    m_tremoloRate = other->m_tremoloRate;
    m_tremoloIncrement = other->m_tremoloIncrement;
}

void BEffectCubrel::SetHasSignal(bool signal)
{
    if (signal)
        m_tail = kTailFrames;
    BEffectBase::SetHasSignal(signal);
}

bool BEffectCubrel::GetHasSignal() const
{
    return BEffectBase::GetHasSignal() || m_tail > 0;
}

void BEffectCubrel::Process(BProcessData& data, bool replace)
{
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
    if (!BEffectBase::GetHasSignal() && m_tail > 0)
        m_tail = std::max(0, m_tail - blockSize);
}

void BEffectCubrel::FrameControlStep(int) noexcept
{
    m_tb.onControlRate();
}

void BEffectCubrel::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept
{
    ProcessInt(data, offset, frames);
}

void BEffectCubrel::ProcessInt(BProcessData& data, int offset, int count) noexcept
{
    const int inChannels = EffectChannelsIn();
    const int outChannels = EffectChannelsOut();
    if (outChannels <= 0)
        return;
    const bool ramping = m_tb.active;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(count);
    if (m_mono) {
        float* mono = data.ScratchChannel(0) + offset;
        std::memset(mono, 0, bytes);
        const float scale = inChannels > 0 ? 1.0f / static_cast<float>(inChannels) : 0.0f;
        for (int c = 0; c < inChannels; ++c)
            if (const float* in = srcBuf[c])
                for (int f = 0; f < count; ++f)
                    mono[f] += in[offset + f] * scale;
        processChannels(&m_ch[0], nullptr, m_tb, mono, nullptr, count, ramping);
        for (int c = 1; c < outChannels; ++c)
            std::memcpy(data.ScratchChannel(c) + offset, mono, bytes);
        // Switching mono off continues with every channel's tremolo in phase.
        for (int c = 1; c < kChannels; ++c) {
            m_ch[c].tremoloPhase = m_ch[0].tremoloPhase;
            m_ch[c].tremoloSign = m_ch[0].tremoloSign;
        }
        return;
    }
    const auto take = [&](int c) {
        float* out = data.ScratchChannel(c) + offset;
        const float* in = c < inChannels ? srcBuf[c] : nullptr;
        if (in != nullptr)
            std::memcpy(out, in + offset, bytes);
        else
            std::memset(out, 0, bytes);
        return out;
    };
    // Channels in pairs, whose loops overlap; every pair (or lone last channel) but the one with
    // the last channel on a private copy, so that all see the same ramp.
    for (int c = 0; c < outChannels; c += 2) {
        const bool pair = c + 1 < outChannels;
        float* a = take(c);
        float* b = pair ? take(c + 1) : nullptr;
        if (c + 2 < outChannels) {
            Toolbox copy = m_tb;
            processChannels(&m_ch[c], pair ? &m_ch[c + 1] : nullptr, copy, a, b, count, ramping);
        } else {
            processChannels(&m_ch[c], pair ? &m_ch[c + 1] : nullptr, m_tb, a, b, count, ramping);
        }
    }
}

// The sub-step loop on one channel or on a pair of channels that share the smoothed values, whose
// two circuits then run interleaved in one loop: each sub-step waits on its stage and power lookups
// and on the supply between them, and the other channel's work fills those waits.
struct CubrelKernel {
    using ChannelState = BEffectCubrel::ChannelState;

    struct Constants {
        // The segments of this object's own tables: a voice's byte copy must not read the
        // template's.
        const Segment* seg[4];
        const Segment* powerSeg;
        __m128 kCoupling, kAnode, kCathode, kAnodeKeep, kToneA, kToneB, kSense, kSenseKeep, kGrid, gainV, fbGain;
        // Stage positions are formed relative to each table's start (r - lo), so the clamp is
        // 0..255 in every lane.
        __m128 fracFromStart, top, one, hiLanes, lane3;
        __m128 rippleInc, tremInc;
        float kS0, kS1, kS2, kS3, kBand, powerFromStart, kc, kd, outGain, trim;
    };

    // One channel's circuit state as the loop carries it, with the scales in use: each stage's
    // input over its supply and its output times it, and the tone network's feeds as linear
    // functions of the step's anodes: feed = M x (anode - A) + C, lanes (-, brilliant feed, tone
    // output, tone output).
    struct State {
        __m128 feed, coupling, anode, cathode, toneA, toneB, sense, grid, M, W, feedGain, kAO, outScaleV;
        // A lone channel's scales with the halves swapped: the inverter lanes first.
        __m128 scaleSwapped;
        // A lone channel's power scale, input gain and bias offset in every lane, as its V is.
        __m128 powerVv, powerGainV, powerAddV;
        float powerGain, powerAdd, powerV, invV, F0, F1, F2, F3, N0, V;
        // The ripple and tremolo phases and the tremolo's sign in lane 0, kept in vectors so
        // that their wraps need no move of a scalar into a cleared vector.
        __m128 ripple, tremPhase, tremSign;
    };

    __attribute__((always_inline)) static Constants constants(const BEffectCubrel& fx) noexcept
    {
        Constants k;
        k.seg[0] = fx.m_intoA1a.m_aSegments;
        k.seg[1] = fx.m_a1atoK2a.m_aSegments;
        k.seg[2] = fx.m_mixtoA5B.m_aSegments;
        k.seg[3] = fx.m_mixtoA5A.m_aSegments;
        k.powerSeg = fx.m_g89toI89.m_aSegments;
        k.kCoupling = ld(fx.m_k.coupling);
        k.kAnode = ld(fx.m_k.anode);
        k.kCathode = ld(fx.m_k.cathode);
        k.kAnodeKeep = _mm_sub_ps(splat(1.0f), k.kAnode);
        k.kToneA = ld(fx.m_k.toneA);
        k.kToneB = ld(fx.m_k.toneB);
        k.kSense = ld(fx.m_k.powerSense);
        k.kSenseKeep = _mm_sub_ps(splat(1.0f), k.kSense);
        k.kGrid = ld(fx.m_k.grid);
        k.kS0 = fx.m_k.supply[0];
        k.kS1 = fx.m_k.supply[1];
        k.kS2 = fx.m_k.supply[2];
        k.kS3 = fx.m_k.supply[3];
        k.kBand = fx.m_k.toneB[2];
        k.gainV = ld(fx.m_stages.gain);
        k.fbGain = ld(fx.m_feedbackGain);
        k.fracFromStart = _mm_sub_ps(ld(fx.m_stages.fraction), ld(fx.m_stages.lo));
        k.top = splat(255.0f);
        k.powerFromStart = kPowerIndexFraction - kPowerLo;
        k.kc = fx.m_chargeCoef;
        k.kd = fx.m_dischargeCoef;
        k.rippleInc = splat(fx.m_rippleIncrement);
        k.tremInc = splat(fx.m_tremoloIncrement);
        k.outGain = fx.m_outputGain;
        k.trim = fx.m_inputTrim;
        k.one = splat(1.0f);
        k.hiLanes = _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1));
        k.lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
        return k;
    }

    __attribute__((always_inline)) static void weights(const Constants& k, State& s, __m128 S1, __m128 S2) noexcept
    {
        alignas(16) float s1[4], s2[4];
        st(s1, S1); // gB, tF, gN, 0
        st(s2, S2); // xB, tH, bG, 0
        const float m2 = s1[1] + s2[1] + s2[2] * k.kBand;
        s.M = _mm_setr_ps(0.0f, s1[0] + s2[0], m2, m2);
        s.feedGain = _mm_mul_ps(s.M, perm(s.kAO, _MM_SHUFFLE(1, 1, 0, 0)));
        s.W = _mm_setr_ps(-s2[0], -s2[1], s2[2] * (1.0f - k.kBand), s1[2]);
    }

    __attribute__((always_inline)) static State load(const Constants& k, const ChannelState& ch, __m128 S1,
                                                     __m128 S2) noexcept
    {
        State s;
        s.feed = ld(ch.feed);
        s.coupling = ld(ch.coupling);
        s.anode = ld(ch.anode);
        s.cathode = ld(ch.cathode);
        s.toneA = ld(ch.toneA);
        s.toneB = ld(ch.toneB);
        s.sense = ld(ch.powerSense);
        s.grid = ld(ch.grid);
        s.kAO = _mm_mul_ps(k.kAnode, ld(ch.outScale));
        s.powerGain = kPowerInputGain * ch.powerInScale[0];
        s.powerAdd = kPowerBias * ch.powerInScale[0] + k.powerFromStart;
        weights(k, s, S1, S2);
        s.powerV = ch.powerOutScale[0];
        s.powerVv = splat(s.powerV);
        s.powerGainV = splat(s.powerGain);
        s.powerAddV = splat(s.powerAdd);
        s.outScaleV = ld(ch.outScale);
        s.scaleSwapped = perm(s.outScaleV, _MM_SHUFFLE(1, 0, 3, 2));
        s.invV = ch.powerInScale[0];
        s.F0 = ch.supply[0];
        s.F1 = ch.supply[1];
        s.F2 = ch.supply[2];
        s.F3 = ch.supply[3];
        s.N0 = ch.supplyNode[0];
        s.V = ch.reservoir;
        s.ripple = _mm_set_ss(ch.ripplePhase);
        s.tremPhase = _mm_set_ss(ch.tremoloPhase);
        s.tremSign = _mm_set_ss(ch.tremoloSign);
        return s;
    }

    __attribute__((always_inline)) static void store(ChannelState& ch, const State& s) noexcept
    {
        st(ch.feed, s.feed);
        st(ch.coupling, s.coupling);
        st(ch.inScale, _mm_div_ps(splat(1.0f), s.outScaleV));
        st(ch.outScale, s.outScaleV);
        st(ch.anode, s.anode);
        st(ch.cathode, s.cathode);
        st(ch.toneA, s.toneA);
        st(ch.toneB, s.toneB);
        st(ch.powerSense, s.sense);
        st(ch.grid, s.grid);
        ch.supply[0] = s.F0;
        ch.supply[1] = s.F1;
        ch.supply[2] = s.F2;
        ch.supply[3] = s.F3;
        ch.supplyNode[0] = s.N0;
        ch.reservoir = s.V;
        for (int i = 0; i < 4; ++i) {
            ch.powerOutScale[i] = s.powerV;
            ch.powerInScale[i] = s.invV;
        }
        ch.ripplePhase = _mm_cvtss_f32(s.ripple);
        ch.tremoloPhase = _mm_cvtss_f32(s.tremPhase);
        ch.tremoloSign = _mm_cvtss_f32(s.tremSign);
    }

    // One sub-step on input u at the smoothed values S0 and S3 (the weights already taken from
    // S1 and S2); returns the output. kLone shortens the loop through the power look-up where no
    // second circuit fills its waits: each valve's segment loads straight into every lane, so
    // that no shuffle lies between the look-up and the reservoir.
    template <bool kLone>
    __attribute__((always_inline)) static float step(const Constants& k, State& s, __m128 S0, __m128 S3,
                                                     float u) noexcept
    {
        const Segment* const* seg = k.seg;
        const Segment* const powerSeg = k.powerSeg;
        const __m128 kCoupling = k.kCoupling, kAnode = k.kAnode, kCathode = k.kCathode, kAnodeKeep = k.kAnodeKeep;
        const __m128 kToneA = k.kToneA, kToneB = k.kToneB, kSense = k.kSense, kSenseKeep = k.kSenseKeep;
        const __m128 kGrid = k.kGrid, gainV = k.gainV, fbGain = k.fbGain, fracFromStart = k.fracFromStart;
        const __m128 top = k.top, one = k.one, hiLanes = k.hiLanes, lane3 = k.lane3;
        const float kS0 = k.kS0, kS1 = k.kS1, kS2 = k.kS2, kS3 = k.kS3;
        const float powerFromStart = k.powerFromStart, kc = k.kc, kd = k.kd, outGain = k.outGain;
        __m128 &feed = s.feed, &coupling = s.coupling, &anode = s.anode, &cathode = s.cathode;
        __m128 &toneA = s.toneA, &toneB = s.toneB, &sense = s.sense, &grid = s.grid;
        __m128 &M = s.M, &W = s.W, &feedGain = s.feedGain, &kAO = s.kAO;
        __m128& outScaleV = s.outScaleV;
        float &powerGain = s.powerGain, &powerAdd = s.powerAdd, &powerV = s.powerV, &invV = s.invV;
        float &F0 = s.F0, &F1 = s.F1, &F2 = s.F2, &F3 = s.F3, &N0 = s.N0, &V = s.V;
        __m128 &ripple = s.ripple, &tremPhase = s.tremPhase, &tremSign = s.tremSign;
        // Stage drive r = fraction + gain x (a - coupling) / supply + feedback x cathode,
        // arranged so that only one division and one sum wait for the supply, which the
        // step before left last: the division in place of a reciprocal and a fused step
        // takes two cycles off the loop from the supply back to it.
        const __m128 a = _mm_move_ss(feed, _mm_set_ss(u));
        const __m128 h = _mm_sub_ps(a, coupling);
        const __m128 hg = _mm_mul_ps(h, gainV);
        const __m128 rRest = _mm_add_ps(fracFromStart, _mm_mul_ps(fbGain, cathode));
        // A lone channel looks its drives up with the halves swapped: the inverter indices
        // leave in one move from the low half, two cycles shorter than the move from the high
        // half, and each entry's value and slope load into every lane for its power valve.
        __m128 yA = one, yB = one, y;
        if constexpr (kLone) {
            const __m128 rS = _mm_add_ps(_mm_div_ps(perm(hg, _MM_SHUFFLE(1, 0, 3, 2)), s.scaleSwapped),
                                         perm(rRest, _MM_SHUFFLE(1, 0, 3, 2)));
            // The truncation's indices unless any lies outside 0..255, as in laneIndex.
            const __m128i tS = _mm_cvttps_epi32(rS);
            std::uint64_t jAB = static_cast<std::uint64_t>(_mm_cvtsi128_si64(tS));
            std::uint64_t i01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(tS, tS)));
            __m128 fS;
            if (__builtin_expect(((jAB | i01) & 0xFFFFFF00FFFFFF00u) != 0, 0)) [[unlikely]] {
                const __m128i iS = segmentIndex(rS, top);
                fS = _mm_sub_ps(rS, _mm_cvtepi32_ps(iS));
                jAB = static_cast<std::uint64_t>(_mm_cvtsi128_si64(iS));
                i01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(iS, iS)));
            } else {
                fS = _mm_sub_ps(rS, _mm_cvtepi32_ps(tS));
            }
            const Segment& segA = seg[2][static_cast<std::uint32_t>(jAB)];
            const Segment& segB = seg[3][static_cast<std::uint32_t>(jAB >> 32)];
            yA = _mm_add_ps(splat(segA.fValue), _mm_mul_ps(splat(segA.fSlope), perm(fS, 0x00)));
            yB = _mm_add_ps(splat(segB.fValue), _mm_mul_ps(splat(segB.fSlope), perm(fS, 0x55)));
            const std::uint32_t i0 = static_cast<std::uint32_t>(i01), i1 = static_cast<std::uint32_t>(i01 >> 32);
            const __m128 p0 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg[0] + i0)));
            const __m128 p1 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg[1] + i1)));
            const __m128 p01 = _mm_movelh_ps(p0, p1);
            // Lanes 2 and 3 the two stages.
            const __m128 y01 = _mm_add_ps(_mm_shuffle_ps(p01, p01, _MM_SHUFFLE(2, 0, 2, 0)),
                                          _mm_mul_ps(_mm_shuffle_ps(p01, p01, _MM_SHUFFLE(3, 1, 3, 1)), fS));
            y = _mm_shuffle_ps(y01, _mm_unpacklo_ps(yA, yB), _MM_SHUFFLE(1, 0, 3, 2));
        } else {
            const __m128 r = _mm_add_ps(_mm_div_ps(hg, outScaleV), rRest);
            // The lookup rule, one (value, slope) pair per lane.
            const __m128i i = segmentIndex(r, top);
            const __m128 f = _mm_sub_ps(r, _mm_cvtepi32_ps(i));
            // Two indices per 64-bit move (all are 0..255).
            const std::uint64_t i01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(i));
            const std::uint32_t i0 = static_cast<std::uint32_t>(i01), i1 = static_cast<std::uint32_t>(i01 >> 32);
            const __m128 p0 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg[0] + i0)));
            const __m128 p1 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg[1] + i1)));
            const __m128 p01 = _mm_movelh_ps(p0, p1);
            const std::uint64_t i23 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i)));
            const std::uint32_t i2 = static_cast<std::uint32_t>(i23), i3 = static_cast<std::uint32_t>(i23 >> 32);
            const __m128 p2 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg[2] + i2)));
            const __m128 p3 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg[3] + i3)));
            const __m128 p23 = _mm_movelh_ps(p2, p3);
            y = _mm_add_ps(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)),
                           _mm_mul_ps(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)), f));
        }
        coupling = _mm_add_ps(coupling, _mm_mul_ps(kCoupling, h));

        // Anode low-pass of the supply-scaled outputs; cathodes follow the stage outputs,
        // lanes 2-3 low-pass the inverter anodes.
        const __m128 anodeKept = _mm_mul_ps(anode, kAnodeKeep), cathodeOld = cathode;
        const __m128 an = _mm_add_ps(anodeKept, _mm_mul_ps(kAO, y));
        const __m128 cathodeIn = _mm_shuffle_ps(y, an, _MM_SHUFFLE(3, 2, 1, 0));
        cathode = _mm_add_ps(cathode, _mm_mul_ps(kCathode, _mm_sub_ps(cathodeIn, cathode)));

        // Tone network. The feeds first, from the old filter states:
        // feed1 = gB dA0 + xB dB0, t = tF dA1 + tH dB1 + bG B2 + gN dA2.
        // z = (B0, B1, B2, B3 - A2)
        const __m128 a2 = _mm_and_ps(perm(toneA, _MM_SHUFFLE(2, 0, 0, 0)), lane3);
        const __m128 z = _mm_sub_ps(toneB, a2);
        const __m128 P = _mm_mul_ps(W, z);
        const __m128 Phi = _mm_add_ps(perm(P, _MM_SHUFFLE(2, 2, 2, 2)), perm(P, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m128 C = _mm_add_ps(perm(P, _MM_SHUFFLE(1, 1, 0, 0)), _mm_and_ps(Phi, hiLanes));
        // feed = M x ((anode0, anode0, anode1, anode1) - (A0, A0, A1, A1)) + C, with the new
        // anodes expanded so that only M x kAnode x supply x y waits for the lookup.
        const __m128 keptLessA = _mm_sub_ps(anodeKept, toneA);
        const __m128 feedRest = _mm_add_ps(_mm_mul_ps(M, perm(keptLessA, _MM_SHUFFLE(1, 1, 0, 0))), C);
        feed = _mm_add_ps(_mm_mul_ps(feedGain, perm(y, _MM_SHUFFLE(1, 1, 0, 0))), feedRest);

        // Then the filter states.
        const __m128 dA = _mm_sub_ps(_mm_shuffle_ps(an, toneB, _MM_SHUFFLE(3, 3, 1, 0)), toneA);
        toneA = _mm_add_ps(toneA, _mm_mul_ps(kToneA, dA));
        const __m128 mix = _mm_unpacklo_ps(dA, an); // dA0, anode0, dA1, anode1
        const __m128 dB = _mm_sub_ps(_mm_shuffle_ps(dA, mix, _MM_SHUFFLE(1, 2, 1, 0)), toneB);
        toneB = _mm_add_ps(toneB, _mm_mul_ps(kToneB, dB));
        anode = an;

        // Tone cut: pa, pb in lanes 0 and 1.
        const __m128 x = _mm_shuffle_ps(anode, cathode, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128 pm = _mm_mul_ps(S0, x);
        const __m128 pab = _mm_add_ps(pm, _mm_movehl_ps(pm, pm));

        // Power grids: coupling high-pass, then the cathode bias, the tremolo and the supply
        // feed, the same for both valves.
        const __m128 gridOld = grid;
        const __m128 q = _mm_sub_ps(pab, grid);
        grid = _mm_add_ps(grid, _mm_mul_ps(kGrid, q));
        // The wraps as masks: a branch would end the block the compiler schedules in the
        // middle of the sub-step.
        // Lane 0 alone counts; the others hold whatever the operations leave there.
        const __m128 tp = _mm_add_ss(tremPhase, k.tremInc);
        const __m128 tremWrap = _mm_cmplt_ss(one, tp);
        tremPhase = _mm_sub_ss(tp, _mm_and_ps(tremWrap, splat(2.0f)));
        tremSign = _mm_xor_ps(tremSign, _mm_and_ps(tremWrap, splat(-0.0f)));
        const float tph = _mm_cvtss_f32(tremPhase);
        const float trem = (1.0f - tph * tph) * _mm_cvtss_f32(tremSign) * _mm_cvtss_f32(S3);
        // (v x gain + bias offset) / V + fraction, from the table's start, with
        // v = q + tremolo + supply feed - cathode feedback x the sensed current, the bias
        // terms as the step before left them, summed before the grids' signal arrives.
        const float bias =
            (trem + kSupplyFeed * N0 - kCathodeFeedback * _mm_cvtss_f32(sense)) * powerGain + powerAdd;
        // q x gain + bias with q = pab - grid, pab = wD anode + wL cathode of the inverter
        // lanes as just updated, expanded as (wD + wL kC) (kept anode + kAO y) +
        // wL (1 - kC) old cathode: the drive waits for the inverter's lookups through one
        // product and one sum.
        const __m128 pg = kLone ? s.powerGainV : splat(powerGain);
        const __m128 wL = _mm_movehl_ps(S0, S0), kC = _mm_movehl_ps(kCathode, kCathode);
        const __m128 wMix = _mm_add_ps(S0, _mm_mul_ps(wL, kC));
        const __m128 yGain = _mm_mul_ps(_mm_mul_ps(wMix, _mm_movehl_ps(kAO, kAO)), pg);
        const __m128 pRest = _mm_add_ps(_mm_mul_ps(wMix, _mm_movehl_ps(anodeKept, anodeKept)),
                                        _mm_mul_ps(_mm_mul_ps(wL, _mm_sub_ps(one, kC)),
                                                   _mm_movehl_ps(cathodeOld, cathodeOld)));
        const __m128 rpRest = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(pRest, gridOld), pg), splat(bias));
        // The sensed currents (Ia + Ib, -, Ia - Ib, -) with Ia, Ib = lookup x V; lanes 1 and
        // 3 of the sense coefficients are 0.
        __m128 senseIn, sum;
        if constexpr (kLone) {
            // Each valve from its inverter lane alone, every value in every lane: the same
            // operations per lane. The bias and each valve's drive form in every lane as they
            // go, so that no broadcast lies between V and the drive.
            const __m128 biasV =
                splat(trem + kSupplyFeed * N0 - kCathodeFeedback * _mm_cvtss_f32(sense)) * s.powerGainV + s.powerAddV;
            const __m128 qRest = _mm_sub_ps(pRest, gridOld);
            const auto valve = [&](auto laneTag, __m128 yv) {
                constexpr int m = decltype(laneTag)::value * 0x55;
                const __m128 rpv = _mm_add_ps(_mm_mul_ps(perm(qRest, m - 0xAA), pg), biasV);
                const __m128 rv = _mm_add_ps(_mm_mul_ps(yv, perm(yGain, m - 0xAA)), rpv);
                __m128 fv;
                const Segment& ps = powerSeg[laneIndex(rv, top, fv)];
                return _mm_add_ps(splat(ps.fValue), _mm_mul_ps(splat(ps.fSlope), fv));
            };
            const __m128 lookA = valve(std::integral_constant<int, 2>{}, yA);
            const __m128 lookB = valve(std::integral_constant<int, 3>{}, yB);
            sum = _mm_add_ps(lookA, lookB);
            senseIn = _mm_shuffle_ps(sum, _mm_sub_ps(lookA, lookB), _MM_SHUFFLE(0, 0, 0, 0));
        } else {
            const __m128 rp = _mm_add_ps(_mm_mul_ps(_mm_movehl_ps(y, y), yGain), rpRest);
            const __m128i ip = segmentIndex(rp, top);
            const __m128 fp = _mm_sub_ps(rp, _mm_cvtepi32_ps(ip));
            const std::uint64_t j01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(ip));
            const std::uint32_t j0 = static_cast<std::uint32_t>(j01), j1 = static_cast<std::uint32_t>(j01 >> 32);
            const __m128 segA = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(powerSeg + j0)));
            const __m128 segB = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(powerSeg + j1)));
            const __m128 pp = _mm_movelh_ps(segA, segB);
            const __m128 look = _mm_add_ps(perm(pp, _MM_SHUFFLE(2, 0, 2, 0)),
                                           _mm_mul_ps(perm(pp, _MM_SHUFFLE(3, 1, 3, 1)), fp));
            const __m128 lookSwap = perm(look, _MM_SHUFFLE(0, 0, 0, 1));
            senseIn = _mm_shuffle_ps(_mm_add_ps(look, lookSwap), _mm_sub_ps(look, lookSwap), _MM_SHUFFLE(0, 0, 0, 0));
            sum = senseIn;
        }
        const __m128 senseStep = _mm_mul_ps(_mm_mul_ps(kSense, kLone ? s.powerVv : splat(powerV)), senseIn);
        sense = _mm_add_ps(_mm_mul_ps(sense, kSenseKeep), senseStep);

        // Supply: the reservoir charged toward the rectified ripple and discharged by the
        // power current, then the choke and the filter nodes. Every term of the old state
        // is summed first, so that the current reaches the reservoir, the choke and the
        // first node through one product and one sum each.
        const __m128 rp = _mm_add_ss(ripple, k.rippleInc);
        ripple = _mm_sub_ss(rp, _mm_and_ps(_mm_cmple_ss(one, rp), splat(2.0f)));
        const float rph = _mm_cvtss_f32(ripple);
        const float charged = V + kc * std::max(0.0f, kRipplePeak * (1.0f - rph * rph) - V);
        // e0 = V - 0.84 F0 - N0 with the new V; F0 += kS0 e0; N0 += kS0 F0.
        const float F0rest = F0 - kS0 * (0.84f * F0 + N0);
        const float N0rest = N0 + kS0 * F0rest;
        const float N0old = N0, F2old = F2;
        F2 += kS2 * (0.96f * N0old - F2);
        F3 += kS3 * (0.91f * F2old - F3);
        // A lone channel's new V in every lane as its currents are, with no broadcast to wait on.
        __m128 Vv;
        if constexpr (kLone) {
            // One expression as the pair's, so that every build that fuses folds the same product.
            Vv = splat(charged) + splat(kd) * s.powerVv * sum;
            V = _mm_cvtss_f32(Vv);
        } else {
            V = charged + (kd * powerV) * _mm_cvtss_f32(sum);
            Vv = splat(V);
        }
        F0 = F0rest + kS0 * V;
        // (F2, F3, N0, V), the last two formed from the new V in one product and one sum.
        const float e1 = _mm_cvtss_f32(perm(sense, 2)) - F1;
        F1 += kS1 * e1;

        // The next step's scales from the supply just updated. A supply that an overloaded
        // power stage pulls below 1 V scales the stages as 1 V, both ways, so that it can
        // neither divide by zero nor turn a stage's sign over.
        if constexpr (kLone) {
            // The nodes formed with the halves swapped, so that no shuffle lies between V and
            // the next step's inverter scales.
            const __m128 nodes = _mm_add_ps(_mm_setr_ps(N0rest, N0rest, F2, F3),
                                            _mm_mul_ps(_mm_setr_ps(kS0 * kS0, kS0 * kS0, 0.0f, 0.0f), Vv));
            // The new V moves the nodes by kS0^2 times its discharge, far below a unit in the
            // last place: the nodes formed from the charge alone are the same bits nearly always,
            // and long before the new V. Where they are, and every node and V are at or above
            // 1 V (their own floor), the next step's scales, its division and the power stage's
            // bias take the early nodes behind a branch that holds while the supply does; else
            // (NaN included) the nodes as formed and the maxima.
            const __m128 early = _mm_add_ps(_mm_setr_ps(N0rest, N0rest, F2, F3),
                                            _mm_mul_ps(_mm_setr_ps(kS0 * kS0, kS0 * kS0, 0.0f, 0.0f), splat(charged)));
            const __m128 same = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(nodes), _mm_castps_si128(early)));
            const __m128 up = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(early, one), same), _mm_cmpge_ps(Vv, one));
            if (__builtin_expect(_mm_movemask_ps(up) == 0xF, 1)) [[likely]] {
                s.scaleSwapped = early;
                s.powerVv = Vv;
                N0 = _mm_cvtss_f32(early);
            } else {
                s.scaleSwapped = _mm_max_ps(nodes, one);
                s.powerVv = _mm_max_ps(Vv, one);
                N0 = _mm_cvtss_f32(nodes);
            }
            outScaleV = perm(s.scaleSwapped, _MM_SHUFFLE(1, 0, 3, 2));
            const __m128 rec = _mm_div_ps(one, s.powerVv);
            s.powerGainV = splat(kPowerInputGain) * rec;
            s.powerAddV = splat(kPowerBias) * rec + splat(powerFromStart);
            powerV = _mm_cvtss_f32(s.powerVv);
            invV = _mm_cvtss_f32(rec);
        } else {
            const __m128 nodes = _mm_add_ps(_mm_setr_ps(F2, F3, N0rest, 0.0f),
                                            _mm_mul_ps(_mm_setr_ps(0.0f, 0.0f, kS0 * kS0, 1.0f), Vv));
            N0 = _mm_cvtss_f32(perm(nodes, 2));
            const __m128 sv = _mm_max_ps(nodes, one);
            const __m128 rec = _mm_div_ps(one, sv);
            outScaleV = perm(sv, _MM_SHUFFLE(2, 2, 1, 0));
            invV = _mm_cvtss_f32(perm(rec, _MM_SHUFFLE(3, 3, 3, 3)));
            powerV = _mm_cvtss_f32(perm(sv, _MM_SHUFFLE(3, 3, 3, 3)));
        }
        kAO = _mm_mul_ps(kAnode, outScaleV);
        feedGain = _mm_mul_ps(M, perm(kAO, _MM_SHUFFLE(1, 1, 0, 0)));
        powerGain = kLone ? _mm_cvtss_f32(s.powerGainV) : kPowerInputGain * invV;
        powerAdd = kPowerBias * invV + powerFromStart;
        return e1 * outGain;
    }

    template <bool Ramping>
    __attribute__((always_inline)) static void lone(const BEffectCubrel& fx, ChannelState& ch,
                                                    BEffectCubrel::Toolbox& tb, float* io, int count) noexcept
    {
        const Constants k = constants(fx);
        __m128 S0 = ld(tb.current), S1 = ld(tb.current + 4), S2 = ld(tb.current + 8), S3 = ld(tb.current + 12);
        const __m128 I0 = ld(tb.increments), I1 = ld(tb.increments + 4), I2 = ld(tb.increments + 8),
                     I3 = ld(tb.increments + 12);
        State s = load(k, ch, S1, S2);
        for (int n = 0; n < count; ++n) {
            alignas(16) float u[4];
            alignas(16) float y4[4];
            ch.os.push(io[n], u, k.trim);
            // The four sub-steps as one block to schedule.
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                if constexpr (Ramping) {
                    S0 = _mm_add_ps(S0, I0);
                    S1 = _mm_add_ps(S1, I1);
                    S2 = _mm_add_ps(S2, I2);
                    S3 = _mm_add_ps(S3, I3);
                    weights(k, s, S1, S2);
                }
                y4[j] = step<true>(k, s, S0, S3, u[j]);
            }
            io[n] = ch.os.decimate(y4);
        }
        if constexpr (Ramping) {
            st(tb.current, S0);
            st(tb.current + 4, S1);
            st(tb.current + 8, S2);
            st(tb.current + 12, S3);
        }
        store(ch, s);
    }

    template <bool Ramping>
    __attribute__((always_inline)) static void pair(const BEffectCubrel& fx, ChannelState& cha, ChannelState& chb,
                                                    BEffectCubrel::Toolbox& tb, float* ioa, float* iob,
                                                    int count) noexcept
    {
        const Constants k = constants(fx);
        __m128 S0 = ld(tb.current), S1 = ld(tb.current + 4), S2 = ld(tb.current + 8), S3 = ld(tb.current + 12);
        const __m128 I0 = ld(tb.increments), I1 = ld(tb.increments + 4), I2 = ld(tb.increments + 8),
                     I3 = ld(tb.increments + 12);
        State a = load(k, cha, S1, S2), b = load(k, chb, S1, S2);
        for (int n = 0; n < count; ++n) {
            alignas(16) float ua[4], ub[4];
            alignas(16) float ya[4], yb[4];
            cha.os.push(ioa[n], ua, k.trim);
            chb.os.push(iob[n], ub, k.trim);
            for (int j = 0; j < 4; ++j) {
                if constexpr (Ramping) {
                    S0 = _mm_add_ps(S0, I0);
                    S1 = _mm_add_ps(S1, I1);
                    S2 = _mm_add_ps(S2, I2);
                    S3 = _mm_add_ps(S3, I3);
                    weights(k, a, S1, S2);
                    weights(k, b, S1, S2);
                }
                ya[j] = step<false>(k, a, S0, S3, ua[j]);
                yb[j] = step<false>(k, b, S0, S3, ub[j]);
            }
            ioa[n] = cha.os.decimate(ya);
            iob[n] = chb.os.decimate(yb);
        }
        if constexpr (Ramping) {
            st(tb.current, S0);
            st(tb.current + 4, S1);
            st(tb.current + 8, S2);
            st(tb.current + 12, S3);
        }
        store(cha, a);
        store(chb, b);
    }

    // A pair's loop and a lone channel's each in a function of its own on every build, all the
    // pairs' first in the file: a change to one loop neither moves the other nor takes its
    // registers.
    static void basePair(const BEffectCubrel& fx, ChannelState& a, ChannelState& b, BEffectCubrel::Toolbox& tb,
                         float* ioa, float* iob, int count, bool ramping) noexcept;
    static void avx2Pair(const BEffectCubrel& fx, ChannelState& a, ChannelState& b, BEffectCubrel::Toolbox& tb,
                         float* ioa, float* iob, int count, bool ramping) noexcept;
    static void avx512Pair(const BEffectCubrel& fx, ChannelState& a, ChannelState& b, BEffectCubrel::Toolbox& tb,
                           float* ioa, float* iob, int count, bool ramping) noexcept;
    static void baseLone(const BEffectCubrel& fx, ChannelState& a, BEffectCubrel::Toolbox& tb, float* io, int count,
                         bool ramping) noexcept;
    static void avx2Lone(const BEffectCubrel& fx, ChannelState& a, BEffectCubrel::Toolbox& tb, float* io, int count,
                         bool ramping) noexcept;
    static void avx512Lone(const BEffectCubrel& fx, ChannelState& a, BEffectCubrel::Toolbox& tb, float* io,
                           int count, bool ramping) noexcept;
};

void CubrelKernel::basePair(const BEffectCubrel& fx, ChannelState& a, ChannelState& b, BEffectCubrel::Toolbox& tb,
                            float* ioa, float* iob, int count, bool ramping) noexcept
{
    if (ramping)
        pair<true>(fx, a, b, tb, ioa, iob, count);
    else
        pair<false>(fx, a, b, tb, ioa, iob, count);
}

// The sub-step loop is built for the build's baseline and, chosen at load time, with AVX2 and
// fused multiply-adds. The fused build rounds a few products differently (far below hearing); its
// three-operand forms spare the baseline's register spills, and its fused steps shorten the loop
// through the supply that each sub-step waits on. Where the processor has AVX-512VL the fused
// build is made once more with it: the same operations on four lanes, bit for bit, with 32 vector
// registers for a pair's two circuits.
#if defined(__x86_64__) && defined(__GNUC__)
#define CUBREL_FUSED 1
#if defined(__clang__)
#define CUBREL_FUSED_TARGET(isa) __attribute__((target(isa)))
#else
#define CUBREL_FUSED_TARGET(isa) __attribute__((target(isa), optimize("fp-contract=fast", "schedule-insns", "sched-pressure")))
#endif
namespace {
const bool kCubrelFused = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();
const bool kCubrelAvx512 = [] {
    __builtin_cpu_init();
    return kCubrelFused && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}();
} // namespace

CUBREL_FUSED_TARGET("avx2,fma")
void CubrelKernel::avx2Pair(const BEffectCubrel& fx, ChannelState& a, ChannelState& b, BEffectCubrel::Toolbox& tb,
                            float* ioa, float* iob, int count, bool ramping) noexcept
{
    if (ramping)
        pair<true>(fx, a, b, tb, ioa, iob, count);
    else
        pair<false>(fx, a, b, tb, ioa, iob, count);
}

CUBREL_FUSED_TARGET("avx512f,avx512vl,avx2,fma")
void CubrelKernel::avx512Pair(const BEffectCubrel& fx, ChannelState& a, ChannelState& b, BEffectCubrel::Toolbox& tb,
                              float* ioa, float* iob, int count, bool ramping) noexcept
{
    if (ramping)
        pair<true>(fx, a, b, tb, ioa, iob, count);
    else
        pair<false>(fx, a, b, tb, ioa, iob, count);
}
#endif

void CubrelKernel::baseLone(const BEffectCubrel& fx, ChannelState& a, BEffectCubrel::Toolbox& tb, float* io, int count,
                            bool ramping) noexcept
{
    if (ramping)
        lone<true>(fx, a, tb, io, count);
    else
        lone<false>(fx, a, tb, io, count);
}

#ifdef CUBREL_FUSED
CUBREL_FUSED_TARGET("avx2,fma")
void CubrelKernel::avx2Lone(const BEffectCubrel& fx, ChannelState& a, BEffectCubrel::Toolbox& tb, float* io, int count,
                            bool ramping) noexcept
{
    if (ramping)
        lone<true>(fx, a, tb, io, count);
    else
        lone<false>(fx, a, tb, io, count);
}

CUBREL_FUSED_TARGET("avx512f,avx512vl,avx2,fma")
void CubrelKernel::avx512Lone(const BEffectCubrel& fx, ChannelState& a, BEffectCubrel::Toolbox& tb, float* io,
                              int count, bool ramping) noexcept
{
    if (ramping)
        lone<true>(fx, a, tb, io, count);
    else
        lone<false>(fx, a, tb, io, count);
}
#endif

void BEffectCubrel::processChannels(ChannelState* a, ChannelState* b, Toolbox& tb, float* ioa, float* iob, int count,
                                    bool ramping) noexcept
{
#ifdef CUBREL_FUSED
    if (kCubrelAvx512 && !m_baselineOnly && !m_avx2Only) {
        if (b != nullptr)
            CubrelKernel::avx512Pair(*this, *a, *b, tb, ioa, iob, count, ramping);
        else
            CubrelKernel::avx512Lone(*this, *a, tb, ioa, count, ramping);
        return;
    }
    if (kCubrelFused && !m_baselineOnly) {
        if (b != nullptr)
            CubrelKernel::avx2Pair(*this, *a, *b, tb, ioa, iob, count, ramping);
        else
            CubrelKernel::avx2Lone(*this, *a, tb, ioa, count, ramping);
        return;
    }
#endif
    if (b != nullptr)
        CubrelKernel::basePair(*this, *a, *b, tb, ioa, iob, count, ramping);
    else
        CubrelKernel::baseLone(*this, *a, tb, ioa, count, ramping);
}

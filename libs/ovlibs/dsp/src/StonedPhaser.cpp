#include "dsp/StonedPhaser.h"

#include "ModulationCoreSupport.h"
#include "dsp/StateVariableFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace OV::DSP {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kMaxFeedback = 0.85f;
// Rows of the input filter.
enum FilterRow : int { kB0 = 0, kState1, kB1, kMinusA1, kState2, kMinusA2, kB2 };
// Keeps the float filter states out of the subnormal range once the input falls silent; far
// below anything audible.
constexpr float kInputOffset = 1e-20f;
// A chain output beyond this (60 dB above full scale) or not finite means the sections have run
// away: fast wide sweeps of many sections with feedback grow without bound. The chain then starts
// again from silence instead of reaching infinity.
constexpr double kRunawayLevel = 1000.0;
// Frames per processing chunk (see processFrames).
constexpr int kChunk = 32;
// Up to this many sections the last output is formed from gathered products (see
// processFrames); beyond, the gathered values no longer fit the registers and the sections run
// one after the other.
constexpr int kPrefixStages = 8;

// The frame loop is built twice on x86-64, for AVX2 (three-operand instructions, fewer register
// copies) and for the baseline, and the loader picks one for the processor. Neither may fuse a
// multiply and an add, so both give the same samples. Sanitized builds take the baseline alone:
// the loader runs the choosing function before the sanitizer's runtime is up.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OV_DSP_PHASER_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(OV_DSP_PHASER_SANITIZED)
#define OV_DSP_PHASER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OV_DSP_PHASER_CLONES
#endif

// Two channels side by side in double precision, four lanes in single precision (GCC and Clang
// vector extensions; SSE2 on x86-64).
using V2 = double __attribute__((vector_size(16)));
using V4 = float __attribute__((vector_size(16)));
using V2F = float __attribute__((vector_size(8)));

inline V4 load4(const float* p) noexcept
{
    return V4{p[0], p[1], p[2], p[3]};
}
inline void store4(float* p, V4 v) noexcept
{
    for (int l = 0; l < 4; ++l)
        p[l] = v[l];
}

} // namespace

StonedPhaser::StonedPhaser()
{
    m_lfoHelper.configureStandardRange();
}

bool StonedPhaser::onInit()
{
    m_smoother = OV::AB::SmoothingToolbox<4>{};
    m_lfoHelper.smoothCorrection = true;
    // Lanes 0 and 1: PA(y)^2 - 2.936031, the charging-capacitor segment from 1 (y = -1) to -1
    // (y = 1). Lanes 2 and 3: PB(q)^4 + 0.0042635705, close to 2^(5q).
    static constexpr float kShape[5][4] = {
        {0.0f, 0.0f, 0.1097045f, 0.1097045f},
        {0.026417583f, 0.026417583f, 0.37984833f, 0.37984833f},
        {-0.29626507f, -0.29626507f, 0.8768084f, 0.8768084f},
        {1.6612607f, 1.6612607f, 1.0119737f, 1.0119737f},
        {-2.936031f, -2.936031f, 0.0042635705f, 0.0042635705f},
    };
    for (int r = 0; r < 5; ++r)
        for (int l = 0; l < 4; ++l)
            m_shapeCoefficients[r][l] = kShape[r][l];
    m_sweepMinBase = 93.0f;
    m_sweepMaxBase = 2960.0f;
    m_rangeLowFactor = m_rangeHighFactor = 0.2f;
    return true;
}

bool StonedPhaser::onSetSampleRate(float sampleRate, int controlPeriod)
{
    // A rate or period that is not positive would leave every coefficient infinite; the core
    // keeps its previous set-up instead.
    if (!(sampleRate > 0.0f) || controlPeriod < 1)
        return false;
    m_sampleRate = sampleRate;
    m_smoother.setRampTime(0.03f, sampleRate, controlPeriod);
    if (m_lfoHelper.rate != static_cast<double>(sampleRate)) {
        m_lfoHelper.rate = sampleRate;
        m_lfoHelper.setFrequencyHz(m_lfoHelper.frequency);
    }
    m_phaseScale[0] = m_phaseScale[1] = static_cast<float>(kPi) / sampleRate;
    calculateFilterCoeffs();
    return true;
}

void StonedPhaser::onResume()
{
    if (m_changePending) {
        m_changePending = false;
        m_stageCount = m_pendingStageCount;
        applyFeedback(m_pendingFeedback);
    }
    m_smoother.jumpToTargets();
    m_smoother.startFlag = true;
    m_smoother.state = OV::AB::SmoothingToolbox<4>::kWaiting;
    m_suspended = false;
}

void StonedPhaser::onReset()
{
    for (float& v : m_chainIO)
        v = 0.0f;
    for (float& v : m_sweep)
        v = 0.0f;
    clearChain();
}

void StonedPhaser::clearChain() noexcept
{
    for (int l = 0; l < 4; ++l)
        m_inputFilter[kState1][l] = m_inputFilter[kState2][l] = 0.0f;
    for (Section& s : m_sections)
        for (int c = 0; c < 2; ++c)
            s.state1[c] = s.state2[c] = 0.0;
}

void StonedPhaser::snapIfSuspended() noexcept
{
    if (m_suspended)
        m_smoother.jumpToTargets();
}

float StonedPhaser::mixTarget() const noexcept
{
    const float v = m_mixValue;
    return v < 0.5f ? 2.0f * v * m_mixBase : m_mixBase + (1.0f - m_mixBase) * (2.0f * v - 1.0f);
}

void StonedPhaser::recomputeFeedback() noexcept
{
    const float f = std::clamp(m_feedbackSign * m_colourValue * m_feedbackValue, -kMaxFeedback, kMaxFeedback);
    // Kept even when f equals the value in use: a change and its reversal within one fade must
    // end on the reversal, not on the change.
    m_pendingFeedback = f;
    if (f == m_feedbackAmount)
        return;
    if (m_suspended) {
        applyFeedback(f);
    } else {
        m_changePending = true;
        m_smoother.setTarget(kMixLevel, 0.0f);
    }
}

void StonedPhaser::applyFeedback(float feedback) noexcept
{
    m_feedbackAmount = feedback;
    const float magnitude = std::fabs(feedback);
    m_chainWeights[0] = m_chainWeights[1] = (1.0f - 0.9f * magnitude) * 1.5f;
    m_chainWeights[2] = m_chainWeights[3] = -feedback;
    m_mixBase = std::clamp(0.5f * magnitude + 0.5f, 0.0f, 1.0f);
    m_smoother.setTarget(kMixLevel, mixTarget());
    calculateFilterCoeffs();
    snapIfSuspended();
}

void StonedPhaser::recomputeSweep() noexcept
{
    const float lo = m_sweepMinBase * m_rangeLowFactor;
    const float hi = m_sweepMaxBase * m_rangeHighFactor;
    const float centre = std::sqrt(lo * hi);
    const float width = std::fabs(lo - hi) / centre <= 0.001f ? 0.0f : std::log(std::sqrt(hi / lo)) / 3.465736f;
    m_smoother.setTarget(kSweepCentre, centre);
    m_smoother.setTarget(kSweepWidth, width);
    snapIfSuspended();
}

void StonedPhaser::setParameter(unsigned index, float value)
{
    switch (index) {
    case kColour: {
        const bool on = value > 0.5f;
        m_colourValue = on ? 1.0f : 0.0f;
        m_sweepMinBase = on ? 93.0f : 307.0f;
        m_sweepMaxBase = on ? 2960.0f : 8500.0f;
        recomputeFeedback();
        recomputeSweep();
        break;
    }
    case kSync:
        m_syncValue = value;
        m_lfoHelper.setTempoSync(value > 0.5f);
        break;
    case kPolarity:
        m_polarityValue = value;
        m_feedbackSign = value > 0.5f ? -1.0f : 1.0f;
        recomputeFeedback();
        break;
    case kFeedback:
        m_feedbackValue = value;
        recomputeFeedback();
        break;
    case kRate:
        m_rateValue = value;
        m_lfoHelper.setFrequency(static_cast<double>(value));
        break;
    case kRangeLow:
        m_rangeLowValue = value;
        m_rangeLowFactor = std::pow(5.0f, 2.0f * value - 1.0f);
        recomputeSweep();
        break;
    case kRangeHigh:
        m_rangeHighValue = value;
        m_rangeHighFactor = std::pow(5.0f, 2.0f * value - 1.0f);
        recomputeSweep();
        break;
    case kStereo:
        m_stereoValue = value;
        m_smoother.setTarget(kStereoOffset, (2.0f * value - 1.0f) * 0.5f);
        snapIfSuspended();
        break;
    case kMix:
        m_mixValue = value;
        if (!m_changePending) {
            m_smoother.setTarget(kMixLevel, mixTarget());
            snapIfSuspended();
        }
        break;
    case kStages: {
        m_stagesValue = value;
        // Values outside 0..1 (and NaN) still name one of the 0..20 sections.
        const float scaled = 20.0f * value;
        const std::int32_t count = scaled > 0.0f ? std::min(kMaxStages, static_cast<std::int32_t>(scaled)) : 0;
        if (count == m_pendingStageCount)
            break;
        m_pendingStageCount = count;
        if (m_suspended) {
            m_stageCount = count;
            calculateFilterCoeffs();
        } else {
            m_changePending = true;
            m_smoother.setTarget(kMixLevel, 0.0f);
        }
        break;
    }
    default: break;
    }
}

float StonedPhaser::getParameter(unsigned index) const
{
    switch (index) {
    case kColour: return m_colourValue;
    case kSync: return m_syncValue;
    case kPolarity: return m_polarityValue;
    case kFeedback: return m_feedbackValue;
    case kRate: return DETAIL::ratePosition(m_lfoHelper);
    case kRangeLow: return m_rangeLowValue;
    case kRangeHigh: return m_rangeHighValue;
    case kStereo: return m_stereoValue;
    case kMix: return m_mixValue;
    case kStages: return m_stagesValue;
    case kLfoReadBack: return m_suspended ? 0.0f : static_cast<float>(std::fabs(m_lfoHelper.offsetPhase()));
    default: return 0.0f;
    }
}

void StonedPhaser::onBPMChanged(double bpm)
{
    m_lfoHelper.onBPMChanged(bpm);
}

void StonedPhaser::onPositionChanged(double position, bool playing)
{
    m_lfoHelper.onPositionChanged(position, playing);
}

void StonedPhaser::takePendingChange() noexcept
{
    m_changePending = false;
    m_stageCount = m_pendingStageCount;
    applyFeedback(m_pendingFeedback);
}

void StonedPhaser::calculateFilterCoeffs() noexcept
{
    const float f = m_feedbackAmount;
    const std::int32_t n = m_stageCount;
    if (n > 0) {
        // The 2N roots of z^(2N) = f, paired into sections and mapped by w = (z - 1) / (z + 1).
        const float radius = std::pow(std::fabs(f), 0.5f / static_cast<float>(n));
        const float gain = std::pow(1.0f - f, 1.0f / static_cast<float>(n));
        const double h = f < 0.0f ? 0.5 : 0.0;
        const double L = radius, F = gain;
        for (std::int32_t i = 0; i < n; ++i) {
            double sum = 0.0, product = 0.0;
            if (f >= 0.0f && i == 0) {
                const double w1 = (L - 1.0) / (L + 1.0);
                const double w2 = (-L - 1.0) / (-L + 1.0);
                sum = w1 + w2;
                product = w1 * w2;
            } else {
                const double theta = (static_cast<double>(i) + h) * kPi / static_cast<double>(n);
                const std::complex<double> z = std::polar(L, theta);
                const std::complex<double> w = (z - 1.0) / (z + 1.0);
                sum = 2.0 * w.real();
                product = std::norm(w);
            }
            Section& s = m_sections[i];
            for (int c = 0; c < 2; ++c) {
                s.a[c] = F;
                s.b[c] = F * sum;
                s.c[c] = F * product;
            }
        }
    }

    // Input and feedback filters from the circuit values that the feedback amount sets, by the
    // bilinear transform without prewarping.
    const double r = std::min(1.0, std::fabs(static_cast<double>(f)) / 0.7);
    const double R = 270000.0 - 243000.0 * r;
    const double j = 1.0 / (300000.0 * R + 2e10);
    const double m = R * r * 5466.37121724624;
    const double p = (200000.0 * (R + 100000.0) * 376.99111843077515 + 300000.0 * m) * j;
    const double o = 200000.0 * m * 376.99111843077515 * j;
    const double delta = std::sqrt(std::max(0.0, p * p - 4.0 * o));
    const double rho1 = (delta - p) / 2.0;
    const double rho2 = (-p - delta) / 2.0;
    const double sigma = rho1 + 314.1592653589793;
    const double d1 = 314.1592653589793 - rho2;
    const double d0 = -314.1592653589793 * rho2;
    const double B = 2.0 * static_cast<double>(m_sampleRate);
    const double B2 = B * B;
    const double den = B2 + d1 * B + d0;
    const double minusA1 = -2.0 * (d0 - B2) / den;
    const double minusA2 = -(B2 - d1 * B + d0) / den;
    struct Numerator {
        double e2, e1, e0;
    };
    const Numerator numerators[2] = {{1.0, m / R + sigma, m * sigma / R}, {0.0, d1 - sigma, d0}};
    for (int k = 0; k < 2; ++k) {
        const Numerator& e = numerators[k];
        const float b0 = static_cast<float>((e.e2 * B2 + e.e1 * B + e.e0) / den);
        const float b1 = static_cast<float>(2.0 * (e.e0 - e.e2 * B2) / den);
        const float b2 = static_cast<float>((e.e2 * B2 - e.e1 * B + e.e0) / den);
        for (int l = 2 * k; l < 2 * k + 2; ++l) {
            m_inputFilter[kB0][l] = b0;
            m_inputFilter[kB1][l] = b1;
            m_inputFilter[kB2][l] = b2;
            m_inputFilter[kMinusA1][l] = static_cast<float>(minusA1);
            m_inputFilter[kMinusA2][l] = static_cast<float>(minusA2);
        }
    }
}

void StonedPhaser::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    if (frames == 0)
        return;
    kProcessors[std::clamp(m_stageCount, 0, kMaxStages)](*this, in, out, frames);
}

// One instance per section count: the sections' coefficients and states then stay in registers
// for the whole block instead of going through memory every frame.
template <int Stages>
OV_DSP_PHASER_CLONES void StonedPhaser::processFrames(const float* const* in, float* const* out,
                                                     unsigned frames) noexcept
{
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    V2 sa[Stages > 0 ? Stages : 1], sb[Stages > 0 ? Stages : 1], sc[Stages > 0 ? Stages : 1];
    V2 st1[Stages > 0 ? Stages : 1], st2[Stages > 0 ? Stages : 1];
#pragma GCC unroll 20
    for (int k = 0; k < Stages; ++k) {
        const Section& s = m_sections[k];
        sa[k] = V2{s.a[0], s.a[1]};
        sb[k] = V2{s.b[0], s.b[1]};
        sc[k] = V2{s.c[0], s.c[1]};
        st1[k] = V2{s.state1[0], s.state1[1]};
        st2[k] = V2{s.state2[0], s.state2[1]};
    }
    const float(&shape)[5][4] = m_shapeCoefficients;

    // The block runs on locals, written back at the end: the smoothed values, the sweep, the
    // input filter on four lanes and the two last chain outputs.
    const V4 smoothStep = load4(m_smoother.increments);
    V4 smoothed = load4(m_smoother.current);
    // The input filter's lanes as two pairs: the inputs, and the fed-back outputs, which lie on
    // the recursion and so go without any lane shuffling.
    const auto pair = [this](int row, int lane) { return V2F{m_inputFilter[row][lane], m_inputFilter[row][lane + 1]}; };
    const V2F inB0 = pair(kB0, 0), inB1 = pair(kB1, 0), inB2 = pair(kB2, 0);
    const V2F inMinusA1 = pair(kMinusA1, 0), inMinusA2 = pair(kMinusA2, 0);
    const V2F fbB0 = pair(kB0, 2), fbB1 = pair(kB1, 2), fbB2 = pair(kB2, 2);
    const V2F fbMinusA1 = pair(kMinusA1, 2), fbMinusA2 = pair(kMinusA2, 2);
    V2F inState1 = pair(kState1, 0), inState2 = pair(kState2, 0);
    V2F fbState1 = pair(kState1, 2), fbState2 = pair(kState2, 2);
    const V2 inputWeight = {m_chainWeights[0], m_chainWeights[1]};
    const V2 feedbackWeight = {m_chainWeights[2], m_chainWeights[3]};
    const float phaseScale = m_phaseScale[0];
    float qL = m_sweep[2], qR = m_sweep[3];
    float gL = m_sweep[0], gR = m_sweep[1];
    float sL = m_phaseScale[2], sR = m_phaseScale[3];
    V2F last = {m_chainIO[2], m_chainIO[3]};
    float inputL = m_chainIO[0], inputR = m_chainIO[1];

    // Chunks of kChunk frames in two passes: first everything that does not depend on the audio
    // (the LFO, the smoothed values, the sweep and the sections' per-frame coefficients), then the
    // input filter and the sections, whose recursion through the fed-back output is all that the
    // second pass keeps on its critical path.
    constexpr int kSlots = Stages > 0 ? Stages : 1;
    alignas(16) V2 sweepT[kChunk], sweepT2[kChunk], inverse[kChunk][kSlots], inputScale[kChunk][kSlots];
    alignas(16) float phases[kChunk], centres[kChunk], widths[kChunk], offsets[kChunk], mixes[kChunk];
    // Shaped values with the previous frame's first (whole groups of four written); prewarp
    // arguments and their tangents.
    alignas(16) float shapedL[kChunk + 4], shapedR[kChunk + 4], tanL[kChunk], tanR[kChunk];
    const V4 kTwo = {2.0f, 2.0f, 2.0f, 2.0f}, kZero = {}, kOne = {1.0f, 1.0f, 1.0f, 1.0f}, kMinusOne = -kOne;
    const float c0 = shape[0][0], c1 = shape[1][0], c2 = shape[2][0], c3 = shape[3][0], c4 = shape[4][0];
    const float e0 = shape[0][2], e1 = shape[1][2], e2 = shape[2][2], e3 = shape[3][2], e4 = shape[4][2];
    for (unsigned done = 0; done < frames;) {
        const int count = static_cast<int>(std::min<unsigned>(kChunk, frames - done));
        // The LFO and the smoothed values, frame by frame.
        for (int i = 0; i < count; ++i) {
            m_lfoHelper.advance();
            phases[i] = static_cast<float>(m_lfoHelper.offsetPhase());
            smoothed += smoothStep;
            centres[i] = smoothed[int{kSweepCentre}];
            widths[i] = smoothed[int{kSweepWidth}];
            mixes[i] = smoothed[int{kMixLevel}];
            offsets[i] = smoothed[int{kStereoOffset}];
        }
        // Per-channel LFO position, its half-cycle sign, the segment argument and the shaped
        // value PA(y)^2 + addend times width and sign; the loops below run lane-parallel.
        shapedL[0] = qL;
        shapedR[0] = qR;
        for (int i = count; i < (count + 3) / 4 * 4; ++i)
            phases[i] = offsets[i] = widths[i] = 0.0f;
        for (int i = 0; i < count; i += 4) {
            const V4 phase = load4(phases + i), offset = load4(offsets + i), width = load4(widths + i);
            const auto shapeOf = [&](V4 p) __attribute__((always_inline)) {
                p += (p < -1.0f ? kTwo : kZero) - (p >= 1.0f ? kTwo : kZero);
                const V4 sign = p >= 0.0f ? kMinusOne : kOne;
                const V4 y = 2.0f * p + sign;
                const V4 pa = ((c0 * y + c1) * y + c2) * y + c3;
                return width * (pa * pa + c4) * sign;
            };
            store4(shapedL + 1 + i, shapeOf(phase - offset));
            store4(shapedR + 1 + i, shapeOf(phase + offset));
        }
        {
            float pl = phases[count - 1] - offsets[count - 1];
            pl = pl < -1.0f ? pl + 2.0f : (pl >= 1.0f ? pl - 2.0f : pl);
            float pr = phases[count - 1] + offsets[count - 1];
            pr = pr < -1.0f ? pr + 2.0f : (pr >= 1.0f ? pr - 2.0f : pr);
            sL = pl >= 0.0f ? -1.0f : 1.0f;
            sR = pr >= 0.0f ? -1.0f : 1.0f;
        }
        // Prewarp arguments from the previous frame's shaped values: centre x (PB(q)^4 + addend)
        // x pi / fs, then their tangents.
        for (int i = 0; i < count; ++i) {
            const float ql = shapedL[i], qr = shapedR[i];
            const float pbl = ((e0 * ql + e1) * ql + e2) * ql + e3;
            const float pbr = ((e0 * qr + e1) * qr + e2) * qr + e3;
            const float pbl2 = pbl * pbl, pbr2 = pbr * pbr;
            const float gl = centres[i] * (pbl2 * pbl2 + e4) * phaseScale;
            const float gr = centres[i] * (pbr2 * pbr2 + e4) * phaseScale;
            tanL[i] = tanApprox(std::fabs(gl));
            tanR[i] = tanApprox(std::fabs(gr));
            if (i == count - 1) {
                gL = gl;
                gR = gr;
            }
        }
        qL = shapedL[count];
        qR = shapedR[count];
        for (int i = 0; i < count; ++i) {
            const V2 t = {static_cast<double>(tanL[i]), static_cast<double>(tanR[i])};
            const V2 t2 = t * t;
            const V2 tm2 = (t - 1.0) * (t - 1.0);
            sweepT[i] = t;
            sweepT2[i] = t2;
            // y = ((T - 1)^2 x + state1) / (c T^2 - b T + a), as (T - 1)^2 / den times x plus
            // state1 times 1 / den: the division leaves the recursion.
#pragma GCC unroll 20
            for (int k = 0; k < Stages; ++k) {
                const V2 inv = 1.0 / (sc[k] * t2 - sb[k] * t + sa[k]);
                inverse[i][k] = inv;
                inputScale[i][k] = tm2 * inv;
            }
        }

        for (int i = 0; i < count; ++i) {
            inputL = inL[done + static_cast<unsigned>(i)];
            inputR = inR[done + static_cast<unsigned>(i)];
            // Input filter on four lanes: the two inputs and the two last chain outputs.
            const V2F xIn = V2F{inputL, inputR} + kInputOffset;
            const V2F vIn = inB0 * xIn + inState1;
            inState1 = inMinusA1 * vIn + inB1 * xIn + inState2;
            inState2 = inMinusA2 * vIn + inB2 * xIn;
            // With sections the fed-back output carries their 1e-18 and never falls subnormal;
            // without, the offset keeps the feedback lanes normal (and off the recursion's path
            // when it is not needed).
            const V2F xFb = Stages > 0 ? last : last + kInputOffset;
            const V2F vFb = fbB0 * xFb + fbState1;
            fbState1 = fbMinusA1 * vFb + fbB1 * xFb + fbState2;
            fbState2 = fbMinusA2 * vFb + fbB2 * xFb;

            const V2 inPart = __builtin_convertvector(vIn, V2) * inputWeight;
            const V2 fed = __builtin_convertvector(vFb, V2);
            V2 x = inPart + fed * feedbackWeight;
            if constexpr (Stages > kPrefixStages) {
                const V2 t = sweepT[i], t2 = sweepT2[i];
#pragma GCC unroll 20
                for (int k = 0; k < Stages; ++k) {
                    const V2 y = inputScale[i][k] * x + st1[k] * inverse[i][k];
                    const V2 hi = (x - sc[k] * y) * t2;
                    const V2 lo = x - sa[k] * y;
                    st1[k] = 2.0 * (hi - lo) + st2[k];
                    st2[k] = (2.0 * x - sb[k] * y) * t + lo + hi + 1e-18;
                    x = y;
                }
            } else if constexpr (Stages > 0) {
                // Section k gives y_k = A_k y_(k-1) + B_k with A_k = (T - 1)^2 / den and
                // B_k = state1 / den, neither depending on the audio of this frame; so
                // y_k = P_k x + Q_k with P_k, Q_k gathered section by section beforehand, and the
                // last output, which the next frame feeds back, is one product and one sum away
                // from the fed-back value instead of a chain through every section.
                V2 prefixP[kSlots], prefixQ[kSlots];
                V2 P = inputScale[i][0], Q = st1[0] * inverse[i][0];
                prefixP[0] = P;
                prefixQ[0] = Q;
#pragma GCC unroll 20
                for (int k = 1; k < Stages; ++k) {
                    const V2 A = inputScale[i][k];
                    P = A * P;
                    Q = A * Q + st1[k] * inverse[i][k];
                    prefixP[k] = P;
                    prefixQ[k] = Q;
                }
                const V2 outY = (P * feedbackWeight) * fed + (P * inPart + Q);
                const V2 t = sweepT[i], t2 = sweepT2[i];
                V2 sectionIn = x;
#pragma GCC unroll 20
                for (int k = 0; k < Stages; ++k) {
                    const V2 y = k == Stages - 1 ? outY : prefixP[k] * x + prefixQ[k];
                    const V2 hi = (sectionIn - sc[k] * y) * t2;
                    const V2 lo = sectionIn - sa[k] * y;
                    st1[k] = 2.0 * (hi - lo) + st2[k];
                    st2[k] = (2.0 * sectionIn - sb[k] * y) * t + lo + hi + 1e-18;
                    sectionIn = y;
                }
                x = outY;
            }
            if (!(std::fabs(x[0]) <= kRunawayLevel && std::fabs(x[1]) <= kRunawayLevel)) [[unlikely]] {
#pragma GCC unroll 20
                for (int k = 0; k < Stages; ++k)
                    st1[k] = st2[k] = V2{};
                inState1 = inState2 = fbState1 = fbState2 = V2F{};
                x = V2{};
            }
            last = __builtin_convertvector(x, V2F);
            const float mix = mixes[i];
            outL[done + static_cast<unsigned>(i)] = (1.0f - mix) * inputL + mix * last[0];
            outR[done + static_cast<unsigned>(i)] = (1.0f - mix) * inputR + mix * last[1];
        }
        done += static_cast<unsigned>(count);
    }

#pragma GCC unroll 20
    for (int k = 0; k < Stages; ++k) {
        Section& s = m_sections[k];
        s.state1[0] = st1[k][0];
        s.state1[1] = st1[k][1];
        s.state2[0] = st2[k][0];
        s.state2[1] = st2[k][1];
    }
    store4(m_smoother.current, smoothed);
    for (int l = 0; l < 2; ++l) {
        m_inputFilter[kState1][l] = inState1[l];
        m_inputFilter[kState2][l] = inState2[l];
        m_inputFilter[kState1][l + 2] = fbState1[l];
        m_inputFilter[kState2][l + 2] = fbState2[l];
    }
    m_sweep[0] = gL;
    m_sweep[1] = gR;
    m_sweep[2] = qL;
    m_sweep[3] = qR;
    m_phaseScale[2] = sL;
    m_phaseScale[3] = sR;
    m_chainIO[0] = inputL;
    m_chainIO[1] = inputR;
    m_chainIO[2] = last[0];
    m_chainIO[3] = last[1];
}

template <std::size_t... N>
constexpr std::array<StonedPhaser::Processor, sizeof...(N)>
StonedPhaser::makeProcessors(std::index_sequence<N...>) noexcept
{
    return {[](StonedPhaser& core, const float* const* in, float* const* out, unsigned frames) {
        core.processFrames<static_cast<int>(N)>(in, out, frames);
    }...};
}

const std::array<StonedPhaser::Processor, StonedPhaser::kMaxStages + 1> StonedPhaser::kProcessors =
    StonedPhaser::makeProcessors(std::make_index_sequence<StonedPhaser::kMaxStages + 1>{});

} // namespace OV::DSP

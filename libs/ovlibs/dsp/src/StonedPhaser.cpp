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

void StonedPhaser::processControlRate()
{
    m_smoother.onControlRate();
    if (m_changePending && (m_smoother.state == OV::AB::SmoothingToolbox<4>::kEnded || m_suspended)) {
        m_changePending = false;
        m_stageCount = m_pendingStageCount;
        applyFeedback(m_pendingFeedback);
    }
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
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    const std::int32_t stages = m_stageCount;
    OV::AB::SmoothingToolbox<4>& sm = m_smoother;
    const float(&shape)[5][4] = m_shapeCoefficients;
    float(&filter)[7][4] = m_inputFilter;

    for (unsigned i = 0; i < frames; ++i) {
        m_chainIO[0] = inL[i];
        m_chainIO[1] = inR[i];

        m_lfoHelper.advance();
        const float a = static_cast<float>(m_lfoHelper.offsetPhase());
        sm.advance();
        const float centre = sm.current[kSweepCentre];
        const float width = sm.current[kSweepWidth];
        const float mix = sm.current[kMixLevel];
        const float stereoOffset = sm.current[kStereoOffset];

        // Per-channel LFO position, its half-cycle sign and the segment argument.
        float phase[2] = {a - stereoOffset, a + stereoOffset};
        float y[2];
        for (int c = 0; c < 2; ++c) {
            float pc = phase[c];
            if (pc < -1.0f)
                pc += 2.0f;
            else if (pc >= 1.0f)
                pc -= 2.0f;
            const float s = pc >= 0.0f ? -1.0f : 1.0f;
            m_phaseScale[2 + c] = s;
            y[c] = 2.0f * pc + s;
        }
        // Prewarp arguments from the shaped values of the previous sample, then this sample's.
        for (int c = 0; c < 2; ++c) {
            const float q = m_sweep[2 + c];
            const float pb = ((shape[0][2 + c] * q + shape[1][2 + c]) * q + shape[2][2 + c]) * q + shape[3][2 + c];
            const float pb2 = pb * pb;
            m_sweep[c] = centre * (pb2 * pb2 + shape[4][2 + c]) * m_phaseScale[c];
            const float yc = y[c];
            const float pa = ((shape[0][c] * yc + shape[1][c]) * yc + shape[2][c]) * yc + shape[3][c];
            m_sweep[2 + c] = width * (pa * pa + shape[4][c]) * m_phaseScale[2 + c];
        }

        // Input filter on four lanes: the two inputs and the two last chain outputs.
        float v[4];
        for (int l = 0; l < 4; ++l) {
            const float x = m_chainIO[l] + kInputOffset;
            v[l] = filter[kB0][l] * x + filter[kState1][l];
            filter[kState1][l] = filter[kMinusA1][l] * v[l] + filter[kB1][l] * x + filter[kState2][l];
            filter[kState2][l] = filter[kMinusA2][l] * v[l] + filter[kB2][l] * x;
        }

        double x[2], t[2], t2[2], tm2[2];
        for (int c = 0; c < 2; ++c) {
            x[c] = static_cast<double>(v[c]) * static_cast<double>(m_chainWeights[c])
                   + static_cast<double>(v[2 + c]) * static_cast<double>(m_chainWeights[2 + c]);
            t[c] = static_cast<double>(tanApprox(std::fabs(m_sweep[c])));
            t2[c] = t[c] * t[c];
            tm2[c] = (t[c] - 1.0) * (t[c] - 1.0);
        }
        for (std::int32_t k = 0; k < stages; ++k) {
            Section& s = m_sections[k];
            for (int c = 0; c < 2; ++c) {
                const double xc = x[c];
                const double yc = (tm2[c] * xc + s.state1[c]) / (s.c[c] * t2[c] - s.b[c] * t[c] + s.a[c]);
                const double hi = (xc - s.c[c] * yc) * t2[c];
                const double lo = xc - s.a[c] * yc;
                s.state1[c] = 2.0 * (hi - lo) + s.state2[c];
                s.state2[c] = (2.0 * xc - s.b[c] * yc) * t[c] + lo + hi + 1e-18;
                x[c] = yc;
            }
        }
        if (!(std::fabs(x[0]) <= kRunawayLevel && std::fabs(x[1]) <= kRunawayLevel)) {
            clearChain();
            x[0] = x[1] = 0.0;
        }
        const float chainL = static_cast<float>(x[0]);
        const float chainR = static_cast<float>(x[1]);
        m_chainIO[2] = chainL;
        m_chainIO[3] = chainR;
        outL[i] = (1.0f - mix) * m_chainIO[0] + mix * chainL;
        outR[i] = (1.0f - mix) * m_chainIO[1] + mix * chainR;
    }
}

} // namespace OV::DSP

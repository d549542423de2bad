/*
 * Runs fourth-order filters made of two second-order sections, chained for the low-pass, high-pass
 * and band-pass classes, with parallel passes that sum the sections. SetFilterInt leads to
 * DesignCascade, which fills coefs and outGain; the ProcessInt methods then select a chained pass
 * with a limiter between or ahead of the sections, or an unlimited pass in double precision when
 * direct is set. Scalar and SSE variants share the float history, while the unlimited pass keeps
 * its own. Initialize must load the prototypes before a design.
 */
#include "Engine/Filter/BFilter4Pole.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// Section gains and output gain of the four-pole cascades; single-precision constants widened.
constexpr double kSectionGainBase = double(0.65f);
// Base and span add up to 1, so both gains are 1 without resonance and fall to their base at full
// resonance.
constexpr double kSectionGainSpan = double(0.35f);
constexpr double kOutGainBase = 0.75;
constexpr double kOutGainSpan = 0.25;
constexpr float kFactorLP = 0.99f;
constexpr float kFactorHP = 0.82f;

using Design = BFilterPoleDesign;
using Section = BPoleSection<float>;

} // namespace

void BFilter4Pole<float>::Initialize(float rate)
{
    BFilterBase_MF::Initialize(rate);
    // Scales inversely with the sample rate, so it must follow the base Initialize: about 0.998 at
    // 44100 Hz and 0.499 at 88200 Hz.
    rateFactor = static_cast<float>(44100.0 / sampleRate * 0.998003991921352);
    // Fourth-order Butterworth low-pass at 1 radian per sample as two sections.
    prototypes[0] = Design::kFourPole[0];
    prototypes[1] = Design::kFourPole[1];
}

void BFilter4Pole<float>::ClearMemory() noexcept
{
    // Both histories are cleared, because either may hold state depending on which pass ran.
    // sizeof covers the whole arrays, including channels that are not active.
    std::memset(history, 0, sizeof(history));
    std::memset(directHistory, 0, sizeof(directHistory));
}

void BFilter4Pole<float>::Reset()
{
    ClearMemory();
    BFilterBase_MF::Reset();
}

bool BFilter4Pole<float>::GetHasSignal() const
{
    if (BFilterBase_MF::GetHasSignal())
        return true;
    // The clamp keeps a channel count outside the array bounds from indexing past the histories;
    // with no channels both scans are empty.
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    for (int c = 0; c < channels; ++c)
        for (double v : directHistory[c])
            if (std::fabs(v) > kSignalThreshold)
                return true;
    // The rows lie back to back, so the active channels are scanned as one run of channels *
    // kHistoryValues floats. Together with the loop above, this catches a tail left by either kind
    // of pass.
    return HistoryHasSignal(&history[0][0], channels * kHistoryValues);
}

void BFilter4Pole<float>::GetMagnitudeResponse(double* out, int count)
{
    double num[5] = {};
    double den[5] = {};
    // Multiplies the two sections into one fourth-order fraction, hence five entries each. The
    // curve describes the linear filter with outGain; the limiter of the chained passes is not
    // part of it.
    ConvoluteCoefs<float>(coefs, 4, num, den);
    BFilterBase::GetMagnitudeResponse(num, den, 4, out, count, outGain, true, true);
}

// Scales both sections by one common factor taken from their summed numerators and feedback, so a
// single section need not have the level sectionGain by itself. With feedback sums 0.9 and 0.7,
// numerator sums 0.2 each and sectionGain 1, f is (2 - 1.6) / 0.4 = 1. A f of 0 yields silence.
void BFilter4Pole<float>::DesignJoint(double alpha, double m, double sectionGain, bool highPass)
{
    Section t[2];
    double feedback = 0.0, numerator = 0.0;
    for (int s = 0; s < 2; ++s) {
        t[s] = Design::TransformTwoPole(prototypes[s], Design::kFourPoleResonance[s], m, alpha);
        feedback += t[s].FeedbackSum();
        numerator += t[s].NumeratorSum();
    }
    // A zero angle (a design before any sample rate is known) moves the low-pass zeros onto
    // z = 1 and empties the numerator: the filter then stays silent rather than dividing by 0.
    const double f = numerator != 0.0 ? sectionGain * (2.0 - feedback) / numerator : 0.0;
    for (int s = 0; s < 2; ++s)
        coefs[s] = highPass ? Design::HighPassCoefs(t[s], f) : Design::LowPassCoefs(t[s], f);
}

void BFilter4Pole<float>::DesignCascade(float cutoff, float q, float g, Shape shape)
{
    if (!DesignChanged(cutoff, q))
        return;
    // A new design puts the low-pass and high-pass classes back on their limited pass.
    direct = false;
    const float w = UnityToCutoffAngle(cutoff) * g;
    cutoffAngle = w;
    const double m = Design::ResonanceAmount(q);
    // The square keeps the level drop small at low resonance. For m = 0.5, m2 is 0.75, which gives
    // outGain 0.9375 and a section gain of about 0.9125.
    const double m2 = 1.0 - m * m;
    outGain = static_cast<float>(kOutGainBase + kOutGainSpan * m2);
    const double gain = kSectionGainBase + kSectionGainSpan * m2;
    switch (shape) {
    case Shape::LowPass: DesignJoint(Design::LowPassAlpha(w), m, gain, false); break;
    case Shape::HighPass: DesignJoint(Design::HighPassAlpha(w), m, gain, true); break;
    case Shape::BandPass:
        // The band-pass makes one low-pass and one high-pass section at the same angle. They
        // differ in kind, so each is normalised by itself instead of through the common factor of
        // DesignJoint.
        coefs[0] = Design::NormalisedSection(prototypes[0], Design::kFourPoleResonance[0], m,
                                             Design::LowPassAlpha(w), gain, false);
        coefs[1] = Design::NormalisedSection(prototypes[1], Design::kFourPoleResonance[1], m,
                                             Design::HighPassAlpha(w), gain, true);
        break;
    }
}

// Turns the runtime choice of limiter into a template argument, so the sample loops carry no
// branch for it. The range is checked here because chainedScalar and chainedSSE do not check it
// themselves.
void BFilter4Pole<float>::RunChained(BProcessData& data, int first, int count, bool write, Comp comp, float slope)
{
    if (!Design::RangeValid(first, count))
        return;
#if defined(__SSE__)
    if (Design::VectorPass(count)) {
        switch (comp) {
        case Comp::Inline: chainedSSE<Comp::Inline>(data, first, count, write, slope); break;
        case Comp::Pre: chainedSSE<Comp::Pre>(data, first, count, write, slope); break;
        }
        return;
    }
#endif
    switch (comp) {
    case Comp::Inline: chainedScalar<Comp::Inline>(first, count, write, slope); break;
    case Comp::Pre: chainedScalar<Comp::Pre>(first, count, write, slope); break;
    }
}

// Unlimited cascade whose state is kept in double precision, in directHistory rather than history.
// It has no SSE variant and ignores the BProcessData argument.
void BFilter4Pole<float>::ProcessIntChained_noComp(BProcessData&, int first, int count, bool write)
{
    if (!Design::RangeValid(first, count))
        return;
    const BZCoef2Pole<float> s1 = coefs[0];
    const BZCoef2Pole<float> s2 = coefs[1];
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    for (int c = 0; c < channels; ++c) {
        const float* src = srcBuf[c];
        float* dst = dstBuf[c];
        if (src == nullptr || dst == nullptr)
            continue;
        double* h = directHistory[c];
        // Without limiting, section 2's input history equals section 1's output history.
        double x1 = h[0], x2 = h[1], y1 = h[4], y2 = h[5], z1 = h[6], z2 = h[7];
        for (int n = first; n < first + count; ++n) {
            const double x = src[n];
            const double y = Design::Section(s1, x, x1, x2, y1, y2);
            // y1 and y2 must still hold the two previous outputs of section 1 here, since they act
            // as the input history of section 2. Shifting them before this call would feed it the
            // current sample twice.
            const double z = Design::Section(s2, y, y1, y2, z1, z2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            z2 = z1;
            z1 = z;
            // The gain is applied to a copy, so z1 keeps the unscaled value that the recursion
            // needs.
            const float out = static_cast<float>(z * outGain);
            dst[n] = write ? out : dst[n] + out;
        }
        // y1 and y2 are stored in slots 2 and 3 as well, which keeps the slot order of the limited
        // passes: input, section 2 input, section 1 output, section 2 output.
        h[0] = x1, h[1] = x2, h[2] = y1, h[3] = y2, h[4] = y1, h[5] = y2, h[6] = z1, h[7] = z2;
    }
}

void BFilter4Pole<float>::ProcessIntChained_inlineComp(BProcessData& data, int first, int count, bool write,
                                                        float slope)
{
    RunChained(data, first, count, write, Comp::Inline, slope);
}

void BFilter4Pole<float>::ProcessIntChained_preComp(BProcessData& data, int first, int count, bool write, float slope)
{
    RunChained(data, first, count, write, Comp::Pre, slope);
}

void BFilter4Pole<float>::ProcessIntChained_inlineComp_SSE(BProcessData& data, int first, int count, bool write,
                                                            float slope)
{
    if (Design::RangeValid(first, count))
        chainedSSE<Comp::Inline>(data, first, count, write, slope);
}

void BFilter4Pole<float>::ProcessIntChained_preComp_SSE(BProcessData& data, int first, int count, bool write,
                                                         float slope)
{
    if (Design::RangeValid(first, count))
        chainedSSE<Comp::Pre>(data, first, count, write, slope);
}

template <BFilter4Pole<float>::Comp C>
void BFilter4Pole<float>::chainedScalar(int first, int count, bool write, float slope)
{
    const BZCoef2Pole<float> s1 = coefs[0];
    const BZCoef2Pole<float> s2 = coefs[1];
    const float gain = outGain;
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    for (int c = 0; c < channels; ++c) {
        const float* src = srcBuf[c];
        float* dst = dstBuf[c];
        if (src == nullptr || dst == nullptr)
            continue;
        float* h = history[c];
        float x1 = h[0], x2 = h[1], m1 = h[2], m2 = h[3], y1 = h[4], y2 = h[5], z1 = h[6], z2 = h[7];
        for (int n = first; n < first + count; ++n) {
            float x = src[n];
            // The limited sample is also what enters x1 below, so section 1 sees the limited
            // signal in its history too.
            if constexpr (C == Comp::Pre)
                x = Design::limit(x, slope);
            float y = Design::Section(s1, x, x1, x2, y1, y2);
            // Limiting y before it is stored places the limiter inside the feedback of section 1:
            // y1 and m1 both take the limited value. This restrains the resonance itself, not just
            // the input of section 2.
            if constexpr (C == Comp::Inline)
                y = Design::limit(y, slope);
            const float z = Design::Section(s2, y, m1, m2, z1, z2);
            x2 = x1;
            x1 = x;
            m2 = m1;
            m1 = y;
            y2 = y1;
            y1 = y;
            z2 = z1;
            z1 = z;
            const float out = z * gain;
            dst[n] = write ? out : dst[n] + out;
        }
        // State goes back in the order it was loaded; chainedSSE maps the same slots to lane rows,
        // so scalar and SSE blocks can follow one another.
        h[0] = x1, h[1] = x2, h[2] = m1, h[3] = m2, h[4] = y1, h[5] = y2, h[6] = z1, h[7] = z2;
    }
}

template <BFilter4Pole<float>::Comp C>
void BFilter4Pole<float>::chainedSSE(BProcessData& data, int first, int count, bool write, float slope)
{
#if defined(__SSE__)
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    // Handles one group of four lanes with the arithmetic of chainedScalar. History is loaded on
    // entry and stored on exit; the samples in scratch are replaced by the output.
    const auto pass = [&](BPoleHistoryLanes<kHistoryValues>& lane, float* scratch, int frames) {
        const BPoleSectionLanes k1(coefs[0]), k2(coefs[1]);
        const __m128 gain = _mm_set1_ps(outGain);
        const __m128 sl = _mm_set1_ps(slope);
        __m128 x1 = lane.Get(0), x2 = lane.Get(1), m1 = lane.Get(2), m2 = lane.Get(3);
        __m128 y1 = lane.Get(4), y2 = lane.Get(5), z1 = lane.Get(6), z2 = lane.Get(7);
        for (int n = 0; n < frames; ++n) {
            __m128 x = _mm_load_ps(scratch + 4 * n);
            if constexpr (C == Comp::Pre)
                x = Design::limit(x, sl);
            __m128 y = k1.Run(x, x1, x2, y1, y2);
            if constexpr (C == Comp::Inline)
                y = Design::limit(y, sl);
            const __m128 z = k2.Run(y, m1, m2, z1, z2);
            x2 = x1;
            x1 = x;
            m2 = m1;
            m1 = y;
            y2 = y1;
            y1 = y;
            z2 = z1;
            z1 = z;
            // outGain is applied on the way out, after z has gone into z1, so the feedback stays
            // unscaled. The store needs the same 16-byte alignment as the load.
            _mm_store_ps(scratch + 4 * n, _mm_mul_ps(z, gain));
        }
        lane.Set(0, x1), lane.Set(1, x2), lane.Set(2, m1), lane.Set(3, m2);
        lane.Set(4, y1), lane.Set(5, y2), lane.Set(6, z1), lane.Set(7, z2);
    };
    // write goes to the helper, because pass itself does no mixing with the destination.
    BPoleLaneGroups<kHistoryValues>(*this, data, history, channels, first, count, write, pass);
#else
    (void)data;
    chainedScalar<C>(first, count, write, slope);
#endif
}

void BFilter4Pole<float>::ProcessIntParallel(BProcessData& data, int first, int count, bool write)
{
    if (!Design::RangeValid(first, count))
        return;
#if defined(__SSE__)
    if (Design::VectorPass(count)) {
        parallelSSE(data, first, count, write);
        return;
    }
#endif
    parallelScalar(first, count, write);
}

void BFilter4Pole<float>::ProcessIntParallel_SSE(BProcessData& data, int first, int count, bool write)
{
    if (Design::RangeValid(first, count))
        parallelSSE(data, first, count, write);
}

void BFilter4Pole<float>::parallelScalar(int first, int count, bool write)
{
    // History: inputs, first section's outputs, second section's inputs, its outputs.
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    // The template arguments are the slots where the first section's outputs and the second
    // section's inputs begin. The chained passes use slots 2 and 4 the other way round, so state
    // from one kind does not carry over to the other; ClearMemory is needed between them.
    BPoleParallelScalar<2, 4>(coefs[0], coefs[1], srcBuf, dstBuf, history, channels, first, count, write);
}

void BFilter4Pole<float>::parallelSSE(BProcessData& data, int first, int count, bool write)
{
#if defined(__SSE__)
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    const auto pass = [&](BPoleHistoryLanes<kHistoryValues>& lane, float* scratch, int frames) {
        const BPoleSectionLanes k1(coefs[0]), k2(coefs[1]);
        // The slot numbers must equal those in parallelScalar, since both variants continue from
        // the same history.
        BPoleParallelLanes<2, 4>(k1, k2, lane, scratch, frames);
    };
    BPoleLaneGroups<kHistoryValues>(*this, data, history, channels, first, count, write, pass);
#else
    (void)data;
    parallelScalar(first, count, write);
#endif
}

void BFilter4PoleLP::ProcessInt(BProcessData& data, int first, int count, bool write)
{
    // The direct pass skips the limiter; otherwise the limiter sits between the two sections.
    if (direct)
        ProcessIntChained_noComp(data, first, count, write);
    else
        ProcessIntChained_inlineComp(data, first, count, write, kLimitSlope);
}

void BFilter4PoleLP::SetFilterInt(float cutoff, float q) { DesignCascade(cutoff, q, kFactorLP, Shape::LowPass); }

// The factor has to be the one SetFilterInt designs with, or the frequency would map to a cutoff
// other than the one in effect.
float BFilter4PoleLP::GetCuttofDisplay2UnityInt(float hz) const { return PoleCutoffUnity(hz, kFactorLP, 1.0f); }

void BFilter4PoleHP::ProcessInt(BProcessData& data, int first, int count, bool write)
{
    if (direct)
        ProcessIntChained_noComp(data, first, count, write);
    else
        ProcessIntChained_preComp(data, first, count, write, kLimitSlope);
}

void BFilter4PoleHP::SetFilterInt(float cutoff, float q) { DesignCascade(cutoff, q, kFactorHP, Shape::HighPass); }

float BFilter4PoleHP::GetCuttofDisplay2UnityInt(float hz) const { return PoleCutoffUnity(hz, kFactorHP, 1.0f); }

void BFilter4PoleHP::SetFilter_direct(float hz) noexcept
{
    direct = true;
    // Half the angular frequency before the high-pass correction of alphaHighPass.
    const float w = static_cast<float>(hz / (sampleRate * 0.5) * 1.5707963267948966);
    // No resonance and unit section gain. The call does not go through DesignChanged, so the
    // coefficients are computed anew each time.
    DesignJoint(Design::HighPassAlpha(w), 0.0, 1.0, true);
    outGain = 1.0f;
}

void BFilter4PoleBP::ProcessInt(BProcessData& data, int first, int count, bool write)
{
    // The band-pass does not look at direct and runs with the limiter between its low-pass and
    // high-pass sections.
    ProcessIntChained_inlineComp(data, first, count, write, kLimitSlope);
}

void BFilter4PoleBP::SetFilterInt(float cutoff, float q) { DesignCascade(cutoff, q, kFactorHP, Shape::BandPass); }

float BFilter4PoleBP::GetCuttofDisplay2UnityInt(float hz) const { return PoleCutoffUnity(hz, kFactorHP, 1.0f); }

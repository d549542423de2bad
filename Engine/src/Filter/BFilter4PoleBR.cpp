/*
 * Feeds the same input to a low-pass and a high-pass section and sums their outputs, so what lies
 * below and above the cutoff passes. DesignParallel builds both sections in double precision from
 * one angle, and ProcessIntParallel runs them in the scalar or SSE variant, depending on the block
 * length. Both variants continue from the same history, which ClearMemory empties. Initialize must
 * load the prototypes before the first design.
 */
#include "Engine/Filter/BFilter4PoleBR.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr float kFactor = 0.82f;

using Design = BFilterPoleDesign;

} // namespace

void BFilter4Pole<double>::Initialize(float rate)
{
    BFilterBase_MF::Initialize(rate);
    rateFactor = static_cast<float>(44100.0 / sampleRate * 0.998003991921352);
    prototypes[0] = Design::kFourPoleDouble[0];
    prototypes[1] = Design::kFourPoleDouble[1];
    outGain = 1.0f;
}

void BFilter4Pole<double>::ClearMemory() noexcept { std::memset(history, 0, sizeof(history)); }

void BFilter4Pole<double>::Reset()
{
    ClearMemory();
    BFilterBase_MF::Reset();
}

bool BFilter4Pole<double>::GetHasSignal() const
{
    if (BFilterBase_MF::GetHasSignal())
        return true;
    // Clamped so that the scan stays within the history array whatever the channel count.
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    return HistoryHasSignal(&history[0][0], channels * kHistoryValues);
}

void BFilter4Pole<double>::GetMagnitudeResponse(double* out, int count)
{
    // Ni / Di per section with Di = 1 - c1 z^-1 - c2 z^-2: the sum is (N1 D2 + N2 D1) / (D1 D2).
    const BZCoef2Pole<double>& a = coefs[0];
    const BZCoef2Pole<double>& b = coefs[1];
    const double n1[3] = {a.b0, a.b1, a.b2}, d1[3] = {1.0, -a.c1, -a.c2};
    const double n2[3] = {b.b0, b.b1, b.b2}, d2[3] = {1.0, -b.c1, -b.c2};
    double num[5] = {};
    double prod[5] = {};
    // Polynomial products by power of the delay. num[0] becomes a.b0 + b.b0, as both denominators
    // start with 1, and prod[1] becomes -a.c1 - b.c1.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            num[i + j] += n1[i] * d2[j] + n2[i] * d1[j];
            prod[i + j] += d1[i] * d2[j];
        }
    double den[5];
    // Negating turns the denominator into feedback terms with the sign of the recurrence, so
    // den[1] is a.c1 + b.c1.
    for (int n = 0; n < 5; ++n)
        den[n] = -prod[n];
    BFilterBase::GetMagnitudeResponse(num, den, 4, out, count, 1.0f, true, true);
}

void BFilter4Pole<double>::DesignParallel(float cutoff, float q, float g)
{
    if (!DesignChanged(cutoff, q))
        return;
    direct = false;
    const float w = UnityToCutoffAngle(cutoff) * g;
    cutoffAngle = w;
    const double m = Design::ResonanceAmount(q);
    // Falls linearly with resonance: 1 at m = 0, about 0.9 at m = 0.5 and about 0.8 at m = 1.
    const double gain = double(0.8f) + double(0.2f) * (1.0 - m);
    outGain = 1.0f;
    // The sections are added, not chained, so each is normalised to the gain on its own. A common
    // factor would tie the level of the low side to that of the high side.
    coefs[0] = Design::NormalisedSection(prototypes[0], Design::kFourPoleResonance[0], m, Design::LowPassAlpha(w),
                                         gain, false);
    coefs[1] = Design::NormalisedSection(prototypes[1], Design::kFourPoleResonance[1], m, Design::HighPassAlpha(w),
                                         gain, true);
}

void BFilter4Pole<double>::ProcessIntParallel(BProcessData& data, int first, int count, bool write)
{
    if (!Design::RangeValid(first, count))
        return;
#if defined(__SSE__)
    if (Design::VectorPass(count)) {
        ProcessIntParallel_SSE(data, first, count, write);
        return;
    }
#endif
    parallelScalar(first, count, write);
}

void BFilter4Pole<double>::parallelScalar(int first, int count, bool write)
{
    // History: inputs, second section's inputs, first section's outputs, second section's outputs.
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    // The first section's outputs start at slot 4 and the second section's inputs at slot 2. The
    // SSE pass must use the same pair, or a change of variant between blocks would mix up the two
    // histories.
    BPoleParallelScalar<4, 2>(coefs[0], coefs[1], srcBuf, dstBuf, history, channels, first, count, write);
}

void BFilter4Pole<double>::ProcessIntParallel_SSE(BProcessData& data, int first, int count, bool write)
{
    if (!Design::RangeValid(first, count))
        return;
#if defined(__SSE__)
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    const auto pass = [&](BPoleHistoryLanes<kHistoryValues>& lane, float* scratch, int frames) {
        // The coefficients rounded to float: this pass sums in single precision.
        const BPoleSectionLanes k1(coefs[0]), k2(coefs[1]);
        BPoleParallelLanes<4, 2>(k1, k2, lane, scratch, frames);
    };
    BPoleLaneGroups<kHistoryValues>(*this, data, history, channels, first, count, write, pass);
#else
    (void)data;
    parallelScalar(first, count, write);
#endif
}

void BFilter4PoleBR::ProcessInt(BProcessData& data, int first, int count, bool write)
{
    ProcessIntParallel(data, first, count, write);
}

void BFilter4PoleBR::SetFilterInt(float cutoff, float q) { DesignParallel(cutoff, q, kFactor); }

float BFilter4PoleBR::GetCuttofDisplay2UnityInt(float hz) const { return PoleCutoffUnity(hz, kFactor, 1.0f); }

#include "Engine/Filter/BFilter4Pole.h"

#include "Core/BSIMDFeatures.h"
#include "Engine/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// Section gains and output gain of the four-pole cascades; single-precision constants widened.
constexpr double kSectionGainBase = double(0.65f);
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
    rateFactor = static_cast<float>(44100.0 / sampleRate * 0.998003991921352);
    // Fourth-order Butterworth low-pass at 1 radian per sample as two sections.
    prototypes[0] = Design::kFourPole[0];
    prototypes[1] = Design::kFourPole[1];
}

void BFilter4Pole<float>::ClearMemory() noexcept
{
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
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    for (int c = 0; c < channels; ++c)
        for (double v : directHistory[c])
            if (std::fabs(v) > kSignalThreshold)
                return true;
    return HistoryHasSignal(&history[0][0], channels * kHistoryValues);
}

void BFilter4Pole<float>::GetMagnitudeResponse(double* out, int count)
{
    double num[5] = {};
    double den[5] = {};
    ConvoluteCoefs<float>(coefs, 4, num, den);
    BFilterBase::GetMagnitudeResponse(num, den, 4, out, count, outGain, true, true);
}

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

void BFilter4Pole<float>::DesignCascade(float cutoff, float q, float g, bool highPass)
{
    if (!DesignChanged(cutoff, q))
        return;
    direct = false;
    const float w = UnityToCutoffAngle(cutoff) * g;
    cutoffAngle = w;
    const double m = Design::ResonanceAmount(q);
    const double m2 = 1.0 - m * m;
    outGain = static_cast<float>(kOutGainBase + kOutGainSpan * m2);
    const double alpha = highPass ? Design::HighPassAlpha(w) : Design::LowPassAlpha(w);
    DesignJoint(alpha, m, kSectionGainBase + kSectionGainSpan * m2, highPass);
}

void BFilter4Pole<float>::DesignBandPass(float cutoff, float q, float g)
{
    if (!DesignChanged(cutoff, q))
        return;
    direct = false;
    const float w = UnityToCutoffAngle(cutoff) * g;
    cutoffAngle = w;
    const double m = Design::ResonanceAmount(q);
    const double m2 = 1.0 - m * m;
    outGain = static_cast<float>(kOutGainBase + kOutGainSpan * m2);
    const double gain = kSectionGainBase + kSectionGainSpan * m2;
    const Section lp =
        Design::TransformTwoPole(prototypes[0], Design::kFourPoleResonance[0], m, Design::LowPassAlpha(w));
    const Section hp =
        Design::TransformTwoPole(prototypes[1], Design::kFourPoleResonance[1], m, Design::HighPassAlpha(w));
    const auto scale = [gain](const Section& t) {
        return t.NumeratorSum() != 0.0 ? gain * (1.0 - t.FeedbackSum()) / t.NumeratorSum() : 0.0;
    };
    coefs[0] = Design::LowPassCoefs(lp, scale(lp));
    coefs[1] = Design::HighPassCoefs(hp, scale(hp));
}

void BFilter4Pole<float>::RunChained(BProcessData& data, int first, int count, bool write, Comp comp, float slope)
{
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
#if defined(__SSE__)
    if (count >= Design::kSIMDMinFrames && BSIMDFeatures::ssePresent) {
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

void BFilter4Pole<float>::ProcessIntChained_noComp(BProcessData&, int first, int count, bool write)
{
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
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
            const double y = double(s1.b0) * x + double(s1.b1) * x1 + double(s1.b2) * x2 + double(s1.c1) * y1 +
                             double(s1.c2) * y2;
            const double z = double(s2.b0) * y + double(s2.b1) * y1 + double(s2.b2) * y2 + double(s2.c1) * z1 +
                             double(s2.c2) * z2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            z2 = z1;
            z1 = z;
            const float out = static_cast<float>(z * outGain);
            dst[n] = write ? out : dst[n] + out;
        }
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
    if (first >= 0 && count > 0 && first + count <= EngineConfig::kMaxBlockFrames)
        chainedSSE<Comp::Inline>(data, first, count, write, slope);
}

void BFilter4Pole<float>::ProcessIntChained_preComp_SSE(BProcessData& data, int first, int count, bool write,
                                                         float slope)
{
    if (first >= 0 && count > 0 && first + count <= EngineConfig::kMaxBlockFrames)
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
            if constexpr (C == Comp::Pre)
                x = Design::limit(x, slope);
            float y = s1.b0 * x + s1.b1 * x1 + s1.b2 * x2 + s1.c1 * y1 + s1.c2 * y2;
            if constexpr (C == Comp::Inline)
                y = Design::limit(y, slope);
            const float z = s2.b0 * y + s2.b1 * m1 + s2.b2 * m2 + s2.c1 * z1 + s2.c2 * z2;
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
        h[0] = x1, h[1] = x2, h[2] = m1, h[3] = m2, h[4] = y1, h[5] = y2, h[6] = z1, h[7] = z2;
    }
}

template <BFilter4Pole<float>::Comp C>
void BFilter4Pole<float>::chainedSSE(BProcessData& data, int first, int count, bool write, float slope)
{
#if defined(__SSE__)
    const int channels = std::clamp(numChannelsIn, 0, kFilterChannels);
    const BZCoef2Pole<float> k1 = coefs[0];
    const BZCoef2Pole<float> k2 = coefs[1];
    const __m128 a0 = _mm_set1_ps(k1.b0), a1 = _mm_set1_ps(k1.b1), a2 = _mm_set1_ps(k1.b2);
    const __m128 f1 = _mm_set1_ps(k1.c1), f2 = _mm_set1_ps(k1.c2);
    const __m128 e0 = _mm_set1_ps(k2.b0), e1 = _mm_set1_ps(k2.b1), e2 = _mm_set1_ps(k2.b2);
    const __m128 g1 = _mm_set1_ps(k2.c1), g2 = _mm_set1_ps(k2.c2);
    const __m128 gain = _mm_set1_ps(outGain);
    const __m128 sl = _mm_set1_ps(slope);
    float* scratch = data.auxInterleave;
    for (int c0 = 0; c0 < channels; c0 += 4) {
        const int group = std::min(4, channels - c0);
        CopySrcToAuxBuf_SSE(data, c0, group, count, first);
        alignas(16) float lane[kHistoryValues][4] = {};
        for (int k = 0; k < group; ++k)
            for (int v = 0; v < kHistoryValues; ++v)
                lane[v][k] = history[c0 + k][v];
        __m128 x1 = _mm_load_ps(lane[0]), x2 = _mm_load_ps(lane[1]);
        __m128 m1 = _mm_load_ps(lane[2]), m2 = _mm_load_ps(lane[3]);
        __m128 y1 = _mm_load_ps(lane[4]), y2 = _mm_load_ps(lane[5]);
        __m128 z1 = _mm_load_ps(lane[6]), z2 = _mm_load_ps(lane[7]);
        for (int n = 0; n < count; ++n) {
            __m128 x = _mm_load_ps(scratch + 4 * n);
            if constexpr (C == Comp::Pre)
                x = Design::limit(x, sl);
            __m128 y = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, x), _mm_mul_ps(a1, x1)), _mm_mul_ps(a2, x2)),
                           _mm_mul_ps(f1, y1)),
                _mm_mul_ps(f2, y2));
            if constexpr (C == Comp::Inline)
                y = Design::limit(y, sl);
            const __m128 z = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e0, y), _mm_mul_ps(e1, m1)), _mm_mul_ps(e2, m2)),
                           _mm_mul_ps(g1, z1)),
                _mm_mul_ps(g2, z2));
            x2 = x1;
            x1 = x;
            m2 = m1;
            m1 = y;
            y2 = y1;
            y1 = y;
            z2 = z1;
            z1 = z;
            _mm_store_ps(scratch + 4 * n, _mm_mul_ps(z, gain));
        }
        _mm_store_ps(lane[0], x1), _mm_store_ps(lane[1], x2), _mm_store_ps(lane[2], m1), _mm_store_ps(lane[3], m2);
        _mm_store_ps(lane[4], y1), _mm_store_ps(lane[5], y2), _mm_store_ps(lane[6], z1), _mm_store_ps(lane[7], z2);
        for (int k = 0; k < group; ++k)
            for (int v = 0; v < kHistoryValues; ++v)
                history[c0 + k][v] = lane[v][k];
        CopyAuxToDestBuf_SSE(data, c0, group, count, first, write);
    }
#else
    (void)data;
    chainedScalar<C>(first, count, write, slope);
#endif
}

void BFilter4PoleLP::ProcessInt(BProcessData& data, int first, int count, bool write)
{
    if (direct)
        ProcessIntChained_noComp(data, first, count, write);
    else
        ProcessIntChained_inlineComp(data, first, count, write, kLimitSlope);
}

void BFilter4PoleLP::SetFilterInt(float cutoff, float q) { DesignCascade(cutoff, q, kFactorLP, false); }

float BFilter4PoleLP::GetCuttofDisplay2UnityInt(float hz) const { return PoleCutoffUnity(hz, kFactorLP, 1.0f); }

void BFilter4PoleHP::ProcessInt(BProcessData& data, int first, int count, bool write)
{
    if (direct)
        ProcessIntChained_noComp(data, first, count, write);
    else
        ProcessIntChained_preComp(data, first, count, write, kLimitSlope);
}

void BFilter4PoleHP::SetFilterInt(float cutoff, float q) { DesignCascade(cutoff, q, kFactorHP, true); }

float BFilter4PoleHP::GetCuttofDisplay2UnityInt(float hz) const { return PoleCutoffUnity(hz, kFactorHP, 1.0f); }

void BFilter4PoleHP::SetFilter_direct(float hz) noexcept
{
    direct = true;
    // Half the angular frequency before the high-pass correction of alphaHighPass.
    const float w = static_cast<float>(hz / (sampleRate * 0.5) * 1.5707963267948966);
    DesignJoint(Design::HighPassAlpha(w), 0.0, 1.0, true);
    outGain = 1.0f;
}

void BFilter4PoleBP::ProcessInt(BProcessData& data, int first, int count, bool write)
{
    ProcessIntChained_inlineComp(data, first, count, write, kLimitSlope);
}

void BFilter4PoleBP::SetFilterInt(float cutoff, float q) { DesignBandPass(cutoff, q, kFactorHP); }

float BFilter4PoleBP::GetCuttofDisplay2UnityInt(float hz) const { return PoleCutoffUnity(hz, kFactorHP, 1.0f); }

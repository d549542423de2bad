#include "Engine/Filter/BFilter2Pole.h"

#include "Core/BSIMDFeatures.h"
#include "Engine/BProcessData.h"

#include <algorithm>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

void BFilter2Pole::Initialize(float rate) {
    BFilterBase_MF::Initialize(rate);
    prototype = BFilterPoleDesign::kTwoPole;
}

void BFilter2Pole::Reset() {
    for (auto& h : history)
        h.Clear();
    BFilterBase_MF::Reset();
    AnticipateValueSmoothing();
}

bool BFilter2Pole::GetHasSignal() const {
    if (BFilterBase_MF::GetHasSignal())
        return true;
    for (int c = 0; c < ActiveChannels(); ++c)
        if (history[c].ContainsSignal())
            return true;
    return false;
}

int BFilter2Pole::ActiveChannels() const noexcept {
    return std::clamp(numChannelsIn, 0, BFilterPoleDesign::kChannelSlots);
}

void BFilter2Pole::Design(float w, float q, bool highPass) {
    const double m = BFilterPoleDesign::ResonanceAmount(q);
    const double g = static_cast<double>(0.45f) + static_cast<double>(0.55f) * (1.0 - m);
    const double alpha = highPass ? BFilterPoleDesign::HighPassAlpha(w) : BFilterPoleDesign::LowPassAlpha(w);
    const BPoleSection<float> s =
        BFilterPoleDesign::TransformTwoPole(prototype, BFilterPoleDesign::kTwoPoleResonance, m, alpha);
    const double scale = g * (1.0 - s.FeedbackSum()) / s.NumeratorSum();
    coef = highPass ? BFilterPoleDesign::HighPassCoefs(s, scale) : BFilterPoleDesign::LowPassCoefs(s, scale);
}

void BFilter2PoleLP::SetFilterInt(float cutoff, float q) {
    if (!DesignChanged(cutoff, q))
        return;
    const float w = UnityToCutoffAngle(cutoff) * kFreqFactor;
    cutoffAngle = w;
    Design(w, q, false);
}

void BFilter2PoleHP::SetFilterInt(float cutoff, float q) {
    if (!DesignChanged(cutoff, q))
        return;
    const float w = UnityToCutoffAngle(cutoff) * kFreqFactor;
    cutoffAngle = w * kFreqFactor;
    Design(w, q, true);
}

void BFilter2Pole::ProcessInt(BProcessData& data, int first, int count, bool write) {
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
#if defined(__SSE__)
    if (count >= BFilterPoleDesign::kSIMDMinFrames && BSIMDFeatures::ssePresent) {
        ProcessInt_SSE(data, first, count, write);
        return;
    }
#else
    (void)data;
#endif
    ProcessScalar(first, count, write);
}

void BFilter2Pole::ProcessScalar(int first, int count, bool write) {
    const BZCoef2Pole<float> k = coef;
    for (int c = 0; c < ActiveChannels(); ++c) {
        const float* src = srcBuf[c];
        float* dst = dstBuf[c];
        if (src == nullptr || dst == nullptr)
            continue;
        float x1 = history[c].in[0], x2 = history[c].in[1];
        float y1 = history[c].out[0], y2 = history[c].out[1];
        for (int n = first; n < first + count; ++n) {
            const float x = src[n];
            const float y = k.b0 * x + k.b1 * x1 + k.b2 * x2 + k.c1 * y1 + k.c2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            dst[n] = write ? y : dst[n] + y;
        }
        history[c].in[0] = x1;
        history[c].in[1] = x2;
        history[c].out[0] = y1;
        history[c].out[1] = y2;
    }
}

void BFilter2Pole::ProcessInt_SSE(BProcessData& data, int first, int count, bool write) {
#if defined(__SSE__)
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
    const __m128 b0 = _mm_set1_ps(coef.b0), b1 = _mm_set1_ps(coef.b1), b2 = _mm_set1_ps(coef.b2);
    const __m128 c1 = _mm_set1_ps(coef.c1), c2 = _mm_set1_ps(coef.c2);
    float* lanes = data.auxInterleave;
    const int channels = ActiveChannels();
    for (int c0 = 0; c0 < channels; c0 += 4) {
        const int group = std::min(4, channels - c0);
        CopySrcToAuxBuf_SSE(data, c0, group, count, first);
        alignas(16) float h[4][4] = {}; // x1, x2, y1, y2 of each lane
        for (int l = 0; l < group; ++l) {
            h[0][l] = history[c0 + l].in[0];
            h[1][l] = history[c0 + l].in[1];
            h[2][l] = history[c0 + l].out[0];
            h[3][l] = history[c0 + l].out[1];
        }
        __m128 x1 = _mm_load_ps(h[0]), x2 = _mm_load_ps(h[1]);
        __m128 y1 = _mm_load_ps(h[2]), y2 = _mm_load_ps(h[3]);
        for (int n = 0; n < count; ++n) {
            const __m128 x = _mm_load_ps(lanes + 4 * n);
            __m128 y = _mm_mul_ps(b0, x);
            y = _mm_add_ps(y, _mm_mul_ps(b1, x1));
            y = _mm_add_ps(y, _mm_mul_ps(b2, x2));
            y = _mm_add_ps(y, _mm_mul_ps(c1, y1));
            y = _mm_add_ps(y, _mm_mul_ps(c2, y2));
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            _mm_store_ps(lanes + 4 * n, y);
        }
        _mm_store_ps(h[0], x1);
        _mm_store_ps(h[1], x2);
        _mm_store_ps(h[2], y1);
        _mm_store_ps(h[3], y2);
        for (int l = 0; l < group; ++l) {
            history[c0 + l].in[0] = h[0][l];
            history[c0 + l].in[1] = h[1][l];
            history[c0 + l].out[0] = h[2][l];
            history[c0 + l].out[1] = h[3][l];
        }
        CopyAuxToDestBuf_SSE(data, c0, group, count, first, write);
    }
#else
    ProcessScalar(first, count, write);
    (void)data;
#endif
}

void BFilter2Pole::GetMagnitudeResponse(double* out, int count) {
    double num[3] = {coef.b0, coef.b1, coef.b2};
    double den[3] = {0.0, coef.c1, coef.c2};
    BFilterBase::GetMagnitudeResponse(num, den, 2, out, count, 1.0f, true, true);
}

#include "Engine/Filter/BFilter6Pole.h"

#include "Core/BSIMDFeatures.h"
#include "Engine/BProcessData.h"

#include <algorithm>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

void BFilter6Pole::Initialize(float rate) {
    BFilterBase_MF::Initialize(rate);
    for (int s = 0; s < 3; ++s)
        prototypes[s] = BFilterPoleDesign::kSixPole[s];
}

void BFilter6Pole::Reset() {
    for (auto& h : history)
        h.Clear();
    BFilterBase_MF::Reset();
    AnticipateValueSmoothing();
}

bool BFilter6Pole::GetHasSignal() const {
    if (BFilterBase_MF::GetHasSignal())
        return true;
    for (int c = 0; c < ActiveChannels(); ++c)
        if (history[c].ContainsSignal())
            return true;
    return false;
}

int BFilter6Pole::ActiveChannels() const noexcept {
    return std::clamp(numChannelsIn, 0, BFilterPoleDesign::kChannelSlots);
}

void BFilter6Pole::GetMagnitudeResponse(double* out, int count) {
    double num[7], den[7];
    ConvoluteCoefs<float>(sections, 6, num, den);
    BFilterBase::GetMagnitudeResponse(num, den, 6, out, count, outGain, true, true);
}

void BFilter6PoleLP::SetFilterInt(float cutoff, float q) {
    if (!DesignChanged(cutoff, q))
        return;
    const float w = UnityToCutoffAngle(cutoff) * kFreqFactor;
    cutoffAngle = w;
    const double m = BFilterPoleDesign::ResonanceAmount(q);
    const double g = static_cast<double>(0.45f) + static_cast<double>(0.55f) * (1.0 - m * m);
    outGain = static_cast<float>(0.75 + 0.25 * (1.0 - m * m));
    const double alpha = BFilterPoleDesign::LowPassAlpha(w);
    BPoleSection<float> s[3];
    double feedback = 0.0, numerator = 0.0;
    for (int k = 0; k < 3; ++k) {
        s[k] = BFilterPoleDesign::TransformTwoPole(prototypes[k], BFilterPoleDesign::kSixPoleResonance[k], m, alpha);
        feedback += s[k].FeedbackSum();
        numerator += s[k].NumeratorSum();
    }
    // One factor for the whole cascade, from the sums over its sections.
    const double f = g * (3.0 - feedback) / numerator;
    for (int k = 0; k < 3; ++k)
        sections[k] = BFilterPoleDesign::LowPassCoefs(s[k], f);
}

void BFilter6PoleLP::ProcessInt(BProcessData& data, int first, int count, bool write) {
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

void BFilter6PoleLP::ProcessScalar(int first, int count, bool write) {
    const BZCoef2Pole<float> a = sections[0], b = sections[1], k = sections[2];
    const float gain = outGain;
    for (int c = 0; c < ActiveChannels(); ++c) {
        const float* src = srcBuf[c];
        float* dst = dstBuf[c];
        if (src == nullptr || dst == nullptr)
            continue;
        float* in = history[c].in;
        float* out = history[c].out;
        float x1 = in[0], x2 = in[1], m1 = in[2], m2 = in[3], p1 = in[4], p2 = in[5];
        float y1 = out[0], y2 = out[1], z1 = out[2], z2 = out[3], q1 = out[4], q2 = out[5];
        for (int n = first; n < first + count; ++n) {
            const float x = src[n];
            const float y = a.b0 * x + a.b1 * x1 + a.b2 * x2 + a.c1 * y1 + a.c2 * y2;
            const float z = BFilterPoleDesign::limit(b.b0 * y + b.b1 * m1 + b.b2 * m2 + b.c1 * z1 + b.c2 * z2,
                                                     kLimitSlope);
            const float q = k.b0 * z + k.b1 * p1 + k.b2 * p2 + k.c1 * q1 + k.c2 * q2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            m2 = m1;
            m1 = y;
            z2 = z1;
            z1 = z;
            p2 = p1;
            p1 = z;
            q2 = q1;
            q1 = q;
            const float v = q * gain;
            dst[n] = write ? v : dst[n] + v;
        }
        in[0] = x1, in[1] = x2, in[2] = m1, in[3] = m2, in[4] = p1, in[5] = p2;
        out[0] = y1, out[1] = y2, out[2] = z1, out[3] = z2, out[4] = q1, out[5] = q2;
    }
}

#if defined(__SSE__)
namespace {

struct SectionLanes {
    __m128 b0, b1, b2, c1, c2;
    explicit SectionLanes(const BZCoef2Pole<float>& s)
        : b0(_mm_set1_ps(s.b0)), b1(_mm_set1_ps(s.b1)), b2(_mm_set1_ps(s.b2)), c1(_mm_set1_ps(s.c1)),
          c2(_mm_set1_ps(s.c2)) {}
    // b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2 in the scalar loop's order.
    __m128 run(__m128 x, __m128 x1, __m128 x2, __m128 y1, __m128 y2) const {
        __m128 y = _mm_mul_ps(b0, x);
        y = _mm_add_ps(y, _mm_mul_ps(b1, x1));
        y = _mm_add_ps(y, _mm_mul_ps(b2, x2));
        y = _mm_add_ps(y, _mm_mul_ps(c1, y1));
        return _mm_add_ps(y, _mm_mul_ps(c2, y2));
    }
};

} // namespace
#endif

void BFilter6PoleLP::ProcessInt_SSE(BProcessData& data, int first, int count, bool write) {
#if defined(__SSE__)
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
    const SectionLanes a(sections[0]), b(sections[1]), k(sections[2]);
    const __m128 gain = _mm_set1_ps(outGain);
    const __m128 slope = _mm_set1_ps(kLimitSlope);
    float* lanes = data.auxInterleave;
    const int channels = ActiveChannels();
    for (int c0 = 0; c0 < channels; c0 += 4) {
        const int group = std::min(4, channels - c0);
        CopySrcToAuxBuf_SSE(data, c0, group, count, first);
        // Rows 0..5 the input history, 6..11 the output history, one lane per channel.
        alignas(16) float h[12][4] = {};
        for (int l = 0; l < group; ++l)
            for (int i = 0; i < 6; ++i) {
                h[i][l] = history[c0 + l].in[i];
                h[6 + i][l] = history[c0 + l].out[i];
            }
        __m128 x1 = _mm_load_ps(h[0]), x2 = _mm_load_ps(h[1]), m1 = _mm_load_ps(h[2]), m2 = _mm_load_ps(h[3]);
        __m128 p1 = _mm_load_ps(h[4]), p2 = _mm_load_ps(h[5]);
        __m128 y1 = _mm_load_ps(h[6]), y2 = _mm_load_ps(h[7]), z1 = _mm_load_ps(h[8]), z2 = _mm_load_ps(h[9]);
        __m128 q1 = _mm_load_ps(h[10]), q2 = _mm_load_ps(h[11]);
        for (int n = 0; n < count; ++n) {
            const __m128 x = _mm_load_ps(lanes + 4 * n);
            const __m128 y = a.run(x, x1, x2, y1, y2);
            const __m128 z = BFilterPoleDesign::limit(b.run(y, m1, m2, z1, z2), slope);
            const __m128 q = k.run(z, p1, p2, q1, q2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            m2 = m1;
            m1 = y;
            z2 = z1;
            z1 = z;
            p2 = p1;
            p1 = z;
            q2 = q1;
            q1 = q;
            _mm_store_ps(lanes + 4 * n, _mm_mul_ps(q, gain));
        }
        const __m128 regs[12] = {x1, x2, m1, m2, p1, p2, y1, y2, z1, z2, q1, q2};
        for (int i = 0; i < 12; ++i)
            _mm_store_ps(h[i], regs[i]);
        for (int l = 0; l < group; ++l)
            for (int i = 0; i < 6; ++i) {
                history[c0 + l].in[i] = h[i][l];
                history[c0 + l].out[i] = h[6 + i][l];
            }
        CopyAuxToDestBuf_SSE(data, c0, group, count, first, write);
    }
#else
    ProcessScalar(first, count, write);
    (void)data;
#endif
}

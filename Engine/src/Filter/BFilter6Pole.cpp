/*
 * Runs a resonant sixth-order low-pass as three second-order sections in series, with a limiter
 * after the second. SetFilterInt derives the section coefficients and outGain from cutoff and
 * resonance, and ProcessInt hands the block to the SSE pass or the scalar loop by its length. Both
 * read and store the same per-channel history, so they can alternate from block to block.
 * Initialize must load the three prototypes before the first design.
 */
#include "Engine/Filter/BFilter6Pole.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

void BFilter6Pole::Initialize(float rate) {
    BFilterBase_MF::Initialize(rate);
    for (int s = 0; s < 3; ++s)
        prototypes[s] = BFilterPoleDesign::kSixPole[s];
}

void BFilter6Pole::GetMagnitudeResponse(double* out, int count) {
    double num[7], den[7];
    // Multiplies three second-order sections into one sixth-order fraction, which takes seven
    // coefficients each. The limiter is not linear and so does not show in the curve.
    ConvoluteCoefs<float>(sections, 6, num, den);
    BFilterBase::GetMagnitudeResponse(num, den, 6, out, count, outGain, true, true);
}

void BFilter6PoleLP::SetFilterInt(float cutoff, float q) {
    if (!DesignChanged(cutoff, q))
        return;
    const float w = UnityToCutoffAngle(cutoff) * kFreqFactor;
    cutoffAngle = w;
    const double m = BFilterPoleDesign::ResonanceAmount(q);
    // Level falls with the square of the resonance. For m = 0.5, g is about 0.8625 and outGain
    // 0.9375; for m = 1 they are about 0.45 and 0.75.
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
    // Needs a second loop, because f depends on the sums over all three sections.
    for (int k = 0; k < 3; ++k)
        sections[k] = BFilterPoleDesign::LowPassCoefs(s[k], f);
}

void BFilter6PoleLP::ProcessInt(BProcessData& data, int first, int count, bool write) {
    if (!BFilterPoleDesign::RangeValid(first, count))
        return;
#if defined(__SSE__)
    if (BFilterPoleDesign::VectorPass(count)) {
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
        // in holds the last two inputs of sections one, two and three in that order, and out their
        // last two outputs.
        float x1 = in[0], x2 = in[1], m1 = in[2], m2 = in[3], p1 = in[4], p2 = in[5];
        float y1 = out[0], y2 = out[1], z1 = out[2], z2 = out[3], q1 = out[4], q2 = out[5];
        for (int n = first; n < first + count; ++n) {
            const float x = src[n];
            const float y = BFilterPoleDesign::Section(a, x, x1, x2, y1, y2);
            // The limited z is what enters z1 and p1, so the limiter works inside the second
            // section's feedback as well as on the third section's input.
            const float z = BFilterPoleDesign::limit(BFilterPoleDesign::Section(b, y, m1, m2, z1, z2), kLimitSlope);
            const float q = BFilterPoleDesign::Section(k, z, p1, p2, q1, q2);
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
            // Scaled after q has been kept in q1, so outGain does not enter the third section's
            // feedback.
            const float v = q * gain;
            dst[n] = write ? v : dst[n] + v;
        }
        in[0] = x1, in[1] = x2, in[2] = m1, in[3] = m2, in[4] = p1, in[5] = p2;
        out[0] = y1, out[1] = y2, out[2] = z1, out[3] = z2, out[4] = q1, out[5] = q2;
    }
}

void BFilter6PoleLP::ProcessInt_SSE(BProcessData& data, int first, int count, bool write) {
#if defined(__SSE__)
    if (!BFilterPoleDesign::RangeValid(first, count))
        return;
    const int channels = ActiveChannels();
    // Rows 0..5 the input history, 6..11 the output history, one lane per channel.
    const auto pass = [&](BPoleHistoryLanes<12>& h, float* lanes, int frames) {
        const BPoleSectionLanes a(sections[0]), b(sections[1]), k(sections[2]);
        const __m128 gain = _mm_set1_ps(outGain);
        const __m128 slope = _mm_set1_ps(kLimitSlope);
        // Row i must be loaded into the variable that regs[i] writes back below; a mismatch would
        // swap histories between sections from one block to the next.
        __m128 x1 = h.Get(0), x2 = h.Get(1), m1 = h.Get(2), m2 = h.Get(3), p1 = h.Get(4), p2 = h.Get(5);
        __m128 y1 = h.Get(6), y2 = h.Get(7), z1 = h.Get(8), z2 = h.Get(9), q1 = h.Get(10), q2 = h.Get(11);
        for (int n = 0; n < frames; ++n) {
            const __m128 x = _mm_load_ps(lanes + 4 * n);
            const __m128 y = a.Run(x, x1, x2, y1, y2);
            const __m128 z = BFilterPoleDesign::limit(b.Run(y, m1, m2, z1, z2), slope);
            const __m128 q = k.Run(z, p1, p2, q1, q2);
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
            // Replaces the input frame in place with the scaled output, using the aligned store
            // that matches the load.
            _mm_store_ps(lanes + 4 * n, _mm_mul_ps(q, gain));
        }
        const __m128 regs[12] = {x1, x2, m1, m2, p1, p2, y1, y2, z1, z2, q1, q2};
        for (int i = 0; i < 12; ++i)
            h.Set(i, regs[i]);
    };
    // Twelve rows cover the six input and six output values of a channel, the same state
    // ProcessScalar uses.
    BPoleLaneGroups<12>(*this, data, history, channels, first, count, write, pass);
#else
    ProcessScalar(first, count, write);
    (void)data;
#endif
}

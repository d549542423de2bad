/*
 * Runs one resonant second-order section, low-pass or high-pass, over the channel buffers.
 * SetFilterInt passes its factors to Design, which turns the prototype into coefficients when
 * cutoff or resonance has changed. ProcessInt then picks a four-lane SSE pass or the scalar loop
 * according to the block length. Both use the same coefficients and history, so the choice can
 * change between blocks without losing the filter's state.
 */
#include "Engine/Filter/BFilter2Pole.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

void BFilter2Pole::Initialize(float rate) {
    BFilterBase_MF::Initialize(rate);
    prototype = BFilterPoleDesign::kTwoPole;
}

void BFilter2Pole::Design(float cutoff, float q, float factor, float shownFactor, bool highPass) {
    if (!DesignChanged(cutoff, q))
        return;
    const float w = UnityToCutoffAngle(cutoff) * factor;
    // The stored angle can differ from the design angle w: the high-pass passes kFreqFactor as
    // shownFactor too, so the factor enters cutoffAngle twice but alpha once.
    cutoffAngle = w * shownFactor;
    const double m = BFilterPoleDesign::ResonanceAmount(q);
    // More resonance lowers the level: m = 0 gives 1, m = 0.5 gives 0.725 and m = 1 gives 0.45.
    const double g = static_cast<double>(0.45f) + static_cast<double>(0.55f) * (1.0 - m);
    const double alpha = highPass ? BFilterPoleDesign::HighPassAlpha(w) : BFilterPoleDesign::LowPassAlpha(w);
    const BPoleSection<float> s =
        BFilterPoleDesign::TransformTwoPole(prototype, BFilterPoleDesign::kTwoPoleResonance, m, alpha);
    // Chosen so that scale * NumeratorSum / (1 - FeedbackSum) equals g. With sums of 0.2 and 0.6
    // and g = 1, scale is 0.4 / 0.2 = 2.
    const double scale = g * (1.0 - s.FeedbackSum()) / s.NumeratorSum();
    coef = highPass ? BFilterPoleDesign::HighPassCoefs(s, scale) : BFilterPoleDesign::LowPassCoefs(s, scale);
}

void BFilter2PoleLP::SetFilterInt(float cutoff, float q) { Design(cutoff, q, kFreqFactor, 1.0f, false); }

void BFilter2PoleHP::SetFilterInt(float cutoff, float q) { Design(cutoff, q, kFreqFactor, kFreqFactor, true); }

void BFilter2Pole::ProcessInt(BProcessData& data, int first, int count, bool write) {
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
            const float y = BFilterPoleDesign::Section(k, x, x1, x2, y1, y2);
            // The older value moves first; storing x in x1 beforehand would put the current sample
            // into both slots.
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
    if (!BFilterPoleDesign::RangeValid(first, count))
        return;
    // Rows x1, x2, y1, y2, one lane per channel.
    const auto pass = [&](BPoleHistoryLanes<4>& h, float* lanes, int frames) {
        const BPoleSectionLanes k(coef);
        __m128 x1 = h.Get(0), x2 = h.Get(1), y1 = h.Get(2), y2 = h.Get(3);
        for (int n = 0; n < frames; ++n) {
            // Frame n holds four neighbouring floats, one per lane, at a 16-byte aligned address
            // as _mm_load_ps requires. The output overwrites the input in place; write is left to
            // BPoleLaneGroups.
            const __m128 x = _mm_load_ps(lanes + 4 * n);
            const __m128 y = k.Run(x, x1, x2, y1, y2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            _mm_store_ps(lanes + 4 * n, y);
        }
        h.Set(0, x1), h.Set(1, x2), h.Set(2, y1), h.Set(3, y2);
    };
    BPoleLaneGroups<4>(*this, data, history, ActiveChannels(), first, count, write, pass);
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

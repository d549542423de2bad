/*
 * Runs first-order filters over the channel buffers: a single low-pass or high-pass stage, or a
 * low-pass chained into a high-pass. Initialize loads the prototype, SetFilterInt transforms it
 * into stage coefficients when the cutoff moves, and ProcessInt applies them sample by sample. The
 * history of each channel carries the last inputs and outputs into the next block, so blocks must
 * arrive in order. Initialize has to come before the first design, which starts from the
 * prototype.
 */
#include "Engine/Filter/BFilter1Pole.h"

#include "Engine/Voice/BProcessData.h"

#include <cmath>

void BFilter1Pole::Calc1PoleUnityFilter(BZCoef1Pole& proto) noexcept { proto = BFilterPoleDesign::kOnePole; }

void BFilter1Pole::Initialize(float rate) {
    BFilterBase_MF::Initialize(rate);
    Calc1PoleUnityFilter(prototype);
}

bool BFilter1Pole::CutoffChanged(float u) noexcept {
    // Compares with the last accepted cutoff, not the last one seen, so slow drift still gets
    // through. With steps of 4e-7 the first two calls return false; the third is 1.2e-6 away, is
    // stored and returns true.
    if (std::fabs(lastCutoffUnity - u) < 1e-6f)
        return false;
    lastCutoffUnity = u;
    return true;
}

void BFilter1Pole_1stage::ProcessInt(BProcessData&, int first, int count, bool write) {
    if (!BFilterPoleDesign::RangeValid(first, count))
        return;
    const float b0 = coef.b0, b1 = coef.b1, c1 = coef.c1;
    for (int c = 0; c < ActiveChannels(); ++c) {
        const float* src = srcBuf[c];
        float* dst = dstBuf[c];
        // A channel lacking either buffer is skipped and its history stays as it was.
        if (src == nullptr || dst == nullptr)
            continue;
        float x1 = history[c].in[0], y1 = history[c].out[0];
        for (int n = first; n < first + count; ++n) {
            const float x = src[n];
            const float y = (b0 * x + b1 * x1) + c1 * y1;
            x1 = x;
            y1 = y;
            // write replaces the destination, otherwise the result is mixed in. src[n] has already
            // been read, so a replacing pass can work in place.
            dst[n] = write ? y : dst[n] + y;
        }
        history[c].in[0] = x1;
        history[c].out[0] = y1;
    }
}

void BFilter1Pole_1stage::GetMagnitudeResponse(double* out, int count) {
    double num[2] = {coef.b0, coef.b1};
    // Feedback terms keep the sign they have in the recurrence, where c1 * y1 is added.
    double den[2] = {0.0, coef.c1};
    BFilterBase::GetMagnitudeResponse(num, den, 1, out, count, 1.0f, true, true);
}

void BFilter1Pole_1stage::DesignStage(float cutoff, float factor, bool highPass) {
    if (!CutoffChanged(cutoff))
        return;
    const float w = UnityToCutoffAngle(cutoff) * factor;
    cutoffAngle = w;
    const double alpha = highPass ? BFilterPoleDesign::HighPassAlpha(w) : BFilterPoleDesign::LowPassAlpha(w);
    coef = BFilterPoleDesign::TransformOnePole(prototype, alpha, highPass);
}

void BFilter1PoleLP::SetFilterInt(float cutoff, float) { DesignStage(cutoff, kFreqFactor, false); }

void BFilter1PoleHP::SetFilterInt(float cutoff, float) { DesignStage(cutoff, kFreqFactor, true); }

void BFilter1Pole_2stage::ProcessInt(BProcessData&, int first, int count, bool write) {
    if (!BFilterPoleDesign::RangeValid(first, count))
        return;
    const BZCoef1Pole lo = lowStage, hi = highStage;
    for (int c = 0; c < ActiveChannels(); ++c) {
        const float* src = srcBuf[c];
        float* dst = dstBuf[c];
        if (src == nullptr || dst == nullptr)
            continue;
        float x1 = history[c].in[0], m1 = history[c].in[1];
        float y1 = history[c].out[0], z1 = history[c].out[1];
        for (int n = first; n < first + count; ++n) {
            const float x = src[n];
            const float y = (lo.b0 * x + lo.b1 * x1) + lo.c1 * y1;
            const float z = (hi.b0 * y + hi.b1 * m1) + hi.c1 * z1;
            x1 = x;
            // The low stage's output is the high stage's input, so y goes into both histories.
            m1 = y;
            y1 = y;
            z1 = z;
            dst[n] = write ? z : dst[n] + z;
        }
        history[c].in[0] = x1;
        history[c].in[1] = m1;
        history[c].out[0] = y1;
        history[c].out[1] = z1;
    }
}

void BFilter1Pole_2stage::GetMagnitudeResponse(double* out, int count) {
    const double b0L = lowStage.b0, b1L = lowStage.b1, c1L = lowStage.c1;
    const double b0H = highStage.b0, b1H = highStage.b1, c1H = highStage.c1;
    // Product of the two stages, by powers of the delay. Feedback of 0.5 and 0.8 gives den[1] =
    // 1.3 and den[2] = -0.4.
    double num[3] = {b0L * b0H, b0L * b1H + b1L * b0H, b1L * b1H};
    double den[3] = {0.0, c1L + c1H, -c1L * c1H};
    BFilterBase::GetMagnitudeResponse(num, den, 2, out, count, 1.0f, true, true);
}

void BFilter2PoleBP::SetFilterInt(float cutoff, float) {
    if (!CutoffChanged(cutoff))
        return;
    const float w = UnityToCutoffAngle(cutoff) * kFreqFactor;
    cutoffAngle = w;
    lowStage = BFilterPoleDesign::TransformOnePole(prototype, BFilterPoleDesign::LowPassAlpha(w), false);
    highStage = BFilterPoleDesign::TransformOnePole(prototype, BFilterPoleDesign::HighPassAlpha(w) * 0.99, true);
}

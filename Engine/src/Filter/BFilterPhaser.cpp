/*
 * Runs four equal first-order all-pass stages in series per channel, feeds the last stage's output
 * back to the input and mixes the result half and half with the dry signal. SetFilterInt must have
 * set the shared coefficient and feedback before ProcessInt runs. The stages' previous inputs and
 * outputs persist between calls in m_state, which Reset clears.
 */
#include "Engine/Filter/BFilterPhaser.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Exponential-series terms 1/k! for k = 2..6; the design uses no library exponential.
constexpr double kInvFact[5] = {1.0 / 2.0, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0};
// 1 / (P(3) - 1), so that the cutoff range 0..1 maps l onto 0.02..0.35.
constexpr double kSeriesNorm = 0.05431093007467753;
constexpr double kLowest = 0.02;
constexpr double kSpan = 0.33;
constexpr float kMaxFeedback = 0.85f;

} // namespace

void BFilterPhaser::Reset()
{
    std::memset(m_state, 0, sizeof(m_state));
    BFilterBase_MF::Reset();
}

bool BFilterPhaser::GetHasSignal() const
{
    if (BFilterBase_MF::GetHasSignal())
        return true;
    const int channels = std::clamp(static_cast<int>(numChannelsIn), 0, kMaxChannels);
    // The stage history counts as signal too, so the filter still reports sound while its feedback
    // rings out after the input stops.
    return HistoryHasSignal(&m_state[0][0], channels * kStateValues);
}

void BFilterPhaser::SetFilterInt(float cutoffUnity, float qUnity)
{
    if (!DesignChanged(cutoffUnity, qUnity))
        return;
    // A not-a-number input reads as 0.
    const double s = 3.0 * (std::isnan(cutoffUnity) ? 0.0 : std::clamp(static_cast<double>(cutoffUnity), 0.0, 1.0));
    // For a cutoff at or next to 0 the series is skipped and l stays at its lowest value.
    double l = kLowest;
    if (std::fabs(s) >= 1e-5) {
        double term = s, pm1 = s;
        for (double f : kInvFact) {
            term *= s;
            pm1 += term * f;
        }
        l = kLowest + kSpan * pm1 * kSeriesNorm;
    }
    // Cutoff 0 gives l = 0.02 and a = 0.98 / 1.02, about 0.961; cutoff 1 gives l = 0.35 and a
    // about 0.481.
    m_a = static_cast<float>((1.0 - l) / (1.0 + l));
    // The all-pass chain has unit gain, so a feedback factor below 1 keeps the loop decaying. A
    // not-a-number q fails the comparison and gives no feedback.
    m_fb = qUnity >= 0.0f ? kMaxFeedback * std::min(qUnity, 1.0f) : 0.0f;
}

void BFilterPhaser::ProcessInt(BProcessData&, int first, int count, bool write)
{
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
    const float a = m_a;
    const float fb = m_fb;
    const int channels = std::clamp(static_cast<int>(numChannelsIn), 0, kMaxChannels);
    for (int ch = 0; ch < channels; ++ch) {
        const float* src = srcBuf[ch];
        float* dst = dstBuf[ch];
        if (src == nullptr || dst == nullptr)
            continue;
        float* st = m_state[ch];
        float x1 = st[0], y1 = st[1], x2 = st[2], y2 = st[3], x3 = st[4], y3 = st[5], x4 = st[6], y4 = st[7];
        for (int n = first; n < first + count; ++n) {
            const float x = src[n];
            // y4 still holds the previous sample's output here, which puts the one-sample delay
            // into the loop that makes it computable.
            const float e = x + fb * y4;
            // This stage's gain is -1 at 0 Hz and +1 at Nyquist, with the phase turning in
            // between; notches come from that turn against the dry signal.
            const float o1 = a * (e + y1) - x1;
            x1 = e, y1 = o1;
            const float o2 = a * (o1 + y2) - x2;
            x2 = o1, y2 = o2;
            const float o3 = a * (o2 + y3) - x3;
            x3 = o2, y3 = o3;
            const float o4 = a * (o3 + y4) - x4;
            x4 = o3, y4 = o4;
            const float out = static_cast<float>(0.5 * static_cast<double>(x) + 0.5 * static_cast<double>(o4));
            dst[n] = write ? out : dst[n] + out;
        }
        st[0] = x1, st[1] = y1, st[2] = x2, st[3] = y2, st[4] = x3, st[5] = y3, st[6] = x4, st[7] = y4;
    }
}

void BFilterPhaser::GetMagnitudeResponse(double* values, int count)
{
    if (values == nullptr || count <= 0)
        return;
    const double c = cutoffUnity;
    const double cs = smoothCutoffUnity;
    const double scale = 2.0 * qUnity + 0.5;
    for (int i = 0; i < count; ++i) {
        // The display curve is a sine built from the parameters, not from m_a and m_fb. It spans
        // about one cycle at c = 0 and 3.5 cycles at c = 1, centred on 2.
        const double arg = kPi * (static_cast<double>(i) / count) * (5.0 * c + 2.0) + 1.6 * kPi * (1.0 - cs);
        values[i] = static_cast<double>(static_cast<float>(std::sin(arg))) * scale + 2.0;
    }
}

float BFilterPhaser::GetCuttofDisplay2UnityInt(float value) const { return value / 100.0f; }

/*
 * Filters through two state-variable stages in series, both tuned to the same coefficient, and
 * feeds the saturated output of the second back into the first. SetFilterInt derives coefficient
 * and dampings from cutoff and resonance; ProcessInt applies them to each channel's stored state.
 * Initialize must come before the first design, since it provides the factor from Hz to
 * coefficient. The displayed response is worked out from the same values with the saturated
 * feedback left out.
 */
#include "Engine/Filter/BFilterTarvo.h"

#include "Parameters/BParConversionText.h"
#include "Engine/Voice/BProcessData.h"
#include "dsp/ExpTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>

namespace {

constexpr float kTwoPi = 6.283f;
// Keeps the first stage's low-pass state off denormals when the input falls silent.
constexpr float kDenormalGuard = 1e-7f;
// The block's output counts as signal above 2^-16.
constexpr float kOutputThreshold = 1.0f / 65536.0f;

// 0.13335 y - 0.01666875 y |y| inside |y| < 4, where it reaches its peak 0.2667; held beyond.
inline float saturate(float y) noexcept
{
    // The two branches meet at 4: 0.5334 - 0.2667 = 0.2667, so the curve has no step there.
    const float a = std::fabs(y);
    if (a < 4.0f)
        return 0.13335f * y - 0.01666875f * y * a;
    return y > 0.0f ? 0.2667f : -0.2667f;
}

} // namespace

void BFilterTarvo::Initialize(float rate)
{
    BFilterBase_MF::Initialize(rate);
    m_twoPiOverFs = sampleRate > 0.0f ? kTwoPi / sampleRate : 0.0f;
}

void BFilterTarvo::Reset()
{
    // The saved feedback value is cleared along with the stage states, so nothing of the old sound
    // enters the first new sample.
    for (auto& ch : m_channels)
        ch = Channel{};
    BFilterBase_MF::Reset();
}

bool BFilterTarvo::GetHasSignal() const
{
    return BFilterBase_MF::GetHasSignal() || BlockOutputExceeds(kMaxChannels, kOutputThreshold);
}

void BFilterTarvo::SetFilterInt(float cutoffUnity, float qUnity)
{
    if (!DesignChanged(cutoffUnity, qUnity))
        return;
    m_hz = OV::AB::ExpTable::pitchToHz(CutoffPitch(cutoffUnity));
    cutoffAngle = sampleRate > 0.0f ? static_cast<float>(kPi) * m_hz / sampleRate : 0.0f;
    // A not-a-number resonance reads as none.
    const float q = std::isnan(qUnity) ? 0.0f : std::clamp(qUnity, 0.0f, 1.0f);
    // Two slopes that meet at q = 0.5, where both give 0.70; q = 1 gives 0.94.
    const float o = q < 0.5f ? 1.16f * q + 0.12f : 0.48f * q + 0.46f;
    // From q = 0 to 1 the first damping falls from 1.76 to 0.12 and the second from 1.808 to
    // 0.496, so the first stage makes the sharper peak.
    m_d1 = 2.0f - 2.0f * o;
    m_d2 = 2.0f - 1.6f * o;
    // The ceiling for the coefficient grows with resonance, from 0.7352 at q = 0 to about 1.411 at
    // q = 1.
    m_limit = (q + 1.3075f) * 0.293f * q + 0.7352f;
    // 1000 Hz at a rate of 48000 gives about 0.131.
    const float w = m_hz * m_twoPiOverFs;
    m_w1 = m_w2 = w < 0.0f ? 0.0f : std::min(w, m_limit);
}

void BFilterTarvo::ProcessInt(BProcessData&, int first, int count, bool write)
{
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
    const float w1 = m_w1, w2 = m_w2, d1 = m_d1, d2 = m_d2;
    const int channels = std::clamp(static_cast<int>(numChannelsIn), 0, kMaxChannels);
    for (int ch = 0; ch < channels; ++ch) {
        const float* src = srcBuf[ch];
        float* dst = dstBuf[ch];
        if (src == nullptr || dst == nullptr)
            continue;
        Channel& s = m_channels[ch];
        float lp1 = s.lp1, bp1 = s.bp1, lp2 = s.lp2, bp2 = s.bp2, v = s.feedback;
        for (int n = first; n < first + count; ++n) {
            const float x = src[n];
            // v comes from the previous sample, and lp1 is also the old value; the first stage's
            // band state must be updated before its low-pass state.
            bp1 = bp1 + w1 * (x - v - d1 * bp1 - lp1);
            lp1 = lp1 + w1 * bp1 + kDenormalGuard;
            // d2 scales the input as well as the damping, so the second stage's gain at 0 Hz
            // equals d2 and drops as resonance rises.
            bp2 = bp2 + w2 * (d2 * (lp1 - bp2) - lp2);
            lp2 = lp2 + w2 * bp2;
            // Whatever the level of lp2, the feedback stays within 0.2667 either way.
            v = saturate(lp2);
            dst[n] = write ? lp2 : dst[n] + lp2;
        }
        s.lp1 = lp1, s.bp1 = bp1, s.lp2 = lp2, s.bp2 = bp2, s.feedback = v;
    }
}

void BFilterTarvo::GetMagnitudeResponse(double* values, int count)
{
    if (values == nullptr || count <= 0)
        return;
    // A closed filter has coefficient 0; the small floor keeps the numerator above zero.
    const double W1 = std::max(static_cast<double>(m_w1), 1e-12);
    const double W2 = m_w1 < 1e-12f ? 1e-12 : static_cast<double>(m_w2);
    const double d1 = m_d1, d2 = m_d2;
    const double A1 = W1 * W1 + W1 * d1 - 2.0, B1 = 1.0 - W1 * d1;
    const double A2 = W2 * W2 + W2 * d2 - 2.0, B2 = 1.0 - W2 * d2;
    // Numerator and denominator are squared magnitudes, so the values are power gains, not
    // amplitudes.
    const double num = std::pow(W1, 4) * std::pow(W2, 4) * d2 * d2;
    const double step = static_cast<double>(m_twoPiOverFs) * 10.0;
    for (int i = 0; i < count; ++i) {
        // The points run from 10 Hz in equal ratios to just below 20 kHz, as 2^10.965784 is about
        // 2000.
        const double w = step * std::pow(2.0, 10.965784 * i / count);
        // 3.14 is just short of Nyquist; points beyond it have no response to show.
        if (w > 3.14) {
            values[i] = static_cast<double>(FLT_MAX);
            continue;
        }
        const std::complex<double> z1 = std::polar(1.0, -w);
        const std::complex<double> z2 = z1 * z1;
        const double den = std::norm(1.0 + A1 * z1 + B1 * z2) * std::norm(1.0 + A2 * z1 + B2 * z2);
        // A stage whose poles sit on the unit circle shows as the largest float, not infinity.
        values[i] = den > num / static_cast<double>(FLT_MAX) ? num / den : static_cast<double>(FLT_MAX);
    }
}

float BFilterTarvo::GetCuttofDisplay2UnityInt(float hz) const
{
    // Pitch 69 is 440 Hz, which maps to (69 - 20) / 100 = 0.49.
    const double pitch = 12.0 * std::log(static_cast<double>(hz)) / std::log(2.0) + 240.0 - 276.376316;
    return ParConv::finiteUnity(ParConv::clamp(static_cast<float>((pitch - 20.0) / 100.0), 0.0f, 1.0f));
}

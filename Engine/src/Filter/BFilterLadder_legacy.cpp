/*
 * A four-stage saturating ladder that runs its stages twice per frame. SetFilterInt turns the
 * smoothed unity values into m_A and m_R; ProcessInt then sends long runs to the four-lane SSE
 * loop and short ones to the scalar loop. Both loops do the same arithmetic and keep their memory
 * in m_channels, so calls may alternate between them and a change to one belongs in the other. The
 * response curve comes from a closed formula, not from the loops.
 */
#include "Engine/Filter/BFilterLadder_legacy.h"

#include "Parameters/BParConversionText.h"
#include "Engine/Voice/BProcessData.h"
#include "dsp/ExpTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr float kTwoPi = 6.283f;
// Keeps decaying states away from denormal floats, which are slow to compute with.
constexpr float kDenormalGuard = 1e-12f;
constexpr float kHoldAbove = 50.0f;
// Equals 50 * (1 - 0.01 * 50), so the curve meets the held level without a jump; change the three
// numbers together.
constexpr float kHold = 25.0f;

// y (1 - 0.01 |y|) up to |y| = 50, where it reaches 25; held at +-25 beyond.
inline float saturate(float y) noexcept
{
    const float a = std::fabs(y);
    return a <= kHoldAbove ? y * (1.0f - 0.01f * a) : (y > 0.0f ? kHold : -kHold);
}

// One stage: input e, state z, g = A / 1.3, c = A - 1; returns the saturated output.
inline float stage(float e, float& z, float g, float c) noexcept
{
    const float v = g * e;
    const float y = z + v;
    // The state is fed by y before saturation; only the returned value is limited. A steady input
    // settles at gain 1.3 g / A = 1, for instance with A = 0.5, g = 0.3846 and c = -0.5.
    z = (0.3f * v - c * y) + kDenormalGuard;
    return saturate(y);
}

#if defined(__SSE__)
inline __m128 saturate4(__m128 y) noexcept
{
    // -0.0f has just the sign bit set, so and-not gives the magnitude and the mask later puts the
    // sign back on the held level.
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 a = _mm_andnot_ps(sign, y);
    const __m128 soft = _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(0.01f), a)));
    const __m128 held = _mm_or_ps(_mm_and_ps(sign, y), _mm_set1_ps(kHold));
    const __m128 inside = _mm_cmple_ps(a, _mm_set1_ps(kHoldAbove));
    // Both results are computed for all lanes and the comparison mask picks one per lane, in place
    // of the scalar branch.
    return _mm_or_ps(_mm_and_ps(inside, soft), _mm_andnot_ps(inside, held));
}

inline __m128 stage4(__m128 e, __m128& z, __m128 g, __m128 c) noexcept
{
    const __m128 v = _mm_mul_ps(g, e);
    const __m128 y = _mm_add_ps(z, v);
    z = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(0.3f), v), _mm_mul_ps(c, y)), _mm_set1_ps(kDenormalGuard));
    return saturate4(y);
}
#endif

} // namespace

void BFilterLadder_legacy::Initialize(float rate)
{
    BFilterBase_MF::Initialize(rate);
    // Reads the rate after the base call has taken it in.
    m_twoPiOverFs = sampleRate > 0.0f ? kTwoPi / sampleRate : 0.0f;
}

void BFilterLadder_legacy::Reset()
{
    // Stage states, previous input and feedback go back to their initial values in every channel,
    // so no tail survives.
    for (auto& ch : m_channels)
        ch = Channel{};
    BFilterBase_MF::Reset();
}

bool BFilterLadder_legacy::GetHasSignal() const
{
    // The last block's output is scanned as well, so a tail still ringing counts as signal.
    return BFilterBase_MF::GetHasSignal() || BlockOutputExceeds(kMaxChannels, kSignalThreshold);
}

void BFilterLadder_legacy::SetFilterInt(float cutoffUnity, float qUnity)
{
    if (!DesignChanged(cutoffUnity, qUnity))
        return;
    const float f = OV::AB::ExpTable::pitchToHz(CutoffPitch(cutoffUnity));
    // Kept for GetCutoffFreq; the loops use m_A.
    cutoffAngle = sampleRate > 0.0f ? static_cast<float>(kPi) * f / sampleRate : 0.0f;
    // Half the angle per frame, since the stages run twice per frame: 1000 Hz at 48000 gives about
    // 0.065. The limit keeps m_A at or below 0.785.
    m_A = 0.5f * std::clamp(f * m_twoPiOverFs, 0.0f, 1.57f);
    // A not-a-number resonance reads as none.
    m_R = 4.0f * (std::isnan(qUnity) ? 0.0f : std::clamp(qUnity, 0.0f, 1.0f));
}

void BFilterLadder_legacy::ProcessInt(BProcessData& data, int first, int count, bool write)
{
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
#if defined(__SSE__)
    if (count >= 32) {
        ProcessInt_SSE(data, first, count, write);
        return;
    }
#endif
    ProcessInt_sca(data, first, count, write);
}

void BFilterLadder_legacy::ProcessInt_sca(BProcessData&, int first, int count, bool write)
{
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
    // 0.7692308 is 1 / 1.3, which offsets the 1 + 0.3 input weight in stage.
    const float g = 0.7692308f * m_A;
    const float c = m_A - 1.0f;
    const float R = m_R;
    const int channels = std::clamp(static_cast<int>(numChannelsIn), 0, kMaxChannels);
    for (int ch = 0; ch < channels; ++ch) {
        const float* src = srcBuf[ch];
        float* dst = dstBuf[ch];
        Channel& s = m_channels[ch];
        float z1 = s.z[0], z2 = s.z[1], z3 = s.z[2], z4 = s.z[3];
        float prev = s.prev, fb = s.feedback;
        for (int n = first; n < first + count; ++n) {
            // A missing source counts as silence but the stages still run, so the tail decays
            // naturally.
            const float x = src != nullptr ? src[n] : 0.0f;
            // First half-step: the input halfway between the last frame and this one, less the
            // feedback left by the last frame.
            float y = stage((x + prev) * 0.5f - fb, z1, g, c);
            y = stage(y, z2, g, c);
            y = stage(y, z3, g, c);
            y = stage(y, z4, g, c);
            // Second half-step, with the frame's own input and the feedback just computed.
            y = stage(x - (R * y + kDenormalGuard), z1, g, c);
            y = stage(y, z2, g, c);
            y = stage(y, z3, g, c);
            y = stage(y, z4, g, c);
            fb = R * y + kDenormalGuard;
            prev = x;
            // The output is the state of the fourth stage, not its saturated result.
            if (dst != nullptr)
                dst[n] = write ? z4 : dst[n] + z4;
        }
        s.z[0] = z1;
        s.z[1] = z2;
        s.z[2] = z3;
        s.z[3] = z4;
        s.prev = prev;
        s.feedback = fb;
    }
}

void BFilterLadder_legacy::ProcessInt_SSE(BProcessData& data, int first, int count, bool write)
{
#if defined(__SSE__)
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
    const __m128 g = _mm_set1_ps(0.7692308f * m_A);
    const __m128 c = _mm_set1_ps(m_A - 1.0f);
    const __m128 R = _mm_set1_ps(m_R);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 guard = _mm_set1_ps(kDenormalGuard);
    const int channels = std::clamp(static_cast<int>(numChannelsIn), 0, kMaxChannels);
    for (int base = 0; base < channels; base += 4) {
        const int lanes = std::min(4, channels - base);
        CopySrcToAuxBuf_SSE(data, base, lanes, count, first);
        // Rows are previous input, the four stages and feedback; columns are channels. Unused
        // lanes stay zero, and the alignment is required by the aligned loads.
        alignas(16) float state[6][4] = {};
        for (int k = 0; k < lanes; ++k) {
            const Channel& s = m_channels[base + k];
            state[0][k] = s.prev;
            for (int i = 0; i < 4; ++i)
                state[1 + i][k] = s.z[i];
            state[5][k] = s.feedback;
        }
        __m128 prev = _mm_load_ps(state[0]);
        __m128 z1 = _mm_load_ps(state[1]), z2 = _mm_load_ps(state[2]);
        __m128 z3 = _mm_load_ps(state[3]), z4 = _mm_load_ps(state[4]);
        __m128 fb = _mm_load_ps(state[5]);
        float* aux = data.auxInterleave;
        for (int n = 0; n < count; ++n) {
            // Aligned access again: auxInterleave must start on a 16-byte boundary. Each frame is
            // read before z4 overwrites it in place.
            const __m128 x = _mm_load_ps(aux + 4 * n);
            __m128 y = stage4(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(x, prev), half), fb), z1, g, c);
            y = stage4(y, z2, g, c);
            y = stage4(y, z3, g, c);
            y = stage4(y, z4, g, c);
            y = stage4(_mm_sub_ps(x, _mm_add_ps(_mm_mul_ps(R, y), guard)), z1, g, c);
            y = stage4(y, z2, g, c);
            y = stage4(y, z3, g, c);
            y = stage4(y, z4, g, c);
            fb = _mm_add_ps(_mm_mul_ps(R, y), guard);
            prev = x;
            _mm_store_ps(aux + 4 * n, z4);
        }
        _mm_store_ps(state[0], prev);
        _mm_store_ps(state[1], z1);
        _mm_store_ps(state[2], z2);
        _mm_store_ps(state[3], z3);
        _mm_store_ps(state[4], z4);
        _mm_store_ps(state[5], fb);
        // Only lanes in use are stored, so a last group with fewer than four channels does not
        // write past them.
        for (int k = 0; k < lanes; ++k) {
            Channel& s = m_channels[base + k];
            s.prev = state[0][k];
            for (int i = 0; i < 4; ++i)
                s.z[i] = state[1 + i][k];
            s.feedback = state[5][k];
        }
        CopyAuxToDestBuf_SSE(data, base, lanes, count, first, write);
    }
#else
    // Without SSE the method still works, through the scalar loop.
    ProcessInt_sca(data, first, count, write);
#endif
}

void BFilterLadder_legacy::GetMagnitudeResponse(double* values, int count)
{
    if (values == nullptr || count <= 0)
        return;
    // Stands in for the reciprocal when the coefficient is zero or nearly so.
    const double invA = m_A <= 1e-12f ? 1e12 : 1.0 / static_cast<double>(m_A);
    const double step = static_cast<double>(m_twoPiOverFs) * 10.0;
    const double R = m_R;
    for (int i = 0; i < count; ++i) {
        // The frequencies run from 10 Hz to just under 20 kHz, evenly spaced in pitch.
        const double x = step * std::pow(2.0, 10.965784 * i / count) * invA;
        const double x2 = x * x;
        const double im = 4.0 * x * (1.0 - x2);
        const double re = (1.0 - x2) * (1.0 - x2) + R - 4.0 * x2;
        // The squared magnitude of (1 + jx)^4 + R. The curve is therefore a power: with R = 0 and
        // x = 1, d is 16 and the value 1/16.
        const double d = im * im + re * re;
        // At full resonance the denominator vanishes at x = 1 (the self-oscillation): shown as
        // the largest float rather than infinity.
        values[i] = d > 1.0 / static_cast<double>(FLT_MAX) ? 1.0 / d : static_cast<double>(FLT_MAX);
    }
}

float BFilterLadder_legacy::GetCuttofDisplay2UnityInt(float hz) const
{
    // Repeats legacyPitchUnity from BFilterBase.cpp without looking at the filter type; the two
    // must agree. 440 Hz gives 0.49.
    const double pitch = 12.0 * std::log(static_cast<double>(hz)) / std::log(2.0) + 240.0 - 276.376316;
    return ParConv::finiteUnity(ParConv::clamp(static_cast<float>((pitch - 20.0) / 100.0), 0.0f, 1.0f));
}

#include "dsp/Limiter.h"

#include "dsp/ExpTable.h"
#include "dsp/FastLn.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

namespace {

// One-pole follower coefficient 1 - 1/(seconds x rate). Before a rate is known (rate 0) the
// follower takes each level at once (0) instead of an infinite coefficient.
float follower(float seconds, float rate) noexcept
{
    const float frames = seconds * rate;
    return frames > 0.0f ? 1.0f - 1.0f / frames : 0.0f;
}

} // namespace

Limiter::Limiter() noexcept { m_Smoother.rampSteps = 0; }

void Limiter::requestRamp() noexcept
{
    m_Smoother.startFlag = true;
    m_Smoother.state = AB::SmoothingToolbox<4>::kWaiting;
}

void Limiter::takeTargets() noexcept
{
    std::copy(std::begin(m_Smoother.targets), std::end(m_Smoother.targets), std::begin(m_Smoother.current));
    requestRamp();
}

bool Limiter::onInit()
{
    m_fInputGainParam = 1.0f;
    m_fReleaseParam = 0.01f;
    m_fOutputGainParam = 1.0f;
    m_fReleaseTime = 0.01f;
    m_Smoother = {};
    m_Smoother.rampSteps = 0;
    return true;
}

bool Limiter::onSetSampleRate(float sampleRate, int blockLength)
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || blockLength <= 0)
        return true;
    m_fSampleRate = sampleRate;
    m_Smoother.setRampTime(0.02f, sampleRate, blockLength);
    m_fFastFall = follower(m_fReleaseTime, sampleRate);
    m_fFastRise = follower(0.005f, sampleRate);
    m_fSlowFall = follower(3.0f, sampleRate);
    m_fSlowRise = follower(15.0f, sampleRate);
    return true;
}

void Limiter::onResume()
{
    takeTargets();
    m_bSuspended = false;
}

void Limiter::onSuspend()
{
    m_bSuspended = true;
    takeTargets();
}

void Limiter::setParameter(unsigned index, float v)
{
    switch (index) {
    case 0:
        m_fInputGainParam = v;
        m_Smoother.targets[0] = dBToGain((1.0f - v) * 40.0f);
        requestRamp();
        break;
    case 1:
        m_fReleaseParam = v;
        m_fReleaseTime = 6.0f * v < 0.001f ? 0.001f : 6.0f * v;
        m_fFastFall = follower(m_fReleaseTime, m_fSampleRate);
        break;
    case 2:
        m_fOutputGainParam = v;
        m_Smoother.targets[1] = dBToGain((1.0f - v) * -40.0f);
        requestRamp();
        break;
    case 3: m_bSideChain = v > 0.5f; break;
    case 4: m_bInstantAttack = v >= 0.5f; break;
    default: break;
    }
    if (m_bSuspended)
        takeTargets();
}

float Limiter::getParameter(unsigned index) const
{
    switch (index) {
    case 0: return m_fInputGainParam;
    case 1: return m_fReleaseParam;
    case 2: return m_fOutputGainParam;
    case 3: return m_bSideChain ? 1.0f : 0.0f;
    case 4: return m_bInstantAttack ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

template <bool SideChain, bool InstantAttack>
void Limiter::process(const float* const* in, float* const* out, unsigned frames) noexcept
{
    const float* detL = in[SideChain ? 2 : 0];
    const float* detR = in[SideChain ? 3 : 1];
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    float fast = m_fEnvFast, slow = m_fEnvSlow;
    const float fastRise = m_fFastRise, fastFall = m_fFastFall, slowRise = m_fSlowRise, slowFall = m_fSlowFall;
    float cur[4], inc[4];
    std::copy(m_Smoother.current, m_Smoother.current + 4, cur);
    std::copy(m_Smoother.increments, m_Smoother.increments + 4, inc);

    // In chunks: the gains and levels of a chunk first (the logarithms vectorise), then the two
    // followers frame by frame, then the gains applied. Each frame's inputs are read before its
    // outputs are written, so in and out may be the same arrays.
    constexpr unsigned kChunk = 32;
    alignas(64) float gIn[kChunk], gOut[kChunk], level[kChunk], gain[kChunk];
    for (unsigned start = 0; start < frames; start += kChunk) {
        const unsigned count = std::min(kChunk, frames - start);
        for (unsigned i = 0; i < count; ++i) {
            cur[0] += inc[0];
            cur[1] += inc[1];
            cur[2] += inc[2];
            cur[3] += inc[3];
            gIn[i] = cur[0];
            gOut[i] = cur[1];
        }
        unsigned i = 0;
#if defined(__SSE2__)
        const __m128 sign = _mm_set1_ps(-0.0f), tiny = _mm_set1_ps(1e-12f), floor = _mm_set1_ps(kLevelFloor);
        for (; i + 4 <= count; i += 4) {
            const __m128 g = _mm_load_ps(gIn + i);
            const __m128 mL = _mm_andnot_ps(sign, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(detL + start + i), g), tiny));
            const __m128 mR = _mm_andnot_ps(sign, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(detR + start + i), g), tiny));
            const __m128 peak = _mm_max_ps(_mm_max_ps(mR, mL), floor);
            _mm_store_ps(level + i, _mm_mul_ps(_mm_set1_ps(8.68589f), fastLn4(peak)));
        }
#endif
        for (; i < count; ++i) {
            const float mL = std::fabs(detL[start + i] * gIn[i] + 1e-12f);
            const float mR = std::fabs(detR[start + i] * gIn[i] + 1e-12f);
            // The floor keeps a detector that cancels the 1e-12 exactly (or nearly) away from
            // ln(0) = -inf, which would turn the followers into NaN for good.
            const float peak = maxps(maxps(mR, mL), kLevelFloor);
            level[i] = 8.68589f * fastLn(peak);
        }
        for (unsigned i = 0; i < count; ++i) {
            const float lvl = level[i];
            if constexpr (InstantAttack)
                fast = selectGreater(lvl, fast, lvl, (fast - lvl) * fastFall + lvl);
            else
                fast = (fast - lvl) * selectGreater(lvl, fast, fastRise, fastFall) + lvl;
            slow = (slow - lvl) * selectGreater(lvl, slow, slowRise, slowFall) + lvl;
            gain[i] = std::min(0.0f - std::max(slow, fast), 0.0f);
        }
        // The gains in dB to factors, apart from the followers' chain so the lookups overlap.
        for (unsigned i = 0; i < count; ++i)
            gain[i] = dBToGain(gain[i]);
        i = 0;
#if defined(__SSE2__)
        const __m128 lo = _mm_set1_ps(-kClip), hi = _mm_set1_ps(kClip);
        for (; i + 4 <= count; i += 4) {
            const __m128 l = _mm_loadu_ps(inL + start + i), r = _mm_loadu_ps(inR + start + i);
            const __m128 a = SideChain ? _mm_load_ps(gIn + i) : _mm_set1_ps(1.0f);
            // (x a) G g_out in this order, as the frame loop below.
            const __m128 ol = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(l, a), _mm_load_ps(gain + i)), _mm_load_ps(gOut + i));
            const __m128 orr = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(r, a), _mm_load_ps(gain + i)), _mm_load_ps(gOut + i));
            _mm_storeu_ps(outL + start + i, _mm_min_ps(_mm_max_ps(ol, lo), hi));
            _mm_storeu_ps(outR + start + i, _mm_min_ps(_mm_max_ps(orr, lo), hi));
        }
#endif
        for (; i < count; ++i) {
            const float a = SideChain ? gIn[i] : 1.0f;
            const float l = inL[start + i], r = inR[start + i];
            outL[start + i] = clip(l * a * gain[i] * gOut[i]);
            outR[start + i] = clip(r * a * gain[i] * gOut[i]);
        }
    }
    std::copy(cur, cur + 4, m_Smoother.current);
    m_fEnvFast = fast;
    m_fEnvSlow = slow;
}

void Limiter::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    if (frames == 0 || in == nullptr || out == nullptr)
        return;
    const bool key = m_bSideChain && m_bKeyInputs;
    if (frames == 1) {
        if (key)
            m_bInstantAttack ? processFrame<true, true>(in, out) : processFrame<true, false>(in, out);
        else
            m_bInstantAttack ? processFrame<false, true>(in, out) : processFrame<false, false>(in, out);
        return;
    }
    if (key)
        m_bInstantAttack ? process<true, true>(in, out, frames) : process<true, false>(in, out, frames);
    else
        m_bInstantAttack ? process<false, true>(in, out, frames) : process<false, false>(in, out, frames);
}

} // namespace OV::DSP

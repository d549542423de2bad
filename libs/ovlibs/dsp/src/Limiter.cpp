#include "dsp/Limiter.h"

#include "dsp/ExpTable.h"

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

float Limiter::dBToGain(float dB) noexcept
{
    const float i = dB * 9.965784f + 1200.0f;
    const auto& table = AB::ExpTable::m_fExpTable;
    if (i >= 2400.0f)
        return table[2400][0];
    if (!(i > -1.0f))
        return 0.0f;
    const int n = static_cast<int>(i);
    return table[n][0] + (i - static_cast<float>(n)) * table[n][1];
}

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
    for (unsigned i = 0; i < frames; ++i) {
        m_Smoother.advance();
        const float gIn = m_Smoother.current[0];
        const float gOut = m_Smoother.current[1];
        const float mL = std::fabs(detL[i] * gIn + 1e-12f);
        const float mR = std::fabs(detR[i] * gIn + 1e-12f);
        const float lvl = 8.68589f * std::log(std::max(mR, mL));
        if constexpr (InstantAttack)
            fast = lvl > fast ? lvl : (fast - lvl) * fastFall + lvl;
        else
            fast = (fast - lvl) * (lvl > fast ? fastRise : fastFall) + lvl;
        slow = (slow - lvl) * (lvl > slow ? slowRise : slowFall) + lvl;
        const float gain = dBToGain(std::min(0.0f - std::max(slow, fast), 0.0f));
        const float a = SideChain ? gIn : 1.0f;
        const float l = inL[i], r = inR[i];
        outL[i] = std::min(std::max(l * a * gain * gOut, -kClip), kClip);
        outR[i] = std::min(std::max(r * a * gain * gOut, -kClip), kClip);
    }
    m_fEnvFast = fast;
    m_fEnvSlow = slow;
}

void Limiter::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    if (frames == 0 || in == nullptr || out == nullptr)
        return;
    const bool key = m_bSideChain && m_bKeyInputs;
    if (key)
        m_bInstantAttack ? process<true, true>(in, out, frames) : process<true, false>(in, out, frames);
    else
        m_bInstantAttack ? process<false, true>(in, out, frames) : process<false, false>(in, out, frames);
}

} // namespace OV::DSP

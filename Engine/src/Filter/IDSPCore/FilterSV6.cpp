#include "Engine/Filter/IDSPCore/FilterSV6.h"

#include "Engine/Filter/BFilterBase.h"

#include <algorithm>
#include <cmath>

namespace OV::TESSORAFX {

bool FilterSV6::onInit()
{
    std::fill(std::begin(m_params), std::end(m_params), 0.0f);
    m_smooth = {};
    m_smooth.targets[kLaneOutGain] = 1.0f;
    setFilterType(static_cast<tFilterTypes>(m_type));
    onReset();
    return true;
}

bool FilterSV6::onSetSampleRate(float rate, int period)
{
    storeRate(rate, period);
    m_smooth.setRampTime(0.002f, m_sampleRate, m_controlPeriod);
    deriveCutoff();
    m_smooth.jumpToTargets();
    return true;
}

void FilterSV6::onResume()
{
    m_suspended = false;
    m_smooth.jumpToTargets();
    m_smooth.startFlag = true;
}

void FilterSV6::onReset()
{
    for (auto& ch : m_state)
        ch[0] = ch[1] = ch[2] = SV::StageState{};
}

void FilterSV6::processControlRate() { m_smooth.onControlRate(); }

void FilterSV6::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    constexpr int kLanes = OV::AB::SmoothingToolbox<4>::kLanes;
    const unsigned channels = channelsToRun();
    float lane[kLanes];
    for (unsigned c = 0; c < channels; ++c) {
        std::copy(std::begin(m_smooth.current), std::end(m_smooth.current), lane);
        SV::StageState* s = m_state[c];
        SV::StageState s0 = s[0], s1 = s[1], s2 = s[2];
        const float* x = in[c];
        float* y = out[c];
        for (unsigned i = 0; i < frames; ++i) {
            for (int l = 0; l < kLanes; ++l)
                lane[l] += m_smooth.increments[l];
            const SV::StageCoefs k = SV::stageCoefs(lane[kLaneG], 2.0f * (1.0f - lane[kLaneResonance]));
            const float limit = lane[kLaneLimit];
            const float v0 = x[i];
            const float v1 = SV::mix(SV::stageTick(s0, v0, k, limit), m_modes, v0);
            const float v2 = SV::mix(SV::stageTick(s1, v1, k, limit), m_modes, v1);
            y[i] = SV::mix(SV::stageTick(s2, v2, k, limit), m_modes, v2) * lane[kLaneOutGain];
        }
        SV::flushTiny(s0);
        SV::flushTiny(s1);
        SV::flushTiny(s2);
        s[0] = s0;
        s[1] = s1;
        s[2] = s2;
        if (c + 1 == channels)
            std::copy(lane, lane + kLanes, m_smooth.current);
    }
}

void FilterSV6::markDirty()
{
    m_smooth.startFlag = true;
    m_smooth.state = OV::AB::SmoothingToolbox<4>::kWaiting;
}

void FilterSV6::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    if (index == kCutoff) {
        setParamCutoff(value);
        return;
    }
    m_params[index] = value;
    if (index == kResonance) {
        deriveResonance();
        markDirty();
    } else {
        setFilterType(static_cast<tFilterTypes>(static_cast<int>(std::nearbyint(3.0f * SV::unitClamp(value)))));
    }
}

void FilterSV6::setParamCutoff(float u)
{
    m_params[kCutoff] = u;
    deriveCutoff();
    markDirty();
}

float FilterSV6::getParameter(unsigned index) const
{
    return index < kNumParameters ? UnityToNat(static_cast<int>(index), m_params[index]) : -1.0f;
}

void FilterSV6::clone(const IDSPCore4Tessora* other)
{
    const auto* o = static_cast<const FilterSV6*>(other);
    std::copy(std::begin(o->m_params), std::end(o->m_params), std::begin(m_params));
    std::copy(std::begin(o->m_smooth.targets), std::end(o->m_smooth.targets), std::begin(m_smooth.targets));
    m_resScale = o->m_resScale;
    setFilterType(static_cast<tFilterTypes>(o->m_type));
    markDirty();
}

void FilterSV6::setFilterType(tFilterTypes type)
{
    m_type = std::clamp(static_cast<int>(type), 0, 3);
    m_modes = {};
    switch (m_type) {
    case kLowPass: m_modes.lp = 1.0f; break;
    case kBandPass: m_modes.bp = 1.0f; break;
    case kHighPass: m_modes.hp = 1.0f; break;
    default: m_modes.notch = 1.0f; break;
    }
}

void FilterSV6::deriveCutoff()
{
    const float pitch = std::min(115.0f * SV::unitClamp(m_params[kCutoff]) + 20.0f, 160.0f);
    m_smooth.targets[kLaneG] = SV::cutoffCoef(Pitch::hz(pitch), m_invSampleRate);
    const float q = std::min(pitch, 128.0f) / 128.0f;
    m_smooth.targets[kLaneLimit] = 1600.0f - 1576.0f * q * (2.0f - q);
    // 1 - 0.985 in single precision, as the scale has always been computed.
    constexpr float kDrop = 1.0f - 0.985f;
    m_resScale = 1.0f - kDrop * (std::clamp(pitch, 90.0f, 128.0f) - 90.0f) / 38.0f;
    deriveResonance();
}

void FilterSV6::deriveResonance()
{
    const float e = m_resScale * resonanceOf(SV::unitClamp(m_params[kResonance]));
    float w, c;
    switch (m_type) {
    case kBandPass:
        w = 2.0f - e;
        c = 0.991f;
        break;
    case kNotch:
        w = 1.5f - 0.5f * std::fabs(e);
        c = 0.988f;
        break;
    default:
        w = 1.25f - 0.25f * std::fabs(e);
        c = 0.97f;
        break;
    }
    m_smooth.targets[kLaneResonance] = e;
    m_smooth.targets[kLaneOutGain] = 1.0f - e * w * c;
}

void FilterSV6::getMagnitudeResponse(double* values, int count) const
{
    const double w = 2.0 * BFilterBase::kPi * SVCutoff::hz(SV::unitClamp(m_params[kCutoff]));
    const double d = 2.0 * (1.0 - m_resScale * resonanceOf(SV::unitClamp(m_params[kResonance])));
    const double gain = m_smooth.targets[kLaneOutGain];
    for (int i = 0; i < count; ++i) {
        const double m = SV::stageMagnitude(w, d, m_modes, SV::displayHz(i, count));
        values[i] = gain * m * m * m;
    }
}

} // namespace OV::TESSORAFX

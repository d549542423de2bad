#include "Engine/Filter/IDSPCore/FilterSV2.h"

#include "Engine/Filter/BFilterBase.h"

#include <algorithm>
#include <cmath>

namespace OV::TESSORAFX {

bool FilterSV2::onInit()
{
    std::fill(std::begin(m_params), std::end(m_params), 0.0f);
    m_smooth = {};
    m_smooth.targets[kLaneInputGain] = 1.0f;
    onReset();
    return true;
}

bool FilterSV2::onSetSampleRate(float rate, int period)
{
    storeRate(rate, period);
    m_smooth.setRampTime(0.002f, m_sampleRate, m_controlPeriod);
    deriveCutoff();
    m_smooth.jumpToTargets();
    return true;
}

void FilterSV2::onResume()
{
    m_suspended = false;
    m_smooth.jumpToTargets();
    m_smooth.startFlag = true;
}

void FilterSV2::onReset() { std::fill(std::begin(m_state), std::end(m_state), SV::StageState{}); }

void FilterSV2::processControlRate() { m_smooth.onControlRate(); }

void FilterSV2::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    constexpr int kLanes = OV::AB::SmoothingToolbox<5>::kLanes;
    const unsigned channels = channelsToRun();
    float lane[kLanes];
    for (unsigned c = 0; c < channels; ++c) {
        // Every channel sees the same ramp; only the last one moves the stored values on.
        std::copy(std::begin(m_smooth.current), std::end(m_smooth.current), lane);
        SV::StageState s = m_state[c];
        const float* x = in[c];
        float* y = out[c];
        for (unsigned i = 0; i < frames; ++i) {
            for (int l = 0; l < kLanes; ++l)
                lane[l] += m_smooth.increments[l];
            const float v = x[i] * lane[kLaneInputGain];
            const float limit = std::max(lane[kLaneLimit], 1e-20f);
            const SV::StageCoefs k = SV::stageCoefs(lane[kLaneG], 2.0f * (1.0f - lane[kLaneResonance]));
            y[i] = SV::mix(SV::stageTick(s, v, k, limit), m_modes, v) * lane[kLaneOutGain];
        }
        SV::flushTiny(s);
        m_state[c] = s;
        if (c + 1 == channels)
            std::copy(lane, lane + kLanes, m_smooth.current);
    }
}

void FilterSV2::markDirty()
{
    m_smooth.startFlag = true;
    m_smooth.state = OV::AB::SmoothingToolbox<5>::kWaiting;
}

void FilterSV2::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    m_params[index] = value;
    switch (index) {
    case kInputGain:
        m_smooth.targets[kLaneInputGain] = OV::AB::ExpTable::dBToGain(12.0 * SV::unitClamp(value));
        markDirty();
        break;
    case kCutoff:
        deriveCutoff();
        markDirty();
        break;
    case kResonance:
        deriveResonance();
        markDirty();
        break;
    default:
        setFilterType(static_cast<tFilterTypes>(static_cast<int>(std::nearbyint(2.0f * SV::unitClamp(value)))));
        break;
    }
}

float FilterSV2::getParameter(unsigned index) const
{
    return index < kNumParameters ? UnityToNat(static_cast<int>(index), m_params[index]) : -1.0f;
}

void FilterSV2::clone(const IDSPCore4Tessora* other)
{
    const auto* o = static_cast<const FilterSV2*>(other);
    std::copy(std::begin(o->m_params), std::end(o->m_params), std::begin(m_params));
    std::copy(std::begin(o->m_smooth.targets), std::end(o->m_smooth.targets), std::begin(m_smooth.targets));
    setFilterType(static_cast<tFilterTypes>(o->m_type));
    markDirty();
}

void FilterSV2::setFilterType(tFilterTypes type)
{
    m_type = std::clamp(static_cast<int>(type), 0, 2);
    m_modes = {};
    if (m_type == kLowPass)
        m_modes.lp = 1.0f;
    else if (m_type == kBandPass)
        m_modes.bp = 1.0f;
    else
        m_modes.hp = 1.0f;
}

void FilterSV2::deriveCutoff()
{
    const double pitch = std::min(115.0 * SV::unitClamp(m_params[kCutoff]) + 20.0, 160.0);
    m_smooth.targets[kLaneG] = SV::cutoffCoef(Pitch::hz(pitch), m_invSampleRate);
    m_smooth.targets[kLaneLimit] = 600.0f - 576.0f * std::clamp(static_cast<float>(pitch) / 134.0f, 0.0f, 1.0f);
}

void FilterSV2::deriveResonance()
{
    const float r = SV::resonanceOf(SV::unitClamp(m_params[kResonance]));
    m_smooth.targets[kLaneResonance] = r;
    m_smooth.targets[kLaneOutGain] = 1.0f - 0.5f * r * r * r * r * r;
}

void FilterSV2::getMagnitudeResponse(double* values, int count) const
{
    const double w = 2.0 * BFilterBase::kPi * SVCutoff::hz(SV::unitClamp(m_params[kCutoff]));
    const double d = 2.0 * (1.0 - SV::resonanceOf(SV::unitClamp(m_params[kResonance])));
    const double gain = m_smooth.targets[kLaneOutGain];
    for (int i = 0; i < count; ++i)
        values[i] = gain * SV::stageMagnitude(w, d, m_modes, SV::displayHz(i, count));
}

} // namespace OV::TESSORAFX

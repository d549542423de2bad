/*
 * One resonant state-variable stage per channel, with a gain ahead of it and a resonance-dependent
 * gain behind it. Each parameter updates its own lane targets, which the audio loop reads per
 * frame, so cutoff and resonance can be derived separately. The type selects which tap is heard
 * and changes at once, outside the ramped lanes.
 */
#include "Engine/Filter/IDSPCore/FilterSV2.h"

#include "Engine/Filter/BFilterBase.h"

#include <algorithm>
#include <cmath>

namespace OV::TESSORAFX {

bool FilterSV2::onInit()
{
    clearValues();
    // Unity matches what kInputGain at zero yields, 0 dB, so the signal passes at its own level
    // before that parameter is first set.
    m_smooth.targets[kLaneInputGain] = 1.0f;
    onReset();
    return true;
}

void FilterSV2::onReset() { std::fill(std::begin(m_state), std::end(m_state), SV::StageState{}); }

void FilterSV2::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    runChannels(m_state, in, out, frames, [this](SV::StageState& s, float x, const float* lane, unsigned) {
        const float v = x * lane[kLaneInputGain];
        // Keeps the limit above zero even while its lane still reads zero.
        const float limit = std::max(lane[kLaneLimit], 1e-20f);
        // The damping is 2 without resonance and shrinks towards 0 as resonance nears 1; a
        // resonance of 0.9 gives 0.2.
        const SV::StageCoefs k = SV::stageCoefs(lane[kLaneG], 2.0f * (1.0f - lane[kLaneResonance]));
        return SV::mix(SV::stageTick(s, v, k, limit), m_modes, v) * lane[kLaneOutGain];
    });
}

void FilterSV2::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    m_params[index] = value;
    switch (index) {
    case kInputGain:
        // The range is 0 to 12 dB, so 0.5 means 6 dB, roughly a doubling.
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
        setFilterType(static_cast<tFilterTypes>(SV::typeOf(value, 2)));
        break;
    }
}

void FilterSV2::clone(const IDSPCore4Tessora* other)
{
    const FilterSV2& o = copyValues(other);
    setFilterType(static_cast<tFilterTypes>(o.m_type));
    markDirty();
}

void FilterSV2::setFilterType(tFilterTypes type)
{
    m_type = std::clamp(static_cast<int>(type), 0, 2);
    m_modes = SV::singleTap(m_type);
}

void FilterSV2::deriveCutoff()
{
    const double pitch = std::min(115.0 * SV::unitClamp(m_params[kCutoff]) + 20.0, 160.0);
    m_smooth.targets[kLaneG] = SV::cutoffCoef(Pitch::hz(pitch), m_invSampleRate);
    // High cutoffs get a lower limit: 312 at pitch 67, and 24 from pitch 134 upwards.
    m_smooth.targets[kLaneLimit] = 600.0f - 576.0f * std::clamp(static_cast<float>(pitch) / 134.0f, 0.0f, 1.0f);
}

void FilterSV2::deriveResonance()
{
    const float r = SV::resonanceOf(SV::unitClamp(m_params[kResonance]));
    m_smooth.targets[kLaneResonance] = r;
    // The fifth power leaves moderate settings nearly untouched and cuts strong ones: r = 0.5
    // gives about 0.98, r = 0.9 about 0.70.
    m_smooth.targets[kLaneOutGain] = 1.0f - 0.5f * r * r * r * r * r;
}

void FilterSV2::getMagnitudeResponse(double* values, int count) const
{
    const double w = SV::displayOmega(m_params[kCutoff]);
    const double d = 2.0 * (1.0 - SV::resonanceOf(SV::unitClamp(m_params[kResonance])));
    // The target is read, not the ramped value, so the curve shows the settled level. The input
    // gain is left out of it.
    const double gain = m_smooth.targets[kLaneOutGain];
    for (int i = 0; i < count; ++i)
        values[i] = gain * SV::stageMagnitude(w, d, m_modes, SV::displayHz(i, count));
}

} // namespace OV::TESSORAFX

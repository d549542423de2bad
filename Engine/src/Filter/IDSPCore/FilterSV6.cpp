/*
 * Three identical state-variable stages in series per channel, sharing one set of coefficients,
 * one limit and one tap. The cutoff also scales the resonance through m_resScale, so deriving the
 * cutoff always ends by deriving the resonance again. The output gain then follows from that
 * scaled resonance and the type. Since the stages are equal, the response curve is the cube of a
 * single stage's magnitude.
 */
#include "Engine/Filter/IDSPCore/FilterSV6.h"

#include "Engine/Filter/BFilterBase.h"

#include <algorithm>
#include <cmath>

namespace OV::TESSORAFX {

bool FilterSV6::onInit()
{
    clearValues();
    m_smooth.targets[kLaneOutGain] = 1.0f;
    setFilterType(static_cast<tFilterTypes>(m_type));
    onReset();
    return true;
}

void FilterSV6::onReset() { std::fill(std::begin(m_state), std::end(m_state), Stages{}); }

void FilterSV6::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    runChannels(m_state, in, out, frames, [this](Stages& s, float v0, const float* lane, unsigned) {
        // One design serves the three stages, which differ only in their stored state and input.
        const SV::StageCoefs k = SV::stageCoefs(lane[kLaneG], 2.0f * (1.0f - lane[kLaneResonance]));
        const float limit = lane[kLaneLimit];
        const float v1 = SV::mix(SV::stageTick(s[0], v0, k, limit), m_modes, v0);
        const float v2 = SV::mix(SV::stageTick(s[1], v1, k, limit), m_modes, v1);
        return SV::mix(SV::stageTick(s[2], v2, k, limit), m_modes, v2) * lane[kLaneOutGain];
    });
}

void FilterSV6::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    // Handled before the common store because setParamCutoff stores the value itself and can also
    // be called directly.
    if (index == kCutoff) {
        setParamCutoff(value);
        return;
    }
    m_params[index] = value;
    if (index == kResonance) {
        deriveResonance();
        markDirty();
    } else {
        setFilterType(static_cast<tFilterTypes>(SV::typeOf(value, 3)));
    }
}

void FilterSV6::setParamCutoff(float u)
{
    m_params[kCutoff] = u;
    deriveCutoff();
    markDirty();
}

void FilterSV6::clone(const IDSPCore4Tessora* other)
{
    const FilterSV6& o = copyValues(other);
    // Copied by hand because no cutoff derivation runs here, and both the response curve and a
    // later resonance change read it.
    m_resScale = o.m_resScale;
    setFilterType(static_cast<tFilterTypes>(o.m_type));
    markDirty();
}

void FilterSV6::setFilterType(tFilterTypes type)
{
    m_type = std::clamp(static_cast<int>(type), 0, 3);
    m_modes = SV::singleTap(m_type);
}

void FilterSV6::deriveCutoff()
{
    const float pitch = std::min(115.0f * SV::unitClamp(m_params[kCutoff]) + 20.0f, 160.0f);
    m_smooth.targets[kLaneG] = SV::cutoffCoef(Pitch::hz(pitch), m_invSampleRate);
    const float q = std::min(pitch, 128.0f) / 128.0f;
    // Falls quickly at first and levels out at the top: pitch 64 gives 418, and pitch 128 or more
    // gives 24.
    m_smooth.targets[kLaneLimit] = 1600.0f - 1576.0f * q * (2.0f - q);
    // 1 - 0.985 in single precision, as the scale has always been computed.
    constexpr float kDrop = 1.0f - 0.985f;
    // Full resonance up to pitch 90, then a slight reduction: 0.9925 at pitch 109 and 0.985 from
    // 128 on.
    m_resScale = 1.0f - kDrop * (std::clamp(pitch, 90.0f, 128.0f) - 90.0f) / 38.0f;
    // Needed because the resonance and output gain targets both contain the scale just changed.
    deriveResonance();
}

void FilterSV6::deriveResonance()
{
    // getMagnitudeResponse repeats this product for its damping; the two must change together or
    // the curve departs from the sound.
    const float e = m_resScale * resonanceOf(SV::unitClamp(m_params[kResonance]));
    float w, c;
    switch (m_type) {
    case kBandPass:
        // In each case w reaches 1 at e = 1, leaving a gain of 1 - c, which is small but above
        // zero. For band-pass, e = 0.5 gives w = 1.5 and a gain of about 0.257; the default case
        // gives about 0.454 there.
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
    const double w = SV::displayOmega(m_params[kCutoff]);
    const double d = 2.0 * (1.0 - m_resScale * resonanceOf(SV::unitClamp(m_params[kResonance])));
    const double gain = m_smooth.targets[kLaneOutGain];
    for (int i = 0; i < count; ++i) {
        const double m = SV::stageMagnitude(w, d, m_modes, SV::displayHz(i, count));
        values[i] = gain * m * m * m;
    }
}

} // namespace OV::TESSORAFX

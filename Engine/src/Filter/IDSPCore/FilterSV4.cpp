/*
 * Two state-variable stages in series per channel, both using the same tap and cutoff, with the
 * second stage's resonance scaled by kSecondStage. Cutoff and resonance each derive their own
 * targets, and the audio loop follows them through the lanes. The type picks both the tap and an
 * entry of the gain table, so it has to stay within 0 to 3. The response curve multiplies the two
 * stage magnitudes.
 */
#include "Engine/Filter/IDSPCore/FilterSV4.h"

#include "Engine/Filter/BFilterBase.h"

#include <algorithm>
#include <cmath>

namespace OV::TESSORAFX {

namespace {
// Output gain 1 - r v, v by type: low-pass, band-pass, high-pass, notch.
constexpr float kGainFactor[4] = {0.77f, 0.9334f, 0.77f, 0.88f};
} // namespace

bool FilterSV4::onInit()
{
    clearValues();
    m_smooth.targets[kLaneOutGain] = 1.0f;
    // Rebuilds m_modes from the type already held, so that the tap choice is valid before the
    // first block.
    setFilterType(static_cast<tFilterTypes>(m_type));
    onReset();
    return true;
}

void FilterSV4::onReset() { std::fill(std::begin(m_state), std::end(m_state), Stages{}); }

void FilterSV4::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    // The stage coefficients are designed at the first frame of each channel pass and again only
    // when the resonance moves; a cutoff ramp alone reuses them, with the moving g in the taps.
    SV::StageCoefs k1{}, k2{};
    // The starting value has no effect, because frame 0 of each channel designs the coefficients
    // regardless.
    float lastR = 0.0f;
    runChannels(m_state, in, out, frames, [&](Stages& s, float v, const float* lane, unsigned i) {
        const float g = lane[kLaneG];
        const float r = lane[kLaneResonance];
        // k1 and k2 are shared by the channels, so frame 0 must design them again; otherwise a
        // channel would start with what the previous one left at the end of its ramp.
        if (i == 0 || r != lastR) {
            k1 = SV::stageCoefs(g, 2.0f * (1.0f - r));
            k2 = SV::stageCoefs(g, 2.0f * (1.0f - kSecondStage * r));
            lastR = r;
        }
        // Has to follow the design step and run on every frame, as this is how a moving cutoff
        // reaches the taps between designs.
        k1.g = k2.g = g;
        const float limit = lane[kLaneLimit];
        const float u = SV::mix(SV::stageTick(s[0], v, k1, limit), m_modes, v);
        // The second stage takes u both as its input and as the dry signal of its mix, which makes
        // the pair a true series.
        return SV::mix(SV::stageTick(s[1], u, k2, limit), m_modes, u) * lane[kLaneOutGain];
    });
}

void FilterSV4::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    m_params[index] = value;
    if (index == kCutoff) {
        deriveCutoff();
        markDirty();
    } else if (index == kResonance) {
        deriveResonance();
        markDirty();
    } else {
        setFilterType(static_cast<tFilterTypes>(SV::typeOf(value, 3)));
    }
}

void FilterSV4::clone(const IDSPCore4Tessora* other)
{
    const FilterSV4& o = copyValues(other);
    setFilterType(static_cast<tFilterTypes>(o.m_type));
    markDirty();
}

void FilterSV4::setFilterType(tFilterTypes type)
{
    // The clamp also protects deriveResonance, which indexes the four-entry gain table with
    // m_type.
    m_type = std::clamp(static_cast<int>(type), 0, 3);
    m_modes = SV::singleTap(m_type);
}

void FilterSV4::deriveCutoff()
{
    const float pitch = 115.0f * SV::unitClamp(m_params[kCutoff]) + 20.0f;
    m_smooth.targets[kLaneG] = SV::cutoffCoef(Pitch::hz(pitch), m_invSampleRate);
    const float q = std::min(pitch, 134.0f) / 134.0f;
    // A curved fall that is steeper at low pitches: pitch 67 gives q = 0.5 and a limit of 622.5,
    // and pitch 134 or more gives 36.
    m_smooth.targets[kLaneLimit] = 1600.0f - 1564.0f * q * (1.5f - 0.5f * std::fabs(q));
}

void FilterSV4::deriveResonance()
{
    const float r = SV::resonanceOf(SV::unitClamp(m_params[kResonance]));
    m_smooth.targets[kLaneResonance] = r;
    // With type 0 and r = 0.5 the gain is 1 - 0.385 = 0.615. Every factor is below 1, so the gain
    // stays positive for r up to 1.
    m_smooth.targets[kLaneOutGain] = 1.0f - r * kGainFactor[m_type];
}

void FilterSV4::getMagnitudeResponse(double* values, int count) const
{
    const double w = SV::displayOmega(m_params[kCutoff]);
    const double r = SV::resonanceOf(SV::unitClamp(m_params[kResonance]));
    const double gain = m_smooth.targets[kLaneOutGain];
    for (int i = 0; i < count; ++i) {
        const double hz = SV::displayHz(i, count);
        // Magnitudes of stages in series simply multiply, so no complex product is needed here.
        values[i] = gain * SV::stageMagnitude(w, 2.0 * (1.0 - r), m_modes, hz) *
                    SV::stageMagnitude(w, 2.0 * (1.0 - kSecondStage * r), m_modes, hz);
    }
}

} // namespace OV::TESSORAFX

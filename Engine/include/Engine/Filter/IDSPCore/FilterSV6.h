#pragma once
// OV::TESSORAFX::FilterSV6: the six-pole state-variable core ("SV LP6", "SV BP6", "SV HP6",
// "SV Notch 6"): three equal trapezoidal stages in series whose resonance is scaled down towards
// high cutoffs. Parameters: 0 cutoff (pitch 115 u + 20), 1 resonance (1 - (1 - 0.96 u)^3),
// 2 type (3 u rounded). Values ramp over 2 ms. Embedded in its engine filter; every call on the
// thread that processes that filter.

#include "Engine/Filter/IDSPCore/FilterSVCommon.h"

namespace OV::TESSORAFX {

class alignas(16) FilterSV6 : public SVCore<FilterSV6, 3, 4> {
public:
    enum tParameters : int { kCutoff = 0, kResonance = 1, kType = 2 };
    enum tFilterTypes : int { kLowPass = 0, kBandPass = 1, kHighPass = 2, kNotch = 3 };
    enum : int { kLaneG = 0, kLaneResonance = 1, kLaneOutGain = 2, kLaneLimit = 3 };
    static constexpr unsigned kNumParameters = 3;
    static constexpr unsigned kCutoffIndex = kCutoff;
    static constexpr unsigned kResonanceIndex = kResonance;
    static constexpr float kRampSeconds = 0.002f;

    // Cutoff in Hz, resonance r (at most 0.999936), type 3 u; -1 for other indexes.
    static float UnityToNat(int index, float u)
    {
        switch (index) {
        case kCutoff: return SVCutoff::hz(u);
        case kResonance: return resonanceOf(u);
        case kType: return 3.0f * u;
        default: return -1.0f;
        }
    }
    static float NatToUnity(int index, float x) { return index == kCutoff ? SVCutoff::unity(x) : -1.0f; }
    static float resonanceOf(float u)
    {
        const float a = 1.0f - 0.96f * u;
        return 1.0f - a * a * a;
    }

    bool onInit() override;
    void onReset() override;
    // [audio]
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void setParameter(unsigned index, float value) override;
    void clone(const IDSPCore4Tessora* other) override;

    // The cutoff with what depends on it: g, state limit, the resonance scale and through it the
    // effective resonance and output gain.
    void setParamCutoff(float u);
    // Changes the taps only; the output gain follows at the next cutoff or resonance change.
    void setFilterType(tFilterTypes type);
    int filterType() const noexcept { return m_type; }
    float resonanceScale() const noexcept { return m_resScale; }
    // [control] Magnitudes of the three stages' analogue prototype on the display grid, times
    // the output gain.
    void getMagnitudeResponse(double* values, int count) const;

private:
    friend SVCore;
    void deriveCutoff();
    void deriveResonance();

    int m_type = 0;
    float m_resScale = 1.0f;
    SV::Modes m_modes;
    using Stages = std::array<SV::StageState, 3>;
    Stages m_state[SV::kMaxChannels];
};

} // namespace OV::TESSORAFX

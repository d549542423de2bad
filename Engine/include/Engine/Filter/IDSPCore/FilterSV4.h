#pragma once
// OV::TESSORAFX::FilterSV4: the four-pole state-variable core ("SV LP4", "SV BP4", "SV HP4",
// "SV Notch 4"): two trapezoidal stages in series, the second less resonant than the first.
// Parameters: 0 cutoff (pitch 115 u + 20), 1 resonance (1 - (1 - u)^3), 2 type (3 u rounded).
// Values ramp over 8 ms. Embedded in its engine filter; every call on the thread that processes
// that filter.

#include "Engine/Filter/IDSPCore/FilterSVCommon.h"

namespace OV::TESSORAFX {

class alignas(16) FilterSV4 : public SVCore<FilterSV4, 3, 4> {
public:
    enum tParameters : int { kCutoff = 0, kResonance = 1, kType = 2 };
    enum tFilterTypes : int { kLowPass = 0, kBandPass = 1, kHighPass = 2, kNotch = 3 };
    enum : int { kLaneG = 0, kLaneResonance = 1, kLaneOutGain = 2, kLaneLimit = 3 };
    static constexpr unsigned kNumParameters = 3;
    static constexpr unsigned kCutoffIndex = kCutoff;
    static constexpr unsigned kResonanceIndex = kResonance;
    static constexpr float kRampSeconds = 0.008f;
    // Damping of the second stage: 2 (1 - kSecondStage r).
    static constexpr float kSecondStage = 0.666f;

    // Cutoff in Hz, resonance r, type 3 u; -1 for other indexes.
    static float UnityToNat(int index, float u)
    {
        switch (index) {
        case kCutoff: return SVCutoff::hz(u);
        case kResonance: return SV::resonanceOf(u);
        case kType: return 3.0f * u;
        default: return -1.0f;
        }
    }
    static float NatToUnity(int index, float x) { return index == kCutoff ? SVCutoff::unity(x) : -1.0f; }

    bool onInit() override;
    void onReset() override;
    // [audio]
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void setParameter(unsigned index, float value) override;
    void clone(const IDSPCore4Tessora* other) override;

    // Changes the taps only: the output gain keeps the factor of the type in force when the
    // resonance was last set.
    void setFilterType(tFilterTypes type);
    int filterType() const noexcept { return m_type; }
    // [control] Magnitudes of the two stages' analogue prototype on the display grid, times the
    // output gain.
    void getMagnitudeResponse(double* values, int count) const;

private:
    friend SVCore;
    void deriveCutoff();
    void deriveResonance();

    int m_type = 0;
    SV::Modes m_modes;
    using Stages = std::array<SV::StageState, 2>;
    Stages m_state[SV::kMaxChannels];
};

} // namespace OV::TESSORAFX

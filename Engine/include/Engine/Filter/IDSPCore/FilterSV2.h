#pragma once
// OV::TESSORAFX::FilterSV2: the two-pole state-variable core ("SV LP2", "SV BP2", "SV HP2"): one
// trapezoidal stage with input gain, resonance-dependent output gain and soft state limiting.
// Parameters: 0 input gain (12 u dB), 1 cutoff (pitch 115 u + 20), 2 resonance (1 - (1 - u)^3),
// 3 type (2 u rounded). Every value ramps over 2 ms. Embedded in its engine filter; every call on
// the thread that processes that filter.

#include "Engine/Filter/IDSPCore/FilterSVCommon.h"

namespace OV::TESSORAFX {

class alignas(16) FilterSV2 : public SVCore<FilterSV2, 4, 5> {
public:
    enum tParameters : int { kInputGain = 0, kCutoff = 1, kResonance = 2, kType = 3 };
    enum tFilterTypes : int { kLowPass = 0, kBandPass = 1, kHighPass = 2 };
    // Smoother lanes.
    enum : int { kLaneInputGain = 0, kLaneG = 1, kLaneResonance = 2, kLaneLimit = 3, kLaneOutGain = 4 };
    static constexpr unsigned kNumParameters = 4;
    static constexpr unsigned kCutoffIndex = kCutoff;
    static constexpr unsigned kResonanceIndex = kResonance;
    static constexpr float kRampSeconds = 0.002f;

    // Input gain in dB, cutoff in Hz, resonance r, type 2 u; -1 for other indexes.
    static float UnityToNat(int index, float u)
    {
        switch (index) {
        case kInputGain: return 12.0f * u;
        case kCutoff: return SVCutoff::hz(u);
        case kResonance: return SV::resonanceOf(u);
        case kType: return 2.0f * u;
        default: return -1.0f;
        }
    }
    static float NatToUnity(int index, float x)
    {
        if (index == kInputGain)
            return x / 12.0f;
        return index == kCutoff ? SVCutoff::unity(x) : -1.0f;
    }

    bool onInit() override;
    void onReset() override;
    // [audio]
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void setParameter(unsigned index, float value) override;
    void clone(const IDSPCore4Tessora* other) override;

    void setFilterType(tFilterTypes type);
    int filterType() const noexcept { return m_type; }
    // [control] Magnitudes of the analogue prototype on the display grid, times the output gain.
    void getMagnitudeResponse(double* values, int count) const;

private:
    friend SVCore;
    void deriveCutoff();
    void deriveResonance();

    int m_type = 0;
    SV::Modes m_modes;
    SV::StageState m_state[SV::kMaxChannels];
};

} // namespace OV::TESSORAFX

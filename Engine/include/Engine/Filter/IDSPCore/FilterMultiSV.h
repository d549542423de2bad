#pragma once
// OV::TESSORAFX::FilterMultiSV: the parallel/serial state-variable core ("SV Par. LP/HP",
// "SV Par. BP/BP", "SV Ser. LP/HP"): two trapezoidal stages at a lower and an upper edge around a
// centre cutoff, summed in parallel or run in series. Parameters: 0 centre cutoff (pitch
// 180 u - 20, about 2.6 Hz to 84 kHz), 1 resonance (1 - (1 - u)^3), 2 bandwidth (63 u + 1
// semitones between the edges), 3 type (2 u rounded). Values ramp over 2 ms. Embedded in its
// engine filter; every call on the thread that processes that filter; the conversions are
// stateless.

#include "Engine/Filter/IDSPCore/FilterSVCommon.h"

namespace OV::TESSORAFX {

class alignas(16) FilterMultiSV : public SVCore<FilterMultiSV, 4, 7> {
public:
    enum tParameter : int { kCutoff = 0, kResonance = 1, kBandwidth = 2, kType = 3 };
    // The name the filter-core framework looks up on every core.
    using tParameters = tParameter;
    enum tFilterTypes : int { kParallelLPHP = 0, kParallelBPBP = 1, kSerialLPHP = 2 };
    enum : int {
        kLaneGLower = 0,
        kLaneGUpper = 1,
        kLaneResonance = 2,
        kLaneLimitLower = 3,
        kLaneLimitUpper = 4,
        kLaneHalfBandwidth = 5,
        kLaneOutGain = 6
    };
    static constexpr unsigned kNumParameters = 4;
    static constexpr unsigned kCutoffIndex = kCutoff;
    static constexpr unsigned kResonanceIndex = kResonance;
    static constexpr float kRampSeconds = 0.002f;

    // Cutoff in Hz, resonance r, bandwidth in semitones, type 2 u; -1 for other indexes.
    static float UnityToNat(int index, float u)
    {
        switch (index) {
        case kCutoff: return Pitch::hz(180.0 * static_cast<double>(u) - 20.0);
        case kResonance: return SV::resonanceOf(u);
        case kBandwidth: return 63.0f * u + 1.0f;
        case kType: return 2.0f * u;
        default: return -1.0f;
        }
    }
    static float NatToUnity(int index, float x)
    {
        if (index == kBandwidth)
            return (x - 1.0f) / 63.0f;
        return index == kCutoff ? (Pitch::of(x) + 20.0f) / 180.0f : -1.0f;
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
    // Every derived value from the parameters and the type: edges, limits, resonance, gains and
    // the stages' taps.
    void processParams();
    // The band-pass share of the parallel low/high type for the display: 0.5 (1 - min(h, 3) / 3).
    float bandMix() const noexcept { return m_bandMix; }
    float outputGain() const noexcept { return m_outGain; }
    // [control] Magnitudes of the two stages' analogue prototype on the display grid, times the
    // output gain.
    void getMagnitudeResponse(double* values, int count) const;

private:
    friend SVCore;
    // Every derived value depends on the rate through the edges' coefficients.
    void deriveCutoff() { processParams(); }
    // Lower and upper edge pitch, without the 160 clamp.
    void edgePitches(double& lower, double& upper) const;

    int m_type = kSerialLPHP;
    SV::Modes m_lower, m_upper;
    float m_bandMix = 0.0f;
    float m_outGain = 0.0f;
    using Stages = std::array<SV::StageState, 2>;
    Stages m_state[SV::kMaxChannels];
};

} // namespace OV::TESSORAFX

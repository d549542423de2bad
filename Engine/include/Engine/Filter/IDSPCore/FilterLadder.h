#pragma once
// OV::TESSORAFX::FilterLadder and FilterLadderExtRange: the four-pole ladder filter cores. A
// zero-delay-feedback ladder of four one-pole stages with a soft-clipped input, a feedback path
// through a low shelf, twelve responses taken as weighted sums of the stage outputs, an output
// level that follows the resonance and an optional 2x oversampled high-quality mode. The extended
// range core is the same filter with a cutoff law that reaches 2.6 Hz.
//
// A core is embedded by value in its engine filter and driven by the thread that processes that
// filter: lifecycle, parameter and clone calls between blocks, processControlRate once per
// 32-frame control step and processAudio for at most 32 frames and 16 channels. Nothing locks and
// nothing allocates after construction. The static conversions are stateless (any thread).

#include "Engine/Filter/IDSPCore/FilterCoreCommon.h"
#include "Engine/Filter/IDSPCore/FilterExtRangeCutoff.h"
#include "Engine/Filter/IDSPCore/FilterPitch.h"
#include "dsp/SmoothingToolbox.h"
#include "Engine/Effect/IDSPCore/SampleRateConverter.h"

#include <cstdint>

namespace OV::TESSORAFX {

// The state and algorithm both ladder cores share; each concrete class fixes its cutoff law.
class alignas(16) FilterLadderCore : public FilterCoreBase {
public:
    enum tParameters : int { kInputGain = 0, kCutoff = 1, kResonance = 2, kHighQuality = 3 };
    // The engine filter wrapper's contract.
    static constexpr unsigned kNumParameters = 4, kCutoffIndex = 1, kResonanceIndex = 2;
    static constexpr int kNumTypes = 12;
    static constexpr int kMaxChannels = 16;
    static constexpr unsigned kMaxFrames = 32;

    // Five tap weights (soft-clipped input, stage outputs 1..4) per type.
    static const float s_caFilterTypeGains[kNumTypes][5];
    // Output-level breakpoints on r^2 (0, b1, b2, 1), the reciprocal segment widths and the level
    // at each breakpoint, per type.
    static const float s_caLevCoIdx[kNumTypes][4];
    static const float s_caLevCoIdxRangeInv[kNumTypes][3];
    static const float s_caLevCoLev[kNumTypes][4];

    // Output level of a type for resonance r (before the input gain).
    static float outputLevel(int type, float r) noexcept;
    // tan(w) by its series to w^5, the cutoff coefficient law of the cores.
    static float tanPoly(float w) noexcept { return FilterCore::tanPoly(w); }

    // [control] Parameters 0, input gain 0 dB, high quality off, states cleared.
    bool onInit() override;
    void onDeInit() override;
    // [control] Sets up the oversampling, the ramp length and the feedback shelf for the rate.
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override;
    // [control] Clears the channel states and the converters' histories.
    void onReset() override;
    // [audio] At most 32 frames of up to 16 channels, in place or not. A pending high-quality
    // change is set up first (no allocation).
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // [audio] One step of the input gain and resonance ramps; a new cutoff is taken here.
    void processControlRate() override;
    // [control] Indexes 0..3; others are ignored.
    void setParameter(unsigned index, float value) override;
    // The natural value of the stored parameter (dB, Hz, r, 0/1); -1 for other indexes.
    float getParameter(unsigned index) const override;
    // Takes the parameters, type and targets of a core of the same class (other classes are
    // ignored) and ramps to them. The oversampling in force and the rates stay this core's own: a
    // different high-quality request takes effect at the next block, as after setParameter.
    void clone(const IDSPCore4Tessora* other) override;

    // Clamped to 0..11.
    void setFilterType(int type) noexcept;
    int getFilterType() const noexcept { return m_type; }

    unsigned getOversamplingFactor() const noexcept { return m_factor; }
    bool isHighQuality() const noexcept { return m_hiQInForce; }

protected:
    explicit FilterLadderCore(bool extRange) noexcept;

    // Display magnitudes on F = 2^(4.4285 + 10 i / count) Hz from the stored (unsmoothed) values.
    // write false multiplies into what values holds, so that two cores show in series.
    void magnitudeResponse(double* values, int count, bool write) const;

    // Cutoff in Hz of a normalised cutoff under this core's law.
    float cutoffHz(float u) const noexcept
    {
        return m_extRange ? ExtRange::cutoffHz(u) : Pitch::hz(115.0 * static_cast<double>(u) + 20.0);
    }

private:
    struct Channel {
        float s[4];
        float h;
        std::uint32_t counter;
        // Refreshed every four work samples.
        float gin, g, r, level, w;
        // Derived with them: g w, (g w)^4, the feedback 4.16 r and 1 / (1 + 4.16 r (g w)^4).
        float G, G4, m, invDen;
        // The follower value, resonance and type the record was made from: g and the level are
        // recomputed only when they change (w = 0 marks g as stale).
        float follow, rLevel;
        int type;
    };

    void setupOversampling() noexcept;
    void clearChannels() noexcept;
    // One channel's work samples in place; lane0/lane1 and the follower value are the channel's
    // copy of the smoothed values, advanced here.
    void filterChannel(Channel& ch, float* work, unsigned count, float& lane0, float& lane1, float& follow) noexcept;

    const bool m_extRange;
    float m_params[kNumParameters] = {};
    float m_gainDB = 0.0f;
    float m_gainLin = 1.0f;
    float m_cutoffHz = 0.0f;
    float m_r = 0.0f;
    int m_type = 0;
    bool m_hiQRequested = false;
    bool m_hiQInForce = false;
    unsigned m_factor = 1;
    float m_sampleRate = 44100.0f;
    float m_invSampleRate = 1.0f / 44100.0f;
    float m_overRate = 44100.0f;
    float m_invOverRate = 1.0f / 44100.0f;
    int m_controlPeriod = 32;

    // Lane 0 linear input gain, lane 1 resonance.
    OV::AB::SmoothingToolbox<4> m_smoother;
    // The cutoff does not ramp: a new one is taken at the next control step.
    struct Follower {
        float value = 0.0f, target = 0.0f, increment = 0.0f;
        bool dirty = false;
    } m_follower;

    // Feedback shelf: a^2 - 1, gs, 1 / (1 + gs), gs - 1.
    float m_shelfA2m1 = 0.0f;
    float m_shelfG = 0.0f;
    float m_shelfInv = 1.0f;
    float m_shelfGm1 = -1.0f;

    Channel m_channels[kMaxChannels] = {};
    alignas(16) float m_work[2 * kMaxFrames] = {};
    UTIL::SampleRateConverter m_up;
    UTIL::SampleRateConverter m_down;
};

class FilterLadder : public FilterLadderCore {
public:
    FilterLadder() noexcept : FilterLadderCore(false) {}

    // Input gain in dB (12 u), cutoff in Hz (pitch 115 u + 20, about 26 Hz to 19.9 kHz),
    // resonance r = 1 - (1 - u)^2, high quality u; -1 for other indexes.
    static float UnityToNat(int index, float u);
    static float NatToUnity(int index, float x);

    // [control] The display response.
    void getMagnitudeResponse(double* values, int count) const { magnitudeResponse(values, count, true); }
};

// The same filter with a cutoff range that reaches 2.6 Hz (pitch 159.817 u - 20, up to 26.3 kHz).
class FilterLadderExtRange : public FilterLadderCore {
public:
    FilterLadderExtRange() noexcept : FilterLadderCore(true) {}

    static float UnityToNat(int index, float u);
    static float NatToUnity(int index, float x);

    // [control] The display response; write false multiplies into values (two cores in series).
    void getMagnitudeResponse(double* values, int count, bool write) const { magnitudeResponse(values, count, write); }
};

} // namespace OV::TESSORAFX

#pragma once
// OV::TESSORAFX::FilterDJ: the one-knob core of the nine "AR" filter types (BFilterDJ). A chain of
// up to three trapezoidal state-variable stages whose damping comes from the resonance amount; an
// output-level detector pulls the resonance back while the band-pass signal is loud, so that high
// settings cannot run away, and the stage states are clamped and softly saturated before they are
// stored. Cutoff and resonance ramp over about 1 ms of control steps; a type switches at once.
// FilterDJExtRange is the same filter with a cutoff range down to 2.6 Hz (the high-pass half of
// the simple LP/HP filter). Embedded in its wrapper; lifecycle and parameter calls between blocks,
// processControlRate / processAudio on the thread that processes the owner. The static
// conversions are stateless, any thread.

#include "Engine/Filter/IDSPCore/FilterCoreCommon.h"
#include "Engine/Filter/IDSPCore/FilterExtRangeCutoff.h"
#include "Engine/Filter/IDSPCore/FilterPitch.h"

#include <cstdint>

namespace OV::TESSORAFX {

struct DJRun;

// One smoothed value of the DJ cores: a linear ramp of rampSteps control steps of period frames.
// The owner adds the increment to the current value once per sample while the ramp runs.
struct DJParamSmoother {
    static constexpr std::int32_t kIdle = 0, kNewTarget = 1, kStarted = 2, kRamping = 3, kReached = 4;

    float current = 0.0f;
    float increment = 0.0f;
    float maxIncrement = -1.0f; // -1: no limit (the only value these cores use)
    float target = 0.0f;
    bool newTarget = false;
    bool ramping = false;
    std::int32_t stepsLeft = 0;
    std::int32_t rampSteps = 0;
    std::int32_t period = 0;
    float reciprocal = 0.0f; // 1 / (period x rampSteps)
    std::int32_t state = kIdle;

    // A new target, ramped from the next control step.
    void setTarget(float value) noexcept
    {
        target = value;
        maxIncrement = -1.0f;
        newTarget = true;
        state = kNewTarget;
    }

    // One control step: starts a ramp for a new target (or snaps when it is too small to ramp),
    // counts a running ramp down and lands it exactly on the target.
    void step() noexcept
    {
        if (newTarget) {
            newTarget = false;
            ramping = true;
            state = kStarted;
            increment = (target - current) * reciprocal;
            stepsLeft = rampSteps;
            if (increment * increment < 1e-15f)
                land();
            return;
        }
        // Held at 0 while idle, so that a long idle run cannot wrap the count.
        if (stepsLeft > 0 && --stepsLeft == 0) {
            land();
        } else if (state == kStarted) {
            state = kRamping;
        } else if (state == kReached) {
            state = kIdle;
        }
    }

    // On the target at once, no ramp left.
    void land() noexcept
    {
        stepsLeft = 0;
        current = target;
        increment = 0.0f;
        ramping = false;
        state = kReached;
    }
};

class FilterDJ : public FilterCoreBase {
public:
    enum tParameters : int { kCutoff = 0, kResonance = 1, kType = 2 };
    enum tFilterTypes : int { kLP2 = 0, kBP2, kHP2, kLP4, kBP4, kHP4, kLP2_4, kBP2_4, kHP2_4 };
    enum tPoleModes : int { kTwoPole = 0, kFourPole = 1, kTwoFourPole = 2 };

    // The wrapper's contract.
    static constexpr unsigned kNumParameters = 3, kCutoffIndex = 0, kResonanceIndex = 1;
    static constexpr int kNumTypes = 9;
    static constexpr int kMaxChannels = 16;
    // Per channel: hp1, bp1, hp2, bp2, hp3, bp3, lp1, lp2, lp3.
    static constexpr int kStatesPerChannel = 9;
    // Stored stage states never leave this range.
    static constexpr float kStateLimit = 1000.0f;
    // The filter stops at this pitch (26.58 kHz); the display conversion does not.
    static constexpr double kMaxPitch = 140.0;

    // Cutoff: Hz (8.18 Hz x 2^(145 u / 12), up to 35.48 kHz as shown); resonance: u itself;
    // type: 8 u. -1 for any other index.
    static float UnityToNat(int index, float u);
    static float NatToUnity(int index, float x);

    FilterDJ() noexcept : FilterDJ(false) {}

    bool onInit() override;
    // [control] False (nothing changed) for a rate or period that is not positive.
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    // [control] Every smoothed value on its target at once, with no ramp left running.
    void onResume() override;
    // [control] Detector, compensation and channel state to 0; the next call runs the ramping loop.
    void onReset() override;
    // [audio] Every input channel (at most 16) into the output channel of the same index;
    // in-place processing is allowed. Events are ignored.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // [audio] One control step of the coefficient, frequency and resonance smoothers.
    void processControlRate() override;
    // Indices above 2 are ignored (the core keeps three values).
    void setParameter(unsigned index, float value) override;
    // The natural value of the stored parameter; -1 for other indices.
    float getParameter(unsigned index) const override;
    // Parameters and type of another DJ core; ramps from the own current values to its targets.
    void clone(const IDSPCore4Tessora* other) override;

    // Clamped to 0..8; takes effect at the next sample.
    void setFilterType(int type) noexcept;
    int getFilterType() const noexcept { return m_type; }

    // [control] The display response (linear magnitudes) on the grid 2^(4.4285 + 10 i / points) Hz.
    void getMagnitudeResponse(double* out, int points) const { magnitudeResponse(out, points, true); }

    // Running state, for display and inspection.
    float getFeedbackAmount() const noexcept { return m_feedback; }
    float getFeedbackBase() const noexcept { return m_feedbackBase; }
    float getDetectorLevel() const noexcept { return m_detectorLevel; }
    float getCompensation() const noexcept { return m_compensation; }
    float getCurrentCoefficient() const noexcept { return m_g; }
    float getThresholdLevel() const noexcept { return m_threshold; }
    int getPoleMode() const noexcept { return m_poleMode; }
    bool isFirstBlock() const noexcept { return m_firstBlock; }
    const DJParamSmoother& getCoefficientSmoother() const noexcept { return m_coefSmoother; }
    const DJParamSmoother& getFrequencySmoother() const noexcept { return m_freqSmoother; }
    const DJParamSmoother& getResonanceSmoother() const noexcept { return m_resoSmoother; }
    const float* getChannelState(int channel) const noexcept { return m_state[channel]; }

protected:
    explicit FilterDJ(bool extRange) noexcept;

    // The pitch a normalised cutoff sets the filter to, and the unlimited one the display shows.
    double filterPitch(float u) const noexcept;
    double displayPitch(float u) const noexcept;
    void magnitudeResponse(double* out, int points, bool write) const;
    // Dispatch value: bits 0-1 the pole mode (1 two-pole, 3 four-pole, 2 two/four), bit 2 the
    // ramping variant, bit 3 the four-pole band-pass.
    template <int DispatchMode>
    void processLoop(const float* const* in, float* const* out, unsigned frames, unsigned channels) noexcept;
    // The extended-range loop: always ramping, branching per sample on the pole mode.
    void processLoopAnyMode(const float* const* in, float* const* out, unsigned frames, unsigned channels) noexcept;

private:
    // The per-sample working set of one processAudio call, loaded into locals and stored back.
    void load(DJRun& run, unsigned channels) const noexcept;
    void store(const DJRun& run) noexcept;

    const bool m_extRange;
    float m_params[kNumParameters] = {};
    float m_g = 0.5f;
    int m_type = 0;
    float m_threshold = 0.0f;
    float m_resoOffset = 0.0f;
    float m_resoScale = 0.0f;
    int m_poleMode = kTwoPole;
    float m_feedback = 0.0f;
    float m_detectorLevel = 0.0f;
    float m_compensation = 0.0f;
    float m_c1 = 0.0f, m_c2 = 0.0f, m_c3 = 0.0f;
    float m_feedbackBase = 0.0f;
    float m_wLP = 1.0f, m_wBP = 0.0f, m_wHP = 0.0f;
    // The output-gain exponents (e0, e1) of the pole mode.
    float m_e0 = 0.1f, m_e1 = 0.015f;
    bool m_firstBlock = true;
    float m_state[kMaxChannels][kStatesPerChannel] = {};
    float m_rate = -1.0f;
    float m_rateRecip = -1.0f;
    int m_period = -1;
    // Per-sample rates of the detector's fall and the compensation's glide.
    float m_detectorFall = 0.0f;
    float m_compensationRate = 0.0f;
    DJParamSmoother m_coefSmoother;
    DJParamSmoother m_freqSmoother;
    DJParamSmoother m_resoSmoother;
};

// The same filter with a cutoff of pitch 159.817 u - 20 (2.575 Hz to 26.3 kHz; the filter stops at
// pitch 140). It always runs the ramping loop, so the first-block flag has no effect on it.
class FilterDJExtRange : public FilterDJ {
public:
    static float UnityToNat(int index, float u);
    static float NatToUnity(int index, float x);

    FilterDJExtRange() noexcept : FilterDJ(true) {}

    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;

    // [control] write true stores the magnitudes, false multiplies them into out (so a low-pass
    // response and this high-pass one combine).
    void getMagnitudeResponse(double* out, int points, bool write) const { magnitudeResponse(out, points, write); }
    void getMagnitudeResponse(double* out, int points) const { magnitudeResponse(out, points, true); }
};

} // namespace OV::TESSORAFX

#pragma once
// OV::TESSORAFX::FilterDaft: the driven two-pole core of the "Daft" filter types (BFilterDaft). It
// runs at twice the engine rate: each channel is up-sampled by 2, goes through a zero-delay-
// feedback two-pole section whose input is softly saturated and fed back through a resonance path
// with its own one-pole stage, and is down-sampled again. Input gain, cutoff, drive and resonance
// ramp together over about 2 ms of control steps; the type (low-pass / high-pass) switches at once.
//
// Embedded by value in its engine filter; lifecycle, parameter and clone calls between blocks,
// processControlRate once per 32-frame control step and processAudio for at most 32 frames and 16
// channels on the thread that processes the owner. Nothing locks and nothing allocates after
// construction. The static conversions are stateless (any thread).

#include "Engine/Effect/IDSPCore/SampleRateConverter.h"
#include "Engine/Filter/IDSPCore/FilterCoreCommon.h"
#include "Engine/Filter/IDSPCore/FilterPitch.h"

#include <cstdint>

namespace OV::TESSORAFX {

// The four values the Daft core ramps together: [0] linear input gain, [1] cutoff Hz, [2] drive
// factor, [3] resonance. The owner writes targets and raises the new-target flag; every up-sampled
// sample adds the increments; step() runs once per control step.
struct DaftSmoother {
    static constexpr std::int32_t kIdle = 0, kNewTarget = 1, kBegun = 2, kRamping = 3, kReached = 4;

    // One control step: a new target starts a ramp of rampSteps steps (lanes too close to move
    // snap at once); otherwise the ramp is counted down and ends exactly on the targets.
    void step() noexcept
    {
        if (newTarget) {
            newTarget = false;
            state = kBegun;
            bool moving = false;
            for (int j = 0; j < 4; ++j) {
                increment[j] = (target[j] - current[j]) * reciprocal;
                if (static_cast<double>(increment[j]) * static_cast<double>(increment[j]) < 1e-15) {
                    increment[j] = 0.0f;
                    current[j] = target[j];
                } else {
                    moving = true;
                }
            }
            if (moving) {
                stepsLeft = rampSteps;
                ramping = true;
            } else {
                state = kReached;
            }
            return;
        }
        if (--stepsLeft == 0) {
            jumpToTargets();
            ramping = false;
            state = kReached;
        } else {
            // Idle runs count on below 0; only the passage through 0 ends a ramp.
            if (stepsLeft < 0)
                stepsLeft = -1;
            if (state == kBegun)
                state = kRamping;
            else if (state == kReached)
                state = kIdle;
        }
    }
    void jumpToTargets() noexcept
    {
        for (int j = 0; j < 4; ++j) {
            current[j] = target[j];
            increment[j] = 0.0f;
        }
    }
    void raise() noexcept
    {
        newTarget = true;
        state = kNewTarget;
    }

    alignas(16) float current[4] = {};
    alignas(16) float increment[4] = {};
    alignas(16) float target[4] = {};
    bool newTarget = false;
    bool ramping = false;
    std::int32_t stepsLeft = 0;
    std::int32_t rampSteps = 0;
    float reciprocal = 0.0f; // 1 / (rampSteps x period x 2): per up-sampled sample
    std::int32_t state = kIdle;
};

// Final, so that the wrapper's per-step call reaches the inline smoother step directly.
class alignas(16) FilterDaft final : public FilterCoreBase {
public:
    enum tParameters : int { kInputGain = 0, kCutoff = 1, kResonance = 2, kType = 3 };
    // The engine filter wrapper's contract.
    static constexpr unsigned kNumParameters = 4, kCutoffIndex = 1, kResonanceIndex = 2;
    static constexpr int kMaxChannels = 16;
    static constexpr unsigned kMaxFrames = 32;
    static constexpr float kMinHz = 1.0f, kMaxHz = 30000.0f;

    // Input gain dB (12 u), cutoff Hz (pitch 125 u + 20: 25.96 Hz to 35.48 kHz), resonance
    // 1 - (1 - u)^2, type 2 u; -1 for other indexes.
    static float UnityToNat(int index, float u);
    static float NatToUnity(int index, float x);

    FilterDaft() noexcept;

    // [control] Parameters and smoothed values cleared: silent until the input gain is set.
    bool onInit() override;
    // [control] The converters' state released.
    void onDeInit() override;
    // [control] Rates, ramp length (about 2 ms), converters; the smoothed values take their
    // targets at once.
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    // [control] Filter, feedback and converter states cleared.
    void onReset() override;
    // [control] Running; the smoothed values jump to their targets.
    void onResume() override;
    // [audio] At most 32 frames of up to 16 channels, in place or not. Every channel follows the
    // same ramp; the ramp advances once per call.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // [audio] One smoother step.
    void processControlRate() override { m_smoother.step(); }
    // [control] Indexes 0..3; others are ignored. 0..2 ramp, the type switches at once.
    void setParameter(unsigned index, float value) override;
    // The natural value held (dB, Hz as limited for processing, r, type); -1 for other indexes.
    float getParameter(unsigned index) const override;
    // Parameters, natural values, type and targets of another FilterDaft (other classes are
    // ignored); this core ramps to them.
    void clone(const IDSPCore4Tessora* other) override;

    // Clamped to 0..1.
    void setFilterType(int type) noexcept;
    int getFilterType() const noexcept { return m_type; }
    const DaftSmoother& smoother() const noexcept { return m_smoother; }

    // [control] Display magnitudes (linear) on f = 2^(4.4285 + 10 i / count) Hz from the stored,
    // unsmoothed values.
    void getMagnitudeResponse(double* out, int count) const;

private:
    void setCutoffTargets() noexcept;
    // The section's coefficients for each up-sampled sample of a call while cutoff or resonance
    // ramp; shared by all channels, which follow the same ramp.
    struct CoefTable {
        alignas(16) float d[2 * kMaxFrames], e[2 * kMaxFrames], H[2 * kMaxFrames], dQ[2 * kMaxFrames],
            A1[2 * kMaxFrames], yx[2 * kMaxFrames], yu[2 * kMaxFrames], y1[2 * kMaxFrames], y2[2 * kMaxFrames],
            vy[2 * kMaxFrames], level[2 * kMaxFrames];
    };
    void fillCoefTable() noexcept;
    template <bool Settled>
    void filterChannel(int c, float* work, unsigned count, float* current) noexcept;

    float m_params[kNumParameters] = {};
    float m_gainDB = 0.0f;
    float m_cutoffHz = 0.5f;
    float m_r = 0.5f;
    int m_type = 0;
    float m_lpWeight = 1.0f;
    float m_hpWeight = 0.0f;
    float m_s[kMaxChannels][2] = {};
    float m_u[kMaxChannels] = {};
    alignas(16) float m_work[2 * kMaxFrames] = {};
    CoefTable m_coefs = {};
    // One converter per direction holds a history slot for every channel.
    UTIL::SampleRateConverter m_up;
    UTIL::SampleRateConverter m_down;
    float m_sampleRate = -1.0f;
    float m_invSampleRate = -1.0f;
    float m_overRate = -1.0f;
    float m_invOverRate = -1.0f;
    int m_controlPeriod = -1;
    DaftSmoother m_smoother;
};

} // namespace OV::TESSORAFX

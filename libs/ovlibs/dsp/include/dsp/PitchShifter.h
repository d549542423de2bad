#pragma once
// OV::DSP::PitchShifter: the stereo grain pitch shifter. Each channel writes its input into a
// 500 ms ring and is read back by two alternating grains whose read heads move at the pitch
// ratio; an upward grain reaches the newest sample when it ends. Grain lengths follow the pitch,
// a random factor and a blend with the previous length; a transient detector shortens running
// grains on attacks. The left and right pitches are separate (common plus per-channel offset,
// within +-13 semitones); when they become equal the right grains are re-aligned to the left ones.
//
// Owned by value by the delay's effect units and modulation section, or run on its own. Set-up
// (construction, onSetSampleRate) comes from the configuring thread while the core is suspended
// and is the only place that allocates; parameters, control steps and processing run on the owner's
// audio thread and allocate nothing. No locks, no atomics.

#include "dsp/AlignedObject.h"
#include "dsp/AlignedVector.h"
#include "dsp/EQ.h"
#include "dsp/IDSPCore.h"
#include "dsp/PitchShifterRandomTable.h"
#include "dsp/SmoothingToolbox.h"
#include "dsp/StateVariableFilter.h"

#include <cstdint>

namespace OV::DSP {

class FXFDelay;
class FXFDelayFXUnit;

class PitchShifter : public OV::FXPLUGIN::IDSPCore, public ov::memory::aligned_object<64> {
public:
    static constexpr unsigned kNumParameters = 19;
    static constexpr int kWindowTableSize = 32768;
    // Frames per processing pass (see processAudio); read offsets stay this far clear of the
    // ring's oldest samples.
    static constexpr int kPass = 8;
    enum GrainIndex : int { kL1 = 0, kL2 = 1, kR1 = 2, kR2 = 3 };
    enum Lane : int { kWindowShape = 0, kFadeFraction = 1, kShortening = 2, kMix = 3, kGainLeft = 4, kGainRight = 5 };

    // Ages and lengths in samples; end = fadeIn + fadeOut after every restart.
    struct Grain {
        std::int32_t end = 0;
        std::int32_t fadeIn = 0;
        std::int32_t fadeOut = 0;
        std::int32_t age = 0;
    };
    // Read position relative to the newest sample (0 or less) and its change per sample.
    struct ReadOffset {
        double offset = 0.0;
        double increment = 0.0;
    };
    // Weighting filter, peak envelope and squared slope: level rises towards 1 on attacks.
    struct TransientDetector {
        EQ highShelf;
        EQ lowShelf;
        float envelope = 0.0f;
        float level = 0.0f;
        float release = 0.0f; // per-sample factor
        float hold = 0.0f;    // per-sample factor

        // One step with the detector input; returns the new level. [audio]
        float process(float x) noexcept;
    };
    // The shared table of uniform random numbers in [0, 1), filled at library start.
    using RandomTable = PitchShifterRandomTable;

    // Windows over [0, 1], 32768 points each, filled at library start; shared by all instances.
    static float s_bartlettTable[kWindowTableSize];
    static float s_halfSineTable[kWindowTableSize];
    static float s_raisedCosineTable[kWindowTableSize];

    PitchShifter();

    bool onInit() override;
    void onDeInit() override {}
    // [control] Sizes the rings (the only allocation).
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override;
    void onSuspend() override { m_suspended = true; }
    void onReset() override;
    // [audio] Two channels; in and out may be the same arrays.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // [audio]
    void processControlRate() override { m_smoother.onControlRate(); }
    // A control step that would change nothing.
    bool controlStepIdle() const noexcept
    {
        return !m_smoother.startRequested && m_smoother.state == SmoothingToolbox<6>::kIdle;
    }
    unsigned getNumInputChannels() const override { return 2; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    // [audio]
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    // Channel pitches from the transposes and fine tunes; the owner calls it after writing a
    // transpose directly. [audio]
    void updatePitch() noexcept;
    // Shortens a running pair on a transient: G in its fall, H in its rise. [audio]
    bool shrinkGrainsViaTransientDetection(Grain& g, Grain& h, float semitones) const noexcept;

    // Read-outs for owners (latency compensation) and tests.
    const Grain& grain(int i) const noexcept { return m_grains[i]; }
    const ReadOffset& readOffset(int i) const noexcept { return m_readOffsets[i]; }
    float getSampleRate() const noexcept { return m_sampleRate; }
    float pitchLeft() const noexcept { return m_pitchLeft; }
    float pitchRight() const noexcept { return m_pitchRight; }
    double rateLeft() const noexcept { return m_rateLeft; }
    double rateRight() const noexcept { return m_rateRight; }
    bool isResyncActive() const noexcept { return m_resyncActive; }
    bool isSuspended() const noexcept { return m_suspended; }
    float randomFactor() const noexcept { return m_randomFactor; }
    const TransientDetector& detector() const noexcept { return m_detector; }
    int ringLength() const noexcept { return m_left.length; }
    float smoothedValue(int lane) const noexcept { return m_smoother.values[lane]; }

private:
    friend class FXFDelay;
    friend class FXFDelayFXUnit;

    // length samples, then a copy of the first one; data points into storage (see onSetSampleRate).
    struct Ring {
        AlignedFloatVector storage;
        float* data = nullptr;
        std::int32_t writeIndex = 0;
        std::int32_t length = 0;
    };

    void applyParameter(unsigned index, float value) noexcept;
    void setGainCorrections() noexcept;
    float holdFactor(float v) const noexcept;
    float grainLength(float cap, float previous) const noexcept;
    float cappedBaseLength(float semitones) const noexcept;
    void updateCaps() noexcept;
    bool shrinkWithCap(Grain& g, Grain& h, float cap, float shortening) const noexcept;
    static void shrinkTo(Grain& g, Grain& h, float target) noexcept;
    void restart(int g, float previous, double rate, float cap) noexcept;
    void startBridge(int g, std::int32_t n) noexcept;
    void drawRandomFactor() noexcept;
    void scheduleLeft() noexcept;
    void schedule() noexcept;
    void scheduleResync() noexcept;
    void setWeightingFilters() noexcept;
    double clampOffset(double offset) const noexcept;
    double offsetFloor() const noexcept { return -static_cast<double>(m_left.length - 2 - kPass); }

    SmoothingToolbox<6> m_smoother;
    float m_params[kNumParameters] = {};
    TransientDetector m_detector;
    Ring m_left;
    Ring m_right;
    StateVariableFilter m_dcBlockLeft{.factor = 1.0f};
    StateVariableFilter m_dcBlockRight{.factor = 1.0f};
    float m_pitchLeft = 0.0f;
    float m_pitchRight = 0.0f;
    double m_rateLeft = 0.0;
    double m_rateRight = 0.0;
    bool m_aligned = false;
    bool m_pendingR1 = false;
    bool m_bridgeR1 = false;
    bool m_pendingR2 = false;
    bool m_bridgeR2 = false;
    bool m_resyncActive = false;
    bool m_suspended = true;
    float m_randomFactor = 0.0f;
    float m_lengthBlend = 0.0f;
    float m_shrinkAmount = 0.0f;
    Grain m_grains[4];
    ReadOffset m_readOffsets[4];
    float m_maxSemitones = 13.0f;
    std::int32_t m_randomIndex = 0;
    float m_sampleRate = 0.0f;
    float m_maxGrain = 0.0f;
    float m_minGrain = 0.0f;
    float m_commonSemitones = 0.0f;
    float m_leftSemitones = 0.0f;
    float m_rightSemitones = 0.0f;
    float m_commonCents = 0.0f;
    float m_leftCents = 0.0f;
    float m_rightCents = 0.0f;
    float m_baseLength = 0.0f;
    float m_pitchScaling = 0.0f;
    // 7 x 0 + 1, as parameter 11 at its stored 0 gives: with a range of 0 a draw with a negative
    // exponent is (0^-e - 1) x 0, not a number, and so is the grain length made from it.
    float m_randomRange = 1.0f;
    float m_randomMinimum = 0.0f;
    float m_randomAmount = 0.0f;
    float m_timeScaleMs = 5000.0f;
    // Derived: cappedBaseLength of each channel's pitch, refreshed whenever an input of it changes,
    // so that the per-sample transient check costs no division.
    float m_capLeft = 0.0f;
    float m_capRight = 0.0f;
    // Detector level x lane 2 of the frame being processed: how much transients shorten grains.
    float m_shortening = 0.0f;
    // Set by every restart and shrink of a grain, so the audio loop knows to reload the grains.
    bool m_scheduleChanged = false;
};

} // namespace OV::DSP

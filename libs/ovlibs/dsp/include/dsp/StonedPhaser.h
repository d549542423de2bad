#pragma once
// OV::DSP::StonedPhaser: the stereo phaser of the delay's modulation effects, after an analogue
// phaser with a colour switch. An LFO of capacitor-charging segments sweeps the break frequency
// of up to 20 second-order sections exponentially between two frequencies; the chain's feedback
// lives in the sections' coefficients, and an input filter whose circuit values follow the
// feedback shapes both the input and the fed-back output.
//
// Owned by value by the delay and its effect units, which call processAudio one frame at a time
// (in place allowed). Construction, onInit, onSetSampleRate [control]; setParameter,
// processControlRate, processAudio, onReset and the tempo notifications [audio] on the owner's
// audio thread. No allocation anywhere, no lock.
//
// Parameters (0..1): 0 colour, 1 tempo sync, 2 feedback polarity, 3 feedback, 4 rate, 5 range
// low, 6 range high, 7 stereo, 8 mix, 9 stages (int(20 x v) sections), 10 LFO read-back (read
// only). While suspended every change applies at once; while running the sweep, mix and stereo
// offset ramp over 30 ms, and feedback or stage-count changes wait behind a fade of the mix.

#include "dsp/IDSPCore.h"
#include "dsp/LFOHelper.h"
#include "dsp/SmoothingToolbox.h"
#include "dsp/AlignedObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace OV::DSP {

class StonedPhaser : public OV::FXPLUGIN::IDSPCore, public ov::memory::aligned_object<64> {
public:
    static constexpr int kMaxStages = 20;
    enum Parameter : unsigned {
        kColour = 0,
        kSync = 1,
        kPolarity = 2,
        kFeedback = 3,
        kRate = 4,
        kRangeLow = 5,
        kRangeHigh = 6,
        kStereo = 7,
        kMix = 8,
        kStages = 9,
        kLfoReadBack = 10,
    };
    // Lanes of the smoother.
    enum Smoothed : int { kSweepCentre = 0, kSweepWidth, kMixLevel, kStereoOffset };

    // One second-order section; lane 0 left, lane 1 right.
    struct alignas(16) Section {
        double a[2];
        double b[2];
        double c[2];
        double state1[2];
        double state2[2];
    };

    StonedPhaser();

    bool onInit() override;
    void onDeInit() override {}
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override;
    void onSuspend() override { m_suspended = true; }
    void onReset() override;
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // In the header, so that an owner stepping its cores by their type inlines the idle step.
    void processControlRate() override
    {
        m_smoother.onControlRate();
        if (m_changePending && (m_smoother.state == OV::AB::SmoothingToolbox<4>::kEnded || m_suspended))
            takePendingChange();
    }
    unsigned getNumInputChannels() const override { return 2; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return true; }
    void onBPMChanged(double bpm) override;
    bool wantsPositionChangeNotification() const override { return true; }
    void onPositionChanged(double position, bool playing) override;

    bool isSuspended() const noexcept { return m_suspended; }
    bool isChangePending() const noexcept { return m_changePending; }
    // A control step that would only count down, and n of them at once.
    bool controlStepsOnlyCount() const noexcept { return !m_changePending && m_smoother.stepsOnlyCount(); }
    void countControlSteps(std::int32_t n) noexcept { m_smoother.countSteps(n); }
    std::int32_t stageCount() const noexcept { return m_stageCount; }
    float feedbackAmount() const noexcept { return m_feedbackAmount; }
    const Section& section(int i) const noexcept { return m_sections[i]; }
    // Prewarp argument pi x break frequency / fs of channel c (0 left, 1 right) last used.
    float sweepArgument(int c) const noexcept { return m_sweep[c]; }
    const OV::AB::SmoothingToolbox<4>& smoother() const noexcept { return m_smoother; }
    const LFOHelper& lfo() const noexcept { return m_lfoHelper; }

private:
    void recomputeFeedback() noexcept;
    void applyFeedback(float feedback) noexcept;
    void takePendingChange() noexcept;
    void recomputeSweep() noexcept;
    float mixTarget() const noexcept;
    void snapIfSuspended() noexcept;
    void clearChain() noexcept;
    void calculateFilterCoeffs() noexcept;
    template <int Stages>
    void processFrames(const float* const* in, float* const* out, unsigned frames) noexcept;
    using Processor = void (*)(StonedPhaser&, const float* const*, float* const*, unsigned);
    template <std::size_t... N>
    static constexpr std::array<Processor, sizeof...(N)> makeProcessors(std::index_sequence<N...>) noexcept;
    static const std::array<Processor, kMaxStages + 1> kProcessors;

    float m_colourValue = 0.0f;
    float m_syncValue = 0.0f, m_polarityValue = 0.0f, m_feedbackValue = 0.0f, m_rateValue = 0.0f,
          m_rangeLowValue = 0.0f, m_rangeHighValue = 0.0f, m_stereoValue = 0.0f, m_mixValue = 0.0f,
          m_stagesValue = 0.0f;
    bool m_suspended = true;
    float m_sampleRate = 44100.0f;
    float m_sweepMinBase = 93.0f, m_sweepMaxBase = 2960.0f;
    float m_rangeLowFactor = 0.2f, m_rangeHighFactor = 0.2f;
    float m_feedbackSign = 1.0f;
    float m_feedbackAmount = 0.0f;
    float m_mixBase = 0.5f;
    float m_pendingFeedback = 0.0f;
    bool m_changePending = false;
    std::int32_t m_stageCount = 0, m_pendingStageCount = 0;
    OV::AB::SmoothingToolbox<4> m_smoother;
    LFOHelper m_lfoHelper;
    // gLeft, gRight, qLeft, qRight.
    alignas(16) float m_sweep[4] = {};
    // Per lane: cubic, square, linear, constant, addend; lanes 0 and 1 the segment shape, 2 and 3
    // the exponential.
    alignas(16) float m_shapeCoefficients[5][4] = {};
    // pi/fs, pi/fs, then the half-cycle signs of the two channels.
    alignas(16) float m_phaseScale[4] = {};
    // Left and right input, last chain output left and right.
    alignas(16) float m_chainIO[4] = {};
    // b0, state 1, b1, -a1, state 2, -a2, b2; lanes: the two inputs, the two fed-back outputs.
    alignas(16) float m_inputFilter[7][4] = {};
    // Input weight (two lanes), feedback weight (two lanes); from the start those of feedback 0,
    // so that a core whose feedback never moves from 0 still passes its input into the chain.
    alignas(16) float m_chainWeights[4] = {1.5f, 1.5f, 0.0f, 0.0f};
    Section m_sections[kMaxStages] = {};
};

} // namespace OV::DSP

#pragma once
// OV::DSP::ChorusFlangerTCSCF: the stereo chorus and flanger of the delay's modulation effects.
// Both inputs are summed to mono and run through one short delay line whose time follows a
// low-passed square wave; the line is fed back through one-pole high-passes and the wet signal
// is spread into stereo by adding its inverse to the right side. Modes: 0 chorus (4.4 ms),
// 1 the same line with the dry part cancelled from the direct path, 2 flanger (1.39 ms, feedback).
//
// Owned by value by the delay and its effect units, which call processAudio one frame at a time
// (in place allowed). Construction, onInit, onSetSampleRate [control] (the line is sized there);
// setParameter, processControlRate, processAudio, onReset and the tempo notifications [audio] on
// the owner's audio thread. Nothing allocates after onSetSampleRate, nothing locks.
//
// Parameters (0..1): 0 rate, 1 depth, 2 amount, 3 stereo, 4 tempo sync, 5 mode, 6 LFO read-back
// (read only), 7 delay offset. While suspended every change applies at once; while running the
// gains ramp over 20 ms and a mode change fades the effect out, switches and fades it back in.

#include "dsp/IDSPCore.h"
#include "dsp/LFOHelper.h"
#include "dsp/SmoothingToolbox.h"
#include "dsp/AlignedObject.h"

#include <cstdint>
#include <vector>

namespace OV::DSP {

class ChorusFlangerTCSCF : public OV::FXPLUGIN::IDSPCore, public ov::memory::aligned_object<64> {
public:
    enum Parameter : unsigned {
        kRate = 0,
        kDepth = 1,
        kAmount = 2,
        kStereo = 3,
        kSync = 4,
        kMode = 5,
        kLfoReadBack = 6,
        kDelayOffset = 7,
    };
    enum Mode : std::int32_t { kChorus = 0, kDryCancel = 1, kFlanger = 2 };
    // Lanes of the smoother.
    enum Smoothed : int {
        kStereoWidth = 0,
        kWetNormalisation,
        kEffectLevel,
        kInputGain,
        kFeedback,
        kLineInputGain,
        kDryCancelGain,
    };

    ChorusFlangerTCSCF();

    bool onInit() override;
    void onDeInit() override;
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
        if (m_modeChangePending && (m_smoother.state == OV::AB::SmoothingToolbox<7>::kEnded || m_suspended))
            applyTargetMode(m_targetMode);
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
    std::int32_t currentMode() const noexcept { return m_currentMode; }
    bool isModeChangePending() const noexcept { return m_modeChangePending; }
    // A control step that would only count down, and n of them at once.
    bool controlStepsOnlyCount() const noexcept { return !m_modeChangePending && m_smoother.stepsOnlyCount(); }
    void countControlSteps(std::int32_t n) noexcept { m_smoother.countSteps(n); }
    // Delay in samples that depth 0 gives: fs x base delay x (1 + 0.5 x offset), within the line.
    float staticDelaySamples() const noexcept;
    // The square wave before its low-passes (+1 or -1).
    float squareValue() const noexcept { return m_squareValue; }
    const OV::AB::SmoothingToolbox<7>& smoother() const noexcept { return m_smoother; }
    const LFOHelper& lfo() const noexcept { return m_lfoHelper; }

private:
    void applyTargetMode(std::int32_t mode) noexcept;
    void setAmountTargets() noexcept;
    void updateLfoLowpass() noexcept;
    float modeDepthFactor() const noexcept;
    void setTarget(int lane, float value) noexcept;
    void snapIfSuspended() noexcept;
    template <bool Ramping>
    void processFrames(const float* const* in, float* const* out, unsigned frames) noexcept;

    float m_rateValue = 0.0f, m_depthValue = 0.0f, m_amountValue = 0.0f, m_stereoValue = 0.0f, m_syncValue = 0.0f,
          m_modeValue = 0.0f, m_offsetValue = 0.0f;
    std::int32_t m_currentMode = kDryCancel, m_targetMode = kDryCancel;
    bool m_modeChangePending = false;
    bool m_suspended = true;
    float m_sampleRate = 44100.0f;
    float m_baseDelay = 0.00139f;
    float m_radiansPerSample = 0.0f;
    float m_writeHighPassState = 0.0f, m_writeHighPassCoefficient = 0.0f;
    float m_maxDelaySamples = 0.0f;
    std::int32_t m_bufferLength = 0;
    std::int32_t m_writeIndex = 0;
    float m_previousInput = 0.0f, m_inputLowpassState = 0.0f, m_inputPole = 0.0f, m_inputZero = 0.0f;
    float m_feedbackHighPassState = 0.0f, m_feedbackHighPassCoefficient = 0.0f;
    float m_lfoLowpass1 = 0.0f, m_lfoLowpass2 = 0.0f, m_lfoLowpassCoefficient = 0.0f;
    LFOHelper m_lfoHelper;
    float m_lfoDepthScale = 0.0f;
    float m_previousLfoValue = 0.0f;
    float m_squareValue = 1.0f;
    float m_depthSquared = 0.0f;
    OV::AB::SmoothingToolbox<7> m_smoother;
    // bufferLength positions, then copies of the first three.
    std::vector<float> m_delayBuffer;
};

} // namespace OV::DSP

#pragma once
// OV::DSP::Limiter: a small stereo peak limiter working on the level in dB, with a fast follower
// (5 ms rise, adjustable fall) and a slow one (15 s rise, 3 s fall), a gain that removes what the
// larger of them lies above 0 dB, input and output gains and a hard clip at +-2.5. Not an effect
// of its own: the multi-mode delay core holds four as members and calls them frame by frame.
//
// Parameters: 0 input gain (+40..0 dB), 1 release (0.001..6 s), 2 output gain (-40..0 dB),
// 3 side-chain detection (on above 0.5), 4 instant attack (on from 0.5).
//
// Owned by value by its delay core and called only on that core's render thread ([audio] for
// processAudio, processControlRate and setParameter; lifecycle calls between blocks). No heap
// memory, no lock, no atomic.

#include "dsp/AlignedObject.h"
#include "dsp/IDSPCore.h"
#include "dsp/SmoothingToolbox.h"

namespace OV::DSP {

class Limiter : public FXPLUGIN::IDSPCore, public ov::memory::aligned_object<64> {
public:
    static constexpr float kClip = 2.5f;

    Limiter() noexcept;
    ~Limiter() override = default;

    bool onInit() override;
    void onDeInit() override {}
    // A rate or block length that is not positive is refused (the last good one stays).
    bool onSetSampleRate(float sampleRate, int blockLength) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override {}
    // in and out may be the same arrays. Side-chain detection reads in[2] and in[3], and only
    // once the owner has said it passes them (setKeyInputsProvided).
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override { m_Smoother.onControlRate(); }
    unsigned getNumInputChannels() const override { return 4; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    // [audio] One stereo frame in place: processAudio's one-frame path without the pointer
    // arrays and the virtual call (the delay core runs its feedback limiters frame by frame).
    // There are no key channels here: the frame itself is detected.
    void processFrameInPlace(float& left, float& right) noexcept;

    // [control] Whether the caller's input arrays hold the two key channels 2 and 3. The delay
    // core passes two channels only, so side-chain detection stays off until this is set.
    void setKeyInputsProvided(bool provided) noexcept { m_bKeyInputs = provided; }

    // dB to a linear gain through the shared exponential table.
    static float dBToGain(float dB) noexcept;

    bool isSuspended() const noexcept { return m_bSuspended; }
    float releaseTime() const noexcept { return m_fReleaseTime; }
    float inputGain() const noexcept { return m_Smoother.current[0]; }
    float outputGain() const noexcept { return m_Smoother.current[1]; }
    float fastEnvelope() const noexcept { return m_fEnvFast; }
    float slowEnvelope() const noexcept { return m_fEnvSlow; }

private:
    template <bool SideChain, bool InstantAttack>
    void process(const float* const* in, float* const* out, unsigned frames) noexcept;
    template <bool SideChain, bool InstantAttack>
    void processFrame(const float* const* in, float* const* out) noexcept;
    void takeTargets() noexcept;
    void requestRamp() noexcept;

    float m_fSampleRate = 0.0f;
    bool m_bSuspended = true;
    AB::SmoothingToolbox<4> m_Smoother;
    float m_fInputGainParam = 0.0f;
    float m_fReleaseParam = 0.0f;
    float m_fOutputGainParam = 0.0f;
    bool m_bSideChain = false;
    bool m_bInstantAttack = false;
    float m_fReleaseTime = 1.0f;
    float m_fEnvSlow = 0.0f;
    float m_fSlowRise = 0.0f;
    float m_fSlowFall = 0.0f;
    float m_fEnvFast = 0.0f;
    float m_fFastRise = 0.0f;
    float m_fFastFall = 0.0f;
    bool m_bKeyInputs = false;
};

} // namespace OV::DSP

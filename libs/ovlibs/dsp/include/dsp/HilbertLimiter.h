#pragma once
// OV::DSP::HilbertLimiter: the transparent limiter core. Four inputs (two audio channels, then two
// key channels) and two outputs; parameters 0 threshold, 1 release, 2 ceiling, 3 side-chain
// switch (all 0..1). With the switch above 0.5 the key inputs drive the gain, otherwise the audio
// inputs. Read-out 5 is the largest gain reduction (dB, 0 or more) of the last processAudio call.
// Owned by value by its effect object; set up between blocks, processed on the thread that runs
// that object; processing allocates nothing. The look-ahead gain smoother (a Hann filter over the
// look-ahead window, renewed once per second) and the two-channel Hilbert transformer of the
// detector are the library's shared ones, sized for the rate by onSetSampleRate.

#include "dsp/HannFilter.h"
#include "dsp/HilbertTransformer.h"
#include "dsp/IDSPCore.h"

namespace OV::DSP {

class HilbertLimiter : public OV::FXPLUGIN::IDSPCore {
public:
    static constexpr unsigned kNumParameters = 4;
    enum Parameter : unsigned { kThreshold = 0, kRelease = 1, kCeiling = 2, kSideChain = 3, kGainReduction = 5 };

    // linearPhase: the core's alternative detector with the short look-ahead base (32 frames
    // instead of 128); the effects construct it with false.
    explicit HilbertLimiter(bool linearPhase = false);

    bool onInit() override;
    void onDeInit() override {}
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override { m_suspended = false; }
    void onSuspend() override { m_suspended = true; }
    void onReset() override;
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override;
    unsigned getNumInputChannels() const override { return 4; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    // Frames by which the output trails the input.
    unsigned getLimiterLatency() const noexcept { return 0; }
    bool isSuspended() const noexcept { return m_suspended; }
    bool isLinearPhase() const noexcept { return m_linearPhase; }
    const HannFilter& hannFilter() const noexcept { return m_HannFilter; }
    const HilbertTransformer& hilbert() const noexcept { return m_Hilbert; }

private:
    bool m_linearPhase;
    bool m_suspended = true;
    float m_parameters[kNumParameters] = {};
    float m_sampleRate = 44100.0f;
    // Derived at each control step.
    float m_inputGain = 1.0f, m_ceilingGain = 1.0f, m_releaseFactor = 0.0f;
    // Peak envelope of the detector, in units of the threshold.
    float m_envelope = 0.0f;
    float m_gainReductionDB = 0.0f;
    HannFilter m_HannFilter;
    HilbertTransformer m_Hilbert;
};

} // namespace OV::DSP

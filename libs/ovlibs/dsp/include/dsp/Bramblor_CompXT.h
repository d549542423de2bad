#pragma once
// OV::DSP::CSL::Bramblor_CompXT: the saturating compressor core, and Bramblor_CompXTWrapper, the
// form in which its effect object embeds it: the same core with the fixed settings that effect
// uses. Four inputs (two audio channels, then two key channels) and two outputs; parameters by
// core index, all 0..1. Parameter 10 is the side-chain switch (the key inputs drive the gain when
// it is above 0.5). Read-outs: 55 the input level of the last processAudio call in dB (-100 for
// silence), 60 its largest gain reduction in dB (0 or more). Owned by value by its effect object;
// set up between blocks, processed on the thread that runs that object; processing allocates
// nothing.

#include "dsp/IDSPCore.h"

namespace OV::DSP::CSL {

class Bramblor_CompXT : public OV::FXPLUGIN::IDSPCore {
public:
    static constexpr unsigned kNumParameters = 55;
    enum Parameter : unsigned {
        kRelease = 3,
        kAttack = 4,
        kSideChain = 10,
        kDryMix = 18,
        kInputTrim = 25,
        kCompress = 44,
        kSaturation = 49,
        kCharacter = 52,
        kInputLevel = 55,
        kGainReduction = 60,
    };
    // Release times of the stepped table, ms.
    static constexpr int kNumReleaseSteps = 6;

    Bramblor_CompXT() noexcept;

    // Macro curves from a knob value 0..1: compress to a threshold (dB), saturation to a drive
    // (dB), character to a knee (dB). Until built, each curve is the straight line between its ends.
    void initCompressMacroPoints() noexcept;
    void initSaturationMacroPoints() noexcept;
    void initCharacterMacroPoints() noexcept;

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
    bool wantsPositionChangeNotification() const override { return true; }
    void onPositionChanged(double, bool) override {}

    unsigned getCompressorLatency() const noexcept { return 0; }
    bool isSuspended() const noexcept { return m_suspended; }
    // Whether the release comes from the stepped table (set by construction).
    bool usesSteppedRelease() const noexcept { return m_steppedRelease; }

    struct Curve {
        static constexpr int kMaxPoints = 5;
        float x[kMaxPoints] = {0.0f, 1.0f};
        float y[kMaxPoints] = {0.0f, 0.0f};
        int count = 2;
        float at(float v) const noexcept;
    };
    const Curve& compressCurve() const noexcept { return m_compress; }

protected:
    bool m_steppedRelease = true;

private:
    bool m_suspended = true;
    float m_parameters[kNumParameters] = {};
    float m_sampleRate = 44100.0f;
    Curve m_compress{{0.0f, 1.0f}, {0.0f, -40.0f}, 2};
    Curve m_saturation{{0.0f, 1.0f}, {0.0f, 24.0f}, 2};
    Curve m_character{{0.0f, 1.0f}, {0.0f, 12.0f}, 2};
    // Derived at each control step.
    float m_trim = 1.0f, m_thresholdDB = 0.0f, m_kneeDB = 0.0f, m_drive = 1.0f, m_dry = 0.0f;
    float m_attackFactor = 0.0f, m_releaseFactor = 0.0f;
    float m_envelopeDB = -100.0f;
    float m_inputLevelDB = -100.0f, m_gainReductionDB = 0.0f;
};

// The core with the fixed settings of its effect: release from the continuous law, the three
// macro curves built, and the parameters that effect never changes set once.
class Bramblor_CompXTWrapper : public Bramblor_CompXT {
public:
    Bramblor_CompXTWrapper();
    // The core's onInit, then parameter 20 to its middle.
    bool onInit() override;
};

} // namespace OV::DSP::CSL

#pragma once
// OV::DSP::WarmTube: stereo tube-style saturation. An optional two-stage DC blocker, an input
// gain that sags with the recent output level, four-times oversampling by cubic interpolation, a
// waveshaper whose exponent follows the drive, a 16-tap decimator, drive compensation, an
// optional output equaliser (two low-passes, a low shelf, a DC blocker) and an output gain. All
// single precision.
//
// Ownership and threads: in this system it lives by value inside each channel state of the
// saturating compressor, which writes its fields directly (they are public for that reason) and
// calls every operation on its audio thread. Nothing here allocates, locks or throws; filters are
// redesigned per frame only while their smoother slot moves.

#include "dsp/AlignedObject.h"
#include "dsp/IDSPCore.h"
#include "dsp/SmoothingToolbox.h"

namespace OV::DSP {

class WarmTube : public OV::FXPLUGIN::IDSPCore, public ov::memory::aligned_object<64> {
public:
    // Smoother slots.
    enum Slot : int {
        kSlotSag = 0,
        kSlotTone = 1,
        kSlotShelf = 2,
        kSlotSuspend = 3, // written by onSuspend/onResume, read by nothing
        kSlotDriveGain = 4,
        kSlotExponent = 5,
        kSlotCompensation = 6,
        kSlotOutput = 7,
    };
    enum Parameter : unsigned {
        kDrive = 0,
        kSag = 1,
        kInputHP = 2,
        kOutputEQ = 3,
        kShelf = 4,
        kTone = 5,
        kOutput = 6,
        kNumParameters = 7,
    };

    // Everything zeroed, the smoother's ramp length too; onInit fills the tables.
    WarmTube() noexcept { m_Smoother.rampSteps = 0; }
    ~WarmTube() override = default;

    bool onInit() override;
    void onDeInit() override {}
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override;
    // [audio] Two channels; in and out may address the same floats (the channel state feeds both
    // channels from one float, which the output gain then scales twice).
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override { m_Smoother.onControlRate(); }
    unsigned getNumInputChannels() const override { return 2; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    // Raw values, no normalisation; indices above 6 are ignored.
    void setParameter(unsigned index, float value) override;
    // The raw value last given to index 0..6; 0 for any other index.
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    // Designs, at m_fSampleRate, into a six-float record (a0, a1/a0, a2/a0, b0/a0, b1/a0, b2/a0).
    // Corners are held to sr/24576 ... sr/2.125; at a rate of 0 the corner is 0, so every
    // coefficient stays finite.
    void designLowPass(float* section, float frequency) const noexcept;
    void designLowShelf(float* section, float gainDb) const noexcept;
    // The compensation target for drive gain g and exponent l: 1/t, or 10 when t < 0.1.
    static float compensationFor(float g, float l) noexcept;

    float m_fSampleRate = 0.0f;
    float m_fDriveParam = 0.0f;
    float m_fSagParam = 0.0f;
    float m_fShelfParam = 0.0f;
    float m_fToneParam = 0.0f;
    float m_fOutputParam = 0.0f;
    float m_fInputHPParam = 0.0f;
    float m_fOutputEQParam = 0.0f;
    float m_fDrive = 0.0f;
    float m_fSag = 0.0f;
    float m_fShelfDb = 0.0f;
    float m_fToneHz = 0.0f;
    float m_fOutputDb = 0.0f;
    bool m_bInputHP = false;
    bool m_bOutputEQ = false;
    alignas(16) float m_afDcLow[4] = {};
    alignas(16) float m_afDcHigh[4] = {};
    alignas(16) float m_afDcCoef[4] = {};
    alignas(16) float m_afInterp[4][4] = {};
    alignas(16) float m_afDecim[16] = {};
    alignas(16) float m_afBlocks[2][4][4] = {};
    alignas(16) float m_afHistory[2][4] = {};
    float m_fC24 = 0.0f;
    float m_afLastOut[2] = {};
    float m_afSagEnv[2] = {};
    float m_fC12 = 0.0f;
    // Lanes ch0, ch1, ch0, ch1 of the two stages: rows 0/1 stage 1 s1/s2, rows 2/3 stage 2 s1/s2,
    // rows 4..6 spare.
    alignas(16) float m_afEqState[7][4] = {};
    float m_afLowPass[6] = {};
    float m_afLowShelf[6] = {};
    float m_afTone[6] = {};
    OV::AB::SmoothingToolbox<8> m_Smoother;
};

} // namespace OV::DSP

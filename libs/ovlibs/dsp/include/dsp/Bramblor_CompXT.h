#pragma once
// OV::DSP::CSL::Bramblor_CompXT: the saturating compressor core of "Boostane GT": a stereo
// compressor with an optional external key whose two channels (or mid and side) are channel
// states, with gain-reduction and level meters, three macro controls (compress, saturation,
// character) and 89 parameters; and Bramblor_CompXTWrapper, the form in which its effect object
// embeds it (the fixed settings that effect uses).
//
// Four inputs (left, right, key left, key right) and two outputs; parameters by core index, all
// 0..1. Parameter 10 switches the external key on; a call whose key pointers are missing runs
// with the key off. Read-outs: 55 the input level (dB, -100 until signal is seen), 60 the right
// gain-reduction meter (in units of 20 dB). Latency 16 frames whatever the settings.
//
// Ownership and threads: owned by value by its effect object. Construction, onInit and
// onSetSampleRate allocate ([control]); setParameter, processControlRate, processAudio and
// evaluate run on the thread that drives the effect ([audio]) and allocate nothing, take no lock
// and throw nothing. getParameter is a plain read.

#include "dsp/Bramblor_CompXT_State.h"
#include "dsp/CSLFXParameter.h"
#include "dsp/CSLGRMeter.h"
#include "dsp/IDSPCore.h"

#include <memory>

namespace OV::DSP::CSL {

class Bramblor_CompXT : public OV::FXPLUGIN::IDSPCore {
public:
    static constexpr unsigned kNumParameters = 89;
    // The last index setParameter acts on; the read-out slots above it only store.
    static constexpr unsigned kLastActionIndex = 58;
    enum Parameter : unsigned {
        kInputDrive = 0,
        kSaturationFeed = 1,
        kThreshold = 2,
        kRelease = 3,
        kAttack = 4,
        kDetectorHPFMode = 5,
        kDetectorHPFCorner = 6,
        kBypass = 7,
        kCompressAudio = 8,
        kInputBoost = 9,
        kSideChain = 10,
        kStereoMode = 11,
        kSaturationModel = 12,
        kSaturationDrive = 13,
        kSaturationOutput = 14,
        kCharacterMode = 15,
        kDryLevel = 16,
        kWetLevel = 17,
        kDryMix = 18,
        kPreGain = 19,
        kOutputGain = 20,
        kKeyGain = 21,
        kTrimCompensation = 22,
        kReleaseMakeup = 23,
        kHighPassCompensation = 24,
        kInputTrim = 25,
        kMidDetectorTrim = 26,
        kMidSaturationTrim = 27,
        kSideDetectorTrim = 28,
        kSideSaturationTrim = 29,
        kLowShelfFreq = 30,
        kHighShelfFreq = 33,
        kPeakFreq = 36,
        kHighPassFreq = 39,
        kCharacterOutput = 41,
        kHarmonicsDrive = 42,
        kHarmonicsGain = 43,
        kCompress = 44,
        kCompressPos = 45,
        kSteppedCompress = 46,
        kAttackPos = 47,
        kSteppedAttack = 48,
        kSaturation = 49,
        kSaturationPos = 50,
        kSteppedSaturation = 51,
        kCharacter = 52,
        kCharacterPos = 53,
        kSteppedCharacter = 54,
        kInputLevel = 55,
        kClearInputLevel = 56,
        kKeyLevel = 57,
        kClearKeyLevel = 58,
        kGainReductionLeft = 59,
        kGainReduction = 60,
        kOutputLevelLeft = 61,
        kOutputLevelRight = 62,
        kPeakLeft = 63,
        kPeakRight = 64,
    };
    enum StereoMode : int { kMidSide = 0, kDual = 1, kLinked = 2 };

    static constexpr int kCompressSets = 3, kCompressRows = 10, kCompressColumns = 5, kCompressValues = 8;
    static constexpr int kSaturationSets = 3, kSaturationPoints = 3;
    static constexpr int kCharacterSets = 3, kCharacterPoints = 5, kCharacterValues = 12;
    static constexpr unsigned kLatency = 16;

    // A one-pole follower of a level (mean square or peak).
    struct LevelFollower {
        double sampleRate = 0.0;
        double value = 0.0;
        double attackMs = 0.0;
        double releaseMs = 0.0;
        double attackCoef = 0.0;
        double releaseCoef = 0.0;
        bool valid = false;

        void setTimes(double attack, double release) noexcept;
        void setSampleRate(double rate) noexcept;
        void track(double q) noexcept { value = (value - q) * (q > value ? attackCoef : releaseCoef) + q; }
    };
    enum Follower : int {
        kInLeft = 0,
        kInRight,
        kKeyLeft,
        kKeyRight,
        kOutLeft,
        kOutRight,
        kPeakFollowLeft,
        kPeakFollowRight,
        kNumFollowers
    };

    // [control] Throws std::bad_alloc when a channel state or a parameter record cannot be
    // allocated; whatever was built by then is released.
    Bramblor_CompXT();
    ~Bramblor_CompXT() override;
    Bramblor_CompXT(const Bramblor_CompXT&) = delete;
    Bramblor_CompXT& operator=(const Bramblor_CompXT&) = delete;

    // [control] False only when the states' converters could not be set up.
    bool onInit() override;
    void onDeInit() override;
    // [control] False only when the states' converters could not be set up for the rate.
    bool onSetSampleRate(float sampleRate, int blockLength) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override;
    // [audio] At most min(inputs, outputs) = 2 channels; in[2] and in[3] are the key.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // [audio] One control step of each state's tube-stage smoother.
    void processControlRate() override;
    unsigned getNumInputChannels() const override { return 4; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    // [audio] or [control], between processing calls.
    void setParameter(unsigned index, float value) override;
    // 0 for an index above 88.
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return true; }
    void onPositionChanged(double position, bool playing) override;
    // [audio] One frame in place: frame[0] left, frame[1] right.
    virtual void evaluate(double* frame) noexcept;

    unsigned getCompressorLatency() const noexcept { return kLatency; }
    bool isSuspended() const noexcept { return m_bSuspended; }

    // [control] Fill the macro tables from the constant tables.
    void initCompressMacroPoints() noexcept;
    void initSaturationMacroPoints() noexcept;
    void initCharacterMacroPoints() noexcept;
    // The macro recalls: they set the parameters they drive through setParameter.
    void recallCompressMacroParams() noexcept;
    void setSaturationMacroSet() noexcept;
    void recallSaturationMacroParams() noexcept;
    void recallCharacterMacroParams() noexcept;

    const Bramblor_CompXT_State& state(int c) const noexcept { return m_aState[c]; }
    const FXParameter<11>& parameter(unsigned index) const noexcept { return *m_apParams[index]; }
    const LevelFollower& follower(int f) const noexcept { return m_aLevelMeter[f]; }
    int compressSet() const noexcept { return m_nCompressSet; }
    int saturationSet() const noexcept { return m_nSaturationSet; }
    int characterSet() const noexcept { return m_nCharacterSet; }
    bool steppedTimes() const noexcept { return m_bSteppedTimes; }

protected:
    // Owned records; unique_ptr so that a constructor that throws half-way leaks none.
    std::unique_ptr<FXParameter<11>> m_apParams[kNumParameters];
    double m_afKey[2] = {};
    bool m_bExternalKey = false;
    bool m_bSteppedTimes = true;
    bool m_bSteppedCompress = true;
    bool m_bSteppedAttack = true;
    bool m_bSteppedSaturation = true;
    bool m_bSteppedCharacter = true;
    GRMeter m_aGRMeter[2];
    LevelFollower m_aLevelMeter[kNumFollowers];
    Bramblor_CompXT_State m_aState[2];
    int m_nStereoMode = kMidSide;
    int m_nCompressSet = 0;
    int m_nSaturationSet = 0;
    int m_nCharacterSet = 0;
    double m_afCompressMacro[kCompressSets][kCompressRows][kCompressColumns][kCompressValues] = {};
    double m_afSaturationMacro[kSaturationSets][kSaturationPoints][2] = {};
    double m_afCharacterMacro[kCharacterSets][kCharacterPoints][kCharacterValues] = {};
    double m_fCompressPos = 0.0;
    double m_fAttackPos = 0.0;
    double m_fSaturationPos = 0.0;
    double m_fCharacterPos = 0.0;
    bool m_bSignalSeen = false;
    bool m_bKeySeen = false;
    bool m_bSuspended = true;

private:
    double natural(unsigned index) const noexcept { return m_apParams[index]->getCurrentActualValue(); }
    double rangeNatural(unsigned index) const noexcept { return m_apParams[index]->rangeValue(m_apParams[index]->m_fValue); }
    void setTimes(bool attack, double v) noexcept;
    void updateReleaseMakeup() noexcept;
    void updateHighPassCompensation() noexcept;
    void updateCompressSet() noexcept;
    void applyStereoTrims() noexcept;
    void designCharacterSection(unsigned index) noexcept;
    void clearKeyFollowers() noexcept;
    void setTarget(Bramblor_CompXT_State::eTarget target, double value) noexcept;
    void initStatesForInit();
};

// The core with the fixed settings of its effect: attack and release between table steps, and
// the parameters that effect never changes set once.
class Bramblor_CompXTWrapper final : public Bramblor_CompXT {
public:
    Bramblor_CompXTWrapper();
    // The core's onInit, then parameter 20 (output gain) to its middle (0 dB).
    bool onInit() override;
};

} // namespace OV::DSP::CSL

#pragma once
// OV::DSP::FBComp: the feedback compressor core. Its detector listens to the gain-reduced signal:
// per sample it runs 2 or 4 feedback iterations of an attack/release envelope, a slow stage and a
// soft-knee gain law; the gain is applied after the input gain, followed by a fixed low-pass, a
// 10 Hz high-pass, make-up gain and the dry/wet mix. One shared detector (stereo link or side
// chain, the key being the last two inputs) or one per channel; at most 16 channels.
//
// Embedded by value in its effect wrapper and driven by it on the effect's render thread
// ([audio]: processAudio, processControlRate, setParameter, getParameter; lifecycle calls between
// blocks). No heap memory, no lock, no atomic. The static conversions touch only their arguments
// and are safe on any thread.

#include "dsp/AlignedObject.h"
#include "dsp/IDSPCore.h"
#include "dsp/SmoothingToolbox.h"

#include <cstdint>

namespace OV::DSP {

class FBComp : public FXPLUGIN::IDSPCore4Tessora, public ov::memory::aligned_object<64> {
public:
    enum eParameters : int {
        kInGain = 0,
        kMakeUpGain = 1,
        kAttack = 2,
        kRelease = 3,
        kRatio = 4,
        kMix = 5,
        kHighPrecision = 6,
        kSideChain = 7,
        kStereoLink = 8,
        kGainReduction = 9,
    };
    static constexpr unsigned kNumParameters = 10;
    static constexpr unsigned kMaxChannels = 16;

    FBComp() noexcept;
    ~FBComp() override = default;

    bool onInit() override;
    void onDeInit() override {}
    // A rate or block length that is not positive is refused (the last good one stays), so no
    // coefficient becomes infinite.
    bool onSetSampleRate(float rate, int blockLength) override;
    void onReset() override;
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override { mSmoother.onControlRate(); }
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    // Copies another FBComp's settings; the current values glide to them from the next tick.
    void clone(const IDSPCore4Tessora* other) override;

    void computeGainCurveParameters() noexcept;
    void setUpUnlinkingArrays() noexcept;

    static float UnityToDisp(int index, float value);
    static float DispToUnity(int index, float display);

    // e^x through the shared exponential table (exact 1 at 0, 0 below about -13.86, 1048576 above
    // about 13.86; 0 for not-a-number).
    static float tableExp(float x) noexcept;
    // ln x in double precision as the gain law takes it: within a few units of 2^-52 of
    // max(|ln x|, 1), and within 2^-47 of ln x itself close to 1; the library's log for zero,
    // negative, subnormal, infinite and not-a-number x.
    static double levelLn(double x) noexcept;

    // Read-outs for tests and the meter.
    float smoothedValue(int slot) const noexcept { return mSmoother.current[slot]; }
    float smoothedTarget(int slot) const noexcept { return mSmoother.targets[slot]; }
    double detectorLevel(unsigned channel) const noexcept { return mLevel[channel]; }
    double detectorGain(unsigned channel) const noexcept { return mGain[channel]; }
    // Whether the side chain really feeds the detector: switched on and the last two inputs lie
    // past every processed channel.
    bool sideChainActive() const noexcept;

private:
    enum class Detector { SideChain, Linked, Unlinked };
    template <int SubSteps, Detector Mode, unsigned Channels>
    void process(const float* const* in, float* const* out, unsigned frames, unsigned channels) noexcept;
    void skip() noexcept;
    void mark() noexcept;
    void setTimeConstants() noexcept;

    float mSampleRate = 48000.0f;
    float mInvSampleRate = 0.0f;
    float mAntiDenormal = 1e-18f;
    float mParamValues[6] = {0.5f, 0.5f, 0.0f, 0.0f, 0.25f, 1.0f};
    bool mHighPrecision = true;
    bool mSideChain = false;
    bool mStereoLink = true;
    double mLevel[kMaxChannels] = {};
    double mSlowStage[kMaxChannels] = {};
    double mEnvelope[kMaxChannels] = {};
    double mGain[kMaxChannels];
    float mMeterGain[kMaxChannels];
    float mMeterGainAvg[kMaxChannels];
    float mRatio = 0.0f;
    float mCoupling[2] = {};
    std::int32_t mSubSteps = 4;
    float mInvSubSteps = 0.25f;
    float mLowPass[4] = {};
    float mLowPassIn[kMaxChannels] = {};
    float mLowPassOut[kMaxChannels] = {};
    float mHighPass[3] = {};
    float mDetHighPassIn[kMaxChannels] = {};
    float mDetHighPassOut[kMaxChannels] = {};
    float mOutHighPassIn[kMaxChannels] = {};
    float mOutHighPassOut[kMaxChannels] = {};
    AB::SmoothingToolbox<11> mSmoother;
};

} // namespace OV::DSP

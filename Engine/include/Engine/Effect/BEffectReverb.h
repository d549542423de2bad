#pragma once
// BEffectReverb: the legacy reverb (effect type 40). Per channel a pre-delay feeds eight parallel
// damped feedback combs summed into four series all-passes; ahead of it the input is narrowed
// toward mono by the stereo width, scaled by 0.015 and low-passed by the embedded filter. It
// tracks its own tail, so the chain keeps processing it after the input went silent.
// The coefficient fields are written by the block's SetObj while the object is applied, not while
// it processes. Delay memory is sized on the control side (SetNumChannels, PrepareChannels,
// UpdateSampleRate) from the global pool and locked when the platform allows; Process never
// allocates. Pool-allocated, owned by a BSoundObjContainer.

#include "Engine/Effect/BEffectBase.h"
#include "Engine/Filter/BFilter1Pole.h"

class BEffectReverb : public BEffectBase {
public:
    // Pre-delay 0..180 ms.
    static float NatToUnity_PD(float x);
    static float UnityToNat_PD(float u);

    // Delay-line length at 44.1/48 kHz; a power of two, so positions wrap by masking. Above 48 kHz
    // the lines double with the rate so that no delay (nor the pre-delay's range) wraps.
    static constexpr int kPreDelaySamples = 8192;
    static constexpr float kFixedCoef = 0.5f;
    static constexpr int kNumLines = 13;
    static constexpr int kPreDelayLine = 12;
    // Block magnitude sum above which a channel's tail is (re)started: 13 / 65536.
    static constexpr float kTailThreshold = 0.000198364258f;

    BEffectReverb() noexcept = default;
    ~BEffectReverb() override;

    // Line length for a rate: 8192 up to 48 kHz, doubled per doubling of the rate beyond.
    static int LineLengthFor(float rate) noexcept;
    // Delay in frames of line 0..11 for a channel at a rate.
    static int TapDelay(int line, int channel, float rate) noexcept;
    int GetLineLength() const noexcept { return m_length; }

    // [control]
    void Initialize(float rate) override;
    void UpdateSampleRate(float rate) override;
    void Reset() override;
    void SetNumChannels(int channels) override;
    void PrepareChannels(int channels, SyncedThreadingJobManager* manager) override;
    bool CanDoDryWet() const override { return true; }
    void CopyCoefficients(BSoundObj* from) override;
    // The wet output runs at three times the set level.
    void SetOutLevel(float level) noexcept override { BEffectBase::SetOutLevel(3.0f * level); }
    // [audio] Signal re-arms every input channel's tail; no signal leaves the tails running.
    void SetHasSignal(bool signal) override;
    bool GetHasSignal() const override { return m_channelsWithTail > 0; }
    // [audio]
    void Process(BProcessData& data, bool replace) override;

    float roomCoef = 0.0f;     // comb feedback
    float fixedCoef = kFixedCoef; // all-pass feedback
    float colourCoef = 0.0f;   // weight of a comb's new output in its damping
    float stereoCoef = 0.0f;   // width
    float preDelayMs = 0.0f;
    int preDelayReadPos = 0;   // the common read index of every line
    int preDelayWritePos = 0;
    BFilter1PoleLP dampingFilter; // the input low-pass

private:
    // [control] Lines for `channels` channels at the current rate; a new block (wider or of
    // another length) is swapped in through a job of `manager` and the old one freed after.
    void prepareLines(int channels, SyncedThreadingJobManager* manager) noexcept;
    static void freeBlock(float* mem, std::size_t bytes, bool locked) noexcept;
    void releaseLines() noexcept;
    void resetTaps() noexcept;

    float* m_mem = nullptr; // kNumLines x m_channels x m_length
    std::size_t m_bytes = 0;
    bool m_locked = false;
    int m_channels = 0;
    int m_length = 0;
    int m_mask = 0;
    int m_write[12][kMaxChannels] = {};
    float m_comb[kMaxChannels][8] = {};
    int m_tailMarker[kMaxChannels] = {};
    int m_channelsWithTail = 0;
};

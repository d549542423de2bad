#pragma once
// BEffectBase: base of every effect object. Adds to BSoundObj the flags the audio path reads
// (bypass, keep running, signal), the per-thread auxiliary input buffers of dry/wet, side-chain
// and send effects, the per-thread input delay lines that align a signal fed in mid-chain, and
// the output buffer of a send effect. Objects live in blocks of the global real-time pool, owned
// by a BSoundObjContainer. Buffers are sized on the control thread while the audio thread cannot
// use them (engine suspended or bracketed by synchronised jobs); the audio thread of one thread
// index uses only its own auxiliary buffer and delay line.

#include "Engine/Voice/BMultiChannelDelayBuffer.h"
#include "Engine/Voice/BMultiChannelProcessBuffer.h"
#include "Engine/Model/BSoundObj.h"
#include "Engine/Effect/BDeferredDelay.h"
#include "Engine/EngineCore/EngineConfig.h"

#include <atomic>
#include <cstdint>

class SyncedThreadingJobManager;

class BEffectBase : public BSoundObj {
public:
    static constexpr std::int32_t kClassIdBase = 0x40000;

    BEffectBase() noexcept = default;
    ~BEffectBase() override = default;

    // Per-sample step of a level ramp towards its target: 1/180 of the distance.
    static constexpr float kLevelRampStep = 0.0055555557f;
    // Dry signal is mixed only while the current or the target dry level reaches this (2^-16).
    static constexpr float kDryLevelFloor = 1.52587891e-05f;

    // [control] Current levels take their targets, control countdown 0, parameters-changed
    // (first-block) flag set, has-signal cleared.
    void Reset() override;
    // [audio] From an object of the same class (the template of this copy): bypass, level targets
    // and output route. When the other's coefficients changed, a silent copy takes the new levels
    // at once instead of ramping; the other's flag is consumed either way.
    void CopyCoefficients(BSoundObj* from) override;

    // LFO rate of the chorus, flanger and phaser: 0.05..8 Hz, logarithmic (0.05 x 160^u).
    static float NatToUnity_Speed(float x);
    static float UnityToNat_Speed(float u);
    // Phase 0..1 shown as 90 x (degrees).
    static void NatToDisplay_Phase(float x, char* text);
    static float DisplayToNat_Phase(char* text);

    // 0x40000 | type << 8 | filter kind (type 8 only); -1 for type 0.
    static std::int32_t MakeClassId(std::int32_t type, std::int32_t filterType) noexcept;
    // Bits 8..15 of the class id.
    std::int32_t GetEffectType() const noexcept { return classId < 0 ? 0 : (classId >> 8) & 0xFF; }

    virtual bool CanDoDryWet() const { return false; }
    // Whether the object runs with the given channel count; a group rebuilds one that cannot.
    virtual bool CanHandleNumChannels(int channels) const { return (void)channels, true; }
    virtual bool CanHaveExternalKey() const { return false; }
    // [control, before Initialize] Marks the parameter-only instance of a slot that has a separate
    // working instance: effects with delay memory then take none.
    virtual void SetParameterTemplate(bool /*isTemplate*/) noexcept {}
    virtual bool HasExternalKey() const { return false; }
    // [audio]
    virtual void SetHasSignal(bool signal) { hasSignal = signal; }
    // [audio] True while the signal flag is set or an input delay line still holds samples.
    // Inline: the chain asks every effect of every bus in every block, mostly with the flag set.
    virtual bool GetHasSignal() const { return hasSignal || inputDelayPending(); }
    // GetDestBuffer inline: the send path compares its output channels with these every block.
    float* DestBufferOf(int channel) const noexcept
    {
        return channel >= 0 && channel < kMaxChannels ? dstBuf[channel] : nullptr;
    }
    // [audio] Called when the chain stops feeding the effect.
    virtual void onSuspend() {}
    // [control] Start the next volume change without a ramp: current levels = targets.
    virtual void AnticipateVolumeSmoothing();
    // [control] Takes over the current out and dry levels of another effect, so that two objects
    // of one slot ramp from the same level.
    virtual void CopyCoeffVolumeSmooting(BSoundObj* from);
    // [control] Target of the wet output level (linear gain); the current level ramps to it.
    // Virtual so that an effect that scales its output itself takes the level too.
    virtual void SetOutLevel(float level) noexcept { outLevel = level; }
    // [audio] The send path aligns its input itself.
    virtual void DisableLatencyCompensation() { latencyCompensationDisabled = true; }
    // Whether Process(data, true) writes every frame of the block into each destination buffer
    // of its output channels, so that a caller need not clear them first.
    virtual bool ReplacesWholeOutput() const { return false; }
    // [audio] Process(data, true), except that an effect whose output is, in part, its input
    // delayed may leave that delay to the block's reader: it then describes it in `left` and
    // returns true (see BDeferredDelay).
    virtual bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left)
    {
        (void)left;
        Process(data, true);
        return false;
    }

    // [stopped] Auxiliary input buffer of one audio thread (EngineConfig::kMaxBlockFrames frames); its channels
    // become the source and destination. False for a thread outside 0..15 or when the pool has
    // no block.
    bool CreateAuxProcessBuffer(int thread, int channels);
    // [audio] With more than one audio CPU, adds the other threads' auxiliary buffers into the
    // first and empties them.
    void CombineAuxProcessBuffers() noexcept;
    // Null for a thread outside 0..15.
    BMultiChannelProcessBuffer* GetAuxProcessBuffer(int thread) noexcept;
    // [stopped] A send effect's output buffer (EngineConfig::kMaxBlockFrames frames of `channels`
    // channels), which its return into the instrument and the multi's outputs read; its channels
    // become the destination. Call after CreateAuxProcessBuffer, which points the destination at
    // the input. False when the pool has no block.
    bool CreateSendOutputBuffer(int channels);

    // [control] Resizes every per-thread input delay line to the input channel count and `delay`
    // frames when the size changes. While resizing, the lines are muted: through two jobs of
    // `manager`, or by the flag alone when it is null (audio not running).
    void SetupInputDelay(int delay, SyncedThreadingJobManager* manager);
    // Null for a thread outside 0..15.
    BMultiChannelDelayBuffer* GetInputDelay(int thread) noexcept;

    // [audio] Output stage: frames 0..frames-1 of every output channel, scaled by the (ramping)
    // out level, written (replace) or added into the destination buffers; the wet signal comes
    // from the source buffers (fromSource) or the record's scratch channels. Pending dry signal
    // of the calling thread's auxiliary buffer is then added.
    void SmoothVolumeAndOut(BProcessData& data, int frames, bool replace, bool fromSource) noexcept;
    // [audio] Dry stage, called before the effect renders: the input (scratch channels when
    // fromScratch, else the source buffers) scaled by the (ramping) dry level written into the
    // calling thread's auxiliary buffer, which then is pending; replace reaches the destination
    // through SmoothVolumeAndOut. Nothing with noDry set; skipped (nothing
    // pending) while both dry levels are below kDryLevelFloor or the thread has no such buffer.
    void SmoothVolumeDry(BProcessData& data, int frames, bool replace, bool fromScratch) noexcept;
    // [audio] Adds the record's scratch channels into the thread's input delay line `offset`
    // frames ahead of its read position; nothing when the line is empty or muted.
    void AddSignalDelayed(BProcessData& data, int offset, int frames) noexcept;
    void AddSCSignalDelayed(BProcessData& data, int offset, int frames) noexcept;
    // [audio] Merges the threads' delay lines and reads `frames` frames into the first auxiliary
    // buffer, which then holds `frames` valid frames.
    void UseDelayedSCSignal(int frames) noexcept;
    // [audio] The same for a send effect's input, read into its source buffers (its first
    // auxiliary buffer, where the send feeds write when the effect has no delay line).
    void UseDelayedSignal(int frames) noexcept;
    // Whether the input delay line of thread 0 is set up (latency compensation in force): the
    // feeds then write into the lines, and the effect reads its input from them.
    bool HasInputDelay() const noexcept
    {
        return m_inputDelay[0].data != nullptr && m_inputDelay[0].numChannels > 0 && m_inputDelay[0].blockSize > 0;
    }

    // Channels an effect renders: its per-channel state holds this many; larger counts are
    // clamped by the common frame, never indexed.
    static constexpr int kMaxEffectChannels = 16;
    // Frames of one control step of the common frame.
    static constexpr int kControlStepFrames = 32;
    // Channel counts clamped to 0..kMaxEffectChannels.
    int EffectChannelsIn() const noexcept { return clampEffectChannels(numChannelsIn); }
    int EffectChannelsOut() const noexcept { return clampEffectChannels(numChannelsOut); }

    bool bypass = false;
    // ---- voice effects (BDspVoiceEfx.cpp) ----
    // The object whose bypass flag governs this one; null governs itself. A voice's copy can be
    // pointed at its template so that the switch acts at once, without a coefficient copy.
    BEffectBase* bypassGovernor = nullptr;
    bool IsBypassed() const noexcept { return bypassGovernor != nullptr ? bypassGovernor->bypass : bypass; }
    // ---- end of voice effects ----
    // Send effects mix no dry signal into their output.
    bool noDry = false;
    bool keepRunning = false;
    bool hasSignal = false;
    bool latencyCompensationDisabled = false;
    std::atomic<bool> inputDelayMuted{false};
    // [audio, the voice path's copy] Which of the classes that take voice modulation this object
    // is, found by the voice path on the object's first block and kept (BDspVoiceEfx.cpp); 0
    // until then. A copy taken byte for byte keeps it: its class is the same.
    std::uint16_t voiceModClasses = 0;
    // Send effects: -1 mixes into the own instrument, otherwise an aux partition index.
    std::int32_t outputDestination = -1;
    BMultiChannelProcessBuffer outputBuffer;

    // Level targets (owner) and the smoothed levels (processing thread).
    float outLevel = 1.0f;
    float dryLevel = 0.0f;
    float outLevelCur = 1.0f;
    float dryLevelCur = 0.0f;
    // SmoothVolumeDry left dry signal in the thread's auxiliary buffer for SmoothVolumeAndOut.
    bool dryPending = false;
    // The level-changed mark: set when the coefficients change (a filter's Reset among others),
    // consumed by CopyCoefficients of the object that copies from this one.
    bool coefficientsChanged = false;

protected:
    // ---- common Process frame of the built-in effects ----
    // [audio] Splits the block into 32-frame control steps and ends with the output stage.
    // While FrameModulated() is false the block is one chunk and no step is read. Otherwise
    // each expired countdown (0 after Reset) first calls FrameControlStep(step) with step
    // 0, 1, ... of this block, then the chunk up to the next step is rendered; a block entered
    // with the countdown at 0 thus reads blockSize/32 + 1 steps. FrameRender writes frames
    // offset..offset+frames-1 of EffectChannelsOut() channels into the record's scratch
    // channels at the same positions. When FrameNeutral() holds, nothing is rendered and the
    // source goes to the output at the out level. Finally SmoothVolumeAndOut(blockSize).
    void ProcessFrame(BProcessData& data, bool replace) noexcept;
    // Per-step hooks of ProcessFrame.
    virtual bool FrameModulated() const noexcept { return false; }
    // Reads control step `step` of each connected modulation buffer (the fixed value where
    // none is connected) and recomputes the coefficients.
    virtual void FrameControlStep(int step) noexcept { (void)step; }
    virtual void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept
    {
        (void)data, (void)offset, (void)frames, (void)replace;
    }
    virtual bool FrameNeutral() const noexcept { return false; }

    static int clampEffectChannels(int channels) noexcept
    {
        return channels < 0 ? 0 : (channels > kMaxEffectChannels ? kMaxEffectChannels : channels);
    }

    // Block-driver state of the filters and core effects. The first-block flag: set by Reset,
    // cleared by a Process that has applied its parameters.
    bool parametersChanged = true;
    // Whether the coefficients were moving during the last Process.
    bool smoothing = false;
    // Frames left in the current 32-frame control step; persists across blocks.
    int updateCountdown = 0;

    void addDelayed(BMultiChannelDelayBuffer& line, BProcessData& data, int offset, int frames) noexcept;
    bool readDelayed(float* const* out, int frames) noexcept;
    // Whether an input delay line still holds samples.
    bool inputDelayPending() const noexcept;

    BMultiChannelProcessBuffer m_aux[EngineConfig::kMaxRenderThreads];
    BMultiChannelDelayBuffer m_inputDelay[EngineConfig::kMaxRenderThreads];
    std::int32_t m_inputDelayFrames = 0;
};

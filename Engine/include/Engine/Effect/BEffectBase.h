#pragma once
// BEffectBase: base of every effect object. Adds to BSoundObj the flags the audio path reads
// (bypass, keep running, signal), the per-thread auxiliary input buffers of dry/wet, side-chain
// and send effects, the per-thread input delay lines that align a signal fed in mid-chain, and
// the output buffer of a send effect. Objects live in blocks of the global real-time pool, owned
// by a BSoundObjContainer. Buffers are sized on the control thread while the audio thread cannot
// use them (engine suspended or bracketed by synchronised jobs); the audio thread of one thread
// index uses only its own auxiliary buffer and delay line.

#include "Engine/BMultiChannelDelayBuffer.h"
#include "Engine/BMultiChannelProcessBuffer.h"
#include "Engine/BSoundObj.h"
#include "Engine/EngineConfig.h"

#include <atomic>
#include <cstdint>

class SyncedThreadingJobManager;

class BEffectBase : public BSoundObj {
public:
    static constexpr std::int32_t kClassIdBase = 0x40000;

    BEffectBase() noexcept = default;
    ~BEffectBase() override = default;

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
    virtual bool CanHaveExternalKey() const { return false; }
    virtual bool HasExternalKey() const { return false; }
    // [audio]
    virtual void SetHasSignal(bool signal) { hasSignal = signal; }
    // [audio] True while the signal flag is set or an input delay line still holds samples.
    virtual bool GetHasSignal() const;
    // [audio] Called when the chain stops feeding the effect.
    virtual void onSuspend() {}
    // [control] Start the next volume change without a ramp.
    virtual void AnticipateVolumeSmoothing() {}
    // Takes over the volume smoothing state of another object of the same class; effects that
    // smooth nothing have none.
    virtual void CopyCoeffVolumeSmooting(BSoundObj*) {}
    // [audio] The send path aligns its input itself.
    virtual void DisableLatencyCompensation() { latencyCompensationDisabled = true; }
    // Whether Process(data, true) writes every frame of the block into each destination buffer
    // of its output channels, so that a caller need not clear them first.
    virtual bool ReplacesWholeOutput() const { return false; }

    // [stopped] Auxiliary input buffer of one audio thread (EngineConfig::kMaxBlockFrames frames); its channels
    // become the source and destination. False for a thread outside 0..15 or when the pool has
    // no block.
    bool CreateAuxProcessBuffer(int thread, int channels);
    // [audio] With more than one audio CPU, adds the other threads' auxiliary buffers into the
    // first and empties them.
    void CombineAuxProcessBuffers() noexcept;
    // Null for a thread outside 0..15.
    BMultiChannelProcessBuffer* GetAuxProcessBuffer(int thread) noexcept;

    // [control] Resizes every per-thread input delay line to the input channel count and `delay`
    // frames when the size changes. While resizing, the lines are muted: through two jobs of
    // `manager`, or by the flag alone when it is null (audio not running).
    void SetupInputDelay(int delay, SyncedThreadingJobManager* manager);
    // Null for a thread outside 0..15.
    BMultiChannelDelayBuffer* GetInputDelay(int thread) noexcept;
    // [audio] Adds the record's scratch channels into the thread's input delay line `offset`
    // frames ahead of its read position; nothing when the line is empty or muted.
    void AddSignalDelayed(BProcessData& data, int offset, int frames) noexcept;
    void AddSCSignalDelayed(BProcessData& data, int offset, int frames) noexcept;
    // [audio] Merges the threads' delay lines and reads `frames` frames into the first auxiliary
    // buffer, which then holds `frames` valid frames.
    void UseDelayedSCSignal(int frames) noexcept;
    // [audio] The same for a send effect's delayed-signal line, read into the output buffer.
    void UseDelayedSignal(int frames) noexcept;

    bool bypass = false;
    // Send effects mix no dry signal into their output.
    bool noDry = false;
    bool keepRunning = false;
    bool hasSignal = false;
    bool latencyCompensationDisabled = false;
    std::atomic<bool> inputDelayMuted{false};
    // Send effects: -1 mixes into the own instrument, otherwise an aux partition index.
    std::int32_t outputDestination = -1;
    BMultiChannelProcessBuffer outputBuffer;
    BMultiChannelDelayBuffer delayedSignal;

protected:
    void addDelayed(BMultiChannelDelayBuffer& line, BProcessData& data, int offset, int frames) noexcept;

    BMultiChannelProcessBuffer m_aux[EngineConfig::kMaxRenderThreads];
    BMultiChannelDelayBuffer m_inputDelay[EngineConfig::kMaxRenderThreads];
    std::int32_t m_inputDelayFrames = 0;
};

#pragma once
// BEffectPassThrough: the effect object of every effect type whose processing is not built yet.
// It keeps the class id, channel layout and parameters its block gives it and passes the signal
// through, delayed by its latency (so that latency compensation can be exercised with real
// signal). Pool-allocated, owned by a BSoundObjContainer; threads as BEffectBase.

#include "Engine/Effect/BEffectBase.h"

class BEffectPassThrough : public BEffectBase {
public:
    static constexpr int kMaxLatency = 65536;

    BEffectPassThrough() noexcept = default;
    ~BEffectPassThrough() override;

    // [control] Latency in frames, clamped to 0..kMaxLatency; the delay memory comes from the
    // global pool (no memory: latency 0). Call while the audio thread cannot use the object.
    void SetLatency(int frames);
    int GetLatency() const override { return m_latency; }

    void Reset() override;
    // [control] Widens the delay memory to `channels` channels when it is narrower. Channels
    // the audio path gives beyond the prepared ones pass undelayed.
    void PrepareChannels(int channels, SyncedThreadingJobManager* manager) override;
    void CopyCoefficients(BSoundObj* from) override;
    // Output level as the block's SetObj gives it; the pass-through scales its output by it.
    void SetOutputLevel(float level) noexcept { m_outputLevel = level; }
    void SetOutLevel(float level) noexcept override
    {
        BEffectBase::SetOutLevel(level);
        m_outputLevel = level;
    }
    float GetOutputLevel() const noexcept { return m_outputLevel; }
    void Process(BProcessData& data, bool replace) override;
    // Leaves the delay of an in-place block longer than it, at unity level, to the reader.
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override;
    bool ReplacesWholeOutput() const override { return true; }

private:
    // Every block the lean path of Process does not take: blocks longer than the delay that add,
    // channels beyond the delay memory or without an input of their own.
    [[gnu::noinline]] void processGeneral(BProcessData& data, bool replace) noexcept;
    // The lean path's blocks longer than the delay (replacing): level and write position as
    // Process found them.
    void processLong(float level, int pos) noexcept;
    void releaseDelay() noexcept;
    bool allocDelay() noexcept;

    float m_outputLevel = 1.0f;
    int m_latency = 0;
    int m_ringChannels = 0;
    int m_writePos = 0;
    float* m_ring = nullptr; // m_ringChannels x m_latency
};

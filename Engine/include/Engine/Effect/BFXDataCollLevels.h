#pragma once
// The read-outs fed with audio rather than with the effect object: the speaker levels of a
// surround panner (one meter per output channel) and the levels a send-levels effect sends (one
// meter per target: send slots 0..7, bus side chains 8..23, the insert chain's side chain 24).
// Each entry is a BLevelInformation: DoStart turns every ring once per block, DoCollect folds
// the block's peaks into the current ring entry. [audio] DoStart/DoCollect; [main] Level; Reset
// only while the audio thread cannot reach the collector (a synced job or a suspended slot).

#include "Core/BLevelInformation.h"
#include "Engine/Effect/BFXDataCollector.h"

template <int N>
class BFXDataCollLevels : public BFXDataCollector {
public:
    static constexpr int kNumLevels = N;

    int GetType() const override { return kCollectsAudio; }
    void Reset() override
    {
        for (BLevelInformation& level : m_levels)
            level = BLevelInformation{};
    }
    void DoStart() override
    {
        for (BLevelInformation& level : m_levels)
            level.AdvanceRing();
    }
    // [main] The reading of entry i (0 outside 0..N-1); its falling display moves on by one step.
    float Level(int i) noexcept { return i >= 0 && i < N ? m_levels[i].GetLevelDB_54Smooth() : 0.0f; }

protected:
    // Folds a block of `numFrames` samples of `channels` (null ones are skipped) into entry i.
    void collectInto(int i, int numChannels, int numFrames, float gain, float* const* channels) noexcept
    {
        if (i < 0 || i >= N || channels == nullptr)
            return;
        for (int c = 0; c < numChannels && c < kMaxChannels; ++c)
            m_levels[i].Collect(channels[c], numFrames, numFrames, gain, false);
    }

    BLevelInformation m_levels[N];
};

// Channel c of the panner's output into meter c; the index is not used.
class BFXDataCollSurroundPanner final : public BFXDataCollLevels<16> {
public:
    void DoCollect(int /*index*/, int numChannels, int numFrames, float gain, float* const* channels) override
    {
        if (channels == nullptr)
            return;
        for (int c = 0; c < numChannels && c < kNumLevels; ++c)
            collectInto(c, 1, numFrames, gain, channels + c);
    }
    using BFXDataCollector::DoCollect;
};

// Every channel sent to target `index` into that target's one meter.
class BFXDataCollSendLevels final : public BFXDataCollLevels<25> {
public:
    static constexpr int kInsertChainSideChain = 24;

    void DoCollect(int index, int numChannels, int numFrames, float gain, float* const* channels) override
    {
        collectInto(index, numChannels, numFrames, gain, channels);
    }
    using BFXDataCollector::DoCollect;
};

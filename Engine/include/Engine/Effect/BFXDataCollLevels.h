#pragma once
// The read-outs fed with audio rather than with the effect object: the speaker levels of a
// surround panner (one meter per output channel) and the levels a send-levels effect sends (one
// meter per target: send slots 0..7, bus side chains 8..23, the insert chain's side chain 24).
// Each entry is a BLevelInformation: DoStart turns every ring once per block, DoCollect folds
// the block's peaks into the current ring entry. [audio] DoStart/DoCollect; [main] Level; Reset
// only while the audio thread cannot reach the collector (a synced job or a suspended slot).

#include "Core/BLevelInformation.h"
#include "Engine/Effect/BFXDataCollector.h"

#include <atomic>
#include <bit>
#include <cstdint>

template <int N>
class BFXDataCollLevels : public BFXDataCollector {
public:
    static_assert(N <= 32);
    static constexpr int kNumLevels = N;

    explicit BFXDataCollLevels(Kind kind = Kind::kOther) noexcept : BFXDataCollector(kind) {}

    int GetType() const override { return kCollectsAudio; }
    void Reset() override
    {
        for (BLevelInformation& level : m_levels)
            level = BLevelInformation{};
        m_turning.store(0, std::memory_order_relaxed);
    }
    // An entry at rest (its whole ring 0) reads the same from any ring index, so only the entries
    // fed since they last came to rest are turned: a read-out of an idle effect costs one load.
    void DoStart() override
    {
        const std::uint32_t turning = m_turning.load(std::memory_order_relaxed);
        if (turning == 0)
            return;
        std::uint32_t resting = 0;
        for (std::uint32_t bits = turning; bits != 0; bits &= bits - 1) {
            const int i = std::countr_zero(bits);
            m_levels[i].AdvanceRing();
            if (m_levels[i].AtRest())
                resting |= std::uint32_t{1} << i;
        }
        // A locked operation only when an entry came to rest, not for every block of a fed one.
        if (resting != 0)
            m_turning.fetch_and(~resting, std::memory_order_relaxed);
    }
    // [audio] Every entry at rest: a start does nothing.
    bool AtRest() const noexcept { return m_turning.load(std::memory_order_relaxed) == 0; }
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
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (!m_levels[i].AtRest() && (m_turning.load(std::memory_order_relaxed) & bit) == 0)
            m_turning.fetch_or(bit, std::memory_order_relaxed);
    }

    // Bit i: entry i is not at rest. Beside the address fields, so that the start of a block of
    // an idle read-out reads one cache line. Atomic because the voices' send feeds of one group
    // effect may collect from several render threads.
    std::atomic<std::uint32_t> m_turning{0};
    BLevelInformation m_levels[N];
};

// Channel c of the panner's output into meter c; the index is not used.
class BFXDataCollSurroundPanner final : public BFXDataCollLevels<16> {
public:
    BFXDataCollSurroundPanner() noexcept : BFXDataCollLevels(Kind::kSurroundPanner) {}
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
    BFXDataCollSendLevels() noexcept : BFXDataCollLevels(Kind::kSendLevels) {}
    static constexpr int kInsertChainSideChain = 24;

    void DoCollect(int index, int numChannels, int numFrames, float gain, float* const* channels) override
    {
        collectInto(index, numChannels, numFrames, gain, channels);
    }
    using BFXDataCollector::DoCollect;
};

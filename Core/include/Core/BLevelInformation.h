#pragma once
// Peak meters that turn audio blocks into readings for the user interface, 0..1 linear in dB
// over the top 54.19 dB (0 below 2^-9, 1 at 1.0 and above).
//
// BLevelInformation: a peak meter with a 32-block history, a read-out delay in whole blocks and
// a falling display; owned by the engine's buses, groups and effect read-outs.
// LevelInformation: a peak meter whose entries carry the engine's block counter, so a reading
// drops to 0 once the meter has not been fed for a few engine blocks; owned by the engine's
// master-output and slot channels.
//
// Threads: Collect/CollectPeak/collectAt/collectPeakAt and AdvanceRing [audio]; GetLevelDB_54Smooth/getLevelAt
// [main]. No lock: the fields both threads touch are relaxed atomics, since a reading orders
// nothing; it may see a block half collected, which the display tolerates, and the last writer of
// the peak wins.
// The ring of BLevelInformation and its write index belong to the audio thread alone, the
// falling value and the cleared flag to the main thread alone.

#include <atomic>
#include <cstdint>

class BLevelInformation {
public:
    static constexpr std::uint32_t kRingSize = 32;

    BLevelInformation() noexcept = default;
    // [control, meter not fed] The owners keep their meters in vectors they size before
    // rendering starts.
    BLevelInformation(const BLevelInformation& other) noexcept { *this = other; }
    BLevelInformation& operator=(const BLevelInformation& other) noexcept;

    // The 54 dB reading of a linear value.
    static float MapToLevel54(float value) noexcept;

    // [audio] Folds count samples (|s| * gain) into the current ring entry and takes the entry
    // `delay` blocks back into the peak (delay = blockFrames / 1024, at least 1 for short
    // blocks). With advance a new ring entry starts after this block.
    void Collect(const float* samples, int count, int blockFrames, float gain, bool advance) noexcept
    {
        // Every entry is 0: nothing reaches the peak and the next entry is 0 already. The ring
        // is not even turned: an all-zero ring reads the same from any index.
        if ((count <= 0 || samples == nullptr) && AtRest())
            return;
        collectSlow(samples, count, blockFrames, gain, advance);
    }
    // [audio] Collect(samples, count, blockFrames, 1.0f, advance) for count >= 1 samples whose
    // peak (largest |s|, at least 0, never NaN) is known already, from a pass that read them.
    void CollectPeak(float peak, int blockFrames, bool advance) noexcept;
    // [audio] Whether every ring entry is 0, so that feeding nothing changes nothing.
    bool AtRest() const noexcept { return m_quietBlocks >= kRingSize; }
    // [audio] Starts a new ring entry at 0 (the engine's AdvanceLevelRingBuf).
    void AdvanceRing() noexcept
    {
        // At rest the ring is all zero, and where its index stands cannot be told: it is left.
        if (m_quietBlocks >= kRingSize)
            return;
        m_writeIndex = (m_writeIndex + 1) % kRingSize;
        m_ring[m_writeIndex] = 0.0f;
        ++m_quietBlocks;
    }
    // [main] The reading, falling by 0.01 (linear) per call after a peak until a new one arrives.
    float GetLevelDB_54Smooth() noexcept;

private:
    void collectSlow(const float* samples, int count, int blockFrames, float gain, bool advance) noexcept;
    // The entry `blockFrames`' delay back into the peak.
    void takeDelayed(int blockFrames) noexcept;

    // The fields every collection reads lead, so that they share a cache line with the first
    // ring entries.
    std::atomic<float> m_peak{0.0f};
    std::uint32_t m_writeIndex = 0;
    // Advances since a non-zero entry was last written; from kRingSize on the ring is all zero,
    // so an unfed meter (a channel the bus does not have) is left alone.
    std::uint32_t m_quietBlocks = kRingSize;
    std::atomic<bool> m_falling{false};
    float m_fallingValue = 0.0f;
    float m_ring[kRingSize] = {};
};

class LevelInformation {
public:
    static constexpr std::uint32_t kHistorySize = 32;

    LevelInformation() noexcept;
    ~LevelInformation() {}

    // [audio] Records the block's peak stamped with the caller's block counter; count >= 1. The
    // engine passes its own counter (CollectLevel in Engine/BEngineLevels.h).
    void collectAt(std::uint32_t blockCounter, const float* samples, int count, int frames, float gain) noexcept;
    // [audio] collectAt with the peak of the samples (largest |s| x gain, at least 0, never NaN)
    // known already, from a pass that wrote them.
    void collectPeakAt(std::uint32_t blockCounter, float peak, int count, int frames) noexcept;
    // [main] The reading of the oldest entry that is still among the recent blocks before
    // blockCounter, or 0.
    float getLevelAt(std::uint32_t blockCounter) noexcept;

private:
    struct Entry {
        std::atomic<float> level{0.0f};
        std::atomic<std::uint32_t> stamp{0};
    };

    // The write index and the count lead, beside the first entries: a collection touches them
    // and one entry.
    std::atomic<std::uint32_t> m_writeIndex{0};
    std::atomic<std::int32_t> m_blocksPerCall{0};
    // Entries written so far, up to kHistorySize: the ones never written hold no block, whatever
    // their stamp of 0 would say early in the engine's life.
    std::atomic<std::uint32_t> m_filled{0};
    bool m_cleared = true;
    Entry m_history[kHistorySize];
};

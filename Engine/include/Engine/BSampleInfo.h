#pragma once
// BSampleInfo: a sample's information record as a zone keeps it: the slice list (covered
// length, count and entries in a BHeapMem block of the record's pool), the reference rate, three
// further integers and nine loops. A zone owns two: the user's slice list and the prepared list
// that playback reads; the prepared one is replaced only by Exchange, run between audio blocks.
// Edited on the control thread.

#include "Core/BHeapMem.h"
#include "Engine/BLoopSet.h"

#include <cstdint>

struct BSliceEntry {
    std::int32_t position = 0;
    float positionF = 0.0f;
    std::int32_t flags = 0;
};

class BSampleInfo {
public:
    static constexpr float kDefaultRefRate = 44100.0f;

    explicit BSampleInfo(BPoolMem* pool = nullptr) noexcept : m_pool(pool) { m_slices.UsePoolAlloc(pool); }
    // Copies the slices (into a block of the other record's pool), the rate, the integers and the
    // loops. Without memory the copy has no slices.
    BSampleInfo(const BSampleInfo& other);
    BSampleInfo& operator=(const BSampleInfo&) = delete;

    // [control] Later slice blocks come from pool; only while no slices are held.
    void UsePool(BPoolMem* pool) noexcept;

    // Swaps the slice blocks (by pointer), the rate with the three integers after it and the data
    // fields of the nine loops. Never allocates, so it may run inside a job on the audio thread.
    void Exchange(BSampleInfo& other) noexcept;

    int GetNumSlices() const noexcept { return m_count; }
    std::int32_t GetCoveredLength() const noexcept { return m_coveredLength; }
    // Null outside 0..count-1.
    const BSliceEntry* GetSlice(int index) const noexcept;
    // [control] Inserts a boundary at frame in position order unless one exists there. Returns
    // whether it existed; false as well when there is no memory (nothing changes then).
    bool MergeInfoItem(std::int32_t frame, std::int32_t flags = 0, bool* failed = nullptr);
    void ClearSlices() noexcept;
    void SetCoveredLength(std::int32_t frames) noexcept { m_coveredLength = frames; }
    void SetLoops(const BLoopSet& from) noexcept { loops.CopyData(from); }

    float refRate = kDefaultRefRate;
    std::int32_t info1 = -1;
    std::int32_t info2 = -1;
    std::int32_t info3 = -1;
    BLoopSet loops;

private:
    BPoolMem* m_pool = nullptr;
    BHeapMem m_slices; // m_count entries
    std::int32_t m_count = 0;
    std::int32_t m_coveredLength = 0;
};

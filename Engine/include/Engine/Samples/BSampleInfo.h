#pragma once
// BSampleInfo: a sample's information record as a zone keeps it: the slice list, the reference
// rate, three further integers and nine loops, which count in slices (start = index of the
// loop's first slice, length = number of slices) once SetLoops made them. The slice list is one
// BHeapMem block of the record's pool laid out as stored: int32 covered length, int32 count, then
// count entries {int32 position, float32 position, int32 flags} ascending by position; no block
// means no list, a block with count 0 an empty list. A zone owns two records: the user's slice
// list and the prepared list that playback reads; the prepared one is replaced only by Exchange,
// run between audio blocks.
// Edited on the control thread.

#include "Core/BHeapMem.h"
#include "Engine/Model/BLoopSet.h"

#include <cstdint>

namespace OV::GP {
class Stream;
}

// One slice point: the frame, the same point with its fraction of a frame, and the flags the
// editors set (0 for new points).
struct BSampleInformationEntry {
    std::int32_t position = 0;
    float positionF = 0.0f;
    std::int32_t flags = 0;
};
static_assert(sizeof(BSampleInformationEntry) == 12, "slice entries are stored as three 32-bit values");
using BSliceEntry = BSampleInformationEntry;

// Orders entries by position for qsort (after slices were moved): -1, 0 or 1.
int QSortCompareSIE(const void* a, const void* b) noexcept;

struct BEnrichedSampleMetaInfo;

class BSample;

class BSampleInfo {
public:
    static constexpr float kDefaultRefRate = 44100.0f;
    // Slice flags.
    static constexpr std::int32_t kSliceLocked = 1;     // survives the next detection
    static constexpr std::int32_t kSliceGridAnchor = 8; // the fixed grid starts here
    // Bytes before the first entry: covered length and count.
    static constexpr unsigned kSliceHeaderBytes = 8;

    explicit BSampleInfo(BPoolMem* pool = nullptr) noexcept : m_pool(pool) { m_slices.UsePoolAlloc(pool); }
    // Copies the slice list (into a block of the other record's pool), the rate, the integers
    // and the loops. Without memory the copy has no slice list.
    BSampleInfo(const BSampleInfo& other);
    BSampleInfo& operator=(const BSampleInfo&) = delete;

    // [control] Later slice blocks come from pool; only while no slices are held.
    void UsePool(BPoolMem* pool) noexcept;

    // Swaps the slice blocks (by pointer), the rate with the three integers after it and the data
    // fields of the nine loops. Never allocates, so it may run inside a job on the audio thread.
    void Exchange(BSampleInfo& other) noexcept;

    bool HasSliceList() const noexcept { return m_slices.IsAllocated(); }
    // The stored count, 0 without a list or when the count does not fit the block.
    int GetNumSlices() const noexcept;
    std::int32_t GetCoveredLength() const noexcept;
    // Null outside 0..count-1.
    const BSliceEntry* GetSlice(int index) const noexcept;
    BSliceEntry* GetSlice(int index) noexcept;
    // [control] Replaces the list by a new zero-filled block holding coveredLength, count and a
    // copy of entries (null entries: zero-filled ones for the caller to fill; count 0 gives an
    // empty list). False, and the list kept, for a negative count or no memory.
    bool SetSliceList(std::int32_t coveredLength, const BSliceEntry* entries, int count);
    // [control] Rebuilds the list from a file's slice metadata: the slices from 0 to the
    // metadata's length L (negative ones and those at or past L dropped, a point at 0 put in
    // front, a last point within 4 frames of L moved onto it, else L appended), end L, flags 0,
    // positions divided by scale. No list when the metadata holds no slices, has no length or
    // the scale is not a positive number, or without memory. The metadata's slices are taken in
    // position order with repeated positions once. *lastPosition, when given, receives the
    // position of the metadata's last slice (before the cut to L).
    void InitializeFromEnrichedSample(const BEnrichedSampleMetaInfo& meta, double scale, int* lastPosition);
    // [control] The index of the entry at position, inserted (exact position = position, flags 0)
    // in front of the first larger entry when missing; *existed tells which. -1, and nothing
    // added, for a position past the last entry, for an empty list, and without memory. The end
    // value stays.
    int MergeInfoItem(int position, bool* existed = nullptr);
    // [control] Merges the entries of other's list in (locked slices after a new detection), in
    // position order; an entry of other at the position of one of ours is not added, and with
    // takeFlags gives ours its flags. Our end value stays (other's when we had no list). False,
    // with the list unchanged, when there is no memory.
    bool Merge(const BSampleInfo& other, bool takeFlags = true);
    // Frees the list: no list afterwards.
    void ClearSlices() noexcept;
    // Frees the list, sets info1 and info2 to -1 and resets the nine loops.
    void ClearRecord() noexcept;
    // Only while a list exists.
    void SetCoveredLength(std::int32_t frames) noexcept;
    // [control] Loops 0..7 of from (in frames) as slice-unit loops: for a one-shot, until-end or
    // until-release loop, mode and count, start = index of the first entry at or after its start,
    // length = index of the first entry at or after its end minus that start (0 when no entry
    // reaches the end or that entry is not after the start, and start 0 too when none reaches
    // the start). Other loops are reset.
    void SetLoops(const BLoopSet& from) noexcept;

    // Stored form of the slice list: u32 count (0 and nothing more when there are no entries),
    // u32 covered length, then per entry s32 position, the f32 exact position when withExact,
    // and u32 flags. RetrieveSlices leaves the list as it was for a count of 0; a count the
    // stream cannot hold, or no memory for the list, ends the read with SER::BStreamBadRead and
    // the list is kept.
    void StoreSlices(OV::GP::Stream& stream, bool withExact) const;
    void RetrieveSlices(OV::GP::Stream& stream, bool withExact);

    float refRate = kDefaultRefRate;
    std::int32_t info1 = -1;
    std::int32_t info2 = -1;
    std::int32_t info3 = -1;
    BLoopSet loops;

    // ---- sample analysis (BSampleAnalysisCycles.cpp, BSampleAnalysisPitchMarks.cpp) ----------
    // A sample's analysis records keep their results in the slice list's layout: word 0 the
    // sample's frames, word 1 the count, then per record {int32 frame, word 1, word 2}. Every
    // analysis runs at refRate, whatever the sample's own rate.
    // [control] Base cycles (single periods) of channel 0: word 2 of each record is the float RMS
    // of the cycle from it to the next record (0 for the last). False, and no list, without
    // frames.
    bool FindBaseCycles(BSample* sample);
    // [control] Pitch marks of `type` 0..4 (type 0 takes its grain from the signal, 1 and 2 use
    // 512 frames, 3 1024, 4 2048): word 1 the float position, word 2 the transient value. A
    // leading record at frame 0 is added when no mark lies there. False without frames.
    bool FindPitchMarks(BSample* sample, int type);
    // Word 2 of a record as the float the analyses store there; 0 outside the list.
    float GetSliceValue(int index) const noexcept;
    // The pitch-mark type last analysed; -1 for none.
    std::int32_t pitchMarkType = -1;
    // ---- end of sample analysis --------------------------------------------------------------

private:
    std::int32_t* header() const noexcept { return static_cast<std::int32_t*>(m_slices.GetBlock()); }
    BSliceEntry* entries() const noexcept;

    BPoolMem* m_pool = nullptr;
    BHeapMem m_slices;
};

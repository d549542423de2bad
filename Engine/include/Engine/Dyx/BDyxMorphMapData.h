#pragma once
// BDyxMorphMapData: the computed contents of one morph map: 16384 positions (key x 128 +
// velocity; a velocity map uses only the first 128), each a list of BDYXMorphEntry, plus per
// position a duplicate flag and the 16-bit index of the position it repeats. A duplicate position
// holds no entries of its own. Owned by its BDyxMorphMap and allocated on the general heap;
// entries come from the global real-time pool. Rebuilt as a whole on the control thread while
// the slot is suspended; the morph filter reads it on the audio thread in between.
//
// Every position argument is range-checked: outside 0..kNumPositions-1 the operations do
// nothing and report "none" (null, -1, false, 0).

#include "Engine/Dyx/BDYXMorphEntry.h"

#include <bitset>
#include <cstdint>

class BDyxMorphMapData {
public:
    static constexpr int kNumPositions = 16384;

    BDyxMorphMapData() = default;
    BDyxMorphMapData(const BDyxMorphMapData&) = delete;
    BDyxMorphMapData& operator=(const BDyxMorphMapData&) = delete;
    ~BDyxMorphMapData() { Clear(); }

    static constexpr bool InRange(int pos) noexcept { return pos >= 0 && pos < kNumPositions; }

    // [control] Empties every position and clears every duplicate flag.
    void Clear() noexcept;
    // [control] A new entry (gain 1, zone -1, morph group -1, positions 0) at the end of the
    // position's list. Null for a duplicate position, a bad position or an exhausted pool.
    BDYXMorphEntry* Append(int pos) noexcept;
    // The first other position, not marked duplicate, whose entries name the same zones in the
    // same order; -1 when none, when pos is marked duplicate or has no entries.
    int FindDuplicate(int pos) const noexcept;
    // [control] Unless the position is a duplicate, frees its entries; then the list is empty
    // and the duplicate flag cleared.
    void ClearPosition(int pos) noexcept;
    // [control] Marks pos as repeating source. False (no change) when either is out of range,
    // when they are equal or when pos still holds entries.
    bool MarkDuplicate(int pos, int source) noexcept;

    bool IsDuplicate(int pos) const noexcept { return InRange(pos) && m_duplicate.test(static_cast<std::size_t>(pos)); }
    // The position a duplicate repeats; -1 for a position that is not a duplicate.
    int GetDuplicateSource(int pos) const noexcept { return IsDuplicate(pos) ? m_repeats[pos] : -1; }
    // [audio] First entry of the position's list; null when empty or out of range.
    const BDYXMorphEntry* GetFirstEntry(int pos) const noexcept { return InRange(pos) ? m_positions[pos].head : nullptr; }
    int GetNumEntries(int pos) const noexcept { return InRange(pos) ? m_positions[pos].count : 0; }
    // Entry i of the position; null outside the list.
    const BDYXMorphEntry* GetEntry(int pos, int index) const noexcept;

private:
    struct Position {
        BDYXMorphEntry* head = nullptr;
        BDYXMorphEntry* tail = nullptr;
        std::int32_t count = 0;
    };
    bool sameZones(const Position& a, const Position& b) const noexcept;

    Position m_positions[kNumPositions];
    std::bitset<kNumPositions> m_duplicate;
    std::uint16_t m_repeats[kNumPositions] = {};
};

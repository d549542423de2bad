#pragma once
// BExtModLookupTable: an instrument's sorted table of the external modulators that react to
// channel messages (pitch bend, channel pressure, MIDI controllers), keyed by (source, controller
// number, group, modulator slot). The object and its storage live in the real-time pool; the
// instrument owns its current table. The audio thread searches it on every such message; control
// threads never change a published table in place while audio runs, they build a new one and the
// audio thread installs it in a synced job.

#include "Core/RTMemAllocator.h"
#include "Engine/Modulation/BExternalModSource.h"

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

class BPoolMem;

class BExtModLookupTable {
public:
    // (source, ccNumber, groupIdx, modIdx); ordered lexicographically, ccNumber unsigned.
    using Entry = std::tuple<BExternalModSource::eSource, unsigned char, int, int>;
    using Vector = std::vector<Entry, RT_MEM::Allocator<Entry>>;
    using const_iterator = Vector::const_iterator;

    explicit BExtModLookupTable(BPoolMem* pool) : entries(RT_MEM::Allocator<Entry>(pool)) {}

    // [control] A new empty table object from the global pool whose entries use `pool`; null
    // when the global pool is missing or exhausted.
    static BExtModLookupTable* Create(BPoolMem* pool) noexcept;
    // [control] Releases the storage to its pool and the object to the global pool. Null does
    // nothing. Never on the audio thread.
    static void Destroy(BExtModLookupTable* table) noexcept;

    // The key of a lookup: ccNumber only counts for MIDI controllers.
    static Entry MakeKey(BExternalModSource::eSource source, unsigned char ccNumber, int groupIdx, int modIdx) noexcept
    {
        return Entry(source, source == BExternalModSource::midiController ? ccNumber : 0, groupIdx, modIdx);
    }

    // [audio] Entries of `source` (for MIDI controllers also of ccNumber), by binary search.
    std::pair<const_iterator, const_iterator> Range(BExternalModSource::eSource source, int ccNumber) const noexcept;

    // First entry not less than key (binary search).
    const_iterator LowerBound(const Entry& key) const noexcept;

    Vector entries;
};

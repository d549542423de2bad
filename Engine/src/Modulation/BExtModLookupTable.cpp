/*
 * Allocates and frees a table through a pool, and finds entries in it by binary search. One search
 * takes a full entry as key, the other brackets a whole source, narrowed to a controller number
 * for MIDI controllers. Both rely on entries being kept in ascending tuple order.
 */
#include "Engine/Modulation/BExtModLookupTable.h"

#include "Engine/Support/BPoolNew.h"

#include <algorithm>

BExtModLookupTable* BExtModLookupTable::Create(BPoolMem* pool) noexcept
{
    return BPoolNew<BExtModLookupTable>(pool);
}

void BExtModLookupTable::Destroy(BExtModLookupTable* table) noexcept
{
    BPoolDelete(table);
}

BExtModLookupTable::const_iterator BExtModLookupTable::LowerBound(const Entry& key) const noexcept
{
    return std::lower_bound(entries.begin(), entries.end(), key);
}

std::pair<BExtModLookupTable::const_iterator, BExtModLookupTable::const_iterator>
BExtModLookupTable::Range(BExternalModSource::eSource source, int ccNumber) const noexcept
{
    // Entries of one source (and controller) are contiguous under the tuple order; the two
    // searches compare only the leading fields.
    const bool byController = source == BExternalModSource::midiController;
    // Narrowing alone would turn controller 300 into 44 and match foreign entries; the range check
    // below returns an empty range first.
    const unsigned char cc = byController ? static_cast<unsigned char>(ccNumber) : 0;
    if (byController && (ccNumber < 0 || ccNumber > 255))
        return {entries.end(), entries.end()};
    auto less = [byController](const Entry& e, const std::pair<int, unsigned char>& k) {
        if (std::get<0>(e) != k.first)
            return std::get<0>(e) < k.first;
        return byController && std::get<1>(e) < k.second;
    };
    auto greater = [byController](const std::pair<int, unsigned char>& k, const Entry& e) {
        if (std::get<0>(e) != k.first)
            return k.first < std::get<0>(e);
        return byController && k.second < std::get<1>(e);
    };
    const std::pair<int, unsigned char> key(source, cc);
    auto first = std::lower_bound(entries.begin(), entries.end(), key, less);
    // Starting at first keeps last from preceding it; with no match both are equal, though not
    // necessarily end().
    auto last = std::upper_bound(first, entries.end(), key, greater);
    return {first, last};
}

// The note-on lookup table of an instrument: built from the zones' key ranges and handed to the
// audio thread through the instrument's shared object.

#include "Engine/Model/BProgram.h"

#include "Engine/Model/BZone.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// The zones of one key while the table is built. The inline room covers ordinary instruments
// without touching the heap; only a key with more zones than that grows onto it.
class KeyZones {
public:
    static constexpr int kInline = 128;

    KeyZones() noexcept = default;
    KeyZones(const KeyZones&) = delete;
    KeyZones& operator=(const KeyZones&) = delete;

    int Size() const noexcept { return m_count; }
    const std::int32_t* Items() const noexcept { return m_heap ? m_heap.get() : m_inline; }

    // False when the heap had no room for a longer list.
    bool Append(std::int32_t zoneIdx) noexcept
    {
        if (m_count == m_capacity && !grow())
            return false;
        (m_heap ? m_heap.get() : m_inline)[m_count++] = zoneIdx;
        return true;
    }

private:
    bool grow() noexcept
    {
        if (m_capacity > std::numeric_limits<std::int32_t>::max() / 2)
            return false;
        const int capacity = m_capacity * 2;
        std::unique_ptr<std::int32_t[]> bigger(new (std::nothrow) std::int32_t[static_cast<std::size_t>(capacity)]);
        if (!bigger)
            return false;
        std::memcpy(bigger.get(), Items(), static_cast<std::size_t>(m_count) * sizeof(std::int32_t));
        m_heap = std::move(bigger);
        m_capacity = capacity;
        return true;
    }

    std::int32_t m_count = 0;
    std::int32_t m_capacity = kInline;
    std::unique_ptr<std::int32_t[]> m_heap;
    std::int32_t m_inline[kInline]; // only the first m_count are written
};

} // namespace

void BProgram::PublishNoteOnLookupTable(BNoteOnLookupTable* table) noexcept
{
    BNoteOnLookupTable::Destroy(noteOnLookupTable.exchange(table));
}

void BProgram::CalculateNoteOnLookupTable()
{
    constexpr int kNumKeys = BNoteOnLookupTable::kNumKeys;

    KeyZones keyZones[kNumKeys];
    const int numZones = GetNumZones();
    for (int z = 0; z < numZones; ++z) {
        const BZone* zone = zones[static_cast<std::size_t>(z)];
        if (zone == nullptr)
            continue;
        // Keys outside 0..127 reach no zone; a range whose low key is above its high key is empty.
        const int low = std::max<int>(zone->lowKey, 0);
        const int high = std::min<int>(zone->highKey, kNumKeys - 1);
        for (int key = low; key <= high; ++key)
            if (!keyZones[key].Append(z))
                return; // no memory: the previous table stays, notes keep the old mapping
    }

    std::int32_t starts[kNumKeys];
    std::int32_t firstKey = BNoteOnLookupTable::kNoKey;
    std::int64_t running = kNumKeys;
    for (int key = 0; key < kNumKeys; ++key) {
        const int size = keyZones[key].Size();
        if (size == 0) {
            starts[key] = BNoteOnLookupTable::kEndOfList;
            continue;
        }
        if (firstKey < 0)
            firstKey = key;
        starts[key] = static_cast<std::int32_t>(running);
        running += size + 1;
        if (running > std::numeric_limits<std::int32_t>::max())
            return; // cannot be indexed: the previous table stays
    }

    BNoteOnLookupTable* table = BNoteOnLookupTable::Create(static_cast<int>(running));
    if (table == nullptr)
        return; // the pool is exhausted: the previous table stays
    table->firstKey = firstKey;
    std::int32_t* data = table->Data();
    std::memcpy(data, starts, sizeof starts);
    for (int key = 0; key < kNumKeys; ++key) {
        if (starts[key] < 0)
            continue;
        const int size = keyZones[key].Size();
        std::memcpy(data + starts[key], keyZones[key].Items(), static_cast<std::size_t>(size) * sizeof(std::int32_t));
        data[starts[key] + size] = BNoteOnLookupTable::kEndOfList;
    }
    PublishNoteOnLookupTable(table);
}

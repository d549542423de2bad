#pragma once
// BNoteOnLookupTable: the zones a note-on of an instrument can reach, by key. One block of 32-bit
// integers from the global real-time pool:
//   [0]            first key: the lowest key 0..127 some zone covers, -1 when none is covered
//   [1]            data length: the number of integers from [2] to the end
//   [2 + n]        start of key n's list (n = 0..127) as an index into the data, which begins at
//                  [2]; -1 for a key no zone covers
//   [2 + 128 ...]  the lists of the covered keys in key order: zone indexes in zone order, each
//                  list ended by -1
// Velocity ranges and groups are not in the table: readers take them from the zones.
// Built by BProgram::CalculateNoteOnLookupTable on a control thread and published through the
// instrument's SharedAudioObjectBase; never changed once published. The audio thread reads it
// only between acquire and release, through the allocation-free readers below.

#include <cstdint>

class BNoteOnLookupTable {
public:
    static constexpr int kNumKeys = 128;
    static constexpr std::int32_t kEndOfList = -1;
    static constexpr std::int32_t kNoKey = -1;

    // The zone indexes one lookup passes, in order. A key's run ends at its list's -1; the run
    // of a note-less lookup goes on to the end of the data and steps over the -1 between lists,
    // so a zone comes once for every key it covers.
    class ZoneRun {
    public:
        ZoneRun() noexcept = default;
        ZoneRun(const std::int32_t* pos, const std::int32_t* end, bool acrossLists) noexcept
            : m_pos(pos), m_end(end), m_acrossLists(acrossLists) {}

        // False once the run has none left (a run from a key without zones is empty at once).
        bool Empty() const noexcept { return m_pos == m_end || (!m_acrossLists && *m_pos < 0); }
        // [audio] The next zone index into zoneIdx; false at the end of the run.
        bool Next(int& zoneIdx) noexcept
        {
            while (m_pos != m_end) {
                const std::int32_t v = *m_pos++;
                if (v >= 0) {
                    zoneIdx = v;
                    return true;
                }
                if (!m_acrossLists)
                    break;
            }
            m_pos = m_end;
            return false;
        }

    private:
        const std::int32_t* m_pos = nullptr;
        const std::int32_t* m_end = nullptr;
        bool m_acrossLists = false;
    };

    // [control] A table of dataLength data integers (at least the 128 starts) from the global
    // pool, with the header set and every start -1; the lists are the caller's to write. Null
    // when the pool is missing or exhausted, or for a length below 128.
    static BNoteOnLookupTable* Create(int dataLength) noexcept;
    // [control] The table of an instrument without zones. Null as for Create.
    static BNoteOnLookupTable* CreateEmpty() noexcept { return Create(kNumKeys); }
    // [control] Null does nothing. Never on the audio thread.
    static void Destroy(BNoteOnLookupTable* table) noexcept;

    int FirstKey() const noexcept { return firstKey; }
    int DataLength() const noexcept { return dataLength; }
    // Key n's start as an index into the data; -1 for a key outside 0..127 or without zones.
    int Start(int key) const noexcept { return key >= 0 && key < kNumKeys ? Data()[key] : kEndOfList; }
    // [audio] The zones on a key, ended by -1; a negative key stands for the first key. Null when
    // no zone covers the key.
    const std::int32_t* KeyList(int key) const noexcept
    {
        const int start = Start(key < 0 ? firstKey : key);
        return start >= kNumKeys && start < dataLength ? Data() + start : nullptr;
    }
    // [audio] The zones of one key's list (a negative key: the first key's).
    ZoneRun KeyRun(int key) const noexcept
    {
        const std::int32_t* list = KeyList(key);
        return list != nullptr ? ZoneRun(list, Data() + dataLength, false) : ZoneRun();
    }
    // [audio] The run of a note event: its key's list; for a note-less event (a negative note)
    // the data from the first key's list to the end.
    ZoneRun Run(int note) const noexcept
    {
        const std::int32_t* list = KeyList(note);
        return list != nullptr ? ZoneRun(list, Data() + dataLength, note < 0) : ZoneRun();
    }

    // The data: the 128 starts, then the lists.
    std::int32_t* Data() noexcept { return reinterpret_cast<std::int32_t*>(this + 1); }
    const std::int32_t* Data() const noexcept { return reinterpret_cast<const std::int32_t*>(this + 1); }

    std::int32_t firstKey = kNoKey;
    std::int32_t dataLength = kNumKeys;
};

static_assert(sizeof(BNoteOnLookupTable) == 2 * sizeof(std::int32_t), "the header is the table's first two integers");

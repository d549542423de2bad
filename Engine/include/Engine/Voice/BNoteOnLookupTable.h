#pragma once
// BNoteOnLookupTable: which zones (and their groups) a note-on of an instrument reaches, by key.
// One block of the global real-time pool: the fixed header followed by the entries, sorted by
// key, entries of key k at keyFirst[k] .. keyFirst[k + 1] - 1. Built off the audio thread and
// published through the instrument's SharedAudioObjectBase; never changed once published. The
// audio thread only reads it between acquire and release.

#include <cstdint>

class BNoteOnLookupTable {
public:
    static constexpr int kNumKeys = 128;

    struct Entry {
        std::int32_t zoneIdx;
        std::int32_t groupIdx;
        std::uint8_t lowVelocity;
        std::uint8_t highVelocity;
    };

    // [control] A table for numEntries entries from the global pool, every key empty. Null when
    // the pool is missing or exhausted, or for a negative count.
    static BNoteOnLookupTable* Create(int numEntries) noexcept;
    // [control] Null does nothing. Never on the audio thread.
    static void Destroy(BNoteOnLookupTable* table) noexcept;

    int NumEntries() const noexcept { return numEntries; }
    Entry* Entries() noexcept { return reinterpret_cast<Entry*>(this + 1); }
    const Entry* Entries() const noexcept { return reinterpret_cast<const Entry*>(this + 1); }
    // [audio] Entries of one key; an empty range outside 0..127.
    const Entry* KeyBegin(int key) const noexcept;
    const Entry* KeyEnd(int key) const noexcept;

    std::int32_t numEntries = 0;
    // Which mapping the table was built from (the instrument's zone change counter then).
    std::uint64_t zoneChangeCounter = 0;
    std::int32_t keyFirst[kNumKeys + 1] = {};
};

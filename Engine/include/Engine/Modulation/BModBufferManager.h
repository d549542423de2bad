#pragma once
// BModBufferManager: the modulation buffers of one render thread. Every modulation target of the
// voice being rendered has one entry, keyed by target id x 16 + object index; an entry holds a
// buffer of control values (one per 32 frames) taken from the thread's pool of value buffers and
// the voice stamp of its writer. An entry whose stamp is not the thread's current voice stamp is
// stale and its target counts as unmodulated, so nothing has to be cleared between voices.
// Threads: only its own render thread touches a manager while voices render.

#include <cstdint>

class BModBufferManager {
public:
    static constexpr int kNumTargetIds = 225;
    static constexpr int kObjectsPerTarget = 16;
    static constexpr int kNumEntries = 3600;
    static constexpr int kNumValueBuffers = 769;
    static constexpr int kValuesPerBuffer = 32;

    struct Entry {
        float* buffer = nullptr;
        std::int32_t stamp = 0;
        std::uint8_t constant = 0;
    };

    static constexpr int Key(int targetId, int objectIndex) noexcept { return targetId * kObjectsPerTarget + objectIndex; }

    // [construction] Hands the manager its value buffers: kNumValueBuffers of kValuesPerBuffer
    // floats each, in address order from first (null: none, the thread has no render memory).
    void SetValueBuffers(float* first) noexcept
    {
        for (int i = 0; i < kNumValueBuffers; ++i)
            valueBuffers[i] = first != nullptr ? first + i * kValuesPerBuffer : nullptr;
        numUsed = 0;
    }

    // [render thread] The entry of key when the voice with voiceStamp wrote it, else null.
    const Entry* Current(int key, std::int32_t voiceStamp) const noexcept
    {
        if (key < 0 || key >= kNumEntries)
            return nullptr;
        const Entry& e = entries[key];
        return e.stamp == voiceStamp && e.buffer != nullptr ? &e : nullptr;
    }

    // [render thread] The entry of key for the voice with voiceStamp, holding a value buffer: a
    // current entry as it stands, a stale one stamped anew with the next buffer of the pool and
    // marked not constant. Null for a key outside the table or when the pool is used up.
    Entry* Acquire(int key, std::int32_t voiceStamp) noexcept
    {
        bool fresh;
        return Acquire(key, voiceStamp, fresh);
    }
    // The same, telling whether the entry was stale (fresh: this is its first writer). Always
    // inlined: each modulator calls it per key and block, and out of line it was an eighth of a
    // held envelope's run.
    [[gnu::always_inline]] Entry* Acquire(int key, std::int32_t voiceStamp, bool& fresh) noexcept
    {
        fresh = false;
        if (key < 0 || key >= kNumEntries)
            return nullptr;
        Entry& e = entries[key];
        if (e.stamp == voiceStamp && e.buffer != nullptr)
            return &e;
        fresh = true;
        if (numUsed >= kNumValueBuffers || valueBuffers[numUsed] == nullptr)
            return nullptr;
        e.buffer = valueBuffers[numUsed++];
        e.stamp = voiceStamp;
        e.constant = 0;
        return &e;
    }

    Entry entries[kNumEntries];
    float* valueBuffers[kNumValueBuffers] = {};
    // Value buffers handed out for the current voice; the renderer sets it to 0 before each voice.
    std::int32_t numUsed = 0;
};

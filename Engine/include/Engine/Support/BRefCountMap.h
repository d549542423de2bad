#pragma once
// BRefCountMap<Key, N>: a fixed table of N {key, count} entries that counts how often each key is
// held; an entry whose count is 0 or less is free. A voice keeps one of the streaming segments it
// references, so that it can give back exactly what it took. No allocation, no lock: it belongs to
// the one thread that renders its voice ([audio]).

#include <type_traits>

template <class Key, int N>
class BRefCountMap {
    static_assert(std::is_integral_v<Key>, "keys are small integers");
    static_assert(N > 0);

public:
    struct Entry {
        Key key;
        Key count;
    };

    // The entry holding `key` counts up; else the first free entry takes {key, 1}. False, and
    // nothing recorded, when all N entries hold other keys.
    bool Inc(Key key) noexcept
    {
        Entry* freeEntry = nullptr;
        for (Entry& e : m_entries) {
            if (e.count > 0 && e.key == key) {
                ++e.count;
                return true;
            }
            if (e.count <= 0 && freeEntry == nullptr)
                freeEntry = &e;
        }
        if (freeEntry == nullptr)
            return false;
        freeEntry->key = key;
        freeEntry->count = 1;
        return true;
    }
    // The entry holding `key` counts down; false when no entry holds it.
    bool Dec(Key key) noexcept
    {
        for (Entry& e : m_entries)
            if (e.count > 0 && e.key == key) {
                --e.count;
                return true;
            }
        return false;
    }
    // How often `key` is held (0 when not).
    int Count(Key key) const noexcept
    {
        for (const Entry& e : m_entries)
            if (e.count > 0 && e.key == key)
                return e.count;
        return 0;
    }
    void Clear() noexcept
    {
        for (Entry& e : m_entries)
            e = Entry{0, 0};
    }

    static constexpr int Capacity() noexcept { return N; }
    const Entry& At(int i) const noexcept { return m_entries[i]; }
    Entry& At(int i) noexcept { return m_entries[i]; }

private:
    Entry m_entries[N] = {};
};

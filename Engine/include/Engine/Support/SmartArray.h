#pragma once
// SmartArray: a fixed array of N elements held by value, with a fill helper. Used for the small
// per-call scratch arrays of the template rebuild; owned by the caller, one thread at a time.

#include <cstddef>

template <class T, int N>
class SmartArray {
public:
    static_assert(N > 0, "SmartArray needs at least one element");

    static constexpr int Size() noexcept { return N; }
    void Fill(const T& value) noexcept {
        for (auto& e : items)
            e = value;
    }
    T& operator[](int index) noexcept { return items[index]; }
    const T& operator[](int index) const noexcept { return items[index]; }
    T* begin() noexcept { return items; }
    T* end() noexcept { return items + N; }
    const T* begin() const noexcept { return items; }
    const T* end() const noexcept { return items + N; }

    T items[N] = {};
};

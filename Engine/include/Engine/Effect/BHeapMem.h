#pragma once
// BHeapMem: the delay memory of an effect, zeroed floats sized on the control side (the
// effect's PrepareChannels or sample-rate change, never the audio path) and locked into
// physical memory so that the audio thread takes no page fault on it. A refused lock leaves
// the memory pageable: its pages are touched once on the sizing thread instead. One owner; not
// copied (voice copies take coefficients, not memory).

#include "platform/MemoryLock.h"

#include <algorithm>
#include <cstddef>
#include <new>

class BHeapMem {
public:
    BHeapMem() noexcept = default;
    BHeapMem(const BHeapMem&) = delete;
    BHeapMem& operator=(const BHeapMem&) = delete;
    ~BHeapMem() { Free(); }

    // [control] Holds `count` zeroed floats; the same count keeps the memory and only zeroes
    // it. False (and empty) when the heap has no block.
    bool Alloc(std::size_t count) noexcept
    {
        if (count == m_count && m_data != nullptr) {
            Clear();
            return true;
        }
        Free();
        if (count == 0)
            return true;
        m_data = new (std::nothrow) float[count]();
        if (m_data == nullptr)
            return false;
        m_count = count;
        m_locked = platform::lockMemory(m_data, count * sizeof(float));
        if (!m_locked)
            platform::prefaultPages(m_data, count * sizeof(float));
        return true;
    }
    // [control]
    void Free() noexcept
    {
        if (m_data != nullptr && m_locked)
            platform::unlockMemory(m_data, m_count * sizeof(float));
        delete[] m_data;
        m_data = nullptr;
        m_count = 0;
        m_locked = false;
    }
    // [audio] Silence without reallocating.
    void Clear() noexcept
    {
        if (m_data != nullptr)
            std::fill(m_data, m_data + m_count, 0.0f);
    }

    float* Data() noexcept { return m_data; }
    const float* Data() const noexcept { return m_data; }
    std::size_t Size() const noexcept { return m_count; }
    // Whether the lock was granted (false: the memory is pageable).
    bool Locked() const noexcept { return m_locked; }

private:
    float* m_data = nullptr;
    std::size_t m_count = 0;
    bool m_locked = false;
};

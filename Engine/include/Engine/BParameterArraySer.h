#pragma once
// BParameterArray<T, N> / BParameterArraySer<T, N>: a fixed array of N owned parameter blocks,
// each null or a block of the global real-time pool (a group's 8 effect, 16 internal and 32
// external modulator blocks; an instrument's 8 send-effect blocks). The array owns its blocks
// and frees them when it goes. Edited on the control thread while the owner is suspended or
// not yet reachable by the audio thread; the audio side reads only the objects built from it.
// The serialisable form adds the chunk id and structure version of its body.

#include "Engine/BPoolNew.h"
#include "Engine/Serialization/BSerializable.h"

#include <cstdint>
#include <utility>

template <class T, int N>
class BParameterArray {
    static_assert(N > 0, "an array holds at least one block");

public:
    static constexpr int kSize = N;

    BParameterArray() noexcept = default;
    BParameterArray(const BParameterArray&) = delete;
    BParameterArray& operator=(const BParameterArray&) = delete;
    ~BParameterArray() { ClearAll(); }

    // Null for an empty slot or an index outside 0..N-1.
    T* Get(int index) const noexcept { return InRange(index) ? m_blocks[index] : nullptr; }
    T* operator[](int index) const noexcept { return Get(index); }
    static constexpr bool InRange(int index) noexcept { return index >= 0 && index < N; }

    // A new default block from the pool in slot index (an existing block is freed first). Null
    // when the index is out of range or the pool has no block; the slot is empty then.
    T* Create(int index) {
        if (!InRange(index))
            return nullptr;
        Clear(index);
        m_blocks[index] = BPoolNew<T>();
        return m_blocks[index];
    }
    // Takes ownership of a pool block (null empties the slot). False for an index out of range,
    // in which case the caller keeps the block.
    bool Set(int index, T* block) noexcept {
        if (!InRange(index))
            return false;
        if (m_blocks[index] != block)
            Clear(index);
        m_blocks[index] = block;
        return true;
    }
    // Gives up ownership of the block in slot index; null when empty or out of range.
    T* Release(int index) noexcept {
        return InRange(index) ? std::exchange(m_blocks[index], nullptr) : nullptr;
    }
    // Destroys the block in slot index and returns it to the pool.
    void Clear(int index) noexcept {
        if (InRange(index))
            BPoolDelete(std::exchange(m_blocks[index], nullptr));
    }
    void ClearAll() noexcept {
        for (int i = 0; i < N; ++i)
            Clear(i);
    }
    // Exchanges the two slots' blocks; false when either index is out of range.
    bool Swap(int a, int b) noexcept {
        if (!InRange(a) || !InRange(b))
            return false;
        std::swap(m_blocks[a], m_blocks[b]);
        return true;
    }
    int CountPresent() const noexcept {
        int n = 0;
        for (T* b : m_blocks)
            n += b != nullptr ? 1 : 0;
        return n;
    }

private:
    T* m_blocks[N] = {};
};

// Chunk framing of the three group arrays; the bodies are read and written by the persistence
// layer.
template <class T, int N>
class BParameterArraySer : public BParameterArray<T, N>, public SER::BSerializable {
public:
    static constexpr std::uint16_t kStructVersion = 18;

    BParameterArraySer() noexcept = default;
    ~BParameterArraySer() override = default;

    // 0x3A for 8 effect blocks, 0x3B for 16 internal, 0x3C for 32 external modulators; 0 else.
    std::uint16_t getSerType() const override {
        if constexpr (N == 8)
            return 0x3A;
        else if constexpr (N == 16)
            return 0x3B;
        else if constexpr (N == 32)
            return 0x3C;
        else
            return 0;
    }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
};

#pragma once
// BHeapArray<T>: the engine's growable array of objects in one block of a real-time pool
// (through BHeapMem). Growth doubles the capacity until the requested count fits, so an array
// sized before rendering never allocates on the audio thread. The array owns its elements and
// their block: the destructor destroys the elements in order and frees the block.
// One owner thread at a time; element access is safe from the audio thread while no other
// thread resizes the array.

#include "Core/BHeapMem.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

class BPoolMem;

template <class T>
class BHeapArray {
public:
    explicit BHeapArray(BPoolMem* pool = nullptr) noexcept : m_pool(pool) { m_mem.UsePoolAlloc(pool); }
    BHeapArray(const BHeapArray&) = delete;
    BHeapArray& operator=(const BHeapArray&) = delete;
    ~BHeapArray() { Clear(); }

    // [control] Later blocks come from pool (null: the general heap). Only while empty.
    bool UsePool(BPoolMem* pool) noexcept
    {
        if (m_count != 0 || m_mem.IsAllocated())
            return false;
        m_pool = pool;
        m_mem.UsePoolAlloc(pool);
        return true;
    }
    BPoolMem* GetPool() const noexcept { return m_pool; }

    int Count() const noexcept { return m_count; }
    bool IsEmpty() const noexcept { return m_count == 0; }
    int Capacity() const noexcept { return m_capacity; }
    static constexpr int ElementSize() noexcept { return static_cast<int>(sizeof(T)); }

    // Growth never goes below this capacity.
    void SetMinCapacity(int minimum) noexcept { m_minCapacity = minimum > 0 ? minimum : 1; }
    int MinCapacity() const noexcept { return m_minCapacity; }

    // Unchecked element access; callers range-check with Count() or use At.
    T& operator[](int i) noexcept { return data()[i]; }
    const T& operator[](int i) const noexcept { return data()[i]; }
    // Null outside 0..Count()-1.
    T* At(int i) noexcept { return i >= 0 && i < m_count ? data() + i : nullptr; }
    const T* At(int i) const noexcept { return i >= 0 && i < m_count ? data() + i : nullptr; }

    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + m_count; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + m_count; }

    // [control] Makes room for `capacity` elements. False when the pool has no block; the
    // array is unchanged then.
    bool Reserve(int capacity)
    {
        if (capacity <= m_capacity)
            return true;
        if (capacity < 0 || static_cast<std::size_t>(capacity) > kMaxBytes / sizeof(T))
            return false;
        int grown = m_capacity > 0 ? m_capacity : m_minCapacity;
        while (grown < capacity)
            grown = grown > static_cast<int>(kMaxBytes / sizeof(T)) / 2 ? capacity : grown * 2;
        BHeapMem fresh;
        fresh.UsePoolAlloc(m_pool);
        if (fresh.Alloc(static_cast<unsigned>(static_cast<std::size_t>(grown) * sizeof(T)), true) != BHeapMemBase::kOk)
            return false;
        T* target = static_cast<T*>(fresh.GetBlock());
        if constexpr (std::is_move_constructible_v<T>) {
            for (int i = 0; i < m_count; ++i) {
                new (target + i) T(std::move(data()[i]));
                data()[i].~T();
            }
        } else if (m_count != 0) {
            return false; // objects that cannot move stay where they were built
        }
        m_mem.ExchangePtr(fresh);
        m_capacity = grown;
        return true; // fresh frees the old block
    }

    // [control] Grows or shrinks to n elements; new elements are value-initialised from args.
    // False (and unchanged) when n is negative or the pool has no block.
    template <class... Args>
    bool Resize(int n, const Args&... args)
    {
        if (n < 0 || !Reserve(n))
            return false;
        while (m_count > n)
            data()[--m_count].~T();
        while (m_count < n) {
            new (data() + m_count) T(args...);
            ++m_count;
        }
        return true;
    }

    // [control] Null when the pool has no block.
    template <class... Args>
    T* Append(Args&&... args)
    {
        if (!Reserve(m_count + 1))
            return nullptr;
        T* slot = new (data() + m_count) T(std::forward<Args>(args)...);
        ++m_count;
        return slot;
    }

    // [control] Removes element i, closes the gap and gives memory back in halvings: while the
    // capacity is at least twice the new count and above the minimum capacity it is halved,
    // stopping after the first halving below twice the count or at the minimum. Returns the
    // result of the reallocation (BHeapMemBase::kOk) or 0 when none took place; a refused
    // block keeps the old one and its capacity. -1 for an index outside the array.
    int DeleteIndex(unsigned int i)
    {
        if (i >= static_cast<unsigned int>(m_count))
            return -1;
        if (!removeAt(static_cast<int>(i)))
            return -1;
        if (m_capacity < 2 * m_count || m_capacity <= m_minCapacity)
            return 0;
        int target = m_capacity;
        do
            target /= 2;
        while (target >= 2 * m_count && target > m_minCapacity);
        return shrinkTo(target);
    }

    // [control] Fills an array that holds no memory yet with `count` elements built from args,
    // in a zero-filled block of the capacity growth gives. kNewOk, kNewNoMemory (unchanged) or
    // kNewHoldsMemory when the array already has a block.
    enum NewResult : int { kNewOk = 0, kNewNoMemory = 1, kNewHoldsMemory = 2 };
    template <class... Args>
    int New(int count, const Args&... args)
    {
        if (m_mem.IsAllocated() || m_count != 0)
            return kNewHoldsMemory;
        if (count > 0 && !Resize(count, args...))
            return kNewNoMemory;
        return kNewOk;
    }

    // [control, or inside a synced job] Exchanges the whole contents with other: block,
    // elements, capacities and pools, so each block is freed to the pool it came from. Nothing
    // is allocated or copied, which lets an audio-side reader see either array whole.
    void Swap(BHeapArray& other) noexcept
    {
        m_mem.ExchangePtr(other.m_mem);
        std::swap(m_pool, other.m_pool);
        m_mem.UsePoolAlloc(m_pool);
        other.m_mem.UsePoolAlloc(other.m_pool);
        std::swap(m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_minCapacity, other.m_minCapacity);
    }

    // [control] Destroys the elements in order and frees the block.
    void Clear() noexcept
    {
        for (int i = 0; i < m_count; ++i)
            data()[i].~T();
        m_count = 0;
        m_capacity = 0;
        m_mem.Free();
    }

private:
    static constexpr std::size_t kMaxBytes = 0x7fffffffu;

    T* data() const noexcept { return static_cast<T*>(m_mem.GetBlock()); }

    // Removes element i and closes the gap, keeping the order. False outside the array.
    bool removeAt(int i)
    {
        if (i < 0 || i >= m_count)
            return false;
        if constexpr (std::is_move_assignable_v<T>) {
            for (int k = i; k + 1 < m_count; ++k)
                data()[k] = std::move(data()[k + 1]);
            data()[--m_count].~T();
            return true;
        } else {
            static_assert(std::is_move_assignable_v<T>, "removing elements needs movable elements");
            return false;
        }
    }

    // Moves the elements into a block of `capacity` elements (at least the count).
    int shrinkTo(int capacity)
    {
        if constexpr (std::is_move_constructible_v<T>) {
            BHeapMem fresh;
            fresh.UsePoolAlloc(m_pool);
            const int result = fresh.Alloc(static_cast<unsigned>(static_cast<std::size_t>(capacity) * sizeof(T)), true);
            if (result != BHeapMemBase::kOk)
                return result;
            T* target = static_cast<T*>(fresh.GetBlock());
            for (int k = 0; k < m_count; ++k) {
                new (target + k) T(std::move(data()[k]));
                data()[k].~T();
            }
            m_mem.ExchangePtr(fresh);
            m_capacity = capacity;
            return result;
        } else {
            (void)capacity;
            return 0;
        }
    }

    BHeapMem m_mem;
    BPoolMem* m_pool = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    int m_minCapacity = 4;
};

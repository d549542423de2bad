#pragma once
// BHeapArray<T>: the engine's growable array of objects in one block of a real-time pool; the
// array is the BHeapMem that owns the block. Growth doubles the capacity until the requested
// count fits and shrinking halves it down to a minimum, so an array sized before rendering never
// allocates on the audio thread. The array owns its elements and their block: the destructor
// destroys the elements in order and frees the block.
// One owner thread at a time; element access is safe from the audio thread while no other
// thread resizes the array.

#include "Core/BHeapMem.h"
#include "Core/BPoolMem.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class BHeapArray : public BHeapMem {
public:
    // New arrays take their blocks from the global pool memory (the general heap when it does not
    // exist yet) and are sized exactly: no capacity, no elements.
    BHeapArray() noexcept : BHeapArray(BPoolMem::globalPoolMem) {}
    // Blocks from pool; null: the general heap.
    explicit BHeapArray(BPoolMem* pool) noexcept { BHeapMem::UsePoolAlloc(pool); }
    BHeapArray(const BHeapArray&) = delete;
    BHeapArray& operator=(const BHeapArray&) = delete;
    // Destroys the elements in order (the engine's elements own memory of their own), then the
    // capacity drops to the minimum and the block is freed.
    ~BHeapArray() override { Clear(); }

    // An array is sized only through its typed members: the untyped block entries do nothing.
    int Alloc(unsigned /*size*/, bool /*zero*/) override { return 0; }
    int ReAlloc(unsigned /*size*/, bool /*zero*/) override { return 0; }
    // Returns the block to its pool or the heap; the caller has destroyed the elements.
    void Free() override { BHeapMem::Free(); }

    // [control] Later blocks come from pool (null: the general heap). Only while empty.
    bool UsePool(BPoolMem* pool) noexcept
    {
        if (Count() != 0 || IsAllocated())
            return false;
        BHeapMem::UsePoolAlloc(pool);
        return true;
    }
    BPoolMem* GetPool() const noexcept { return pool(); }

    // An exactly sized array (capacity -1) holds as many elements as its block has room for.
    int Count() const noexcept
    {
        return m_capacity == kExactlySized ? static_cast<int>(GetBlockSize() / sizeof(T)) : m_count;
    }
    bool IsEmpty() const noexcept { return Count() == 0; }
    // -1 while the array is sized exactly (new, or cleared).
    int Capacity() const noexcept { return m_capacity; }
    static constexpr int ElementSize() noexcept { return static_cast<int>(sizeof(T)); }

    // Growth starts from, and shrinking never goes below, this capacity.
    void SetMinCapacity(int minimum) noexcept { m_minCapacity = minimum > 0 ? minimum : 1; }
    int MinCapacity() const noexcept { return m_minCapacity; }

    // Unchecked element access; callers range-check with Count() or use At.
    T& operator[](int i) noexcept { return data()[i]; }
    const T& operator[](int i) const noexcept { return data()[i]; }
    // Null outside 0..Count()-1.
    T* At(int i) noexcept { return i >= 0 && i < Count() ? data() + i : nullptr; }
    const T* At(int i) const noexcept { return i >= 0 && i < Count() ? data() + i : nullptr; }

    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + Count(); }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + Count(); }

    // [control] Makes room for `capacity` elements, doubling from the current capacity (or the
    // minimum) until it fits. False when the pool has no block; the array is unchanged then.
    bool Reserve(int capacity)
    {
        if (capacity <= m_capacity)
            return true;
        if (capacity < 0 || static_cast<std::size_t>(capacity) > kMaxElements)
            return false;
        adoptExactSize();
        if (capacity <= m_capacity)
            return true;
        int grown = m_capacity > 0 ? m_capacity : m_minCapacity;
        while (grown < capacity)
            grown = grown > static_cast<int>(kMaxElements) / 2 ? capacity : grown * 2;
        return moveTo(grown) == BHeapMemBase::kOk;
    }

    // [control] Grows or shrinks to n elements; new elements are built from args. The capacity
    // only grows. False (and unchanged) when n is negative or the pool has no block.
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

    // [control] Resizes to n elements and fits the capacity to them: surplus elements are
    // destroyed, growth doubles, and the capacity is halved while it is at least twice n and
    // above the minimum capacity (never below it); the content is kept. False (and unchanged)
    // when n is negative or the pool has no block; a refused smaller block keeps the larger one.
    template <class... Args>
    bool ReNew(int n, const Args&... args)
    {
        if (!Resize(n, args...))
            return false;
        shrinkToFit();
        return true;
    }

    // [control] Null when the pool has no block.
    template <class... Args>
    T* Append(Args&&... args)
    {
        if (!Reserve(Count() + 1))
            return nullptr;
        T* slot = new (data() + m_count) T(std::forward<Args>(args)...);
        ++m_count;
        return slot;
    }

    // [control] Removes element i, closes the gap and gives memory back in halvings as ReNew
    // does. Returns the result of the reallocation (BHeapMemBase::kOk) or 0 when none took place;
    // a refused block keeps the old one and its capacity. -1 for an index outside the array.
    int DeleteIndex(unsigned int i)
    {
        if (i >= static_cast<unsigned int>(Count()))
            return -1;
        adoptExactSize();
        if (!removeAt(static_cast<int>(i)))
            return -1;
        return shrinkToFit();
    }

    // [control] Fills an array that holds no memory yet with `count` elements built from args,
    // in a zero-filled block of the capacity growth gives. kNewOk, kNewNoMemory (unchanged) or
    // kNewHoldsMemory when the array already has a block.
    enum NewResult : int { kNewOk = 0, kNewNoMemory = 1, kNewHoldsMemory = 2 };
    template <class... Args>
    int New(int count, const Args&... args)
    {
        if (IsAllocated() || m_count != 0)
            return kNewHoldsMemory;
        if (count > 0 && !Resize(count, args...))
            return kNewNoMemory;
        return kNewOk;
    }

    // [control, or inside a synced job] Exchanges the whole contents with other: block, element
    // count, capacity, minimum capacity and pool, so each block is freed to the pool it came
    // from. Nothing is allocated or copied, which lets an audio-side reader see either array
    // whole.
    void Swap(BHeapArray& other) noexcept
    {
        ExchangePtr(other);
        std::swap(m_pool, other.m_pool);
        std::swap(m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_minCapacity, other.m_minCapacity);
    }

    // [control] Destroys the elements in order and frees the block; the array is sized exactly
    // (and empty) again.
    void Clear() noexcept
    {
        const int n = Count();
        for (int i = 0; i < n; ++i)
            data()[i].~T();
        m_count = 0;
        m_capacity = kExactlySized;
        BHeapMem::Free();
    }

private:
    static constexpr int kExactlySized = -1;
    static constexpr std::size_t kMaxElements = 0x7fffffffu / sizeof(T);

    T* data() const noexcept { return static_cast<T*>(GetBlock()); }

    // Before a typed change: an exactly sized block becomes a block of that capacity, full.
    void adoptExactSize() noexcept
    {
        if (m_capacity != kExactlySized)
            return;
        m_count = Count();
        m_capacity = m_count;
    }

    // Removes element i and closes the gap, keeping the order.
    bool removeAt(int i)
    {
        static_assert(std::is_move_assignable_v<T>, "removing elements needs movable elements");
        for (int k = i; k + 1 < m_count; ++k)
            data()[k] = std::move(data()[k + 1]);
        data()[--m_count].~T();
        return true;
    }

    // Halves while the capacity is at least twice the count and above the minimum, stopping at
    // the minimum. The result of the reallocation, or 0 when the capacity stays.
    int shrinkToFit()
    {
        if (m_capacity < 2 * m_count || m_capacity <= m_minCapacity)
            return 0;
        int target = m_capacity;
        do
            target /= 2;
        while (target >= 2 * m_count && target > m_minCapacity);
        if (target < m_minCapacity)
            target = m_minCapacity;
        if (target >= m_capacity)
            return 0;
        return moveTo(target);
    }

    // Moves the elements into a zero-filled block of `capacity` elements (at least the count).
    int moveTo(int capacity)
    {
        BHeapMem fresh;
        fresh.UsePoolAlloc(m_pool);
        const int result =
            fresh.BHeapMem::Alloc(static_cast<unsigned>(static_cast<std::size_t>(capacity) * sizeof(T)), true);
        if (result != BHeapMemBase::kOk)
            return result;
        T* target = static_cast<T*>(fresh.GetBlock());
        if constexpr (std::is_move_constructible_v<T>) {
            for (int k = 0; k < m_count; ++k) {
                new (target + k) T(std::move(data()[k]));
                data()[k].~T();
            }
        } else if (m_count != 0) {
            return BHeapMemBase::kAlreadyAllocated; // objects that cannot move stay where they were built
        }
        ExchangePtr(fresh);
        m_capacity = capacity;
        return result; // fresh frees the old block
    }

    int m_capacity = kExactlySized;
    int m_count = 0;
    int m_minCapacity = 4;
};

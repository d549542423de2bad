#pragma once
// RT_MEM::Allocator<T>: a standard-library allocator over a BPoolMem, so containers that the
// audio thread reads keep their storage in a real-time pool. Without a pool it uses the general
// heap. Storage goes back to where it came from; two allocators are equal when they share the
// pool. The allocator itself holds only the pool pointer; its thread rules are the pool's.
// allocate() throws std::bad_alloc when the pool is exhausted, as every standard allocator must.

#include "Core/BPoolMem.h"

#include <cstddef>
#include <limits>
#include <new>
#include <string>

namespace RT_MEM {

template <class T>
class Allocator {
public:
    using value_type = T;

    Allocator() noexcept = default;
    explicit Allocator(BPoolMem* pool) noexcept : m_pool(pool) {}
    template <class U>
    Allocator(const Allocator<U>& other) noexcept : m_pool(other.pool())
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (m_pool == nullptr)
            return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
        // The pool's blocks are 64-byte aligned; larger alignments ask for themselves.
        void* p = alignof(T) > BPoolMem::kAllocAlignment ? m_pool->AllocAligned(bytes, alignof(T))
                                                          : m_pool->Alloc(bytes);
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t) noexcept
    {
        if (p == nullptr)
            return;
        if (m_pool == nullptr)
            ::operator delete(p, std::align_val_t{alignof(T)});
        else
            m_pool->Free(p);
    }

    BPoolMem* pool() const noexcept { return m_pool; }

    template <class U>
    bool operator==(const Allocator<U>& other) const noexcept
    {
        return m_pool == other.pool();
    }

private:
    BPoolMem* m_pool = nullptr;
};

// Text whose storage the allocator's pool holds (script string arrays).
using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;

} // namespace RT_MEM

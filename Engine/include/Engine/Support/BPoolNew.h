#pragma once
// BPoolNew / BPoolDelete: construct and destroy objects in blocks of the global real-time pool
// (BPoolMem::globalPoolMem), so the audio thread may delete or replace them inside jobs without
// touching the general heap. Blocks are zeroed before construction, as the object model expects.
// Thread use follows the pool (LikelyConcurrent: any thread).

#include "Core/BPoolMem.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Null when the pool does not exist or is exhausted; the caller reports the failure. A
// constructor that throws gives its block back before the exception goes on.
template <class T, class... Args>
T* BPoolNew(Args&&... args) {
    BPoolMem* pool = BPoolMem::globalPoolMem;
    if (pool == nullptr)
        return nullptr;
    void* block = pool->Alloc(sizeof(T));
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, sizeof(T));
    if constexpr (std::is_nothrow_constructible_v<T, Args&&...>) {
        return new (block) T(std::forward<Args>(args)...);
    } else {
        try {
            return new (block) T(std::forward<Args>(args)...);
        } catch (...) {
            pool->Free(block);
            throw;
        }
    }
}

// Null does nothing. The object must come from BPoolNew.
template <class T>
void BPoolDelete(T* object) {
    if (object == nullptr)
        return;
    // The block starts at the most-derived object, which a base pointer need not point at.
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = const_cast<void*>(dynamic_cast<const void*>(object));
    else
        block = const_cast<void*>(static_cast<const void*>(object));
    object->~T();
    BPoolMem::globalPoolMem->Free(block);
}

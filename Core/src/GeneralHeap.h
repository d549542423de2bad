#pragma once
// The general heap behind BHeapMem and BString: mimalloc in the programs. Under a sanitizer the
// blocks come from malloc instead, whose allocations the sanitizer tracks: reuse of a mimalloc
// block by another thread would otherwise look like a data race, and an overrun would go unseen.
// mimalloc keeps its own heap, out of reach of the real-time guard's allocation hooks, so its
// calls ask the guard themselves.

#include "platform/RealtimeScope.h"

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSORA_HEAP_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSORA_HEAP_UNDER_SANITIZER 1
#endif
#endif

#if !defined(TESSORA_HEAP_UNDER_SANITIZER)
#include <mimalloc.h>
#endif

namespace core_heap {

inline void* allocate(std::size_t size, bool zero = false) noexcept
{
#if defined(TESSORA_HEAP_UNDER_SANITIZER)
    return zero ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
#else
    platform::reportIfRealtime("mimalloc allocation");
    return zero ? mi_zalloc(size) : mi_malloc(size);
#endif
}

// Freed blocks stay committed for a second before the heap gives their pages back, instead of
// mimalloc's 25 ms: sample memory that an instrument frees is mostly taken again by the next one
// loaded (switching instruments, the batch tools, the packer), and pages given back in between
// are faulted in and cleared again while the next samples are read. A MIMALLOC_DECOMMIT_DELAY
// set in the environment still wins.
inline void keepFreedPagesCommitted() noexcept
{
#if !defined(TESSORA_HEAP_UNDER_SANITIZER)
    mi_option_set_default(mi_option_decommit_delay, 1000);
#endif
}

inline void release(void* block) noexcept
{
#if defined(TESSORA_HEAP_UNDER_SANITIZER)
    std::free(block);
#else
    if (block != nullptr)
        platform::reportIfRealtime("mimalloc free");
    mi_free(block);
#endif
}

} // namespace core_heap

#pragma once
// The global real-time pool, created as the heap start-up would when no earlier benchmark of the
// process made it; engines and record pools take their memory from it.

#include "Core/BPoolMem.h"

namespace tessora::bench {

inline void EnsureGlobalPool()
{
    if (BPoolMem::globalPoolMem == nullptr) {
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        pool->AddNewArena(64u << 20);
        BPoolMem::globalPoolMem = pool;
    }
}

} // namespace tessora::bench

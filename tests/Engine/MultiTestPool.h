#pragma once
// The global real-time pool, created as the heap start-up would when no other suite has made it.

#include "Core/BPoolMem.h"

namespace tessora::test {

inline void EnsureGlobalPool() {
    if (BPoolMem::globalPoolMem == nullptr) {
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        pool->AddNewArena(32u << 20);
        BPoolMem::globalPoolMem = pool;
    }
}

} // namespace tessora::test

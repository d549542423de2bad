#pragma once
// The sample-object pool that block-offset tables come from, for suites that load samples
// without an engine.

#include "Core/BPoolMem.h"

#include <memory>

namespace tessora::test {

// Installs a sample-object pool for the block tables when no engine made one.
class PoolScope {
public:
    PoolScope()
    {
        if (BPoolMem::globalSampleObjPoolMem != nullptr)
            return;
        m_pool = std::make_unique<BPoolMemInstance<PMThreadSync::LikelyConcurrent>>();
        m_pool->AddNewArena(1 << 20);
        BPoolMem::globalSampleObjPoolMem = m_pool.get();
    }
    ~PoolScope()
    {
        if (m_pool != nullptr)
            BPoolMem::globalSampleObjPoolMem = nullptr;
    }

private:
    std::unique_ptr<BPoolMemInstance<PMThreadSync::LikelyConcurrent>> m_pool;
};

} // namespace tessora::test

#pragma once
// The base of suites whose engines render: the global real-time pool, made as the heap start-up
// would when no other suite has made it, and one render CPU when none is set, restored after.

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tessora::test {

class PooledEngineSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (BPoolMem::globalPoolMem == nullptr) {
            auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
            pool->AddNewArena(64u << 20);
            BPoolMem::globalPoolMem = pool;
        }
        if (BOptions::numCPUsUsed <= 0)
            s_suiteSettings.Set(BOptions::numCPUsUsed, 1);
    }
    static void TearDownTestSuite() { s_suiteSettings.Restore(); }
    static inline SettingsRestorer s_suiteSettings;
};

} // namespace tessora::test

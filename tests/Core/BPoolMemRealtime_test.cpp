// The audio side allocates from fixed pools: its Alloc/Free must not reach the general heap and
// must take no lock but the pool's own (a spin lock for the audio pools). The real-time guard
// that every test links aborts on any heap call inside the scope.

#include "Core/BPoolMem.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

// Records the pool's own lock use, like the spin lock of the audio pools.
class LockCountingPool final : public BPoolMem {
public:
    mutable int locks = 0;

protected:
    void doLock() const override { ++locks; }
    void doUnlock() const override {}
};

TEST(BPoolMemRealtime, FixedPoolAllocAndFreeStayOffTheHeapAndTakeOnlyThePoolLock)
{
    LockCountingPool pool;
    pool.SetFixed(true);
    ASSERT_TRUE(pool.AddNewArena(4u << 20));
    std::vector<void*> blocks;
    blocks.reserve(256);
    const std::size_t sizes[] = {16, 48, 200, 1024, 4096, 70000};

    pool.locks = 0;
    {
        platform::RealtimeScope realtime;
        for (int round = 0; round < 40; ++round)
            for (std::size_t size : sizes)
                blocks.push_back(pool.Alloc(size));
        for (void* p : blocks)
            pool.Free(p);
    }

    for (void* p : blocks)
        EXPECT_NE(p, nullptr);
    EXPECT_EQ(pool.locks, static_cast<int>(2 * blocks.size())) << "one lock per Alloc and per Free";
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
}

TEST(BPoolMemRealtime, AGrowingPoolThatMustGrowInsideTheScopeAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            BPoolMemInstance<PMThreadSync::LikelyConcurrent> pool;
            pool.SetDefaultArenaSize(1u << 20);
            void* fits = nullptr;
            {
                platform::RealtimeScope realtime;
                fits = pool.Alloc(64); // the first arena is added here
            }
            (void)fits;
        },
        "real-time guard: pool growth");
}

} // namespace

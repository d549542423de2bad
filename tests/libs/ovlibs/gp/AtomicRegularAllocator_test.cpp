#include "gp/AtomicRegularAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using OV::GP::Atomic::RegularAllocator;

TEST(AtomicRegularAllocator, SlotSizesFollowHeaderAndAlignment)
{
    struct Case {
        std::size_t object;
        std::uint32_t flags;
        std::size_t slot;
        std::size_t header;
    };
    const Case cases[] = {
        {0, 0, 8, 8}, {1, 0, 16, 8}, {8, 0, 16, 8}, {20, 0, 32, 8},
        {1, RegularAllocator::kFlagAlign32, 64, 32}, {32, RegularAllocator::kFlagAlign32, 64, 32},
        {33, RegularAllocator::kFlagAlign32, 96, 32},
    };
    for (const Case& c : cases) {
        RegularAllocator pool(c.object, 1, 0, c.flags);
        EXPECT_EQ(pool.slotSize(), c.slot) << c.object << "/" << c.flags;
        EXPECT_EQ(pool.headerSize(), c.header) << c.object << "/" << c.flags;
    }
    EXPECT_EQ(RegularAllocator(8, 16, 0, 0).growthSlots(), 16u);
}

TEST(AtomicRegularAllocator, GrowsPastTheFirstPacketWithDistinctAlignedObjects)
{
    RegularAllocator pool(48, 4, 3, RegularAllocator::kFlagAlign32);
    std::set<void*> seen;
    std::vector<void*> objects;
    for (int i = 0; i < 20; ++i) {
        void* o = pool.allocate();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(o) % 32, 0u);
        EXPECT_TRUE(seen.insert(o).second);
        std::memset(o, 0xAB, 48);
        objects.push_back(o);
    }
    for (void* o : objects)
        pool.deallocate(o);
    pool.deallocate(nullptr);
    // Packets of 4 + 6 x 3 slots: everything freed plus the two never used, and nothing more.
    std::set<void*> free;
    while (void* o = pool.tryAllocate())
        EXPECT_TRUE(free.insert(o).second);
    EXPECT_EQ(free.size(), 22u);
    for (void* o : seen)
        EXPECT_TRUE(free.count(o));
}

TEST(AtomicRegularAllocator, NoSlotIsEverHeldByTwoThreads)
{
    // A tiny pool hammered by many threads recycles the same few heads constantly: the pattern
    // under which an untagged free-list head hands one slot out twice (ABA).
    struct Object {
        std::atomic<int> holder;
        std::uint64_t payload;
    };
    constexpr int kThreads = 8;
    // Enough slots for every thread's two objects, all marked free up front, so the pool never
    // grows during the run and every holder field starts at zero.
    RegularAllocator pool(sizeof(Object), 2 * kThreads, 1, 0);
    {
        std::vector<Object*> warm;
        for (int i = 0; i < 2 * kThreads; ++i)
            warm.push_back(new (pool.allocate()) Object{{0}, 0});
        for (Object* o : warm)
            pool.deallocate(o);
    }
    constexpr int kRounds = 40000;
    std::atomic<int> doubleHandOuts{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Object* a = static_cast<Object*>(pool.allocate());
                Object* b = static_cast<Object*>(pool.allocate());
                for (Object* o : {a, b}) {
                    int expected = 0;
                    // Every slot is reset to zero before it is freed.
                    if (!o->holder.compare_exchange_strong(expected, t))
                        ++doubleHandOuts;
                    o->payload = static_cast<std::uint64_t>(t);
                }
                for (Object* o : {b, a}) {
                    if (o->payload != static_cast<std::uint64_t>(t))
                        ++doubleHandOuts;
                    o->holder.store(0);
                    pool.deallocate(o);
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(doubleHandOuts.load(), 0);
}

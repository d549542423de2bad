#include "gp/CriticalSection.h"

#include "gp/HEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using OV::GP::CriticalSection;
using OV::GP::HEvent;

namespace {

struct Section {
    Section() { EXPECT_TRUE(cs.init()); }
    ~Section() { cs.deInit(); }
    CriticalSection cs;
};

} // namespace

TEST(CriticalSection, ExcludesOtherThreadsUnderContention)
{
    Section s;
    long counter = 0; // deliberately not atomic: only the lock protects it
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                s.cs.enter();
                s.cs.enter(); // recursion under contention
                ++counter;
                s.cs.leave();
                s.cs.leave();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST(CriticalSection, OwnerMustLeaveAsOftenAsItEntered)
{
    Section s;
    for (int i = 0; i < 3; ++i)
        s.cs.enter();
    auto otherTries = [&] {
        bool got = false;
        std::thread([&] {
            got = s.cs.tryEnter();
            if (got)
                s.cs.leave();
        }).join();
        return got;
    };
    EXPECT_TRUE(s.cs.tryEnter()); // the owner re-enters
    s.cs.leave();
    for (int i = 0; i < 2; ++i) {
        s.cs.leave();
        EXPECT_FALSE(otherTries()) << "after " << i + 1 << " of 3 leaves";
    }
    s.cs.leave();
    EXPECT_TRUE(otherTries());
}

TEST(CriticalSection, FailedTryEnterLeavesTheLockUsable)
{
    Section s;
    HEvent held, release, done;
    ASSERT_TRUE(held.create() && release.create() && done.create());
    std::thread holder([&] {
        s.cs.enter();
        held.signal();
        release.wait();
        s.cs.leave();
    });
    held.wait();
    std::atomic<bool> blockedEntered{false};
    EXPECT_FALSE(s.cs.tryEnter());
    // A waiter that queued behind the holder must still be woken on leave.
    std::thread waiter([&] {
        s.cs.enter();
        blockedEntered = true;
        s.cs.leave();
        done.signal();
    });
    EXPECT_FALSE(s.cs.tryEnter());
    release.signal();
    EXPECT_TRUE(done.wait(10000));
    EXPECT_TRUE(blockedEntered);
    holder.join();
    waiter.join();
    EXPECT_TRUE(s.cs.tryEnter());
    s.cs.leave();
}

TEST(CriticalSection, ManySectionsGrowThePoolAndStatesAreReused)
{
    // More sections than the first packet holds (40), all usable at once.
    std::vector<CriticalSection> sections(200);
    for (auto& cs : sections)
        ASSERT_TRUE(cs.init());
    for (auto& cs : sections)
        cs.enter();
    for (auto& cs : sections)
        cs.leave();
    for (auto& cs : sections) {
        cs.deInit();
        EXPECT_FALSE(cs.isInitialised());
    }
    CriticalSection again;
    ASSERT_TRUE(again.init());
    EXPECT_TRUE(again.init()); // already has a state
    EXPECT_TRUE(again.tryEnter());
    again.leave();
    again.deInit();
    again.deInit(); // harmless twice
}

TEST(CriticalSection, PoolRestartsAfterShutDown)
{
    ASSERT_TRUE(CriticalSection::staticInit());
    EXPECT_TRUE(CriticalSection::staticInit());
    CriticalSection survivor;
    ASSERT_TRUE(survivor.init());
    CriticalSection::staticDeInit();
    survivor.deInit(); // its state went with the pool; only the pointer is dropped
    EXPECT_FALSE(survivor.isInitialised());
    CriticalSection fresh;
    ASSERT_TRUE(fresh.init());
    fresh.enter();
    fresh.leave();
    fresh.deInit();
}

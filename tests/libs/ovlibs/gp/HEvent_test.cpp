/*
 * Checks an event that stores at most one signal, which a successful wait uses up. A wait of 0
 * polls, a positive count limits the wait in milliseconds, and -1 waits without a limit. The
 * threaded tests check that a signal sent before or during a wait gets through.
 */
#include "gp/HEvent.h"

#include "gp/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using OV::GP::HEvent;
using OV::GP::Timer;

TEST(HEvent, SignalsBeforeAWaitCountAsOne)
{
    HEvent event;
    ASSERT_TRUE(event.create());
    event.signal();
    event.signal();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
}

TEST(HEvent, TimedWaitTimesOutNoEarlierThanAsked)
{
    HEvent event;
    ASSERT_TRUE(event.create());
    // 1005 ms is one whole second and 5 ms, so the limit is checked both below and above a second.
    for (std::int32_t ms : {1, 120, 1005}) {
        const std::uint64_t start = Timer::getCurrentTicks();
        EXPECT_FALSE(event.wait(ms));
        EXPECT_GE(Timer::convertTicksToMS(Timer::getCurrentTicks() - start), std::uint64_t(ms)) << ms;
    }
}

TEST(HEvent, SignalFromAnotherThreadWakesAForeverWait)
{
    HEvent ready, go;
    ASSERT_TRUE(ready.create() && go.create());
    std::thread t([&] {
        ready.signal();
        go.signal();
    });
    ready.wait();
    EXPECT_TRUE(go.wait(-1));
    t.join();
}

TEST(HEvent, ConcurrentSignallersNeverLoseTheWakeup)
{
    // Each round: several threads signal at once; the waiter must get through exactly once per
    // round and never find a second stored signal.
    HEvent event, roundDone;
    ASSERT_TRUE(event.create() && roundDone.create());
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> signallers;
        for (int i = 0; i < 4; ++i)
            signallers.emplace_back([&] { event.signal(); });
        // The limit of 10 s ends the wait even if a wakeup is lost.
        ASSERT_TRUE(event.wait(10000)) << round;
        for (auto& s : signallers)
            s.join();
        // All signallers have finished: at most one more signal can be stored.
        event.wait(0);
        ASSERT_FALSE(event.wait(0)) << round;
    }
}

TEST(HEvent, EventThatWasNeverCreatedNeitherBlocksNorSucceeds)
{
    HEvent event;
    // None of these calls may block: the waits without a limit would hang the test if they waited
    // for a signal.
    event.signal();
    event.wait();
    EXPECT_FALSE(event.wait(-1));
    EXPECT_FALSE(event.wait(10));
    ASSERT_TRUE(event.create());
    event.destroy();
    EXPECT_FALSE(event.isCreated());
    EXPECT_FALSE(event.wait(0));
}

#include "platform/MainTimer.h"

#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A queue of the test's own, served by the test thread as the main thread.
class MainTimerTest : public ::testing::Test {
protected:
    void SetUp() override { queue.markCurrentThreadAsMain(); }

    // Pumps until `done` holds; each pump waits for the next posted tick.
    template <class Pred>
    bool pumpUntil(Pred done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            queue.pump(100ms);
        }
        return true;
    }

    // Waits (without running anything) until the timer has posted a tick.
    void waitForQueuedTick()
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (queue.pending() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GT(queue.pending(), 0u);
    }

    platform::MainQueue queue;
};

TEST_F(MainTimerTest, TicksRepeatOnTheMainThread)
{
    std::vector<std::thread::id> threads;
    platform::MainTimer timer(2ms, [&] { threads.push_back(std::this_thread::get_id()); }, queue);
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(pumpUntil([&] { return threads.size() >= 3; }));
    for (const auto& id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(MainTimerTest, ABusyMainThreadGetsOneLateTickNotABacklog)
{
    int calls = 0;
    platform::MainTimer timer(1ms, [&] { ++calls; }, queue);
    waitForQueuedTick();
    // Many intervals pass while the main thread does not serve the queue.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(queue.pending(), 1u);
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(calls, 1);
}

TEST_F(MainTimerTest, StopFromAnotherThreadWaitsForNothingAndCancelsQueuedTicks)
{
    int calls = 0;
    platform::MainTimer timer(1ms, [&] { ++calls; }, queue);
    waitForQueuedTick();
    // The main thread is not pumping: a stop that waited for it would never return.
    std::thread stopper([&] { timer.stop(); });
    stopper.join();
    EXPECT_FALSE(timer.isRunning());
    queue.drain();
    EXPECT_EQ(calls, 0) << "a tick queued before stop must not run";
    timer.stop(); // again: nothing
}

TEST_F(MainTimerTest, DestroyingTheTimerLeavesQueuedTicksHarmless)
{
    auto calls = std::make_shared<int>(0);
    {
        platform::MainTimer timer(1ms, [calls] { ++*calls; }, queue);
        waitForQueuedTick();
    }
    queue.drain();
    EXPECT_EQ(*calls, 0);
}

TEST_F(MainTimerTest, TheFunctionMayStopItsOwnTimer)
{
    int calls = 0;
    std::unique_ptr<platform::MainTimer> timer;
    timer = std::make_unique<platform::MainTimer>(1ms, [&] {
        ++calls;
        timer->stop();
    }, queue);
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
    EXPECT_FALSE(timer->isRunning());
    queue.drain(); // a tick posted while stopping is a no-op
    EXPECT_EQ(calls, 1);
}

TEST_F(MainTimerTest, AnEmptyFunctionNeverTicksAndAZeroIntervalIsClamped)
{
    platform::MainTimer idle(1ms, platform::MainTimer::Function{}, queue);
    EXPECT_FALSE(idle.isRunning());

    int calls = 0;
    platform::MainTimer fast(0ms, [&] { ++calls; }, queue);
    EXPECT_EQ(fast.interval(), 1ms);
    ASSERT_TRUE(pumpUntil([&] { return calls >= 2; }));
}

} // namespace

/*
 * Exercises a run loop that serves delayed calls, tasks from a MainQueue and terminate signals on
 * one thread. Other threads may post, add delayed calls or quit, but the work itself runs where
 * the loop runs. Tests use run when a callback ends the loop through quit, and iterate(false) when
 * they need to look between single passes.
 */
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/MainQueue.h"

using namespace std::chrono_literals;

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    // GoogleTest runs SetUp on the thread of the test body, so the thread that later drives the
    // loop is the one marked.
    void SetUp() override { queue.markCurrentThreadAsMain(); }

    // Must stay ahead of loop, which is initialised with it; members are built in the order of
    // their declaration.
    platform::MainQueue queue;
    platform::RunLoop loop{queue};
};

} // namespace

TEST_F(RunLoopTest, DelayedCallsRunInDueOrderAfterTheirDelay)
{
    std::vector<int> ran;
    std::vector<std::chrono::steady_clock::time_point> at;
    const auto start = std::chrono::steady_clock::now();
    // n is captured by value because the parameter is gone by the time the call runs; the two
    // vectors are shared by reference.
    auto record = [&](int n) { return [&, n] { ran.push_back(n); at.push_back(std::chrono::steady_clock::now()); }; };
    loop.callAfter(30ms, record(3));
    loop.callAfter(10ms, record(1));
    loop.callAfter(10ms, record(2)); // equal due time: posting order
    loop.callAfter(30ms, [&] {
        record(4)();
        loop.quit();
    });
    loop.run();
    ASSERT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    // Only lower bounds are checked, as a busy machine may run a call late but never early. Index
    // 0 is call 1 and index 2 is call 3.
    EXPECT_GE(at[0] - start, 10ms);
    EXPECT_GE(at[2] - start, 30ms);
    EXPECT_FALSE(loop.isRunning());
    EXPECT_FALSE(loop.isQuitRequested()) << "run consumes the quit request";
}

TEST_F(RunLoopTest, OverdueCallsStillRunInDueOrder)
{
    std::vector<int> ran;
    loop.callAfter(2ms, [&] { ran.push_back(2); });
    loop.callAfter(1ms, [&] { ran.push_back(1); });
    loop.callAfter(0us, [&] { ran.push_back(0); });
    std::this_thread::sleep_for(5ms); // all three overdue before the first pass
    loop.iterate(false);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST_F(RunLoopTest, CancelledCallNeverRunsAndCancelAfterRunIsHarmless)
{
    int ran = 0;
    // Adding 100 instead of 1 makes a wrongly run call stand out from a kept call that ran twice.
    const auto cancelled = loop.callAfter(1ms, [&] { ran += 100; });
    const auto kept = loop.callAfter(2ms, [&] {
        ++ran;
        loop.quit();
    });
    EXPECT_NE(cancelled, kept);
    EXPECT_TRUE(loop.cancel(cancelled));
    EXPECT_FALSE(loop.cancel(cancelled));
    loop.run();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(loop.cancel(kept));
    EXPECT_FALSE(loop.cancel(0));
    EXPECT_EQ(loop.pendingCalls(), 0u);
    // An empty function is given 0, the id that cancel has just refused.
    EXPECT_EQ(loop.callAfter(0us, {}), 0u);
}

TEST_F(RunLoopTest, ZeroDelayCallPostedByACallWaitsForTheNextPass)
{
    int ran = 0;
    // If the inner call ran in the same pass, a call that keeps posting itself with no delay would
    // never let the pass end.
    loop.callAfter(0us, [&] {
        ++ran;
        loop.callAfter(0us, [&] { ++ran; });
    });
    loop.iterate(false);
    EXPECT_EQ(ran, 1);
    loop.iterate(false);
    EXPECT_EQ(ran, 2);
}

// A delayed call that runs a modal loop: calls falling due meanwhile run inside it.
TEST_F(RunLoopTest, CallsFallingDueInsideACallsModalLoopRunThere)
{
    int inner = 0;
    bool innerRanInside = false;
    loop.callAfter(0us, [&] {
        loop.callAfter(1ms, [&] { ++inner; });
        // The limit turns a call that never runs into a failed check instead of a hang.
        const auto limit = std::chrono::steady_clock::now() + 2s;
        while (inner == 0 && std::chrono::steady_clock::now() < limit)
            loop.iterate(false);
        innerRanInside = inner == 1;
    });
    loop.iterate(false);
    EXPECT_TRUE(innerRanInside);
}

TEST_F(RunLoopTest, TasksPostedFromAnotherThreadAreDrainedOnTheLoopThread)
{
    // No lock is needed: the poster only posts, and both vectors are filled by the tasks on the
    // loop's thread.
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            queue.post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
                // Tasks run in posting order, so quitting from the last one leaves none behind.
                if (i == 49)
                    loop.quit();
            });
    });
    loop.run();
    poster.join();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    for (auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(RunLoopTest, QuitAndDelayedCallsFromAnotherThreadWakeTheLoop)
{
    std::atomic<bool> ran{false};
    std::thread other([&] {
        loop.callAfter(1ms, [&] { ran = true; });
        // Quits only after the call has left the pending count. The call runs on the loop's own
        // thread, so run cannot return halfway through it.
        while (loop.pendingCalls() != 0)
            std::this_thread::sleep_for(1ms);
        loop.quit();
    });
    loop.run();
    other.join();
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, TerminateSignalReachesTheHandler)
{
    int requests = 0;
    loop.setTerminateHandler([&] {
        ++requests;
        loop.quit();
    });
    // Raised before run starts, so the request has to be kept until the loop gets to it.
    std::raise(SIGTERM);
    loop.run();
    EXPECT_EQ(requests, 1);

    std::raise(SIGINT);
    loop.run();
    EXPECT_EQ(requests, 2);
    // The handler refers to a local of this test, while the loop belongs to the fixture and lives
    // longer.
    loop.setTerminateHandler({});
}

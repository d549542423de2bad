/*
 * Posts tasks to a main queue from one or several threads and runs them through drain or pump on
 * the test thread, which first marks itself as main. The tests tie three things together: the
 * number of tasks a call reports, what those tasks did, and whether the event descriptor is
 * readable. An outside poll loop can rely on that descriptor to learn that work is waiting.
 */
#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::MainQueue;

namespace {

// Polls with a zero timeout and reads nothing, so it reports the state at this moment and leaves
// the signal in place for the queue to clear.
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

} // namespace

TEST(MainQueue, TasksFromManyThreadsRunOnTheMainThreadInPostOrder)
{
    MainQueue queue;
    queue.markCurrentThreadAsMain();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    // Sized before the posters start and filled only inside tasks, which the test thread runs one
    // after another, so the lists need no lock.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                queue.post([&, t, i] {
                    if (!queue.isMainThread())
                        ++offMain;
                    seen[t].push_back(i);
                });
        });
    }
    std::size_t ran = 0;
    // Adds up what each pump ran until all 4 * 200 = 800 tasks are through; order is then checked
    // per poster, since posts of different threads may interleave freely.
    while (ran < std::size_t(kThreads * kPerThread))
        ran += queue.pump(std::chrono::milliseconds(1000));
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(offMain.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

TEST(MainQueue, EventFdSignalsPendingWorkUntilDrained)
{
    MainQueue queue;
    queue.markCurrentThreadAsMain();
    ASSERT_GE(queue.eventFd(), 0);
    EXPECT_FALSE(readable(queue.eventFd()));
    std::thread([&] { queue.post([] {}); }).join();
    EXPECT_TRUE(readable(queue.eventFd()));
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_FALSE(readable(queue.eventFd()));
}

TEST(MainQueue, TaskPostedWhileDrainingWaitsForTheNextDrainWithItsWakeup)
{
    MainQueue queue;
    queue.markCurrentThreadAsMain();
    int second = 0;
    // The inner post happens while the first drain is running. That drain must count 1 and leave
    // the new task, or a task that keeps posting itself would never let drain return.
    queue.post([&] { queue.post([&] { ++second; }); });
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(readable(queue.eventFd()));
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(second, 1);
}

TEST(MainQueue, OnlyTheMarkedThreadDrains)
{
    MainQueue queue;
    EXPECT_FALSE(queue.hasMainThread());
    EXPECT_TRUE(queue.isMainThread()); // headless: nobody marked, whoever pumps is main
    queue.markCurrentThreadAsMain();
    const platform::ThreadId main = platform::currentThreadId();
    int ran = 0;
    queue.post([&] { ++ran; });
    // Starts at a value drain could not return here, so the 0 expected below can only come from
    // the other thread's call.
    std::size_t drainedElsewhere = 99;
    bool otherIsMain = true;
    std::thread([&] {
        drainedElsewhere = queue.drain();
        otherIsMain = queue.isMainThread();
    }).join();
    EXPECT_EQ(drainedElsewhere, 0u);
    EXPECT_FALSE(otherIsMain);
    EXPECT_TRUE(queue.isMainThread(main));
    EXPECT_EQ(queue.pending(), 1u);
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(ran, 1);
}

TEST(MainQueue, ThrowingTaskDoesNotStopTheOthersAndEmptyTasksAreRefused)
{
    MainQueue queue;
    queue.markCurrentThreadAsMain();
    int ran = 0;
    EXPECT_FALSE(queue.post(MainQueue::Task()));
    queue.post([] { throw std::runtime_error("boom"); });
    queue.post([&] { ++ran; });
    // The task that threw counts as run, giving 2; the empty one was turned away by post and never
    // entered the queue.
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(ran, 1);
}

TEST(MainQueue, PumpWithoutWorkReturnsAfterTimeout)
{
    MainQueue queue;
    EXPECT_EQ(queue.pump(std::chrono::milliseconds(10)), 0u);
}

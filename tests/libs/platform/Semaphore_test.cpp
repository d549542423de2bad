/*
 * Checks that a semaphore counts its posts, that timed waits do not end early and that a post
 * wakes another thread.
 */
#include "platform/Semaphore.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <thread>

using platform::Clock;
using platform::Semaphore;

TEST(Semaphore, CountsPostsAndTryWaitTakesThem)
{
    Semaphore sem(2);
    ASSERT_TRUE(sem.valid());
    EXPECT_TRUE(sem.tryWait());
    EXPECT_TRUE(sem.tryWait());
    EXPECT_FALSE(sem.tryWait());
    EXPECT_TRUE(sem.post());
    // A timeout of 0 still succeeds when a unit is there to take.
    EXPECT_TRUE(sem.waitFor(0));
}

TEST(Semaphore, TimedWaitLastsAtLeastItsTimeout)
{
    Semaphore sem;
    const std::uint64_t start = Clock::nowNanoseconds();
    EXPECT_FALSE(sem.waitFor(Clock::millisToNanos(30)));
    EXPECT_GE(Clock::nowNanoseconds() - start, Clock::millisToNanos(30));

    // waitUntil takes a point on the scale of Clock::nowNanoseconds, whereas waitFor takes a
    // length of time.
    const std::uint64_t deadline = Clock::nowNanoseconds() + Clock::millisToNanos(20);
    EXPECT_FALSE(sem.waitUntil(deadline));
    EXPECT_GE(Clock::nowNanoseconds(), deadline);
}

TEST(Semaphore, PostFromAnotherThreadReleasesWaiter)
{
    // Both start without a unit, so each wait can end only through the other thread's post.
    Semaphore request;
    Semaphore reply;
    std::thread worker([&] {
        ASSERT_TRUE(request.wait());
        reply.post();
    });
    request.post();
    // Generous bound: only a lost wake-up would exceed it.
    EXPECT_TRUE(reply.waitFor(Clock::millisToNanos(10000)));
    worker.join();
}

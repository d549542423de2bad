/*
 * Runs real threads through the platform thread calls and compares the ids they report. The tests
 * that start threads hand over a probe on their own stack as the raw argument; the entry function
 * writes its id there and then sets an atomic flag. A test may read that id only after a join or
 * after it has seen the flag, and the probe must outlive the thread's last access to it.
 */
#include "platform/Thread.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::ThreadId;

namespace {

struct Probe {
    ThreadId seen;
    std::atomic<bool> ran{false};
};

void record(void* raw)
{
    auto* probe = static_cast<Probe*>(raw);
    // The id is written before the flag, and the atomic store publishes it, so a reader that sees
    // `ran` true can read `seen` without a race.
    probe->seen = platform::currentThreadId();
    probe->ran.store(true);
}

} // namespace

TEST(Thread, IdsNameOneThreadEachAndDefaultNamesNone)
{
    EXPECT_FALSE(ThreadId{}.valid());
    const ThreadId self = platform::currentThreadId();
    EXPECT_TRUE(self.valid());
    EXPECT_EQ(self, platform::currentThreadId());
    ThreadId other;
    // The join comes before `other` is read, so the plain write in the lambda has finished.
    std::thread([&] { other = platform::currentThreadId(); }).join();
    EXPECT_TRUE(other.valid());
    EXPECT_FALSE(other == self);
    EXPECT_EQ(ThreadId::fromValue(self.value()), self);
    // An atomic id is what the main queue and the critical section keep.
    EXPECT_TRUE(std::atomic<ThreadId>{}.is_always_lock_free);
}

TEST(Thread, StartedThreadRunsItsEntryAndJoins)
{
    // 0 takes the default stack; the others are accepted sizes above the system minimum.
    for (const std::size_t stack : {std::size_t{0}, std::size_t{64 * 1024}, std::size_t{1024 * 1024}}) {
        // A fresh probe for each size, so a flag set in an earlier pass cannot hide a thread that
        // never ran.
        Probe probe;
        ThreadId started;
        ASSERT_TRUE(platform::startThread(record, &probe, stack, started)) << stack;
        EXPECT_TRUE(started.valid());
        EXPECT_TRUE(platform::joinThread(started));
        EXPECT_TRUE(probe.ran.load());
        EXPECT_EQ(probe.seen, started) << "the id given to the starter is the one the thread sees";
        EXPECT_FALSE(probe.seen == platform::currentThreadId());
    }
}

TEST(Thread, RefusedStartsLeaveNothingRunning)
{
    Probe probe;
    ThreadId started;
    EXPECT_FALSE(platform::startThread(nullptr, &probe, 0, started));
    EXPECT_FALSE(platform::startThread(record, &probe, 1, started)) << "below the minimum stack";
    EXPECT_FALSE(started.valid());
    EXPECT_FALSE(probe.ran.load());
    EXPECT_FALSE(platform::joinThread(ThreadId{}));
    EXPECT_FALSE(platform::joinThread(platform::currentThreadId())) << "a thread cannot wait for itself";
    EXPECT_FALSE(platform::detachThread(ThreadId{}));
}

TEST(Thread, DetachedThreadStillRuns)
{
    Probe probe;
    ThreadId started;
    ASSERT_TRUE(platform::startThread(record, &probe, 0, started));
    EXPECT_TRUE(platform::detachThread(started));
    // A detached thread cannot be joined, so the flag is the only signal. Waiting for it also
    // keeps the probe alive until the thread's last write to it.
    while (!probe.ran.load())
        std::this_thread::yield();
    EXPECT_EQ(probe.seen, started);
}

TEST(Thread, SleepLastsAtLeastItsTime)
{
    const std::uint64_t start = platform::Clock::nowNanoseconds();
    platform::sleepCurrentThread(15);
    // Only the lower bound is tested, because the scheduler may wake the thread later.
    EXPECT_GE(platform::Clock::nowNanoseconds() - start, platform::Clock::millisToNanos(15));
}

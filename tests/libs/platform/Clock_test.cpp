#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>

using platform::Clock;

TEST(Clock, NeverGoesBackwards)
{
    std::uint64_t previous = Clock::nowNanoseconds();
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = Clock::nowNanoseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(Clock, TimespecConversionsRoundTrip)
{
    for (std::uint64_t ns : {0ull, 1ull, 999999999ull, 1000000000ull, 1500000000ull, 86400ull * 1000000000ull + 7}) {
        const timespec ts = Clock::toTimespec(ns);
        EXPECT_LT(ts.tv_nsec, 1000000000L);
        EXPECT_EQ(Clock::fromTimespec(ts), ns);
    }
    EXPECT_EQ(Clock::nanosToMillis(Clock::millisToNanos(1234)), 1234u);
    EXPECT_EQ(Clock::nanosToMicros(1999), 1u);
}

TEST(Clock, DeadlineSaturatesInsteadOfWrapping)
{
    const std::uint64_t before = Clock::nowNanoseconds();
    EXPECT_GE(Clock::fromTimespec(Clock::deadlineAfter(1000000)), before + 1000000);
    // A wrapped deadline would lie in the past and end a "forever" wait at once.
    EXPECT_GT(Clock::fromTimespec(Clock::deadlineAfter(UINT64_MAX)), before);
    EXPECT_GE(Clock::deadlineAfter(UINT64_MAX).tv_sec, 0);
}

// Where the kernel's clock is the counter, the counter advances with it at a steady rate: two
// spans of the clock give the same ticks per nanosecond (within a hundredth, for a preemption
// between the two reads of a pair).
TEST(Clock, CounterAdvancesWithTheClockWhereItTracksIt)
{
    if (!Clock::counterTracksClock())
        GTEST_SKIP() << "the kernel's clock source is not the time-stamp counter";
    const auto rate = [] {
        const std::uint64_t t0 = Clock::readCounter();
        const std::uint64_t n0 = Clock::nowNanoseconds();
        while (Clock::nowNanoseconds() - n0 < 20000000ull) {
        }
        const std::uint64_t t1 = Clock::readCounter();
        const std::uint64_t n1 = Clock::nowNanoseconds();
        return static_cast<double>(t1 - t0) / static_cast<double>(n1 - n0);
    };
    const double first = rate();
    const double second = rate();
    ASSERT_GT(first, 0.0);
    EXPECT_NEAR(second / first, 1.0, 1e-2);
}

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

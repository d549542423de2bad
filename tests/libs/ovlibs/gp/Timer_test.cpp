#include "gp/Timer.h"

#include <gtest/gtest.h>

using OV::GP::Timer;

TEST(Timer, ConvertsTicksAtTheHostRate)
{
    const std::uint64_t second = Timer::getTicksPerSec();
    ASSERT_EQ(second, 1000000000u);
    EXPECT_EQ(Timer::convertTicksToMS(second), 1000u);
    EXPECT_EQ(Timer::convertTicksToUS(second), 1000000u);
    EXPECT_EQ(Timer::convertTicksToMS(second - 1), 999u);
    EXPECT_EQ(Timer::getShortDurationAsMS(5 * second, 7 * second + second / 2), 2500u);
}

TEST(Timer, LongUptimesDoNotOverflowTheConversion)
{
    // 300 days of ticks: ticks * 10^6 does not fit 64 bits.
    const std::uint64_t ticks = 300ull * 86400ull * Timer::getTicksPerSec();
    EXPECT_EQ(Timer::convertTicksToUS(ticks), 300ull * 86400ull * 1000000ull);
    EXPECT_EQ(Timer::convertTicksToMS(ticks), 300ull * 86400ull * 1000ull);
    EXPECT_EQ(Timer::getShortDurationAsMS(ticks, ticks + 3 * Timer::getTicksPerSec()), 3000u);
}

TEST(Timer, ShortDurationKeepsTheLow32Bits)
{
    EXPECT_EQ(Timer::getShortDuration(10, 15), 5u);
    EXPECT_EQ(Timer::getShortDuration(0, (1ull << 32) + 7), 7u);
}

TEST(Timer, StartAndStopBracketTheMeasuredSpan)
{
    Timer timer;
    EXPECT_EQ(timer.startTicks(), 0u);
    EXPECT_EQ(timer.stopTicks(), 0u);
    timer.doStart();
    const std::uint64_t between = Timer::getCurrentTicks();
    timer.doStop();
    EXPECT_LE(timer.startTicks(), between);
    EXPECT_LE(between, timer.stopTicks());
}

/*
 * Reads the clock and converts tick counts to milliseconds or microseconds by way of a tick rate
 * worked out once, on first use.
 */
#include "gp/Timer.h"

#include "platform/Clock.h"

namespace OV::GP {

namespace {

std::uint64_t scale(std::uint64_t ticks, std::uint64_t unitsPerSecond) noexcept
{
    // The product needs 128 bits: at 1000000 units per second, 64 bits would overflow beyond about
    // 1.8e13 ticks. The division rounds down.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(ticks) * unitsPerSecond
                                      / Timer::getTicksPerSec());
}

} // namespace

std::uint64_t Timer::getCurrentTicks() noexcept
{
    return platform::Clock::nowNanoseconds();
}

std::uint64_t Timer::getTicksPerSec() noexcept
{
    static const std::uint64_t ticksPerSec = [] {
        const auto base = platform::Clock::timebase();
        return static_cast<std::uint64_t>(base.denom) * 1000000000ull / base.numer;
    }();
    return ticksPerSec;
}

std::uint32_t Timer::getShortDurationAsMS(std::uint64_t start, std::uint64_t end) noexcept
{
    // The narrowing wraps after 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(scale(end - start, 1000));
}

std::uint64_t Timer::convertTicksToMS(std::uint64_t ticks) noexcept
{
    return scale(ticks, 1000);
}

std::uint64_t Timer::convertTicksToUS(std::uint64_t ticks) noexcept
{
    return scale(ticks, 1000000);
}

} // namespace OV::GP

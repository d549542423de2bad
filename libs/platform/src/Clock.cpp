/*
 * Reads the monotonic clock, turns waits into absolute deadlines on that same clock, and tells
 * whether the kernel's current clock source is the processor's time stamp counter.
 */
#include "platform/Clock.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace platform {

std::uint64_t Clock::nowNanoseconds() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return fromTimespec(ts);
}

timespec Clock::deadlineAfter(std::uint64_t ns) noexcept
{
    const std::uint64_t now = nowNanoseconds();
    // time_t seconds cap the deadline far beyond any real wait; saturate instead of wrapping.
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Comparing with kMax - now keeps the test itself from overflowing: a wait of UINT64_MAX gives
    // kMax, while 500 at now = 1000 gives 1500.
    const std::uint64_t deadline = ns > kMax - now ? kMax : now + ns;
    return toTimespec(deadline);
}

bool Clock::counterTracksClock() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool tracks = [] {
        std::FILE* file = std::fopen("/sys/devices/system/clocksource/clocksource0/current_clocksource", "r");
        if (file == nullptr)
            return false;
        char name[16] = {};
        // fgets keeps the line end, so the compared text needs its newline.
        const bool counter = std::fgets(name, sizeof name, file) != nullptr && std::strcmp(name, "tsc\n") == 0;
        std::fclose(file);
        return counter;
    }();
    return tracks;
#else
    return false;
#endif
}

} // namespace platform

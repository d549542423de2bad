#include "platform/Clock.h"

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
    const std::uint64_t deadline = ns > kMax - now ? kMax : now + ns;
    return toTimespec(deadline);
}

} // namespace platform

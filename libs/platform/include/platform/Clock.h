#pragma once
// Monotonic clock in nanoseconds: the host's absolute time on Linux (CLOCK_MONOTONIC), with the
// conversions that timers and timed waits need. Stateless; safe from any thread, the audio thread included.

#include <cstdint>
#include <ctime>

namespace platform {

class Clock {
public:
    // Ratio of clock ticks to nanoseconds (ns = ticks * numer / denom); always 1/1 here.
    struct Timebase {
        std::uint32_t numer;
        std::uint32_t denom;
    };

    static constexpr std::uint64_t kNanosPerSecond = 1000000000ull;

    // Nanoseconds since an arbitrary fixed point (boot); never goes backwards.
    static std::uint64_t nowNanoseconds() noexcept;
    static constexpr Timebase timebase() noexcept { return {1, 1}; }

    static constexpr std::uint64_t millisToNanos(std::uint64_t ms) noexcept { return ms * 1000000ull; }
    static constexpr std::uint64_t nanosToMillis(std::uint64_t ns) noexcept { return ns / 1000000ull; }
    static constexpr std::uint64_t nanosToMicros(std::uint64_t ns) noexcept { return ns / 1000ull; }

    static constexpr timespec toTimespec(std::uint64_t ns) noexcept
    {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(ns / kNanosPerSecond);
        ts.tv_nsec = static_cast<long>(ns % kNanosPerSecond);
        return ts;
    }
    static constexpr std::uint64_t fromTimespec(const timespec& ts) noexcept
    {
        return static_cast<std::uint64_t>(ts.tv_sec) * kNanosPerSecond + static_cast<std::uint64_t>(ts.tv_nsec);
    }

    // Absolute CLOCK_MONOTONIC deadline `ns` from now, saturating instead of wrapping.
    static timespec deadlineAfter(std::uint64_t ns) noexcept;
};

} // namespace platform

#pragma once
// Monotonic clock in nanoseconds: the host's absolute time on Linux (CLOCK_MONOTONIC), with the
// conversions that timers and timed waits need. Stateless; safe from any thread, the audio thread included.

#include <cstdint>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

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

    // Whether the kernel keeps the monotonic clock by the processor's time-stamp counter: then the
    // counter runs at one rate on every core and the clock is the counter scaled, so that a
    // caller may extrapolate the clock from the counter, whose read is cheaper. Asked once.
    static bool counterTracksClock() noexcept;
    // The time-stamp counter (0 where there is none), ordered like the kernel's own read: after
    // the instructions before it.
    static std::uint64_t readCounter() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_lfence();
        return __rdtsc();
#else
        return 0;
#endif
    }
    // The counter without that wait: it may be read while the instructions before it are still
    // finishing. For where a span starts: a read taken early lengthens the span by no more than
    // those instructions' tail, and spares waiting for the work before it to drain.
    static std::uint64_t readCounterUnordered() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        return __rdtsc();
#else
        return 0;
#endif
    }
};

} // namespace platform

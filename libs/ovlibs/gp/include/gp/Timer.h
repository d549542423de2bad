#pragma once
// Tick timer over the host's monotonic clock, for measuring durations. A plain value; one thread
// uses a Timer object, the static helpers from any thread.

#include <cstdint>

namespace OV::GP {

class Timer {
public:
    void doStart() noexcept { m_start = getCurrentTicks(); }
    void doStop() noexcept { m_stop = getCurrentTicks(); }
    std::uint64_t startTicks() const noexcept { return m_start; }
    std::uint64_t stopTicks() const noexcept { return m_stop; }

    static std::uint64_t getCurrentTicks() noexcept;
    static std::uint32_t getShortDuration(std::uint64_t start, std::uint64_t end) noexcept
    {
        return static_cast<std::uint32_t>(end - start);
    }
    // The tick conversions compute in 128 bits, so long uptimes never overflow the product.
    static std::uint32_t getShortDurationAsMS(std::uint64_t start, std::uint64_t end) noexcept;
    static std::uint64_t convertTicksToMS(std::uint64_t ticks) noexcept;
    static std::uint64_t convertTicksToUS(std::uint64_t ticks) noexcept;
    // Computed once per process, thread-safely.
    static std::uint64_t getTicksPerSec() noexcept;

private:
    std::uint64_t m_start = 0;
    std::uint64_t m_stop = 0;
};

} // namespace OV::GP

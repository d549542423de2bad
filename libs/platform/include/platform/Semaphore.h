#pragma once
// Counting semaphore over POSIX sem_t, the stand-in for Mach semaphores. Timed waits use
// CLOCK_MONOTONIC, so changes of the wall clock never stretch or cut a wait short.
// Owned by the object that embeds it; post/wait from any thread. Not copyable or movable,
// because sem_t must stay at the address it was initialised at.

#include <cstdint>
#include <semaphore.h>

namespace platform {

class Semaphore {
public:
    explicit Semaphore(unsigned initial = 0) noexcept;
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // False when the system refused to create the semaphore; every other call then fails.
    bool valid() const noexcept { return m_valid; }

    bool post() noexcept;
    // Waits forever; false only on a semaphore error (interruptions by signals are retried).
    bool wait() noexcept;
    bool tryWait() noexcept;
    // True when taken within `nanoseconds`; false on time-out or error.
    bool waitFor(std::uint64_t nanoseconds) noexcept;
    // Absolute deadline in platform::Clock nanoseconds.
    bool waitUntil(std::uint64_t deadlineNanos) noexcept;

private:
    sem_t m_sem{};
    bool m_valid = false;
};

} // namespace platform

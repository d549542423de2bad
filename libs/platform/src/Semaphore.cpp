#include "platform/Semaphore.h"

#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

Semaphore::Semaphore(unsigned initial) noexcept
{
    m_valid = sem_init(&m_sem, 0, initial) == 0;
}

Semaphore::~Semaphore()
{
    if (m_valid)
        sem_destroy(&m_sem);
}

bool Semaphore::post() noexcept
{
    return m_valid && sem_post(&m_sem) == 0;
}

bool Semaphore::wait() noexcept
{
    if (!m_valid)
        return false;
    while (sem_wait(&m_sem) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool Semaphore::tryWait() noexcept
{
    if (!m_valid)
        return false;
    while (sem_trywait(&m_sem) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool Semaphore::waitFor(std::uint64_t nanoseconds) noexcept
{
    if (!m_valid)
        return false;
    const timespec deadline = Clock::deadlineAfter(nanoseconds);
    while (sem_clockwait(&m_sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool Semaphore::waitUntil(std::uint64_t deadlineNanos) noexcept
{
    if (!m_valid)
        return false;
    const timespec deadline = Clock::toTimespec(deadlineNanos);
    while (sem_clockwait(&m_sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace platform

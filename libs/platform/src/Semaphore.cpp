/*
 * Wraps an unnamed POSIX semaphore whose waits first try to take a unit without blocking, so the
 * real-time report is made only when the count was found at zero. Waits interrupted by a signal
 * are resumed, and timed ones keep one absolute deadline so that interruptions cannot lengthen
 * them. If initialisation failed, every operation returns false.
 */
#include "platform/Semaphore.h"

#include "platform/Clock.h"
#include "platform/RealtimeScope.h"

#include <cerrno>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
#define TESSORA_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// This test is nested because a compiler without __has_feature could not parse the call in the
// same condition.
#define TESSORA_UNDER_TSAN 1
#endif
#endif

namespace platform {

namespace {

// Waits until the monotonic deadline. ThreadSanitizer does not intercept sem_clockwait and would
// report every hand-over through it as a race; under it the wait goes through sem_timedwait, whose
// real-time deadline is re-derived after each interruption so a clock step costs at most one retry.
int waitDeadline(sem_t* sem, const timespec& deadline) noexcept
{
#if defined(TESSORA_UNDER_TSAN)
    const std::uint64_t due = Clock::fromTimespec(deadline);
    const std::uint64_t now = Clock::nowNanoseconds();
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    // Carries the remaining time over to the real-time clock; a deadline already past adds 0,
    // which avoids unsigned wrap-around.
    const timespec realDeadline = Clock::toTimespec(Clock::fromTimespec(real) + (due > now ? due - now : 0));
    return sem_timedwait(sem, &realDeadline);
#else
    return sem_clockwait(sem, CLOCK_MONOTONIC, &deadline);
#endif
}

} // namespace

Semaphore::Semaphore(unsigned initial) noexcept
{
    // The 0 keeps the semaphore private to the threads of this process.
    m_valid = sem_init(&m_sem, 0, initial) == 0;
}

Semaphore::~Semaphore()
{
    if (m_valid)
        sem_destroy(&m_sem);
}

bool Semaphore::post() noexcept
{
    // Also false when the count is already at its maximum.
    return m_valid && sem_post(&m_sem) == 0;
}

bool Semaphore::wait() noexcept
{
    if (!m_valid)
        return false;
    if (tryWait())
        return true;
    reportIfRealtime("semaphore wait that blocks");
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
        // Anything but an interruption ends the attempt, normally EAGAIN for a count of zero.
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool Semaphore::waitFor(std::uint64_t nanoseconds) noexcept
{
    if (!m_valid)
        return false;
    if (tryWait())
        return true;
    // A timeout of 0 is only a poll, so it is not reported.
    if (nanoseconds > 0)
        reportIfRealtime("timed semaphore wait that blocks");
    const timespec deadline = Clock::deadlineAfter(nanoseconds);
    while (waitDeadline(&m_sem, deadline) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// The deadline is a point on the monotonic clock, not a duration. A unit that is already available
// is taken even if the deadline has passed.
bool Semaphore::waitUntil(std::uint64_t deadlineNanos) noexcept
{
    if (!m_valid)
        return false;
    if (tryWait())
        return true;
    reportIfRealtime("timed semaphore wait that blocks");
    const timespec deadline = Clock::toTimespec(deadlineNanos);
    while (waitDeadline(&m_sem, deadline) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace platform

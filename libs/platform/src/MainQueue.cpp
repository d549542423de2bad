/*
 * Carries tasks from any thread to the main thread, which runs them in posting order. post()
 * queues a task and signals twice: a condition variable for pump(), and an eventfd that a
 * poll-based loop can watch. Both pump() and drain() do nothing on another thread once a main
 * thread has been marked.
 */
#include "platform/MainQueue.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

MainQueue::MainQueue()
{
    m_eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MainQueue::~MainQueue()
{
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

MainQueue& MainQueue::instance()
{
    static MainQueue queue;
    return queue;
}

bool MainQueue::post(Task task)
{
    // An empty function is refused here because calling it in drain() would throw.
    if (!task)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_arrived.notify_all();
    if (m_eventFd >= 0) {
        const std::uint64_t one = 1;
        // The counter only saturates (EAGAIN) when it is already readable, which is all we need.
        while (::write(m_eventFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    return true;
}

void MainQueue::clearWakeup() noexcept
{
    if (m_eventFd < 0)
        return;
    std::uint64_t value = 0;
    // One read returns the whole counter and resets it to zero, however many posts added to it;
    // with nothing pending it fails at once and the loop ends.
    while (::read(m_eventFd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

std::size_t MainQueue::drain()
{
    if (!isMainThread())
        return 0;
    // Reset the wake-up before taking the tasks: a post after the swap writes the eventfd again,
    // so no task is left without a wake-up.
    clearWakeup();
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tasks run without the mutex held, so a task may call post(); what it adds waits for the
        // next drain.
        batch.swap(m_tasks);
    }
    std::size_t ran = 0;
    for (Task& task : batch) {
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "MainQueue: a task threw: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "MainQueue: a task threw an unknown exception\n");
        }
        // A task that threw counts as run: of three tasks where the second throws, the third still
        // runs and the result is 3.
        ++ran;
    }
    return ran;
}

std::size_t MainQueue::pump(std::chrono::milliseconds timeout)
{
    if (!isMainThread())
        return 0;
    if (timeout.count() > 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate makes the wait return at once if tasks were queued beforehand. A zero or
        // negative timeout skips the wait.
        m_arrived.wait_for(lock, timeout, [this] { return !m_tasks.empty(); });
    }
    return drain();
}

std::size_t MainQueue::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.size();
}

void MainQueue::markCurrentThreadAsMain() noexcept
{
    // The id is stored before the release store of the flag, so a thread that sees the flag set
    // also sees the id.
    m_main.store(currentThreadId(), std::memory_order_relaxed);
    m_hasMain.store(true, std::memory_order_release);
}

bool MainQueue::hasMainThread() const noexcept
{
    return m_hasMain.load(std::memory_order_acquire);
}

bool MainQueue::isMainThread() const noexcept
{
    return isMainThread(currentThreadId());
}

bool MainQueue::isMainThread(ThreadId thread) const noexcept
{
    // Until a main thread is marked, every thread passes as main.
    if (!m_hasMain.load(std::memory_order_acquire))
        return true;
    return m_main.load(std::memory_order_relaxed) == thread;
}

} // namespace platform

#pragma once
// The main-thread event queue, the stand-in for the main dispatch queue and run-loop notifications:
// a locked queue of callables that any thread posts to, woken through an eventfd and drained by the
// main loop. A GUI loop watches eventFd() and calls drain() when it becomes readable; headless
// programs and tests call pump(). One process-wide instance (instance()); tests may make their own.

#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class MainQueue {
public:
    using Task = std::function<void()>;

    MainQueue();
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    static MainQueue& instance();

    // [any thread] Queues a task; false for an empty task. Tasks run in the order posted.
    bool post(Task task);
    // [main] Runs the tasks queued before the call (tasks they post wait for the next drain) and
    // returns how many ran. Called on a thread other than the marked main thread, it runs nothing.
    // A task that throws is reported on standard error and the others still run.
    std::size_t drain();
    // [main] Waits up to `timeout` for a task to arrive, then drains. Returns the number run.
    std::size_t pump(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    // Becomes readable while tasks are waiting; for a poll loop. -1 if eventfd was refused
    // (pump() does not need it).
    int eventFd() const noexcept { return m_eventFd; }
    std::size_t pending() const;

    // Marks the calling thread as the main thread (process start-up, or a test's own thread).
    void markCurrentThreadAsMain() noexcept;
    bool hasMainThread() const noexcept;
    // True on the marked thread; also true on any thread while none is marked.
    bool isMainThread() const noexcept;
    bool isMainThread(ThreadId thread) const noexcept;

private:
    void clearWakeup() noexcept;

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Task> m_tasks;
    int m_eventFd = -1;
    std::atomic<ThreadId> m_main{};
    std::atomic<bool> m_hasMain{false};
};

} // namespace platform

#pragma once
// MainTimer: a repeating timer whose ticks run a function on the main thread, the stand-in for a
// run-loop timer. A timing thread of its own posts each tick to a MainQueue; a tick is not posted
// again while the previous one is still waiting, so a busy main thread sees at most one late tick
// instead of a backlog. Owned by its creator; construct, stop and destroy on any thread. stop()
// never waits for the main thread: it joins only the timing thread, and after it returns the
// function is not started again (a call already running on the main thread finishes).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

class MainQueue;

class MainTimer {
public:
    using Function = std::function<void()>;

    // Starts ticking every `interval` (at least 1 ms) on `queue`'s main thread. An empty
    // function makes a timer that never ticks.
    MainTimer(std::chrono::milliseconds interval, Function function);
    MainTimer(std::chrono::milliseconds interval, Function function, MainQueue& queue);
    ~MainTimer();
    MainTimer(const MainTimer&) = delete;
    MainTimer& operator=(const MainTimer&) = delete;

    // [any thread, also from inside the function] Idempotent.
    void stop();
    bool isRunning() const noexcept;
    std::chrono::milliseconds interval() const noexcept { return m_interval; }

private:
    struct Shared;
    void run();

    std::chrono::milliseconds m_interval;
    MainQueue& m_queue;
    // Shared with the ticks waiting in the queue, which may outlive the timer.
    std::shared_ptr<Shared> m_shared;
    std::mutex m_threadMutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::thread m_thread;
};

} // namespace platform

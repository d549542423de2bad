#include "platform/MainTimer.h"

#include "platform/MainQueue.h"

#include <atomic>
#include <utility>

namespace platform {

struct MainTimer::Shared {
    explicit Shared(Function f) : function(std::move(f)) {}

    // Serialises a tick's start against stop(); never held while the function runs, so stop()
    // does not wait for the main thread.
    std::mutex mutex;
    bool stopped = false;
    std::atomic<bool> tickQueued{false};
    const Function function;
};

MainTimer::MainTimer(std::chrono::milliseconds interval, Function function)
    : MainTimer(interval, std::move(function), MainQueue::instance())
{
}

MainTimer::MainTimer(std::chrono::milliseconds interval, Function function, MainQueue& queue)
    : m_interval(interval < std::chrono::milliseconds(1) ? std::chrono::milliseconds(1) : interval),
      m_queue(queue),
      m_shared(std::make_shared<Shared>(std::move(function)))
{
    if (!m_shared->function) {
        m_shared->stopped = true;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

MainTimer::~MainTimer()
{
    stop();
}

void MainTimer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stopped = true;
    }
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_stopRequested = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool MainTimer::isRunning() const noexcept
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return !m_shared->stopped;
}

void MainTimer::run()
{
    using Clock = std::chrono::steady_clock;
    auto due = Clock::now() + m_interval;
    std::unique_lock<std::mutex> lock(m_threadMutex);
    for (;;) {
        if (m_wake.wait_until(lock, due, [this] { return m_stopRequested; }))
            return;
        // Keep the cadence; after a stall start afresh rather than firing the missed ticks.
        due += m_interval;
        const auto now = Clock::now();
        if (due <= now)
            due = now + m_interval;

        if (m_shared->tickQueued.exchange(true, std::memory_order_acq_rel))
            continue; // the previous tick has not run yet
        m_queue.post([shared = m_shared] {
            {
                std::lock_guard<std::mutex> guard(shared->mutex);
                if (shared->stopped)
                    return;
            }
            // Cleared first, so a slow function still gets its next tick queued.
            shared->tickQueued.store(false, std::memory_order_release);
            shared->function();
        });
    }
}

} // namespace platform

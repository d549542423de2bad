#pragma once
// ov::moldari::MoldariToolsProcessMonitor: whether the instrument-creation tool's process runs,
// with a signal that tells handlers when that changes (true when it starts, false when it
// stops). One instance per process. The watch over the tool's process reports through
// setRunning; until that watch exists nothing reports and the tool counts as not running.
//
// Threads: handlers connect under lock() from any thread; setRunning fires the signal on its
// caller's thread while holding the lock, so a handler disconnected under the lock is never
// called afterwards. Handlers must not take the lock themselves. running() is a plain atomic read.

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <mutex>

namespace ov::moldari {

class MoldariToolsProcessMonitor {
public:
    using RunningSignal = boost::signals2::signal<void(bool)>;

    static MoldariToolsProcessMonitor& instance();

    std::mutex& lock() noexcept { return m_mutex; }
    // Connect and disconnect under lock().
    RunningSignal& runningSignal() noexcept { return m_runningSignal; }
    bool running() const noexcept { return m_running.load(std::memory_order_acquire); }

    // [the process watch] Records the state and, when it changed, tells the handlers.
    void setRunning(bool running);

private:
    MoldariToolsProcessMonitor() = default;

    std::mutex m_mutex;
    RunningSignal m_runningSignal;
    std::atomic<bool> m_running{false};
};

} // namespace ov::moldari

#pragma once
// RunLoop: the program's main loop, a GLib main context. It drains a MainQueue whenever the
// queue's eventfd becomes readable, runs delayed calls when the monotonic clock reaches their due
// time (in due order, earlier posts first among equal times), ends when asked to quit, and turns
// SIGINT and SIGTERM into a should-terminate request handed to a callback. The loop's thread is
// the MainQueue's main thread.
//
// instance() runs on GLib's default context, so toolkit windows share it later; tests may make
// their own loops over their own contexts and queues. A loop that is not running still takes
// delayed calls; iterate() runs one pass of it (tests, modal loops). A delayed call that runs a
// modal loop sees the calls that fall due meanwhile run inside it.
//
// callAfter, cancel, quit and isRunning are safe from any thread; run, iterate and the terminate
// handler belong to the loop's thread. A cancelled call that has not started never runs; a
// call is never started after cancel has returned true.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class MainQueue;

class RunLoop {
public:
    using Function = std::function<void()>;
    // Identifies a delayed call; never 0, never reused by one loop.
    using CallId = std::uint64_t;

    // A loop over GLib's default context and the process's MainQueue.
    RunLoop();
    // A loop over a context of its own and the given queue (tests).
    explicit RunLoop(MainQueue& queue);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    static RunLoop& instance();

    // [loop thread] Runs until quit(); with a quit already requested it returns at once. The
    // quit request is consumed when run returns. Marks the thread as the queue's main thread
    // when none is marked.
    void run();
    // [loop thread] One pass: dispatches what is ready; with mayBlock, first waits for something
    // to become ready. Returns whether anything was dispatched.
    bool iterate(bool mayBlock);
    // [any thread] Ends run() after the pass in progress.
    void quit();
    bool isRunning() const noexcept;
    bool isQuitRequested() const noexcept;

    // [any thread] Calls f on the loop's thread once `delay` has passed on the monotonic clock
    // (0 or less: the next pass). Returns 0 for an empty function.
    CallId callAfter(std::chrono::microseconds delay, Function f);
    // [any thread] True when the call was pending and now never runs; false when it already ran,
    // is running, was cancelled or never existed.
    bool cancel(CallId id);
    std::size_t pendingCalls() const;

    // [loop thread] Watches SIGINT and SIGTERM while a handler is set; each such signal calls the
    // handler on the loop's thread (instead of ending the process). An empty handler stops
    // watching; the signals then end the process again.
    void setTerminateHandler(Function onTerminateRequest);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform

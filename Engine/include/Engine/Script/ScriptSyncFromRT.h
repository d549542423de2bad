#pragma once
// ScriptSyncFromRT: carries the asynchronous script statements of the audio thread to the main
// thread. The audio thread writes into a ring of statement slots (single writer, lock-free, no
// allocation); a 40 ms main-thread timer drains the ring (single reader), runs most statements at
// once through BEngine::runAsyncTspStatements and debounces the convolution parameter tags per key
// (TSPAsyncStatement::bufferKey): the newest statement of a key runs once it is about 200 ms old.
// One per engine, owned by it; construct and destroy on the main thread. Ownership of the ring:
// the writer owns m_write and the slot it fills, the reader owns m_read; the block count and the
// drop count are atomics any thread may touch.

#include "Engine/Script/TSPAsyncStatement.h"
#include "platform/MainTimer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class BEngine;
namespace platform {
class MainQueue;
}

class ScriptSyncFromRT {
public:
    // One slot stays free to tell a full ring from an empty one: 10000 statements fit.
    static constexpr std::uint32_t kRingSlots = 10001;
    static constexpr std::chrono::milliseconds kDrainInterval{40};
    // How long a debounced statement waits for a newer one with its key.
    static constexpr std::chrono::milliseconds kBufferedDelay{200};
    using TimePoint = std::chrono::steady_clock::time_point;
    using TimeSource = TimePoint (*)();

    // The drain timer runs on platform::MainQueue::instance(), or on `queue`.
    explicit ScriptSyncFromRT(BEngine& engine);
    ScriptSyncFromRT(BEngine& engine, platform::MainQueue& queue);
    ~ScriptSyncFromRT();
    ScriptSyncFromRT(const ScriptSyncFromRT&) = delete;
    ScriptSyncFromRT& operator=(const ScriptSyncFromRT&) = delete;

    // Holds the drain back while alive (batch operations that must not see statements run in
    // between); nests.
    class ScopedScriptSyncBlock {
    public:
        explicit ScopedScriptSyncBlock(ScriptSyncFromRT& sync) noexcept;
        ~ScopedScriptSyncBlock();
        ScopedScriptSyncBlock(const ScopedScriptSyncBlock&) = delete;
        ScopedScriptSyncBlock& operator=(const ScopedScriptSyncBlock&) = delete;

    private:
        ScriptSyncFromRT& m_sync;
    };

    // The timer's function: holds only the pointer, so copies are cheap and share the buffer.
    struct DrainCallback {
        ScriptSyncFromRT* sync;
        void operator()() const { sync->drain(); }
    };

    // [audio] Stamps the statement with the time source's now and appends it. A full ring keeps
    // the unread statements: the new one is dropped, counted, and false returned.
    bool sendMessageFromRT(const TSPAsyncStatement& statement) noexcept;

    // [main] The drain: nothing while blocked; else empties the ring, running tags 402..408
    // through bufferMessage and every other tag at once, then runs the buffered statements.
    void drain();
    // [main] Keeps the statement for runBufferedMessages with its stamp, replacing a kept one
    // with its key (the replacement keeps the first one's place in the order and takes the new
    // stamp). A statement without a stamp is stamped now.
    void bufferMessage(const TSPAsyncStatement& statement);
    // [main] Runs the kept statements that are at least kBufferedDelay old, oldest key first, and
    // forgets them; younger ones stay for a later drain.
    void runBufferedMessages();
    // [stopped] The clock of the stamps (tests step it); steady_clock by default. Set it before
    // the audio thread sends: both sides read it without synchronisation.
    void setTimeSource(TimeSource source) noexcept { m_now = source; }

    int blockCount() const noexcept { return m_blockCount.load(std::memory_order_acquire); }
    // [any thread] Statements written and not yet drained (a snapshot).
    std::uint32_t pendingCount() const noexcept;
    std::size_t bufferedCount() const noexcept { return m_buffered.size(); }
    std::uint64_t droppedCount() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
    BEngine& m_engine;
    std::unique_ptr<TSPAsyncStatement[]> m_ring;
    std::atomic<std::uint32_t> m_write{0};
    std::atomic<std::uint32_t> m_read{0};
    std::atomic<int> m_blockCount{0};
    std::atomic<std::uint64_t> m_dropped{0};
    // [main] Debounced statements in the order their keys first arrived.
    std::vector<TSPAsyncStatement> m_buffered;
    std::unordered_map<std::int64_t, std::size_t> m_bufferedIndex;
    TimeSource m_now;
    // Last, so it stops before the ring and the buffer go.
    platform::MainTimer m_timer;
};

/*
 * Passes script statements from the realtime thread to the engine through a fixed ring, so the
 * sender neither waits nor locks. The timer calls drain, which runs plain statements at once and
 * holds buffered ones back until they have aged by kBufferedDelay. A repeat with the same key
 * replaces the held one. While a ScopedScriptSyncBlock lives, drain does nothing and messages stay
 * in the ring.
 */
#include "Engine/Script/ScriptSyncFromRT.h"

#include "Engine/EngineCore/BEngine.h"
#include "platform/MainQueue.h"

#include <utility>

ScriptSyncFromRT::ScriptSyncFromRT(BEngine& engine) : ScriptSyncFromRT(engine, platform::MainQueue::instance()) {}

ScriptSyncFromRT::ScriptSyncFromRT(BEngine& engine, platform::MainQueue& queue)
    : m_engine(engine),
      m_ring(std::make_unique<TSPAsyncStatement[]>(kRingSlots)),
      m_now([] { return std::chrono::steady_clock::now(); }),
      m_timer(kDrainInterval, DrainCallback{this}, queue)
{
}

ScriptSyncFromRT::~ScriptSyncFromRT()
{
    // The timer's callback holds this object, so it is stopped before the members go.
    m_timer.stop();
}

ScriptSyncFromRT::ScopedScriptSyncBlock::ScopedScriptSyncBlock(ScriptSyncFromRT& sync) noexcept : m_sync(sync)
{
    // A count rather than a flag, so that blocks can nest or overlap.
    m_sync.m_blockCount.fetch_add(1, std::memory_order_acq_rel);
}

ScriptSyncFromRT::ScopedScriptSyncBlock::~ScopedScriptSyncBlock()
{
    m_sync.m_blockCount.fetch_sub(1, std::memory_order_acq_rel);
}

// For one sending thread at a time: the slot is filled without claiming it first.
bool ScriptSyncFromRT::sendMessageFromRT(const TSPAsyncStatement& statement) noexcept
{
    const std::uint32_t write = m_write.load(std::memory_order_relaxed);
    const std::uint32_t next = (write + 1) % kRingSlots;
    // One slot stays empty, because equal indices mean an empty ring; with 8 slots, 7 messages
    // fit.
    if (next == m_read.load(std::memory_order_acquire)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    m_ring[write] = statement;
    m_ring[write].timeStamp = m_now();
    // The release publishes the filled slot to the acquire load in drain.
    m_write.store(next, std::memory_order_release);
    return true;
}

std::uint32_t ScriptSyncFromRT::pendingCount() const noexcept
{
    const std::uint32_t write = m_write.load(std::memory_order_acquire);
    const std::uint32_t read = m_read.load(std::memory_order_acquire);
    // Adding kRingSlots keeps the unsigned difference from wrapping: with 8 slots, write 1 and
    // read 6 give 3.
    return (write + kRingSlots - read) % kRingSlots;
}

void ScriptSyncFromRT::drain()
{
    if (m_blockCount.load(std::memory_order_acquire) > 0)
        return;
    std::uint32_t read = m_read.load(std::memory_order_relaxed);
    while (read != m_write.load(std::memory_order_acquire)) {
        // A copy, since the writer may reuse the slot once m_read moves on.
        const TSPAsyncStatement statement = m_ring[read];
        read = (read + 1) % kRingSlots;
        // Free the slot before running: a statement may take long and the writer keeps going.
        m_read.store(read, std::memory_order_release);
        if (statement.isBuffered())
            bufferMessage(statement);
        else
            m_engine.runAsyncTspStatements(statement);
    }
    runBufferedMessages();
}

void ScriptSyncFromRT::bufferMessage(const TSPAsyncStatement& statement)
{
    TSPAsyncStatement kept = statement;
    // An existing stamp is kept, so the delay counts from sending, not from draining.
    if (kept.timeStamp == TimePoint{})
        kept.timeStamp = m_now();
    const auto [it, inserted] = m_bufferedIndex.try_emplace(kept.bufferKey(), m_buffered.size());
    if (inserted)
        m_buffered.push_back(kept);
    else
        m_buffered[it->second] = kept;
}

void ScriptSyncFromRT::runBufferedMessages()
{
    const TimePoint now = m_now();
    // The due ones are taken out first: a statement that runs may buffer new ones.
    std::vector<TSPAsyncStatement> due;
    std::vector<TSPAsyncStatement> kept;
    for (const TSPAsyncStatement& statement : m_buffered) {
        if (now - statement.timeStamp >= kBufferedDelay)
            due.push_back(statement);
        else
            kept.push_back(statement);
    }
    if (due.empty())
        return;
    m_buffered.swap(kept);
    m_bufferedIndex.clear();
    // Removing due entries shifts the rest, so positions are rebuilt: if the first of three was
    // due, index 1 becomes 0.
    for (std::size_t i = 0; i < m_buffered.size(); ++i)
        m_bufferedIndex[m_buffered[i].bufferKey()] = i;
    for (const TSPAsyncStatement& statement : due)
        m_engine.runAsyncTspStatements(statement);
}

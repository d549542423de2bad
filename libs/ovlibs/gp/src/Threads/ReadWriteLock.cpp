#include "gp/ReadWriteLock.h"

#include "platform/RealtimeScope.h"

namespace OV::GP {

ReadWriteLock::ReadWriteLock()
{
    m_readersDone.create();
}

void ReadWriteLock::lockRead() noexcept
{
    std::uint32_t word = m_word.load(std::memory_order_relaxed);
    for (;;) {
        if ((word & kWriterBit) == 0) {
            if (m_word.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            continue;
        }
        // A writer is present: park until it leaves, then try again.
        if (m_word.compare_exchange_weak(word, word + kWaitingOne, std::memory_order_relaxed, std::memory_order_relaxed)) {
            m_readerWakeUp.wait();
            word = m_word.load(std::memory_order_relaxed);
        }
    }
}

void ReadWriteLock::unlockRead() noexcept
{
    const std::uint32_t before = m_word.fetch_sub(1, std::memory_order_release);
    if ((before & kWriterBit) != 0 && (before & kActiveMask) == 1)
        m_readersDone.signal();
}

void ReadWriteLock::lockWrite() noexcept
{
    if (!m_writerMutex.try_lock()) {
        platform::reportIfRealtime("write lock that blocks");
        m_writerMutex.lock();
    }
    if (m_writeDepth++ > 0)
        return; // re-entered by the writer that already holds the lock word

    m_word.fetch_or(kWriterBit, std::memory_order_acquire);
    // The event may carry a signal left from an earlier writer, so always recheck the count.
    while ((m_word.load(std::memory_order_acquire) & kActiveMask) != 0)
        m_readersDone.wait();
}

void ReadWriteLock::unlockWrite() noexcept
{
    if (--m_writeDepth > 0) {
        m_writerMutex.unlock();
        return;
    }
    releaseWriterBit();
    m_writerMutex.unlock();
}

void ReadWriteLock::releaseWriterBit() noexcept
{
    const std::uint32_t before = m_word.fetch_and(~kWriterBit, std::memory_order_release);
    // Readers park only while the writer bit is set, and no other writer can set it before the
    // mutex is released, so the count seen here is every reader parked for this writer.
    const std::uint32_t waiting = (before & kWaitingMask) >> 16;
    if (waiting != 0) {
        m_word.fetch_sub(waiting * kWaitingOne, std::memory_order_relaxed);
        for (std::uint32_t i = 0; i < waiting; ++i)
            m_readerWakeUp.post();
    }
}

void ReadWriteLock::downgradeToRead() noexcept
{
    // Counted as a reader before the writer bit goes, so no other writer can pass between.
    m_word.fetch_add(1, std::memory_order_relaxed);
    m_writeDepth = 0;
    releaseWriterBit();
    m_writerMutex.unlock();
}

} // namespace OV::GP

#pragma once
// Read-write lock for control threads: readers share, writers exclude readers and each other.
// One atomic lock word carries the reader counts and the writer flag, so an uncontended read
// lock is a single compare-and-swap. Writers queue on a recursive mutex; readers that meet a
// writer park on a semaphore that the leaving writer posts once per parked reader, and the last
// reader leaving while a writer waits signals the writer's event.
// Owned by whoever embeds it (one per engine inside SharedAudioObjectSync). Any non-audio thread
// may lock it; the audio thread never does. A thread may re-enter the write lock it holds.

#include "gp/HEvent.h"
#include "platform/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace OV::GP {

class ReadWriteLock {
public:
    static constexpr std::uint32_t kActiveMask = 0x0000FFFFu;   // readers inside
    static constexpr std::uint32_t kWaitingMask = 0x3FFF0000u;  // readers parked for a writer
    static constexpr std::uint32_t kWaitingOne = 0x00010000u;
    static constexpr std::uint32_t kWriterBit = 0x40000000u;    // a writer holds or awaits the lock

    ReadWriteLock();
    ~ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    // [control]
    void lockRead() noexcept;
    void unlockRead() noexcept;
    // [control] Blocks until every reader inside has left.
    void lockWrite() noexcept;
    void unlockWrite() noexcept;
    // [control] Turns the write lock the caller holds (not re-entered) into a read lock without
    // a moment unlocked, so what the writer picked cannot be changed before it is read; readers
    // parked for the writer are let in. Release with unlockRead.
    void downgradeToRead() noexcept;

    // Snapshot of the lock word, for diagnostics.
    std::uint32_t lockWord() const noexcept { return m_word.load(std::memory_order_acquire); }

private:
    // Clears the writer bit and wakes the readers parked behind it; the writer mutex is still held.
    void releaseWriterBit() noexcept;

    std::atomic<std::uint32_t> m_word{0};
    HEvent m_readersDone;
    platform::Semaphore m_readerWakeUp;
    std::recursive_mutex m_writerMutex;
    std::uint32_t m_writeDepth = 0; // touched only by the thread holding m_writerMutex
};

template <class Lock>
class AutoLock;

// Holds a read or a write lock for one scope and releases it on every exit.
template <>
class AutoLock<ReadWriteLock> {
public:
    enum class Kind { Read, Write };

    AutoLock(ReadWriteLock& lock, Kind kind) noexcept : m_lock(lock), m_kind(kind)
    {
        if (m_kind == Kind::Write)
            m_lock.lockWrite();
        else
            m_lock.lockRead();
    }
    ~AutoLock()
    {
        if (m_kind == Kind::Write)
            m_lock.unlockWrite();
        else
            m_lock.unlockRead();
    }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    ReadWriteLock& m_lock;
    Kind m_kind;
};

} // namespace OV::GP

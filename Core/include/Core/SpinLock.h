#pragma once
// SpinLock: a one-byte, non-recursive lock for very short critical sections that are rarely
// contended (the UnlikelyConcurrent pools). The owner embeds it; any thread may lock it.
// Contention backs off in three stages so a waiter never burns a core for long: processor
// pauses first, then yields, then 1 ms sleeps.
// SpinLockGuard: holds a SpinLock for the lifetime of a scope (the engine's key names).

#include <atomic>
#include <cstdint>

class SpinLock {
public:
    SpinLock() noexcept = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    // [audio] [control] Takes no system lock while the byte is free.
    void lock() noexcept
    {
        if (m_state.exchange(1, std::memory_order_acquire) != 0)
            lockContended();
    }

    // [audio] [control]
    void unlock() noexcept { m_state.store(0, std::memory_order_release); }

private:
    void lockContended() noexcept;

    std::atomic<std::uint8_t> m_state{0};
};

static_assert(sizeof(SpinLock) == 1, "SpinLock must stay a single byte");

class SpinLockGuard {
public:
    // [audio] [control] Takes the lock exactly as SpinLock::lock does.
    explicit SpinLockGuard(SpinLock& lock) noexcept : m_lock(&lock) { m_lock->lock(); }
    ~SpinLockGuard() { m_lock->unlock(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock* m_lock;
};

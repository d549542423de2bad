#pragma once
// OV::QSA::RecursiveTryMutex: a recursive mutex made for try_lock on audio threads and lock on
// control threads. try_lock is one compare-and-swap and unlock one plain store, where a pthread
// mutex makes two library calls and two locked operations: for an aggregated device's cycle over
// small blocks the lock cost about as much as the engine call.
//
// lock never sleeps in the kernel on the owner's behalf, so unlock has nobody to wake: a waiting
// thread yields and then polls every 50 us. Holders are an I/O thread for one cycle or a control
// thread for a start, stop or rebuild, so a control thread waits at most a poll longer than the
// hold. Any thread; never lock on an audio thread.
//
// A thread is known by the address of a thread-local byte of its own (initial-exec, so reading
// it is one load off the thread pointer), not by std::thread::id, which costs a library call on
// every try_lock. Addresses of live threads differ; a dead thread's may come back, as its id may.

#include <atomic>
#include <chrono>
#include <thread>

namespace OV::QSA {

namespace detail {
inline const void* currentThreadTag() noexcept
{
    static thread_local char tag __attribute__((tls_model("initial-exec")));
    return &tag;
}
} // namespace detail

class RecursiveTryMutex {
public:
    RecursiveTryMutex() noexcept = default;
    RecursiveTryMutex(const RecursiveTryMutex&) = delete;
    RecursiveTryMutex& operator=(const RecursiveTryMutex&) = delete;

    bool try_lock() noexcept
    {
        const void* self = detail::currentThreadTag();
        // Only this thread stores its own tag, so a relaxed read that finds it is current.
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        const void* none = nullptr;
        return m_owner.compare_exchange_strong(none, self, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void lock() noexcept
    {
        for (int attempt = 0; !try_lock(); ++attempt) {
            if (attempt < 64)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    // By the owner only.
    void unlock() noexcept
    {
        if (m_depth == 0) [[likely]]
            m_owner.store(nullptr, std::memory_order_release);
        else
            --m_depth;
    }

private:
    std::atomic<const void*> m_owner{nullptr};
    // The owner's entries beyond the first, handed over through m_owner: the first entry and
    // the last unlock leave it alone, so that an uncontended hold stores only the owner.
    unsigned m_depth = 0;
};

} // namespace OV::QSA

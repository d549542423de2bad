#include "Core/SpinLock.h"

#include <chrono>
#include <thread>

namespace {

inline void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

void SpinLock::lockContended() noexcept
{
    // The first exchange in lock() failed; each iteration below is one further attempt.
    for (unsigned attempt = 1;; ++attempt) {
        if (attempt <= 16)
            cpuPause();
        else if (attempt <= 32)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (m_state.exchange(1, std::memory_order_acquire) == 0)
            return;
    }
}

#pragma once
// A recursive mutex with a constant initialiser (std::recursive_mutex has none), so a pool with
// static storage can hold it during the static initialisation of other units. Any thread.

#include "platform/RealtimeScope.h"

#include <pthread.h>

namespace platform {

class RecursiveMutex {
public:
    constexpr RecursiveMutex() noexcept = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;
    ~RecursiveMutex() { pthread_mutex_destroy(&m_mutex); }

    // Reported inside a platform::RealtimeScope, contended or not: a lock the audio thread finds
    // free in a test may be held by a control thread in the field. try_lock is not reported.
    void lock() noexcept
    {
        reportIfRealtime("mutex lock");
        pthread_mutex_lock(&m_mutex);
    }
    bool try_lock() noexcept { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

} // namespace platform

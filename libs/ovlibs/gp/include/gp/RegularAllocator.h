#pragma once
// Block pool whose packets come from the general heap, with the recursive mutex its users hold
// around allocate() and deallocate(). Constant-initialised, so a pool with static storage is
// usable during the static initialisation of other units. Shared by every thread of its users.

#include "gp/RegularAllocatorBase.h"
#include "platform/RealtimeScope.h"

#include <pthread.h>

namespace OV::GP::DETAIL {

// Recursive mutex with a constant initialiser (std::recursive_mutex has none).
class RecursiveMutex {
public:
    constexpr RecursiveMutex() noexcept = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;
    ~RecursiveMutex() { pthread_mutex_destroy(&m_mutex); }

    // A lock that has to wait for another holder is reported inside a platform::RealtimeScope.
    void lock() noexcept
    {
        if (pthread_mutex_trylock(&m_mutex) == 0)
            return;
        platform::reportIfRealtime("mutex lock that blocks");
        pthread_mutex_lock(&m_mutex);
    }
    bool try_lock() noexcept { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

class TURegularAllocatorWT : public RegularAllocatorBase {
public:
    constexpr TURegularAllocatorWT() noexcept = default;
    // Releases the packets that are left; owners normally release them at shut-down.
    ~TURegularAllocatorWT() override;

    void* allocatePacket(std::size_t bytes) override;
    void deallocatePacket(void* packet) override;

    RecursiveMutex& mutex() noexcept { return m_mutex; }

private:
    RecursiveMutex m_mutex;
};

} // namespace OV::GP::DETAIL

namespace OV::GP::DA {
using RegularAllocator = DETAIL::TURegularAllocatorWT;
} // namespace OV::GP::DA

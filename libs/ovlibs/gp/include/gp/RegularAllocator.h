#pragma once
// Block pool whose packets come from the general heap, with the recursive mutex its users hold
// around allocate() and deallocate(). Constant-initialised, so a pool with static storage is
// usable during the static initialisation of other units. Shared by every thread of its users.

#include "gp/RegularAllocatorBase.h"
#include "platform/RecursiveMutex.h"

namespace OV::GP::DETAIL {

using RecursiveMutex = platform::RecursiveMutex;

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

/*
 * Supplies heap packets as byte arrays, returning null instead of throwing on failure, and
 * releases all remaining packets on destruction.
 */
#include "gp/RegularAllocator.h"

#include <cstddef>
#include <new>

namespace OV::GP::DETAIL {

TURegularAllocatorWT::~TURegularAllocatorWT()
{
    releaseAllPackets();
}

void* TURegularAllocatorWT::allocatePacket(std::size_t bytes)
{
    return new (std::nothrow) std::byte[bytes];
}

void TURegularAllocatorWT::deallocatePacket(void* packet)
{
    delete[] static_cast<std::byte*>(packet);
}

} // namespace OV::GP::DETAIL

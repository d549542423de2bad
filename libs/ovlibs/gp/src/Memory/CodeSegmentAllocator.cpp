/*
 * Makes a memory range writable and invalidates its instruction cache even if that fails, and
 * returns other memory to the C heap.
 */
#include "gp/CodeSegmentAllocator.h"

#include "platform/CodeMemory.h"

#include <cstdlib>

namespace OV::GP {

bool CodeSegmentAllocator::unprotect(void* address, std::size_t length) noexcept
{
    const bool ok = platform::CodeMemory::makeReadWrite(address, length);
    platform::CodeMemory::invalidateInstructionCache(address, length);
    return ok;
}

void CodeSegmentAllocator::deallocate(void* memory) noexcept
{
    std::free(memory);
}

} // namespace OV::GP

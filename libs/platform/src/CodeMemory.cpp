/*
 * Makes the pages that hold a code range writable and flushes stale instructions for a range; an
 * empty range counts as done.
 */
#include "platform/CodeMemory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

bool CodeMemory::makeReadWrite(void* address, std::size_t length) noexcept
{
    if (!address || length == 0)
        return true;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    // mprotect works on whole pages: with 4096-byte pages, address 0x1010 and length 0x1000 give
    // 0x1000 to 0x3000, two pages.
    const auto end = (reinterpret_cast<std::uintptr_t>(address) + length + page - 1) & ~(page - 1);
    return mprotect(reinterpret_cast<void*>(begin), end - begin, PROT_READ | PROT_WRITE) == 0;
}

void CodeMemory::invalidateInstructionCache(void* address, std::size_t length) noexcept
{
    if (!address || length == 0)
        return;
    char* begin = static_cast<char*>(address);
    __builtin___clear_cache(begin, begin + length);
}

} // namespace platform

#include "platform/MemoryLock.h"

#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

std::size_t pageSize() noexcept
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// The system calls themselves: sanitizer run-times replace mlock() and munlock() with stubs that
// always succeed, which would hide a refused lock.
bool lockMemory(void* address, std::size_t length) noexcept
{
    return address && length && ::syscall(SYS_mlock, address, length) == 0;
}

bool unlockMemory(void* address, std::size_t length) noexcept
{
    return address && length && ::syscall(SYS_munlock, address, length) == 0;
}

void prefaultPages(const void* address, std::size_t length) noexcept
{
    if (address == nullptr || length == 0)
        return;
    const std::size_t page = pageSize();
    const auto first = reinterpret_cast<std::uintptr_t>(address) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(address) + length;
    // The advice starts the reads for the whole range at once; the touches wait for each page.
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_WILLNEED);
    const auto* bytes = static_cast<const volatile unsigned char*>(address);
    for (std::size_t at = 0; at < length; at += page - (reinterpret_cast<std::uintptr_t>(bytes + at) % page))
        static_cast<void>(bytes[at]);
}

bool pagesResident(const void* address, std::size_t length) noexcept
{
    if (address == nullptr || length == 0)
        return false;
    const std::size_t page = pageSize();
    const auto first = reinterpret_cast<std::uintptr_t>(address) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(address) + length;
    const std::size_t pages = (end - first + page - 1) / page;
    std::vector<unsigned char> state;
    try {
        state.resize(pages);
    } catch (...) {
        return false;
    }
    if (::mincore(reinterpret_cast<void*>(first), end - first, state.data()) != 0)
        return false;
    for (unsigned char s : state)
        if ((s & 1) == 0)
            return false;
    return true;
}

} // namespace platform

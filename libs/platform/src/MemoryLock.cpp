#include "platform/MemoryLock.h"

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

} // namespace platform

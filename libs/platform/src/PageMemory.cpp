#include "platform/PageMemory.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

void* allocatePages(std::size_t bytes) noexcept
{
    if (bytes == 0)
        return nullptr;
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void releasePages(void* memory, std::size_t bytes) noexcept
{
    if (memory && bytes)
        ::munmap(memory, bytes);
}

bool lockPages(void* memory, std::size_t bytes) noexcept
{
    // The system call itself: sanitizer run-times replace mlock() with a stub that always succeeds.
    return memory && bytes && ::syscall(SYS_mlock, memory, bytes) == 0;
}

} // namespace platform

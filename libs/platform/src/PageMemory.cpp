#include "platform/PageMemory.h"

#include <cstdint>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TESSORA_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSORA_LEAK_CHECKED 1
#endif
#endif
#ifdef TESSORA_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

namespace {

// The pools' objects (script parsers among them) hold heap blocks that only the pages point
// at: the leak checker scans mapped pages only when they are registered with it.
void watchForLeaks([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t bytes) noexcept
{
#ifdef TESSORA_LEAK_CHECKED
    __lsan_register_root_region(memory, bytes);
#endif
}

void unwatchForLeaks([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t bytes) noexcept
{
#ifdef TESSORA_LEAK_CHECKED
    __lsan_unregister_root_region(memory, bytes);
#endif
}

} // namespace

void* allocatePages(std::size_t bytes) noexcept
{
    if (bytes == 0)
        return nullptr;
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    watchForLeaks(memory, bytes);
    return memory;
}

void releasePages(void* memory, std::size_t bytes) noexcept
{
    if (memory && bytes) {
        unwatchForLeaks(memory, bytes);
        ::munmap(memory, bytes);
    }
}

bool lockPages(void* memory, std::size_t bytes) noexcept
{
    // The system call itself: sanitizer run-times replace mlock() with a stub that always succeeds.
    return memory && bytes && ::syscall(SYS_mlock, memory, bytes) == 0;
}

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) noexcept
{
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

void* allocateBulk(std::size_t bytes) noexcept
{
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    const std::size_t span = RoundUp(bytes, kHugePage);
    // Over-mapped by one huge page so that an aligned span fits; the ends are given back.
    const std::size_t mapped = span + kHugePage;
    void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t aligned = RoundUp(at, kHugePage);
    if (aligned > at)
        ::munmap(base, aligned - at);
    const std::uintptr_t end = at + mapped;
    if (end > aligned + span)
        ::munmap(reinterpret_cast<void*>(aligned + span), end - (aligned + span));
    // Only advice: where the system has no huge page at hand, ordinary pages serve.
    ::madvise(reinterpret_cast<void*>(aligned), span, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void releaseBulk(void* memory, std::size_t bytes) noexcept
{
    if (memory && bytes)
        ::munmap(memory, RoundUp(bytes, kHugePage));
}

} // namespace platform

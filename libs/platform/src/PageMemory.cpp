#include "platform/PageMemory.h"

#include <cstdint>
#include <mutex>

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

// Spans given back are kept for the next request of about their size: a buffer of many
// megabytes made again for every save or load otherwise faults in and clears fresh pages each
// time, which cost about a tenth of saving a 20,000-zone patch. A request takes the smallest kept
// span that fits if it wastes at most a quarter more; the oldest go first when more would be kept
// than these bounds allow. A kept span holds what was last written to it (bulk memory is not
// cleared by contract).
constexpr std::size_t kKeptSpansAtMost = 4;
constexpr std::size_t kKeptBytesAtMost = std::size_t(32) << 20;

struct KeptSpan {
    void* memory = nullptr;
    std::size_t span = 0;
};

struct KeptSpans {
    std::mutex mutex;
    // Oldest first.
    KeptSpan spans[kKeptSpansAtMost];
    std::size_t count = 0;
    std::size_t bytes = 0;

    void removeAt(std::size_t i) noexcept
    {
        bytes -= spans[i].span;
        for (std::size_t j = i + 1; j < count; ++j)
            spans[j - 1] = spans[j];
        --count;
    }
};

// Never destroyed: buffers of static objects are given back after exit has begun.
KeptSpans& Kept() noexcept
{
    static KeptSpans* const kept = new KeptSpans;
    return *kept;
}

// A kept span of at least `span` bytes, cut down to it; null when none fits.
void* TakeKept(std::size_t span) noexcept
{
    KeptSpan taken;
    {
        KeptSpans& kept = Kept();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        std::size_t best = kept.count;
        for (std::size_t i = 0; i < kept.count; ++i) {
            const std::size_t s = kept.spans[i].span;
            if (s >= span && s - span <= span / 4 && (best == kept.count || s < kept.spans[best].span))
                best = i;
        }
        if (best == kept.count)
            return nullptr;
        taken = kept.spans[best];
        kept.removeAt(best);
    }
    if (taken.span > span)
        ::munmap(static_cast<unsigned char*>(taken.memory) + span, taken.span - span);
    return taken.memory;
}

// Keeps the span, or gives back what the bounds leave no room for.
void Keep(void* memory, std::size_t span) noexcept
{
    KeptSpan dropped[kKeptSpansAtMost + 1];
    std::size_t drops = 0;
    if (span > kKeptBytesAtMost) {
        dropped[drops++] = {memory, span};
    } else {
        KeptSpans& kept = Kept();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        while (kept.count == kKeptSpansAtMost || kept.bytes + span > kKeptBytesAtMost) {
            dropped[drops++] = kept.spans[0];
            kept.removeAt(0);
        }
        kept.spans[kept.count++] = {memory, span};
        kept.bytes += span;
    }
    for (std::size_t i = 0; i < drops; ++i)
        ::munmap(dropped[i].memory, dropped[i].span);
}

} // namespace

void* allocateBulk(std::size_t bytes) noexcept
{
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    const std::size_t span = RoundUp(bytes, kHugePage);
    if (void* kept = TakeKept(span))
        return kept;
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
        Keep(memory, RoundUp(bytes, kHugePage));
}

} // namespace platform

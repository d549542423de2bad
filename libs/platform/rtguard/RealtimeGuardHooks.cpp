// The real-time guard of the test executables: inside a platform::RealtimeScope every heap call
// and every blocking lock acquisition aborts with the stack of the call, so a render test fails
// at the offending line instead of passing with a glitch the hardware would hear.
//
// Linked only into test executables (as objects, so the definitions below always replace the
// library ones). Without a sanitizer the global allocation operators and the malloc family are
// replaced and forward to glibc; under AddressSanitizer or ThreadSanitizer the runtime owns the
// heap, and the guard rides on its allocation hooks instead.
//
// Locks: pthread_mutex_lock and the reader-writer locks are replaced as well (std::mutex,
// std::recursive_mutex, std::shared_mutex and the C library's own users that call them through
// their public names all land here), contended or not: an uncontended lock on the audio thread
// still waits in the field whenever a control thread happens to hold it. Try-locks pass; they are
// the audio side's sanctioned way to share a structure. Forwarded to glibc's __pthread_* entry
// points. Only in the regular build: ThreadSanitizer's runtime intercepts the same functions to
// see the happens-before edges, and replacing them would blind it (and give false race reports);
// in the AddressSanitizer build (clang) the compatibility entry points bind to nothing and the
// first lock at start-up jumps to address 0. There the lock types of our own
// (platform::RecursiveMutex, the pool mutex) still report.
//
// What the guard does not see:
// - calls the C library makes to its own locks internally (stdio, the dynamic linker, malloc's
//   arenas: the heap calls are caught anyway), and lock-free waits such as futex or spinning;
// - pthread_mutex_timedlock/clocklock and condition-variable waits (a wait first holds its mutex,
//   which is reported), semaphores other than platform::Semaphore, and blocking system calls
//   (file and socket I/O, mmap, page faults: the render tests count no page faults);
// - std::mutex and pthread locks in the sanitizer builds (see above);
// - the process-wide pool mutex (BPoolMem.h) when it is free: it is tried first, and only a lock
//   that would wait is reported, since audio-side parameter writes still rebuild effect
//   templates and modulation curves from that pool and jobs on the audio thread free into it;
//   platform::RecursiveMutex and every other std::mutex are reported free or not;
// - anything outside a RealtimeScope: the engine opens one around the whole host block
//   (BInstrument::processAudio, the tests' runHostBlock), around BEngine::Process and in the
//   render workers; code that a test drives on the audio side by hand is covered only where
//   the test opens a scope (AudioSide.h).

#include "platform/RealtimeScope.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSORA_GUARD_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSORA_GUARD_SANITIZER_HEAP 1
#endif
#endif

#if defined(TESSORA_GUARD_SANITIZER_HEAP)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// gcc ships the runtime's entry point without this header.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));
#endif
#endif

namespace {

void writeText(const char* text) noexcept
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

[[noreturn]] void reportFault(const char* what) noexcept
{
    // The report allocates (backtrace loads its unwinder once, the symbol lookup may reach the
    // heap): lift the guard first so it does not trip over itself.
    platform::RealtimeScopePause pause;
    writeText("\nreal-time guard: ");
    writeText(what);
    writeText(" inside a RealtimeScope; stack of the call:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::abort();
}

inline void check(const char* what) noexcept
{
    if (platform::inRealtimeScope()) [[unlikely]]
        reportFault(what);
}

void onFault(const char* what)
{
    reportFault(what);
}

struct Installer {
    Installer() noexcept
    {
        // The first backtrace loads the unwinder through the heap; do it now, outside any scope.
        void* frame[1];
        ::backtrace(frame, 1);
        platform::setRealtimeFaultHandler(&onFault);
#if defined(TESSORA_GUARD_SANITIZER_HEAP)
        __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree);
#endif
    }

#if defined(TESSORA_GUARD_SANITIZER_HEAP)
    static void onMalloc(const volatile void*, std::size_t) { check("heap allocation"); }
    static void onFree(const volatile void* p)
    {
        if (p != nullptr)
            check("heap free");
    }
#endif
};

const Installer g_installer;

} // namespace

#if !defined(TESSORA_GUARD_SANITIZER_HEAP)

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept
{
    check("malloc");
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    check("calloc");
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) noexcept
{
    check("realloc");
    return __libc_realloc(p, size);
}

void free(void* p) noexcept
{
    if (p != nullptr)
        check("free");
    __libc_free(p);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    check("posix_memalign");
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    check("aligned_alloc");
    return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    check("memalign");
    return __libc_memalign(alignment, size);
}
} // extern "C"

namespace {

void* allocateOrThrow(std::size_t size, std::size_t alignment, const char* what)
{
    check(what);
    if (size == 0)
        size = 1;
    for (;;) {
        void* p = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size) : __libc_malloc(size);
        if (p != nullptr)
            return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void* allocateOrNull(std::size_t size, std::size_t alignment, const char* what) noexcept
{
    try {
        return allocateOrThrow(size, alignment, what);
    } catch (...) {
        return nullptr;
    }
}

void release(void* p, const char* what) noexcept
{
    if (p == nullptr)
        return;
    check(what);
    __libc_free(p);
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

} // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size, kPlain, "operator new"); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, kPlain, "operator new[]"); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size, kPlain, "operator new"); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size, kPlain, "operator new[]"); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a), "operator new"); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a), "operator new[]"); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size, static_cast<std::size_t>(a), "operator new");
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size, static_cast<std::size_t>(a), "operator new[]");
}

void operator delete(void* p) noexcept { release(p, "operator delete"); }
void operator delete[](void* p) noexcept { release(p, "operator delete[]"); }
void operator delete(void* p, std::size_t) noexcept { release(p, "operator delete"); }
void operator delete[](void* p, std::size_t) noexcept { release(p, "operator delete[]"); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p, "operator delete"); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p, "operator delete[]"); }
void operator delete(void* p, std::align_val_t) noexcept { release(p, "operator delete"); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p, "operator delete[]"); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p, "operator delete"); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p, "operator delete[]"); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p, "operator delete"); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p, "operator delete[]"); }

#endif

#if !defined(TESSORA_GUARD_SANITIZER_HEAP)

// glibc keeps its __pthread_* entry points only as compatibility versions, which a link binds to
// by naming the version (x86-64's base version).
__asm__(".symver guardRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver guardRealReadLock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__(".symver guardRealWriteLock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

extern "C" {
int guardRealMutexLock(pthread_mutex_t* mutex);
int guardRealReadLock(pthread_rwlock_t* lock);
int guardRealWriteLock(pthread_rwlock_t* lock);

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    check("mutex lock");
    return guardRealMutexLock(mutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept
{
    check("reader lock");
    return guardRealReadLock(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept
{
    check("writer lock");
    return guardRealWriteLock(lock);
}
} // extern "C"

#endif

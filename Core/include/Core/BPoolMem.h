#pragma once
// BPoolMem: the real-time memory pool. A TLSF heap over arenas taken from the system up front, so
// objects the audio thread touches are allocated and freed in bounded time without the general
// heap. The pool owns its arenas. A fixed pool never grows (the engine's pools, sized at set-up and
// used by the audio thread); a growing pool adds an arena when a request does not fit.
// Thread use depends on the instance: PMThreadSync::None pools belong to one thread,
// UnlikelyConcurrent pools spin briefly on a SpinLock, LikelyConcurrent pools (the two
// process-wide pools) block on a mutex. Every operation, growth included, runs under that lock.
// The first two lock inline (None takes no lock at all): a virtual lock call on every operation
// was a measurable share of an allocation. Only the mutex pools and other subclasses lock through
// the virtual doLock/doUnlock.

#include "Core/SpinLock.h"
#include "platform/RealtimeScope.h"

#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

enum class PMThreadSync { None, UnlikelyConcurrent, LikelyConcurrent };

class BPoolMem {
public:
    // Receives the out-of-memory text; must not allocate from the pool that reports.
    using OutOfMemoryHandler = void (*)(const char* text);

    static constexpr std::uint64_t kDefaultArenaSize = 1048576;
    static constexpr std::size_t kAllocAlignment = 64;

    // A pool that locks through doLock/doUnlock.
    BPoolMem() = default;
    BPoolMem(const BPoolMem&) = delete;
    BPoolMem& operator=(const BPoolMem&) = delete;

protected:
    // How the pool takes its lock: not at all, on the spin lock kept here, or through the virtual
    // pair below.
    enum class LockPath : std::uint8_t { Unlocked, Spin, Virtual };
    explicit BPoolMem(LockPath path) noexcept : m_lockPath(path) {}

    // Called only on the Virtual path.
    virtual void doLock() const = 0;
    virtual void doUnlock() const = 0;

public:
    // Frees every arena; blocks still allocated from the pool become invalid.
    virtual ~BPoolMem();

    // [control] Adds an arena of size bytes (the default arena size when 0). False when the
    // system has no memory (the user is told) or the size cannot hold a heap; nothing is added then.
    bool AddNewArena(std::size_t size = 0);

    // [audio] [control] Null for size 0, for an alignment that is not a power of two, or when a
    // fixed pool is exhausted. A growing pool adds one arena and retries once.
    void* AllocAligned(std::size_t size, std::size_t alignment);
    // [audio] [control] AllocAligned(size, 64).
    void* Alloc(std::size_t size) { return AllocAligned(size, kAllocAlignment); }
    // [audio] [control] Null does nothing; p must come from this pool.
    void Free(void* p);

    // [control] count objects of T in one block, zeroed and then default-constructed (the object
    // model expects zeroed memory under its constructors). Null for count 0 or when the pool has
    // no room. Release with Delete and the same count.
    template <class T>
    T* New(unsigned long count);
    // [control] Destroys count objects made by New (last first) and frees their block; null does nothing.
    template <class T>
    void Delete(T* objects, unsigned long count);

    // [control] While set the pool never grows, and arenas added are locked into physical memory.
    void SetFixed(bool fixed);
    bool IsFixed() const;
    void SetDefaultArenaSize(std::uint64_t size);
    std::uint64_t GetDefaultArenaSize() const;
    std::uint64_t GetArenaBytes() const;
    std::uint64_t GetBytesInUse() const;
    std::size_t GetArenaCount() const;
    // Whether the arena's pages are locked in memory; false for a refused lock or a bad index.
    bool IsArenaLocked(std::size_t index) const;

    // Replaces the out-of-memory report (by default the text goes to standard error); null
    // restores the default. Returns the previous handler.
    static OutOfMemoryHandler SetOutOfMemoryHandler(OutOfMemoryHandler handler);
    // While one lives on a thread (the audio thread's block, a template builder holding its
    // lock), out-of-memory reports of that thread are only counted, since the handler may show a
    // modal box and wait. The outermost scope of a thread that may block (block = true) makes the
    // pending report once when it ends; the audio thread's (block = false) leaves it to the next.
    class DeferReports {
    public:
        explicit DeferReports(bool reportAtEnd) noexcept;
        ~DeferReports();
        DeferReports(const DeferReports&) = delete;
        DeferReports& operator=(const DeferReports&) = delete;

    private:
        bool m_reportAtEnd;
    };
    // Reports counted under DeferReports (or in a real-time scope) and not yet made.
    static std::uint32_t DeferredReports() noexcept;

    // The two process-wide pools (LikelyConcurrent), created and destroyed by the heap-memory
    // start-up; null outside it.
    static BPoolMem* globalPoolMem;
    static BPoolMem* globalSampleObjPoolMem;

private:
    struct Arena {
        void* memory;
        std::size_t size;
        bool locked;
    };

    bool addArenaLocked(std::size_t size, bool& noMemory);
    [[gnu::cold]] void* allocMissLocked(std::size_t size, std::size_t alignment);
    void lock() const;
    void unlock() const;

    const LockPath m_lockPath = LockPath::Virtual;
    mutable SpinLock m_spinLock;  // the Spin path's lock
    bool m_fixed = false;
    std::uint64_t m_defaultArenaSize = kDefaultArenaSize;
    std::uint64_t m_arenaBytes = 0;
    std::uint64_t m_bytesInUse = 0;
    boost::container::small_vector<Arena, 8> m_arenas;
    void* m_heap = nullptr;
};

template <class T>
T* BPoolMem::New(unsigned long count)
{
    static_assert(alignof(T) <= kAllocAlignment, "the pool aligns blocks to 64 bytes");
    static_assert(std::is_nothrow_default_constructible_v<T>, "a failed construction would leak the block");
    if (count == 0 || count > SIZE_MAX / sizeof(T))
        return nullptr;
    const std::size_t bytes = sizeof(T) * count;
    void* block = Alloc(bytes);
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, bytes);
    T* objects = static_cast<T*>(block);
    for (unsigned long i = 0; i < count; ++i)
        ::new (static_cast<void*>(objects + i)) T();
    return objects;
}

template <class T>
void BPoolMem::Delete(T* objects, unsigned long count)
{
    if (objects == nullptr)
        return;
    for (unsigned long i = count; i > 0; --i)
        objects[i - 1].~T();
    Free(objects);
}

namespace bpoolmem_detail {

// The process-wide pools' mutex: waiting for another holder inside a platform::RealtimeScope is
// reported; an uncontended lock is still allowed, because audio-side parameter writes rebuild
// effect templates from this pool (BInsertBus::UpdateTemplatesFX) and jobs on the audio thread
// free pool objects. Voice starts never come here (they use the voice-object pool only).
class BlockingLock {
public:
    void lock() noexcept
    {
        if (m_mutex.try_lock())
            return;
        platform::reportIfRealtime("pool mutex lock that blocks");
        m_mutex.lock();
    }
    void unlock() noexcept { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

struct NoLock {
    void lock() noexcept {}
    void unlock() noexcept {}
};

} // namespace bpoolmem_detail

// A pool with the lock its thread-sync mode names.
template <PMThreadSync Sync>
class BPoolMemInstance final : public BPoolMem {
public:
    BPoolMemInstance() : BPoolMem(Sync == PMThreadSync::None                 ? LockPath::Unlocked
                                  : Sync == PMThreadSync::UnlikelyConcurrent ? LockPath::Spin
                                                                             : LockPath::Virtual)
    {
    }
    ~BPoolMemInstance() override = default;

protected:
    // Reached only by the mutex pools; the base takes the other two modes' locks itself.
    void doLock() const override { m_lock.lock(); }
    void doUnlock() const override { m_lock.unlock(); }

private:
    using Lock = std::conditional_t<Sync == PMThreadSync::LikelyConcurrent, bpoolmem_detail::BlockingLock,
                                    bpoolmem_detail::NoLock>;
    [[no_unique_address]] mutable Lock m_lock;
};

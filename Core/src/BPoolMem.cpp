#include "Core/BPoolMem.h"

#include "gp/Tlsf.h"
#include "platform/PageMemory.h"
#include "platform/RealtimeScope.h"

#include <atomic>
#include <cstdio>
#include <new>

BPoolMem* BPoolMem::globalPoolMem = nullptr;
BPoolMem* BPoolMem::globalSampleObjPoolMem = nullptr;

namespace {

constexpr char kOutOfMemoryText[] = "Looks like there is no memory left.\rI'm afraid we are about to crash, soldier.";
constexpr std::uint64_t kMiB = 1048576;

void writeToStandardError(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

std::atomic<BPoolMem::OutOfMemoryHandler> g_outOfMemoryHandler{&writeToStandardError};

thread_local int t_deferDepth = 0;
std::atomic<std::uint32_t> g_deferredReports{0};

// Called without the pool's lock held, so a handler that blocks (a message box waiting for the
// user) never stalls other threads on the pool. A thread that must not wait only counts it.
void reportOutOfMemory()
{
    if (t_deferDepth > 0 || platform::inRealtimeScope()) {
        g_deferredReports.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    g_outOfMemoryHandler.load(std::memory_order_acquire)(kOutOfMemoryText);
}

enum class ArenaResult { Added, NoMemory, Unusable };

} // namespace

// Unlocked first: one test on the unsynchronised pools' path.
inline void BPoolMem::lock() const
{
    if (m_lockPath == LockPath::Unlocked)
        return;
    if (m_lockPath == LockPath::Spin)
        m_spinLock.lock();
    else
        doLock();
}

inline void BPoolMem::unlock() const
{
    if (m_lockPath == LockPath::Unlocked)
        return;
    if (m_lockPath == LockPath::Spin)
        m_spinLock.unlock();
    else
        doUnlock();
}

BPoolMem::OutOfMemoryHandler BPoolMem::SetOutOfMemoryHandler(OutOfMemoryHandler handler)
{
    return g_outOfMemoryHandler.exchange(handler ? handler : &writeToStandardError, std::memory_order_acq_rel);
}

BPoolMem::DeferReports::DeferReports(bool reportAtEnd) noexcept : m_reportAtEnd(reportAtEnd)
{
    ++t_deferDepth;
}

BPoolMem::DeferReports::~DeferReports()
{
    if (--t_deferDepth > 0 || !m_reportAtEnd || platform::inRealtimeScope())
        return;
    // One report for the whole burst.
    if (g_deferredReports.exchange(0, std::memory_order_acq_rel) != 0)
        g_outOfMemoryHandler.load(std::memory_order_acquire)(kOutOfMemoryText);
}

std::uint32_t BPoolMem::DeferredReports() noexcept
{
    return g_deferredReports.load(std::memory_order_relaxed);
}

BPoolMem::~BPoolMem()
{
    tlsf_destroy(m_heap);
    m_heap = nullptr;
    // Unmapping drops the page locks of fixed arenas as well.
    for (const Arena& arena : m_arenas)
        platform::releasePages(arena.memory, arena.size);
}

bool BPoolMem::AddNewArena(std::size_t size)
{
    lock();
    bool noMemory = false;
    const bool added = addArenaLocked(size, noMemory);
    unlock();
    if (noMemory)
        reportOutOfMemory();
    return added;
}

// Caller holds the lock, and reports noMemory once it has let the lock go.
bool BPoolMem::addArenaLocked(std::size_t size, bool& noMemory)
{
    if (size == 0)
        size = std::size_t(m_defaultArenaSize);

    ArenaResult result = ArenaResult::Unusable;
    void* memory = nullptr;
    // The first arena also carries the heap's control structure.
    const std::size_t minimum = (m_heap ? 0 : tlsf_size()) + tlsf_pool_overhead() + tlsf_block_size_min();
    if (size >= minimum) {
        memory = platform::allocatePages(size);
        result = memory ? ArenaResult::Added : ArenaResult::NoMemory;
    }
    if (result == ArenaResult::Added) {
        try {
            m_arenas.reserve(m_arenas.size() + 1);
        } catch (const std::bad_alloc&) {
            result = ArenaResult::NoMemory;
        }
    }
    if (result == ArenaResult::Added) {
        void* heap = m_heap ? m_heap : tlsf_create(memory);
        tlsf_pool_t pool = nullptr;
        if (heap) {
            pool = m_heap ? tlsf_add_pool(heap, memory, size)
                          : tlsf_add_pool(heap, static_cast<char*>(memory) + tlsf_size(), size - tlsf_size());
        }
        if (pool)
            m_heap = heap;
        else
            result = ArenaResult::Unusable;
    }
    if (result != ArenaResult::Added) {
        platform::releasePages(memory, size);
        noMemory = result == ArenaResult::NoMemory;
        return false;
    }

    // A refused lock (RLIMIT_MEMLOCK) leaves the arena usable but pageable.
    const bool locked = m_fixed && platform::lockPages(memory, size);
    m_arenaBytes += size;
    m_arenas.push_back(Arena{memory, size, locked});
    return true;
}

void* BPoolMem::AllocAligned(std::size_t size, std::size_t alignment)
{
    if (size == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;

    lock();
    void* p = m_heap ? tlsf_memalign(m_heap, alignment, size) : nullptr;
    if (!p) [[unlikely]]
        return allocMissLocked(size, alignment);
    m_bytesInUse += tlsf_block_size(p);
    unlock();
    return p;
}

// The heap had no block: grow a growing pool and retry once. Kept out of AllocAligned so the hit
// path stays a short leaf around the heap call. Called with the lock held; releases it.
void* BPoolMem::allocMissLocked(std::size_t size, std::size_t alignment)
{
    void* p = nullptr;
    bool exhausted = false;
    // No arena can serve a request the heap could never hold, so such a request does not grow.
    if (!m_fixed && size < tlsf_block_size_max()) {
        // A new arena comes from the system: never on the audio path.
        platform::reportIfRealtime("pool growth");
        const std::uint64_t twice = (2 * std::uint64_t(size) + kMiB - 1) / kMiB * kMiB;
        const std::uint64_t arenaSize = twice > m_defaultArenaSize ? twice : m_defaultArenaSize;
        bool noMemory = false;
        if (addArenaLocked(std::size_t(arenaSize), noMemory))
            p = tlsf_memalign(m_heap, alignment, size);
        exhausted = !p;
    }
    if (p)
        m_bytesInUse += tlsf_block_size(p);
    unlock();

    if (exhausted)
        reportOutOfMemory();
    return p;
}

void BPoolMem::Free(void* p)
{
    if (!p)
        return;
    lock();
    m_bytesInUse -= tlsf_block_size(p);
    tlsf_free(m_heap, p);
    unlock();
}

void BPoolMem::SetFixed(bool fixed)
{
    lock();
    m_fixed = fixed;
    unlock();
}

bool BPoolMem::IsFixed() const
{
    lock();
    const bool fixed = m_fixed;
    unlock();
    return fixed;
}

void BPoolMem::SetDefaultArenaSize(std::uint64_t size)
{
    lock();
    m_defaultArenaSize = size;
    unlock();
}

std::uint64_t BPoolMem::GetDefaultArenaSize() const
{
    lock();
    const std::uint64_t size = m_defaultArenaSize;
    unlock();
    return size;
}

std::uint64_t BPoolMem::GetArenaBytes() const
{
    lock();
    const std::uint64_t bytes = m_arenaBytes;
    unlock();
    return bytes;
}

std::uint64_t BPoolMem::GetBytesInUse() const
{
    lock();
    const std::uint64_t bytes = m_bytesInUse;
    unlock();
    return bytes;
}

std::size_t BPoolMem::GetArenaCount() const
{
    lock();
    const std::size_t count = m_arenas.size();
    unlock();
    return count;
}

bool BPoolMem::IsArenaLocked(std::size_t index) const
{
    lock();
    const bool locked = index < m_arenas.size() && m_arenas[index].locked;
    unlock();
    return locked;
}

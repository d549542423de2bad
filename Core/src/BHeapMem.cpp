#include "Core/BHeapMem.h"

#include "GeneralHeap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "platform/MemoryLock.h"
#include "platform/SystemQuery.h"

namespace {

constexpr std::size_t kLockProbeBytes = 16u * 1024 * 1024;
constexpr std::int64_t kMinSampleBytes = 512ll * 1024 * 1024;

} // namespace

// BHeapMemBase ----------------------------------------------------------------------------------

BHeapMemBase::~BHeapMemBase()
{
    if (m_freeOnDestruction)
        BHeapMemBase::Free();
}

int BHeapMemBase::Alloc(unsigned size, bool zero)
{
    if (m_block)
        return kAlreadyAllocated;
    void* block = core_heap::allocate(size, zero);
    if (!block)
        return kOutOfMemory;
    m_block = block;
    m_size = size;
    return kOk;
}

int BHeapMemBase::ReAlloc(unsigned size, bool zero)
{
    if (!m_block)
        return kNotAllocated;
    if (size == 0) {
        Free();
        return kOk;
    }
    void* block = core_heap::allocate(size);
    if (!block)
        return kOutOfMemory;
    std::memcpy(block, m_block, std::min(m_size, size));
    if (zero && size > m_size)
        std::memset(static_cast<char*>(block) + m_size, 0, size - m_size);
    core_heap::release(m_block);
    m_block = block;
    m_size = size;
    return kOk;
}

void BHeapMemBase::Free()
{
    if (!m_block)
        return;
    core_heap::release(m_block);
    m_block = nullptr;
    m_size = 0;
}

// BHeapMem --------------------------------------------------------------------------------------

BHeapMem::~BHeapMem()
{
    // The base destructor would free through the heap; pool blocks and locked pages need ours.
    if (m_freeOnDestruction)
        BHeapMem::Free();
}

void* BHeapMem::allocateRaw(std::size_t size) const
{
    if (m_pool)
        return m_pool->AllocAligned(size, BHeapMemAligned::kAlignment);
    return core_heap::allocate(size);
}

void BHeapMem::releaseRaw(void* block) const
{
    if (m_pool)
        m_pool->Free(block); // under the pool's own lock
    else
        core_heap::release(block);
}

int BHeapMem::Alloc(unsigned size, bool zero)
{
    if (m_block)
        return kAlreadyAllocated;
    void* block = allocateRaw(size);
    if (!block)
        return kOutOfMemory;
    if (zero)
        std::memset(block, 0, size);
    m_block = block;
    m_size = size;
    return kOk;
}

int BHeapMem::ReAlloc(unsigned size, bool zero)
{
    if (!IsAllocated())
        return kNotAllocated;
    if (size == 0) {
        Free();
        return kOk;
    }
    bool wasLocked = false;
    if (!m_pool && m_pagesLocked) {
        platform::unlockMemory(m_block, m_size);
        m_pagesLocked = false;
        wasLocked = true;
    }
    void* block = allocateRaw(size);
    if (!block)
        return kOutOfMemory;
    std::memcpy(block, m_block, std::min(m_size, size));
    if (zero && size > m_size)
        std::memset(static_cast<char*>(block) + m_size, 0, size - m_size);
    releaseRaw(m_block);
    m_block = block;
    m_size = size;
    if (wasLocked)
        DisablePaging();
    return kOk;
}

void BHeapMem::Free()
{
    if (!m_block)
        return;
    if (m_counted) {
        const std::size_t pages = PagesOf(m_size);
        numPagesAllocated = numPagesAllocated > pages ? numPagesAllocated - pages : 0;
        m_counted = false;
    }
    if (!m_pool && m_pagesLocked)
        platform::unlockMemory(m_block, m_size);
    m_pagesLocked = false;
    releaseRaw(m_block);
    m_block = nullptr;
    m_size = 0;
}

void BHeapMem::UsePoolAlloc(BPoolMem* pool)
{
    m_pool = pool;
}

void BHeapMem::ForgetPtr()
{
    m_block = nullptr;
    m_size = 0;
}

void BHeapMem::ExchangePtr(BHeapMem& other) noexcept
{
    std::swap(m_block, other.m_block);
    std::swap(m_size, other.m_size);
}

bool BHeapMem::DoVMLock(void* address, std::size_t length)
{
    return platform::lockMemory(address, length);
}

bool BHeapMem::DoVMUnlock(void* address, std::size_t length)
{
    return platform::unlockMemory(address, length);
}

bool BHeapMem::DisablePaging()
{
    if (!pageLockingAvailable || !IsAllocated() || !m_block)
        return true;
    m_pagesLocked = DoVMLock(m_block, m_size);
    return m_pagesLocked;
}

std::size_t BHeapMem::PagesOf(std::size_t bytes) noexcept
{
    const std::size_t page = physMemPageSize ? physMemPageSize : 4096;
    return bytes / page + (bytes % page ? 1 : 0);
}

bool BHeapMem::EnoughOverallPagesAvailable(std::size_t bytes)
{
    const std::int64_t page = static_cast<std::int64_t>(physMemPageSize ? physMemPageSize : 4096);
    // Signed on purpose: a barrier larger than the physical memory falls back to the minimum.
    const std::int64_t available =
        std::max(static_cast<std::int64_t>(numPagesPhysMem) - static_cast<std::int64_t>(BOptions::sampleMemoryBarrier),
                 kMinSampleBytes / page);
    const std::uint64_t wanted = static_cast<std::uint64_t>(numPagesAllocated) + PagesOf(bytes);
    return static_cast<std::uint64_t>(available) >= wanted;
}

void BHeapMem::AddToOverallPageCount()
{
    m_counted = true;
    numPagesAllocated += PagesOf(m_size);
}

void BHeapMem::TuneGeneralHeap()
{
    core_heap::keepFreedPagesCommitted();
}

int BHeapMem::Initialize()
{
    TuneGeneralHeap();
    physMemPageSize = 4096;
    numPagesPhysMem = 0;
    numPagesAllocated = 0;
    physMemPageSize = platform::pageSize();
    numPagesPhysMem = static_cast<std::size_t>(platform::physicalMemoryBytes() / physMemPageSize);

    pageLockingAvailable = false;
    if (void* probe = core_heap::allocate(kLockProbeBytes)) {
        pageLockingAvailable = platform::lockMemory(probe, kLockProbeBytes);
        if (pageLockingAvailable)
            platform::unlockMemory(probe, kLockProbeBytes);
        core_heap::release(probe);
    }

    // A second start-up keeps the pools that exist: deleting them would invalidate their blocks.
    auto makePool = [](BPoolMem*& slot, std::uint64_t arenaSize) {
        if (slot)
            return;
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        pool->SetFixed(false);
        pool->SetDefaultArenaSize(arenaSize);
        pool->AddNewArena(0);
        slot = pool;
    };
    makePool(BPoolMem::globalPoolMem, 1024 * 1024);
    makePool(BPoolMem::globalSampleObjPoolMem, 512 * 1024);
    return 0;
}

int BHeapMem::UnInitialize()
{
    delete BPoolMem::globalPoolMem;
    BPoolMem::globalPoolMem = nullptr;
    delete BPoolMem::globalSampleObjPoolMem;
    BPoolMem::globalSampleObjPoolMem = nullptr;
    return 0;
}

// BHeapMemAligned -------------------------------------------------------------------------------

BHeapMemAligned::~BHeapMemAligned()
{
    if (m_freeOnDestruction)
        BHeapMemAligned::Free();
}

void* BHeapMemAligned::alignUp(void* p) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<void*>((address + kAlignment - 1) & ~(static_cast<std::uintptr_t>(kAlignment) - 1));
}

int BHeapMemAligned::Alloc(unsigned size, bool zero)
{
    if (m_block)
        return kAlreadyAllocated;
    if (!m_poolAligned && size > UINT_MAX - kAlignment)
        return kOutOfMemory;
    const int result = BHeapMem::Alloc(m_poolAligned ? size : size + static_cast<unsigned>(kAlignment), zero);
    if (result != kOk)
        return result;
    m_aligned = m_poolAligned ? m_block : alignUp(m_block);
    m_alignedSize = size;
    return kOk;
}

int BHeapMemAligned::ReAlloc(unsigned size, bool zero)
{
    if (!m_block)
        return kNotAllocated;
    if (size == 0) {
        Free();
        return kOk;
    }
    if (!m_poolAligned && size > UINT_MAX - kAlignment)
        return kOutOfMemory;
    const unsigned rawSize = m_poolAligned ? size : size + static_cast<unsigned>(kAlignment);

    bool wasLocked = false;
    if (!m_pool && m_pagesLocked) {
        platform::unlockMemory(m_block, m_size);
        m_pagesLocked = false;
        wasLocked = true;
    }
    void* raw = allocateRaw(rawSize);
    if (!raw)
        return kOutOfMemory;
    void* aligned = m_poolAligned ? raw : alignUp(raw);
    std::memcpy(aligned, m_aligned, std::min(m_alignedSize, size));
    if (zero && size > m_alignedSize)
        std::memset(static_cast<char*>(aligned) + m_alignedSize, 0, size - m_alignedSize);
    releaseRaw(m_block);
    m_block = raw;
    m_size = rawSize;
    m_aligned = aligned;
    m_alignedSize = size;
    if (wasLocked)
        DisablePaging();
    return kOk;
}

void BHeapMemAligned::Free()
{
    m_aligned = nullptr;
    m_alignedSize = 0;
    BHeapMem::Free();
}

void BHeapMemAligned::UsePoolAlloc(BPoolMem* pool)
{
    // With the flag set a heap block would get no alignment margin, and a held block must go
    // back to the pool it came from.
    if (!pool || m_block)
        return;
    BHeapMem::UsePoolAlloc(pool);
    m_poolAligned = true;
}

void BHeapMemAligned::ForgetPtr()
{
    m_aligned = nullptr;
    m_alignedSize = 0;
    BHeapMem::ForgetPtr();
}

#pragma once
// BHeapMemBase, BHeapMem, BHeapMemAligned: owned memory blocks (sample data, voice buffers, delay
// lines) that an object allocates, grows, frees and optionally locks into physical memory. A
// block comes from the general heap (mimalloc) or, after UsePoolAlloc, from a real-time pool.
// BHeapMem also keeps the process-wide page budget for sample memory; Initialize creates the
// two process-wide pools.
//
// Threads: a block has one owner at a time and no lock. The page-budget counters are plain
// process-wide values updated by the loading threads and the engine without a lock (the budget
// is advisory). Pool blocks take the pool's own lock.

#include <cstddef>
#include <cstdint>

class BPoolMem;

class BHeapMemBase {
public:
    // Results of Alloc and ReAlloc.
    enum Result : int { kOk = 0, kOutOfMemory = 1, kAlreadyAllocated = 2, kNotAllocated = 3 };

    explicit BHeapMemBase(bool freeOnDestruction = true) noexcept : m_freeOnDestruction(freeOnDestruction) {}
    BHeapMemBase(const BHeapMemBase&) = delete;
    BHeapMemBase& operator=(const BHeapMemBase&) = delete;
    // Frees the block only when the free-on-destruction flag is set; otherwise the block belongs
    // to whoever took it.
    virtual ~BHeapMemBase();

    virtual bool IsAllocated() const { return m_block != nullptr; }
    virtual void* GetBlock() const { return m_block; }
    virtual unsigned GetBlockSize() const { return m_size; }
    virtual int Alloc(unsigned size, bool zero);
    virtual int ReAlloc(unsigned size, bool zero);
    virtual void Free();

protected:
    void* m_block = nullptr;
    unsigned m_size = 0;
    bool m_freeOnDestruction;
};

class BHeapMem : public BHeapMemBase {
public:
    explicit BHeapMem(bool freeOnDestruction = true) noexcept : BHeapMemBase(freeOnDestruction) {}
    ~BHeapMem() override;

    int Alloc(unsigned size, bool zero) override;
    int ReAlloc(unsigned size, bool zero) override;
    void Free() override;
    // Later blocks come from pool (null: the general heap).
    virtual void UsePoolAlloc(BPoolMem* pool);
    // Drops the block without freeing it.
    virtual void ForgetPtr();

    // Swaps block pointers and sizes; pools and flags stay with their objects.
    void ExchangePtr(BHeapMem& other) noexcept;

    // Locks the block into physical memory when locking works here. A refused lock (for
    // example beyond RLIMIT_MEMLOCK) leaves the block usable and pageable and returns false.
    bool DisablePaging();
    bool IsPagingDisabled() const noexcept { return m_pagesLocked; }
    static bool DoVMLock(void* address, std::size_t length);
    static bool DoVMUnlock(void* address, std::size_t length);

    // Sample memory is taken in this order: EnoughOverallPagesAvailable (refuse when false),
    // Alloc, AddToOverallPageCount, DisablePaging.
    static bool EnoughOverallPagesAvailable(std::size_t bytes);
    void AddToOverallPageCount();
    bool IsCountedInPageBudget() const noexcept { return m_counted; }
    // Whole pages of bytes, rounded up.
    static std::size_t PagesOf(std::size_t bytes) noexcept;

    // [start-up] How long the general heap keeps freed pages before giving them back (see
    // GeneralHeap.h); part of Initialize, for processes that set up only the pools.
    static void TuneGeneralHeap();
    // [start-up, shut-down] Reads the page size and physical memory, probes page locking and
    // creates BPoolMem::globalPoolMem and BPoolMem::globalSampleObjPoolMem.
    static int Initialize();
    static int UnInitialize();

    // Process-wide values set by Initialize.
    static inline std::size_t physMemPageSize = 4096;
    // Re-armed by every patch load: the next block that cannot be locked warns the user again.
    static inline bool vmLockWarningArmed = true;
    static inline std::size_t numPagesPhysMem = 0;
    static inline std::size_t numPagesAllocated = 0;
    static inline bool pageLockingAvailable = false;

protected:
    BPoolMem* pool() const noexcept { return m_pool; }
    // Frees raw memory obtained from this object's pool or the heap.
    void releaseRaw(void* block) const;
    void* allocateRaw(std::size_t size) const;

    BPoolMem* m_pool = nullptr;
    bool m_pagesLocked = false;
    bool m_counted = false;
};

class BHeapMemAligned : public BHeapMem {
public:
    static constexpr std::size_t kAlignment = 64;

    explicit BHeapMemAligned(bool freeOnDestruction = true) noexcept : BHeapMem(freeOnDestruction) {}
    ~BHeapMemAligned() override;

    bool IsAllocated() const override { return m_aligned != nullptr; }
    void* GetBlock() const override { return m_aligned; }
    unsigned GetBlockSize() const override { return m_alignedSize; }
    int Alloc(unsigned size, bool zero) override;
    int ReAlloc(unsigned size, bool zero) override;
    void Free() override;
    // Binds the object to pool before its first Alloc. A null pool, or a call while a block is
    // held (it would go back to the wrong pool), is ignored.
    void UsePoolAlloc(BPoolMem* pool) override;
    // Forgets the block without freeing it; a later Alloc takes a new one.
    void ForgetPtr() override;

private:
    static void* alignUp(void* p) noexcept;

    // Set by UsePoolAlloc: pool blocks already start on a 64-byte boundary, so no margin is taken.
    bool m_poolAligned = false;
    unsigned m_alignedSize = 0;
    void* m_aligned = nullptr;
};

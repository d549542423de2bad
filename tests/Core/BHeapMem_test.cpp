/*
 * Takes heap and pool blocks through their whole life: allocating, resizing, swapping, forgetting,
 * locking and freeing them, and counting them against a page budget. Pool tests read the pool's
 * bytes in use before and after a step, which tells blocks that went back from blocks left behind.
 * The page size, page counts, locking switch and memory barrier are shared by the whole process,
 * so the fixture saves them, sets known values and puts them back. Tests that depend on the
 * machine's lock limits or on its heap settings skip themselves where those would decide the
 * result.
 */
#include "Core/BHeapMem.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"

namespace {

// 64 bytes is the alignment expected of pool blocks, and of BHeapMemAligned whether its memory
// comes from the heap or from a pool.
bool isAligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
}

// Keeps the process-wide page budget of one test from leaking into the next.
class HeapMemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedPageSize = BHeapMem::physMemPageSize;
        savedPhysPages = BHeapMem::numPagesPhysMem;
        savedAllocated = BHeapMem::numPagesAllocated;
        savedLocking = BHeapMem::pageLockingAvailable;
        savedBarrier = BOptions::sampleMemoryBarrier;
        // A fixed page size keeps the page arithmetic below the same on every machine, and a count
        // of 0 lets the tests compare absolute numbers.
        BHeapMem::physMemPageSize = 4096;
        BHeapMem::numPagesAllocated = 0;
    }
    void TearDown() override
    {
        BHeapMem::physMemPageSize = savedPageSize;
        BHeapMem::numPagesPhysMem = savedPhysPages;
        BHeapMem::numPagesAllocated = savedAllocated;
        BHeapMem::pageLockingAvailable = savedLocking;
        BOptions::sampleMemoryBarrier = savedBarrier;
    }

    std::size_t savedPageSize = 0, savedPhysPages = 0, savedAllocated = 0;
    bool savedLocking = false;
    int savedBarrier = 0;
};

TEST_F(HeapMemTest, AllocReAllocAndFreeResults)
{
    BHeapMem block;
    // ReAlloc only resizes a block that is held; on an empty object it takes no memory.
    EXPECT_EQ(block.ReAlloc(10, false), BHeapMem::kNotAllocated);
    ASSERT_EQ(block.Alloc(16, true), BHeapMem::kOk);
    void* first = block.GetBlock();
    // A second Alloc is refused and leaves pointer and size alone. Replacing them would lose the
    // first block.
    EXPECT_EQ(block.Alloc(32, false), BHeapMem::kAlreadyAllocated);
    EXPECT_EQ(block.GetBlock(), first);
    EXPECT_EQ(block.GetBlockSize(), 16u);

    std::memcpy(block.GetBlock(), "0123456789abcdef", 16);
    // The second argument asks for cleared memory. It applies only to the added part: the 16 old
    // bytes stay and bytes 16 to 63 read as 0.
    ASSERT_EQ(block.ReAlloc(64, true), BHeapMem::kOk);
    EXPECT_EQ(block.GetBlockSize(), 64u);
    EXPECT_EQ(std::memcmp(block.GetBlock(), "0123456789abcdef", 16), 0);
    const auto* bytes = static_cast<const unsigned char*>(block.GetBlock());
    for (int i = 16; i < 64; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    ASSERT_EQ(block.ReAlloc(4, false), BHeapMem::kOk);
    EXPECT_EQ(std::memcmp(block.GetBlock(), "0123", 4), 0);

    // Size 0 frees the block and still returns kOk. The Free that follows finds nothing held and
    // has no effect.
    EXPECT_EQ(block.ReAlloc(0, false), BHeapMem::kOk);
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(block.GetBlockSize(), 0u);
    block.Free();
}

TEST_F(HeapMemTest, AlignedBlocksFromHeapAndPool)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    ASSERT_TRUE(pool.AddNewArena(1 << 20));
    // Runs the same steps on the general heap, chosen by a null pool, and on a pool. The casts
    // give both entries one type, which the braced list needs.
    for (BPoolMem* source : {static_cast<BPoolMem*>(nullptr), static_cast<BPoolMem*>(&pool)}) {
        SCOPED_TRACE(source ? "pool" : "heap");
        BHeapMemAligned block;
        block.UsePoolAlloc(source);
        EXPECT_EQ(block.ReAlloc(8, false), BHeapMem::kNotAllocated);
        ASSERT_EQ(block.Alloc(100, true), BHeapMem::kOk);
        EXPECT_TRUE(isAligned(block.GetBlock()));
        EXPECT_EQ(block.GetBlockSize(), 100u);
        std::memset(block.GetBlock(), 0x5A, 100);
        // Growing may move the block, so alignment is checked again and the old bytes have to
        // arrive at the new aligned start. Byte 99 is the last old one and byte 100 the first
        // cleared one.
        ASSERT_EQ(block.ReAlloc(5000, true), BHeapMem::kOk);
        EXPECT_TRUE(isAligned(block.GetBlock()));
        EXPECT_EQ(block.GetBlockSize(), 5000u);
        const auto* bytes = static_cast<const unsigned char*>(block.GetBlock());
        EXPECT_EQ(bytes[99], 0x5A);
        EXPECT_EQ(bytes[100], 0);
        EXPECT_EQ(bytes[4999], 0);
        EXPECT_EQ(block.Alloc(1, false), BHeapMem::kAlreadyAllocated);
        block.Free();
        EXPECT_FALSE(block.IsAllocated());
        EXPECT_EQ(block.GetBlockSize(), 0u);
    }
    EXPECT_EQ(pool.GetBytesInUse(), 0u) << "pool blocks go back to their pool";
}

TEST_F(HeapMemTest, PoolBlocksReturnToThePoolOnDestruction)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    ASSERT_TRUE(pool.AddNewArena(1 << 20));
    {
        BHeapMem block;
        block.UsePoolAlloc(&pool);
        ASSERT_EQ(block.Alloc(1000, false), BHeapMem::kOk);
        EXPECT_TRUE(isAligned(block.GetBlock()));
        // At least, not exactly: the pool may use more than was asked for.
        EXPECT_GE(pool.GetBytesInUse(), 1000u);
        ASSERT_EQ(block.ReAlloc(3000, false), BHeapMem::kOk);
    }
    EXPECT_EQ(pool.GetBytesInUse(), 0u);

    // Without the free-on-destruction flag the block is left to whoever took it.
    void* kept = nullptr;
    {
        BHeapMem block(false);
        block.UsePoolAlloc(&pool);
        ASSERT_EQ(block.Alloc(64, false), BHeapMem::kOk);
        kept = block.GetBlock();
    }
    EXPECT_GT(pool.GetBytesInUse(), 0u);
    // The object that took this block is gone, so the pointer copied from it is what is left to
    // release the memory with.
    pool.Free(kept);
}

// Takes over a block that another object forgot.
struct Adopter : BHeapMem {
    // Sets the members directly, without checking or freeing anything. The object has to be empty,
    // and has to be bound to the pool the block came from before Free is called.
    void adopt(void* block, unsigned size)
    {
        m_block = block;
        m_size = size;
    }
};

TEST_F(HeapMemTest, ExchangeSwapsBlocksAndForgetDropsWithoutFreeing)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    ASSERT_TRUE(pool.AddNewArena(1 << 20));
    BHeapMem a, b;
    a.UsePoolAlloc(&pool);
    b.UsePoolAlloc(&pool);
    ASSERT_EQ(a.Alloc(10, false), BHeapMem::kOk);
    ASSERT_EQ(b.Alloc(20, false), BHeapMem::kOk);
    void* blockA = a.GetBlock();
    void* blockB = b.GetBlock();
    // Pointer and size change hands together. Both objects use the same pool, so each block still
    // goes back to where it came from, whichever object frees it.
    a.ExchangePtr(b);
    EXPECT_EQ(a.GetBlock(), blockB);
    EXPECT_EQ(a.GetBlockSize(), 20u);
    EXPECT_EQ(b.GetBlock(), blockA);
    EXPECT_EQ(b.GetBlockSize(), 10u);

    b.ForgetPtr();
    EXPECT_FALSE(b.IsAllocated());
    EXPECT_EQ(b.GetBlockSize(), 0u);
    // blockA now belongs to no object and would stay in use in the pool. Once the adopter has
    // freed it and a has freed blockB, the pool must be back at 0.
    Adopter owner;
    owner.UsePoolAlloc(&pool);
    owner.adopt(blockA, 10);
    owner.Free();
    a.Free();
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
}

TEST_F(HeapMemTest, PageBudgetRoundsUpAndNeverGoesNegative)
{
    BHeapMem block;
    // One byte more than a page, so the block counts as 2 pages.
    ASSERT_EQ(block.Alloc(4097, false), BHeapMem::kOk);
    block.AddToOverallPageCount();
    EXPECT_EQ(BHeapMem::numPagesAllocated, 2u);
    block.Free();
    EXPECT_EQ(BHeapMem::numPagesAllocated, 0u);

    BHeapMem other;
    ASSERT_EQ(other.Alloc(3 * 4096, false), BHeapMem::kOk);
    other.AddToOverallPageCount();
    // The block was counted as 3 pages, so Free now has more to take off than the total holds. The
    // total is unsigned and 1 - 3 would wrap to a huge number, so it has to stop at 0.
    BHeapMem::numPagesAllocated = 1;
    other.Free();
    EXPECT_EQ(BHeapMem::numPagesAllocated, 0u);
    EXPECT_FALSE(other.IsCountedInPageBudget());
}

TEST_F(HeapMemTest, EnoughPagesHonoursTheBarrierAndTheMinimum)
{
    const std::size_t minimum = (512u << 20) / 4096; // 131072 pages

    struct Case {
        const char* what;
        std::size_t physPages;
        int barrier;
        std::size_t allocated;
        std::size_t bytes;
        bool expected;
    };
    // The budget is the physical pages less the barrier, but at least the minimum. 524288 - 196608
    // leaves 327680 pages: with 327679 taken one more page fits, with 327680 taken even 1 byte,
    // rounded up to a page, does not. With 1000 physical pages the minimum of 131072 applies, and
    // one byte beyond it is refused. A barrier of 600000 exceeds the memory, so the minimum
    // applies again: 131071 pages taken plus 1 just fits.
    const Case cases[] = {
        {"plenty", 524288, 196608, 0, 4096, true},
        {"exactly fills what is left", 524288, 196608, 327679, 4096, true},
        {"one page too many", 524288, 196608, 327680, 1, false},
        {"small machine still allows 512 MiB", 1000, 0, 0, minimum * 4096, true},
        {"beyond the minimum", 1000, 0, 0, minimum * 4096 + 1, false},
        {"barrier above the memory", 524288, 600000, minimum - 1, 4096, true},
    };
    for (const Case& c : cases) {
        BHeapMem::numPagesPhysMem = c.physPages;
        BOptions::sampleMemoryBarrier = c.barrier;
        BHeapMem::numPagesAllocated = c.allocated;
        EXPECT_EQ(BHeapMem::EnoughOverallPagesAvailable(c.bytes), c.expected) << c.what;
    }
}

// Runs body on a thread without CAP_IPC_LOCK (capabilities are per thread), so RLIMIT_MEMLOCK
// applies even when the tests run as root.
template <typename Body>
void withoutLockPrivilege(Body body)
{
    // The capability is dropped on a thread that ends right after, so the rest of the process
    // keeps its rights. If capget fails, body runs with its rights unchanged, and the caller has
    // to allow for that.
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of this interface carries 64 capability bits in two 32-bit halves, hence two
        // elements. CAP_IPC_LOCK is bit 14 and so lies in the first.
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) == 0) {
            data[0].effective &= ~(1u << CAP_IPC_LOCK);
            syscall(SYS_capset, &header, data);
        }
        body();
    });
    thread.join();
}

TEST_F(HeapMemTest, RefusedPageLockLeavesTheBlockUsable)
{
    BHeapMem block;
    ASSERT_EQ(block.Alloc(1 << 20, false), BHeapMem::kOk);
    BHeapMem::pageLockingAvailable = false;
    // True here does not mean that the pages are locked; IsPagingDisabled tells that.
    EXPECT_TRUE(block.DisablePaging()) << "nothing to do without locking";
    EXPECT_FALSE(block.IsPagingDisabled());

    BHeapMem::pageLockingAvailable = true;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &saved), 0);
    rlimit none = saved;
    // Only the soft limit is lowered. The hard limit stays, so that even an unprivileged process
    // may raise the soft one again.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &none), 0);
    bool locked = true;
    withoutLockPrivilege([&] { locked = block.DisablePaging(); });
    // Put back before any check that can leave the test, because the limit holds for the whole
    // process.
    setrlimit(RLIMIT_MEMLOCK, &saved);
    if (locked)
        GTEST_SKIP() << "this process may lock memory beyond its limit";
    EXPECT_FALSE(block.IsPagingDisabled());
    EXPECT_TRUE(block.IsAllocated());
    // Writes every byte to show that the refused lock left the memory accessible.
    std::memset(block.GetBlock(), 1, block.GetBlockSize());
    // Growing keeps working on an unlocked block.
    EXPECT_EQ(block.ReAlloc(2 << 20, false), BHeapMem::kOk);
    EXPECT_FALSE(block.IsPagingDisabled());
}

TEST_F(HeapMemTest, LockedBlocksStayLockedAcrossReAlloc)
{
    BHeapMem::pageLockingAvailable = true;
    BHeapMem block;
    ASSERT_EQ(block.Alloc(8192, true), BHeapMem::kOk);
    if (!block.DisablePaging())
        GTEST_SKIP() << "locking refused here";
    EXPECT_TRUE(block.IsPagingDisabled());
    // Growing may move the block to pages that were never locked, so the new ones must be locked
    // as well for the state to carry over.
    ASSERT_EQ(block.ReAlloc(16384, true), BHeapMem::kOk);
    EXPECT_TRUE(block.IsPagingDisabled());
    block.Free();
    EXPECT_FALSE(block.IsPagingDisabled());
}

TEST_F(HeapMemTest, InitializeMeasuresTheMachineAndCreatesThePools)
{
    // Clears whatever was set up earlier, so that Initialize measures and builds everything anew.
    ASSERT_EQ(BHeapMem::UnInitialize(), 0);
    ASSERT_EQ(BHeapMem::Initialize(), 0);
    EXPECT_GE(BHeapMem::physMemPageSize, 4096u);
    EXPECT_GT(BHeapMem::numPagesPhysMem, 0u);
    EXPECT_EQ(BHeapMem::numPagesAllocated, 0u);
    ASSERT_NE(BPoolMem::globalPoolMem, nullptr);
    ASSERT_NE(BPoolMem::globalSampleObjPoolMem, nullptr);
    EXPECT_EQ(BPoolMem::globalPoolMem->GetArenaCount(), 1u);
    EXPECT_EQ(BPoolMem::globalPoolMem->GetDefaultArenaSize(), 1u << 20);
    EXPECT_EQ(BPoolMem::globalSampleObjPoolMem->GetDefaultArenaSize(), 512u << 10);
    EXPECT_FALSE(BPoolMem::globalPoolMem->IsFixed());

    BHeapMem block;
    block.UsePoolAlloc(BPoolMem::globalSampleObjPoolMem);
    ASSERT_EQ(block.Alloc(256, false), BHeapMem::kOk);
    block.Free();

    // Both global pools are gone when this test ends, so a later test cannot count on them.
    EXPECT_EQ(BHeapMem::UnInitialize(), 0);
    EXPECT_EQ(BPoolMem::globalPoolMem, nullptr);
    EXPECT_EQ(BPoolMem::globalSampleObjPoolMem, nullptr);
}

} // namespace

// Sample blocks freed as an instrument goes are taken again by the next one loaded: blocks freed
// more than the heap's usual 25 ms apart make it give pages back unless it keeps them longer,
// and each page given back is faulted in and cleared anew (some 1,500 faults for these blocks).
TEST_F(HeapMemTest, FreedBlocksAreTakenAgainWithoutFaultingTheirPagesIn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer builds take blocks from malloc";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "sanitizer builds take blocks from malloc";
#endif
#endif
    // A delay set from outside would decide the result in place of TuneGeneralHeap.
    if (std::getenv("MIMALLOC_DECOMMIT_DELAY") != nullptr)
        GTEST_SKIP() << "the environment sets the heap's delay";
    BHeapMem::TuneGeneralHeap();
    constexpr unsigned kBytes = 2u << 20; // 512 pages
    // Counts the faults of this thread alone, so other threads cannot disturb the result.
    // ru_minflt covers faults served without disk access, which is how pages given back come in
    // again.
    auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };
    // Writing every byte makes the system back each page, which Alloc alone need not do. A failed
    // ASSERT leaves only this lambda, not the test.
    auto fill = [&](BHeapMem (&blocks)[4], int value) {
        for (BHeapMem& block : blocks) {
            ASSERT_EQ(block.Alloc(kBytes, false), BHeapMem::kOk);
            std::memset(block.GetBlock(), value, kBytes);
        }
    };
    // As after start-up, whose probe of page locking takes and frees 16 MiB: without it the
    // blocks share the thread's first heap segment, whose freed pages mimalloc 2.0 gives back
    // at once whatever the delay.
    {
        BHeapMem probe;
        ASSERT_EQ(probe.Alloc(16u << 20, false), BHeapMem::kOk);
    }
    BHeapMem blocks[4];
    fill(blocks, 1);
    blocks[0].Free();
    blocks[1].Free();
    // Well past the usual 25 ms, so the two frees that follow would let an untuned heap give back
    // the pages of the first two blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    blocks[2].Free();
    blocks[3].Free();
    const long before = faults();
    fill(blocks, 2);
    // The four blocks span 2048 pages. 256 leaves room for stray faults and stays far below the
    // number seen when pages are given back.
    EXPECT_LT(faults() - before, 256);
}

namespace {

TEST_F(HeapMemTest, AlignedBlockBoundToAPoolTakesNoMargin)
{
    // Two pools, so that their bytes in use show which one really supplied the block.
    BPoolMemInstance<PMThreadSync::None> first, second;
    ASSERT_TRUE(first.AddNewArena(1 << 20));
    ASSERT_TRUE(second.AddNewArena(1 << 20));

    BHeapMemAligned block;
    EXPECT_FALSE(block.IsAllocated());
    block.Free(); // nothing held: nothing happens
    EXPECT_EQ(block.GetBlock(), nullptr);

    block.UsePoolAlloc(&first);
    block.UsePoolAlloc(&second); // replaces the pool
    block.UsePoolAlloc(nullptr); // ignored: heap blocks would lose their alignment margin
    ASSERT_EQ(block.Alloc(256, true), BHeapMem::kOk);
    EXPECT_TRUE(isAligned(block.GetBlock()));
    EXPECT_EQ(block.GetBlockSize(), 256u);
    EXPECT_EQ(first.GetBytesInUse(), 0u);
    const std::size_t used = second.GetBytesInUse();
    EXPECT_GE(used, 256u);
    // A margin would bring the use to at least 256 + 64 = 320 bytes.
    EXPECT_LT(used, 256u + 64u) << "a pool block is used as it is, without a 64-byte margin";

    // Accepting the change now would make Free hand the block to a pool that never gave it out.
    block.UsePoolAlloc(&first); // ignored while a block is held
    block.Free();
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(block.GetBlock(), nullptr);
    EXPECT_EQ(second.GetBytesInUse(), 0u) << "the block went back to the pool it came from";
}

TEST_F(HeapMemTest, ForgottenAlignedBlockStaysAllocated)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    ASSERT_TRUE(pool.AddNewArena(1 << 20));
    void* forgotten = nullptr;
    {
        BHeapMemAligned block;
        block.UsePoolAlloc(&pool);
        ASSERT_EQ(block.Alloc(100, false), BHeapMem::kOk);
        forgotten = block.GetBlock();
        // The use with the first block alone. Later comparisons with it show that this block stays
        // in use and that the second one goes back.
        const std::size_t used = pool.GetBytesInUse();

        block.ForgetPtr();
        EXPECT_FALSE(block.IsAllocated());
        EXPECT_EQ(block.GetBlock(), nullptr);
        EXPECT_EQ(block.GetBlockSize(), 0u);
        // A forgotten block leaves the object empty, so size 0 reports kNotAllocated here, while
        // the same call on a held block below returns kOk.
        EXPECT_EQ(block.ReAlloc(0, false), BHeapMem::kNotAllocated);
        block.Free();
        EXPECT_EQ(pool.GetBytesInUse(), used) << "Free releases nothing after ForgetPtr";

        ASSERT_EQ(block.Alloc(50, false), BHeapMem::kOk) << "a new block may be taken";
        // The pool still counts the forgotten block as in use, so the new one has to lie
        // elsewhere.
        EXPECT_NE(block.GetBlock(), forgotten);
        ASSERT_EQ(block.ReAlloc(0, false), BHeapMem::kOk); // size 0 frees through the aligned Free
        EXPECT_FALSE(block.IsAllocated());
        EXPECT_EQ(pool.GetBytesInUse(), used);
    }
    EXPECT_GT(pool.GetBytesInUse(), 0u) << "destruction does not free the forgotten block";
    // A pool block has no margin, so the address from GetBlock is the one the pool gave out and
    // can be passed straight back to it.
    pool.Free(forgotten);
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
}

} // namespace

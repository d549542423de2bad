/*
 * Drives the pool allocator through its public calls: arenas are added or grown on demand, blocks
 * are taken, filled, checked and freed, and the pool's counters are compared afterwards. A
 * subclass that counts lock calls shows whether a failing path still unlocks. Out-of-memory
 * reports go through one handler shared by all pools, so tests that count them swap it in with a
 * scope object and restore it on exit. Deferred reports also outlive the pool that caused them,
 * which is why the last test flushes before it counts. The refused page lock is tried in a child
 * process, because it lowers that process's own limits.
 */
#include "Core/BPoolMem.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1048576;

// A pool that records how its lock is used: a path that returns with the lock held shows up as
// a depth above zero.
class CountingPool final : public BPoolMem {
public:
    // Mutable because the lock hooks are const.
    mutable int locks = 0;
    // Back at 0 whenever each doLock has been matched by a doUnlock.
    mutable int depth = 0;

protected:
    void doLock() const override
    {
        ++locks;
        ++depth;
    }
    void doUnlock() const override { --depth; }
};

std::atomic<int> g_reports{0};
void countReport(const char* text)
{
    // The whole text is compared, so a change of wording, or of the carriage return in the middle,
    // fails every test that provokes a report.
    EXPECT_STREQ(text, "Looks like there is no memory left.\rI'm afraid we are about to crash, soldier.");
    ++g_reports;
}

// Installs the counting out-of-memory handler for a scope.
struct ReportCounter {
    // The setter hands back the handler it replaces, which the destructor reinstalls. The count
    // restarts here, so nesting two of these would lose the outer one's count.
    ReportCounter() : previous(BPoolMem::SetOutOfMemoryHandler(&countReport)) { g_reports = 0; }
    ~ReportCounter() { BPoolMem::SetOutOfMemoryHandler(previous); }
    BPoolMem::OutOfMemoryHandler previous;
};

bool isAligned(const void* p, std::size_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

} // namespace

TEST(BPoolMem, StartsEmptyWithDefaultArenaSize)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    EXPECT_FALSE(pool.IsFixed());
    EXPECT_EQ(pool.GetDefaultArenaSize(), 1048576u);
    EXPECT_EQ(pool.GetArenaBytes(), 0u);
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
    EXPECT_EQ(pool.GetArenaCount(), 0u);
}

TEST(BPoolMem, AllocOfZeroIsNullWithoutLocking)
{
    CountingPool pool;
    // Size 0 asks for the default arena size. With an arena present, the nulls below come from the
    // zero size and not from an empty pool.
    ASSERT_TRUE(pool.AddNewArena(0));
    const int before = pool.locks;
    // Zero sizes and a null Free are settled before the lock is touched, so the count must not
    // move at all.
    EXPECT_EQ(pool.Alloc(0), nullptr);
    EXPECT_EQ(pool.AllocAligned(0, 16), nullptr);
    EXPECT_EQ(pool.locks, before);
    pool.Free(nullptr);
    EXPECT_EQ(pool.locks, before);
}

// Failed allocations used to return with the pool still locked.
TEST(BPoolMem, FailedAllocationsReleaseTheLock)
{
    ReportCounter reports;
    {
        CountingPool fixedPool;
        ASSERT_TRUE(fixedPool.AddNewArena(kMiB));
        fixedPool.SetFixed(true);
        EXPECT_EQ(fixedPool.Alloc(2 * kMiB), nullptr);
        EXPECT_EQ(fixedPool.depth, 0);
        EXPECT_EQ(g_reports, 0) << "an exhausted fixed pool leaves the decision to the caller";
    }
    {
        // Growth adds an arena sized for the request, which cannot also hold this alignment.
        CountingPool growingPool;
        ASSERT_TRUE(growingPool.AddNewArena(kMiB));
        EXPECT_EQ(growingPool.AllocAligned(100, std::size_t(1) << 30), nullptr);
        EXPECT_EQ(growingPool.depth, 0);
        // The arena added by the failed attempt stays in the pool: one added by hand plus one from
        // growth.
        EXPECT_EQ(growingPool.GetArenaCount(), 2u);
        EXPECT_EQ(g_reports, 1);
    }
    {
        // With a real spin lock a lock left held would hang the next caller.
        BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> pool;
        ASSERT_TRUE(pool.AddNewArena(kMiB));
        pool.SetFixed(true);
        EXPECT_EQ(pool.Alloc(2 * kMiB), nullptr);
        void* p = nullptr;
        // A second thread is needed, since it is the next caller that would hang. The join comes
        // before p is read, so the two threads do not race on it.
        std::thread other([&] { p = pool.Alloc(64); });
        other.join();
        EXPECT_NE(p, nullptr);
        pool.Free(p);
    }
}

TEST(BPoolMem, FixedPoolNeverGrows)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    ASSERT_TRUE(pool.AddNewArena(kMiB));
    pool.SetFixed(true);
    EXPECT_EQ(pool.Alloc(2 * kMiB), nullptr);
    std::vector<void*> blocks;
    // Takes blocks until the first null. 1 MiB holds at most 256 blocks of 4096 bytes and the
    // pool's bookkeeping takes some of that, hence the loose bound of 200 below.
    while (void* p = pool.Alloc(4096))
        blocks.push_back(p);
    EXPECT_GT(blocks.size(), 200u);
    EXPECT_EQ(pool.GetArenaCount(), 1u);
    EXPECT_EQ(pool.GetArenaBytes(), kMiB);
    for (void* p : blocks)
        pool.Free(p);
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
}

// Worked sizes: 700000 doubles to 1400000, which rounds up to 2 MiB; 1500000 doubles to 3000000,
// which rounds up to 3 MiB; 100000 doubles to 200000, which fits in the 1 MiB default.
TEST(BPoolMem, GrowingPoolAddsArenaSizedForTheRequest)
{
    struct Case {
        std::size_t request;
        std::uint64_t expectedArena;
    };
    // Twice the request rounded up to whole MiB, never below the default arena size.
    for (const Case& c : {Case{700000, 2 * kMiB}, Case{1500000, 3 * kMiB}, Case{100000, kMiB}}) {
        SCOPED_TRACE(c.request);
        // Most of the first arena in use, so the request cannot fit there.
        BPoolMemInstance<PMThreadSync::None> pool;
        ASSERT_TRUE(pool.AddNewArena(0));
        // Leaves less than 64 KiB free, too little even for the smallest request of 100000 bytes.
        void* first = pool.Alloc(kMiB - 64 * 1024);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(pool.GetArenaCount(), 1u);

        void* p = pool.Alloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(isAligned(p, 64));
        // Writing the full length shows that the new arena really backs the whole block, not just
        // its start.
        std::memset(p, 0x5A, c.request);
        EXPECT_EQ(pool.GetArenaCount(), 2u);
        EXPECT_EQ(pool.GetArenaBytes(), kMiB + c.expectedArena);
        pool.Free(p);
        pool.Free(first);
        EXPECT_EQ(pool.GetBytesInUse(), 0u);
    }
}

TEST(BPoolMem, FirstAllocationWithoutArenaGrowsAGrowingPool)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    // No arena was added by hand, so this call has to create one; twice 100 bytes is far below the
    // default, so the arena gets the default 1 MiB.
    void* p = pool.Alloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool.GetArenaCount(), 1u);
    EXPECT_EQ(pool.GetArenaBytes(), kMiB);
    pool.Free(p);

    BPoolMemInstance<PMThreadSync::None> fixedPool;
    fixedPool.SetFixed(true);
    // A fixed pool may not create its first arena either: the call fails and the arena count stays
    // at 0.
    EXPECT_EQ(fixedPool.Alloc(100), nullptr);
    EXPECT_EQ(fixedPool.GetArenaCount(), 0u);
}

// An arena too small to hold the heap used to be counted and kept, with no usable heap behind it.
TEST(BPoolMem, UnusableArenaIsRefusedAndNotCounted)
{
    ReportCounter reports;
    BPoolMemInstance<PMThreadSync::None> pool;
    // The first arena must also hold the heap itself, so 4096 bytes are refused while 8192 are
    // accepted. Once the heap exists a further arena can be tiny: 40 bytes pass and 39 do not.
    EXPECT_FALSE(pool.AddNewArena(4096));
    EXPECT_EQ(pool.GetArenaCount(), 0u);
    EXPECT_EQ(pool.GetArenaBytes(), 0u);

    ASSERT_TRUE(pool.AddNewArena(8192));
    EXPECT_FALSE(pool.AddNewArena(39));
    EXPECT_TRUE(pool.AddNewArena(40));
    EXPECT_EQ(pool.GetArenaCount(), 2u);
    EXPECT_EQ(pool.GetArenaBytes(), 8192u + 40u);
    // A refused arena is told to the caller by the return value alone, not through the
    // out-of-memory handler.
    EXPECT_EQ(g_reports, 0);
    void* p = pool.Alloc(500);
    EXPECT_NE(p, nullptr);
    pool.Free(p);
}

TEST(BPoolMem, BytesInUseFollowBlockSizesAndReturnToZero)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    ASSERT_TRUE(pool.AddNewArena(0));
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    std::uint64_t requested = 0;
    // 63, 64 and 65 straddle the 64-byte alignment step. The sizes add up to 371193 bytes, so all
    // seven blocks fit in the single 1 MiB arena.
    for (std::size_t size : {1u, 63u, 64u, 65u, 1000u, 70000u, 300000u}) {
        auto* p = static_cast<unsigned char*>(pool.Alloc(size));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(isAligned(p, 64));
        // The low byte of the size is a different fill for each of the seven blocks, so one block
        // running into another shows up in the count below.
        std::memset(p, int(size & 0xFF), size);
        blocks.emplace_back(p, size);
        requested += size;
    }
    EXPECT_GE(pool.GetBytesInUse(), requested);
    // Rounding may cost less than 64 bytes a block: usage must lie from 371193 up to, but not
    // including, 371193 + 7 * 64 = 371641.
    EXPECT_LT(pool.GetBytesInUse(), requested + blocks.size() * 64);
    for (auto& [p, size] : blocks) {
        EXPECT_EQ(std::count(p, p + size, static_cast<unsigned char>(size & 0xFF)), std::ptrdiff_t(size));
        pool.Free(p);
    }
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
    EXPECT_EQ(pool.GetArenaCount(), 1u);
}

TEST(BPoolMem, ArenasOfAGrowingPoolAreNotLocked)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    ASSERT_TRUE(pool.AddNewArena(kMiB));
    EXPECT_FALSE(pool.IsArenaLocked(0));
    // An index past the last arena answers false instead of failing.
    EXPECT_FALSE(pool.IsArenaLocked(5));
}

// Runs in a child process: drops the privilege to exceed RLIMIT_MEMLOCK, sets the limit to 0,
// and exits 0 when a fixed pool's refused page lock still leaves a usable arena marked unlocked.
[[noreturn]] void fixedPoolWithoutPageLocks()
{
    // Version 3 of the capability interface spreads the bits over two 32-bit words, hence the
    // array of two; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (syscall(SYS_capget, &header, caps) == 0) {
        // Picks the word and the bit within it: capability 14 is bit 14 of word 0. A process
        // holding this capability is not bound by the memory lock limit, so the limit alone would
        // not make the lock fail.
        caps[CAP_IPC_LOCK / 32].effective &= ~(1u << (CAP_IPC_LOCK % 32));
        syscall(SYS_capset, &header, caps);
    }
    rlimit none{0, 0};
    setrlimit(RLIMIT_MEMLOCK, &none);

    BPoolMemInstance<PMThreadSync::None> pool;
    pool.SetFixed(true);
    const bool added = pool.AddNewArena(kMiB);
    void* p = pool.Alloc(1000);
    const bool ok = added && !pool.IsArenaLocked(0) && p != nullptr;
    pool.Free(p);
    // Leaves at once with the result as exit code, without running the exit handlers and static
    // destructors inherited from the test program.
    _exit(ok ? 0 : 1);
}

// The DeathTest suffix makes GoogleTest run this suite ahead of the others, before tests that
// start threads.
TEST(BPoolMemDeathTest, RefusedPageLockIsReportedAsNotLocked)
{
    EXPECT_EXIT(fixedPoolWithoutPageLocks(), testing::ExitedWithCode(0), "");
}

TEST(BPoolMem, FixedPoolLocksItsArenasWhenAllowed)
{
    rlimit limit{};
    getrlimit(RLIMIT_MEMLOCK, &limit);
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.SetFixed(true);
    ASSERT_TRUE(pool.AddNewArena(64 * 1024));
    // The skip stands after the arena assertion, so a fixed pool accepting its arena is checked
    // under any limit; only the page lock depends on it.
    if (limit.rlim_cur < kMiB)
        GTEST_SKIP() << "RLIMIT_MEMLOCK below 1 MiB";
    EXPECT_TRUE(pool.IsArenaLocked(0));
}

template <typename Pool>
class BPoolMemConcurrent : public testing::Test {};
using SharedPools = testing::Types<BPoolMemInstance<PMThreadSync::UnlikelyConcurrent>,
                                   BPoolMemInstance<PMThreadSync::LikelyConcurrent>>;
// GoogleTest calls GetName for each type to label the suites; without it they would be numbered 0
// and 1.
struct SyncName {
    template <typename T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, BPoolMemInstance<PMThreadSync::UnlikelyConcurrent>> ? "UnlikelyConcurrent"
                                                                                   : "LikelyConcurrent";
    }
};
TYPED_TEST_SUITE(BPoolMemConcurrent, SharedPools, SyncName);

TYPED_TEST(BPoolMemConcurrent, ThreadsShareOneGrowingPool)
{
    TypeParam pool;
    // Small arenas provoke growth while the threads run: four threads with up to 64 blocks of up
    // to 8000 bytes can hold about 2 MB, far more than 256 KiB.
    pool.SetDefaultArenaSize(256 * 1024);
    ASSERT_TRUE(pool.AddNewArena(0));
    std::atomic<int> corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, &corrupted, t] {
            // A fixed seed per thread repeats the same choices on every run; only the interleaving
            // varies.
            std::mt19937 rng(unsigned(t) + 1);
            std::vector<std::pair<unsigned char*, std::size_t>> live;
            const auto fill = static_cast<unsigned char>(t + 1);
            for (int i = 0; i < 5000; ++i) {
                // Allocates when nothing is held, otherwise on a coin toss while below 64 blocks;
                // at 64 it must free.
                if (live.size() < 64 && (live.empty() || rng() % 2)) {
                    const std::size_t size = 1 + rng() % 8000;
                    auto* p = static_cast<unsigned char*>(pool.Alloc(size));
                    if (!p)
                        continue;
                    std::memset(p, fill, size);
                    live.emplace_back(p, size);
                } else {
                    auto [p, size] = live.back();
                    live.pop_back();
                    // Each thread fills with its own value, 1 to 4, so a block handed to two
                    // threads at once shows foreign bytes here.
                    if (std::count(p, p + size, fill) != std::ptrdiff_t(size))
                        ++corrupted;
                    pool.Free(p);
                }
            }
            // Whatever is still held goes back before the thread ends, or the zero check after the
            // joins would fail.
            for (auto [p, size] : live)
                pool.Free(p);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(corrupted, 0);
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
    EXPECT_GE(pool.GetArenaCount(), 1u);
}

// A template builder holding its lock and the audio thread must not wait in a message box: their
// reports are counted and made once by the builder's scope when it ends.
TEST(BPoolMem, ReportsUnderADeferringScopeAreMadeOnceWhenItEnds)
{
    ReportCounter reports;
    { BPoolMem::DeferReports flush(true); } // reports left by earlier tests
    // The flush above may itself have made a report, so the count starts over.
    g_reports = 0;
    BPoolMemInstance<PMThreadSync::None> pool;
    ASSERT_TRUE(pool.AddNewArena(kMiB));
    const std::size_t tooAligned = std::size_t(1) << 30;
    {
        BPoolMem::DeferReports outer(true);
        {
            BPoolMem::DeferReports inner(true);
            EXPECT_EQ(pool.AllocAligned(100, tooAligned), nullptr);
        }
        EXPECT_EQ(pool.AllocAligned(100, tooAligned), nullptr);
        EXPECT_EQ(g_reports, 0) << "nothing is shown while the outer scope lasts";
        // The end of the inner scope did not flush: its failure and the outer one are both still
        // pending.
        EXPECT_EQ(BPoolMem::DeferredReports(), 2u);
    }
    EXPECT_EQ(g_reports, 1) << "one report for the burst";
    EXPECT_EQ(BPoolMem::DeferredReports(), 0u);

    // The audio thread's scope never reports; the next scope that may block does.
    {
        // False marks a scope that may not block: when it ends, the pending report is kept, not
        // shown.
        BPoolMem::DeferReports audio(false);
        EXPECT_EQ(pool.AllocAligned(100, tooAligned), nullptr);
    }
    EXPECT_EQ(g_reports, 1);
    { BPoolMem::DeferReports builder(true); }
    // One report for the burst and one for the failure left by the audio scope.
    EXPECT_EQ(g_reports, 2);
}

// The audio side allocates from fixed pools: its Alloc/Free must not reach the general heap and
// must take no lock but the pool's own (a spin lock for the audio pools).

#include "Core/BPoolMem.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

thread_local bool t_counting = false;
thread_local int t_heapCalls = 0;

} // namespace

// The sanitizers bring their own allocation operators; counting replaces them only elsewhere.
#if defined(__SANITIZE_ADDRESS__)
#define TESSORA_COUNTS_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSORA_COUNTS_HEAP 0
#endif
#endif
#if !defined(TESSORA_COUNTS_HEAP)
#define TESSORA_COUNTS_HEAP 1

// Counts heap use of the calling thread while a test asks for it; forwards to malloc/free.
void* operator new(std::size_t size)
{
    if (t_counting)
        ++t_heapCalls;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    if (t_counting && p)
        ++t_heapCalls;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    if (t_counting && p)
        ++t_heapCalls;
    std::free(p);
}
#endif

namespace {

// Records the pool's own lock use, like the spin lock of the audio pools.
class LockCountingPool final : public BPoolMem {
public:
    mutable int locks = 0;

protected:
    void doLock() const override { ++locks; }
    void doUnlock() const override {}
};

TEST(BPoolMemRealtime, FixedPoolAllocAndFreeStayOffTheHeapAndTakeOnlyThePoolLock)
{
    LockCountingPool pool;
    pool.SetFixed(true);
    ASSERT_TRUE(pool.AddNewArena(4u << 20));
    std::vector<void*> blocks;
    blocks.reserve(256);
    const std::size_t sizes[] = {16, 48, 200, 1024, 4096, 70000};

    pool.locks = 0;
    t_heapCalls = 0;
    t_counting = true;
    for (int round = 0; round < 40; ++round)
        for (std::size_t size : sizes)
            blocks.push_back(pool.Alloc(size));
    for (void* p : blocks)
        pool.Free(p);
    t_counting = false;

    for (void* p : blocks)
        EXPECT_NE(p, nullptr);
    if (TESSORA_COUNTS_HEAP) {
        EXPECT_EQ(t_heapCalls, 0);
    }
    EXPECT_EQ(pool.locks, static_cast<int>(2 * blocks.size())) << "one lock per Alloc and per Free";
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
}

} // namespace

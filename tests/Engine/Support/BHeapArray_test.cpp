#include "Engine/Support/BHeapArray.h"

#include "Core/BPoolMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../MultiTestPool.h"

namespace {

class BHeapArrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tessora::test::EnsureGlobalPool();
    }
};

// Records construction order and destruction order.
struct Tracked {
    static inline std::vector<int> destroyed;
    explicit Tracked(int v = 0) : value(v) {}
    Tracked(Tracked&& other) noexcept : value(other.value) { other.value = -1; }
    Tracked& operator=(Tracked&& other) noexcept
    {
        value = other.value;
        other.value = -1;
        return *this;
    }
    ~Tracked()
    {
        if (value >= 0)
            destroyed.push_back(value);
    }
    int value;
};

TEST_F(BHeapArrayTest, GrowsInThePoolKeepsElementsAndFreesEverything)
{
    BPoolMem* pool = BPoolMem::globalPoolMem;
    const auto before = pool->GetBytesInUse();
    Tracked::destroyed.clear();
    {
        BHeapArray<Tracked> array(pool);
        for (int i = 0; i < 100; ++i)
            ASSERT_NE(array.Append(i), nullptr);
        EXPECT_EQ(array.Count(), 100);
        EXPECT_GE(array.Capacity(), 100);
        EXPECT_GT(pool->GetBytesInUse(), before);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(array[i].value, i);
        EXPECT_TRUE(Tracked::destroyed.empty()); // moves while growing destroy nothing alive
        EXPECT_GE(array.DeleteIndex(0u), 0);
        EXPECT_GE(array.DeleteIndex(98u), 0);
        EXPECT_EQ(array.DeleteIndex(98u), -1);
        EXPECT_EQ(array.DeleteIndex(static_cast<unsigned int>(-1)), -1);
        EXPECT_EQ(array.Count(), 98);
        EXPECT_EQ(array[0].value, 1);
        EXPECT_EQ(array[97].value, 98);
        EXPECT_EQ(array.At(98), nullptr);
        Tracked::destroyed.clear();
    }
    ASSERT_EQ(Tracked::destroyed.size(), 98u);
    for (int i = 0; i < 98; ++i)
        EXPECT_EQ(Tracked::destroyed[static_cast<std::size_t>(i)], i + 1); // in order
    EXPECT_EQ(pool->GetBytesInUse(), before);
}

TEST_F(BHeapArrayTest, AFailedGrowthLeavesTheArrayAsItWas)
{
    BPoolMemInstance<PMThreadSync::None> tiny;
    tiny.SetFixed(true);
    ASSERT_TRUE(tiny.AddNewArena(64 * 1024));
    BHeapArray<std::string> array(&tiny);
    ASSERT_TRUE(array.Resize(3, std::string("x")));
    EXPECT_FALSE(array.Resize(1 << 20));
    EXPECT_FALSE(array.Resize(-1));
    ASSERT_EQ(array.Count(), 3);
    EXPECT_EQ(array[2], "x");
}

} // namespace

// Whole arrays are built aside and swapped in: each block must go back to the pool it came from,
// whichever array ends up holding it.
TEST_F(BHeapArrayTest, NewFillsOnlyAnEmptyArrayAndSwapExchangesBlocksWithTheirPools)
{
    BPoolMem* pool = BPoolMem::globalPoolMem;
    const auto before = pool->GetBytesInUse();
    {
        BHeapArray<Tracked> pooled(pool);
        pooled.SetMinCapacity(16);
        EXPECT_EQ(pooled.New(3, 7), BHeapArray<Tracked>::kNewOk);
        EXPECT_EQ(pooled.Count(), 3);
        EXPECT_EQ(pooled.Capacity(), 16);
        EXPECT_EQ(pooled[2].value, 7);
        EXPECT_EQ(pooled.New(1), BHeapArray<Tracked>::kNewHoldsMemory);
        EXPECT_EQ(pooled.Count(), 3);
        const auto withPooled = pool->GetBytesInUse();
        EXPECT_GT(withPooled, before);

        BHeapArray<Tracked> heap(nullptr);
        EXPECT_EQ(heap.New(0), BHeapArray<Tracked>::kNewOk);
        ASSERT_NE(heap.Append(1), nullptr);
        pooled.Swap(heap);
        EXPECT_EQ(pooled.Count(), 1);
        EXPECT_EQ(pooled.GetPool(), nullptr);
        EXPECT_EQ(pooled.MinCapacity(), 4);
        EXPECT_EQ(heap.Count(), 3);
        EXPECT_EQ(heap.GetPool(), pool);
        EXPECT_EQ(heap.MinCapacity(), 16);
        EXPECT_EQ(heap[0].value, 7);
        EXPECT_EQ(pool->GetBytesInUse(), withPooled);
        heap.Clear();
        EXPECT_EQ(pool->GetBytesInUse(), before);
    }
    EXPECT_EQ(pool->GetBytesInUse(), before);
}

// Capacity after each ReNew, from an array with minimum capacity 4: growth doubles from the
// current capacity, shrinking halves while the capacity is at least twice the count, and neither
// passes the minimum.
TEST_F(BHeapArrayTest, ReNewDoublesToGrowAndHalvesToShrinkKeepingTheContent)
{
    struct Step {
        int count;
        int capacity;
    };
    const Step steps[] = {
        {3, 4},    // the minimum holds 3
        {5, 8},    {100, 128}, {100, 128}, // unchanged count, unchanged block
        {65, 128}, // still more than half full
        {63, 64},  {10, 16},   {8, 8},     // exactly half full is halved too
        {7, 8},    {0, 4},     {1, 4},     // never below the minimum
        {4, 4},    {9, 16},
    };
    BPoolMem* pool = BPoolMem::globalPoolMem;
    const auto before = pool->GetBytesInUse();
    {
        BHeapArray<Tracked> array(pool);
        for (const Step& step : steps) {
            const int kept = std::min(array.Count(), step.count);
            ASSERT_TRUE(array.ReNew(step.count, -2)) << step.count;
            EXPECT_EQ(array.Count(), step.count);
            EXPECT_EQ(array.Capacity(), step.capacity) << "count " << step.count;
            EXPECT_EQ(static_cast<int>(array.GetBlockSize()), step.capacity * BHeapArray<Tracked>::ElementSize());
            for (int i = 0; i < kept; ++i)
                ASSERT_EQ(array[i].value, i) << "content kept through count " << step.count;
            for (int i = kept; i < step.count; ++i) {
                ASSERT_EQ(array[i].value, -2);
                array[i].value = i;
            }
        }
        EXPECT_FALSE(array.ReNew(-1));
        EXPECT_EQ(array.Count(), 9);
    }
    EXPECT_EQ(pool->GetBytesInUse(), before);
}

TEST_F(BHeapArrayTest, ShrinkingStopsAtAMinimumThatIsNoPowerOfTwo)
{
    BHeapArray<int> array;
    ASSERT_TRUE(array.ReNew(13));
    EXPECT_EQ(array.Capacity(), 16);
    array.SetMinCapacity(12);
    ASSERT_TRUE(array.ReNew(1));
    EXPECT_EQ(array.Capacity(), 12) << "halving 16 would pass the minimum";
    // Removing elements gives memory back the same way.
    ASSERT_TRUE(array.ReNew(48));
    EXPECT_EQ(array.Capacity(), 48);
    for (int i = 0; i < 23; ++i)
        array.DeleteIndex(0u);
    EXPECT_EQ(array.Count(), 25);
    EXPECT_EQ(array.Capacity(), 48);
    EXPECT_EQ(array.DeleteIndex(0u), BHeapMemBase::kOk);
    EXPECT_EQ(array.Capacity(), 24) << "24 elements in 48";
    EXPECT_EQ(array.DeleteIndex(0u), 0);
    EXPECT_EQ(array.Capacity(), 24);
}

// A new array is sized exactly: no capacity, no elements, blocks from the global pool; the
// untyped block entries it inherits cannot size it behind its typed members.
TEST_F(BHeapArrayTest, NewArrayIsSizedExactlyAndIgnoresUntypedAllocation)
{
    BHeapArray<Tracked> array;
    EXPECT_EQ(array.Capacity(), -1);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_TRUE(array.IsEmpty());
    EXPECT_EQ(array.GetPool(), BPoolMem::globalPoolMem);
    EXPECT_EQ(array.begin(), array.end());

    BHeapMem& block = array;
    EXPECT_EQ(block.Alloc(4096, true), 0);
    EXPECT_EQ(block.ReAlloc(4096, true), 0);
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(array.Count(), 0);

    ASSERT_NE(array.Append(5), nullptr);
    EXPECT_EQ(array.Capacity(), 4);
    array.Clear();
    EXPECT_EQ(array.Capacity(), -1) << "cleared arrays are sized exactly again";
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(array.New(2, 1), BHeapArray<Tracked>::kNewOk) << "a cleared array takes New again";
}

TEST_F(BHeapArrayTest, RefusedBlocksLeaveGrowthAndShrinkingUndone)
{
    BPoolMemInstance<PMThreadSync::None> tiny;
    tiny.SetFixed(true);
    ASSERT_TRUE(tiny.AddNewArena(64 * 1024));
    BHeapArray<std::uint8_t> array(&tiny);
    ASSERT_TRUE(array.ReNew(30000, std::uint8_t{7}));
    EXPECT_EQ(array.Capacity(), 32768);
    EXPECT_FALSE(array.ReNew(40000)) << "65536 bytes do not fit beside the block in use";
    EXPECT_EQ(array.Count(), 30000);
    EXPECT_EQ(array.Capacity(), 32768);
    EXPECT_EQ(array[29999], 7);
    // The smaller block is taken while the larger one is still held: 8192 bytes fit beside it.
    ASSERT_TRUE(array.ReNew(8000));
    EXPECT_EQ(array.Capacity(), 8192);
    EXPECT_EQ(array[7999], 7);
}

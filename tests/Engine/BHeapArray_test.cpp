#include "Engine/BHeapArray.h"

#include "Core/BPoolMem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MultiTestPool.h"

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

        BHeapArray<Tracked> heap;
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

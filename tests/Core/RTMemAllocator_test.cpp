// The script string on a real-time pool: short texts inline, long ones in one pool buffer that
// goes back as soon as the text fits inline again, a pool binding that assignments never change,
// and no throwing when the pool runs dry; and the containers on a pool allocator.

#include "Core/RTMemAllocator.h"

#include "Core/BPoolMem.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A pool that counts its operations: every allocation and release takes its lock once.
class CountingPool final : public BPoolMem {
public:
    CountingPool() { AddNewArena(1 << 16); }
    int operations() const { return m_locks; }
    // Bytes in use, without counting the look-up.
    std::uint64_t bytes() const
    {
        const int before = m_locks;
        const std::uint64_t b = GetBytesInUse();
        m_locks = before;
        return b;
    }

protected:
    void doLock() const override { ++m_locks; }
    void doUnlock() const override {}

private:
    mutable int m_locks = 0;
};

std::string text(std::size_t n, char c = 'x')
{
    return std::string(n, c);
}

TEST(RTMemString, LongTextsTakeOnePoolBufferThatGoesBackWhenTheTextFitsInline)
{
    CountingPool pool;
    const std::string t22 = text(22, 'a'), t23 = text(23, 'b'), t31 = text(31, 'c'), t32 = text(32, 'd');
    RT_MEM::String s(&pool);
    struct Step {
        const char* what;
        const std::string* value;
        int poolOperations; // allocations + releases the assignment makes
        bool buffer;
    };
    const Step steps[] = {
        {"22 characters stay inline", &t22, 0, false},
        {"23 take one buffer", &t23, 1, true},
        {"a longer text that fits the buffer reuses it", &t31, 0, true},
        {"beyond the buffer: a new one, the old one freed", &t32, 2, true},
        {"22 again: inline, the buffer goes back", &t22, 1, false},
        {"and inline once more", &t22, 0, false},
    };
    for (const Step& step : steps) {
        const int before = pool.operations();
        {
            platform::RealtimeScope realtime;
            EXPECT_TRUE(s.assign(*step.value)) << step.what;
        }
        EXPECT_EQ(pool.operations() - before, step.poolOperations) << step.what;
        EXPECT_EQ(s.usesBuffer(), step.buffer) << step.what;
        EXPECT_EQ(s.view(), *step.value) << step.what;
        EXPECT_EQ(s.c_str()[s.size()], '\0') << step.what;
        EXPECT_EQ(pool.bytes() > 0, step.buffer) << step.what;
    }
    s = t23;
    EXPECT_GT(pool.bytes(), 0u);
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(pool.bytes(), 0u) << "clearing gives the buffer back";
    EXPECT_EQ(s.pool(), &pool);
}

TEST(RTMemString, AssignmentKeepsThePoolBindingAndMovesStealOnlyWithinOnePool)
{
    CountingPool a, b;
    const std::string longText = text(40, 'L');
    RT_MEM::String onA(longText, &a);
    RT_MEM::String onB("short", &b);

    onB = onA; // copies into b
    EXPECT_EQ(onB.pool(), &b);
    EXPECT_EQ(onB.view(), longText);
    EXPECT_GT(b.bytes(), 0u);

    RT_MEM::String other(&b);
    onB = std::move(onA); // another pool: copied, the source keeps its text's pool
    EXPECT_EQ(onB.pool(), &b);
    EXPECT_EQ(onB.view(), longText);

    const std::uint64_t before = b.bytes();
    const int operations = b.operations();
    other = std::move(onB); // same pool: the buffer changes hands, no pool operation
    EXPECT_EQ(b.operations(), operations);
    EXPECT_EQ(other.view(), longText);
    EXPECT_TRUE(onB.empty());
    EXPECT_EQ(b.bytes(), before);

    RT_MEM::String copy(other);
    EXPECT_EQ(copy.pool(), &b) << "a copy shares the source's pool";
    RT_MEM::String moved(std::move(copy));
    EXPECT_EQ(moved.pool(), &b);
    EXPECT_EQ(moved.view(), longText);
}

TEST(RTMemString, WithoutAPoolLongTextsUseTheGeneralHeap)
{
    RT_MEM::String s(text(60, 'h').c_str());
    EXPECT_EQ(s.pool(), nullptr);
    EXPECT_TRUE(s.usesBuffer());
    s = "fits";
    EXPECT_FALSE(s.usesBuffer());
    s += text(30, 'g');
    EXPECT_EQ(s.view(), "fits" + text(30, 'g'));
    RT_MEM::String nullText(static_cast<const char*>(nullptr));
    EXPECT_TRUE(nullText.empty());
    EXPECT_STREQ(nullText.c_str(), "");
}

TEST(RTMemString, AppendGrowsAndCanAppendItsOwnText)
{
    CountingPool pool;
    RT_MEM::String s("0123456789", &pool);
    {
        platform::RealtimeScope realtime;
        for (int i = 0; i < 4; ++i)
            s.append(s.view());
    }
    EXPECT_EQ(s.size(), 160u);
    std::string expected;
    for (int i = 0; i < 16; ++i)
        expected += "0123456789";
    EXPECT_EQ(s.view(), expected);
}

TEST(RTMemString, AnExhaustedPoolCutsTheTextInsteadOfThrowing)
{
    BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> pool;
    ASSERT_TRUE(pool.AddNewArena(1 << 16));
    pool.SetFixed(true);
    std::vector<void*> taken;
    while (void* p = pool.Alloc(64))
        taken.push_back(p);

    RT_MEM::String s("kept", &pool);
    const std::string longText = text(100, 'z');
    {
        platform::RealtimeScope realtime;
        EXPECT_FALSE(s.assign(longText));
    }
    EXPECT_EQ(s.view(), text(RT_MEM::String::kInlineCapacity, 'z'));
    EXPECT_FALSE(s.append("more"));
    EXPECT_EQ(s.size(), RT_MEM::String::kInlineCapacity);
    for (void* p : taken)
        pool.Free(p);
    EXPECT_TRUE(s.assign(longText));
    EXPECT_EQ(s.size(), 100u);
}

TEST(RTMemString, ElementsOfAPoolVectorKeepTheirTextsThroughGrowth)
{
    CountingPool pool;
    RT_MEM::Vector<RT_MEM::String> cells{RT_MEM::Allocator<RT_MEM::String>(&pool)};
    for (int i = 0; i < 50; ++i)
        cells.emplace_back(std::to_string(i) + text(static_cast<std::size_t>(i), '-'), &pool);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(cells[static_cast<std::size_t>(i)].view(), std::to_string(i) + text(static_cast<std::size_t>(i), '-'));
    cells.clear();
    cells.shrink_to_fit();
    EXPECT_EQ(pool.bytes(), 0u) << "every buffer went back";
}

TEST(RTMemAllocator, ContainersKeepTheirStorageOnTheirPoolAndGiveItBack)
{
    CountingPool a, b;
    EXPECT_TRUE(RT_MEM::Allocator<int>(&a) == RT_MEM::Allocator<double>(&a)) << "equal when the pools are";
    EXPECT_FALSE(RT_MEM::Allocator<int>(&a) == RT_MEM::Allocator<int>(&b));
    EXPECT_TRUE(RT_MEM::Allocator<int>() == RT_MEM::Allocator<int>(nullptr));
    {
        RT_MEM::Vector<int> cells(1000, 7, RT_MEM::Allocator<int>(&a));
        RT_MEM::Map<int, int> map{std::less<int>(), RT_MEM::Allocator<std::pair<const int, int>>(&b)};
        for (int i = 0; i < 100; ++i)
            map.emplace(i, i * i);
        EXPECT_GE(a.bytes(), 1000 * sizeof(int));
        EXPECT_GT(b.bytes(), 0u);
        EXPECT_EQ(map.at(9), 81);
        RT_MEM::Vector<int> copy(cells);
        EXPECT_EQ(copy.get_allocator().pool(), &a) << "a copy stays on the source's pool";
    }
    EXPECT_EQ(a.bytes(), 0u);
    EXPECT_EQ(b.bytes(), 0u);
}

} // namespace

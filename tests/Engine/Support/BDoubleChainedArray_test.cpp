#include "Engine/Support/BDoubleChainedArray.h"

#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "../MultiTestPool.h"

namespace {

struct Item {
    std::int32_t value = 7;
};

using Pool = BDoubleChainedArray<Item>;

class BDoubleChainedArrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
};

// Slot indexes along the list, head to tail; checks the back links and the count on the way.
std::vector<int> order(const Pool& pool)
{
    std::vector<int> slots;
    const Item* prev = nullptr;
    for (Item* r = pool.head; r != nullptr; r = Pool::Next(r)) {
        EXPECT_EQ(Pool::Prev(r), prev);
        EXPECT_FALSE(Pool::IsFree(r));
        slots.push_back(Pool::PoolIndex(r));
        prev = r;
    }
    EXPECT_EQ(pool.tail, prev);
    EXPECT_EQ(pool.count, static_cast<int>(slots.size()));
    return slots;
}

TEST_F(BDoubleChainedArrayTest, RecordsFillWholeCacheLinesAndStartFreeWithTheirInitialValues)
{
    Pool small(5);
    ASSERT_EQ(small.capacity, 5);
    for (int i = 0; i < 5; ++i) {
        Item* r = small.At(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % 64, 0u);
        EXPECT_TRUE(Pool::IsFree(r));
        EXPECT_EQ(Pool::PoolIndex(r), i);
        EXPECT_EQ(Pool::Next(r), nullptr);
        EXPECT_EQ(r->value, 7);
    }
    EXPECT_EQ(small.At(5), nullptr);
    EXPECT_EQ(small.At(-1), nullptr);
    EXPECT_EQ(reinterpret_cast<char*>(small.At(1)) - reinterpret_cast<char*>(small.At(0)), 64);

    // A payload of several lines: its trailer follows it inside the record's own units.
    BDoubleChainedArray<BNoteEvent> notes(3);
    const auto stride = reinterpret_cast<char*>(notes.At(1)) - reinterpret_cast<char*>(notes.At(0));
    EXPECT_EQ(stride % 64, 0);
    EXPECT_GE(static_cast<std::size_t>(stride), sizeof(BNoteEvent) + sizeof(BDoubleChainedArray<BNoteEvent>::Trailer));
    EXPECT_EQ(notes.At(2)->channel, -1);
    EXPECT_FLOAT_EQ(notes.At(2)->volume, 1.0f);
}

TEST_F(BDoubleChainedArrayTest, InsertingIntoAnEmptyPoolTakesSlotZeroWhateverBeforeIs)
{
    Pool pool(4);
    Item* stray = pool.At(3); // a free record, not in the list
    Item* r = pool.Insert(stray);
    ASSERT_EQ(r, pool.At(0));
    EXPECT_EQ(pool.head, r);
    EXPECT_EQ(pool.tail, r);
    EXPECT_EQ(pool.searchStart, 1);
    EXPECT_TRUE(pool.modified);
    EXPECT_EQ(order(pool), (std::vector<int>{0}));
}

TEST_F(BDoubleChainedArrayTest, AppendAndInsertBeforeKeepTheCallersOrder)
{
    Pool pool(8);
    Item* a = pool.Insert(nullptr);          // slot 0
    Item* b = pool.Insert(nullptr);          // slot 1, tail
    Item* c = pool.Insert(a);                // slot 2, new head
    Item* d = pool.Insert(b);                // slot 3, between a and b
    Item* e = pool.Insert(nullptr);          // slot 4, tail
    ASSERT_TRUE(a && b && c && d && e);
    EXPECT_EQ(pool.head, c);
    EXPECT_EQ(pool.tail, e);
    EXPECT_EQ(order(pool), (std::vector<int>{2, 0, 3, 1, 4}));
}

TEST_F(BDoubleChainedArrayTest, AFullPoolAnswersNullAndChangesNothing)
{
    Pool pool(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(pool.Insert(nullptr), nullptr);
    // Taking the last slot wraps the search to the start.
    EXPECT_EQ(pool.searchStart, 0);
    pool.modified = false;
    EXPECT_EQ(pool.Insert(nullptr), nullptr);
    EXPECT_EQ(pool.Insert(pool.head), nullptr);
    EXPECT_EQ(pool.count, 4);
    EXPECT_FALSE(pool.modified);
    EXPECT_EQ(order(pool), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(BDoubleChainedArrayTest, TheSearchWrapsToTheLowestFreeSlotBelowItsStart)
{
    Pool pool(6);
    for (int i = 0; i < 6; ++i)
        pool.Insert(nullptr);
    pool.Remove(pool.At(4));
    ASSERT_EQ(Pool::PoolIndex(pool.Insert(nullptr)), 4);
    ASSERT_EQ(pool.searchStart, 5);
    pool.Remove(pool.At(2));
    pool.Remove(pool.At(1));
    // Slot 5 is taken, so the first pass finds nothing; the second takes the lowest free slot.
    Item* r = pool.Insert(nullptr);
    EXPECT_EQ(Pool::PoolIndex(r), 1);
    EXPECT_EQ(pool.searchStart, 2);
    EXPECT_EQ(order(pool), (std::vector<int>{0, 3, 5, 4, 1}));
}

TEST_F(BDoubleChainedArrayTest, RemovalRelinksNeighboursAtEveryPosition)
{
    struct Case {
        const char* name;
        int removed;
        std::vector<int> rest;
    };
    const Case cases[] = {
        {"head", 0, {1, 2}},
        {"middle", 1, {0, 2}},
        {"tail", 2, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pool pool(4);
        for (int i = 0; i < 3; ++i)
            pool.Insert(nullptr);
        Item* r = pool.At(c.removed);
        pool.Remove(r);
        EXPECT_TRUE(Pool::IsFree(r));
        EXPECT_EQ(Pool::Next(r), nullptr);
        EXPECT_EQ(Pool::Prev(r), nullptr);
        EXPECT_EQ(order(pool), c.rest);
    }
}

TEST_F(BDoubleChainedArrayTest, RemovingTheLastRecordOrClearingEmptiesThePool)
{
    Pool pool(4);
    Item* only = pool.Insert(nullptr);
    pool.Remove(only);
    EXPECT_EQ(pool.head, nullptr);
    EXPECT_EQ(pool.tail, nullptr);
    EXPECT_EQ(pool.count, 0);
    pool.Remove(only); // a stale second removal leaves the count at 0
    EXPECT_EQ(pool.count, 0);

    for (int i = 0; i < 4; ++i)
        pool.Insert(nullptr);
    pool.Clear();
    EXPECT_EQ(pool.head, nullptr);
    EXPECT_EQ(pool.count, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Pool::IsFree(pool.At(i)));
        EXPECT_EQ(Pool::Next(pool.At(i)), nullptr);
    }
    // Every slot is usable again.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(pool.Insert(nullptr), nullptr);
    EXPECT_EQ(pool.Insert(nullptr), nullptr);
}

TEST_F(BDoubleChainedArrayTest, GrowingAddsFreeSlotsAndShrinkingReleasesThem)
{
    BPoolMem* mem = BPoolMem::globalPoolMem;
    const auto bytesBefore = mem->GetBytesInUse();
    {
        Pool pool(16);
        std::vector<Item*> kept;
        for (int i = 0; i < 16; ++i)
            kept.push_back(pool.Insert(nullptr));
        ASSERT_TRUE(pool.ReAlloc(48, nullptr));
        EXPECT_EQ(pool.capacity, 48);
        for (int i = 16; i < 48; ++i) {
            ASSERT_NE(pool.At(i), nullptr);
            EXPECT_EQ(Pool::PoolIndex(pool.At(i)), i);
            EXPECT_TRUE(Pool::IsFree(pool.At(i)));
            EXPECT_EQ(pool.At(i)->value, 7);
        }
        // Records in use stay where they were.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pool.At(i), kept[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Pool::PoolIndex(pool.Insert(nullptr)), 16);
        const auto bytesGrown = mem->GetBytesInUse();

        pool.Clear();
        ASSERT_TRUE(pool.ReAlloc(16, nullptr));
        EXPECT_EQ(pool.capacity, 16);
        EXPECT_LT(mem->GetBytesInUse(), bytesGrown);
        for (int i = 0; i < 16; ++i) {
            Item* r = pool.Insert(nullptr);
            ASSERT_NE(r, nullptr);
            EXPECT_LT(Pool::PoolIndex(r), 16);
        }
        EXPECT_EQ(pool.Insert(nullptr), nullptr);
    }
    EXPECT_EQ(mem->GetBytesInUse(), bytesBefore);
}

TEST_F(BDoubleChainedArrayTest, ShrinkingInsideASliceNeverSearchesAboveTheNewCapacity)
{
    Pool pool(8);
    ASSERT_TRUE(pool.ReAlloc(24, nullptr)); // slices of 8 and 16
    for (int i = 0; i < 20; ++i)
        pool.Insert(nullptr);
    pool.Clear();
    ASSERT_TRUE(pool.ReAlloc(12, nullptr)); // keeps both slices, slots 12..23 out of reach
    EXPECT_EQ(pool.capacity, 12);
    EXPECT_EQ(pool.At(12), nullptr);
    EXPECT_LT(pool.searchStart, 12);
    for (int i = 0; i < 12; ++i) {
        Item* r = pool.Insert(nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_LT(Pool::PoolIndex(r), 12);
    }
    EXPECT_EQ(pool.Insert(nullptr), nullptr);

    pool.Clear();
    ASSERT_TRUE(pool.ReAlloc(0, nullptr));
    EXPECT_EQ(pool.slices, nullptr);
    EXPECT_EQ(pool.Insert(nullptr), nullptr);
}

TEST_F(BDoubleChainedArrayTest, APoolWithoutStorageAnswersNull)
{
    Pool pool;
    EXPECT_EQ(pool.capacity, 0);
    EXPECT_EQ(pool.Insert(nullptr), nullptr);
    // Growing from nothing makes the first slice.
    ASSERT_TRUE(pool.ReAlloc(3, nullptr));
    EXPECT_EQ(Pool::PoolIndex(pool.Insert(nullptr)), 0);
}

// The audio thread keeps taking and returning records while the control thread grows the pool
// through synced jobs: it must never see a half-linked slice, and it reaches the new slots.
TEST_F(BDoubleChainedArrayTest, GrowingThroughAJobWhileTheAudioThreadUsesThePool)
{
    SyncedThreadingJobManager manager;
    Pool pool(16);
    std::atomic<int> highestSlot{-1};
    std::atomic<int> faults{0};
    constexpr int kFinal = 64;

    tessora::test::AudioThreadRunner audio(manager, [&] {
        audioSide([&] {
            // Fill what is free, then walk the list, then drop the oldest half.
            while (Item* r = pool.Insert(nullptr)) {
                const int slot = Pool::PoolIndex(r);
                if (slot >= pool.capacity || r != pool.At(slot))
                    faults.fetch_add(1);
                if (slot > highestSlot.load(std::memory_order_relaxed))
                    highestSlot.store(slot, std::memory_order_relaxed);
            }
            int walked = 0;
            for (Item* r = pool.head; r != nullptr; r = Pool::Next(r))
                ++walked;
            if (walked != pool.count || pool.count != pool.capacity)
                faults.fetch_add(1);
            for (int i = pool.count / 2; i > 0; --i)
                pool.Remove(pool.head);
        });
    });
    ASSERT_TRUE(manager.IsProcessingActive()); // the jobs below run on the audio thread
    for (int n = 24; n <= kFinal; n += 8)
        ASSERT_TRUE(pool.ReAlloc(n, &manager));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (highestSlot.load() < kFinal - 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    audio.Stop();

    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(highestSlot.load(), kFinal - 1);
    EXPECT_EQ(pool.capacity, kFinal);
    for (int i = 0; i < kFinal; ++i)
        EXPECT_EQ(Pool::PoolIndex(pool.At(i)), i);
}

// Shrinking while the audio thread takes records: the dropped slices are unlinked between its
// blocks and freed afterwards, never under its feet; while it holds a record of a slice that
// would go, the shrink is refused and the pool keeps its capacity. (Dropped slices used to be
// freed at once, from the control thread, whatever the audio thread was walking.)
TEST_F(BDoubleChainedArrayTest, ShrinkingThroughAJobWhileTheAudioThreadUsesThePool)
{
    BPoolMem* mem = BPoolMem::globalPoolMem;
    SyncedThreadingJobManager manager;
    Pool pool(8);
    for (int n = 16; n <= 64; n += 8)
        ASSERT_TRUE(pool.ReAlloc(n, nullptr)); // slices of 8 each
    const auto bytesFull = mem->GetBytesInUse();
    std::atomic<bool> keep{true};
    std::atomic<int> faults{0};

    tessora::test::AudioThreadRunner audio(manager, [&] {
        audioSide([&] {
            // Take every free record and check it is in reach; walk the list; give all back
            // unless told to keep them.
            while (Item* r = pool.Insert(nullptr)) {
                const int slot = Pool::PoolIndex(r);
                if (slot >= pool.capacity || r != pool.At(slot) || r->value != 7)
                    faults.fetch_add(1);
            }
            int walked = 0;
            for (Item* r = pool.head; r != nullptr; r = Pool::Next(r))
                walked += r->value == 7 ? 1 : 0;
            if (walked != pool.count || pool.count != pool.capacity)
                faults.fetch_add(1);
            if (!keep.load())
                pool.Clear();
        });
    });
    ASSERT_TRUE(manager.IsProcessingActive());

    // Every slot is held: nothing may go.
    EXPECT_FALSE(pool.ReAlloc(8, &manager));
    EXPECT_EQ(pool.capacity, 64);
    EXPECT_EQ(mem->GetBytesInUse(), bytesFull);

    keep.store(false);
    audio.AwaitBlocks(2);
    for (int n = 56; n >= 8; n -= 16)
        ASSERT_TRUE(pool.ReAlloc(n, &manager)) << n;
    audio.AwaitBlocks(2);
    audio.Stop();

    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(pool.capacity, 8);
    EXPECT_LT(mem->GetBytesInUse(), bytesFull);
    EXPECT_EQ(pool.At(8), nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Pool::PoolIndex(pool.At(i)), i);
}

} // namespace

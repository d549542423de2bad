/*
 * Checks a storage that exposes a stretch of another storage as if it were whole. Positions count
 * from the window's start, and reads and writes are cut at its end. The window works at the inner
 * storage's current position, so the tests place that before they call init(). A seek that leaves
 * the window shows in getState().
 */
#include "gp/RangeLimitingStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gp/MemoryStorage.h"

using OV::GP::IStorage;
using OV::GP::MemoryStorage;
using OV::GP::RangeLimitingStorage;

namespace {

// 200 bytes of inner data (value = index) with a window of 50 bytes from 100.
struct Window : testing::Test {
    void SetUp() override
    {
        for (int i = 0; i < 200; ++i)
            data[i] = static_cast<unsigned char>(i);
        inner.init(IStorage::eAccessReadWrite, data, sizeof data);
        // init() refuses an inner storage that is positioned before the window.
        inner.seek64(100, IStorage::eSeekBegin);
        // Passing false leaves ownership with the fixture; range is declared after inner and so is
        // destroyed first.
        ASSERT_TRUE(range.init(100, 50, &inner, false));
    }
    unsigned char data[200];
    MemoryStorage inner;
    RangeLimitingStorage range;
};

} // namespace

TEST_F(Window, ReadsStopAtTheWindowEnd)
{
    // Moving the inner storage moves the window's position too: 140 leaves 10 bytes up to the end
    // at 150.
    inner.seek64(140, IStorage::eSeekBegin);
    unsigned char out[20] = {};
    EXPECT_EQ(range.read(out, 20), 10u);
    EXPECT_EQ(out[0], 140);
    EXPECT_EQ(out[9], 149);
    EXPECT_EQ(range.read(out, 1), 0u);
}

TEST_F(Window, WritesStayInsideTheWindow)
{
    // 45 is inner position 145, so 5 of the 20 bytes fit.
    range.seek64(45, IStorage::eSeekBegin);
    const unsigned char fill[20] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(range.write(fill, 20), 5u);
    EXPECT_EQ(data[149], 0xEE);
    EXPECT_EQ(data[150], 150); // the neighbour after the window is untouched
    EXPECT_EQ(range.write(fill, 1), 0u);
}

TEST_F(Window, SeeksCountFromTheWindow)
{
    range.seek64(10, IStorage::eSeekEnd);
    EXPECT_EQ(range.getPos64(), 40);
    EXPECT_EQ(range.getState(), IStorage::eStateGood);

    range.seek64(0, IStorage::eSeekEnd);
    EXPECT_EQ(range.getPos64(), 50);
    EXPECT_EQ(range.getState(), IStorage::eStateEnd);

    range.seek64(-1, IStorage::eSeekBegin);
    EXPECT_EQ(range.getState(), IStorage::eStateError);
    // 51 back from the end is one before the start.
    range.seek64(51, IStorage::eSeekEnd);
    EXPECT_EQ(range.getState(), IStorage::eStateError);

    // A valid seek is enough to go on after an error.
    range.seek64(5, IStorage::eSeekBegin);
    range.seek64(-3, IStorage::eSeekCurrent);
    EXPECT_EQ(range.getPos64(), 2);

    // The inner storage can go further than the window: the window reports it as outside.
    range.seek64(60, IStorage::eSeekBegin);
    EXPECT_EQ(range.getState(), IStorage::eStateError);
    EXPECT_EQ(range.getPos64(), -1);
}

TEST(RangeLimitingStorage, WithoutLengthOnlyTheStartBounds)
{
    unsigned char data[32] = {};
    MemoryStorage inner;
    inner.init(IStorage::eAccessRead, data, sizeof data);
    inner.seek64(8, IStorage::eSeekBegin);
    RangeLimitingStorage range;
    // A length of 0 sets no end: 32 - 8 = 24 bytes remain, and position 20 is inner 28 with 4
    // left.
    ASSERT_TRUE(range.init(8, 0, &inner, false));
    range.seek64(0, IStorage::eSeekEnd);
    EXPECT_EQ(range.getPos64(), 24);
    unsigned char out[8];
    range.seek64(20, IStorage::eSeekBegin);
    EXPECT_EQ(range.read(out, 8), 4u);
}

TEST(RangeLimitingStorage, InitFailsOutsideTheWindowAndReleasesAnOwnedInner)
{
    unsigned char data[16] = {};
    auto* owned = new MemoryStorage;
    owned->init(IStorage::eAccessRead, data, sizeof data);
    RangeLimitingStorage range;
    // init() takes the inner storage over even when it fails, so the test does not delete it.
    EXPECT_FALSE(range.init(4, 4, owned, true)); // position 0 lies before the window
    EXPECT_FALSE(range.isOpen());
    EXPECT_FALSE(range.init(0, 4, nullptr, false));

    auto* kept = new MemoryStorage;
    kept->init(IStorage::eAccessRead, data, sizeof data);
    EXPECT_TRUE(range.init(0, 4, kept, true)); // released by the destructor
    EXPECT_EQ(range.getAccessMode(), IStorage::eAccessRead);
}

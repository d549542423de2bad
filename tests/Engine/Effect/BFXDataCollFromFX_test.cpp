#include "Engine/Effect/BFXDataCollFromFX.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Collection fills the hidden half; the block start publishes it and clears the next one.
TEST(BFXDataCollFromFXTest, TheHalfJustFilledBecomesTheOneRead)
{
    BFXDataCollBoostane collector;
    EXPECT_EQ(collector.GetType(), BFXDataCollector::kCollectsFromEffect);
    collector.DoStart();
    collector.Collect(0, 0.5f);
    collector.Collect(1, 0.25f);
    collector.Collect(2, 9.0f); // no third value
    EXPECT_EQ(collector.Get(0), 0.0f) << "not published before the next block starts";
    collector.DoStart();
    EXPECT_EQ(collector.Get(0), 0.5f);
    EXPECT_EQ(collector.Get(1), 0.25f);
    EXPECT_EQ(collector.Get(2), 0.0f);

    // A block without collection publishes zeros, not the values of two blocks ago.
    collector.DoStart();
    collector.DoStart();
    EXPECT_EQ(collector.Get(0), 0.0f);
    EXPECT_EQ(collector.Get(1), 0.0f);

    collector.Collect(0, 0.75f);
    collector.Reset();
    collector.DoStart();
    EXPECT_EQ(collector.Get(0), 0.0f);
}

TEST(BFXDataCollFromFXTest, ADestroyedCollectorLeavesItsRing)
{
    BFXDataCollectorSList ring;
    BFXDataCollLimiter first;
    auto second = std::make_unique<BFXDataCollBusComp>();
    BFXDataCollFBComp third;
    ring.push_front(third);
    ring.push_front(*second);
    ring.push_front(first);
    second.reset();
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(&ring.front(), &first);
    EXPECT_EQ(&*std::next(ring.begin()), &third);
    ring.clear();
}

} // namespace

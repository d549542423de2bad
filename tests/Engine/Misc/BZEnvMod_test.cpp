#include "Engine/Misc/BZEnvMod.h"

#include "Engine/BZoneLevelEnv.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../MultiTestPool.h"

namespace {

class ZEnvModTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override
    {
        const BZoneLevelEnvSegment points[] = {
            {100, 0.0f, 0.0f}, {500, 1.0f, 0.25f}, {900, 0.5f, -0.125f}, {2000, 0.0f, 0.0f}};
        ASSERT_TRUE(env.SetEnv(points, 4));
        mod.env = &env;
    }
    BZoneLevelEnv env;
    BZEnvMod mod;
};

TEST_F(ZEnvModTest, FindsTheSegmentHoldingAPosition)
{
    struct Row {
        int current;
        int pos;
        int segment;
    } rows[] = {
        {0, 50, 0},      // before the first point
        {0, 100, 0},     {0, 499, 0},   {0, 500, 1},   {0, 1999, 2},
        {0, 2000, 3},    {0, 1 << 30, 3}, // the last segment runs to the end
        {2, 150, 0},     // searched again from the start
        {3, 700, 1},     {-1, 950, 2},  {-1, 20, 0},
    };
    for (const Row& row : rows) {
        mod.segment = row.current;
        EXPECT_EQ(mod.FindSegment(row.pos), row.segment) << "from " << row.current << " at " << row.pos;
    }
    mod.env = nullptr;
    EXPECT_EQ(mod.FindSegment(600), 0);
}

TEST_F(ZEnvModTest, ChangeStartPosReseatsTheEnvelope)
{
    // Seated in the segment it already names, it still takes that segment's curve.
    env.segments[0].curve = 0.125f;
    mod.ChangeStartPos(300);
    EXPECT_EQ(mod.segment, 0);
    EXPECT_FALSE(mod.segmentChanged);
    EXPECT_NEAR(mod.curveFactor, std::exp(2.0f), std::exp(2.0f) * 0.003f);

    mod.positionFrac = 0.5f;
    mod.ChangeStartPos(600);
    EXPECT_EQ(mod.position, 600);
    EXPECT_EQ(mod.positionFrac, 0.0f);
    EXPECT_EQ(mod.segment, 1);
    EXPECT_TRUE(mod.segmentChanged);
    EXPECT_NEAR(mod.curveFactor, std::exp(4.0f), std::exp(4.0f) * 0.003f);

    // From a reverse offset the position counts back.
    mod.segmentChanged = false;
    mod.SetReverseOffset(1000);
    mod.ChangeStartPos(200);
    EXPECT_EQ(mod.position, 800);
    EXPECT_EQ(mod.segment, 1);
    EXPECT_FALSE(mod.segmentChanged);
    mod.ChangeStartPos(-1500);
    EXPECT_EQ(mod.position, 2500);
    EXPECT_EQ(mod.segment, 3);
    EXPECT_TRUE(mod.segmentChanged);
    EXPECT_FLOAT_EQ(mod.curveFactor, 1.0f);
}

TEST_F(ZEnvModTest, SpeedLockIsTheEnvelopesAndNoneWithoutOne)
{
    EXPECT_TRUE(mod.IsZoneLevelEnv());
    env.speedLock = true;
    EXPECT_TRUE(mod.IsSpeedLocked());
    env.speedLock = false;
    EXPECT_FALSE(mod.IsSpeedLocked());
    mod.env = nullptr;
    EXPECT_FALSE(mod.IsSpeedLocked());
}

} // namespace

/*
 * Drives BZEnvMod over small hand-built envelopes and checks both its internal position and the
 * values it emits. A test binds the envelope, seats the modulator with Reset or ChangeStartPos,
 * then asks for blocks, each of which writes its levels first and leaves the position advanced for
 * the next one. The modulator and its envelope record share state: loop, release point and pending
 * edits are set on the record and take effect through the modulator's later calls. The last test
 * covers a modulator with no envelope or with one that has no points.
 */
#include "Engine/Misc/BZEnvMod.h"

#include "Engine/Model/BZoneLevelEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../MultiTestPool.h"

namespace {

// Fixture for seating: its tests look at position, segment and curve factor directly and generate
// no blocks.
class ZEnvModTest : public ::testing::Test {
protected:
    // Runs once before the first fixture object is built, so the pool is in place by the time
    // SetUp calls SetEnv.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override
    {
        // Each point is a frame, a level and the curve towards the next point. Segment n starts on
        // point n and ends just before point n + 1, so frame 499 is in segment 0 and frame 500 in
        // segment 1.
        const BZoneLevelEnvSegment points[] = {
            {100, 0.0f, 0.0f}, {500, 1.0f, 0.25f}, {900, 0.5f, -0.125f}, {2000, 0.0f, 0.0f}};
        ASSERT_TRUE(env.SetEnv(points, 4));
        mod.env = &env;
        mod.speed = 1.0f; // as the renderer's PrepareZLE sets it before each block
    }
    // The modulator keeps a plain pointer to this record. Declared first, the record is destroyed
    // last and outlives it.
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
        // The stale index is planted on purpose, -1 included: the answer must depend on the
        // position alone.
        mod.segment = row.current;
        EXPECT_EQ(mod.FindSegment(row.pos), row.segment) << "from " << row.current << " at " << row.pos;
    }
    mod.env = nullptr;
    EXPECT_EQ(mod.FindSegment(600), 0);
}

TEST_F(ZEnvModTest, ChangeStartPosReseatsTheEnvelope)
{
    // Seated in the segment it already names, it still takes that segment's curve.
    env.GetSegments()[0].curve = 0.125f;
    mod.ChangeStartPos(300);
    EXPECT_EQ(mod.segment, 0);
    EXPECT_FALSE(mod.segmentChanged);
    // The factor is exp(16 x curve): 0.125 gives exp(2), and 0.25 below gives exp(4). The
    // tolerance is relative, 0.3 percent.
    EXPECT_NEAR(mod.curveFactor, std::exp(2.0f), std::exp(2.0f) * 0.003f);

    // A fraction left over from earlier playback must not shift the new start, so seating clears
    // it.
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
    // 600 and 800 both lie in segment 1, so the move leaves the flag alone.
    EXPECT_FALSE(mod.segmentChanged);
    mod.ChangeStartPos(-1500);
    // 1000 - (-1500) = 2500, beyond the last point at 2000. That point's curve of 0 gives a factor
    // of exp(0) = 1.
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

// Runs `blocks` blocks of `frames` frames and returns every value emitted.
std::vector<float> run(BZEnvMod& mod, int blocks, int frames = 64)
{
    std::vector<float> all;
    for (int b = 0; b < blocks; ++b) {
        float values[32];
        // The marker shows which slots were written, since a block may fill fewer than it was
        // asked for. Envelope levels used with this helper must therefore never equal -99.
        std::fill(std::begin(values), std::end(values), -99.0f);
        // Generate takes the frame count from this field, so it has to be set before the call; the
        // argument is the tick count, rounded up.
        mod.blockSamples = frames;
        mod.Generate(values, (frames + 31) / 32);
        for (float v : values)
            if (v != -99.0f)
                all.push_back(v);
    }
    return all;
}

class ZEnvModRampTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    // A failed assertion here leaves only this helper, and the calling test carries on.
    void set(std::vector<BZoneLevelEnvSegment> points)
    {
        ASSERT_TRUE(env.SetEnv(points.data(), static_cast<int>(points.size())));
        mod.env = &env;
        mod.speed = 1.0f; // as the renderer's PrepareZLE sets it before each block
    }
    BZoneLevelEnv env;
    BZEnvMod mod;
};

TEST_F(ZEnvModRampTest, FollowsThePlaybackPositionOneValuePer32Frames)
{
    set({{0, 0.0f, 0.0f}, {320, 1.0f, 0.0f}, {640, 1.0f, 0.0f}});
    // At speed 1 a tick moves 32 of the 320 rising frames, or 0.1. The modulated row alternates 64
    // frames (0.2) and 16 frames (0.05), reading its inputs from the start again in each block.
    struct Row {
        const char* name;
        float speed;
        std::vector<float> speedInput; // per 32 frames; empty: none
        std::vector<float> expected;
    } rows[] = {
        {"speed 1", 1.0f, {}, {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}},
        {"speed 2", 2.0f, {}, {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
        {"speed modulated", 1.0f, {2.0f, 0.5f}, {0.0f, 0.2f, 0.25f, 0.45f, 0.5f, 0.7f}},
        // A speed that is not a number holds the position instead of losing it.
        {"speed not a number", std::numeric_limits<float>::quiet_NaN(), {}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        mod.SetReverseOffset(0);
        mod.Reset(0);
        mod.speed = row.speed;
        mod.speedInput = row.speedInput.empty() ? nullptr : const_cast<float*>(row.speedInput.data());
        const std::vector<float> values = run(mod, 3);
        ASSERT_EQ(values.size(), row.expected.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], row.expected[i], 1e-5f) << "value " << i;
    }
}

TEST_F(ZEnvModRampTest, BlocksThatAreNoMultipleOf32KeepTheTickGrid)
{
    set({{0, 0.0f, 0.0f}, {320, 1.0f, 0.0f}, {640, 1.0f, 0.0f}});
    mod.Reset(0);
    // 48 + 48 + 48 frames: values at frames 0, 32, 64, 96 and 128, whatever the block split.
    std::vector<float> values = run(mod, 3, 48);
    const std::vector<float> expected = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-5f);
}

TEST_F(ZEnvModRampTest, CurvesBendRisingAndFallingSegmentsAlike)
{
    // With k = 16 x 0.25 = 4 the midpoint fraction is (e^2 - 1) / (e^4 - 1) = 0.1192. A falling
    // segment uses the complement, 0.8808, so a positive curve sags to the same level of 0.1192 in
    // both directions.
    struct Row {
        float from, to, curve;
        float fraction; // of the way from `from` to `to` at the midpoint
    } rows[] = {
        {0.0f, 1.0f, 0.0f, 0.5f},
        {0.0f, 1.0f, 0.0005f, 0.5f}, // |16 x curve| below 0.01 is straight
        {0.0f, 1.0f, 0.25f, 0.1192f},
        {1.0f, 0.0f, 0.25f, 0.8808f},
        {0.0f, 1.0f, -0.25f, 0.8808f},
        {1.0f, 0.0f, -0.25f, 0.1192f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to << " curve " << row.curve);
        set({{0, row.from, row.curve}, {64, row.to, 0.0f}, {128, row.to, 0.0f}});
        // Frame 32 is the middle of the 64-frame segment, and a 32-frame block emits the level
        // there before moving on.
        mod.Reset(32);
        const std::vector<float> values = run(mod, 1, 32);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_NEAR(values[0], row.from + (row.to - row.from) * row.fraction, 0.01f);
    }
}

TEST_F(ZEnvModRampTest, StartPositionsCountBackFromTheReverseOffsetAndNeverBelowZero)
{
    set({{0, 0.0f, 0.0f}, {1000, 1.0f, 0.0f}, {2000, 1.0f, 0.0f}});
    mod.SetReverseOffset(1000);
    mod.Reset(200);
    EXPECT_EQ(mod.position, 800);
    EXPECT_EQ(mod.segment, 0);
    EXPECT_NEAR(run(mod, 1).front(), 0.8f, 1e-5f);

    mod.SetReverseOffset(0);
    mod.Reset(-100);
    EXPECT_NEAR(run(mod, 1).front(), 0.0f, 1e-6f);
    // The negative start counts as 0 once the block runs: the position ends at 0 + 64, not at -100
    // + 64.
    EXPECT_EQ(mod.position, 64);
}

TEST_F(ZEnvModRampTest, NoteOffJumpsToTheReleasePointWhenThereIsOne)
{
    set({{0, 0.0f, 0.0f}, {1000, 1.0f, 0.0f}, {3000, 0.5f, 0.0f}, {4000, -1.0f, 0.0f}});
    mod.Reset(100);
    mod.Terminate(0);
    EXPECT_TRUE(mod.released);
    EXPECT_EQ(mod.position, 100) << "no release point: only the flag";

    env.releaseSegment = 2;
    mod.Reset(100);
    mod.Terminate(0);
    EXPECT_EQ(mod.position, 3000);
    EXPECT_EQ(mod.segment, 2);
    EXPECT_TRUE(mod.segmentChanged);
    EXPECT_NEAR(run(mod, 1).front(), 0.5f, 1e-5f);
}

TEST_F(ZEnvModRampTest, ALoopWrapsOnlyBeforeTheReleasePoint)
{
    set({{0, 0.0f, 0.0f}, {2000, 1.0f, 0.0f}, {4000, 0.0f, 0.0f}});
    env.loopActive = true;
    env.loopStart = 320;
    env.loopLength = 320;
    env.releaseSegment = 1;
    mod.Reset(0);
    int highest = 0;
    // 40 blocks of 64 frames are 2560 frames, enough to run well past the loop end at 640 if
    // nothing wrapped. The bounds below allow one block of slack at either end.
    for (int b = 0; b < 40; ++b) {
        run(mod, 1);
        highest = std::max(highest, mod.position);
    }
    EXPECT_LE(highest, 640 + 64);
    EXPECT_GE(mod.position, 320 - 64);
    EXPECT_FALSE(mod.IsFinished()) << "a looping envelope never ends";

    // Past the release point the loop no longer holds it.
    mod.Terminate(0);
    EXPECT_EQ(mod.position, 2000);
    run(mod, 40);
    // The position keeps counting beyond the last point at 4000, reaching 4560.
    EXPECT_EQ(mod.position, 2000 + 40 * 64);
}

TEST_F(ZEnvModRampTest, ConstantAnswersFollowTheSegment)
{
    set({{0, 0.5f, 0.0f}, {1000, 0.5f, 0.0f}, {2000, -1.0f, 0.0f}, {3000, -1.0f, 0.0f}});
    mod.Reset(100);
    EXPECT_FALSE(mod.StaysConstant()) << "not on the last point";
    run(mod, 1);
    EXPECT_TRUE(mod.WasConstant()) << "a flat segment";
    EXPECT_FLOAT_EQ(mod.GetConstVal(), 0.5f);

    mod.ChangeStartPos(1500);
    // A fresh segment change alone makes WasConstant answer false, so it is cleared to let the
    // slope decide.
    mod.segmentChanged = false;
    EXPECT_FALSE(mod.WasConstant()) << "a falling segment";
    EXPECT_FALSE(mod.IsFinished()) << "before note-off";
    mod.Terminate(0);
    EXPECT_FALSE(mod.IsFinished()) << "a level above the floor is still ahead";

    mod.ChangeStartPos(3500);
    EXPECT_EQ(mod.segment, 3);
    // Finished needs both the earlier note-off and a level of -1 with nothing higher ahead.
    EXPECT_TRUE(mod.IsFinished());
    EXPECT_TRUE(mod.StaysConstant());
    env.loopActive = true;
    // A loop could still carry the position away from the last point.
    EXPECT_FALSE(mod.StaysConstant());
    env.loopActive = false;
    env.update = 1;
    EXPECT_FALSE(mod.StaysConstant()) << "an edited envelope re-seats at the next block";
    run(mod, 1);
    EXPECT_EQ(env.update, 0);
    // Taking up an edit clears the record's flag and reports a segment change even though the
    // points are the same, so this block does not count as constant.
    EXPECT_TRUE(mod.segmentChanged);
    EXPECT_FALSE(mod.WasConstant());
}

TEST(ZEnvModWithoutEnvelope, GeneratesNothingAndStaysAtZero)
{
    BZEnvMod mod;
    float values[2] = {7.0f, 7.0f};
    mod.blockSamples = 64;
    mod.Reset(0);
    mod.Generate(values, 2);
    // The buffer is left untouched, so a caller has to use GetConstVal, which gives 0 here.
    EXPECT_EQ(values[0], 7.0f);
    EXPECT_TRUE(mod.StaysConstant());
    EXPECT_TRUE(mod.WasConstant());
    EXPECT_EQ(mod.GetConstVal(), 0.0f);
    EXPECT_FALSE(mod.IsFinished());
    BZoneLevelEnv empty; // a record without points
    mod.env = &empty;
    EXPECT_TRUE(mod.StaysConstant());
    mod.Generate(values, 2);
    EXPECT_EQ(values[0], 7.0f);
}

} // namespace

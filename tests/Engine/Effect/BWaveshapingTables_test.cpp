// The shared waveshaping table set: its lookup format, the listed sample points and shapes of the
// curves the models read, and the index range of getTable.

#include "Engine/Effect/BWaveshapingTables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace WT = OV::DSP::WaveshapingTables;

TEST(WaveshapingTables, GetTableCoversExactlyTheFiftyEightCurves)
{
    // Pointers are collected, so two indices that led to the same table would leave the set
    // smaller than kCurveCount.
    std::set<const WT::Pair*> seen;
    for (int k = 0; k < WT::kCurveCount; ++k) {
        const WT::Pair* c = WT::getTable(k);
        ASSERT_NE(c, nullptr) << k;
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(WT::kCurveCount));
    // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int literal.
    for (int bad : {58, -1, 1000, -2147483647 - 1})
        EXPECT_EQ(WT::getTable(bad), nullptr) << bad;
}

TEST(WaveshapingTables, EveryCurveIsStoredReadyForLookup)
{
    for (int k = 0; k < WT::kCurveCount; ++k) {
        const WT::Pair* c = WT::getTable(k);
        // An entry holds the step to its right-hand neighbour, so a lookup can interpolate from
        // one entry alone. The comparison is exact: a slope must be this very float difference,
        // not a separately rounded number.
        for (int i = 0; i < 255; ++i)
            ASSERT_EQ(c[i].fSlope, c[i + 1].fValue - c[i].fValue) << k << ":" << i;
        // The last entry has no right-hand neighbour and repeats the slope before it, which
        // decides how the curve goes on past the table.
        EXPECT_EQ(c[255].fSlope, c[254].fSlope) << k;
    }
}

TEST(WaveshapingTables, CurvesInUseMatchTheirListedValues)
{
    struct Row {
        int curve;
        int index;
        float value;
    };
    // Curve 0 is sampled most densely around index 128, where it crosses zero and changes fastest.
    const Row rows[] = {
        {0, 0, -0.666199f},  {0, 16, -0.657654f},  {0, 32, -0.646698f},   {0, 64, -0.61795f},
        {0, 96, -0.562805f}, {0, 112, -0.487762f}, {0, 120, -0.340057f},  {0, 124, -0.188293f},
        {0, 126, -0.0965271f}, {0, 127, -0.0485229f}, {0, 128, 0.0f},    {0, 129, 0.0483398f},
        {0, 130, 0.0958252f}, {0, 132, 0.185547f},  {0, 136, 0.330872f},  {0, 144, 0.468933f},
        {0, 160, 0.543396f}, {0, 192, 0.599792f},  {0, 224, 0.629639f},   {0, 240, 0.641022f},
        {0, 255, 0.649353f},
        {7, 0, 0.0409582f},  {7, 64, 0.0669575f},  {7, 120, 0.143493f},   {7, 126, 0.158228f},
        {7, 128, 0.163491f}, {7, 130, 0.168936f},  {7, 136, 0.186373f},   {7, 192, 0.401813f},
        {7, 255, 0.758547f},
        {8, 0, 0.899302f},   {8, 64, 0.882105f},   {8, 120, 0.751034f},   {8, 126, 0.729644f},
        {8, 128, 0.722343f}, {8, 130, 0.714963f},  {8, 136, 0.692359f},   {8, 192, 0.492798f},
        {8, 255, 0.457151f},
        {9, 0, 0.924589f},   {9, 64, 0.837547f},   {9, 120, 0.625334f},   {9, 126, 0.601207f},
        {9, 128, 0.593216f}, {9, 130, 0.58526f},   {9, 136, 0.561631f},   {9, 192, 0.382622f},
        {9, 255, 0.350634f},
        {10, 0, 0.326045f},  {10, 64, 0.382184f},  {10, 120, 0.562443f},  {10, 126, 0.583897f},
        {10, 128, 0.591042f}, {10, 130, 0.59818f}, {10, 136, 0.619539f},  {10, 192, 0.807594f},
        {10, 255, 0.899692f},
    };
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(WT::getTable(r.curve)[r.index].fValue, r.value) << r.curve << ":" << r.index;
}

TEST(WaveshapingTables, CurvesInUseHaveTheirShapes)
{
    struct Row {
        int curve;
        bool rising;
        bool flatTop;
    };
    for (const Row& r : {Row{0, true, true}, Row{7, true, false}, Row{8, false, true}, Row{9, false, true},
                         Row{10, true, true}}) {
        const WT::Pair* c = WT::getTable(r.curve);
        // A zero first slope means that inputs below index 0 hold the first value.
        EXPECT_EQ(c[0].fSlope, 0.0f) << r.curve;
        // Equality is allowed, so flat stretches pass in both rising and falling curves.
        for (int i = 0; i < 255; ++i)
            ASSERT_TRUE(r.rising ? c[i].fSlope >= 0.0f : c[i].fSlope <= 0.0f) << r.curve << ":" << i;
        if (r.flatTop) {
            EXPECT_EQ(c[254].fSlope, 0.0f) << r.curve;
        }
    }
    // The clipper is steepest just below its centre; the power valve steepest near the top and
    // still rising at its end.
    const WT::Pair* clip = WT::getTable(0);
    const WT::Pair* power = WT::getTable(7);
    int steepClip = 0, steepPower = 0;
    for (int i = 0; i < 255; ++i) {
        // The strict comparison keeps the lower index when two slopes tie.
        steepClip = clip[i].fSlope > clip[steepClip].fSlope ? i : steepClip;
        steepPower = power[i].fSlope > power[steepPower].fSlope ? i : steepPower;
    }
    EXPECT_EQ(steepClip, 127);
    EXPECT_NEAR(clip[127].fSlope, 0.0485f, 1e-4f);
    EXPECT_GE(steepPower, 224);
    EXPECT_NEAR(power[255].fSlope, 0.00612f, 1e-5f);
}

TEST(WaveshapingTables, LookupHoldsFlatEndsAndContinuesSlopedOnes)
{
    const WT::Pair* clip = WT::getTable(0);
    EXPECT_FLOAT_EQ(WT::lookup(clip, -1000.0f), -0.666199f);
    EXPECT_FLOAT_EQ(WT::lookup(clip, 1000.0f), 0.649353f);
    EXPECT_EQ(WT::lookup(clip, 128.0f), 0.0f);
    // Halfway between entry 127 at -0.0485229 and entry 128 at 0, which gives about -0.02426.
    EXPECT_FLOAT_EQ(WT::lookup(clip, 127.5f), 0.5f * -0.0485229f);
    // Beyond index 255 the power valve keeps rising along its last segment.
    const WT::Pair* power = WT::getTable(7);
    // Ten steps past the end add ten slopes: 0.758547 + 0.0612 = 0.819747. The tolerance is wider
    // because the rounding of 0.00612 is multiplied by ten too.
    EXPECT_NEAR(WT::lookup(power, 265.0f), 0.758547f + 10.0f * 0.00612f, 1e-4f);
}

} // namespace

/*
 * Checks the LFO's stored wave tables and the two readers that interpolate them. Positions are
 * table indices in the first test and phases in cycles in the others, so index 1024 of 4096 is
 * phase 0.25. The tests share no state; the cubic one fills its own table, which keeps the
 * reader's accuracy apart from the stored waves' contents.
 */
#include "Engine/LFO/BLfoBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

TEST(LfoTablesTest, HoldOneBandLimitedCycleEach)
{
    // The sawtooth and rectangle jump at index 0, where a band-limited wave passes through the
    // midpoint, 0. One entry later they overshoot to about 1.179, the Gibbs peak, so neither table
    // stays within -1 to 1.
    struct Row {
        const char* name;
        const float* table;
        int index;
        float expected;
    } rows[] = {
        {"sine", BLfoBase::wfTable_sin, 0, 0.0f},       {"sine", BLfoBase::wfTable_sin, 1024, 1.0f},
        {"sine", BLfoBase::wfTable_sin, 3072, -1.0f},   {"triangle", BLfoBase::wfTable_tri, 0, 0.0f},
        {"triangle", BLfoBase::wfTable_tri, 1024, 0.9998f}, {"triangle", BLfoBase::wfTable_tri, 512, 0.5f},
        {"triangle", BLfoBase::wfTable_tri, 3072, -0.9998f}, {"sawtooth", BLfoBase::wfTable_saw, 0, 0.0f},
        {"sawtooth", BLfoBase::wfTable_saw, 1, 1.17849f}, {"sawtooth", BLfoBase::wfTable_saw, 1024, 0.5f},
        {"sawtooth", BLfoBase::wfTable_saw, 3072, -0.5f}, {"rectangle", BLfoBase::wfTable_rect, 0, 0.0f},
        {"rectangle", BLfoBase::wfTable_rect, 1, 1.17898f}, {"rectangle", BLfoBase::wfTable_rect, 1024, 1.0f},
        {"rectangle", BLfoBase::wfTable_rect, 3072, -1.0f},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(row.table[row.index], row.expected, 5e-4f) << row.name << " at " << row.index;
    // Held to six significant digits, as the stored tables are.
    EXPECT_FLOAT_EQ(BLfoBase::wfTable_saw[1], 1.17849f);
    EXPECT_FLOAT_EQ(BLfoBase::wfTable_rect[1], 1.17898f);
}

TEST(LfoTablesTest, ReadIsExactOnCubicsAndWrapsWholeCycles)
{
    // Third-order Lagrange through four neighbours reproduces any cubic between them.
    std::vector<float> table(BLfoBase::kTableSize);
    // The factor 1e-9 keeps the entries below about 18, where float rounding is far smaller than
    // the 1e-4 tolerance.
    const auto cubic = [](double t) { return 1e-9 * (t - 2000.0) * (t - 2100.0) * (t + 50.0) + 0.25; };
    for (int i = 0; i < BLfoBase::kTableSize; ++i)
        table[i] = static_cast<float>(cubic(i));
    // The cubic does not repeat, running from 0.46 at index 0 to about 17.3 at 4095, so the points
    // stay clear of the seam. 1000 and 4000 fall on entries, the others between them.
    for (const double t : {1000.0, 1000.25, 2047.5, 3000.875, 4000.0}) {
        const double x = t / BLfoBase::kTableSize;
        EXPECT_NEAR(BLfoBase::ReadLTable(table.data(), x), cubic(t), 1e-4) << t;
        EXPECT_NEAR(BLfoBase::ReadLTable(table.data(), x + 2.0), cubic(t), 1e-4) << t << " two cycles on";
    }
    // Across the seam the neighbours come from the table's other end.
    EXPECT_NEAR(BLfoBase::ReadLTable(BLfoBase::wfTable_sin, 1.0 - 0.5 / 4096), std::sin(-std::numbers::pi / 4096),
                1e-5);
}

TEST(LfoTablesTest, PulseReadFollowsItsWidth)
{
    // The pulse is high while the phase is below the width: at width 0.25, phase 0.125 reads 1 and
    // 0.3 reads -1. The last two rows straddle the edge at 0.49 by 0.005 each, where ripple needs
    // the wider tolerance.
    struct Row {
        float width;
        double phase;
        float expected;
        float tolerance;
    } rows[] = {
        {0.5f, 0.25, 1.0f, 1e-3f},   {0.5f, 0.75, -1.0f, 1e-3f},  {0.25f, 0.125, 1.0f, 2e-3f},
        {0.25f, 0.3, -1.0f, 2e-3f},  {0.25f, 0.9, -1.0f, 2e-3f},  {0.9f, 0.85, 1.0f, 2e-3f},
        {0.9f, 0.95, -1.0f, 2e-3f},  {0.05f, 0.02, 1.0f, 5e-3f},  {0.05f, 0.5, -1.0f, 2e-3f},
        {0.49f, 0.485, 1.0f, 5e-3f}, {0.49f, 0.495, -1.0f, 5e-3f},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(BLfoBase::ReadLTable_rect(row.phase, row.width), row.expected, row.tolerance)
            << "width " << row.width << " at " << row.phase;

    // Within 0.01 of a half the square table is read itself; at 0.49 its edge has moved.
    for (const float width : {0.5f, 0.495f, 0.505f, 0.4905f})
        EXPECT_EQ(BLfoBase::ReadLTable_rect(0.3, width), BLfoBase::ReadLTable(BLfoBase::wfTable_rect, 0.3)) << width;
    // Phase 0.3 is on the high part either way, so only an exact comparison tells the two reads
    // apart.
    for (const float width : {0.49f, 0.51f})
        EXPECT_NE(BLfoBase::ReadLTable_rect(0.3, width), BLfoBase::ReadLTable(BLfoBase::wfTable_rect, 0.3)) << width;
}

} // namespace

#include "dsp/FilterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using OV::DSP::c_arrFilter_d;
using OV::DSP::c_arrFilter_F;
using OV::DSP::FilterTable;

struct Pair {
    float F, d;
};

Pair lookup(float resonance, float note, float scale)
{
    long row = 0, column = 0;
    float rowFraction = 0.0f, columnFraction = 0.0f;
    FilterTable::getNotchFiltResCoeffs(resonance, row, rowFraction);
    FilterTable::getNotchFiltPitchCoeffs(note, column, columnFraction, scale);
    Pair p{};
    FilterTable::calcNotchFiltCoeffs(column, columnFraction, row, rowFraction, p.F, p.d);
    return p;
}

// Single-precision rounding of 10 x resonance decides the row: 0.69 lands just above 6.9.
TEST(FilterTable, ResonanceSelectsRowAndFraction)
{
    struct Case {
        float resonance;
        long row;
        float fraction;
    };
    const Case cases[] = {
        {0.69f, 66, 0.9000001f}, {0.7f, 77, 0.0f}, {0.5f, 55, 0.0f}, {0.05f, 0, 0.5f},
        {1.0f, 99, 1.0f},        {1.7f, 99, 1.0f}, {-0.3f, 0, 0.0f}, {-0.05f, 0, 0.0f},
        {NAN, 0, 0.0f},
    };
    for (const Case& c : cases) {
        long row = -7;
        float fraction = -7.0f;
        FilterTable::getNotchFiltResCoeffs(c.resonance, row, fraction);
        EXPECT_EQ(row, c.row) << c.resonance;
        EXPECT_NEAR(fraction, c.fraction, 2e-7f) << c.resonance;
    }
}

TEST(FilterTable, PitchSelectsColumnAndClampsAtNyquist)
{
    struct Case {
        float note, scale;
        long column;
        float fraction;
    };
    const Case cases[] = {
        {69.0f, 2.0f / 48000.0f, 0, 0.1833333f},
        {79.0f, 2.0f / 44100.0f, 0, 0.3555514f},
        {127.0f, 2.0f / 44100.0f, 5, 0.6888345f},
        // 24 kHz and above sit at the top column.
        {138.25f, 2.0f / 48000.0f, 9, 1.0f},
        {150.0f, 2.0f / 48000.0f, 9, 1.0f},
        // No scale: the first column, never before the table.
        {69.0f, 0.0f, 0, 0.0f},
        {69.0f, -2.0f / 48000.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        long column = -7;
        float fraction = -7.0f;
        FilterTable::getNotchFiltPitchCoeffs(c.note, column, fraction, c.scale);
        EXPECT_EQ(column, c.column) << c.note;
        EXPECT_NEAR(fraction, c.fraction, 2e-5f) << c.note;
    }
}

TEST(FilterTable, CoefficientsBlendTheFourNeighbours)
{
    // Row 5 at column fraction 0.3555514 (784 Hz at 44.1 kHz).
    const Pair crossover = lookup(0.5f, 79.0f, 2.0f / 44100.0f);
    EXPECT_NEAR(crossover.F, 0.29479f * 0.3555514f, 2e-6f);
    EXPECT_NEAR(crossover.d, 0.99227f * 0.6444486f + 0.95591f * 0.3555514f, 2e-6f);
    // Row 6.9 between rows 6 and 7 at column 0.18333 (440 Hz at 48 kHz).
    const Pair between = lookup(0.69f, 69.0f, 2.0f / 48000.0f);
    const float x = 0.1833333f, y = 0.9000001f;
    EXPECT_NEAR(between.F, (1 - x) * y * 0.0f + x * (1 - y) * 0.30096f + x * y * 0.30477f, 2e-6f);
    EXPECT_NEAR(between.d,
                (1 - x) * (1 - y) * 0.78587f + x * (1 - y) * 0.77299f + (1 - x) * y * 0.58928f + x * y * 0.59101f,
                2e-6f);
    // Full resonance is undamped below the top column; at and above Nyquist both are 1.
    EXPECT_EQ(lookup(1.0f, 69.0f, 2.0f / 48000.0f).d, 0.0f);
    EXPECT_EQ(lookup(1.3f, 100.0f, 2.0f / 48000.0f).d, 0.0f);
    for (float resonance : {0.0f, 0.35f, 0.69f, 1.0f}) {
        const Pair top = lookup(resonance, 140.0f, 2.0f / 48000.0f);
        EXPECT_FLOAT_EQ(top.F, 1.0f) << resonance;
        EXPECT_FLOAT_EQ(top.d, 1.0f) << resonance;
    }
}

// The undamped row is the exact coefficient 2 sin(pi c / 20); the top column is 1 in both tables.
TEST(FilterTable, UndampedRowAndTopColumn)
{
    for (int c = 0; c < 10; ++c)
        EXPECT_NEAR(c_arrFilter_F[110 + c], 2.0 * std::sin(3.14159265358979 * c / 20.0), 1e-7) << c;
    for (int r = 0; r <= 10; ++r) {
        EXPECT_EQ(c_arrFilter_F[11 * r + 10], 1.0f) << r;
        EXPECT_EQ(c_arrFilter_d[11 * r + 10], 1.0f) << r;
        EXPECT_EQ(c_arrFilter_F[11 * r], 0.0f) << r;
    }
}

// Sweeping pitch or resonance finely, the blend meets every table entry on the grid and never
// jumps between neighbouring points: a wrong neighbour or weight shows as a step at a grid line.
TEST(FilterTable, SweepsAreContinuousAndMeetTheGrid)
{
    float steepest = 0.0f; // per table unit, along rows and columns, both tables
    for (int r = 0; r <= 10; ++r)
        for (int c = 0; c <= 10; ++c)
            for (const float* t : {c_arrFilter_F, c_arrFilter_d}) {
                if (c < 10)
                    steepest = std::max(steepest, std::fabs(t[11 * r + c + 1] - t[11 * r + c]));
                if (r < 10)
                    steepest = std::max(steepest, std::fabs(t[11 * r + c + 11] - t[11 * r + c]));
            }
    const float scale = 2.0f / 48000.0f;
    auto columnOf = [&](float note) {
        long column = 0;
        float fraction = 0.0f;
        FilterTable::getNotchFiltPitchCoeffs(note, column, fraction, scale);
        return static_cast<float>(column) + fraction;
    };
    for (float resonance : {0.0f, 0.23f, 0.5f, 0.69f, 0.7f, 0.95f, 1.0f}) {
        Pair last = lookup(resonance, 20.0f, scale);
        float lastColumn = columnOf(20.0f);
        for (float note = 20.01f; note < 145.0f; note += 0.01f) {
            const Pair now = lookup(resonance, note, scale);
            const float moved = columnOf(note) - lastColumn;
            ASSERT_LE(std::fabs(now.F - last.F), steepest * moved + 1e-5f) << resonance << " " << note;
            ASSERT_LE(std::fabs(now.d - last.d), steepest * moved + 1e-5f) << resonance << " " << note;
            last = now;
            lastColumn += moved;
        }
    }
    // Resonance sweeps at a note whose column is whole (2 f / fs = 0.5 at 12 kHz).
    const float note = 69.0f + 12.0f * std::log2(12000.0f / 440.0f);
    for (int r = 0; r <= 10; ++r) {
        const Pair onGrid = lookup(0.1f * static_cast<float>(r), note, scale);
        EXPECT_NEAR(onGrid.F, c_arrFilter_F[11 * r + 5], 2e-5f) << r;
        EXPECT_NEAR(onGrid.d, c_arrFilter_d[11 * r + 5], 2e-5f) << r;
    }
    Pair last = lookup(0.0f, 100.0f, scale);
    for (int i = 1; i <= 1000; ++i) {
        const Pair now = lookup(0.001f * static_cast<float>(i), 100.0f, scale);
        ASSERT_LE(std::fabs(now.F - last.F), steepest * 0.01f + 1e-5f) << i;
        ASSERT_LE(std::fabs(now.d - last.d), steepest * 0.01f + 1e-5f) << i;
        last = now;
    }
}

} // namespace

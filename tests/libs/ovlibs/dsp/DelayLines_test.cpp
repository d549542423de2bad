// The two delay lines over a shared buffer: the digital line with its wrapped cubic read, and the
// tape line with its quadratic write spreading, its three read variants and its in-place read
// filter. Buffers have exact sizes so that the address sanitizer catches any step past them.
#include "dsp/CubicInterpolation.h"
#include "dsp/DelayLineVariableLength.h"
#include "dsp/DelayLineVariableSpeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using OV::DSP::AlignedFloatVector;
using OV::DSP::cubicInterp;
using OV::DSP::DelayLineVariableLength;
using OV::DSP::DelayLineVariableSpeed;

AlignedFloatVector ramp(std::size_t n)
{
    AlignedFloatVector b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<float>((i * 7) % 11) - 3.0f + 0.1f * static_cast<float>(i);
    return b;
}

TEST(CubicInterpolation, ExactOnQuadraticsAndPassesItsKnots)
{
    const auto q = [](float t) { return 0.5f * t * t - 2.0f * t + 1.0f; };
    for (const float d : {0.0f, 0.25f, 0.5f, 0.9f})
        EXPECT_NEAR(cubicInterp(q(-1.0f), q(0.0f), q(1.0f), q(2.0f), d), q(d), 1e-6f) << d;
    EXPECT_EQ(cubicInterp(1.0f, 2.0f, 3.0f, 4.0f, 0.0f), 2.0f);
}

TEST(DelayLineVariableLength, ConstructedEmptyReadsZeroUntilSized)
{
    DelayLineVariableLength own;
    EXPECT_EQ(&own.buffer, &own.ownStorage);
    EXPECT_EQ(own.interpolation, 1);
    EXPECT_EQ(own.readRoutine, nullptr);
    EXPECT_EQ(own.readCubicInterp(-3.5), 0.0f);
    EXPECT_EQ(own.read(-1.0), 0.0f) << "no read routine yet";
    own.write(1.0f); // nothing to write into
    own.advance();

    AlignedFloatVector shared = ramp(10);
    DelayLineVariableLength line(shared);
    EXPECT_EQ(&line.buffer, &shared);
    EXPECT_TRUE(line.ownStorage.empty());
    line.setSize(12); // more than the buffer holds
    EXPECT_EQ(line.size, 10);
}

// Rows: write index and offset; the read point lands at p, with the four neighbours the explicit
// wrap gives (the length is 10, not a power of two).
TEST(DelayLineVariableLength, CubicReadWrapsExplicitlyAtBothEnds)
{
    AlignedFloatVector b = ramp(10);
    DelayLineVariableLength line(b);
    line.setSize(10);
    line.interpolation = 2;
    line.readRoutine = &DelayLineVariableLength::readCubicInterp;
    struct Row { int writeIndex; double offset; int im1, i0, i1, i2; float d; };
    const Row rows[] = {
        {5, -0.75, 3, 4, 5, 6, 0.25f},   // inside
        {0, -9.75, 9, 0, 1, 2, 0.25f},   // at 0: left neighbour from the end
        {0, -1.5, 7, 8, 9, 0, 0.5f},     // at size - 2: y2 from the start
        {3, -3.75, 8, 9, 0, 1, 0.25f},   // at size - 1: y1, y2 from the start
        {9, 0.5, 8, 9, 0, 1, 0.5f},      // p >= size wraps down first
        {2, -12.75, 8, 9, 0, 1, 0.25f},  // beyond one length still lands inside
    };
    for (const Row& r : rows) {
        line.writeIndex = r.writeIndex;
        const float expected = cubicInterp(b[r.im1], b[r.i0], b[r.i1], b[r.i2], r.d);
        EXPECT_FLOAT_EQ(line.read(r.offset), expected) << r.writeIndex << " " << r.offset;
    }
}

// Lengths below four: every neighbour wraps inside the buffer (the explicit wrap would take
// positions 1 and 2 of a shorter one).
TEST(DelayLineVariableLength, TinyLengthsReadInsideTheBuffer)
{
    for (const int n : {1, 2, 3}) {
        AlignedFloatVector b = ramp(static_cast<std::size_t>(n));
        DelayLineVariableLength line(b);
        line.setSize(n);
        const auto at = [&](int i) { return b[static_cast<std::size_t>(((i % n) + n) % n)]; };
        EXPECT_FLOAT_EQ(line.readCubicInterp(-0.5), cubicInterp(at(n - 2), at(n - 1), at(n), at(n + 1), 0.5f)) << n;
    }
}

TEST(DelayLineVariableLength, ReadOnASampleReturnsItWithoutInterpolation)
{
    AlignedFloatVector b = ramp(10);
    b[5] = std::numeric_limits<float>::infinity(); // any interpolation through it would be NaN
    DelayLineVariableLength line(b);
    line.setSize(10);
    line.writeIndex = 7;
    EXPECT_EQ(line.readCubicInterp(-3.0), b[4]);
    EXPECT_EQ(line.readCubicInterp(-1.0), b[6]);
    // A tiny negative offset at index 0 rounds up to the size: it reads position 0, inside.
    line.writeIndex = 0;
    EXPECT_EQ(line.readCubicInterp(-1e-20), b[0]);
    EXPECT_EQ(line.readCubicInterp(std::numeric_limits<double>::quiet_NaN()), b[0]);
}

TEST(DelayLineVariableLength, WriteReadAdvanceDelaysByTheOffset)
{
    AlignedFloatVector b(37, 0.0f);
    DelayLineVariableLength line(b);
    line.setSize(37);
    line.readRoutine = &DelayLineVariableLength::readCubicInterp;
    std::vector<float> out;
    for (int n = 0; n < 200; ++n) {
        line.write(static_cast<float>(n));
        out.push_back(line.read(-20.0));
        line.advance();
    }
    for (int n = 20; n < 200; ++n)
        ASSERT_EQ(out[n], static_cast<float>(n - 20)) << n;
    EXPECT_EQ(line.writeIndex, 200 % 37);
    line.writeIndex = 37; // an index equal to the size writes at 0
    line.write(-1.0f);
    EXPECT_EQ(b[0], -1.0f);
    EXPECT_EQ(line.writeIndex, 0);
    line.reset();
    EXPECT_EQ(line.writeIndex, 0);
}

// A tape line of `length` positions over an exact-size buffer.
struct TapeLine {
    explicit TapeLine(int length, float fill = 0.0f) : buffer(length, fill), line(buffer)
    {
        line.setLength(length);
        std::fill(buffer.begin(), buffer.end(), fill);
    }
    AlignedFloatVector buffer;
    DelayLineVariableSpeed line;
};

TEST(DelayLineVariableSpeed, ConstructionZeroesTheBufferAndSetsTheUnitSpeedFilter)
{
    AlignedFloatVector b(16, 5.0f);
    DelayLineVariableSpeed line(b);
    for (float f : b)
        EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(line.position, 0.0);
    EXPECT_EQ(line.mask, 0);
    for (double i : line.incrementHistory)
        EXPECT_EQ(i, 1.0);
    for (float y : line.inputHistory)
        EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(line.antiAliasFilter.damp, 1.4f);
    EXPECT_EQ(line.antiAliasFilter.factor, 0.5f);
    EXPECT_FLOAT_EQ(line.antiAliasFilter.g, 4.137807f);
    EXPECT_FLOAT_EQ(line.antiAliasFilter.a1, 0.04181585f);
    EXPECT_FLOAT_EQ(line.antiAliasFilter.a2, 0.1730259f);
    EXPECT_FLOAT_EQ(line.antiAliasFilter.a3, 0.7159479f);
    line.setLength(12); // not a power of two: the largest one below
    EXPECT_EQ(line.mask, 7);

    DelayLineVariableSpeed empty; // own, empty storage: reads 0, writes nothing
    empty.advance(2.0);
    empty.write(1.0f);
    EXPECT_EQ(empty.read(1.0), 0.0f);
}

TEST(DelayLineVariableSpeed, AdvanceSplitsThePositionAndShiftsTheHistory)
{
    TapeLine t(16);
    auto& l = t.line;
    struct Row { double inc; int integer; double fraction; int steps; };
    const Row rows[] = {{0.75, 0, 0.75, 0}, {0.5, 1, 0.25, 1}, {3.0, 4, 0.25, 3}, {12.5, 0, 0.75, 12}, {0.0, 0, 0.75, 0}};
    double prevIncr = 1.0;
    for (const Row& r : rows) {
        const int prevInt = l.integerPosition;
        const double prevFrac = l.fraction;
        l.advance(r.inc);
        EXPECT_EQ(l.previousIntegerPosition, prevInt);
        EXPECT_EQ(l.previousFraction, prevFrac);
        EXPECT_EQ(l.increment, r.inc);
        EXPECT_EQ(l.integerPosition, r.integer) << r.inc;
        EXPECT_DOUBLE_EQ(l.fraction, r.fraction) << r.inc;
        EXPECT_EQ(l.steps, r.steps) << r.inc;
        EXPECT_DOUBLE_EQ(l.position, r.integer + r.fraction);
        EXPECT_EQ(l.incrementHistory[0], r.inc);
        EXPECT_EQ(l.incrementHistory[1], prevIncr);
        prevIncr = r.inc;
    }
}

// Positions each write changed, from a buffer of NaN (every written value is finite).
std::vector<int> writtenPositions(TapeLine& t, float x)
{
    t.line.write(x);
    std::vector<int> w;
    for (int i = 0; i <= t.line.mask; ++i)
        if (!std::isnan(t.buffer[i])) {
            w.push_back(i);
            t.buffer[i] = std::numeric_limits<float>::quiet_NaN();
        }
    return w;
}

TEST(DelayLineVariableSpeed, HalfSpeedWritesEveryOtherSample)
{
    TapeLine t(64, std::numeric_limits<float>::quiet_NaN());
    std::vector<std::size_t> counts;
    for (int n = 0; n < 12; ++n) {
        counts.push_back(writtenPositions(t, 1.0f).size());
        t.line.advance(0.5);
    }
    // Nothing before the first advance; then a crossing on every second advance.
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST(DelayLineVariableSpeed, TripleSpeedWritesThreePositionsOnTheParabola)
{
    TapeLine t(64, std::numeric_limits<float>::quiet_NaN());
    // A quadratic input is reproduced exactly by the parabola through the last three inputs: input
    // n is written at the head, the positions behind it take the input at n - s/3.
    const auto x = [](double n) { return static_cast<float>(0.01 * n * n - 0.3 * n + 2.0); };
    for (int n = 0; n < 8; ++n) {
        const std::vector<int> w = writtenPositions(t, x(n));
        if (n >= 3) {
            ASSERT_EQ(w.size(), 3u) << n;
        }
        t.line.advance(3.0);
    }
    for (int n = 8; n < 12; ++n) {
        t.line.write(x(n));
        for (int j = 0; j < 3; ++j) {
            const float got = t.buffer[(t.line.integerPosition - j) & t.line.mask];
            EXPECT_NEAR(got, x(n - j / 3.0), 1e-5f) << n << " " << j;
        }
        t.line.advance(3.0);
    }
}

TEST(DelayLineVariableSpeed, ZeroIncrementBeforeAMoveWritesNoNaN)
{
    TapeLine t(32);
    for (int n = 0; n < 4; ++n) {
        t.line.write(1.0f);
        t.line.advance(1.0);
    }
    t.line.write(2.0f);
    t.line.advance(0.0); // the head stops: two inputs at one time
    t.line.write(3.0f);
    t.line.advance(1.0);
    t.line.write(4.0f);
    t.line.advance(std::numeric_limits<double>::infinity()); // counts as 0
    t.line.write(5.0f);
    for (float f : t.buffer)
        ASSERT_TRUE(std::isfinite(f));
}

// The tape rule: with speed v and distance D the delay heard is D / v samples.
TEST(DelayLineVariableSpeed, DelayHeardIsDistanceOverSpeed)
{
    struct Row { double speed, distance; int variant; };
    for (const Row r : {Row{1.0, 100.0, 2}, Row{0.5, 100.0, 2}, Row{0.5, 100.0, 1}, Row{2.0, 300.0, 2}, Row{1.0, 64.0, 0}}) {
        TapeLine t(1024);
        t.line.setInterpolation(r.variant);
        const double w = 2.0 * M_PI * 50.0 / 48000.0;
        const int delay = static_cast<int>(r.distance / r.speed);
        double err = 0.0;
        for (int n = 0; n < 4000; ++n) {
            t.line.write(static_cast<float>(std::sin(w * n)));
            const float y = t.line.read(r.distance);
            t.line.advance(r.speed);
            if (n > delay + 200)
                err = std::max(err, std::fabs(y - std::sin(w * (n - delay))));
        }
        EXPECT_LT(err, 0.02) << "speed " << r.speed << " variant " << r.variant;
    }
}

struct ReadFixture {
    // 64 positions of alternating sign, so that the low-pass changes every sample it filters.
    ReadFixture() : t(64)
    {
        for (int i = 0; i < 64; ++i)
            t.buffer[i] = (i % 2 ? 1.0f : -1.0f) * (1.0f + 0.01f * static_cast<float>(i));
    }
    std::vector<int> filteredBy(double distance, double inc)
    {
        t.line.advance(inc);
        const AlignedFloatVector before = t.buffer;
        t.line.readCubicInterp(distance);
        std::vector<int> changed;
        for (int i = 0; i < 64; ++i)
            if (t.buffer[i] != before[i])
                changed.push_back(i);
        return changed;
    }
    TapeLine t;
};

TEST(DelayLineVariableSpeed, ReadFiltersWhatTheReadHeadEntered)
{
    ReadFixture f;
    for (int n = 0; n < 30; ++n)
        f.filteredBy(20.0, 1.0);
    // Unchanged distance after an advance of 1: h = 1, m = 1, one new position two ahead.
    const int b = f.t.line.integerPosition + 1 - 20;
    EXPECT_EQ(f.filteredBy(20.0, 1.0), (std::vector<int>{(b + 2) & 63}));
    EXPECT_EQ(f.t.line.antiAliasFilter.x, 1.0f);
    // The read head jumps 21 positions ahead: only the last 15 are filtered, at a fifth of Nyquist.
    const int b2 = f.t.line.integerPosition + 1 - 0;
    std::vector<int> expected;
    for (int i = -12; i <= 2; ++i)
        expected.push_back((b2 + i) & 63);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(f.filteredBy(0.0, 1.0), expected);
    EXPECT_EQ(f.t.line.antiAliasFilter.x, 0.2f);
    // Reading at half a position per sample: no filtering, m = 1.
    f.filteredBy(0.0, 0.5);
    EXPECT_TRUE(f.filteredBy(0.0, 0.5).size() <= 1u);
    EXPECT_EQ(f.t.line.antiAliasFilter.x, 1.0f);
    // Reading backwards (distance grows faster than the head moves) filters nothing.
    EXPECT_TRUE(f.filteredBy(10.0, 1.0).empty());
}

TEST(DelayLineVariableSpeed, ReadVariantsAtAPointBehindTheHead)
{
    TapeLine t(64);
    for (int i = 0; i < 64; ++i)
        t.buffer[i] = 0.5f * static_cast<float>(i) - 0.01f * static_cast<float>(i * i);
    auto& l = t.line;
    const AlignedFloatVector b = t.buffer;
    struct Row { int variant; double position, distance; float expected; };
    const Row rows[] = {
        {0, 20.9, 10.0, b[10]},                                            // nearest truncates 10.9
        {1, 20.25, 10.0, b[10] + (b[11] - b[10]) * 0.25f},
        {2, 20.25, 10.0, cubicInterp(b[9], b[10], b[11], b[12], 0.25f)},
        {2, 3.25, 3.0, cubicInterp(b[63], b[0], b[1], b[2], 0.25f)},       // wraps by masking
        {1, 2.5, 3.0, b[63] + (b[0] - b[63]) * 0.5f},                      // b < 0 wraps
        {2, 5.0, 200.0, b[61]},                                            // beyond the length: -195 is 61
        {7, 20.0, 10.0, 0.0f},                                             // unknown variant reads 0
    };
    for (const Row& r : rows) {
        l.reset();
        l.setInterpolation(r.variant);
        l.position = r.position;
        l.previousDistance = r.distance - 100.0; // the read head moved back: nothing filtered
        EXPECT_FLOAT_EQ(l.read(r.distance), r.expected) << r.variant << " at " << r.position - r.distance;
        if (r.variant <= 2) {
            EXPECT_EQ(l.previousDistance, r.distance);
        }
    }
    EXPECT_EQ(t.buffer, b) << "no read filtered";
}

TEST(DelayLineVariableSpeed, ResetAndInterpolationChangeClearTheirState)
{
    TapeLine t(32);
    auto& l = t.line;
    for (int n = 0; n < 9; ++n) {
        l.write(1.0f + n);
        l.readCubicInterp(4.0);
        l.advance(1.3);
    }
    l.setInterpolation(1);
    EXPECT_EQ(l.interpolation, 1);
    for (float y : l.inputHistory)
        EXPECT_EQ(y, 0.0f);
    for (double i : l.incrementHistory)
        EXPECT_EQ(i, 1.0);
    EXPECT_NE(l.position, 0.0) << "positions stay";
    l.write(2.0f);
    l.reset();
    EXPECT_EQ(l.position, 0.0);
    EXPECT_EQ(l.integerPosition, 0);
    EXPECT_EQ(l.fraction, 0.0);
    EXPECT_EQ(l.steps, 0);
    EXPECT_EQ(l.previousReadPosition, 0.0);
    EXPECT_EQ(l.previousReadIndex, 0);
    EXPECT_EQ(l.previousDistance, 0.0);
    EXPECT_EQ(l.increment, 0.0);
    EXPECT_EQ(l.antiAliasFilter.ic1eq, 0.0f);
    EXPECT_EQ(l.antiAliasFilter.ic2eq, 0.0f);
    EXPECT_EQ(l.inputHistory[0], 0.0f);
    EXPECT_EQ(l.incrementHistory[2], 1.0);
    EXPECT_EQ(l.mask, 31) << "the length stays";
}

} // namespace

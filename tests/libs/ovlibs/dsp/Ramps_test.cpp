// LinearRamp and OnePoleGlide: the fades of the delay and effect units. A ramp reaches its target
// in its length and reports done once; a glide covers 95 % of a step in the time it was made for.
#include "dsp/LinearRamp.h"
#include "dsp/OnePoleGlide.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using OV::DSP::LinearRamp;
using OV::DSP::OnePoleGlide;

template <typename T>
int samplesToFinish(LinearRamp<T>& r, int limit)
{
    for (int n = 1; n <= limit; ++n) {
        r.advance();
        if (!r.isActive())
            return n;
    }
    return -1;
}

struct RampCase {
    const char* name;
    double length;
    double from;
    double to;
};

// Rows cover ramps long enough to land within the threshold and short ones whose last step is
// larger than the threshold (these used to stop one step short and stay active for ever).
const RampCase kRampCases[] = {
    {"80ms@44k1", 3528.0, 0.0, 1.0},
    {"100ms@48k", 4800.0, 1.0, 0.0},
    {"2ms@44k1", 88.2, 1.0, 0.0},
    {"2ms@48k", 96.0, 0.0, 1.0},
    {"3samples", 3.0, 0.0, 1.0},
    {"1sample", 1.0, 0.5, -0.5},
};

template <typename T>
void checkRamp(const RampCase& c)
{
    LinearRamp<T> r;
    r.setTo(static_cast<T>(c.from));
    r.setLength(static_cast<T>(c.length), T(0.001));
    EXPECT_EQ(r.total, static_cast<int>(std::lround(c.length)));
    r.start(static_cast<T>(c.to));
    EXPECT_TRUE(r.isActive());
    EXPECT_FALSE(r.done.load());
    T previous = r.current;
    int n = 0;
    bool monotonic = true;
    while (r.isActive() && n < 100000) {
        r.advance();
        ++n;
        if ((c.to > c.from && r.current < previous) || (c.to < c.from && r.current > previous))
            monotonic = false;
        previous = r.current;
    }
    EXPECT_TRUE(monotonic);
    EXPECT_FALSE(r.isActive());
    EXPECT_EQ(r.current, static_cast<T>(c.to));
    EXPECT_LE(n, r.total + 1);
    // It ends early by the samples the threshold spans.
    EXPECT_GE(n, static_cast<int>(c.length * (1.0 - 0.001)) - 2);
    EXPECT_TRUE(r.takeDone());
    EXPECT_FALSE(r.takeDone()) << "done is reported once";
}

TEST(LinearRamp, ReachesItsTargetInItsLengthAndReportsDoneOnce)
{
    for (const auto& c : kRampCases) {
        SCOPED_TRACE(c.name);
        checkRamp<float>(c);
        checkRamp<double>(c);
    }
}

TEST(LinearRamp, StartAtTheCurrentValueStartsNothingAndSettleJumps)
{
    LinearRamp<float> r;
    r.setLength(100.0f, 0.001f);
    r.setTo(0.25f);
    r.start(0.25f);
    EXPECT_FALSE(r.isActive());
    r.advance();
    EXPECT_FALSE(r.takeDone());

    r.start(1.0f);
    for (int i = 0; i < 10; ++i)
        r.advance();
    EXPECT_GT(r.current, 0.25f);
    EXPECT_LT(r.current, 1.0f);
    r.settle();
    EXPECT_EQ(r.current, 1.0f);
    EXPECT_FALSE(r.isActive());
    EXPECT_TRUE(r.takeDone());

    // A restart mid-way goes from where the ramp is, over the full length again.
    r.start(0.0f);
    for (int i = 0; i < 50; ++i)
        r.advance();
    r.start(1.0f);
    EXPECT_EQ(samplesToFinish(r, 1000), 100);
    EXPECT_EQ(r.current, 1.0f);
}

TEST(LinearRamp, CopyKeepsValuesAndFlags)
{
    LinearRamp<double> r;
    r.setLength(10.0, 0.001);
    r.start(1.0);
    r.advance();
    LinearRamp<double> c(r);
    EXPECT_EQ(c.current, r.current);
    EXPECT_TRUE(c.isActive());
    EXPECT_EQ(samplesToFinish(c, 100), samplesToFinish(r, 100));
}

TEST(OnePoleGlide, CoversNinetyFivePercentInItsTimeThenLandsExactly)
{
    for (const double fs : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(fs);
        OnePoleGlide<double> g;
        const int n5ms = static_cast<int>(5.0 * fs / 1000.0);
        g.coefficient = OnePoleGlide<double>::coefficientFor95PercentIn(5.0 * fs / 1000.0);
        g.threshold = 0.001;
        g.current = 1.0;
        g.start(0.0);
        EXPECT_TRUE(g.active);
        for (int i = 0; i < n5ms; ++i)
            g.advance();
        EXPECT_NEAR(g.current, 0.05, 0.002);
        int n = 0;
        while (g.active && n < 100000) {
            g.advance();
            ++n;
        }
        EXPECT_EQ(g.current, 0.0);
        EXPECT_TRUE(g.takeDone());
        EXPECT_FALSE(g.takeDone());

        OnePoleGlide<float> f;
        f.current = 0.5f;
        f.start(0.5f);
        EXPECT_FALSE(f.active) << "no glide to the value it holds";
    }
}

} // namespace

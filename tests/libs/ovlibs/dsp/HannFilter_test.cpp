// The Hann filter: its recursive output against the direct Hann-weighted sum over long runs
// (across many renewals of its sums), its ring and period rules, and the set-up its two users
// give it.
#include "dsp/HannFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using OV::DSP::HannFilter;

// (1/N) sum_{j<N} x[n-j] (1 - cos(2 pi j / N)), inputs before the start taken as 0.
double direct(const std::vector<double>& x, std::size_t n, int N)
{
    double acc = 0.0;
    for (int j = 0; j < N && static_cast<std::size_t>(j) <= n; ++j)
        acc += x[n - j] * (1.0 - std::cos(2.0 * std::numbers::pi * j / N));
    return acc / N;
}

struct HannCase {
    const char* name;
    int window;
    int period; // 0: the default rule
    std::size_t frames;
};

class HannFilterDirect : public testing::TestWithParam<HannCase> {};

TEST_P(HannFilterDirect, RecursiveOutputEqualsTheDirectSum)
{
    const HannCase c = GetParam();
    HannFilter f(c.window);
    if (c.period > 0)
        f.setPeriod(c.period);
    std::vector<double> x(c.frames);
    std::uint32_t seed = 99u;
    for (std::size_t n = 0; n < c.frames; ++n) {
        seed = seed * 1664525u + 1013904223u;
        // Noise on a large offset: the recursion's rounding errors would grow without the renewals.
        x[n] = 1000.0 + static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
    double worst = 0.0;
    for (std::size_t n = 0; n < c.frames; ++n) {
        const double y = f.process(x[n]);
        if (n % 13 == 0 || n + 200 > c.frames)
            worst = std::max(worst, std::fabs(y - direct(x, n, f.windowSize())));
    }
    EXPECT_LT(worst, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Windows, HannFilterDirect,
                         testing::Values(HannCase{"w1", 1, 0, 1000}, HannCase{"w7", 7, 0, 20000},
                                         HannCase{"w32", 32, 0, 50000}, HannCase{"w128_limiterPeriod", 128, 44100, 200000},
                                         HannCase{"w100_period250", 100, 250, 50000}),
                         [](const testing::TestParamInfo<HannCase>& i) { return std::string(i.param.name); });

TEST(HannFilter, RingPeriodAndOffsetRules)
{
    HannFilter f;
    EXPECT_EQ(f.windowSize(), 32);
    EXPECT_EQ(f.ringSize(), 64);
    EXPECT_EQ(f.period(), 32);
    EXPECT_EQ(f.offset(), 0);

    f.setWindowSize(64);
    EXPECT_EQ(f.ringSize(), 128);
    EXPECT_EQ(f.period(), 64);
    f.setWindowSize(32); // the largest window stays the period
    EXPECT_EQ(f.period(), 64);
    EXPECT_EQ(f.offset(), 32);
    f.setWindowSize(63);
    EXPECT_EQ(f.ringSize(), 64);
    f.setWindowSize(0); // no empty window
    EXPECT_EQ(f.windowSize(), 1);
    EXPECT_EQ(f.ringSize(), 2);

    // The limiter's set-up: window 32 with a period of 44100, then one second at its rate.
    HannFilter g(32);
    g.setPeriod(44100);
    EXPECT_EQ(g.period(), 44100);
    EXPECT_EQ(g.offset(), 44068);
    g.setWindowSize(256);
    g.setPeriod(96000);
    EXPECT_EQ(g.offset(), 96000 - 256);
    g.setPeriod(10); // never shorter than the window
    EXPECT_EQ(g.period(), 256);
    EXPECT_EQ(g.offset(), 0);
}

// The block form keeps its sums in registers: it must give process()'s outputs bit for bit, over
// runs of any length and across renewals.
TEST(HannFilter, BlockFormEqualsTheSampleForm)
{
    HannFilter bySample(128), byBlock(128);
    bySample.setPeriod(300);
    byBlock.setPeriod(300);
    std::uint32_t seed = 5u;
    std::vector<float> x(37), y(37);
    for (int run = 0; run < 200; ++run) {
        const unsigned n = 1u + static_cast<unsigned>(run * 7 % 37);
        for (unsigned i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            x[i] = static_cast<float>(seed >> 8) / 8388608.0f;
        }
        byBlock.processBlock(x.data(), y.data(), n);
        for (unsigned i = 0; i < n; ++i)
            ASSERT_EQ(y[i], static_cast<float>(bySample.process(x[i]))) << "run " << run << " frame " << i;
    }
}

TEST(HannFilter, StepReachesItsValueAfterTheWindowAndResetForgets)
{
    HannFilter f(64);
    for (int n = 0; n < 63; ++n)
        EXPECT_LT(f.process(1.0), 1.0 - 1e-6) << n;
    EXPECT_NEAR(f.process(1.0), 1.0, 1e-12); // N - 1 frames after the change
    for (int n = 0; n < 500; ++n)
        EXPECT_NEAR(f.process(1.0), 1.0, 1e-12);
    f.reset();
    EXPECT_EQ(f.process(0.0), 0.0);
}

} // namespace

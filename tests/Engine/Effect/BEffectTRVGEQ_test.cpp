#include "Engine/Effect/BEffectTRVGEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using Biquad = OV::DSP::CSL::G_EQ::Biquad;

std::vector<double> response(BEffectTRVGEQ& eq, int count)
{
    std::vector<double> values(static_cast<std::size_t>(count), -1.0);
    eq.GetMagnitudeResponse(values.data(), count);
    return values;
}

double frequencyOf(int j, int count)
{
    return std::exp2(10.0 * j / count + 4.4285);
}

TEST(BEffectTRVGEQTest, NoActiveSectionLeavesEveryValueOne)
{
    BEffectTRVGEQ eq;
    for (double v : response(eq, 64))
        EXPECT_EQ(v, 1.0);
}

// A one-pole low pass y = (1-p) x + p y[-1] has |H| = (1-p) / |1 - p e^{-iw}|: the response must
// follow it over the ten octaves, fall monotonically, and two sections must multiply.
TEST(BEffectTRVGEQTest, TheResponseIsTheProductOfTheSectionsMagnitudes)
{
    constexpr double p = 0.9;
    const Biquad lowPass{1.0 - p, 0.0, 0.0, -p, 0.0};
    BEffectTRVGEQ eq;
    eq.sampleRate = 48000.0f;
    eq.GetCore().setActiveBiquadCoeffs(0, &lowPass, 1);
    constexpr int kCount = 50;
    const std::vector<double> one = response(eq, kCount);
    for (int j = 0; j < kCount; ++j) {
        const double w = 2.0 * M_PI * frequencyOf(j, kCount) / 48000.0;
        const double expected = (1.0 - p) / std::abs(1.0 - p * std::polar(1.0, -w));
        EXPECT_NEAR(one[static_cast<std::size_t>(j)], expected, 1e-9) << j;
        if (j > 0) {
            EXPECT_LT(one[static_cast<std::size_t>(j)], one[static_cast<std::size_t>(j - 1)]);
        }
    }

    const Biquad twice[] = {lowPass, {2.0, 0.0, 0.0, 0.0, 0.0}};
    eq.GetCore().setActiveBiquadCoeffs(0, twice, 2);
    const std::vector<double> two = response(eq, kCount);
    for (int j = 0; j < kCount; ++j)
        EXPECT_NEAR(two[static_cast<std::size_t>(j)], 2.0 * one[static_cast<std::size_t>(j)], 1e-9);
}

TEST(BEffectTRVGEQTest, TheCoreHandsOutAtMostThirteenSectionsPerChannel)
{
    OV::DSP::CSL::G_EQ core;
    std::vector<Biquad> many(20, Biquad{0.5, 0.0, 0.0, 0.0, 0.0});
    core.setActiveBiquadCoeffs(1, many.data(), 20);
    core.setActiveBiquadCoeffs(7, many.data(), 3); // no such channel
    Biquad out[OV::DSP::CSL::G_EQ::kMaxSections];
    unsigned count = 99;
    core.getActiveBiquadCoeffs(1, out, count);
    EXPECT_EQ(count, 13u);
    EXPECT_EQ(out[12].b0, 0.5);
    core.getActiveBiquadCoeffs(0, out, count);
    EXPECT_EQ(count, 0u);
    core.getActiveBiquadCoeffs(7, out, count);
    EXPECT_EQ(count, 0u);
}

} // namespace

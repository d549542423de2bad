#include "dsp/ApproxUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using OV::DSP::APPROXUTIL::cos_rx5;
using OV::DSP::APPROXUTIL::sin_rx5;

constexpr double kPi = 3.14159265358979323846;

// Over the whole fitted range (and its mirror, by odd and even symmetry) the polynomials stay
// within a few 1e-4 of the library functions, and closer near 0 where filters mostly use them.
TEST(ApproxUtil, SineAndCosineFollowTheLibraryOverPlusMinusPi)
{
    double worstSin = 0.0, worstCos = 0.0;
    for (int i = -20000; i <= 20000; ++i) {
        const float x = static_cast<float>(kPi * i / 20000.0);
        const double s = sin_rx5(x), c = cos_rx5(x);
        worstSin = std::max(worstSin, std::fabs(s - std::sin(static_cast<double>(x))));
        worstCos = std::max(worstCos, std::fabs(c - std::cos(static_cast<double>(x))));
        ASSERT_EQ(sin_rx5(-x), -s) << x;
        ASSERT_EQ(cos_rx5(-x), c) << x;
        if (std::fabs(x) < 0.5f) {
            ASSERT_NEAR(s, std::sin(static_cast<double>(x)), 1e-6) << x;
            ASSERT_NEAR(c, std::cos(static_cast<double>(x)), 1e-4) << x;
        }
    }
    EXPECT_LT(worstSin, 2.5e-4);
    EXPECT_LT(worstCos, 5e-4);
    EXPECT_EQ(sin_rx5(0.0f), 0.0f);
    EXPECT_EQ(cos_rx5(0.0f), 1.0f);
    // Positive up to just short of pi: a band-pass designed from it keeps its poles inside.
    for (float x = 0.001f; x < 3.14f; x += 0.001f)
        ASSERT_GT(sin_rx5(x), 0.0f) << x;
}

TEST(ApproxUtil, FourLanesMatchTheScalarForm)
{
    alignas(16) float x[4] = {-2.5f, 0.1f, 1.7f, 3.1f}, s[4], c[4];
    sin_rx5(x, s);
    cos_rx5(x, c);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i], sin_rx5(x[i])) << i;
        EXPECT_EQ(c[i], cos_rx5(x[i])) << i;
    }
    sin_rx5(x, x); // in place
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(x[i], s[i]) << i;
}

} // namespace

// The fast exponential of the decay designs: within 0.025 % of e^x over -20 .. 20, 1 at 0, finite
// and positive at the ends of the float range, and the same on four lanes.
TEST(ApproxUtil, FastExponentialFollowsTheLibrary)
{
    using OV::DSP::APPROXUTIL::powe_0p02prec;
    double worst = 0.0;
    for (int i = -20000; i <= 20000; ++i) {
        const float x = static_cast<float>(i) / 1000.0f;
        worst = std::max(worst, std::fabs(powe_0p02prec(x) / std::exp(static_cast<double>(x)) - 1.0));
    }
    EXPECT_LT(worst, 2.5e-4);
    EXPECT_EQ(powe_0p02prec(0.0f), 1.0f);
    EXPECT_TRUE(std::isfinite(powe_0p02prec(1000.0f)));
    EXPECT_GT(powe_0p02prec(-1000.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(powe_0p02prec(NAN)));
    float lanes[4] = {-1.0f, 0.0f, 0.5f, 2.0f}, out[4];
    powe_0p02prec(lanes, out);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], powe_0p02prec(lanes[i]));
}

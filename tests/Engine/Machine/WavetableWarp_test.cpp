#include "Engine/Machine/Wavetable/WavetableWarp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

namespace wt = ov::moldari::dsp::wavetable;

TEST(WavetableWarp, LinearAndUnknownModesReturnThePhaseBitForBit)
{
    for (const int mode : {0, 14, -1, 1000}) {
        for (float t = 0.0f; t < 1.0f; t += 0.0137f)
            for (const float u : {0.0f, 0.3f, 1.0f})
                EXPECT_EQ(std::bit_cast<std::uint32_t>(wt::phaseShapping(t, static_cast<wt::WarpMode>(mode), u)),
                          std::bit_cast<std::uint32_t>(t))
                    << mode << " t " << t;
    }
}

struct Point {
    const char* what;
    wt::WarpMode mode;
    float t;
    float u;
    float expected;
    float tolerance;
};

TEST(WavetableWarp, ModesAtTheirCharacteristicPoints)
{
    const Point points[] = {
        {"sync at u=0 is the phase", wt::Sync1, 0.37f, 0.0f, 0.37f, 0.0f},
        {"sync 2 at u=0", wt::Sync2, 0.91f, 0.0f, 0.91f, 0.0f},
        {"sync at u=1 runs 16 times", wt::Sync3, 0.1f, 1.0f, std::fmod(1.6f, 1.0f), 1e-6f},
        {"PWM at u=1 reaches 1 at 1/16: 0", wt::PWM, 0.0625f, 1.0f, 0.0f, 0.0f},
        {"PWM at u=1 just before", wt::PWM, 0.06f, 1.0f, 0.96f, 1e-6f},
        {"Mirror at the fold stays below 1", wt::Mirror, 0.5f, 0.5f, 1.0f - 0.000001f / 0.50908f, 2e-6f},
        {"Quantize at 0 clamps -0.00001", wt::Quantize, 0.0f, 0.0f, 0.0f, 0.0f},
        {"Quantize u=1 below 0.25", wt::Quantize, 0.2f, 1.0f, 0.0f, 0.0f},
        {"Quantize u=1 at 0.25", wt::Quantize, 0.25f, 1.0f, 0.49999f, 1e-7f},
        {"Quantize u=1 before 0.75", wt::Quantize, 0.74f, 1.0f, 0.49999f, 1e-7f},
        {"Quantize u=1 from 0.75", wt::Quantize, 0.75f, 1.0f, 0.99999f, 1e-7f},
        {"Bend -+ at 0.5 is straight", wt::BendMinusPlus, 0.3f, 0.5f, 0.3f, 0.0f},
        {"Asym -+ at 0.5 is straight", wt::AsymMinusPlus, 0.3f, 0.5f, 0.3f, 1e-7f},
        {"Bend + full is the raised cosine", wt::BendPlus, 0.25f, 1.0f, (1.0f - std::cos(0.7853982f)) * 0.5f, 1e-6f},
        {"Bend - full is the arcsine", wt::BendMinus, 0.75f, 1.0f, (std::asin(0.5f) * 0.63661975f + 1.0f) * 0.5f,
         1e-6f},
        {"Flip at u=0.5 flips everything", wt::Flip, 0.8f, 0.5f, 0.2f, 1e-7f},
        {"Flip at u=1 flips nothing", wt::Flip, 0.8f, 1.0f, 0.8f, 0.0f},
        {"Flip at u=0 flips nothing", wt::Flip, 0.3f, 0.0f, 0.3f, 0.0f},
    };
    for (const Point& p : points)
        EXPECT_NEAR(wt::phaseShapping(p.t, p.mode, p.u), p.expected, p.tolerance) << p.what;
}

TEST(WavetableWarp, FlipAtAQuarterFlipsTheFirstHalf)
{
    for (float t = 0.0f; t < 1.0f; t += 0.01f) {
        const float expected = t < 0.5f ? 1.0f - t : t;
        EXPECT_EQ(wt::phaseShapping(t, wt::Flip, 0.25f), expected) << t;
    }
}

// The asymmetric modes meet at output phase 0.5 from both sides of their split.
TEST(WavetableWarp, AsymmetricModesAreContinuousAtTheSplit)
{
    for (const float u : {0.2f, 0.5f, 0.9f}) {
        const float v = 0.9f * u;
        const float splitPlus = 0.5f - 0.5f * v;
        const float splitMinus = 0.5f + 0.5f * v;
        EXPECT_NEAR(wt::phaseShapping(splitPlus, wt::AsymPlus, u), 0.5f, 1e-6f) << u;
        EXPECT_NEAR(wt::phaseShapping(std::nextafter(splitPlus, 0.0f), wt::AsymPlus, u), 0.5f, 1e-5f) << u;
        EXPECT_NEAR(wt::phaseShapping(splitMinus, wt::AsymMinus, u), 0.5f, 1e-6f) << u;
        EXPECT_NEAR(wt::phaseShapping(std::nextafter(splitMinus, 0.0f), wt::AsymMinus, u), 0.5f, 1e-5f) << u;
    }
}

// Every mode maps the phase into the cycle, so the oscillator's table read stays in range.
TEST(WavetableWarp, EveryModeStaysInsideTheCycle)
{
    for (int mode = 0; mode < wt::kNumWarpModes; ++mode)
        for (float u = 0.0f; u <= 1.0f; u += 0.05f)
            for (float t = 0.0f; t < 1.0f; t += 0.001f) {
                const float w = wt::phaseShapping(t, static_cast<wt::WarpMode>(mode), u);
                ASSERT_TRUE(w >= 0.0f && w <= 1.0f) << mode << " t " << t << " u " << u << " -> " << w;
            }
}

// Mirror, Quantize and Sync 1 at the values their single-precision steps give, bit for bit;
// outside the amount's range the shapes keep their own results (the kernel holds the amount).
TEST(WavetableWarp, MirrorQuantizeAndSyncToTheBit)
{
    struct Row {
        wt::WarpMode mode;
        float u;
        float t;
        float expected;
    };
    const Row rows[] = {
        {wt::Mirror, 0.0f, 0.0f, 0.0f},          {wt::Mirror, 0.0f, 0.02f, 0.24443899f},
        {wt::Mirror, 0.0f, 0.25f, 0.7277211f},   {wt::Mirror, 0.0f, 0.5f, 0.99999887f},
        {wt::Mirror, 0.0f, 0.75f, 0.7277211f},   {wt::Mirror, 0.0f, 0.999f, 0.012221793f},
        {wt::Mirror, 0.0f, 0.04091f, 0.49999887f}, {wt::Mirror, 0.0f, 0.040909998f, 0.49999994f},
        {wt::Mirror, 0.5f, 0.02f, 0.040739834f}, {wt::Mirror, 0.5f, 0.25f, 0.508916f},
        {wt::Mirror, 0.5f, 0.5f, 0.99999803f},   {wt::Mirror, 1.0f, 0.02f, 0.022221727f},
        {wt::Mirror, 1.0f, 0.25f, 0.2777716f},   {wt::Mirror, 1.0f, 0.5f, 0.99998987f},
        {wt::Mirror, 1.0f, 0.999f, 0.0011110721f},
        {wt::Quantize, 1.0f, 0.0f, 0.0f},        {wt::Quantize, 1.0f, 0.2499f, 0.0f},
        {wt::Quantize, 1.0f, 0.25f, 0.49999f},   {wt::Quantize, 1.0f, 0.74f, 0.49999f},
        {wt::Quantize, 1.0f, 0.75f, 0.99999f},   {wt::Quantize, 1.0f, 1.0f, 0.99999f},
        {wt::Quantize, 0.5f, 0.1f, 0.09943751f}, {wt::Quantize, 0.5f, 0.25f, 0.2513712f},
        {wt::Quantize, 0.5f, 0.75f, 0.7513712f}, {wt::Quantize, 0.5f, 1.0f, 0.99999f},
        {wt::Quantize, 0.0f, 0.1f, 0.099996105f}, {wt::Quantize, 0.0f, 0.0f, 0.0f},
        {wt::Quantize, 1.05f, 0.4f, 0.0f},       {wt::Quantize, 1.05f, 0.5f, 0.99999f},
        {wt::Quantize, 1.1f, 0.6f, 0.0f},        {wt::Quantize, 1.1f, 1.0f, 0.0f},
        {wt::Sync1, 0.0f, 0.1f, 0.1f},           {wt::Sync1, 0.0f, 1.0f, 0.0f},
        {wt::Sync1, 0.5f, 0.1f, 0.2875f},        {wt::Sync1, 0.5f, 0.5f, 0.4375f},
        {wt::Sync1, 0.5f, 1.0f, 0.875f},         {wt::Sync1, 1.0f, 0.1f, 0.6f},
        {wt::Sync1, 1.0f, 0.5f, 0.0f},           {wt::Sync1, 1.0f, 0.9f, 0.39999962f},
    };
    for (const Row& r : rows)
        EXPECT_EQ(wt::phaseShapping(r.t, r.mode, r.u), r.expected) << r.mode << " u " << r.u << " t " << r.t;
}

// The inline arcsine behind Bend - against the double arcsine rounded once, over every argument
// the shape can form from a phase in [0, 1] (the multiples of 2^-24 in [-1, 1]) and every 64th
// float of [0, 1], small magnitudes included: never more than one unit in the last place off;
// odd, with -0 kept; NaN outside [-1, 1] and for NaN.
TEST(WavetableWarp, ArcsineIsWithinAUnitOfTheRoundedArcsine)
{
    const auto units = [](float y) {
        const float got = wt::warp_detail::arcsine(y);
        const float want = static_cast<float>(std::asin(static_cast<double>(y)));
        const std::int64_t d = std::int64_t(std::bit_cast<std::int32_t>(got)) - std::bit_cast<std::int32_t>(want);
        return d < 0 ? -d : d;
    };
    for (std::int32_t k = 0; k <= (1 << 24); ++k) {
        const float y = std::ldexp(static_cast<float>(k), -24);
        ASSERT_LE(units(y), 1) << y;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(wt::warp_detail::arcsine(-y)),
                  std::bit_cast<std::uint32_t>(-wt::warp_detail::arcsine(y)))
            << y;
    }
    for (std::uint32_t bits = 1; bits < 0x3f800000u; bits += 64)
        ASSERT_LE(units(std::bit_cast<float>(bits)), 1) << std::bit_cast<float>(bits);
    EXPECT_EQ(wt::warp_detail::arcsine(1.0f), 1.5707964f);
    EXPECT_EQ(wt::warp_detail::arcsine(0.5f), 0.52359879f);
    EXPECT_TRUE(std::signbit(wt::warp_detail::arcsine(-0.0f)));
    for (const float y : {std::nextafter(1.0f, 2.0f), -1.5f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        EXPECT_TRUE(std::isnan(wt::warp_detail::arcsine(y))) << y;
}

// same(t) over the phases of a cycle: the multiples of 2^-24 in [0, 1] and the tiny ones beside
// 0 and 0.5.
template <class Same>
void holdsOverThePhases(const Same& same)
{
    for (std::int32_t k = 0; k <= (1 << 24); ++k) {
        const float t = std::ldexp(static_cast<float>(k), -24);
        ASSERT_TRUE(same(t)) << t;
    }
    // A counted loop: where denormals read as zero, a growing tiny value would never grow.
    float t = 0.5f;
    float down = 0.5f;
    for (int e = -149; e <= -10; ++e, t = std::nextafter(t, 1.0f), down = std::nextafter(down, 0.0f)) {
        const float tiny = std::ldexp(1.0f, e);
        ASSERT_TRUE(same(t)) << t;
        ASSERT_TRUE(same(down)) << down;
        ASSERT_TRUE(same(tiny)) << tiny;
        ASSERT_TRUE(same(tiny * 1.5f)) << tiny * 1.5f;
    }
}

// The Bend shapes take half the arcsine curve with the halving folded into its constants: the
// same bits as the curve times 0.5 over the phases (the multiples of 2^-24 in [0, 1] and the
// tiny ones beside 0 and 0.5), outside the cycle and for the non-finite phases.
TEST(WavetableWarp, HalfArcsineCurveIsTheCurveHalved)
{
    const auto same = [](float t) {
        return std::bit_cast<std::uint32_t>(wt::warp_detail::halfArcSine(t)) ==
               std::bit_cast<std::uint32_t>(wt::warp_detail::arcSine(t) * 0.5f);
    };
    holdsOverThePhases(same);
    for (const float t : {-0.0f, -0.2f, 1.2f, 2.0f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN()})
        EXPECT_TRUE(same(t)) << t;
}

// The inline cosine behind Bend + against the library's cosine and against the double cosine
// rounded once, over every argument a phase in [0, 1] forms (pi times the multiples of 2^-24) and
// every 64th float up to pi: never more than one unit in the last place from either; even; the
// ends and the middle of the cycle as the curve needs them; past pi, and for the non-finite
// arguments, the library's own bits.
TEST(WavetableWarp, CosineIsWithinAUnitOfTheLibraryCosine)
{
    const auto units = [](float a, float b) {
        const std::int64_t d = std::int64_t(std::bit_cast<std::int32_t>(a)) - std::bit_cast<std::int32_t>(b);
        return d < 0 ? -d : d;
    };
    const auto check = [&](float q) {
        const float got = wt::warp_detail::cosine(q);
        ASSERT_LE(units(got, std::cos(q)), 1) << q;
        ASSERT_LE(units(got, static_cast<float>(std::cos(static_cast<double>(q)))), 1) << q;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(wt::warp_detail::cosine(-q)), std::bit_cast<std::uint32_t>(got)) << q;
    };
    for (std::int32_t k = 0; k <= (1 << 24); ++k)
        check(wt::warp_detail::kPi * std::ldexp(static_cast<float>(k), -24));
    const std::uint32_t pi = std::bit_cast<std::uint32_t>(wt::warp_detail::kPi);
    for (std::uint32_t bits = 1; bits < pi; bits += 64)
        check(std::bit_cast<float>(bits));
    check(wt::warp_detail::kPi);
    EXPECT_EQ(wt::warp_detail::cosine(0.0f), 1.0f);
    EXPECT_EQ(wt::warp_detail::cosine(-0.0f), 1.0f);
    EXPECT_EQ(wt::warp_detail::cosine(wt::warp_detail::kPi), -1.0f);
    EXPECT_EQ(1.0f - wt::warp_detail::cosine(wt::warp_detail::kPi * 0.5f), 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    for (const float q : {std::nextafter(wt::warp_detail::kPi, 4.0f), -std::nextafter(wt::warp_detail::kPi, 4.0f),
                          3.7699113f, 6.2831855f, 1e6f, inf, -inf}) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(wt::warp_detail::cosine(q)), std::bit_cast<std::uint32_t>(std::cos(q)))
            << q;
    }
    EXPECT_TRUE(std::isnan(wt::warp_detail::cosine(std::numeric_limits<float>::quiet_NaN())));
}

// Bend + and the cosine half of Bend -+ take half the raised-cosine curve with the halving folded
// into the cosine: the same bits as the curve times 0.5 over the phases (the multiples of 2^-24 in
// [0, 1] and the tiny ones beside 0 and 0.5), outside the cycle and for the non-finite phases.
TEST(WavetableWarp, HalfRaisedCosineCurveIsTheCurveHalved)
{
    // The kernels' form, which leaves out the checks that only phases outside [0, 1] need, is
    // held to the same bits inside the cycle.
    const auto same = [](float t) {
        const std::uint32_t half = std::bit_cast<std::uint32_t>(wt::warp_detail::halfRaisedCosine(t));
        const bool inCycle = t >= 0.0f && t <= 1.0f;
        return half == std::bit_cast<std::uint32_t>(wt::warp_detail::raisedCosine(t) * 0.5f) &&
               (!inCycle || half == std::bit_cast<std::uint32_t>(wt::warp_detail::halfRaisedCosine<true>(t)));
    };
    holdsOverThePhases(same);
    for (const float t : {-0.0f, -0.2f, 1.2f, 2.0f, -7.5f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN()})
        EXPECT_TRUE(same(t)) << t;
}

// Bend -+ forms its weight |(u - 0.5) x 2| as 1 - 2u below 0.5 and |2u - 1| from it on: the same
// bits as the weight written out, over amounts in and beyond [0, 1], beside the switch and at the
// non-finite ones.
TEST(WavetableWarp, BendMinusPlusWeightIsTheWrittenOutWeight)
{
    const auto written = [](float t, float u) {
        const float weight = std::fabs((u + (-0.5f)) * 2.0f);
        const float curve = u < 0.5f ? wt::warp_detail::raisedCosine(t) * 0.5f : wt::warp_detail::halfArcSine(t);
        return t + (curve - t) * weight;
    };
    std::vector<float> amounts = {std::nextafter(0.5f, 0.0f), 0.5f, std::nextafter(0.5f, 1.0f),
                                  std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN(), 1e-30f, -1e-30f};
    for (int k = 0; k <= 4096; ++k)
        amounts.push_back(-0.5f + static_cast<float>(k) * (2.0f / 4096.0f) + 1e-5f * static_cast<float>(k % 7));
    for (const float u : amounts)
        for (const float t : {0.0f, 0.1f, 0.3f, 0.5f, 0.6180339f, 0.9f, 1.0f})
            ASSERT_EQ(std::bit_cast<std::uint32_t>(wt::phaseShapping(t, wt::BendMinusPlus, u)),
                      std::bit_cast<std::uint32_t>(written(t, u)))
                << "u " << u << " t " << t;
}

// Bend, PWM, Asym and Flip at their worked values, bit for bit, the out-of-range phases and the
// amounts outside [0, 1] included (the display draws what phaseShapping gives for them).
TEST(WavetableWarp, BendPwmAsymAndFlipToTheBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float belowHalf = std::nextafter(0.5f, 0.0f);
    const float belowOne = std::nextafter(1.0f, 0.0f);
    struct Row {
        wt::WarpMode mode;
        float u;
        float t;
        float expected;
    };
    const Row rows[] = {
        // Bend + at 1 is the raised cosine, Bend - at 1 the arcsine; Bend -+ at 0.25 / 0.75 is
        // Bend + / Bend - at 0.5.
        {wt::BendPlus, 1.0f, 0.125f, 0.0380602479f},     {wt::BendPlus, 1.0f, 0.25f, 0.146446615f},
        {wt::BendPlus, 1.0f, 0.75f, 0.853553414f},       {wt::BendPlus, 1.0f, 0.875f, 0.961939812f},
        {wt::BendMinus, 1.0f, 0.125f, 0.230053455f},     {wt::BendMinus, 1.0f, 0.25f, 0.333333313f},
        {wt::BendMinus, 1.0f, 0.75f, 0.666666687f},      {wt::BendMinus, 1.0f, 0.875f, 0.769946575f},
        {wt::BendMinusPlus, 0.25f, 0.25f, 0.198223308f}, {wt::BendMinusPlus, 0.25f, 0.75f, 0.801776707f},
        {wt::BendMinusPlus, 0.75f, 0.25f, 0.291666657f}, {wt::BendMinusPlus, 0.75f, 0.75f, 0.708333373f},
        {wt::BendPlus, 0.5f, 0.25f, 0.198223308f},       {wt::BendMinus, 0.5f, 0.25f, 0.291666657f},
        // PWM: the cycle within the pulse width, +0 from its end on and for a NaN.
        {wt::PWM, 0.0f, 0.5f, 0.5f},                     {wt::PWM, 0.0f, belowOne, belowOne},
        {wt::PWM, 1.0f, 0.03125f, 0.5f},                 {wt::PWM, 1.0f, std::nextafter(0.0625f, 0.0f), 0.99999994f},
        {wt::PWM, 1.0f, 0.0625f, 0.0f},                  {wt::PWM, 1.0f, 0.5f, 0.0f},
        {wt::PWM, 1.0f, 1.0f, 0.0f},                     {wt::PWM, 0.5f, 0.25f, 0.470588237f},
        {wt::PWM, 0.5f, 0.5f, 0.941176474f},             {wt::PWM, 0.5f, 0.53125f, 0.0f},
        {wt::PWM, 0.5f, 0.75f, 0.0f},                    {wt::PWM, 0.25f, 0.5f, 0.653061211f},
        {wt::PWM, 0.25f, 0.75f, 0.979591846f},           {wt::PWM, 0.75f, 0.25f, 0.842105269f},
        {wt::PWM, 0.5f, nan, 0.0f},                      {wt::PWM, nan, 0.3f, 0.0f},
        // Asym: the split compared in double, so 0.95 at Asym - 1 lies on it and gives 0.5.
        {wt::AsymPlus, 1.0f, 0.0f, 0.0f},                {wt::AsymPlus, 1.0f, 0.05f, 0.499999881f},
        {wt::AsymPlus, 1.0f, 0.1f, 0.526315808f},        {wt::AsymPlus, 1.0f, 0.5f, 0.736842096f},
        {wt::AsymPlus, 1.0f, 1.0f, 1.0f},                {wt::AsymMinus, 1.0f, 0.95f, 0.5f},
        {wt::AsymMinus, 1.0f, 0.9f, 0.473684192f},       {wt::AsymMinus, 1.0f, 0.5f, 0.263157904f},
        {wt::AsymMinus, 1.0f, 1.0f, 1.0f},               {wt::AsymMinusPlus, 0.25f, 0.1f, 0.181818187f},
        {wt::AsymMinusPlus, 0.25f, 0.5f, 0.655172467f},  {wt::AsymMinusPlus, 0.75f, 0.5f, 0.344827563f},
        {wt::AsymMinusPlus, 0.0f, 0.1f, 0.526315808f},   {wt::AsymMinusPlus, 1.0f, 0.5f, 0.263157904f},
        {wt::AsymPlus, 0.5f, -0.2f, -0.363636374f},      {wt::AsymMinus, 0.5f, -0.2f, -0.137931034f},
        {wt::AsymMinusPlus, 0.5f, -0.2f, -0.2f},         {wt::AsymPlus, 0.5f, 1.2f, 1.13793111f},
        {wt::AsymMinus, 0.5f, 1.2f, 1.36363649f},        {wt::AsymMinusPlus, 0.5f, 1.2f, 1.2f},
        // Flip: the threshold in single below 0.5, in double from 0.5; a phase on it is unflipped
        // below 0.5 and flipped from 0.5 on.
        {wt::Flip, 0.25f, 0.0f, 1.0f},                   {wt::Flip, 0.25f, 0.49f, 0.50999999f},
        {wt::Flip, 0.25f, 0.5f, 0.5f},                   {wt::Flip, 0.25f, 0.999f, 0.999f},
        {wt::Flip, 0.5f, 0.0f, 1.0f},                    {wt::Flip, 0.5f, 0.25f, 0.75f},
        {wt::Flip, 0.5f, 1.0f, 0.0f},                    {wt::Flip, 0.75f, 0.0f, 0.0f},
        {wt::Flip, 0.75f, 0.49f, 0.49f},                 {wt::Flip, 0.75f, 0.5f, 0.5f},
        {wt::Flip, 0.75f, 0.9f, 0.100000024f},           {wt::Flip, 1.0f, 0.9999f, 0.9999f},
        {wt::Flip, 1.0f, 1.0f, 0.0f},                    {wt::Flip, 0.1f, 0.2f, 0.2f},
        {wt::Flip, 0.8f, 0.6f, 0.399999976f},            {wt::Flip, belowHalf, 0.99999994f, 0.99999994f},
        {wt::Flip, belowHalf, 0.99999988f, 0x1p-23f},    {wt::Flip, 0.3f, 0x1p-26f, 1.0f},
        {wt::Flip, nan, 0.2f, 0.8f},                     {wt::Flip, -0.5f, 0.3f, 0.3f},
        {wt::Flip, 3.0f, 1.0f, 1.0f},                    {wt::Flip, 0.0f, -0.1f, 1.1f},
        {wt::Flip, 0.7f, 1.2f, -0.200000048f},
    };
    for (const Row& r : rows)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(wt::phaseShapping(r.t, r.mode, r.u)),
                  std::bit_cast<std::uint32_t>(r.expected))
            << r.mode << " u " << r.u << " t " << r.t << " -> " << wt::phaseShapping(r.t, r.mode, r.u);
}

// What holds for whole ranges: the Bend ends and middle stay for every finite amount; the
// modes at their neutral amounts give the phase itself, and Bend -+ just below 0.5 within the
// last bit of it; Bend -+ and Asym -+ at their ends equal the one-sided modes at full amount; a
// NaN phase stays NaN in Asym and Flip.
TEST(WavetableWarp, NeutralAmountsFixedPointsAndTheDoubleSidedModes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const wt::WarpMode mode : {wt::BendPlus, wt::BendMinus, wt::BendMinusPlus})
        for (const float u : {0.0f, 0.3f, 1.0f, -7.0f, 40.0f, 1.5e38f, -1.5e38f})
            for (const float t : {0.0f, 0.5f, 1.0f})
                EXPECT_EQ(wt::phaseShapping(t, mode, u), t) << mode << " u " << u << " t " << t;
    struct Neutral {
        wt::WarpMode mode;
        float u;
    };
    const Neutral neutral[] = {{wt::BendPlus, 0.0f},  {wt::BendMinus, 0.0f}, {wt::BendMinusPlus, 0.5f},
                               {wt::PWM, 0.0f},       {wt::AsymPlus, 0.0f},  {wt::AsymMinus, 0.0f},
                               {wt::AsymMinusPlus, 0.5f}, {wt::Flip, 0.0f}};
    const float belowHalf = std::nextafter(0.5f, 0.0f);
    for (int i = 0; i < 4096; ++i) {
        const float t = static_cast<float>(i) / 4096.0f;
        for (const Neutral& n : neutral)
            ASSERT_EQ(wt::phaseShapping(t, n.mode, n.u), t) << n.mode << " t " << t;
        const float nearSwitch = wt::phaseShapping(t, wt::BendMinusPlus, belowHalf);
        ASSERT_LE(std::fabs(nearSwitch - t), std::nextafter(t, 2.0f) - t) << t;
        ASSERT_EQ(wt::phaseShapping(t, wt::BendMinusPlus, 0.0f), wt::phaseShapping(t, wt::BendPlus, 1.0f)) << t;
        ASSERT_EQ(wt::phaseShapping(t, wt::BendMinusPlus, 1.0f), wt::phaseShapping(t, wt::BendMinus, 1.0f)) << t;
        ASSERT_EQ(wt::phaseShapping(t, wt::AsymMinusPlus, 0.0f), wt::phaseShapping(t, wt::AsymPlus, 1.0f)) << t;
        ASSERT_EQ(wt::phaseShapping(t, wt::AsymMinusPlus, 1.0f), wt::phaseShapping(t, wt::AsymMinus, 1.0f)) << t;
        // Symmetry of the bends about the cycle's middle.
        for (const float u : {0.25f, 1.0f})
            for (const wt::WarpMode mode : {wt::BendPlus, wt::BendMinus})
                ASSERT_NEAR(wt::phaseShapping(1.0f - t, mode, u), 1.0f - wt::phaseShapping(t, mode, u), 1.2e-7f)
                    << mode << " t " << t;
    }
    for (const wt::WarpMode mode : {wt::AsymPlus, wt::AsymMinus, wt::AsymMinusPlus, wt::Flip}) {
        EXPECT_TRUE(std::isnan(wt::phaseShapping(nan, mode, 0.3f))) << mode;
        EXPECT_TRUE(std::isnan(wt::phaseShapping(nan, mode, 0.7f))) << mode;
    }
    for (const wt::WarpMode mode : {wt::AsymPlus, wt::AsymMinus, wt::AsymMinusPlus})
        EXPECT_TRUE(std::isnan(wt::phaseShapping(0.3f, mode, nan))) << mode;
    // Next to the split, on either side, the asymmetric modes read within 1e-6 of the middle.
    for (const float u : {0.1f, 0.6f, 1.0f}) {
        const double split = 0.5 + static_cast<double>(0.5f * (0.9f * u));
        const float above = static_cast<float>(split) >= split ? static_cast<float>(split)
                                                                : std::nextafter(static_cast<float>(split), 1.0f);
        const float below = std::nextafter(above, 0.0f);
        EXPECT_NEAR(wt::phaseShapping(above, wt::AsymMinus, u), 0.5f, 1e-6f) << u;
        EXPECT_NEAR(wt::phaseShapping(below, wt::AsymMinus, u), 0.5f, 1e-6f) << u;
    }
}

} // namespace

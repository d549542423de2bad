#include "Engine/Machine/Wavetable/WavetableWarp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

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

} // namespace

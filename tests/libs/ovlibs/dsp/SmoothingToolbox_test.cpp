#include "dsp/SmoothingToolbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int kPeriod = 32;

// Runs one control step and its kPeriod owner samples, as the wrappers do.
template <class T>
void stepAB(T& tb)
{
    tb.onControlRate();
    for (int n = 0; n < kPeriod; ++n)
        tb.advance();
}

TEST(SmoothingToolboxAB, RampOfThreeStepsEndsExactlyOnTheTargetAndGoesIdle)
{
    OV::AB::SmoothingToolbox<4> tb;
    tb.rampSteps = 3;
    tb.stepFactor = 1.0f / 96.0f;
    tb.setTarget(0, 1.0f);

    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kStarted);
    EXPECT_FLOAT_EQ(tb.increments[0], 1.0f / 96.0f);
    EXPECT_TRUE(tb.active);
    for (int n = 0; n < kPeriod; ++n)
        tb.advance();
    for (int s = 0; s < 2; ++s) {
        stepAB(tb);
        EXPECT_EQ(tb.state, tb.kRamping);
    }
    tb.onControlRate(); // 96 owner samples after the start
    EXPECT_EQ(tb.current[0], 1.0f);
    EXPECT_EQ(tb.increments[0], 0.0f);
    EXPECT_EQ(tb.state, tb.kEnded);
    EXPECT_FALSE(tb.active);
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kIdle);
}

TEST(SmoothingToolboxAB, TinyDistancesSnapWithoutARamp)
{
    OV::AB::SmoothingToolbox<5> tb; // two groups, the second carrying one value
    tb.setRampTime(0.002f, 44100.0f, kPeriod);
    tb.current[0] = 0.5f;
    tb.current[4] = -0.25f;
    tb.targets[0] = 0.5f + 1e-7f;
    tb.targets[4] = -0.25f - 1e-7f;
    tb.startFlag = true;
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kEnded);
    EXPECT_FALSE(tb.active);
    EXPECT_EQ(tb.current[0], tb.targets[0]);
    EXPECT_EQ(tb.current[4], tb.targets[4]);
    EXPECT_EQ(tb.increments[0], 0.0f);
}

TEST(SmoothingToolboxAB, RampLengthFromTheRate)
{
    struct Case { float seconds, rate; int steps; };
    for (const Case c : {Case{0.002f, 44100.0f, 3}, Case{0.001f, 44100.0f, 1}, Case{0.002f, 192000.0f, 12},
                         Case{0.0001f, 8000.0f, 1}}) {
        OV::AB::SmoothingToolbox<4> tb;
        tb.setRampTime(c.seconds, c.rate, kPeriod);
        EXPECT_EQ(tb.rampSteps, c.steps) << c.seconds << " s at " << c.rate;
        EXPECT_FLOAT_EQ(tb.stepFactor, 1.0f / static_cast<float>(kPeriod * c.steps));
    }
}

using DSPBox = OV::DSP::SmoothingToolbox<10>;

void stepDSP(DSPBox& tb)
{
    tb.onControlRate();
    for (int n = 0; n < kPeriod; ++n)
        tb.onProcessSample();
}

TEST(SmoothingToolboxDSP, ArraysAreAlignedAndStartAtZero)
{
    DSPBox tb;
    for (const float* a : {tb.current, tb.deltas, tb.rampTargets, tb.pendingTargets, tb.startValues, tb.positions}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 32, 0u);
        for (int i = 0; i < DSPBox::kLanes; ++i)
            EXPECT_EQ(a[i], 0.0f);
    }
    EXPECT_EQ(DSPBox::kLanes, 12);
    OV::DSP::SmoothingToolbox<0> none; // no lanes, nothing allocated
    none.onControlRate();
    EXPECT_EQ(none.state, none.kIdle);
}

TEST(SmoothingToolboxDSP, RampFollowsStartPlusDistanceAndEndsExactly)
{
    DSPBox tb;
    tb.setRampTime(0.002f, 44100.0f, kPeriod); // 3 steps, 96 samples
    tb.pendingTargets[3] = 0.7f;
    tb.pendingTargets[9] = -2.0f;
    tb.startFlag = true;
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kStarted);
    EXPECT_TRUE(tb.active);
    for (int n = 0; n < 48; ++n)
        tb.onProcessSample();
    EXPECT_FLOAT_EQ(tb.current[3], 0.35f);
    EXPECT_FLOAT_EQ(tb.current[9], -1.0f);
    for (int n = 48; n < 96; ++n)
        tb.onProcessSample();
    tb.onControlRate();
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kRamping);
    tb.onControlRate(); // the third step after the start ends the ramp
    EXPECT_EQ(tb.state, tb.kEnded);
    EXPECT_FALSE(tb.active);
    EXPECT_EQ(tb.current[3], 0.7f);
    EXPECT_EQ(tb.current[9], -2.0f);
    EXPECT_EQ(tb.deltas[3], 0.0f);
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kIdle);
}

TEST(SmoothingToolboxDSP, PendingTargetDuringARampIsReachedByASecondFullRamp)
{
    DSPBox tb;
    tb.setRampTime(0.002f, 44100.0f, kPeriod);
    tb.pendingTargets[0] = 1.0f;
    tb.startFlag = true;
    stepDSP(tb);
    tb.pendingTargets[0] = 3.0f; // no start flag: waits for the running ramp
    stepDSP(tb);
    stepDSP(tb);
    EXPECT_NEAR(tb.current[0], 1.0f, 1e-6f);
    tb.onControlRate(); // first ramp ends on 1, the second starts toward 3 at once
    EXPECT_EQ(tb.rampTargets[0], 3.0f);
    EXPECT_EQ(tb.startValues[0], 1.0f);
    EXPECT_EQ(tb.state, tb.kStarted);
    EXPECT_EQ(tb.remainingSteps, tb.rampSteps);
    for (int n = 0; n < kPeriod; ++n)
        tb.onProcessSample();
    stepDSP(tb);
    stepDSP(tb);
    tb.onControlRate();
    EXPECT_EQ(tb.current[0], 3.0f);
    EXPECT_EQ(tb.state, tb.kEnded);
}

TEST(SmoothingToolboxDSP, DistanceBelowOneUnitInTheLastPlaceSnapsButStillRunsTheRamp)
{
    DSPBox tb;
    tb.rampSteps = 2;
    tb.current[0] = 1024.0f;
    const float below = std::nextafter(1024.0f, 0.0f); // 1024 - 2^-14
    tb.pendingTargets[0] = below;
    for (int i = 1; i < 10; ++i)
        tb.pendingTargets[i] = tb.current[i];
    tb.startFlag = true;
    tb.onControlRate();
    EXPECT_EQ(tb.current[0], below);
    EXPECT_EQ(tb.deltas[0], 0.0f);
    EXPECT_EQ(tb.state, tb.kStarted);
    EXPECT_TRUE(tb.active);
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kRamping);
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kEnded);
    EXPECT_EQ(tb.current[0], below);
}

TEST(SmoothingToolboxDSP, UnitInTheLastPlace)
{
    EXPECT_EQ(DSPBox::unitInLastPlace(1024.0f), std::ldexp(1.0f, -13));
    EXPECT_EQ(DSPBox::unitInLastPlace(-1.0f), std::ldexp(1.0f, -23));
    EXPECT_EQ(DSPBox::unitInLastPlace(1.5f), std::ldexp(1.0f, -23));
    EXPECT_EQ(DSPBox::unitInLastPlace(0.0f), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(DSPBox::unitInLastPlace(1e-39f), std::numeric_limits<float>::denorm_min());
}

TEST(SmoothingToolboxBoth, StartSmoothOnTheCurrentValuesEndsAtOnceAndKeepsTheActiveFlag)
{
    OV::AB::SmoothingToolbox<8> ab;
    ab.active = true;
    ab.startSmooth();
    EXPECT_EQ(ab.state, ab.kEnded);
    EXPECT_TRUE(ab.active);

    DSPBox dsp;
    dsp.active = true;
    dsp.startSmooth();
    EXPECT_EQ(dsp.state, dsp.kEnded);
    EXPECT_TRUE(dsp.active);
}

} // namespace

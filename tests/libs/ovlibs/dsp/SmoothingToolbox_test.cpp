/*
 * Runs two smoothing classes of the same name, one in OV::AB and one in OV::DSP, by hand: a
 * control step decides whether a ramp starts, goes on or ends, and the per-sample calls after it
 * move the values. Both publish their phase in state, which many tests read after single control
 * steps. The AB tests fill in the ramp length and targets themselves; most DSP tests go through
 * prepare, setTarget and then stepDSP or its two calls apart, and look straight into the lane
 * arrays. Landing on a target is compared exactly, while points on the way mostly get a rounding
 * tolerance.
 */
#include "dsp/SmoothingToolbox.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Samples per control step in both helpers. A ramp of 3 steps spans 3 x 32 = 96 samples, which is
// where the 96 in the step factors below comes from.
constexpr int kPeriod = 32;

// Runs one control step and its kPeriod owner samples, as the wrappers do.
template <class T>
void stepAB(T& tb)
{
    // The control step has to come first: a ramp it starts already moves during the 32 samples
    // that follow.
    tb.onControlRate();
    for (int n = 0; n < kPeriod; ++n)
        tb.advance();
}

// The start step and two ramping steps carry 32 samples each, so the fourth control step falls on
// sample 96 and ends the ramp. The fifth only turns kEnded into kIdle.
TEST(SmoothingToolboxAB, RampOfThreeStepsEndsExactlyOnTheTargetAndGoesIdle)
{
    OV::AB::SmoothingToolbox<4> tb;
    tb.rampSteps = 3;
    // Must agree with rampSteps: 1 / (3 x 32). With another factor the value would not be near the
    // target when the steps run out.
    tb.stepFactor = 1.0f / 96.0f;
    tb.setTarget(0, 1.0f);

    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kStarted);
    // The increment is distance times step factor, here (1 - 0) x 1/96 for each sample.
    EXPECT_FLOAT_EQ(tb.increments[0], 1.0f / 96.0f);
    EXPECT_TRUE(tb.active);
    for (int n = 0; n < kPeriod; ++n)
        tb.advance();
    for (int s = 0; s < 2; ++s) {
        stepAB(tb);
        EXPECT_EQ(tb.state, tb.kRamping);
    }
    tb.onControlRate(); // 96 owner samples after the start
    // Summing a rounded 1/96 ninety-six times need not give exactly 1, so this equality needs the
    // ending step to put the target itself into current.
    EXPECT_EQ(tb.current[0], 1.0f);
    EXPECT_EQ(tb.increments[0], 0.0f);
    EXPECT_EQ(tb.state, tb.kEnded);
    EXPECT_FALSE(tb.active);
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kIdle);
}

// The targets really differ from the values: floats at 0.5 lie 2^-24 apart, about 6e-8, so adding
// 1e-7 moves two floats up. The distance is still small enough to be taken in one control step,
// with no increment left behind.
TEST(SmoothingToolboxAB, TinyDistancesSnapWithoutARamp)
{
    OV::AB::SmoothingToolbox<5> tb; // two groups, the second carrying one value
    tb.setRampTime(0.002f, 44100.0f, kPeriod);
    tb.current[0] = 0.5f;
    tb.current[4] = -0.25f;
    tb.targets[0] = 0.5f + 1e-7f;
    tb.targets[4] = -0.25f - 1e-7f;
    // The targets were written directly, so the start has to be flagged by hand for the control
    // step to look at them.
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
    // Steps are seconds x rate / 32, rounded to the nearest and at least 1: 0.002 x 44100 = 88.2
    // samples is 2.76 periods and gives 3, 44.1 samples is 1.38 and gives 1, and 0.8 samples would
    // round to 0 but gives 1.
    struct Case { float seconds, rate; int steps; };
    for (const Case c : {Case{0.002f, 44100.0f, 3}, Case{0.001f, 44100.0f, 1}, Case{0.002f, 192000.0f, 12},
                         Case{0.0001f, 8000.0f, 1}}) {
        OV::AB::SmoothingToolbox<4> tb;
        tb.setRampTime(c.seconds, c.rate, kPeriod);
        EXPECT_EQ(tb.rampSteps, c.steps) << c.seconds << " s at " << c.rate;
        // The factor follows the rounded length, 1/96 and not 1/88.2 in the first row, so that the
        // ramp finishes on a control step.
        EXPECT_FLOAT_EQ(tb.stepFactor, 1.0f / static_cast<float>(kPeriod * c.steps));
    }
}

// Owners skip the steps that only count and take them later at once: only an idle toolbox with
// nothing to end qualifies, and countSteps(n) leaves it as n single steps do, down to the lowest count.
TEST(SmoothingToolboxAB, StepsThatOnlyCountTakenAtOnceMatchSingleSteps)
{
    constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
    struct Case { std::int32_t state, remaining; bool flag, onlyCount; };
    // The rows that qualify are idle, unflagged and have a count of 0 or below. Each of the others
    // breaks one condition: a positive count, a raised start flag, or a state other than kIdle
    // that a control step still has to handle.
    for (const Case c : {Case{OV::AB::SmoothingToolbox<4>::kIdle, 0, false, true},
                         Case{OV::AB::SmoothingToolbox<4>::kIdle, -7, false, true},
                         Case{OV::AB::SmoothingToolbox<4>::kIdle, kLowest + 2, false, true},
                         Case{OV::AB::SmoothingToolbox<4>::kIdle, kLowest, false, true},
                         // a ramp that a motionless start left running still ends at 0
                         Case{OV::AB::SmoothingToolbox<4>::kIdle, 3, false, false},
                         Case{OV::AB::SmoothingToolbox<4>::kIdle, -1, true, false},
                         Case{OV::AB::SmoothingToolbox<4>::kEnded, -1, false, false},
                         Case{OV::AB::SmoothingToolbox<4>::kRamping, 0, false, false}}) {
        OV::AB::SmoothingToolbox<4> tb;
        tb.state = c.state;
        tb.remainingSteps = c.remaining;
        tb.startFlag = c.flag;
        EXPECT_EQ(tb.stepsOnlyCount(), c.onlyCount) << c.state << " " << c.remaining;
        if (!c.onlyCount)
            continue;
        // From kLowest + 2 the runs of 5 and 1000 steps would pass the lowest integer, so both
        // ways of counting have to stop there instead of wrapping. A count of 0 must change
        // nothing.
        for (const std::int32_t n : {0, 1, 5, 1000}) {
            OV::AB::SmoothingToolbox<4> single = tb, once = tb;
            for (std::int32_t i = 0; i < n; ++i)
                single.onControlRate();
            once.countSteps(n);
            EXPECT_EQ(once.remainingSteps, single.remainingSteps) << c.remaining << " less " << n;
            EXPECT_EQ(once.state, single.state);
            // Counting leaves the toolbox as eligible as before, so an owner can skip steps
            // several times in a row.
            EXPECT_TRUE(once.stepsOnlyCount());
        }
        // One call is not enough to reach the floor from 0: 0 - 2147483647 is still one above the
        // lowest value. The second call would overflow if the count did not stop.
        OV::AB::SmoothingToolbox<4> far = tb;
        far.countSteps(std::numeric_limits<std::int32_t>::max());
        far.countSteps(std::numeric_limits<std::int32_t>::max());
        EXPECT_EQ(far.remainingSteps, kLowest);
    }
}

using DSPBox = OV::DSP::SmoothingToolbox<10>;

// One control tick and the kPeriod frames after it, as an owner runs them.
void stepDSP(DSPBox& tb)
{
    tb.onControlRate();
    for (int n = 0; n < kPeriod; ++n)
        tb.onProcessSample();
}

// A toolbox with a ramp of `ticks` control periods; lanes at `start`.
void prepare(DSPBox& tb, int ticks, float start = 0.0f)
{
    // Sets tick count and increment directly so that a test can pick the length in ticks. The two
    // must match: 3 ticks need 1/96, which brings counter x increment to about 1 after 96 frames.
    // ticks must be above 0 because it divides.
    tb.rampTicks = ticks;
    const float inc = 1.0f / static_cast<float>(ticks * kPeriod);
    for (float& f : tb.positionIncrement)
        f = inc;
    for (int i = 0; i < DSPBox::kLanes; ++i)
        tb.setImmediately(i, start);
}

TEST(SmoothingToolboxDSP, ArraysAreSixAlignedZeroVectorsOfWholeGroups)
{
    struct Row { int lanes; std::size_t floats; };
    // Sizes are lane counts rounded up to a multiple of 4, so 11 lanes take 12 floats and 50 take
    // 52. A failed ASSERT_EQ leaves only this lambda, and the remaining sizes are still checked.
    const auto check = [](const auto& tb, std::size_t floats) {
        for (const auto* a : {&tb.values, &tb.deltas, &tb.targets, &tb.pendingTargets, &tb.startValues, &tb.counters}) {
            ASSERT_EQ(a->size(), floats);
            // An empty array has no storage whose address could be checked for alignment.
            if (floats > 0) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->data()) % 64, 0u);
            }
            for (float f : *a)
                EXPECT_EQ(f, 0.0f);
        }
        EXPECT_EQ(tb.state, 0);
        EXPECT_FALSE(tb.startRequested);
        EXPECT_FALSE(tb.ramping);
        EXPECT_EQ(tb.remainingTicks, 0);
        EXPECT_EQ(tb.rampTicks, 0);
        for (float f : tb.positionIncrement)
            EXPECT_EQ(f, 0.0f);
    };
    check(OV::DSP::SmoothingToolbox<0>{}, 0);
    check(OV::DSP::SmoothingToolbox<1>{}, 4);
    check(OV::DSP::SmoothingToolbox<4>{}, 4);
    check(OV::DSP::SmoothingToolbox<11>{}, 12);
    check(OV::DSP::SmoothingToolbox<31>{}, 32);
    check(OV::DSP::SmoothingToolbox<50>{}, 52);
    OV::DSP::SmoothingToolbox<0> none; // no lanes: every step is a no-op on the arrays
    none.setAllToFinalValue();
    none.onProcessSample();
    EXPECT_EQ(none.state, none.kEnded);
}

TEST(SmoothingToolboxDSP, InitRestoresTheConstructedState)
{
    DSPBox tb;
    tb.setRampTime(0.002f, 44100.0f, kPeriod);
    tb.setTarget(2, 5.0f);
    stepDSP(tb);
    // The step before it has left values, counters, a target and a running ramp to clear. The ramp
    // time goes too, so one set before init does not survive it.
    tb.init();
    for (const auto* a : {&tb.values, &tb.deltas, &tb.targets, &tb.pendingTargets, &tb.startValues, &tb.counters})
        for (float f : *a)
            EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(tb.state, tb.kIdle);
    EXPECT_FALSE(tb.startRequested);
    EXPECT_FALSE(tb.ramping);
    EXPECT_EQ(tb.rampTicks, 0);
    EXPECT_EQ(tb.positionIncrement[0], 0.0f);
}

TEST(SmoothingToolboxDSP, RampTimeFromTheRate)
{
    // 0.02 s at 44100 is 882 frames: 27.56 periods of 32 give 28 ticks, and 13.78 periods of 64
    // give 14. A time of zero still yields one tick, which keeps the divisor of the increment
    // above 0.
    struct Row { float seconds, rate; int period, ticks; };
    for (const Row r : {Row{0.02f, 44100.0f, 32, 28}, Row{0.04f, 48000.0f, 32, 60}, Row{0.002f, 44100.0f, 32, 3},
                        Row{0.0001f, 8000.0f, 32, 1}, Row{0.0f, 96000.0f, 32, 1}, Row{0.02f, 44100.0f, 64, 14}}) {
        DSPBox tb;
        tb.setRampTime(r.seconds, r.rate, r.period);
        EXPECT_EQ(tb.rampTicks, r.ticks) << r.seconds << " s at " << r.rate;
        for (float f : tb.positionIncrement)
            EXPECT_EQ(f, 1.0f / static_cast<float>(r.ticks * r.period));
    }
}

// The owner's view of a ramp: the tick after the target starts it, rampTicks periods of frames
// move it a straight line, the tick after that ends it exactly, and the next one idles.
TEST(SmoothingToolboxDSP, RampRunsStatesTwoThreeFourZeroAndLandsExactly)
{
    for (const int ticks : {1, 2, 3, 7}) {
        DSPBox tb;
        prepare(tb, ticks, 0.25f);
        tb.setTarget(3, 0.7f);
        tb.setTarget(9, -2.0f);
        // setTarget only files the request; the lanes stay where they are until the next control
        // tick.
        EXPECT_EQ(tb.state, tb.kWaiting);
        std::vector<std::int32_t> states;
        // Makes ticks + 2 control steps: the start, ticks - 1 in kRamping, the end and the idle
        // one. With 1 tick there is no kRamping at all.
        for (int t = 0; t <= ticks + 1; ++t) {
            tb.onControlRate();
            states.push_back(tb.state);
            if (t == 0) {
                EXPECT_TRUE(tb.ramping);
                EXPECT_EQ(tb.startValues[3], 0.25f);
                EXPECT_EQ(tb.deltas[3], 0.7f - 0.25f);
            }
            for (int n = 0; n < kPeriod; ++n) {
                tb.onProcessSample();
                if (t < ticks) {
                    // Frames are counted from 1 across ticks, so with 3 ticks the first frame of
                    // the second period stands at 33/96 of the way.
                    const float pos = static_cast<float>(t * kPeriod + n + 1) / static_cast<float>(ticks * kPeriod);
                    ASSERT_NEAR(tb.values[3], 0.25f + 0.45f * pos, 1e-6f);
                    ASSERT_NEAR(tb.values[9], 0.25f - 2.25f * pos, 1e-6f);
                    ASSERT_EQ(tb.values[0], 0.25f) << "resting lanes keep their value";
                }
            }
        }
        std::vector<std::int32_t> expected{tb.kStarted};
        for (int t = 1; t < ticks; ++t)
            expected.push_back(tb.kRamping);
        expected.push_back(tb.kEnded);
        expected.push_back(tb.kIdle);
        EXPECT_EQ(states, expected) << ticks << " ticks";
        EXPECT_EQ(tb.values[3], 0.7f);
        EXPECT_EQ(tb.values[9], -2.0f);
        EXPECT_FALSE(tb.ramping);
        // With a delta of 0 the per-sample formula returns the start value, so frames after the
        // end no longer move a lane.
        for (float d : tb.deltas)
            EXPECT_EQ(d, 0.0f);
    }
}

TEST(SmoothingToolboxDSP, PerSampleStepMultipliesCounterByIncrementFirst)
{
    DSPBox tb;
    prepare(tb, 3);
    tb.startValues[1] = 0.1f;
    tb.deltas[1] = 0.3f;
    tb.counters[1] = 40.0f;
    tb.positionIncrement[1] = 1.0f / 96.0f;
    tb.onProcessSample();
    EXPECT_EQ(tb.counters[1], 41.0f);
    // Float products depend on grouping, and the exact comparison pins this one: (41 x 1/96) x 0.3
    // + 0.1, about 0.228. Scaling the delta by the increment first could change the last bit.
    EXPECT_EQ(tb.values[1], (41.0f * (1.0f / 96.0f)) * 0.3f + 0.1f);
    // Ten lanes are stored in 12 floats, so index 11 belongs to no lane but is stepped with its
    // group.
    EXPECT_EQ(tb.counters[11], 1.0f) << "spare lanes count too";
}

// An owner that runs more frames between ticks than a period: within the ramp's frames every
// value is the plain (counter x increment) x delta + start; past them the ramp holds its end
// (delta + start, the target within rounding) until the ticks catch up and end it on the target.
TEST(SmoothingToolboxDSP, FramesBeyondTheRampHoldItsEnd)
{
    const float starts[4] = {0.0f, 0.25f, -3.0f, 1.0f};
    const float targets[4] = {1.0f, 0.9999f, 7.5f, 0.0f};
    for (int ticks : {1, 3, 28, 138, 1000}) {
        SCOPED_TRACE(ticks);
        DSPBox tb;
        prepare(tb, ticks);
        for (int l = 0; l < 4; ++l) {
            tb.setImmediately(l, starts[l]);
            tb.setTarget(l, targets[l]);
        }
        tb.onControlRate();
        const int frames = ticks * kPeriod;
        const float inc = tb.positionIncrement[0];
        for (int n = 1; n <= frames + 3 * kPeriod; ++n) {
            tb.onProcessSample();
            for (int l = 0; l < 4; ++l) {
                const float d = targets[l] - starts[l];
                // Past the last frame the position stays at 1, which leaves d + start. That sum
                // may miss the target by a rounding error, hence the tolerance below and the exact
                // check only after the ticks.
                const float expected = n <= frames ? (static_cast<float>(n) * inc) * d + starts[l] : d + starts[l];
                ASSERT_EQ(tb.getValue(l), expected) << "frame " << n << " lane " << l;
                if (n >= frames) {
                    ASSERT_LE(std::fabs(tb.getValue(l) - targets[l]), 2.0f * FLT_EPSILON * std::fabs(d)) << n;
                }
            }
        }
        // The start tick came before the frames, so this many further ticks bring the ramp to its
        // end.
        for (int t = 0; t < ticks; ++t)
            tb.onControlRate();
        EXPECT_FALSE(tb.ramping);
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(tb.getValue(l), targets[l]);
    }
    // A NaN position is not bounded away.
    DSPBox tb;
    prepare(tb, 2);
    tb.setTarget(0, 1.0f);
    tb.onControlRate();
    // The limit on the position must let NaN through; a clamp that turned it into 1 would hide a
    // broken increment behind a normal value.
    tb.positionIncrement[0] = std::numeric_limits<float>::quiet_NaN();
    tb.onProcessSample();
    EXPECT_TRUE(std::isnan(tb.getValue(0)));
}

// Rows of one start: value, target, whether the lane snaps, and the state after the tick.
TEST(SmoothingToolboxDSP, DistanceBelowTheFloatSpacingSnaps)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row { const char* name; float value, target; bool snaps; std::int32_t state; };
    // Here 2 is kStarted and 4 is kEnded. Just below a power of two floats lie twice as close:
    // from 2 down the distance 2^-23 is under the spacing 2^-22 at 2, so the lane snaps. From 1 up
    // the distance 2^-23 equals the spacing at 1, so it ramps.
    const Row rows[] = {
        {"equal target", 0.5f, 0.5f, true, 4},
        {"2 to 2 - 2^-23 (spacing 2^-22)", 2.0f, 2.0f - std::ldexp(1.0f, -23), true, 2},
        {"1024 to its lower neighbour", 1024.0f, std::nextafter(1024.0f, 0.0f), true, 2},
        {"0 to the smallest denormal", 0.0f, std::numeric_limits<float>::denorm_min(), false, 2},
        {"1 to 1 + 2^-23", 1.0f, 1.0f + std::ldexp(1.0f, -23), false, 2},
        {"ordinary move", 0.25f, 0.75f, false, 2},
        {"infinite value (sum infinite)", inf, 1.0f, false, 2},
        {"NaN value", nan, 1.0f, false, 4},
    };
    for (const Row& r : rows) {
        DSPBox tb;
        prepare(tb, 3);
        tb.values[5] = tb.startValues[5] = tb.targets[5] = r.value;
        tb.setTarget(5, r.target);
        tb.onControlRate();
        EXPECT_EQ(tb.state, r.state) << r.name;
        if (r.snaps) {
            EXPECT_EQ(tb.deltas[5], 0.0f) << r.name;
            EXPECT_EQ(tb.values[5], r.target) << r.name;
            // The start value must move along with the snap, since each frame rebuilds the value
            // from start plus a share of the delta.
            EXPECT_EQ(tb.startValues[5], r.target) << r.name;
        } else if (std::isfinite(r.value)) {
            EXPECT_EQ(tb.deltas[5], r.target - r.value) << r.name;
            EXPECT_EQ(tb.values[5], r.value) << r.name;
        } else {
            EXPECT_FALSE(std::isfinite(tb.values[5])) << r.name << ": never snaps";
        }
    }
}

// A snap changes the value at the first tick but does not shorten the ramp: the states still run
// 2, 3, 3, 4, 0, so an owner sees a ramp in progress while no lane moves.
TEST(SmoothingToolboxDSP, SnappedLaneStillRunsAFullMotionlessRamp)
{
    DSPBox tb;
    prepare(tb, 3, 2.0f);
    const float target = 2.0f - std::ldexp(1.0f, -23);
    tb.setTarget(0, target);
    std::vector<std::int32_t> states;
    for (int t = 0; t < 5; ++t) {
        stepDSP(tb);
        states.push_back(tb.state);
        EXPECT_EQ(tb.values[0], target);
    }
    EXPECT_EQ(states, (std::vector<std::int32_t>{2, 3, 3, 4, 0}));
}

TEST(SmoothingToolboxDSP, SpacingAtAValue)
{
    struct Row { float v, u; };
    // For a normal value of exponent e the spacing is 2^(e - 23), so 1024 = 2^10 gives 2^-13,
    // whatever the sign. At 2^-104 the result itself becomes denormal, and zero and denormals get
    // the smallest step, 2^-149.
    const Row rows[] = {
        {1.0f, std::ldexp(1.0f, -23)},       {-1.0f, std::ldexp(1.0f, -23)},
        {1.5f, std::ldexp(1.0f, -23)},       {2.0f, std::ldexp(1.0f, -22)},
        {1024.0f, std::ldexp(1.0f, -13)},    {FLT_MIN, std::ldexp(1.0f, -149)},
        {std::ldexp(1.0f, -103), std::ldexp(1.0f, -126)}, {std::ldexp(1.0f, -104), std::ldexp(1.0f, -127)},
        {0.0f, std::ldexp(1.0f, -149)},      {-0.0f, std::ldexp(1.0f, -149)},
        {1e-39f, std::ldexp(1.0f, -149)},    {FLT_MAX, std::ldexp(1.0f, 104)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DSPBox::unitInLastPlace(r.v), r.u) << r.v;
    // No distance compares as below a NaN spacing, in keeping with the infinite and NaN lanes
    // above that never snap.
    EXPECT_TRUE(std::isnan(DSPBox::unitInLastPlace(std::numeric_limits<float>::infinity())));
    EXPECT_TRUE(std::isnan(DSPBox::unitInLastPlace(std::numeric_limits<float>::quiet_NaN())));
}

TEST(SmoothingToolboxDSP, NaNSumEndsAtOnce)
{
    DSPBox tb;
    prepare(tb, 3);
    // A NaN target does not start a ramp; the tick goes straight to kEnded, as it does when there
    // is nothing to move.
    tb.setTarget(1, std::numeric_limits<float>::quiet_NaN());
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kEnded);
    EXPECT_FALSE(tb.ramping);
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kIdle);
}

TEST(SmoothingToolboxDSP, SecondTargetOnePeriodLaterRestartsAFullRampFromWhereItStood)
{
    DSPBox tb;
    prepare(tb, 4);
    tb.setTarget(0, 1.0f);
    stepDSP(tb); // a quarter of the way
    const float reached = tb.values[0];
    EXPECT_NEAR(reached, 0.25f, 1e-6f);
    tb.setTarget(0, -1.0f);
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kStarted);
    // The new ramp begins at the value reached, not at 0 or at the old target, so the output does
    // not jump.
    EXPECT_EQ(tb.startValues[0], reached);
    EXPECT_EQ(tb.targets[0], -1.0f);
    // The full 4 ticks are counted again, not the 3 the first ramp had left.
    EXPECT_EQ(tb.remainingTicks, 4);
    for (int n = 0; n < kPeriod; ++n)
        tb.onProcessSample();
    for (int t = 0; t < 3; ++t) {
        stepDSP(tb);
        EXPECT_TRUE(tb.ramping);
    }
    // After all 128 frames the value is only near the target; the control tick below makes it
    // exact.
    EXPECT_NEAR(tb.values[0], -1.0f, 1e-6f);
    tb.onControlRate();
    EXPECT_EQ(tb.state, tb.kEnded);
    EXPECT_EQ(tb.values[0], -1.0f);
}

TEST(SmoothingToolboxDSP, UnflaggedPendingTargetIsTakenUpWhenTheRampEnds)
{
    DSPBox tb;
    prepare(tb, 3);
    tb.setTarget(0, 1.0f);
    stepDSP(tb);
    tb.pendingTargets[0] = 3.0f; // written without the start request
    stepDSP(tb);
    stepDSP(tb);
    tb.onControlRate(); // the first ramp ends on 1 and the next starts toward 3 at once
    // The state goes from kRamping straight to kStarted, so an owner waiting for kEnded does not
    // see the first ramp finish.
    EXPECT_EQ(tb.state, tb.kStarted);
    EXPECT_TRUE(tb.ramping);
    EXPECT_EQ(tb.startValues[0], 1.0f);
    EXPECT_EQ(tb.values[0], 1.0f);
    EXPECT_EQ(tb.targets[0], 3.0f);
    EXPECT_EQ(tb.remainingTicks, tb.rampTicks);
}

TEST(SmoothingToolboxDSP, EndSmoothTakesTheOldTargetsThenRampsToThePendingOnes)
{
    DSPBox tb;
    prepare(tb, 3);
    tb.setTarget(0, 1.0f);
    stepDSP(tb);
    tb.pendingTargets[0] = 2.0f;
    // Two ticks are still to run, so the lane jumps from about 1/3 to its old target 1 and only
    // then starts toward 2, with a delta of 2 - 1 = 1.
    tb.endSmooth();
    EXPECT_EQ(tb.values[0], 1.0f);
    EXPECT_EQ(tb.startValues[0], 1.0f);
    EXPECT_EQ(tb.targets[0], 2.0f);
    EXPECT_EQ(tb.deltas[0], 1.0f);
    EXPECT_EQ(tb.counters[0], 0.0f);
    EXPECT_EQ(tb.state, tb.kStarted);
    EXPECT_TRUE(tb.ramping);
}

TEST(SmoothingToolboxDSP, SetAllToFinalValueDuringARampJumpsAndLeavesTheRequest)
{
    DSPBox tb;
    prepare(tb, 3);
    tb.setTarget(0, 1.0f);
    tb.setTarget(7, -4.0f);
    stepDSP(tb);
    tb.setTarget(0, 0.5f); // flagged, not yet started
    tb.setAllToFinalValue();
    // The jump goes to the newest target, 0.5, although the ramp under way was heading for 1.
    EXPECT_EQ(tb.values[0], 0.5f);
    EXPECT_EQ(tb.values[7], -4.0f);
    EXPECT_EQ(tb.state, tb.kEnded);
    EXPECT_FALSE(tb.ramping);
    // The request outlives the jump, so the next control tick still finds a start to deal with.
    EXPECT_TRUE(tb.startRequested);
    for (float d : tb.deltas)
        EXPECT_EQ(d, 0.0f);
}

TEST(SmoothingToolboxDSP, CopyIsIndependent)
{
    DSPBox a;
    prepare(a, 2);
    a.setTarget(4, 1.0f);
    DSPBox b = a;
    b.onControlRate();
    EXPECT_EQ(a.state, a.kWaiting);
    EXPECT_EQ(b.state, b.kStarted);
    // Each copy owns its arrays; with shared storage the tick on b would have changed the lanes of
    // a.
    EXPECT_NE(a.values.data(), b.values.data());
    a = b;
    EXPECT_EQ(a.deltas[4], 1.0f);
}

// A start with nothing to move sets kEnded but does not touch active or ramping. A flag that was
// true stays true, so after such a start only state tells that the smoothing has ended.
TEST(SmoothingToolboxBoth, StartSmoothOnTheCurrentValuesEndsAtOnceAndKeepsTheActiveFlag)
{
    OV::AB::SmoothingToolbox<8> ab;
    ab.active = true;
    ab.startSmooth();
    EXPECT_EQ(ab.state, ab.kEnded);
    EXPECT_TRUE(ab.active);

    DSPBox dsp;
    dsp.ramping = true;
    dsp.startSmooth();
    EXPECT_EQ(dsp.state, dsp.kEnded);
    EXPECT_TRUE(dsp.ramping);
}

} // namespace

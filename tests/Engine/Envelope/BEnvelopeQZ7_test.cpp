/*
 * Checks an envelope of up to 32 points, each with a level, a time and a curve, that loops between
 * two of them until note-off. Configure fills the points, last index and loop and then calls
 * Reset, which puts the value at the last point's level. Inputs on a voice scale the times of a
 * template, and a running segment can be handed on by phase record or state copy. A segment of n
 * ticks from the start reaches its point at tick n - 1, because the first tick already takes a
 * step.
 */
#include "Engine/Envelope/BEnvelopeQZ7.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kRate = 1500.0f; // 1 ms = 1.5 control ticks
constexpr unsigned char kAll = BEnvelopeQZ7::kSetLevel | BEnvelopeQZ7::kSetTime | BEnvelopeQZ7::kSetCurve;

struct P {
    float level, timeMs, slope;
};

// Up to 1.0 in 10 ms, down to 0.5 in 20 ms, held by a flat loop (points 1 to 2) until
// note-off, then 20 ms of release to 0.
void Configure(BEnvelopeQZ7& env, std::vector<P> points = {{1.0f, 10.0f, 0.5f}, {0.5f, 20.0f, 0.5f},
                                                             {0.5f, 20.0f, 0.5f}, {0.0f, 20.0f, 0.5f}},
               int loopStart = 1, int loopEnd = 2)
{
    env.Initialize(kRate);
    for (std::size_t i = 0; i < points.size(); ++i)
        env.SetStage(static_cast<int>(i), kAll, points[i].level, points[i].timeMs, points[i].slope);
    // The last point is an index, not a count, and must be set before Reset, which takes the
    // resting level from it.
    env.lastPoint = static_cast<int>(points.size()) - 1;
    env.loopStart = loopStart;
    env.loopEnd = loopEnd;
    env.Reset(0);
}

std::vector<float> Render(BEnvelopeQZ7& env, int ticks)
{
    std::vector<float> out(static_cast<std::size_t>(ticks));
    for (int done = 0; done < ticks;) {
        const int n = std::min(23, ticks - done);
        env.Generate(out.data() + done, n);
        done += n;
    }
    return out;
}

TEST(EnvelopeQZ7, SetStageStoresLevelTimeAndCurve)
{
    struct Row {
        unsigned char flags;
        float level, timeMs, slope;
        BEnvelopeQZ7::Point expected;
    } rows[] = {
        {kAll, 0.0f, 0.0f, 0.0f, {0.001f, 1e-12f, 1.0f}},   // level 0 kept off 0, time at least 1 ms
        {kAll, -0.5f, 250.0f, 0.5f, {0.25f, -0.5f, 1.0f}},  // slope 0.5 is linear
        {kAll, 0.7f, 10.0f, 0.25f, {0.01f, 0.7f, 49.0f}},   // t = 1/8: (8 - 1)^2
        {kAll, 0.7f, 10.0f, 0.75f, {0.01f, 0.7f, 1.0f / 49.0f}}, // t = 7/8: (8/7 - 1)^2
        {BEnvelopeQZ7::kSetLevel, 0.3f, 999.0f, 0.1f, {0.0f, 0.3f, 1.0f}}, // only what the flags select
    };
    // A new envelope per row, so the last row shows that unselected time and curve keep their
    // defaults of 0 and 1.
    for (const Row& row : rows) {
        BEnvelopeQZ7 env;
        env.SetStage(0, row.flags, row.level, row.timeMs, row.slope);
        EXPECT_FLOAT_EQ(env.points[0].time, row.expected.time) << int(row.flags) << " " << row.slope;
        EXPECT_FLOAT_EQ(env.points[0].level, row.expected.level) << int(row.flags) << " " << row.slope;
        // Curves reach from 1/49 to 49, so the tolerance scales with the value.
        EXPECT_NEAR(env.points[0].curve, row.expected.curve, row.expected.curve * 1e-5f) << row.slope;
    }
    BEnvelopeQZ7 env;
    env.SetStage(32, kAll, 1.0f, 1.0f, 0.5f); // out of range: ignored
    env.SetStage(-1, kAll, 1.0f, 1.0f, 0.5f);
}

TEST(EnvelopeQZ7, ReachesEachPointAtItsTickAndLoopsUntilNoteOff)
{
    BEnvelopeQZ7 env;
    Configure(env);
    // Point 0 takes 15 ticks and point 1 another 30, which puts them at ticks 14 and 44, with the
    // half-way value 0.75 at tick 29.
    std::vector<float> out = Render(env, 300);
    EXPECT_NEAR(out[0], 1.0f / 15.0f, 1e-5f) << "heads for point 0 at once: 10 ms is not far away";
    EXPECT_NEAR(out[14], 1.0f, 1e-5f);
    EXPECT_NEAR(out[29], 0.75f, 1e-4f);
    EXPECT_NEAR(out[44], 0.5f, 1e-5f);
    EXPECT_NEAR(out[299], 0.5f, 1e-5f) << "held by the loop";
    EXPECT_FALSE(env.IsFinished());

    env.Terminate(7); // the offset is not used: the release starts at the next tick
    // From 0.5 the release takes the part (0.5 / 1.05) of its 30 ticks that is left: 14.
    out = Render(env, 40);
    EXPECT_NEAR(out[0], 0.5f, 1e-5f) << "the tick that sets the release up";
    EXPECT_GT(out[13], 0.01f);
    EXPECT_NEAR(out[14], 0.0f, 1e-5f);
    EXPECT_NEAR(out[39], 0.0f, 1e-5f);
    EXPECT_TRUE(env.IsFinished());
}

TEST(EnvelopeQZ7, DistantFirstPointStartsWithALeadInFromTheRestLevel)
{
    // 5 ms is 7.5 ticks, taken as 8. The lead-in delays point 0 to tick 307, while the 100 ms row
    // goes straight to it and arrives at tick 149.
    struct Row {
        float firstTimeMs;
        int firstPointTick; // tick at which point 0 is reached
    } rows[] = {
        {200.0f, 8 + 300 - 1}, // 5 ms (8 ticks) at the last point's level, then 300 ticks
        {100.0f, 150 - 1},     // 0.1 s is not far away
    };
    for (const Row& row : rows) {
        BEnvelopeQZ7 env;
        // A resting level of -0.2 tells the lead-in apart from a start at 0.
        Configure(env, {{1.0f, row.firstTimeMs, 0.5f}, {-0.2f, 20.0f, 0.5f}}, 0, 0);
        const std::vector<float> out = Render(env, 400);
        if (row.firstTimeMs > 100.0f)
            EXPECT_NEAR(out[7], -0.2f, 1e-5f) << "lead-in towards the last point's level, where Reset put it";
        else
            EXPECT_GT(out[7], -0.2f);
        EXPECT_NEAR(out[static_cast<std::size_t>(row.firstPointTick)], 1.0f, 1e-4f) << row.firstTimeMs;
    }
}

TEST(EnvelopeQZ7, CurvedSegmentsBendButLandOnTheirPoints)
{
    struct Row {
        float slope;
        bool aboveLine; // at the middle of a rise
    } rows[] = {{0.2f, false}, {0.8f, true}};
    for (const Row& row : rows) {
        BEnvelopeQZ7 env;
        Configure(env, {{1.0f, 100.0f, row.slope}, {0.1f, 20.0f, 0.5f}}, 0, 0);
        const std::vector<float> out = Render(env, 200);
        // The rise starts at the last point's 0.1, and after 75 of 150 ticks a straight line would
        // be at 0.55; index 74 is that 75th step.
        const float linear = 0.1f + 0.9f * 75.0f / 150.0f;
        EXPECT_EQ(out[74] > linear, row.aboveLine) << row.slope << ": " << out[74];
        EXPECT_NEAR(out[149], 1.0f, 1e-4f) << row.slope;
        for (std::size_t i = 1; i < 150; ++i)
            ASSERT_GE(out[i], out[i - 1]) << row.slope << " at " << i;
    }
}

TEST(EnvelopeQZ7, OneShotRunsThroughTheLoopWithoutNoteOff)
{
    BEnvelopeQZ7 env;
    env.NoteOffLessMode(true);
    Configure(env);
    env.NoteOffLessMode(true); // Initialize clears it
    env.Reset(0);
    const std::vector<float> out = Render(env, 200);
    EXPECT_NEAR(out[44], 0.5f, 1e-5f);
    EXPECT_NEAR(out[74], 0.5f, 1e-5f);
    // Without looping the points come at ticks 14, 44, 74 and 104, so tick 120 is past the end.
    EXPECT_NEAR(out[120], 0.0f, 1e-5f);
    EXPECT_TRUE(env.IsFinished());
}

TEST(EnvelopeQZ7, InputsScaleTheTemplateTimesAndSetLevelsAtTheFirstTick)
{
    BEnvelopeQZ7 tmpl, voice;
    Configure(tmpl);
    Configure(voice);
    // Times are scaled from the template's, so the voice needs this pointer before its inputs are
    // applied.
    voice.modTemplate = &tmpl;
    float twice = 2.0f, level = 0.0f;
    voice.SetModDataTime(0, &twice);  // 20 ms = 30 ticks to point 0
    voice.SetModDataLevel(1, &level); // point 1 at 1e-12 instead of 0.5
    ASSERT_TRUE(voice.AllowModulation());
    const std::vector<float> out = Render(voice, 120);
    EXPECT_FALSE(voice.AllowModulation());
    EXPECT_NEAR(out[29], 1.0f, 1e-5f);
    EXPECT_NEAR(out[59], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(voice.points[1].level, 1e-12f);
    EXPECT_FLOAT_EQ(tmpl.points[0].time, 0.01f) << "the template keeps its programmed time";

    // Applied once more the time input still scales the template's time, not its own.
    voice.Reset(0);
    Render(voice, 1);
    // 0.01 s x 2 = 0.02 s; scaling the voice's own time again would give 0.04.
    EXPECT_FLOAT_EQ(voice.points[0].time, 0.02f);
}

// A modulation input that is not finite leaves the point as the template has it, and the
// envelope's output stays finite.
TEST(EnvelopeQZ7, NonFiniteInputsLeaveThePointsOfTheTemplate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float input : {nan, inf, -inf}) {
        SCOPED_TRACE(input);
        BEnvelopeQZ7 tmpl, voice;
        Configure(tmpl);
        Configure(voice);
        voice.modTemplate = &tmpl;
        // The time input is a factor and the level input a replacement, so both kinds are tried
        // with each bad value.
        float time = input, level = input;
        voice.SetModDataTime(0, &time);
        voice.SetModDataLevel(1, &level);
        const std::vector<float> out = Render(voice, 120);
        EXPECT_FLOAT_EQ(voice.points[1].level, tmpl.points[1].level);
        EXPECT_FLOAT_EQ(voice.points[0].time, tmpl.points[0].time);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << i;
        EXPECT_NEAR(out[14], 1.0f, 1e-5f) << "point 0 is reached in its programmed 10 ms";
        EXPECT_NEAR(out[59], 0.5f, 1e-5f);
    }
}

TEST(EnvelopeQZ7, PhaseRecordAndStateCarryTheSegment)
{
    BEnvelopeQZ7 a;
    Configure(a);
    Render(a, 20); // inside the segment towards point 1
    BCMPhase phase;
    a.GetPhase(phase);
    // Of the 20 ticks, 15 went to point 0 and 5 of 30 towards point 1, so 25 are left in the low
    // 26 bits. The bits above hold 2, one past the point being approached.
    EXPECT_EQ((static_cast<std::uint32_t>(phase.stage) >> 26) & 31u, 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(phase.stage) & ((1u << 26) - 1), 25u);

    BEnvelopeQZ7 b, c;
    Configure(b);
    Configure(c);
    b.SetPhase(phase);
    c.CopyState(&a);
    const std::vector<float> ref = Render(a, 100), viaPhase = Render(b, 100), viaState = Render(c, 100);
    for (std::size_t i = 0; i < ref.size(); ++i) {
        // Exact equality holds for the record too, because it carries the value, multiplier and
        // addend besides the position.
        EXPECT_EQ(viaPhase[i], ref[i]) << i;
        EXPECT_EQ(viaState[i], ref[i]) << i;
    }
}

TEST(EnvelopeQZ7, CopyCoefficientsTakesThePointsAndLoop)
{
    BEnvelopeQZ7 tmpl, voice;
    Configure(tmpl, {{1.0f, 10.0f, 0.5f}, {0.2f, 10.0f, 0.25f}, {0.0f, 10.0f, 0.5f}}, 0, 1);
    // No points are set here, so what the voice plays later comes from the copy.
    voice.Initialize(kRate);
    voice.CopyCoefficients(&tmpl);
    EXPECT_TRUE(voice.coefficientsCopied);
    EXPECT_EQ(voice.lastPoint, 2);
    EXPECT_EQ(voice.loopStart, 0);
    EXPECT_EQ(voice.loopEnd, 1);
    EXPECT_FLOAT_EQ(voice.points[1].curve, tmpl.points[1].curve);
    voice.Reset(0);
    // The mark lasts from the copy to the next Reset.
    EXPECT_FALSE(voice.coefficientsCopied);
    // Four 15-tick segments fit in 60 ticks, enough to take both envelopes through the loop.
    const std::vector<float> a = Render(tmpl, 60), b = Render(voice, 60);
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(b[i], a[i]) << i;
}

} // namespace

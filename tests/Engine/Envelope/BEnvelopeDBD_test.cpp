/*
 * Checks an envelope that runs in straight lines from 1/3 to a break level and from there to 0,
 * where it holds. Note-off does not move it. Inputs are read in the first block after Reset, so
 * the tests bind them before rendering.
 */
#include "Engine/Envelope/BEnvelopeDBD.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kRate = 1500.0f; // 1 ms = 1.5 control ticks

std::vector<float> Render(BEnvelopeDBD& env, int ticks)
{
    std::vector<float> out(static_cast<std::size_t>(ticks));
    for (int done = 0; done < ticks;) {
        const int n = std::min(29, ticks - done);
        env.Generate(out.data() + done, n);
        done += n;
    }
    return out;
}

TEST(EnvelopeDBD, RunsLinearlyThroughTheBreakLevelToZero)
{
    // At 1.5 ticks per ms, 100 ms and 50 ms end at ticks 150 and 150 + 75 = 225. The row "above"
    // has its break over the start of 1/3, so its first decay climbs.
    struct Row {
        const char* name;
        float decay1, breakLevel, decay2;
        bool single;
        float atBreak; // value at tick 150, where the first decay ends
        int endTick;
    } rows[] = {
        {"below zero", 100.0f, -0.5f, 50.0f, false, -0.5f, 225},
        {"above", 100.0f, 0.6f, 50.0f, false, 0.6f, 225},
        {"single decay ignores break and second time", 100.0f, -0.5f, 50.0f, true, 0.0f, 150},
        {"no first decay starts at the break", 0.0f, 0.25f, 100.0f, false, 0.0f, 150},
    };
    for (const Row& row : rows) {
        BEnvelopeDBD env;
        env.singleDecay = row.single;
        env.Initialize(kRate);
        env.SetValues(row.decay1, row.breakLevel, row.decay2);
        env.Reset(0);
        env.Terminate(0); // note-off does not move it
        const std::vector<float> out = Render(env, 400);
        EXPECT_NEAR(out[0], row.decay1 > 0.0f ? 1.0f / 3.0f : row.breakLevel, 1e-6f) << row.name;
        if (row.decay1 > 0.0f) {
            EXPECT_NEAR(out[150], row.atBreak, 1e-4f) << row.name;
        }
        EXPECT_NEAR(out[static_cast<std::size_t>(row.endTick)], 0.0f, 1e-4f) << row.name;
        EXPECT_EQ(out[399], out[static_cast<std::size_t>(row.endTick) + 1]) << row.name << ": stays at the end";
        EXPECT_TRUE(env.IsFinished()) << row.name;
    }
}

TEST(EnvelopeDBD, InputsAreReadOnceAtTheFirstBlock)
{
    BEnvelopeDBD env;
    env.Initialize(kRate);
    env.SetValues(100.0f, -0.5f, 50.0f);
    env.Reset(0);
    float breakLevel = 3.0f; // clamped to 1
    env.breakInput = &breakLevel;
    ASSERT_TRUE(env.AllowModulation());
    std::vector<float> out = Render(env, 300);
    EXPECT_FALSE(env.AllowModulation());
    // With the break clamped to 1 the first stage rises until tick 150, and the second takes its
    // 75 ticks back to 0.
    EXPECT_NEAR(out[150], 1.0f, 1e-4f);
    EXPECT_NEAR(out[225], 0.0f, 1e-4f);
    EXPECT_EQ(env.stageLength[0], 150) << "the unmodulated decay keeps its length";

    // exp(0 + ln 2) - 2 = 0 ms: a first decay input of 0 skips the stage.
    float decay1 = 0.0f;
    env.breakInput = nullptr;
    env.decay1Input = &decay1;
    // Reset lets the next block read inputs again, but the break stays at the modulated 1 and does
    // not return to the programmed -0.5.
    env.Reset(0);
    out = Render(env, 2);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f) << "starts at the (still modulated) break level";
}

} // namespace

namespace {

TEST(EnvelopeDBD, DamagedTimesGiveFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bad time goes to both stages while the break stays valid, so a non-finite output can
    // come from the times alone.
    for (const float t : {nan, std::numeric_limits<float>::infinity(), -1.0f, 3.0e38f}) {
        BEnvelopeDBD env;
        env.Initialize(kRate);
        env.SetValues(t, 0.5f, t);
        env.Reset(0);
        for (const float v : Render(env, 64))
            ASSERT_TRUE(std::isfinite(v)) << t;
    }
}

} // namespace

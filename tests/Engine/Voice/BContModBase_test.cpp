/*
 * Checks the LFO base, the shared-block test and the envelope follower by setting public fields,
 * calling a method or two and reading the fields back. The LFO tests separate position and fade
 * state, which CopyState carries, from settings, which CopyCoefficients carries. The follower test
 * keeps one object across three calls, each building on the window and envelope the last one left.
 */
#include "Engine/EnvFollow/BEnvFollowA.h"
#include "Engine/LFO/BLfoBasePW.h"
#include "Engine/Misc/BContMod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(BLfoBaseState, PhaseRecordsCarryOnlyThePositionInsideTheCycle)
{
    BLfoBase lfo;
    lfo.phase = 2.5;
    BCMPhase record;
    lfo.GetPhase(record);
    EXPECT_EQ(record.phase, 0.5);
    EXPECT_EQ(lfo.phase, 0.5) << "stored back reduced";

    record.phase = 3.25;
    lfo.SetPhase(record);
    EXPECT_EQ(lfo.phase, 0.25);

    lfo.phaseIncrement = 0.125;
    lfo.Advance(10);
    // 0.25 + 10 * 0.125 is 1.5, which wraps to 0.5, so Advance also stays inside the cycle.
    EXPECT_DOUBLE_EQ(lfo.phase, 0.5);
}

TEST(BLfoBaseState, ANewNoteRestartsAtTheStartPhaseAndFadesIn)
{
    BLfoBase lfo;
    lfo.Initialize(44100.0f / 32.0f);
    EXPECT_FLOAT_EQ(lfo.invSampleRate, 32.0f / 44100.0f);
    lfo.startPhase = 0.75;
    lfo.fadeLength = 40;
    // The phase and the flag start at values Reset must change, so a field it failed to touch
    // would show.
    lfo.phase = 0.1;
    lfo.coefficientsCopied = true;
    lfo.Reset(0);
    EXPECT_EQ(lfo.phase, 0.75);
    EXPECT_EQ(lfo.fadeRemaining, 40);
    EXPECT_FLOAT_EQ(lfo.fadeLevel, 0.3f);
    EXPECT_TRUE(lfo.phaseResetPending);
    EXPECT_FALSE(lfo.coefficientsCopied);
}

TEST(BLfoBaseState, StateAndCoefficientsCopySeparately)
{
    BLfoBasePW templ;
    templ.Initialize(1378.125f);
    templ.bypass = true;
    templ.phase = 0.4;
    templ.phaseIncrement = 0.01;
    templ.fadeLevel = 0.6f;
    templ.fadeRemaining = 7;
    templ.fadeFactor = 1.5f;
    templ.fadeLength = 9;
    templ.pulseWidth = 0.2f;

    BLfoBasePW voice;
    voice.Initialize(1378.125f);
    voice.CopyState(&templ);
    EXPECT_EQ(voice.phase, 0.4);
    EXPECT_FLOAT_EQ(voice.fadeLevel, 0.6f);
    EXPECT_EQ(voice.fadeRemaining, 7);
    EXPECT_EQ(voice.phaseIncrement, 0.0) << "a coefficient, not state";
    EXPECT_FALSE(voice.bypass);

    voice.CopyCoefficients(&templ);
    EXPECT_TRUE(voice.coefficientsCopied);
    EXPECT_TRUE(voice.bypass);
    EXPECT_EQ(voice.phaseIncrement, 0.01);
    EXPECT_FLOAT_EQ(voice.fadeFactor, 1.5f);
    EXPECT_EQ(voice.fadeLength, 9);
    EXPECT_FLOAT_EQ(voice.pulseWidth, 0.2f);
}

TEST(BContModShared, OnlyAGroupWideModulatorWithAStaleBlockIsPending)
{
    BContMod::SharedBlock block;
    block.stamp = 64;
    BLfoBase mod;
    EXPECT_FALSE(mod.SharedBlockPending(64));
    mod.shared = true;
    EXPECT_TRUE(mod.SharedBlockPending(64)) << "no block and no shared state yet";
    // Any non-null address serves here; the int behind it has no meaning of its own.
    int state = 0;
    mod.sharedState = &state;
    EXPECT_FALSE(mod.SharedBlockPending(64));
    mod.sharedBuffer = &block;
    // Stamp 64 equals the time asked for; at 128 the same block is stale.
    EXPECT_FALSE(mod.SharedBlockPending(64));
    EXPECT_TRUE(mod.SharedBlockPending(128));
}

// Frames 0..63 at level 0.5 fill the end of the window; the next block's frames move them to the
// front and the peak decays into the end.
TEST(BEnvFollowAWindow, AudioFillsTheWindowEndAndMovesForwardBlockByBlock)
{
    BEnvFollowA follower;
    follower.gain = 2.0f;
    follower.attackCoef = 0.0f; // rises to the peak at once
    follower.decayCoef = 0.5f;
    std::vector<float> loud(64, 0.25f);
    loud[31] = -3.0f; // clamped to full scale
    follower.SetAudioIn(loud.data(), 64);
    // Each value covers 32 frames: 0..31 end on the clamped peak, and over 32..63 the envelope
    // falls from 1 back to the 0.5 input.
    EXPECT_FLOAT_EQ(follower.values[30], 1.0f);
    EXPECT_FLOAT_EQ(follower.values[31], 0.5f);
    EXPECT_EQ(follower.atPeak, 1.0f);
    EXPECT_FLOAT_EQ(follower.lastInput, 0.5f);

    const std::vector<float> silence(64, 0.0f);
    follower.SetAudioIn(silence.data(), 64);
    EXPECT_FLOAT_EQ(follower.values[0], 1.0f);
    EXPECT_FLOAT_EQ(follower.values[1], 0.5f);
    // 32 silent frames halve the envelope 32 times, starting from 0.5.
    EXPECT_FLOAT_EQ(follower.values[30], 0.5f * std::pow(0.5f, 32.0f));
    EXPECT_EQ(follower.values[2], 0.0f);

    // A whole window of audio replaces every value.
    const std::vector<float> full(1024, 0.25f);
    // 1024 frames at 32 per value refill all 32 values, and 0.25 times the gain of 2 is 0.5.
    follower.SetAudioIn(full.data(), 1024);
    for (float v : follower.values)
        EXPECT_FLOAT_EQ(v, 0.5f);
}

} // namespace

/*
 * Feeds bursts, steady values and silence into an envelope follower and checks the levels it
 * derives. SetAudioIn advances peak and envelope frame by frame, and Generate hands out a window
 * of past control values, so audio has to go in before there is a level to read. The coefficients
 * are plain fields that setUp writes after Initialize.
 */
#include "Engine/EnvFollow/BEnvFollowA.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

void setUp(BEnvFollowA& f, float gain, float attackCoef, float decayCoef)
{
    // Equals 44100 / 32, which fits the window test below, where 64 frames yield two ticks.
    f.Initialize(1378.125f);
    f.gain = gain;
    f.attackCoef = attackCoef;
    f.decayCoef = decayCoef;
}

TEST(BEnvFollowALevel, StaysUnderItsPeakAndFullScaleWhateverTheInput)
{
    BEnvFollowA f;
    // Gain 4 drives the burst to 4.0, which the peak has to cap at 1; the 0.1 tone comes to 0.4
    // and stays under the cap.
    setUp(f, 4.0f, 0.9f, 0.99f);
    float previousPeak = 0.0f;
    for (int i = 0; i < 4000; ++i) {
        // A burst that the gain drives into clipping, then a quieter tone, then silence.
        const float level = i < 1000 ? 1.0f : i < 2500 ? 0.1f : 0.0f;
        const float x = level * std::sin(static_cast<float>(i) * 0.05f);
        f.SetAudioIn(&x, 1);
        ASSERT_LE(f.envelope, f.peak) << "frame " << i;
        ASSERT_LE(f.peak, 1.0f) << "frame " << i;
        ASSERT_GE(f.envelope, 0.0f) << "frame " << i;
        ASSERT_EQ(f.atPeak, f.envelope == f.peak ? 1.0f : 0.0f);
        if (i >= 2500) {
            ASSERT_LE(f.peak, previousPeak) << "silence never raises the peak";
        }
        previousPeak = f.peak;
    }
}

TEST(BEnvFollowALevel, RisesByItsAttackAndDecaysByItsDecayCoefficient)
{
    BEnvFollowA f;
    setUp(f, 1.0f, 0.5f, 0.9f);
    // The sign must not matter. With an attack coefficient of 0.5 the envelope goes 0.5, 0.75,
    // 0.875, still under the peak of 1, so atPeak stays 0.
    const float loud[3] = {1.0f, -1.0f, 1.0f};
    f.SetAudioIn(loud, 3);
    // The distance to full scale halves per frame while the envelope is below the peak.
    EXPECT_FLOAT_EQ(f.envelope, 1.0f - 0.125f);
    EXPECT_EQ(f.atPeak, 0.0f);

    BEnvFollowA g;
    setUp(g, 1.0f, 0.0f, 0.9f);
    const float one = 1.0f;
    g.SetAudioIn(&one, 1);
    const float silence[10] = {};
    g.SetAudioIn(silence, 10);
    EXPECT_NEAR(g.peak, std::pow(0.9f, 10.0f), 1e-6f);
    EXPECT_EQ(g.envelope, g.peak) << "a falling peak pulls the envelope down with it";
    EXPECT_EQ(g.lastInput, 0.0f);
}

TEST(BEnvFollowAOutput, ABlockOutputsWhatThePreviousBlocksLeftInTheWindow)
{
    BEnvFollowA f;
    // Attack 0 jumps to the input at once and decay 1 keeps it from falling, so the outputs can be
    // compared exactly.
    setUp(f, 1.0f, 0.0f, 1.0f);
    std::vector<float> audio(64, 0.5f);
    f.SetAudioIn(audio.data(), 64);
    float out[32];
    f.Generate(out, 32);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(out[i], 0.0f) << "tick " << i;
    EXPECT_EQ(out[30], 0.5f);
    EXPECT_EQ(out[31], 0.5f);

    // A block asking for more than the window repeats its newest value instead of reading past it.
    std::vector<float> longOut(40, -1.0f);
    f.Generate(longOut.data(), 40);
    for (int i = 31; i < 40; ++i)
        EXPECT_EQ(longOut[i], 0.5f) << "tick " << i;
}

TEST(BEnvFollowAState, ResetClearsCopiesTakeStateOrCoefficients)
{
    BEnvFollowA tmpl;
    setUp(tmpl, 2.0f, 0.3f, 0.7f);
    const float x = 0.4f;
    tmpl.SetAudioIn(&x, 1);

    BEnvFollowA voice;
    // All three coefficients differ from the template's, so one left uncopied would show.
    setUp(voice, 1.0f, 0.0f, 0.0f);
    voice.CopyCoefficients(&tmpl);
    EXPECT_EQ(voice.gain, 2.0f);
    EXPECT_EQ(voice.attackCoef, 0.3f);
    EXPECT_EQ(voice.decayCoef, 0.7f);
    EXPECT_EQ(voice.peak, 0.0f) << "coefficients only";

    voice.CopyState(&tmpl);
    EXPECT_EQ(voice.peak, tmpl.peak);
    EXPECT_EQ(voice.envelope, tmpl.envelope);

    tmpl.Reset(0);
    EXPECT_EQ(tmpl.peak, 0.0f);
    EXPECT_EQ(tmpl.envelope, 0.0f);
    float out[32];
    tmpl.Generate(out, 32);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

} // namespace

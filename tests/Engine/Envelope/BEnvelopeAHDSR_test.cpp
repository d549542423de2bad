/*
 * Renders an attack, hold, decay, sustain and release envelope and probes its values at known
 * ticks. Rate, times and levels are set first, then Reset, then blocks are generated; Terminate
 * places the note-off at an offset into the next block, and a one-shot ignores it. Modulation
 * inputs are raw pointers to floats that must outlive the blocks reading them, and they are taken
 * up at the start and again at the release.
 */
#include "Engine/Envelope/BEnvelopeAHDSR.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kRate = 1500.0f; // control ticks per second: 1 ms = 1.5 ticks

// Filled by position in the tests, with times in milliseconds, so reordering the fields would
// silently change the rows.
struct Settings {
    float curve = 0.0f;
    float attack = 0.0f, hold = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f;
};

// After Reset the envelope already stands in its first stage that has a length; with attack, hold
// and decay all 0 that is sustain, which a later test reads from stage before generating anything.
void Configure(BEnvelopeAHDSR& env, const Settings& s)
{
    env.Initialize(kRate);
    env.SetValues(s.curve, s.attack, s.hold, s.decay, s.sustain, s.release);
    env.Reset(0);
}

std::vector<float> Render(BEnvelopeAHDSR& env, int ticks)
{
    std::vector<float> out(static_cast<std::size_t>(ticks));
    // Uneven blocks, so stage changes fall inside and across blocks.
    for (int done = 0; done < ticks;) {
        const int n = std::min(37, ticks - done);
        env.Generate(out.data() + done, n);
        done += n;
    }
    return out;
}

struct Probe {
    int tick;
    float value;
};

TEST(EnvelopeAHDSR, StagesReachTheirLevelsAtTheirTicks)
{
    // A time of 0 drops its stage. "attack into sustain" falls straight from the top to 0.25 at
    // tick 150, and "decay only" starts at 1 and needs 20 x 1.5 = 30 ticks to reach 0.
    struct Row {
        const char* name;
        Settings settings;
        std::vector<Probe> probes;
    } rows[] = {
        // 100 ms attack = 150 ticks, 10 ms hold = 15, 100 ms decay = 150 to a sustain of 0.5.
        {"full", {0.0f, 100.0f, 10.0f, 100.0f, 0.5f, 50.0f},
         {{0, 0.0f}, {150, 1.0f}, {164, 1.0f}, {165, 1.0f}, {315, 0.5f}, {1000, 0.5f}}},
        {"attack into sustain", {0.0f, 100.0f, 0.0f, 0.0f, 0.25f, 0.0f}, {{0, 0.0f}, {150, 0.25f}, {400, 0.25f}}},
        {"decay only", {0.0f, 0.0f, 0.0f, 20.0f, 0.0f, 0.0f}, {{0, 1.0f}, {30, 0.0f}, {100, 0.0f}}},
        {"steep curve still ends at 1", {-1.0f, 100.0f, 10.0f, 0.0f, 0.5f, 0.0f}, {{0, 0.0f}, {150, 1.0f}}},
        {"fast curve still ends at 1", {1.0f, 100.0f, 10.0f, 0.0f, 0.5f, 0.0f}, {{0, 0.0f}, {150, 1.0f}}},
    };
    for (const Row& row : rows) {
        BEnvelopeAHDSR env;
        Configure(env, row.settings);
        const std::vector<float> out = Render(env, 1200);
        for (const Probe& p : row.probes)
            EXPECT_NEAR(out[static_cast<std::size_t>(p.tick)], p.value, 2e-3f) << row.name << " at tick " << p.tick;
        // Stops at tick 149, because without hold and decay tick 150 is already at the lower
        // sustain level. The condition on attack skips rows that start with the decay.
        for (std::size_t i = 1; i < 150 && row.settings.attack > 0.0f; ++i)
            EXPECT_GE(out[i], out[i - 1]) << row.name << ": the attack rises at tick " << i;
        EXPECT_FALSE(env.IsFinished()) << row.name << ": sustain holds until note-off";
    }
}

TEST(EnvelopeAHDSR, AttackCurveShapesTheRise)
{
    struct Row {
        float curve;
        float lo, hi; // value half way through the attack
    } rows[] = {
        {0.0f, 0.45f, 0.55f},  // nearly linear
        {-1.0f, 0.0f, 0.05f},  // slow start, fast end
        {1.0f, 0.95f, 1.0f},   // fast start, slow end
    };
    for (const Row& row : rows) {
        BEnvelopeAHDSR env;
        Configure(env, {row.curve, 100.0f, 10.0f, 0.0f, 1.0f, 0.0f});
        const std::vector<float> out = Render(env, 151);
        EXPECT_GE(out[75], row.lo) << "curve " << row.curve;
        EXPECT_LE(out[75], row.hi) << "curve " << row.curve;
        EXPECT_NEAR(out[150], 1.0f, 1e-3f) << "curve " << row.curve;
    }
}

TEST(EnvelopeAHDSR, ZeroAttackHoldAndDecaySitAtSustainAndStayConstant)
{
    BEnvelopeAHDSR env;
    Configure(env, {0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 100.0f});
    EXPECT_EQ(env.stage, BEnvelopeAHDSR::kSustain);
    EXPECT_TRUE(env.StaysConstant());
    EXPECT_FLOAT_EQ(env.GetConstVal(), 0.3f);
    const std::vector<float> out = Render(env, 10);
    EXPECT_NEAR(out[0], 0.3f, 1e-6f);
    EXPECT_NEAR(out[9], 0.3f, 1e-6f);

    env.Terminate(0);
    EXPECT_FALSE(env.StaysConstant()) << "released: the release has to be generated";
}

TEST(EnvelopeAHDSR, ReleaseStartsFromTheValueReachedAfterTheNoteOffOffset)
{
    BEnvelopeAHDSR env;
    Configure(env, {0.0f, 100.0f, 0.0f, 0.0f, 1.0f, 100.0f});
    // 60 of 150 attack ticks at a nearly linear curve reach about 0.4, hence the bounds below.
    std::vector<float> out = Render(env, 60);
    const float reached = out.back();
    ASSERT_GT(reached, 0.2f);
    ASSERT_LT(reached, 0.6f);

    env.Terminate(5); // note-off 5 ticks into the next block
    out = Render(env, 200);
    EXPECT_GT(out[4], reached) << "still in the attack before the offset";
    // Extends the attack by one more step, since the release takes over at tick 5 from the value
    // the attack would have had there.
    const float atRelease = out[4] + (out[4] - out[3]);
    EXPECT_NEAR(out[5], atRelease, 0.01f) << "release starts where the attack stood, not at 1";
    for (int i = 6; i < 155; ++i)
        EXPECT_LE(out[static_cast<std::size_t>(i)], out[static_cast<std::size_t>(i - 1)]) << i;
    EXPECT_NEAR(out[155], 0.0f, 1e-3f) << "150 ticks of release";
    EXPECT_EQ(out[199], 0.0f);
    EXPECT_TRUE(env.IsFinished());
}

TEST(EnvelopeAHDSR, OneShotDecaysToZeroAndIgnoresNoteOff)
{
    BEnvelopeAHDSR env;
    env.Initialize(kRate);
    env.NoteOffLessMode(true);
    env.SetValues(0.0f, 20.0f, 20.0f, 20.0f, 0.8f, 500.0f);
    env.Reset(0);
    // A note-off before the first tick changes nothing here: attack, hold and decay take 30 ticks
    // each and end at ticks 30, 60 and 90.
    env.Terminate(0);
    const std::vector<float> out = Render(env, 100);
    EXPECT_NEAR(out[30], 1.0f, 2e-3f);
    EXPECT_NEAR(out[60], 1.0f, 2e-3f);
    // The decay aims at -0.075 and crosses 0 after its 30 ticks, so the distance of 1.075 shrinks
    // by 1.075 / 0.075 = 14.33 over the stage and by the square root of that, 3.786, half way:
    // 0.284 - 0.075 = 0.209.
    EXPECT_NEAR(out[75], 1.075f / 3.7859f - 0.075f, 2e-3f) << "exponential, past the sustain level of 0.8";
    EXPECT_NEAR(out[90], 0.0f, 1e-6f);
    EXPECT_TRUE(env.IsFinished());
}

TEST(EnvelopeAHDSR, SkipSustainRunsDecayIntoRelease)
{
    BEnvelopeAHDSR env;
    Configure(env, {0.0f, 0.0f, 0.0f, 20.0f, 0.5f, 20.0f});
    // 30 ticks of decay to 0.5 are followed at once by 30 of release, which puts the end at tick
    // 60.
    env.skipSustain = true;
    const std::vector<float> out = Render(env, 80);
    EXPECT_NEAR(out[30], 0.5f, 2e-3f);
    EXPECT_LT(out[45], 0.45f) << "falls on from the sustain level without note-off";
    EXPECT_NEAR(out[60], 0.0f, 1e-3f);
    EXPECT_TRUE(env.IsFinished());
}

TEST(EnvelopeAHDSR, InputsAreReadAtTheFirstBlockAndAtTheRelease)
{
    BEnvelopeAHDSR env;
    Configure(env, {0.0f, 100.0f, 0.0f, 0.0f, 1.0f, 100.0f});
    float attack = 0.0f;  // 0 ms
    float sustain = 0.5f; // 0.5^3
    env.attackInput = &attack;
    env.sustainInput = &sustain;
    ASSERT_TRUE(env.AllowModulation());
    std::vector<float> out = Render(env, 4);
    EXPECT_NEAR(out[0], 0.125f, 1e-6f) << "no attack left, straight to the modulated sustain";
    EXPECT_FALSE(env.AllowModulation());

    // 0.5 on the release input: exp(0.5 x 9.433565 + ln 2) - 2 ms, about 221 ms = 332 ticks.
    float release = 0.5f;
    env.attackInput = env.sustainInput = nullptr;
    env.releaseInput = &release;
    env.Terminate(0);
    EXPECT_TRUE(env.AllowModulation());
    out = Render(env, 400);
    // The programmed 100 ms would have ended at tick 150, so a value above 0 here proves that the
    // release input was read.
    EXPECT_GT(out[300], 0.0f);
    EXPECT_NEAR(out[340], 0.0f, 1e-6f);
    EXPECT_TRUE(env.IsFinished());
}

TEST(EnvelopeAHDSR, UnmodulatedStagesKeepTheirLengthsThroughModulation)
{
    BEnvelopeAHDSR env;
    Configure(env, {0.0f, 100.0f, 10.0f, 100.0f, 0.5f, 50.0f});
    float sustain = 1.0f;
    env.sustainInput = &sustain;
    // Modulate reports whether an input was bound. Recomputing for the sustain input must leave
    // the unbound times at 150, 15, 150 and 75 ticks.
    ASSERT_TRUE(env.Modulate(0));
    EXPECT_EQ(env.stageLength[BEnvelopeAHDSR::kAttack], 150);
    EXPECT_EQ(env.stageLength[BEnvelopeAHDSR::kHold], 15);
    EXPECT_EQ(env.stageLength[BEnvelopeAHDSR::kDecay], 150);
    EXPECT_EQ(env.stageLength[BEnvelopeAHDSR::kRelease], 75);
    env.sustainInput = nullptr;
    EXPECT_FALSE(env.Modulate(0));
}

TEST(EnvelopeAHDSR, PhaseAndStateCarryTheRunningEnvelope)
{
    BEnvelopeAHDSR a;
    Configure(a, {0.0f, 0.0f, 0.0f, 100.0f, 0.25f, 50.0f});
    Render(a, 60);
    BCMPhase phase;
    a.GetPhase(phase);
    EXPECT_EQ(phase.stage, BEnvelopeAHDSR::kDecay);
    EXPECT_NEAR(phase.phase, 60.0 / 150.0, 1e-9);

    BEnvelopeAHDSR b, c;
    Configure(b, {0.0f, 0.0f, 0.0f, 100.0f, 0.25f, 50.0f});
    Configure(c, {0.0f, 0.0f, 0.0f, 100.0f, 0.25f, 50.0f});
    // b and c get past their first block, so the position is carried into envelopes that are
    // already running.
    Render(b, 1);
    Render(c, 1);
    b.SetPhase(phase);
    c.CopyState(&a);
    const std::vector<float> ref = Render(a, 100), viaPhase = Render(b, 100), viaState = Render(c, 100);
    for (std::size_t i = 0; i < ref.size(); ++i) {
        // The phase gives the stage and a fraction, 0.4 here, so rounding is allowed for; copied
        // state has to match exactly.
        EXPECT_NEAR(viaPhase[i], ref[i], 1e-4f) << i;
        EXPECT_EQ(viaState[i], ref[i]) << i;
    }
}

} // namespace

namespace {

// Times from a damaged or hostile parameter set: not a number, infinite, beyond any tick count.
TEST(EnvelopeAHDSR, DamagedTimesGiveFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 3.0e38 is finite, but 1.5 ticks per ms takes it beyond the float range of about 3.4e38.
    for (const float t : {nan, inf, -inf, 3.0e38f}) {
        BEnvelopeAHDSR env;
        Configure(env, {0.0f, t, t, t, 0.5f, t});
        for (const float v : Render(env, 64))
            ASSERT_TRUE(std::isfinite(v)) << t;
    }
}

} // namespace

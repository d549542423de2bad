/*
 * Checks how the BGroup setters turn the parameter sets of an internal modulator into the running
 * state of LFOs, envelopes, glide and step modulator. A test fills a BParInternalMod, makes the
 * object at the control rate, passes both to the setter and reads the object's fields; a few also
 * reset it and run it. Times and rates are either free values or note lengths that depend on the
 * engine's song tempo, so the engine is bound to the group before each test. The rows pair
 * ordinary values with ones beyond a limit, to fix where each is held.
 */
#include "Engine/Model/BGroup.h"

#include "Engine/Arpeggiator/BArp32Step.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Envelope/BEnvelopeAHDSR.h"
#include "Engine/Envelope/BEnvelopeDBD.h"
#include "Engine/Envelope/BEnvelopeQZ7.h"
#include "Engine/LFO/BLfoMulti.h"
#include "Engine/LFO/BLfoMultiDigital.h"
#include "Engine/LFO/BLfoRectangle.h"
#include "Engine/LFO/BLfoSine.h"
#include "Engine/Misc/BGlide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "../MultiTestPool.h"

namespace {

// 48 kHz audio: 1500 control ticks per second, so 100 ms are 150 ticks.
constexpr float kControlRate = 48000.0f * 0.03125f;

// A note value synchronised to `beats` per note, counting `count` notes (0: free running).
struct Sync {
    // Length of the note in quarter notes; anything above 0 switches the synchronisation on in
    // apply().
    float beats = 0.0f;
    float count = 0.0f;
};

// One field serves both cases: it holds the free value in ms or Hz, or the number of notes once
// synchronised. The free value of a synchronised row is therefore dropped: 9 Hz with a quarter at
// 120 bpm must still give 2 Hz. Works for any note type with these two members.
template <class Note>
void apply(Note& note, float& value, float free, Sync sync) {
    value = free;
    note.synchronised = sync.beats > 0.0f;
    note.beatsPerUnit = sync.beats;
    if (note.synchronised)
        value = sync.count;
}

class SetParModTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // The setters read the tempo through this engine when they run, so a test must set songTempo
    // before it calls one.
    void SetUp() override { group.SetEngineRef(&engine); }

    // Initialize comes before any setter because tick counts and phase increments depend on the
    // control rate.
    template <class Source>
    static std::unique_ptr<Source> make() {
        auto source = std::make_unique<Source>();
        source->Initialize(kControlRate);
        return source;
    }

    // count control values, generated in blocks of at most 1024.
    static std::vector<float> run(BContMod& source, int count) {
        std::vector<float> out(count);
        // The longest run, 7504 values for the 5000 ms fade, takes seven full blocks and one of
        // 336.
        for (int at = 0; at < count; at += 1024)
            source.Generate(out.data() + at, std::min(1024, count - at));
        return out;
    }

    static BParInternalMod lfoPar(int waveform) {
        BParInternalMod par;
        par.kind = BParInternalMod::kindLFO;
        par.lfoWaveform = waveform;
        return par;
    }
    static BParInternalMod envPar(int type) {
        BParInternalMod par;
        par.kind = BParInternalMod::kindEnvelope;
        par.envType = type;
        return par;
    }

    // Declared before the group, so it is destroyed after it: the group refers to the engine.
    BEngine engine;
    BGroup group;
};

// Frequencies of LFO and step modulator: free, or one note per cycle (step) at the song tempo,
// within 0.0105..213.1 Hz.
TEST_F(SetParModTest, RatesFollowTheirNoteValueAtTheSongTempo) {
    // Expected rate: tempo / 60 / (beats * count), with the count at least 1. Three quarters at 90
    // bpm give 1.5 / 3 = 0.5 Hz. The last two rows would come to 5000 Hz and about 0.0017 Hz and
    // stop at the limits. The free 9 Hz must not show through in any synchronised row.
    struct Row {
        const char* name;
        float tempo;
        float free;
        Sync sync;
        float hz;
    } rows[] = {
        {"free", 97.0f, 3.5f, {}, 3.5f},
        {"quarter at 120", 120.0f, 9.0f, {1.0f, 1.0f}, 2.0f},
        {"no tempo counts as 120", 0.0f, 9.0f, {1.0f, 1.0f}, 2.0f},
        {"tempo just below 0.1", 0.09f, 9.0f, {1.0f, 1.0f}, 2.0f},
        {"three quarters at 90", 90.0f, 9.0f, {1.0f, 3.0f}, 0.5f},
        {"eighth at 150", 150.0f, 9.0f, {0.5f, 1.0f}, 5.0f},
        {"a count below 1 counts one note", 120.0f, 9.0f, {1.0f, 0.25f}, 2.0f},
        {"too short a note", 300.0f, 9.0f, {0.001f, 1.0f}, 213.1f},
        {"too long a note", 20.0f, 9.0f, {16.0f, 12.0f}, 0.0105f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine.songTempo = row.tempo;

        BParInternalMod lfo = lfoPar(BParLFO::sine);
        apply(lfo.lfoFreqNote, lfo.lfoFrequency, row.free, row.sync);
        auto sine = make<BLfoSine>();
        group.SetParLFO(lfo, sine.get());
        // The phase increment is in cycles per control tick, so 2 Hz is 2 / 1500; multiplying by
        // the rate gives Hz back. The tolerance is relative, as the rates span four decades.
        EXPECT_NEAR(sine->phaseIncrement * kControlRate, row.hz, row.hz * 1e-5);

        BParInternalMod step;
        step.kind = BParInternalMod::kindStep;
        apply(step.stepFreqNote, step.stepFrequency, row.free, row.sync);
        auto arp = make<BArp32Step>();
        group.SetParArp(step, arp.get());
        EXPECT_NEAR(arp->phaseIncrement * kControlRate, row.hz, row.hz * 1e-5);
        // Both modulators must put the same rate at the same place on the modulation scale.
        EXPECT_FLOAT_EQ(arp->normalizedFrequency, sine->normalizedFrequency);
    }

    // A group not bound to an engine counts as 120 bpm too.
    BGroup loose;
    BParInternalMod lfo = lfoPar(BParLFO::sine);
    // Two beats at 120 bpm last one second, hence the 1 Hz expected below.
    apply(lfo.lfoFreqNote, lfo.lfoFrequency, 9.0f, {2.0f, 1.0f});
    auto sine = make<BLfoSine>();
    loose.SetParLFO(lfo, sine.get());
    EXPECT_NEAR(sine->phaseIncrement * kControlRate, 1.0, 1e-5);
}

// The unmodulated frequency on the modulation scale, where v maps to exp(9.923201 v - 4.5639) Hz:
// the frequency target's buffer value that gives the set frequency again.
TEST_F(SetParModTest, NormalisedFrequencyInvertsTheModulationScale) {
    // The inverse is (ln(hz) + 4.5639) / 9.923201, so 1 Hz gives 0.4599. The scale runs from about
    // 0.0104 Hz to about 212.6 Hz and values outside are held to 0 or 1. Zero and negative rates,
    // which have no logarithm, come out as 0.
    struct Row {
        float hz;
        float expected;
    } rows[] = {
        {0.0f, 0.0f},     {-5.0f, 0.0f},  {0.005f, 0.0f},
        {1000.0f, 1.0f},  {212.6f, 1.0f}, {std::exp(-4.5639f), 0.0f},
        {1.0f, 0.4599f},  {2.0f, 0.5297f}, {std::exp(9.923201f * 0.25f - 4.5639f), 0.25f},
        {std::exp(9.923201f * 0.75f - 4.5639f), 0.75f},
    };
    for (const Row& row : rows) {
        BParInternalMod par = lfoPar(BParLFO::sine);
        par.lfoFrequency = row.hz;
        auto sine = make<BLfoSine>();
        group.SetParLFO(par, sine.get());
        EXPECT_NEAR(sine->normalizedFrequency, row.expected, 2e-3) << row.hz << " Hz";
        // Checked apart from the near comparison, whose tolerance would let a value slightly
        // outside the range pass.
        EXPECT_GE(sine->normalizedFrequency, 0.0f);
        EXPECT_LE(sine->normalizedFrequency, 1.0f);
        // The modulation scale's own law takes the value back to the frequency (within 2%: the
        // two directions use their own constants).
        if (row.expected > 0.0f && row.expected < 1.0f) {
            // The ends are left out because a held value cannot lead back: 1000 Hz is stored as 1,
            // which stands for about 212.6 Hz.
            EXPECT_NEAR(BContModWithFreq::UnityToNat_Freq(sine->normalizedFrequency), row.hz, row.hz * 0.02f);
        }
    }
}

// The fade-in over "delay" (or its note value, within 0..5000 ms), heard from the next reset on:
// the first value is silent and the LFO plays unscaled from the fade's last tick on.
TEST_F(SetParModTest, FadeInLengthAndShape) {
    // Ticks are ms * 1.5 with the fraction dropped: 1.5 ms is 2.25 and gives 2. A quarter at 120
    // bpm is 500 ms or 750 ticks, whatever the free 7 ms say. The last row asks for 48 beats, 24
    // seconds, and is held to 5000 ms.
    struct Row {
        const char* name;
        float delayMs;
        Sync sync;
        int ticks;
    } rows[] = {
        {"no delay", 0.0f, {}, 0},
        {"negative delay", -20.0f, {}, 0},
        {"100 ms", 100.0f, {}, 150},
        {"a tick and a bit", 1.5f, {}, 2},
        {"quarter at 120", 7.0f, {1.0f, 1.0f}, 750},
        {"held to 5000 ms", 7.0f, {4.0f, 12.0f}, 7500},
    };
    engine.songTempo = 120.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BParInternalMod par = lfoPar(BParLFO::sine);
        apply(par.lfo.noteDelay, par.lfo.delay, row.delayMs, row.sync);
        par.lfoFrequency = 0.0f; // the sine stays at its start phase, a quarter cycle: 1
        par.lfoStartPhase = 0.25f;
        auto sine = make<BLfoSine>();
        group.SetParLFO(par, sine.get());
        EXPECT_EQ(sine->fadeLength, row.ticks);
        // Has to hold for a fade of no ticks too, where a factor worked out from the length could
        // easily become infinite or NaN.
        ASSERT_TRUE(std::isfinite(sine->fadeFactor));
        // The start phase is kept in single and in double precision, and the two must agree; 0.25
        // is exact in both.
        EXPECT_FLOAT_EQ(sine->startPhaseF, 0.25f);
        EXPECT_DOUBLE_EQ(sine->startPhase, 0.25);

        // The fade starts at a reset, so without this call the run below would not begin at its
        // first tick.
        sine->Reset(0);
        // Four values past the fade, to see that the level stays at 1 after it.
        const std::vector<float> out = run(*sine, row.ticks + 4);
        if (row.ticks == 0) {
            EXPECT_NEAR(out[0], 1.0f, 1e-4f) << "no fade";
            // Without a fade the first value is already at full level, so the shape checks below
            // do not apply.
            continue;
        }
        EXPECT_NEAR(out[0], 0.0f, 1e-6f);
        // Since the sine stands still at 1, the output is the fade gain itself and must rise
        // strictly, staying below 1 until the last tick.
        for (int i = 1; i < row.ticks; ++i)
            ASSERT_TRUE(out[i] > out[i - 1] && out[i] < 1.0f) << "tick " << i;
        // A fade of two ticks has a single value between its ends, too few to judge the shape by.
        if (row.ticks > 2) {
            EXPECT_LT(out[row.ticks / 2], 0.5f) << "exponential: slow at first";
        }
        EXPECT_NEAR(out[row.ticks], 1.0f, 1e-4f);
        EXPECT_NEAR(out[row.ticks + 3], 1.0f, 1e-4f);
    }
}

TEST_F(SetParModTest, PulseWidthHeldToItsRange) {
    // The normalised value is (width - 0.5) / 0.45, so 0.275 gives -0.225 / 0.45 = -0.5. It is
    // taken from the width after holding: 0.02 gives -1, not about -1.07.
    struct Row {
        float set;
        float width;
        float normalised;
    } rows[] = {
        {0.02f, 0.05f, -1.0f}, {0.05f, 0.05f, -1.0f}, {0.275f, 0.275f, -0.5f},
        {0.5f, 0.5f, 0.0f},    {0.95f, 0.95f, 1.0f},  {1.3f, 0.95f, 1.0f},
    };
    for (const Row& row : rows) {
        BParInternalMod par = lfoPar(BParLFO::rectangle);
        par.lfoPulseWidth = row.set;
        auto rect = make<BLfoRectangle>();
        group.SetParLFO(par, rect.get());
        EXPECT_FLOAT_EQ(rect->pulseWidth, row.width) << row.set;
        EXPECT_NEAR(rect->normalizedPulseWidth, row.normalised, 1e-6f) << row.set;
    }
}

// The mix levels reach the multi LFOs in their own places; other waveforms leave them alone.
TEST_F(SetParModTest, MultiLfoLevels) {
    // The last row has a multi object but a sine waveform in the set: the waveform decides whether
    // the levels are taken, not the class of the object alone.
    struct Row {
        const char* name;
        int waveform;
        std::function<std::unique_ptr<BLfoMultiMix>()> make;
        bool taken;
    } rows[] = {
        {"multi", BParLFO::multi, [] { return make<BLfoMulti>(); }, true},
        {"multi digital", BParLFO::multiDigital, [] { return make<BLfoMultiDigital>(); }, true},
        {"sine set on a multi object", BParLFO::sine, [] { return make<BLfoMulti>(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BParInternalMod par = lfoPar(row.waveform);
        // sine, rectangle, triangle, sawtooth, random
        const float levels[5] = {0.1f, 0.2f, 0.3f, 0.4f, -0.6f};
        // Five different values, so that two levels swapped on the way would show up. The negative
        // one must arrive with its sign.
        std::copy(levels, levels + 5, par.lfo.levels);
        par.lfo.normalizeMultiLFO = true;
        auto multi = row.make();
        group.SetParLFO(par, multi.get());
        const float d = 0.5f; // the levels after Initialize
        EXPECT_FLOAT_EQ(multi->levelSine, row.taken ? 0.1f : d);
        EXPECT_FLOAT_EQ(multi->levelRectangle, row.taken ? 0.2f : d);
        EXPECT_FLOAT_EQ(multi->levelTriangle, row.taken ? 0.3f : d);
        EXPECT_FLOAT_EQ(multi->levelSawtooth, row.taken ? 0.4f : d);
        EXPECT_FLOAT_EQ(multi->levelRandom, row.taken ? -0.6f : d);
        // In the row that is not taken the set still asks for normalising, so a false here shows
        // that the flag was left alone as well.
        EXPECT_EQ(multi->normalize, row.taken);
    }
}

// Every setter takes the bypass flag; an object of another class than the set names takes
// nothing else, and null is passed over.
TEST_F(SetParModTest, BypassAndObjectsOfAnotherClass) {
    using Setter = void (BGroup::*)(const BParInternalMod&, BContMod*);
    // The four setters share one signature, so a row can hold a pointer to the member function and
    // the loop can call it.
    struct Row {
        const char* name;
        Setter set;
    } rows[] = {
        {"lfo", &BGroup::SetParLFO},
        {"envelope", &BGroup::SetParEnv},
        {"glide", &BGroup::SetParGlide},
        {"step", &BGroup::SetParArp},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BParInternalMod par = envPar(BParInternalMod::envAHDSR);
        par.bypass = true;
        // A plain BContMod is none of the classes the setters fill, so the bypass flag is all it
        // can take.
        auto plain = make<BContMod>();
        (group.*row.set)(par, plain.get());
        EXPECT_TRUE(plain->bypass);
        // Set and then cleared, to show that the flag is copied each time and not just switched
        // on.
        par.bypass = false;
        (group.*row.set)(par, plain.get());
        EXPECT_FALSE(plain->bypass);
        (group.*row.set)(par, nullptr);
    }

    // Both the attack and the glide time are set to something other than zero, so that a setter
    // writing to the wrong class of object would leave a trace.
    BParInternalMod par = envPar(BParInternalMod::envAHDSR);
    par.env.envAHDSR.attack = 1000.0f;
    par.glide.coef = 300.0f;
    par.bypass = true;
    auto glide = make<BGlide>();
    group.SetParEnv(par, glide.get());
    EXPECT_TRUE(glide->bypass);
    // Still the initial 0: neither the 300 of the glide part nor the attack reached the object.
    EXPECT_EQ(glide->timeMs, 0.0f);
    // An envelope set of the AHDSR type on a DBD object.
    auto dbd = make<BEnvelopeDBD>();
    group.SetParEnv(par, dbd.get());
    EXPECT_TRUE(dbd->bypass);
    // The envelope type in the set must match the object's class; being an envelope is not enough.
    // The 1000 ms attack would be 1500 ticks.
    EXPECT_EQ(dbd->stageLength[BEnvelopeDBD::kDecay1], 0);
}

TEST_F(SetParModTest, AhdsrTimesSustainAndOneShot) {
    // Ticks are ms * 1.5. No tempo counts as 120 bpm, so a quarter is 500 ms or 750 ticks; two
    // quarters at 60 bpm are 2000 ms or 3000 ticks. In the last row 48 beats at 30 bpm would take
    // 96 seconds, and attack and release stop at their separate limits, 22500 and 37500 ticks.
    struct Row {
        const char* name;
        float tempo;
        Sync attack;
        Sync release;
        int attackTicks;
        int releaseTicks;
    } rows[] = {
        {"free", 120.0f, {}, {}, 150, 300},
        {"quarter at no tempo", 0.0f, {1.0f, 1.0f}, {}, 750, 300},
        {"two quarters at 60", 60.0f, {1.0f, 2.0f}, {1.0f, 2.0f}, 3000, 3000},
        {"held to 15000 and 25000 ms", 30.0f, {4.0f, 12.0f}, {4.0f, 12.0f}, 22500, 37500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine.songTempo = row.tempo;
        BParInternalMod par = envPar(BParInternalMod::envAHDSR);
        // A reference into the set, so what is written through it is what SetParEnv receives
        // below.
        BParEnv_AHDSR& a = par.env.envAHDSR;
        apply(a.noteAttack, a.attack, 100.0f, row.attack);
        apply(a.noteRelease, a.release, 200.0f, row.release);
        a.hold = 20.0f;
        a.decay = 40.0f;
        a.sustain = 0.25f;
        a.atkCurve = 0.5f;
        a.noteOffLessMode = true;
        auto env = make<BEnvelopeAHDSR>();
        group.SetParEnv(par, env.get());
        EXPECT_EQ(env->stageLength[BEnvelopeAHDSR::kAttack], row.attackTicks);
        // Hold and decay are free in every row: 20 ms are 30 ticks and 40 ms are 60, untouched by
        // the tempo or the notes of the other two stages.
        EXPECT_EQ(env->stageLength[BEnvelopeAHDSR::kHold], 30);
        EXPECT_EQ(env->stageLength[BEnvelopeAHDSR::kDecay], 60);
        EXPECT_EQ(env->stageLength[BEnvelopeAHDSR::kRelease], row.releaseTicks);
        // The sustain level is read through the envelope's constant value.
        EXPECT_FLOAT_EQ(env->GetConstVal(), 0.25f);
        EXPECT_FLOAT_EQ(env->attackCurve, 0.5f);
        EXPECT_TRUE(env->noteOffLess);
    }
}

TEST_F(SetParModTest, DbdWithAndWithoutSingleDecay) {
    // With a single decay, the break level and the second decay come out as 0, although the set
    // still carries -0.5 and 200 ms. The held row asks for 192 beats at 120 bpm, 96 seconds, and
    // gets 25000 ms or 37500 ticks.
    struct Row {
        const char* name;
        bool single;
        Sync decay2;
        float breakLevel;
        int decay1Ticks;
        int decay2Ticks;
    } rows[] = {
        {"two decays", false, {}, -0.5f, 150, 300},
        {"second decay a quarter at 120", false, {1.0f, 1.0f}, -0.5f, 150, 750},
        {"second decay held to 25000 ms", false, {16.0f, 12.0f}, -0.5f, 150, 37500},
        {"single decay", true, {}, 0.0f, 150, 0},
    };
    engine.songTempo = 120.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BParInternalMod par = envPar(BParInternalMod::envDBD);
        BParEnv_DBD& d = par.env.envDBD;
        d.decay1 = 100.0f;
        d.breakLevel = -0.5f;
        apply(d.noteDecay2, d.decay2, 200.0f, row.decay2);
        d.dbdSwitch = row.single;
        auto env = make<BEnvelopeDBD>();
        group.SetParEnv(par, env.get());
        EXPECT_EQ(env->singleDecay, row.single);
        EXPECT_FLOAT_EQ(env->breakLevel, row.breakLevel);
        // The first decay is the same in all rows: neither the switch nor the second decay's note
        // value may change it.
        EXPECT_EQ(env->stageLength[BEnvelopeDBD::kDecay1], row.decay1Ticks);
        EXPECT_EQ(env->stageLength[BEnvelopeDBD::kDecay2], row.decay2Ticks);
    }
}

// Points 0 to "releaseEnd" only; the envelope's other points keep what they held. A release end
// outside the 32 points is held to them.
TEST_F(SetParModTest, MultiStagePointsUpToTheReleaseEnd) {
    // Stage times are given in ms and stored in seconds: 100 becomes 0.1. Two quarters at 120 bpm
    // give 1 second, and 192 beats would be 96 seconds but are held to 40. A release end of 40
    // becomes 31 and -1 becomes 0, so point 0 is set in every row.
    struct Row {
        const char* name;
        int releaseEnd;
        Sync grid;
        int lastPoint;
        float time0; // seconds
    } rows[] = {
        {"release end 3", 3, {}, 3, 0.1f},
        {"grid of two quarters at 120", 3, {1.0f, 2.0f}, 3, 1.0f},
        {"grid held to 40000 ms", 3, {16.0f, 12.0f}, 3, 40.0f},
        {"all 32 points", 31, {}, 31, 0.1f},
        {"beyond the last point", 40, {}, 31, 0.1f},
        {"no point", -1, {}, 0, 0.1f},
    };
    engine.songTempo = 120.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BParInternalMod par = envPar(BParInternalMod::envMultiStage);
        BParEnv_QZ7& q = par.env.envQZ7;
        q.releaseEnd = row.releaseEnd;
        q.loopStart = 1;
        q.loopEnd = 2;
        // One note value serves all stages. When it is synchronised, each stage's time field holds
        // a number of notes instead of ms.
        q.noteGrid.synchronised = row.grid.beats > 0.0f;
        q.noteGrid.beatsPerUnit = row.grid.beats;
        // All stages are filled, also those after the release end, so that copying too many would
        // change a point that must stay. Levels rise by 0.01 per stage, which gives each point a
        // value of its own.
        for (int i = 0; i < BParEnv_QZ7::kMaxStages; ++i)
            q.stages[i] = {row.grid.beats > 0.0f ? row.grid.count : 100.0f, 0.01f * static_cast<float>(i + 1), 0.5f};
        q.stages[0].level = 0.0f; // stored as 1e-12
        q.stages[1].slope = 0.25f;

        auto env = make<BEnvelopeQZ7>();
        // Copied before the setter runs, since it is the reference for "unchanged". With all 32
        // points in use there is no next point; index 0 then just keeps the read in range and the
        // copy is not used.
        const BEnvelopeQZ7::Point untouched = env->points[row.lastPoint + 1 < 32 ? row.lastPoint + 1 : 0];
        group.SetParEnv(par, env.get());
        EXPECT_EQ(env->lastPoint, row.lastPoint);
        EXPECT_EQ(env->loopStart, 1);
        EXPECT_EQ(env->loopEnd, 2);
        // A level of exactly 0 is replaced by a tiny positive one.
        EXPECT_FLOAT_EQ(env->points[0].level, 1e-12f);
        EXPECT_FLOAT_EQ(env->points[0].time, row.time0);
        // The middle slope, 0.5, maps to a curve of 1; a smaller slope, such as the 0.25 of stage
        // 1, gives a larger value.
        EXPECT_FLOAT_EQ(env->points[0].curve, 1.0f);
        if (row.lastPoint >= 1) {
            EXPECT_GT(env->points[1].curve, 1.0f) << "a slope below 0.5";
        }
        // Starts at 1 because stage 0 had its level overwritten with 0 above.
        for (int i = 1; i <= row.lastPoint; ++i)
            EXPECT_FLOAT_EQ(env->points[i].level, 0.01f * static_cast<float>(i + 1)) << "point " << i;
        if (row.lastPoint < 31) {
            const BEnvelopeQZ7::Point& next = env->points[row.lastPoint + 1];
            // Compared with plain equality, not a tolerance, because an untouched point keeps its
            // exact value.
            EXPECT_EQ(next.level, untouched.level);
            EXPECT_EQ(next.time, untouched.time);
            EXPECT_EQ(next.curve, untouched.curve);
        }
        // Resetting reads the last point, which must be one the envelope holds.
        env->Reset(0);
        // Reading the value at lastPoint shows that the index was held: an unheld 40 or -1 would
        // lie outside the array of 32.
        EXPECT_FLOAT_EQ(env->value, env->points[row.lastPoint].level);
    }
}

TEST_F(SetParModTest, GlideModes) {
    // Mode "speed" clears fixedTime and mode "time" sets it. A quarter at 120 bpm is 500 ms; 48
    // beats would be 24 seconds and are held to 2500 ms. For any mode other than these two, both
    // fields must keep the values the test puts there first.
    struct Row {
        const char* name;
        int mode;
        Sync sync;
        float timeMs;
        bool fixed;
    } rows[] = {
        {"speed", BParGlide::speed, {}, 150.0f, false},
        {"time", BParGlide::time, {}, 150.0f, true},
        {"time of a quarter at 120", BParGlide::time, {1.0f, 1.0f}, 500.0f, true},
        {"held to 2500 ms", BParGlide::speed, {4.0f, 12.0f}, 2500.0f, false},
        {"another mode keeps the glide", 2, {}, 77.0f, true},
        {"a negative mode too", -1, {}, 77.0f, true},
    };
    engine.songTempo = 120.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BParInternalMod par;
        par.kind = BParInternalMod::kindGlide;
        par.glideKind = row.mode;
        apply(par.glide.noteCoef, par.glide.coef, 150.0f, row.sync);
        auto glide = make<BGlide>();
        // Starting values that differ from what the set would give: 77 is not 150, and true shows
        // that the "speed" rows really write false. They must be in place before the setter runs.
        glide->timeMs = 77.0f;
        glide->fixedTime = true;
        group.SetParGlide(par, glide.get());
        EXPECT_FLOAT_EQ(glide->timeMs, row.timeMs);
        EXPECT_EQ(glide->fixedTime, row.fixed);
    }
}

// The step count (held to 1..32), single trigger and the values of the steps in use; the steps
// after the count keep what they held.
TEST_F(SetParModTest, StepValuesUpToTheCount) {
    // A count of 40 is held to 32, and 0 becomes 1, so at least one step is in use.
    struct Row {
        int numSteps;
        int used;
    } rows[] = {{5, 5}, {32, 32}, {40, 32}, {0, 1}};
    for (const Row& row : rows) {
        BParInternalMod par;
        par.kind = BParInternalMod::kindStep;
        par.arp.numSteps = row.numSteps;
        par.arp.singleTrigger = true;
        // Fills the steps beyond the count as well, so that copying too many would be seen: with 5
        // steps, step 4 must be 0.15 and step 5 must still be -1.
        for (int i = 0; i < BParArp::kMaxSteps; ++i)
            par.arp.steps[i] = 0.03f * static_cast<float>(i + 1);
        auto arp = make<BArp32Step>();
        // A mark that no step in the set has, since those are all positive; it shows which steps
        // the setter wrote.
        for (float& s : arp->steps)
            s = -1.0f;
        group.SetParArp(par, arp.get());
        EXPECT_EQ(arp->numSteps, row.used) << row.numSteps;
        EXPECT_TRUE(arp->singleTrigger);
        for (int i = 0; i < BArp32Step::kNumSteps; ++i)
            EXPECT_FLOAT_EQ(arp->steps[i], i < row.used ? 0.03f * static_cast<float>(i + 1) : -1.0f)
                << row.numSteps << " steps, step " << i;
    }
}

} // namespace

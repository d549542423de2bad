// The envelopes as modulators with targets: what a newly built object answers, the AHDSR's
// sustain level as the source value of its constant blocks, the DBD's and multi-stage
// envelope's lifecycle around their targets, and each envelope driving a voice's volume through
// the voice renderer. Programs are real scripts compiled through the engine's scanner.

#include "Engine/Modulation/BModWithTargets.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"
#include "../ModWithTargetsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using T = BModTargetBase;

constexpr int kValues = 8;
constexpr float kRate = 1500.0f; // 1 ms = 1.5 control ticks
constexpr unsigned char kAll = BEnvelopeQZ7::kSetLevel | BEnvelopeQZ7::kSetTime | BEnvelopeQZ7::kSetCurve;
using tessora::test::kAddSignal;
// Counts its runs in $a and adds 100 per run, so a per-value run leaves a staircase.
const char* const kCountRuns =
    "on init\n$a := 0\nend on\non note\nhas_tail(0)\nend on\non modulate\n$a := $a + 1\n$out := $in + $signal + 100 * $a\nend on\n";
const char* const kFollow = "on note\nhas_tail(0)\nend on\non modulate\n$out := $in * $signal\nend on\n";

class EnvelopeTargetsTest : public tessora::test::ModWithTargetsTest {
public:
    // As the builder leaves it (zeroed pool block, slots set, programs compiled, "init" run) and
    // a voice starts it ("note").
    template <class M>
    M* Make(const std::vector<std::pair<int, std::string>>& slots)
    {
        M* mod = NewTemplate<M>();
        mod->modIndex = 0;
        mod->InitializeModParser(engine.get());
        for (int i = 0; i < mod->GetNumTargets(); ++i) {
            const auto& wanted = slots[std::min<std::size_t>(i, slots.size() - 1)];
            SetSlot(*mod->GetTarget(i), wanted.first, 0, 1.0f, wanted.second.c_str());
        }
        mod->PrepareTargetsForNote();
        return mod;
    }
    const BModBufferManager::Entry* At(int target) const
    {
        return manager->Current(BModBufferManager::Key(target, 0), static_cast<std::int32_t>(stamp.renderSerial));
    }
};

std::vector<float> Render(BContMod& env, int ticks)
{
    std::vector<float> out(static_cast<std::size_t>(ticks));
    for (int done = 0; done < ticks;) {
        const int n = std::min(kValues, ticks - done);
        env.Generate(out.data() + done, n);
        done += n;
    }
    return out;
}

void ConfigureQZ7(BEnvelopeQZ7& env, int last = 3, int loopStart = 1, int loopEnd = 2)
{
    env.Initialize(kRate);
    const float levels[] = {1.0f, 0.5f, 0.5f, 0.0f};
    for (int i = 0; i <= last && i < 4; ++i)
        env.SetStage(i, kAll, levels[i], 10.0f, 0.5f);
    env.lastPoint = last;
    env.loopStart = loopStart;
    env.loopEnd = loopEnd;
}

// Built in a zeroed pool block, for the smallest and largest target count: each envelope answers
// for its kind, takes no modulation and has not finished before it is reset.
TEST_F(EnvelopeTargetsTest, NewEnvelopesAnswerForTheirKind)
{
    struct Answers {
        bool ahdsr, dbd, qz7, noteOff;
    };
    struct Case {
        const char* name;
        BEnvelopeBase* env;
        Answers expected;
    };
    const Case cases[] = {
        {"AHDSR 1", BPoolNew<BEnvelopeAHDSRWithTargets<1>>(), {true, false, false, false}},
        {"AHDSR 16", BPoolNew<BEnvelopeAHDSRWithTargets<16>>(), {true, false, false, false}},
        {"DBD 1", BPoolNew<BEnvelopeDBDWithTargets<1>>(), {false, true, false, false}},
        {"DBD 16", BPoolNew<BEnvelopeDBDWithTargets<16>>(), {false, true, false, false}},
        {"multi-stage 1", BPoolNew<BEnvelopeQZ7WithTargets<1>>(), {false, false, true, true}},
        {"multi-stage 16", BPoolNew<BEnvelopeQZ7WithTargets<16>>(), {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.env, nullptr);
        made.push_back(c.env);
        EXPECT_EQ(c.env->IsAHDSR(), c.expected.ahdsr);
        EXPECT_EQ(c.env->IsDBD(), c.expected.dbd);
        EXPECT_EQ(c.env->IsQZ7(), c.expected.qz7);
        EXPECT_EQ(c.env->ReactsToNoteOff(), c.expected.noteOff);
        EXPECT_TRUE(c.env->IsEnvelope() && c.env->IsRetriggerAware() && c.env->IsValid());
        EXPECT_FALSE(c.env->IsLFO() || c.env->IsFrequencyModulatable() || c.env->StaysConstant());
        EXPECT_FALSE(c.env->AllowModulation());
        EXPECT_FALSE(c.env->IsFinished());
        const int n = std::strchr(c.name, '6') != nullptr ? 16 : 1;
        EXPECT_EQ(c.env->GetNumTargets(), n);
        EXPECT_EQ(c.env->GetTarget(n - 1), c.env->GetTarget(0) + (n - 1));
    }
    auto* qz7 = static_cast<BEnvelopeQZ7*>(cases[5].env);
    EXPECT_TRUE(std::all_of(std::begin(qz7->levelInput), std::end(qz7->levelInput), [](float* p) { return !p; }));
    EXPECT_TRUE(std::all_of(std::begin(qz7->timeInput), std::end(qz7->timeInput), [](float* p) { return !p; }));
    EXPECT_FALSE(qz7->hasInputs);
}

// In a constant block (sustain, not released, nothing generated) every target's program gets the
// sustain level as $signal, runs once and fills the block; a later writer on a buffer left
// constant does the same. The level comes from the stored level less the offset, in single
// precision, and equals what Generate writes in sustain.
TEST_F(EnvelopeTargetsTest, AhdsrConstantBlockHandsItsSustainLevelToEveryTarget)
{
    struct Case {
        const char* name;
        bool setValues;
        float sustain;
        float expected;
    };
    const Case cases[] = {
        {"half", true, 0.5f, 0.5f},
        {"zero", true, 0.0f, 0.0f},
        {"one", true, 1.0f, 1.0f},
        {"rounded through the offset", true, 0.25f, 0.2499999851f},
        {"never given values", false, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* env = Make<BEnvelopeAHDSRWithTargets<2>>({{T::targetVolume, kCountRuns}, {T::targetPan, kCountRuns}});
        auto* later = Make<BEnvelopeAHDSRWithTargets<1>>({{T::targetVolume, kAddSignal}});
        for (BEnvelopeAHDSR* e : {static_cast<BEnvelopeAHDSR*>(env), static_cast<BEnvelopeAHDSR*>(later)}) {
            e->Initialize(kRate);
            if (c.setValues)
                e->SetValues(0.0f, 0.0f, 0.0f, 0.0f, c.sustain, 100.0f);
            e->Reset(0);
        }
        ASSERT_TRUE(env->StaysConstant());
        EXPECT_EQ(env->GetConstVal(), c.expected);
        ++stamp.renderSerial;
        manager->numUsed = 0;
        env->RunForAllTargetsInt(engine.get(), &voice, nullptr, stamp, manager.get(), kValues, nullptr, 0, true,
                                 nullptr);
        const BModBufferManager::Entry* volume = At(T::targetVolume);
        const BModBufferManager::Entry* pan = At(T::targetPan);
        ASSERT_TRUE(volume && pan);
        EXPECT_EQ(volume->constant, 1);
        for (int v = 0; v < kValues; ++v) {
            EXPECT_FLOAT_EQ(volume->buffer[v], 1.0f + c.expected + 100.0f) << v;
            EXPECT_FLOAT_EQ(pan->buffer[v], 0.0f + c.expected + 100.0f) << v;
        }
        later->RunForAllTargetsInt(engine.get(), &voice, nullptr, stamp, manager.get(), kValues, nullptr, 0, true,
                                   nullptr);
        EXPECT_EQ(volume->constant, 1);
        for (int v = 0; v < kValues; ++v)
            EXPECT_FLOAT_EQ(volume->buffer[v], 1.0f + 2.0f * c.expected + 100.0f) << v;

        float generated[kValues];
        env->Generate(generated, kValues);
        for (float g : generated)
            EXPECT_EQ(g, env->GetConstVal());
    }
}

// After the note-off in sustain the envelope is generated again, and its targets follow the
// generated values: the sustain level until the release starts, then the release.
TEST_F(EnvelopeTargetsTest, AhdsrReleasedInSustainIsGeneratedAgain)
{
    auto* env = Make<BEnvelopeAHDSRWithTargets<1>>({{T::targetPan, kAddSignal}});
    env->Initialize(kRate);
    env->SetValues(0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 100.0f);
    env->Reset(0);
    env->Terminate(4);
    EXPECT_FALSE(env->StaysConstant());
    float values[kValues];
    env->Generate(values, kValues);
    ++stamp.renderSerial;
    manager->numUsed = 0;
    env->RunForAllTargetsInt(engine.get(), &voice, values, stamp, manager.get(), kValues, nullptr, 0,
                             env->WasConstant(), nullptr);
    const BModBufferManager::Entry* pan = At(T::targetPan);
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->constant, 0);
    for (int v = 0; v < 4; ++v)
        EXPECT_FLOAT_EQ(pan->buffer[v], 0.5f) << v;
    EXPECT_LT(pan->buffer[kValues - 1], 0.5f) << "released after 4 ticks";
    EXPECT_GT(pan->buffer[kValues - 1], 0.0f);
}

// The DBD envelope takes modulation from its reset to its first block, also one of no values;
// its phase, note-off and state operations change nothing; its coefficients are the slots'
// intensities and invert bits, for equal target counts only, never its stages.
TEST_F(EnvelopeTargetsTest, DbdLifecycleAroundItsTargets)
{
    auto* a = Make<BEnvelopeDBDWithTargets<2>>({{T::targetVolume, kAddSignal}});
    auto* b = Make<BEnvelopeDBDWithTargets<2>>({{T::targetVolume, kAddSignal}});
    auto* other = Make<BEnvelopeDBDWithTargets<1>>({{T::targetVolume, kAddSignal}});
    a->Initialize(kRate);
    a->SetValues(100.0f, -0.5f, 50.0f);
    a->Reset(0);
    EXPECT_TRUE(a->AllowModulation());
    a->Generate(nullptr, 0);
    EXPECT_FALSE(a->AllowModulation());
    Render(*a, 10);

    const float level = a->level;
    const int remaining = a->remaining, stage = a->stage;
    BCMPhase phase;
    phase.phase = 0.3;
    phase.stage = 7;
    phase.extra[0] = 9;
    a->GetPhase(phase);
    EXPECT_EQ(phase.phase, 0.3);
    EXPECT_EQ(phase.stage, 7);
    EXPECT_EQ(phase.extra[0], 9u);
    a->SetPhase(phase);
    a->Terminate(0);
    b->CopyState(a);
    a->CopyState(b);
    EXPECT_EQ(a->level, level);
    EXPECT_EQ(a->remaining, remaining);
    EXPECT_EQ(a->stage, stage);
    EXPECT_EQ(a->noteState, 0);
    EXPECT_EQ(b->stageLength[0], 0) << "b was never given values";

    for (int i = 0; i < 2; ++i) {
        a->GetTarget(i)->intensity = 0.25f * static_cast<float>(i + 1);
        a->GetTarget(i)->flags = BModTargetWithParser::kFlagInvert;
    }
    b->GetTarget(1)->flags = BModTargetWithParser::kFlagIntensityVariant;
    b->CopyCoefficients(a);
    EXPECT_TRUE(b->coefficientsCopied);
    EXPECT_FLOAT_EQ(b->GetTarget(1)->intensity, 0.5f);
    EXPECT_EQ(b->GetTarget(1)->flags, BModTargetWithParser::kFlagInvert | BModTargetWithParser::kFlagIntensityVariant);
    EXPECT_EQ(b->stageLength[0], 0) << "no stage data";
    other->CopyCoefficients(a);
    EXPECT_FLOAT_EQ(other->GetTarget(0)->intensity, 1.0f) << "another target count: no slot data";
    EXPECT_EQ(other->GetTarget(0)->flags, 0);
}

// At voice set-up a copy's inputs still point at the buffers of an earlier render: copying the
// coefficients drops them, so the next block reads only what the renderer binds anew.
TEST_F(EnvelopeTargetsTest, CopyingCoefficientsDropsInputsLeftFromAnEarlierRender)
{
    float stale = 0.9f;
    auto* ahdsr = Make<BEnvelopeAHDSRWithTargets<1>>({{T::targetVolume, kAddSignal}});
    auto* ahdsrTemplate = Make<BEnvelopeAHDSRWithTargets<1>>({{T::targetVolume, kAddSignal}});
    ahdsr->attackInput = ahdsr->holdInput = ahdsr->decayInput = ahdsr->sustainInput = ahdsr->releaseInput = &stale;
    ahdsr->CopyCoefficients(ahdsrTemplate);
    for (float* in : {ahdsr->attackInput, ahdsr->holdInput, ahdsr->decayInput, ahdsr->sustainInput, ahdsr->releaseInput})
        EXPECT_EQ(in, nullptr);

    auto* dbd = Make<BEnvelopeDBDWithTargets<1>>({{T::targetVolume, kAddSignal}});
    auto* dbdTemplate = Make<BEnvelopeDBDWithTargets<1>>({{T::targetVolume, kAddSignal}});
    dbd->decay1Input = dbd->decay2Input = dbd->breakInput = &stale;
    dbd->CopyCoefficients(dbdTemplate);
    for (float* in : {dbd->decay1Input, dbd->decay2Input, dbd->breakInput})
        EXPECT_EQ(in, nullptr);

    // Reset and run, the copy then follows its own values.
    dbd->Initialize(kRate);
    dbd->SetValues(100.0f, -0.5f, 50.0f);
    dbd->Reset(0);
    float out[kValues];
    dbd->Generate(out, kValues);
    EXPECT_FLOAT_EQ(out[0], BEnvelopeDBD::kStartLevel);
    EXPECT_EQ(dbd->stageLength[0], 150);
}

// Until an input has been bound the multi-stage envelope keeps taking modulation; an input
// bound blocks into the note restarts it from its first point in that block; the note-off ends
// the offer. Initialize switches note-off-less mode off.
TEST_F(EnvelopeTargetsTest, MultiStageTakesModulationUntilAnInputIsBound)
{
    auto* env = Make<BEnvelopeQZ7WithTargets<1>>({{T::targetVolume, kAddSignal}});
    ConfigureQZ7(*env);
    env->Reset(0);
    const std::vector<float> first = Render(*env, 16);
    EXPECT_TRUE(env->AllowModulation()) << "nothing bound yet";

    float level = 0.8f;
    env->SetModDataLevel(0, &level);
    float out[kValues];
    env->Generate(out, kValues);
    EXPECT_FALSE(env->AllowModulation());
    EXPECT_FLOAT_EQ(env->points[0].level, 0.8f);
    EXPECT_NEAR(out[0], 0.8f / 15.0f, 1e-5f) << "restarted: one step of 15 towards the modulated point";
    EXPECT_NEAR(first[0], 1.0f / 15.0f, 1e-5f);

    env->Reset(0);
    EXPECT_TRUE(env->AllowModulation());
    env->Terminate(0);
    EXPECT_FALSE(env->AllowModulation());

    env->NoteOffLessMode(true);
    env->Initialize(kRate);
    EXPECT_FALSE(env->noteOffLess);

    env->SetStage(5, kAll, 5e-13f, 1.0f, 0.5f);
    EXPECT_EQ(env->points[5].level, 1e-12f);
    env->SetStage(5, kAll, -5e-13f, 1.0f, 0.5f);
    EXPECT_EQ(env->points[5].level, 1e-12f);
}

// The note-off with the loop ending at the last point has no release to play: the value holds
// from the next tick, and the envelope finishes with that block. A release point at the level
// already reached takes a single tick.
TEST_F(EnvelopeTargetsTest, MultiStageNoteOffWithoutAReleaseHoldsTheValue)
{
    BEnvelopeQZ7 env;
    ConfigureQZ7(env, 3, 0, 3);
    env.Reset(0);
    Render(env, 20);
    const float step = env.value * env.multiplier + env.addend;
    float out[kValues];
    env.Terminate(0);
    env.Generate(out, kValues);
    EXPECT_EQ(out[0], step) << "one more step of the segment";
    for (int v = 1; v < kValues; ++v)
        EXPECT_EQ(out[v], out[0]) << v;
    EXPECT_TRUE(env.IsFinished());

    BEnvelopeQZ7 flat;
    ConfigureQZ7(flat, 3, 1, 2);
    flat.SetStage(3, kAll, 0.5f, 200.0f, 0.5f); // the release point at the held level
    flat.Reset(0);
    Render(flat, 100);
    ASSERT_NEAR(flat.value, 0.5f, 1e-5f);
    flat.Terminate(0);
    flat.Generate(out, 2);
    EXPECT_TRUE(flat.IsFinished()) << "the release took one tick";
}

// The phase record: next point and ticks left round-trip, ticks beyond 26 bits saturate, and an
// envelope that has ended stays ended, also with 32 points.
TEST_F(EnvelopeTargetsTest, MultiStagePhaseRecordKeepsAnEndedEnvelopeEnded)
{
    struct Case {
        const char* name;
        int next;
        std::int64_t remaining;
        bool ended;
        int expectedNext;
        std::int64_t expectedRemaining;
    };
    const Case cases[] = {
        {"inside", 3, 25, false, 3, 25},
        {"last of 32", 31, 1000, false, 31, 1000},
        {"after the 32nd point", 32, 7, false, 32, 7},
        {"saturated", 2, std::int64_t{1} << 30, false, 2, (1 << 26) - 1},
        {"ended", 4, 65535, true, 32, 65535},
        {"ended after 32 points", 32, 100, true, 32, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BEnvelopeQZ7 from, to;
        from.value = 0.375f;
        from.nextPoint = c.next;
        from.remaining = c.remaining;
        from.multiplier = 0.5f;
        from.addend = 0.25f;
        from.endReached = c.ended;
        BCMPhase phase;
        from.GetPhase(phase);
        to.SetPhase(phase);
        EXPECT_EQ(to.value, 0.375f);
        EXPECT_EQ(to.nextPoint, c.expectedNext);
        EXPECT_EQ(to.remaining, c.expectedRemaining);
        EXPECT_EQ(to.multiplier, 0.5f);
        EXPECT_EQ(to.addend, 0.25f);
        EXPECT_EQ(to.endReached, c.ended);
    }

    // Run to its end with 32 points: the record carries the end to another envelope, which holds.
    BEnvelopeQZ7 a, b;
    for (BEnvelopeQZ7* e : {&a, &b}) {
        e->Initialize(kRate);
        for (int i = 0; i < 32; ++i)
            e->SetStage(i, kAll, i % 2 ? 0.2f : 0.9f, 1.0f, 0.5f);
        e->lastPoint = 31;
        e->loopStart = e->loopEnd = 31;
        e->Reset(0);
    }
    Render(a, 200);
    ASSERT_TRUE(a.IsFinished());
    BCMPhase phase;
    a.GetPhase(phase);
    b.SetPhase(phase);
    float held[4];
    b.Generate(held, 4);
    EXPECT_TRUE(b.IsFinished());
    EXPECT_EQ(held[3], a.value);
}

// Indexes from a damaged parameter set stay inside the point table: a last point below 0 or
// above 31 and loop points below -1 are read clamped, by the envelope and by CopyCoefficients.
TEST_F(EnvelopeTargetsTest, MultiStageClampsItsPointIndexes)
{
    struct Case {
        const char* name;
        int last, loopStart, loopEnd;
        int copiedLast, copiedLoopStart, copiedLoopEnd;
    };
    const Case cases[] = {
        {"negative last point", -3, 0, 0, 0, 0, 0},
        {"last point beyond the table", 40, 1, 2, 31, 1, 2},
        {"loop before the first point", 3, -7, -5, 3, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BEnvelopeQZ7 env;
        ConfigureQZ7(env, 3, 1, 2);
        env.lastPoint = c.last;
        env.loopStart = c.loopStart;
        env.loopEnd = c.loopEnd;
        env.Reset(0);
        std::vector<float> out = Render(env, 40);
        env.Terminate(0);
        const std::vector<float> release = Render(env, 200);
        out.insert(out.end(), release.begin(), release.end());
        for (float v : out)
            EXPECT_TRUE(std::isfinite(v) && v >= -1.0f && v <= 1.0f) << v;
        EXPECT_TRUE(env.IsFinished());

        BEnvelopeQZ7 copy;
        copy.CopyCoefficients(&env);
        EXPECT_EQ(copy.lastPoint, c.copiedLast);
        EXPECT_EQ(copy.loopStart, c.copiedLoopStart);
        EXPECT_EQ(copy.loopEnd, c.copiedLoopEnd);
    }
}

// CopyCoefficients takes the points and loop whatever the target count, slot data only for an
// equal one; the running segment stays, and inputs left from an earlier render are dropped
// without being read. CopyState leaves ended and the tick carry alone.
TEST_F(EnvelopeTargetsTest, MultiStageCopiesCoefficientsAndState)
{
    auto* tmpl = Make<BEnvelopeQZ7WithTargets<2>>({{T::targetVolume, kAddSignal}});
    auto* same = Make<BEnvelopeQZ7WithTargets<2>>({{T::targetVolume, kAddSignal}});
    auto* other = Make<BEnvelopeQZ7WithTargets<3>>({{T::targetVolume, kAddSignal}});
    ConfigureQZ7(*tmpl, 2, 0, 1);
    tmpl->SetStage(1, kAll, 0.2f, 30.0f, 0.25f);
    tmpl->GetTarget(1)->intensity = 0.5f;
    tmpl->GetTarget(1)->flags = BModTargetWithParser::kFlagInvert;

    ConfigureQZ7(*same);
    same->Reset(0);
    Render(*same, 5);
    const float value = same->value, multiplier = same->multiplier;
    float stale = 0.01f;
    same->SetModDataTime(0, &stale);
    same->SetModDataLevel(1, &stale);
    same->CopyCoefficients(tmpl);
    EXPECT_EQ(same->lastPoint, 2);
    EXPECT_EQ(same->loopStart, 0);
    EXPECT_EQ(same->loopEnd, 1);
    EXPECT_EQ(same->points[1].level, 0.2f) << "the stale level input is not read";
    EXPECT_EQ(same->points[0].time, tmpl->points[0].time) << "the stale time input is not read";
    EXPECT_EQ(same->timeInput[0], nullptr);
    EXPECT_EQ(same->levelInput[1], nullptr);
    EXPECT_EQ(same->value, value);
    EXPECT_EQ(same->multiplier, multiplier);
    EXPECT_FLOAT_EQ(same->GetTarget(1)->intensity, 0.5f);
    EXPECT_EQ(same->GetTarget(1)->flags, BModTargetWithParser::kFlagInvert);

    other->CopyCoefficients(tmpl);
    EXPECT_EQ(other->lastPoint, 2);
    EXPECT_EQ(other->points[1].curve, tmpl->points[1].curve);
    EXPECT_FLOAT_EQ(other->GetTarget(1)->intensity, 1.0f);
    EXPECT_EQ(other->GetTarget(1)->flags, 0);

    other->endReached = true;
    other->tickCarry = 0.125f;
    other->CopyState(same);
    EXPECT_TRUE(other->endReached);
    EXPECT_EQ(other->tickCarry, 0.125f);
    EXPECT_EQ(other->value, same->value);
    EXPECT_EQ(other->nextPoint, same->nextPoint);

    // A byte copy, reset and run, matches the object it was copied from.
    tmpl->Reset(0);
    alignas(64) unsigned char bytes[sizeof(BEnvelopeQZ7WithTargets<2>)];
    std::memcpy(bytes, static_cast<void*>(tmpl), sizeof bytes);
    auto* copy = reinterpret_cast<BEnvelopeQZ7WithTargets<2>*>(bytes);
    const std::vector<float> a = Render(*tmpl, 100);
    const std::vector<float> b = Render(*copy, 100);
    EXPECT_EQ(a, b);
}

// Through the voice renderer: each envelope on the voice's volume, the volume buffer holding
// the values the envelope generated; an AHDSR in sustain runs as a constant block.
TEST_F(EnvelopeTargetsTest, VoiceVolumeFollowsEachEnvelopeThroughTheRenderer)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    auto* ahdsr = Make<BEnvelopeAHDSRWithTargets<1>>({{T::targetVolume, kFollow}});
    auto* sustained = Make<BEnvelopeAHDSRWithTargets<1>>({{T::targetVolume, kFollow}});
    auto* dbd = Make<BEnvelopeDBDWithTargets<1>>({{T::targetVolume, kFollow}});
    auto* qz7 = Make<BEnvelopeQZ7WithTargets<1>>({{T::targetVolume, kFollow}});
    constexpr float kModRate = 44100.0f * 0.03125f;
    ahdsr->Initialize(kModRate);
    ahdsr->SetValues(0.0f, 20.0f, 0.0f, 50.0f, 0.3f, 100.0f);
    sustained->Initialize(kModRate);
    sustained->SetValues(0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 100.0f);
    dbd->Initialize(kModRate);
    dbd->SetValues(20.0f, 0.5f, 20.0f);
    ConfigureQZ7(*qz7);
    qz7->Initialize(kModRate);
    struct Case {
        const char* name;
        BEnvelopeBase* env;
        bool constant;
    };
    const Case cases[] = {{"AHDSR", ahdsr, false}, {"AHDSR in sustain", sustained, true}, {"DBD", dbd, false},
                          {"multi-stage", qz7, false}};
    std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
    group->m_modExecOrder[0] = 0;
    std::int32_t serial = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.env->Reset(0);
        voice.objects[0] = c.env;
        auto data = std::make_unique<BProcessData>();
        data->threadIndex = 0;
        for (int block = 0; block < 3; ++block) {
            const BDSPTimeStamp at{static_cast<std::uint32_t>(5000 + block), static_cast<std::uint32_t>(++serial)};
            std::vector<float> expected(4, c.env->GetConstVal());
            audioSide([&] { return engine->RunModulators(*data, at, voice, 128, true); });
            const auto* volume = engine->ModBufferManager(0)->Current(BModBufferManager::Key(T::targetVolume, 0), serial);
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(volume->constant, c.constant ? 1 : 0);
            if (!c.constant)
                expected.assign(data->ModValues(0), data->ModValues(0) + 4);
            for (int v = 0; v < 4; ++v)
                EXPECT_FLOAT_EQ(volume->buffer[v], expected[v]) << block << " " << v;
            if (c.constant)
                EXPECT_FLOAT_EQ(volume->buffer[0], 0.3f);
            else
                EXPECT_NE(volume->buffer[0], volume->buffer[3]) << "moving";
        }
        voice.objects[0] = nullptr;
    }
}

// The parameter list a group's builder hands a modulator of one slot.
BParModTargetList listOf(int target, float intensity)
{
    BParModTargetList list;
    list.count = 1;
    list.targets[0].targetId = target;
    list.targets[0].intensity = intensity;
    return list;
}

// A sustain held block after block writes its entries without running again; after any change
// of what they are made of, its block is the one the full run writes: bit for bit, constant
// flag and presence too. Each writer of the held state comes as the engine calls it, in the
// fourth block, after two held ones: the second block's check marks the run as checked, so a
// writer that left the mark would repeat the old entries. A second run for the same voice stamp
// combines with the first.
TEST_F(EnvelopeTargetsTest, HeldSustainWritesWhatTheFullRunWouldAfterAnyChange)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    using Env = BEnvelopeAHDSRWithTargets<1>;
    const char* const kScaled =
        "on note\nhas_tail(0)\nend on\non release\n$out := 7\nend on\n"
        "on modulate\n$out := $in * $signal * $intensity\nend on\n";
    constexpr float kModRate = 44100.0f * 0.03125f;
    const auto sustained = [&](float level) {
        Env* env = Make<Env>({{T::targetVolume, kScaled}});
        env->Initialize(kModRate);
        env->SetValues(0.0f, 0.0f, 0.0f, 0.0f, level, 100.0f);
        env->Reset(0);
        return env;
    };
    struct Case {
        const char* name;
        void (*change)(Env& env, BVoice& voice, Env& other);
        bool sameStamp;
    };
    const Case cases[] = {
        {"unchanged", [](Env&, BVoice&, Env&) {}, false},
        {"intensity", [](Env& env, BVoice&, Env&) { env.SetModTargetList_intensity(listOf(T::targetVolume, 0.5f)); },
         false},
        {"coefficients copied",
         [](Env& env, BVoice&, Env& other) {
             other.SetModTargetList_intensity(listOf(T::targetVolume, 0.25f));
             env.CopyCoefficients(&other);
         },
         false},
        {"sustain level", [](Env& env, BVoice&, Env&) { env.SetValues(0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 100.0f); },
         false},
        {"control rate", [](Env& env, BVoice&, Env&) { env.Initialize(22050.0f * 0.03125f); }, false},
        {"release", [](Env& env, BVoice&, Env&) { env.Terminate(0); }, false},
        {"release callback", [](Env& env, BVoice&, Env&) { env.RefreshTargets(); }, false},
        {"state copied",
         [](Env& env, BVoice&, Env& other) {
             other.Terminate(0);
             env.CopyState(&other);
         },
         false},
        {"phase set",
         [](Env& env, BVoice&, Env&) {
             BCMPhase phase;
             phase.stage = BEnvelopeAHDSR::kRelease;
             env.SetPhase(phase);
         },
         false},
        {"bypass",
         [](Env& env, BVoice&, Env& other) {
             other.bypass = true;
             env.CopyCoefficients(&other);
         },
         false},
        {"target", [](Env& env, BVoice&, Env&) { env.SetModTargetList(listOf(T::targetPan, 1.0f)); }, false},
        {"shared", [](Env& env, BVoice&, Env&) { env.shared = true; }, false},
        {"another object", [](Env&, BVoice& v, Env& other) { v.objects[0] = &other; }, false},
        {"a second modulator on the key", [](Env&, BVoice& v, Env& other) { v.objects[1] = &other; }, false},
        {"the same voice stamp", [](Env&, BVoice&, Env&) {}, true},
    };
    std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
    group->m_modExecOrder[0] = 0;
    group->m_modExecOrder[1] = 1;
    struct Block {
        bool present = false;
        int constant = -1;
        float values[4] = {};
    };
    std::int32_t serial = 300;
    // Four blocks, the change before the last; `held` leaves the last block its held run.
    const auto play = [&](const Case& c, bool held) {
        Env* env = sustained(0.3f);
        Env* other = sustained(0.5f);
        voice.objects[0] = env;
        auto data = std::make_unique<BProcessData>();
        data->threadIndex = 0;
        for (int block = 0; block < 4; ++block) {
            if (block == 3) {
                EXPECT_GT(voice.heldModRun.numMods, 0) << "the sustain holds";
                c.change(*env, voice, *other);
                if (!held)
                    voice.heldModRun.numMods = 0;
            }
            if (block < 3 || !c.sameStamp)
                ++serial;
            const BDSPTimeStamp at{static_cast<std::uint32_t>(6000 + block), static_cast<std::uint32_t>(serial)};
            audioSide([&] { return engine->RunModulators(*data, at, voice, 128, true); });
        }
        Block out;
        const BModBufferManager& buffers = *engine->ModBufferManager(0);
        if (const auto* volume = buffers.Current(BModBufferManager::Key(T::targetVolume, 0), serial)) {
            out.present = true;
            out.constant = volume->constant;
            std::copy(volume->buffer, volume->buffer + 4, out.values);
        }
        voice.objects[0] = voice.objects[1] = nullptr;
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Block held = play(c, true);
        const Block full = play(c, false);
        EXPECT_EQ(held.present, full.present);
        EXPECT_EQ(held.constant, full.constant);
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(held.values[v]), std::bit_cast<std::uint32_t>(full.values[v])) << v;
    }
}

} // namespace

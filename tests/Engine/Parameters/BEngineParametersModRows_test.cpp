// The modulator settings (666..688), external-modulator settings (691..693) and target-row tags
// (696..705) through the dispatchers on the small instrument of the dispatcher fixture: raw values
// and the kinds they need, note-value units and the engine's note-values-active flag, the row,
// table-step and step indexes, the flexible-envelope copy and step values over edited groups,
// external sources with the instrument's lookup, curves and tables, rebuilds and audio-thread
// writes. Also the curve sampling of BModTarget that the table switch uses.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BExtModLookupTable.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Modulation/BModTarget.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZoneLevelEnv.h"
#include "Engine/Misc/BContMod.h"

#include "../BEngineParametersModFixture.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tessora::test::params;
using Mod = BParInternalMod;

// The generic index of a table step: row in the high 16 bits, step in the low ones.
constexpr int rowStep(int row, int step)
{
    return static_cast<int>((static_cast<std::uint32_t>(row) << 16) | static_cast<std::uint32_t>(step & 0xFFFF));
}

class BEngineParameterModRowsTest : public BEngineParametersModTest {
protected:
    void expectMissing(int tag, int obj, int group, int generic)
    {
        EXPECT_EQ(get(0, tag, kNat, obj, group, generic).GetI(), 0);
        EXPECT_EQ(get(0, tag, kUni, obj, group, generic).GetI(), 0);
        EXPECT_FALSE(get(0, tag, kExists, obj, group, generic).GetB());
        EXPECT_EQ(text(get(0, tag, kText, obj, group, generic)), "");
    }
    void expectPresent(int tag, int obj, int group, int generic, int raw)
    {
        EXPECT_EQ(get(0, tag, kNat, obj, group, generic).GetI(), raw);
        EXPECT_EQ(get(0, tag, kUni, obj, group, generic).GetI(), raw);
        EXPECT_TRUE(get(0, tag, kExists, obj, group, generic).GetB());
        EXPECT_EQ(text(get(0, tag, kText, obj, group, generic)), "");
    }
    std::vector<BExtModLookupTable::Entry> lookup() const
    {
        const BExtModLookupTable* t = program->GetExtModLookupTable();
        return t != nullptr ? std::vector<BExtModLookupTable::Entry>(t->entries.begin(), t->entries.end())
                            : std::vector<BExtModLookupTable::Entry>{};
    }
};

// ---- internal modulator settings ----------------------------------------------------------------

// The switches, selectors and counts of each kind: written raw in any representation, read raw
// in every representation but the text (empty) and answered as missing on a modulator of another
// kind, which a write leaves as it is.
TEST_F(BEngineParameterModRowsTest, SettingsTravelRawOnTheirKindOnly)
{
    struct Row {
        const char* name;
        int tag;
        Shape shape, other;
        bool flag;
        int value;
        std::function<int(Mod&)> field;
    };
    const Row rows[] = {
        {"bypass", 668, kFollower, {Mod::kindNone}, true, 1, [](Mod& m) { return int{m.bypass}; }},
        {"retrigger", 670, kGlide, {Mod::kindNone}, true, 0, [](Mod& m) { return int{m.retrigger}; }},
        {"normalise multi", 673, kSine, kAHDSR, true, 0, [](Mod& m) { return int{m.lfo.normalizeMultiLFO}; }},
        {"DBD flag", 680, kDBD, kAHDSR, true, 1, [](Mod& m) { return int{m.env.envDBD.dbdSwitch}; }},
        {"note-off-less", 681, kAHDSR, kDBD, true, 1, [](Mod& m) { return int{m.env.envAHDSR.noteOffLessMode}; }},
        {"single trigger", 684, kStep, kSine, true, 1, [](Mod& m) { return int{m.arp.singleTrigger}; }},
        {"number of steps", 686, kStep, kGlide, false, 7, [](Mod& m) { return m.arp.numSteps; }},
        {"glide mode", 687, kGlide, kStep, false, 1, [](Mod& m) { return m.glideKind; }},
        {"LFO waveform", 667, kSine, {Mod::kindNone}, false, 3, [](Mod& m) { return m.lfoWaveform; }},
        {"envelope type", 667, kAHDSR, {Mod::kindNone}, false, 2, [](Mod& m) { return m.envType; }},
    };
    for (const Row& row : rows) {
        for (Rep in : {kNat, kUni}) {
            SCOPED_TRACE(::testing::Message() << row.name << " written in rep " << in);
            program->GetGroup(2)->intMods.Clear(5);
            Mod& m = addMod(2, 5, row.shape);
            ASSERT_NE(row.field(m), row.value);
            const BParVal v = row.flag ? BParVal(row.value != 0) : BParVal(row.value);
            ASSERT_EQ(set(0, row.tag, in, v, 5, 2, 0), 0);
            EXPECT_EQ(row.field(m), row.value);
            if (row.tag == 667) {
                EXPECT_EQ(get(0, 667, kNat, 5, 2, 0).GetI(), row.value);
                EXPECT_EQ(get(0, 667, kExists, 5, 2, 0).GetI(), row.value) << "the raw field even here";
            } else {
                expectPresent(row.tag, 5, 2, 0, row.value);
            }
        }
        if (row.other.kind == Mod::kindNone)
            continue;
        SCOPED_TRACE(::testing::Message() << row.name << " on another kind");
        program->GetGroup(2)->intMods.Clear(5);
        Mod& m = addMod(2, 5, row.other);
        const int before = row.field(m);
        ASSERT_EQ(set(0, row.tag, kNat, BParVal(row.value), 5, 2, 0), 0);
        EXPECT_EQ(row.field(m), before);
        expectMissing(row.tag, 5, 2, 0);
    }
}

// The kind (666) and type (667) answer in every representation, 0 for an absent modulator and a
// type of -1 for kinds without one; values a stored block cannot hold are refused.
TEST_F(BEngineParameterModRowsTest, KindAndTypeSelectors)
{
    struct Row {
        const char* name;
        Shape shape;
        int type;
    };
    for (const Row& row : {Row{"AHDSR", kAHDSR, Mod::envAHDSR}, Row{"DBD", kDBD, Mod::envDBD},
                           Row{"LFO", {Mod::kindLFO, BParLFO::random}, BParLFO::random}, Row{"step", kStep, 0},
                           Row{"follower", kFollower, -1}, Row{"glide", kGlide, -1}}) {
        SCOPED_TRACE(row.name);
        program->GetGroup(1)->intMods.Clear(9);
        addMod(1, 9, row.shape);
        for (Rep rep : {kNat, kUni, kExists}) {
            EXPECT_EQ(get(0, 666, rep, 9, 1, 0).GetI(), row.shape.kind);
            EXPECT_EQ(get(0, 667, rep, 9, 1, 0).GetI(), row.type);
        }
        EXPECT_EQ(text(get(0, 667, kText, 9, 1, 0)), "");
    }
    for (Rep rep : {kNat, kUni, kExists}) {
        EXPECT_EQ(get(0, 666, rep, 3, 1, 0).GetI(), 0) << "absent";
        EXPECT_EQ(get(0, 667, rep, 3, 1, 0).GetI(), 0) << "absent";
    }

    // Stored blocks hold LFO waveforms 0..6, envelope types 0..2, one step type, step counts
    // 1..32 and glide modes 0..1; anything else used to be stored and made saving fail.
    Mod& lfo = addMod(0, 1, kSine);
    Mod& env = addMod(0, 2, kAHDSR);
    Mod& step = addMod(0, 3, kStep);
    Mod& glide = addMod(0, 4, kGlide);
    struct Refused {
        int tag, obj, value;
        std::function<int()> field;
    };
    for (const Refused& r : {Refused{667, 1, 7, [&] { return lfo.lfoWaveform; }},
                             {667, 2, 3, [&] { return env.envType; }}, {667, 2, -1, [&] { return env.envType; }},
                             {667, 3, 1, [&] { return step.stepKind; }}, {686, 3, 0, [&] { return step.arp.numSteps; }},
                             {686, 3, 33, [&] { return step.arp.numSteps; }}, {687, 4, 2, [&] { return glide.glideKind; }}}) {
        const int before = r.field();
        ASSERT_EQ(set(0, r.tag, kNat, BParVal(r.value), r.obj, 0, 0), 0);
        EXPECT_EQ(r.field(), before) << r.tag << " = " << r.value;
    }
    ASSERT_EQ(set(0, 686, kNat, BParVal(32), 3, 0, 0), 0);
    EXPECT_EQ(step.arp.numSteps, 32);
}

// Unit tags read the note value's unit and choose one with setNoteValue2: the free value comes
// back when the unit goes to 0. Each write recomputes the engine's note-values-active flag, also
// when it stores nothing; a modulator of another kind reads as missing (669: one beat).
TEST_F(BEngineParameterModRowsTest, NoteValueUnitsAndTheNoteValuesActiveFlag)
{
    struct Row {
        const char* name;
        int tag;
        Shape shape, other;
        std::function<BNoteValue&(Mod&)> note;
        std::function<float&(Mod&)> value;
    };
    const Row rows[] = {
        {"LFO rate", 669, kSine, kGlide, [](Mod& m) -> BNoteValue& { return m.lfoFreqNote; },
         [](Mod& m) -> float& { return m.lfoFrequency; }},
        {"step rate", 669, kStep, kAHDSR, [](Mod& m) -> BNoteValue& { return m.stepFreqNote; },
         [](Mod& m) -> float& { return m.stepFrequency; }},
        {"LFO fade-in", 672, kSine, kStep, [](Mod& m) -> BNoteValue& { return m.lfo.noteDelay; },
         [](Mod& m) -> float& { return m.lfo.delay; }},
        {"attack", 674, kAHDSR, kDBD, [](Mod& m) -> BNoteValue& { return m.env.envAHDSR.noteAttack; },
         [](Mod& m) -> float& { return m.env.envAHDSR.attack; }},
        {"hold", 675, kAHDSR, kFlex, [](Mod& m) -> BNoteValue& { return m.env.envAHDSR.noteHold; },
         [](Mod& m) -> float& { return m.env.envAHDSR.hold; }},
        {"decay", 676, kAHDSR, kSine, [](Mod& m) -> BNoteValue& { return m.env.envAHDSR.noteDecay; },
         [](Mod& m) -> float& { return m.env.envAHDSR.decay; }},
        {"release", 677, kAHDSR, kDBD, [](Mod& m) -> BNoteValue& { return m.env.envAHDSR.noteRelease; },
         [](Mod& m) -> float& { return m.env.envAHDSR.release; }},
        {"decay 1", 678, kDBD, kAHDSR, [](Mod& m) -> BNoteValue& { return m.env.envDBD.noteDecay1; },
         [](Mod& m) -> float& { return m.env.envDBD.decay1; }},
        {"decay 2", 679, kDBD, kFlex, [](Mod& m) -> BNoteValue& { return m.env.envDBD.noteDecay2; },
         [](Mod& m) -> float& { return m.env.envDBD.decay2; }},
        {"glide time", 688, kGlide, kFollower, [](Mod& m) -> BNoteValue& { return m.glide.noteCoef; },
         [](Mod& m) -> float& { return m.glide.coef; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        program->GetGroup(3)->intMods.Clear(6);
        Mod& m = addMod(3, 6, row.shape);
        row.value(m) = 350.0f;
        ASSERT_FALSE(engine->noteValuesActive.load());

        ASSERT_EQ(set(0, row.tag, kUni, BParVal(12), 6, 3, 0), 0) << "the int member, whatever the representation";
        EXPECT_TRUE(row.note(m).synchronised);
        EXPECT_EQ(row.note(m).GetNoteValue(), 12);
        EXPECT_FLOAT_EQ(row.value(m), 1.0f) << "a fresh note value's count";
        expectPresent(row.tag, 6, 3, 0, 12);
        EXPECT_TRUE(engine->noteValuesActive.load());

        ASSERT_EQ(set(0, row.tag, kNat, BParVal(0), 6, 3, 0), 0);
        EXPECT_FALSE(row.note(m).synchronised);
        EXPECT_FLOAT_EQ(row.value(m), 350.0f);
        expectPresent(row.tag, 6, 3, 0, 0);
        EXPECT_FALSE(engine->noteValuesActive.load());

        // Another kind: nothing stored, yet the flag is brought up to date with what the blocks
        // hold (here a unit set behind the dispatcher's back).
        program->GetGroup(3)->intMods.Clear(6);
        Mod& other = addMod(3, 6, row.other);
        addMod(0, 15, kSine).lfoFreqNote.synchronised = true;
        ASSERT_EQ(set(0, row.tag, kNat, BParVal(12), 6, 3, 0), 0);
        EXPECT_TRUE(engine->noteValuesActive.load());
        if (row.tag == 669) {
            expectPresent(669, 6, 3, 0, 1);
        } else {
            expectMissing(row.tag, 6, 3, 0);
            EXPECT_FALSE(row.note(other).synchronised);
        }
        program->GetGroup(0)->intMods.Clear(15);
        ASSERT_EQ(set(0, 683, kNat, BParVal(0), 0, 0, 0), 0);
        EXPECT_FALSE(engine->noteValuesActive.load());
    }
}

// The flag covers every part of the multi that follows the tempo: group source speed and zone
// lock, the modulators in use, and the main-bus and send effects of the syncable types.
TEST_F(BEngineParameterModRowsTest, NoteValuesActiveCoversTheWholeMulti)
{
    auto recompute = [&] {
        EXPECT_EQ(set(0, 683, kNat, BParVal(0), 0, 0, 0), 0);
        return engine->noteValuesActive.load();
    };
    EXPECT_FALSE(recompute());
    Mod& flex = addMod(1, 2, kFlex);
    flex.env.envQZ7.noteGrid.synchronised = true;
    EXPECT_TRUE(recompute());
    flex.targetList.targets[0].targetId = 0;
    EXPECT_FALSE(recompute()) << "a modulator without target is not in use";

    program->GetGroup(2)->srcMode.zoneLockedSpeed = true;
    EXPECT_TRUE(recompute());
    EXPECT_FALSE(program->AnyNoteValuesActive(true)) << "groups skipped";
    program->GetGroup(2)->srcMode.zoneLockedSpeed = false;

    BParFX* send = program->sendFXPars.Create(3);
    ASSERT_NE(send, nullptr);
    send->effectType = BParFX::typeReverb;
    send->delay.noteValue_time.synchronised = true;
    EXPECT_FALSE(recompute()) << "a reverb has no tempo";
    send->effectType = BParFX::typeDelay;
    EXPECT_TRUE(recompute());
    send->effectType = BParFX::typeNone;

    BParFX* fx = program->GetMainBus()->fxParams.Create(6);
    ASSERT_NE(fx, nullptr);
    fx->effectType = BParFX::typeChorus;
    fx->chorus.noteValue_speed.synchronised = true;
    EXPECT_TRUE(recompute());
    EXPECT_TRUE(program->AnyNoteValuesActive(true)) << "the instrument's effects alone";
    fx->effectType = BParFX::typeNone;
    EXPECT_FALSE(recompute());
}

// 682 copies the addressed flexible envelope into the other edited groups' corresponding
// flexible envelopes; the addressed one and envelopes of another type keep theirs.
TEST_F(BEngineParameterModRowsTest, FlexibleEnvelopeCopySpreadsToMatchingEnvelopes)
{
    for (int g = 0; g < kNumGroups; ++g)
        addMod(g, 4, g == 3 ? kAHDSR : kFlex, 5);
    Mod& source = mod(1, 4);
    BParEnv_QZ7& env = source.env.envQZ7;
    for (int s = 0; s < BParEnv_QZ7::kMaxStages; ++s)
        env.stages[s] = {10.0f + s, 0.01f * s, -0.5f};
    env.releaseEnd = 6;
    env.loopStart = 2;
    env.loopEnd = 5;
    float count = 4.0f;
    env.noteGrid.setNoteValue2(13, count);
    const BParEnv_QZ7 before = mod(0, 4).env.envQZ7;
    program->GetGroup(2)->selectedForEdit = true;

    ASSERT_EQ(set(0, 682, kNat, BParVal(0), 4, 1, 0, false), 0);
    for (int g : {0, 2}) {
        SCOPED_TRACE(g);
        const BParEnv_QZ7& copy = mod(g, 4).env.envQZ7;
        EXPECT_FLOAT_EQ(copy.stages[31].time, 41.0f);
        EXPECT_FLOAT_EQ(copy.stages[7].level, 0.07f);
        EXPECT_FLOAT_EQ(copy.stages[0].slope, -0.5f);
        EXPECT_EQ(copy.releaseEnd, 6);
        EXPECT_EQ(copy.loopStart, 2);
        EXPECT_EQ(copy.loopEnd, 5);
        EXPECT_EQ(copy.noteGrid.GetNoteValue(), 13);
    }
    EXPECT_FLOAT_EQ(mod(3, 4).env.envQZ7.stages[31].time, before.stages[31].time) << "an AHDSR envelope";
    EXPECT_EQ(text(get(0, 682, kText, 4, 1, 0)), "") << "nothing to read";
    EXPECT_TRUE(get(0, 682, kExists, 4, 1, 0).GetB());

    // Written alone, the addressed group copies nothing.
    mod(0, 4).env.envQZ7 = before;
    ASSERT_EQ(set(0, 682, kNat, BParVal(0), 4, 0, 0), 0);
    EXPECT_FLOAT_EQ(mod(0, 4).env.envQZ7.stages[31].time, before.stages[31].time);
}

// A step value spreads only to step modulators as long as the addressed one; the step index is
// the generic index, 0..31.
TEST_F(BEngineParameterModRowsTest, StepValuesSpreadOverStepModulatorsOfEqualLength)
{
    const int steps[kNumGroups] = {16, 16, 8, 16};
    for (int g = 0; g < kNumGroups; ++g)
        addMod(g, 2, kStep, 7).arp.numSteps = steps[g];
    program->GetGroup(3)->selectedForEdit = false;

    ASSERT_EQ(set(0, 685, kNat, BParVal(0.625f), 2, 1, 5, false), 0);
    EXPECT_FLOAT_EQ(mod(0, 2).arp.steps[5], 0.625f);
    EXPECT_FLOAT_EQ(mod(1, 2).arp.steps[5], 0.625f);
    EXPECT_NE(mod(2, 2).arp.steps[5], 0.625f) << "8 steps";
    EXPECT_NE(mod(3, 2).arp.steps[5], 0.625f) << "not edited";
    EXPECT_FLOAT_EQ(get(0, 685, kNat, 2, 1, 5).GetF(), 0.625f);
    EXPECT_FLOAT_EQ(get(0, 685, kUni, 2, 1, 5).GetF(), 0.625f);
    ASSERT_EQ(set(0, 685, kText, BParVal(0.25f), 2, 1, 31), 0) << "raw, whatever the representation";
    EXPECT_FLOAT_EQ(mod(1, 2).arp.steps[31], 0.25f);
    ASSERT_EQ(set(0, 685, kNat, BParVal(std::numeric_limits<float>::infinity()), 2, 1, 31), 0);
    EXPECT_FLOAT_EQ(mod(1, 2).arp.steps[31], 0.25f) << "no step value";

    for (int generic : {32, -1}) {
        SCOPED_TRACE(generic);
        const BParArp before = mod(1, 2).arp;
        expectMissing(685, 2, 1, generic);
        ASSERT_EQ(set(0, 685, kNat, BParVal(0.5f), 2, 1, generic), 0);
        for (int s = 0; s < BParArp::kMaxSteps; ++s)
            EXPECT_EQ(mod(1, 2).arp.steps[s], before.steps[s]);
    }
    addMod(1, 9, kSine);
    expectMissing(685, 9, 1, 0);
}

// ---- external modulators ------------------------------------------------------------------------

// Source, controller and initial value. Readers take external modulator 0..31, writers 16..47 as
// modulator - 16. A new source or controller links the written modulators by a new class id and
// moves their entries in the instrument's lookup; source 0 takes the modulator out of use.
TEST_F(BEngineParameterModRowsTest, ExternalSourceControllerAndInitialValue)
{
    using S = BExternalModSource;
    using Entry = BExtModLookupTable::Entry;
    Mod& lfo = addMod(0, 0, kSine, 8);
    // Group 3's corresponding modulator sits in another slot: matched by class id.
    for (int g = 0; g < kNumGroups; ++g)
        addExtMod(g, g == 3 ? 8 : 3, 6);
    program->GetGroup(2)->selectedForEdit = false;
    ASSERT_TRUE(lookup().empty()) << "velocity needs no lookup";

    ASSERT_EQ(set(0, 691, kNat, BParVal(S::midiController), 3, 1, 0, false), 0) << "internal index: nothing";
    EXPECT_EQ(extMod(1, 3)->source, S::velocity);
    ASSERT_EQ(set(0, 691, kNat, BParVal(S::midiController), 16 + 3, 1, 0, false), 0);
    for (auto [g, slot] : {std::pair{0, 3}, {1, 3}, {3, 8}}) {
        EXPECT_EQ(extMod(g, slot)->source, S::midiController) << g;
        EXPECT_EQ(extMod(g, slot)->classId, 9) << "one more than the largest class id";
    }
    EXPECT_EQ(extMod(2, 3)->source, S::velocity);
    expectPresent(691, 3, 1, 0, S::midiController);
    EXPECT_EQ(lookup(), (std::vector<Entry>{{S::midiController, 0, 0, 3}, {S::midiController, 0, 1, 3},
                                            {S::midiController, 0, 3, 8}}));

    ASSERT_EQ(set(0, 692, kNat, BParVal(0x10B), 16 + 3, 1, 0), 0);
    EXPECT_EQ(extMod(1, 3)->ccNumber, 11) << "the low 8 bits";
    expectPresent(692, 3, 1, 0, 11);
    EXPECT_EQ(lookup(), (std::vector<Entry>{{S::midiController, 0, 0, 3}, {S::midiController, 0, 3, 8},
                                            {S::midiController, 11, 1, 3}}));

    ASSERT_EQ(set(0, 691, kNat, BParVal(5), 16 + 3, 1, 0), 0) << "no such source";
    EXPECT_EQ(extMod(1, 3)->source, S::midiController);

    ASSERT_EQ(set(0, 691, kNat, BParVal(S::none), 16 + 3, 1, 0), 0);
    EXPECT_EQ(extMod(1, 3)->kind, BParExternalMod::kindNone);
    expectMissing(691, 3, 1, 0);
    EXPECT_EQ(lookup(), (std::vector<Entry>{{S::midiController, 0, 0, 3}, {S::midiController, 0, 3, 8}}));
    EXPECT_EQ(lfo.classId, 8);

    // The initial value: int16, sign-extended in every representation.
    ASSERT_EQ(set(0, 693, kNat, BParVal(0x1FFFB), 16 + 3, 0, 0), 0);
    EXPECT_EQ(extMod(0, 3)->initialValue, -5);
    for (Rep rep : {kNat, kUni, kExists})
        EXPECT_EQ(get(0, 693, rep, 3, 0, 0).GetI(), -5);
    EXPECT_EQ(text(get(0, 693, kText, 3, 0, 0)), "");
    EXPECT_EQ(get(0, 693, kExists, 3, 1, 0).GetI(), 0) << "out of use";
    expectMissing(691, 40, 0, 0);
}

// ---- target rows --------------------------------------------------------------------------------

// Target id, invert flag and smoothing of a row: the legacy additive intensity reads as 224, grain
// speed needs a grain machine, and a target write relinks the modulators by a new class id.
TEST_F(BEngineParameterModRowsTest, RowTargetInvertAndSmoothing)
{
    Mod& lfo = addMod(1, 4, kSine, 2);
    lfo.targetList.count = 6;
    BModTarget* rows = lfo.targetList.targets;
    BParExternalMod& vel = addExtMod(1, 7, 3);

    struct Row {
        const char* name;
        int tag, generic, value, row;
        std::function<int(const BModTarget&)> field;
        int stored, read;
    };
    auto id = [](const BModTarget& r) { return r.targetId; };
    auto variant = [](const BModTarget& r) { return int{(r.flags & BModTarget::kFlagIntensityVariant) != 0}; };
    auto smoothing = [](const BModTarget& r) { return int{r.delay}; };
    const Row table[] = {
        {"target of row 5", 696, 5, 27, 5, id, 27, 27},
        {"generic past row 15 names row 0", 696, 16, 28, 0, id, 28, 28},
        {"negative generic names row 0", 696, -1, 3, 0, id, 3, 3},
        {"224 is intensity with bit 2", 696, 2, 224, 2, id, 21, 224},
        {"... which the bit shows", 696, 2, 224, 2, variant, 1, 224},
        {"plain intensity clears it", 696, 2, 21, 2, variant, 0, 21},
        {"smoothing, low 16 bits", 698, 3, 0x1FFFE, 3, smoothing, -2, -2},
        {"smoothing past row 15 on row 0", 698, 40, 100, 0, smoothing, 100, 100},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        rows[r.row].changed = false;
        ASSERT_EQ(set(0, r.tag, kNat, BParVal(r.value), 4, 1, r.generic), 0);
        EXPECT_EQ(r.field(rows[r.row]), r.stored);
        // The write marks the row changed; the rebuild it ends with compiles the row and clears it.
        EXPECT_FALSE(rows[r.row].changed);
        expectPresent(r.tag, 4, 1, r.generic, r.read);
    }
    EXPECT_GT(lfo.classId, 3) << "a class id no modulator had";

    // Grain speed only in the machines that play grains.
    ASSERT_EQ(set(0, 696, kNat, BParVal(17), 4, 1, 1), 0);
    EXPECT_EQ(rows[1].targetId, 0) << "sampler";
    program->GetGroup(1)->srcMode.mode = BParSrcMode::srcTimeMachine2;
    ASSERT_EQ(set(0, 696, kNat, BParVal(17), 4, 1, 1), 0);
    EXPECT_EQ(rows[1].targetId, 17);

    // External rows by object index 16 + n, for readers and writers alike.
    ASSERT_EQ(set(0, 696, kNat, BParVal(6), 16 + 7, 1, 0), 0);
    EXPECT_EQ(vel.targetList.targets[0].targetId, 6);
    EXPECT_EQ(vel.classId, lfo.classId + 1) << "one more than the largest class id";
    expectPresent(696, 16 + 7, 1, 0, 6);

    // The invert flag: the writer takes generic 16..31 as row - 16, as the intensity does.
    ASSERT_EQ(set(0, 697, kUni, BParVal(1.0f), 4, 1, 16 + 5), 0);
    EXPECT_TRUE(rows[5].flags & BModTarget::kFlagInvert);
    EXPECT_TRUE(get(0, 697, kNat, 4, 1, 5).GetB());
    EXPECT_FALSE(get(0, 697, kNat, 4, 1, 16 + 5).GetB()) << "the reader takes row 0";
}

// A row write reaches the edited groups' modulators of the addressed one's class, wherever they
// sit, and a target write links them by a new class id, by which the next write finds them again.
TEST_F(BEngineParameterModRowsTest, RowWritesSpreadByClassId)
{
    const int slots[kNumGroups] = {0, 1, 2, 3};
    for (int g = 0; g < kNumGroups; ++g)
        addMod(g, slots[g], kSine, g == 2 ? 9 : 5);
    program->GetGroup(3)->selectedForEdit = false;

    ASSERT_EQ(set(0, 696, kNat, BParVal(27), 1, 1, 0, false), 0);
    EXPECT_EQ(mod(0, 0).targetList.targets[0].targetId, 27);
    EXPECT_EQ(mod(1, 1).targetList.targets[0].targetId, 27);
    EXPECT_EQ(mod(2, 2).targetList.targets[0].targetId, kVolume) << "another class";
    EXPECT_EQ(mod(3, 3).targetList.targets[0].targetId, kVolume) << "not edited";
    EXPECT_EQ(mod(0, 0).classId, 10);
    EXPECT_EQ(mod(1, 1).classId, 10);

    program->GetGroup(3)->selectedForEdit = true;
    ASSERT_EQ(set(0, 698, kNat, BParVal(40), 1, 1, 0, false), 0);
    EXPECT_EQ(mod(0, 0).targetList.targets[0].delay, 40);
    EXPECT_EQ(mod(3, 3).targetList.targets[0].delay, 0) << "class 5 is no longer the addressed one's";
}

// Curves and tables: the enabled flag gives a row without transformation the identity curve,
// the table switch samples the curve into a table and back keeps it, and table steps are
// addressed by row (high 16 bits) and step (low 16 bits) with change bits around each step.
TEST_F(BEngineParameterModRowsTest, CurvesTablesAndTableSteps)
{
    Mod& env = addMod(2, 1, kAHDSR);
    BModTarget& row = env.targetList.targets[2];

    for (int tag : {699, 705})
        expectPresent(tag, 1, 2, 2, 0);
    expectMissing(701, 1, 2, rowStep(2, 0));

    ASSERT_EQ(set(0, 699, kNat, BParVal(false), 1, 2, 2), 0);
    ASSERT_NE(row.curve, nullptr);
    EXPECT_EQ(row.curve->NumPoints(), 2);
    EXPECT_FALSE(row.curve->curveActive);
    EXPECT_TRUE(row.changed);
    row.changed = false;
    ASSERT_EQ(set(0, 699, kNat, BParVal(true), 1, 2, 2), 0);
    EXPECT_TRUE(row.changed);
    expectPresent(699, 1, 2, 2, 1);
    row.changed = false;
    ASSERT_EQ(set(0, 699, kNat, BParVal(true), 1, 2, 2), 0);
    EXPECT_FALSE(row.changed) << "unchanged";

    ASSERT_EQ(set(0, 705, kNat, BParVal(true), 1, 2, 2), 0);
    ASSERT_TRUE(row.TransformationIsTable());
    EXPECT_TRUE(row.changed);
    EXPECT_FLOAT_EQ(row.table->steps[64], 0.5f);
    expectPresent(705, 1, 2, 2, 1);
    EXPECT_FLOAT_EQ(get(0, 701, kNat, 1, 2, rowStep(2, 32)).GetF(), 0.25f);
    EXPECT_TRUE(get(0, 701, kExists, 1, 2, rowStep(2, 32)).GetB());

    struct Step {
        int step;
        std::vector<int> changed;
    };
    for (const Step& s : {Step{127, {126, 127}}, Step{0, {0, 1}}, Step{64, {63, 64, 65}}}) {
        SCOPED_TRACE(s.step);
        row.table->changedMask[0] = row.table->changedMask[1] = 0;
        ASSERT_EQ(set(0, 701, kNat, BParVal(0.9f), 1, 2, rowStep(2, s.step)), 0);
        EXPECT_FLOAT_EQ(row.table->steps[s.step], 0.9f);
        EXPECT_FLOAT_EQ(get(0, 701, kUni, 1, 2, rowStep(2, s.step)).GetF(), 0.9f);
        std::vector<int> marked;
        for (int i = 0; i < BModTable::kNumSteps; ++i)
            if (row.table->IsChanged(i))
                marked.push_back(i);
        EXPECT_EQ(marked, s.changed);
        ASSERT_EQ(set(0, 702, kNat, BParVal(0), 1, 2, rowStep(2, s.step)), 0);
        EXPECT_FALSE(row.table->IsChanged(s.step));
    }

    // Rows and steps outside their ranges name nothing.
    const BModTable before = *row.table;
    for (int generic : {rowStep(2, 128), rowStep(16, 3), rowStep(-1, 3), rowStep(2, -1)}) {
        SCOPED_TRACE(generic);
        expectMissing(701, 1, 2, generic);
        ASSERT_EQ(set(0, 701, kNat, BParVal(0.1f), 1, 2, generic), 0);
    }
    for (int i = 0; i < BModTable::kNumSteps; ++i)
        EXPECT_EQ(row.table->steps[i], before.steps[i]);
    for (int tag : {699, 705})
        expectMissing(tag, 1, 2, 16);
    ASSERT_EQ(set(0, 705, kNat, BParVal(false), 1, 2, 16), 0);
    EXPECT_TRUE(row.TransformationIsTable());
    ASSERT_EQ(set(0, 701, kNat, BParVal(std::numeric_limits<float>::quiet_NaN()), 1, 2, rowStep(2, 9)), 0);
    EXPECT_EQ(row.table->steps[9], before.steps[9]) << "not a number is no step value";

    row.changed = false;
    ASSERT_EQ(set(0, 705, kNat, BParVal(false), 1, 2, 2), 0);
    EXPECT_FALSE(row.tableMode);
    EXPECT_NE(row.table, nullptr) << "the table stays for the way back";
    EXPECT_TRUE(row.changed);
    expectPresent(705, 1, 2, 2, 0);
    expectMissing(701, 1, 2, rowStep(2, 0));

    // 704 marks a row edited only when it has a transformation.
    BModTarget& bare = env.targetList.targets[4];
    ASSERT_EQ(set(0, 704, kNat, BParVal(0), 1, 2, 4), 0);
    EXPECT_FALSE(bare.changed);
    row.changed = false;
    ASSERT_EQ(set(0, 704, kNat, BParVal(0), 1, 2, 2), 0);
    EXPECT_TRUE(row.changed);

    // A row in table mode without a table goes back to its curve for the enabled flag.
    bare.tableMode = true;
    ASSERT_EQ(set(0, 699, kNat, BParVal(true), 1, 2, 4), 0);
    EXPECT_FALSE(bare.tableMode);
    ASSERT_NE(bare.curve, nullptr);
    EXPECT_TRUE(bare.curve->curveActive);
}

// Which writes rebuild the group: settings of a present modulator (also when the kind leaves
// nothing to store for 667 and 669), not the table steps, not a write that found nothing.
TEST_F(BEngineParameterModRowsTest, RebuildsAfterWrites)
{
    addMod(0, 0, kFollower);
    addMod(0, 1, kGlide);
    addMod(0, 2, kAHDSR).targetList.targets[0].InitializeTable();
    addMod(0, 3, kStep);
    addExtMod(0, 4);
    struct Row {
        const char* name;
        int tag, obj, generic, value, module;
        bool rebuilds;
    };
    const Row rows[] = {
        {"type on a follower", 667, 0, 0, 1, 0, true},
        {"rate unit on a glide", 669, 1, 0, 12, 1, true},
        {"attack unit on a glide", 674, 1, 0, 12, 1, false},
        {"glide unit", 688, 1, 0, 12, 1, true},
        {"steps on a glide", 686, 1, 0, 8, 1, false},
        {"steps", 686, 3, 0, 8, 3, true},
        {"table step", 701, 2, rowStep(0, 5), 0, 2, false},
        {"clear change bit", 702, 2, rowStep(0, 5), 0, 2, false},
        {"use table", 705, 2, 0, 1, 2, true},
        {"smoothing", 698, 2, 0, 7, 2, true},
        {"initial value", 693, 16 + 4, 0, 3, BGroup::kNumIntMods + 4, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        watchRebuilds();
        ASSERT_EQ(set(0, r.tag, kNat, BParVal(r.value), r.obj, 0, r.generic), 0);
        EXPECT_EQ(rebuilt(0, r.module), r.rebuilds);
    }
}

// Audio-thread writes of these tags, spread over all groups with their rebuilds, curve and table
// creation from the pool and the in-place lookup change, neither allocate nor block.
TEST_F(BEngineParameterModRowsTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    for (int g = 0; g < kNumGroups; ++g) {
        addMod(g, 1, kSine, 3);
        addMod(g, 2, kFlex, 4);
        addExtMod(g, 5, 6);
    }
    program->rebuildExtModulatorLookupTable(nullptr);
    // Room for the entries the writes add: the audio thread never grows the table.
    ASSERT_NE(program->extModLookupTable, nullptr);
    program->extModLookupTable->entries.reserve(8);
    onAudioThread(*engine, [&] {
        auto write = [&](int tag, BParVal v, int obj, int generic) {
            engine->IO_SetEnginePar(0, tagOf(tag), kNat, v, obj, 2, generic, false, true, true);
            engine->IO_GetEnginePar(0, tagOf(tag), kText, obj, 2, generic);
        };
        write(669, BParVal(12), 1, 0);
        write(699, BParVal(true), 1, 3);
        write(705, BParVal(true), 1, 3);
        write(701, BParVal(0.75f), 1, rowStep(3, 10));
        write(682, BParVal(0), 2, 0);
        write(691, BParVal(BExternalModSource::pitchBend), 16 + 5, 0);
    });

    EXPECT_TRUE(engine->noteValuesActive.load());
    for (int g = 0; g < kNumGroups; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(mod(g, 1).lfoFreqNote.GetNoteValue(), 12);
        const BModTarget& row = mod(g, 1).targetList.targets[3];
        ASSERT_TRUE(row.TransformationIsTable());
        EXPECT_FLOAT_EQ(row.table->steps[10], 0.75f);
        EXPECT_EQ(extMod(g, 5)->source, BExternalModSource::pitchBend);
    }
    EXPECT_EQ(lookup().size(), static_cast<std::size_t>(kNumGroups));
}

// ---- curve sampling -----------------------------------------------------------------------------

BModCurve curveOf(std::initializer_list<BModCurve::Point> points)
{
    BModCurve c;
    c.count = 0;
    for (const BModCurve::Point& p : points)
        c.points[c.count++] = p;
    return c;
}

// The curve's value: straight, bent (rising late; falling fast at first, its mirror image),
// 0 before the first point and the last segment extended past the last point.
TEST(BModCurveValue, SegmentsBendByTheirFirstPoint)
{
    BModCurve identity;
    identity.MakeIdentity();
    for (float x : {0.0f, 0.3f, 0.75f, 1.0f})
        EXPECT_FLOAT_EQ(identity.GetCurveValue(x, nullptr), x);
    EXPECT_FLOAT_EQ(identity.GetCurveValue(1.5f, nullptr), 1.5f);

    const BModCurve rising = curveOf({{0, 0, 0.5f}, {1, 1, 0}});
    const BModCurve falling = curveOf({{0, 1, 0.5f}, {1, 0, 0}});
    BCurveRenderCache cache;
    EXPECT_NEAR(rising.GetCurveValue(0.5f, &cache), 0.018f, 0.002f);
    EXPECT_NEAR(falling.GetCurveValue(0.5f, &cache), 0.018f, 0.002f);
    EXPECT_NEAR(rising.GetCurveValue(0.5f, nullptr), rising.GetCurveValue(0.5f, &cache), 1e-6f) << "cached";
    EXPECT_FLOAT_EQ(curveOf({{0, 0, 0.0005f}, {1, 1, 0}}).GetCurveValue(0.25f, nullptr), 0.25f) << "too slight to bend";
    EXPECT_EQ(curveOf({{0.2f, 0.7f, 0}, {1, 1, 0}}).GetCurveValue(0.1f, nullptr), 0.0f);
    EXPECT_EQ(curveOf({{0, 0.7f, 0}}).GetCurveValue(0.5f, nullptr), 0.0f);
}

// Converting samples the curve at i/128 into the table and marks the anchors: both ends, the
// steps around each segment join and the steps of bent segments.
TEST(BModCurveValue, ConvertCurveToTableSamplesAndMarksAnchors)
{
    tessora::test::EnsureGlobalPool();
    auto anchorsOf = [](const BModTable& t) {
        std::vector<int> a;
        for (int i = 0; i < BModTable::kNumSteps; ++i)
            if (t.IsSet(i))
                a.push_back(i);
        return a;
    };
    BModTarget row;
    ASSERT_FALSE(row.ConvertCurveToTable()) << "no curve";
    ASSERT_TRUE(row.InitializeCurve());
    row.curve->MakeIdentity();
    ASSERT_TRUE(row.ConvertCurveToTable());
    ASSERT_TRUE(row.TransformationIsTable());
    for (int i : {0, 1, 64, 127})
        EXPECT_FLOAT_EQ(row.table->steps[i], i / 128.0f);
    EXPECT_EQ(anchorsOf(*row.table), (std::vector<int>{0, 127}));
    EXPECT_FALSE(row.ConvertCurveToTable()) << "already a table";

    row.tableMode = false;
    row.table->tableActive = false;
    *row.curve = curveOf({{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, 0}});
    ASSERT_TRUE(row.ConvertCurveToTable());
    EXPECT_EQ(anchorsOf(*row.table), (std::vector<int>{0, 63, 64, 127}));
    EXPECT_FALSE(row.table->tableActive) << "an existing table keeps its flag";

    row.tableMode = false;
    *row.curve = curveOf({{0, 0, 0}, {0.5f, 0.5f, 0.3f}, {1, 1, 0}});
    ASSERT_TRUE(row.ConvertCurveToTable());
    const std::vector<int> anchors = anchorsOf(*row.table);
    EXPECT_EQ(anchors.size(), 2u + 64u) << "0, 63 and the bent half 64..127";
    EXPECT_EQ(anchors[1], 63);
    EXPECT_LT(row.table->steps[96], 0.75f) << "bent late";
}


// The exponential the curves bend with, written out from its definition: 2^(v log2 e) built in
// the float's bit pattern with a quadratic correction of the fractional part.
float referenceFastExp(float v)
{
    const float w = v * 1.442695f;
    const float f = w - std::floor(w);
    return std::bit_cast<float>(static_cast<std::int32_t>((w + 127.0f + (f - f * f) * -0.33971f) * 8388608.0f));
}

// The render cache starts at a bend no segment has and the exponential of none; it only ever
// spares work, whatever order the bends come in.
TEST(BModCurveValue, FastExponentialAndRenderCache)
{
    const BCurveRenderCache fresh;
    EXPECT_EQ(fresh.curve, -1000.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fresh.exponential), 0x3F800000u);

    const BModCurve rising = curveOf({{0, 0, 0.5f}, {1, 1, 0}});
    EXPECT_FLOAT_EQ(rising.GetCurveValue(0.5f, nullptr), (referenceFastExp(4) - 1) / (referenceFastExp(8) - 1))
        << "the bit-pattern exponential, not the library's";

    const BModCurve mixed =
        curveOf({{0, 0, 0.2f}, {0.25f, 0.8f, 0.2f}, {0.5f, 0.1f, -0.4f}, {0.75f, 0.9f, 0.3f}, {1, 0.3f, 0.2f}});
    BCurveRenderCache cache;
    for (int i = 0; i <= 140; ++i) {
        const float x = i / 128.0f;
        EXPECT_EQ(mixed.GetCurveValue(x, &cache), mixed.GetCurveValue(x, nullptr)) << "x " << x;
    }
    EXPECT_EQ(cache.curve, 16.0f * 0.3f) << "the last segment's bend";
    EXPECT_EQ(cache.exponential, referenceFastExp(16.0f * 0.3f));
}

// Points sharing x, x not a number and bends far outside -1..1: finite where the curve is,
// never a division by 0 (which used to give an infinite or undefined value at a vertical end).
TEST(BModCurveValue, DegenerateSegmentsStayDefined)
{
    struct Case {
        const char* name;
        BModCurve curve;
        float x;
        float expected;
    } cases[] = {
        {"vertical end, at it", curveOf({{0, 0, 0}, {0.5f, 0.5f, 0}, {0.5f, 1, 0}}), 0.5f, 1.0f},
        {"vertical end, past it", curveOf({{0, 0, 0}, {0.5f, 0.5f, 0.7f}, {0.5f, 1, 0}}), 0.9f, 1.0f},
        {"vertical step inside", curveOf({{0, 0, 0}, {0.5f, 0.2f, 0}, {0.5f, 0.8f, 0}, {1, 1, 0}}), 0.5f, 0.8f},
        {"two points at one x", curveOf({{0.3f, 0.4f, 0.5f}, {0.3f, 0.6f, 0}}), 0.3f, 0.6f},
        // Rises only at the very end, as any bend beyond the exponential's range would.
        {"steep bend, middle", curveOf({{0, 0, 1e6f}, {1, 1, 0}}), 0.5f, 0.0f},
        {"steep falling bend, middle", curveOf({{0, 1, 1e6f}, {1, 0, 0}}), 0.5f, 0.0f},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        BCurveRenderCache cache;
        EXPECT_NEAR(c.curve.GetCurveValue(c.x, &cache), c.expected, 1e-6f);
        EXPECT_NEAR(c.curve.GetCurveValue(c.x, nullptr), c.expected, 1e-6f);
    }
    // Not a number falls to the last segment; its value is no number either, and nothing traps.
    const BModCurve bent = curveOf({{0, 0, 0.5f}, {1, 1, 0}});
    EXPECT_TRUE(std::isnan(bent.GetCurveValue(std::numeric_limits<float>::quiet_NaN(), nullptr)));
    // Every step of a table converted from a curve with a vertical end is a number.
    tessora::test::EnsureGlobalPool();
    BModTarget row;
    ASSERT_TRUE(row.InitializeCurve());
    *row.curve = curveOf({{0, 0, 0.3f}, {0.5f, 0.5f, 0}, {0.5f, 1, 0}});
    ASSERT_TRUE(row.ConvertCurveToTable());
    for (int i = 0; i < BModTable::kNumSteps; ++i)
        EXPECT_TRUE(std::isfinite(row.table->steps[i])) << "step " << i;
}

// A new curve and a new table are the identity; a target's curve mode keeps an existing curve.
TEST(BModCurveValue, NewTransformationsAreTheIdentity)
{
    tessora::test::EnsureGlobalPool();
    const BModCurve fresh;
    EXPECT_TRUE(fresh.IsActive());
    EXPECT_EQ(fresh.NumPoints(), 2);
    for (float x : {0.0f, 0.4f, 1.0f})
        EXPECT_FLOAT_EQ(fresh.GetCurveValue(x, nullptr), x);

    BModTable table;
    table.steps[5] = 0.9f;
    table.tableActive = false;
    table.ResetParameters();
    EXPECT_TRUE(table.IsActive());
    std::vector<int> anchors;
    for (int i = 0; i < BModTable::kNumSteps; ++i) {
        EXPECT_EQ(table.steps[i], i / 128.0f);
        if (table.IsSet(i))
            anchors.push_back(i);
    }
    EXPECT_EQ(anchors, (std::vector<int>{0, 127}));

    BModTarget row;
    ASSERT_TRUE(row.InitializeCurve());
    ASSERT_TRUE(row.TransformationIsCurve());
    EXPECT_EQ(row.GetCurve(), row.curve);
    EXPECT_EQ(row.curve->NumPoints(), 2);
    row.curve->points[1].y = 0.5f;
    ASSERT_TRUE(row.InitializeTable());
    EXPECT_EQ(row.GetCurve(), nullptr) << "table mode";
    EXPECT_FALSE(row.TransformationIsCurve());
    ASSERT_TRUE(row.InitializeCurve());
    EXPECT_EQ(row.curve->points[1].y, 0.5f) << "switching modes keeps the curve";
}

} // namespace

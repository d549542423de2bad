// The modulator tags (431..465, the row intensity 469 with its invert flag 697, and the signed
// intensities 472 and 473 composed of them) through the dispatchers on the small instrument of
// the dispatcher fixture: representations, tempo sync, the kinds each tag needs, class-id
// matching over edited groups, the rebuilds, missing objects and audio-thread writes.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTarget.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Misc/BContMod.h"

#include "../BEngineParametersModFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace tessora::test::params;
using Mod = BParInternalMod;

constexpr int kPitch = 6;
constexpr int kFormant = 14;

class BEngineParameterModulatorsTest : public BEngineParametersModTest {};

// One row per tag and accepted kind: the reset value is the tag's default with a sane unity value
// and text; natural, unity and text written through the dispatcher land in the block's field and
// read back the same.
TEST_F(BEngineParameterModulatorsTest, EachTagRoundTripsThroughItsRepresentations)
{
    struct Row {
        const char* name;
        int tag;
        Shape shape;
        float natural, other;
        std::function<float&(Mod&)> field;
        float tolerance = 1e-3f; // relative, of the unity round trip
    };
    // The frequency conversions are fast approximations of log and exp, inverse to within 0.3%.
    constexpr float kFastLog = 5e-3f;
    const Row rows[] = {
        {"attack curve", 433, kAHDSR, 0.4f, -0.9f, [](Mod& m) -> float& { return m.env.envAHDSR.atkCurve; }},
        {"attack", 434, kAHDSR, 120.0f, 3.0f, [](Mod& m) -> float& { return m.env.envAHDSR.attack; }},
        {"hold", 435, kAHDSR, 40.0f, 900.0f, [](Mod& m) -> float& { return m.env.envAHDSR.hold; }},
        {"decay", 436, kAHDSR, 2000.0f, 10.0f, [](Mod& m) -> float& { return m.env.envAHDSR.decay; }},
        {"sustain", 437, kAHDSR, 0.5f, 0.01f, [](Mod& m) -> float& { return m.env.envAHDSR.sustain; }},
        {"release", 438, kAHDSR, 300.0f, 5000.0f, [](Mod& m) -> float& { return m.env.envAHDSR.release; }},
        {"decay 1", 441, kDBD, 80.0f, 4000.0f, [](Mod& m) -> float& { return m.env.envDBD.decay1; }},
        {"break", 442, kDBD, -0.5f, 0.25f, [](Mod& m) -> float& { return m.env.envDBD.breakLevel; }},
        {"decay 2", 443, kDBD, 6000.0f, 20.0f, [](Mod& m) -> float& { return m.env.envDBD.decay2; }},
        {"glide speed", 446, kGlide, 100.0f, 400.0f, [](Mod& m) -> float& { return m.glide.coef; }},
        {"fade in", 449, kSine, 300.0f, 2000.0f, [](Mod& m) -> float& { return m.lfo.delay; }},
        {"start phase", 450, kSine, 0.25f, 0.75f, [](Mod& m) -> float& { return m.lfoStartPhase; }},
        {"sine level", 451, kMulti, -0.4f, 0.8f, [](Mod& m) -> float& { return m.lfo.levels[0]; }},
        {"rect level", 452, kMultiDigital, 0.6f, -0.2f, [](Mod& m) -> float& { return m.lfo.levels[1]; }},
        {"tri level", 453, kMulti, 1.0f, 0.0f, [](Mod& m) -> float& { return m.lfo.levels[2]; }},
        {"saw level", 454, kMulti, -1.0f, 0.5f, [](Mod& m) -> float& { return m.lfo.levels[3]; }},
        {"rand level", 455, kMultiDigital, 0.3f, -0.7f, [](Mod& m) -> float& { return m.lfo.levels[4]; }},
        {"follower attack", 458, kFollower, 10.0f, 200.0f, [](Mod& m) -> float& { return m.envF.attack; }},
        {"follower decay", 459, kFollower, 300.0f, 2000.0f, [](Mod& m) -> float& { return m.envF.release; }},
        {"follower gain", 460, kFollower, 6.0f, 12.0f, [](Mod& m) -> float& { return m.envF.gainBoost; }},
        {"follower adaption", 461, kFollower, -6.0f, -20.0f, [](Mod& m) -> float& { return m.envF.adaption; }},
        {"LFO frequency", 464, kSine, 4.0f, 0.2f, [](Mod& m) -> float& { return m.lfoFrequency; }, kFastLog},
        {"step frequency", 464, kStep, 2.0f, 9.0f, [](Mod& m) -> float& { return m.stepFrequency; }, kFastLog},
        {"pulse width", 465, kSine, 0.3f, 0.8f, [](Mod& m) -> float& { return m.lfoPulseWidth; }},
        {"row intensity", 469, kSine, 0.64f, 0.09f,
         [](Mod& m) -> float& { return m.targetList.targets[0].intensity; }},
    };
    constexpr int kGroup = 2, kSlot = 5;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mod& m = addMod(kGroup, kSlot, row.shape);
        auto put = [&](Rep rep, BParVal v) { return set(0, row.tag, rep, v, kSlot, kGroup, 0); };
        auto at = [&](Rep rep) { return get(0, row.tag, rep, kSlot, kGroup, 0); };

        EXPECT_FLOAT_EQ(at(kNat).GetF(), BParProperties::GetDefaultValue(tagOf(row.tag)));
        const float defaultUnity = at(kUni).GetF();
        EXPECT_TRUE(defaultUnity >= 0.0f && defaultUnity <= 1.0f) << defaultUnity;
        const std::string defaultText = text(at(kText));
        EXPECT_FALSE(defaultText.empty());
        EXPECT_EQ(defaultText.find("nan"), std::string::npos) << defaultText;
        EXPECT_EQ(defaultText.find("inf"), std::string::npos) << defaultText;
        EXPECT_TRUE(at(kExists).GetB());

        ASSERT_EQ(put(kNat, BParVal(row.natural)), 0);
        EXPECT_FLOAT_EQ(row.field(m), row.natural);
        EXPECT_FLOAT_EQ(at(kNat).GetF(), row.natural);

        const float unity = at(kUni).GetF();
        EXPECT_TRUE(unity >= 0.0f && unity <= 1.0f) << unity;
        put(kNat, BParVal(row.other));
        ASSERT_EQ(put(kUni, BParVal(unity)), 0);
        EXPECT_NEAR(row.field(m), row.natural, row.tolerance * (1.0f + std::fabs(row.natural)));

        put(kNat, BParVal(row.natural));
        const std::string shown = text(at(kText));
        put(kNat, BParVal(row.other));
        EXPECT_NE(text(at(kText)), shown);
        std::vector<char> t = typed(shown);
        ASSERT_EQ(put(kText, BParVal(t.data())), 0);
        EXPECT_EQ(text(at(kText)), shown);
    }
}

// A synchronised value works in note counts whatever the tempo; a legacy count converts
// through real time at the master tempo; a free value passes its note value unchanged.
TEST_F(BEngineParameterModulatorsTest, TempoSyncedValuesWorkInNoteCounts)
{
    Mod& lfo = addMod(0, 0, kSine);
    Mod& env = addMod(0, 1, kAHDSR);
    Mod& step = addMod(0, 2, kStep);
    setTempo(90.0f);

    // Frequencies count longer notes at the bottom of the unity range, times at the top.
    lfo.lfoFreqNote.setNoteValue2(12, lfo.lfoFrequency);
    env.env.envAHDSR.noteAttack.setNoteValue2(9, env.env.envAHDSR.attack);
    step.stepFreqNote.setNoteValue2(15, step.stepFrequency);
    struct Row {
        const char* name;
        int tag, slot;
        float unityOf4;
        std::function<float()> field;
    };
    const Row rows[] = {
        {"LFO frequency", 464, 0, 8.0f / 11.0f, [&] { return lfo.lfoFrequency; }},
        {"attack", 434, 1, 3.0f / 11.0f, [&] { return env.env.envAHDSR.attack; }},
        {"step frequency", 464, 2, 8.0f / 11.0f, [&] { return step.stepFrequency; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(get(0, row.tag, kNat, row.slot, 0, 0).GetF(), 1.0f) << "a fresh note value counts 1";
        ASSERT_EQ(set(0, row.tag, kNat, BParVal(4.0f), row.slot, 0, 0), 0);
        EXPECT_EQ(row.field(), 4.0f);
        EXPECT_NEAR(get(0, row.tag, kUni, row.slot, 0, 0).GetF(), row.unityOf4, 1e-6f);
        EXPECT_EQ(text(get(0, row.tag, kText, row.slot, 0, 0)), "   4");
        ASSERT_EQ(set(0, row.tag, kUni, BParVal(row.unityOf4 + 0.02f), row.slot, 0, 0), 0);
        EXPECT_EQ(row.field(), 4.0f) << "unity rounds to a whole count";
        for (const auto& [input, count] : {std::pair{"7", 7.0f}, {"15", 12.0f}, {"0", 1.0f}}) {
            std::vector<char> t = typed(input);
            ASSERT_EQ(set(0, row.tag, kText, BParVal(t.data()), row.slot, 0, 0), 0);
            EXPECT_EQ(row.field(), count) << input;
        }
    }
    // The modulator's other rate is not the one a step modulator's tag reads.
    EXPECT_EQ(step.lfoFrequency, 1.0f);

    // A legacy count is a fraction of real time: 1.5 beats of 1/4 at 120 bpm are 750 ms.
    BNoteValueTime& note = env.env.envAHDSR.noteAttack;
    note.legacy = true;
    note.wholeCount = false;
    env.env.envAHDSR.attack = 1.5f;
    setTempo(120.0f);
    const float unity = get(0, 434, kUni, 1, 0, 0).GetF();
    EXPECT_NEAR(unity, BParProperties::Get(tagOf(434)).NatToUnity(750.0f), 1e-6f);
    EXPECT_EQ(text(get(0, 434, kText, 1, 0, 0)), "1.5");
    setTempo(60.0f);
    EXPECT_NEAR(get(0, 434, kUni, 1, 0, 0).GetF(), BParProperties::Get(tagOf(434)).NatToUnity(1500.0f), 1e-6f);
    ASSERT_EQ(set(0, 434, kNat, BParVal(2500.0f), 1, 0, 0), 0);
    EXPECT_FLOAT_EQ(env.env.envAHDSR.attack, 2.5f) << "2500 ms at 60 bpm";
    // The real time stays within the attack's range (15 s) however long the count.
    env.env.envAHDSR.attack = 100.0f;
    EXPECT_NEAR(get(0, 434, kUni, 1, 0, 0).GetF(), BParProperties::Get(tagOf(434)).NatToUnity(15000.0f), 1e-6f);

    // Free again, the natural value is the time itself.
    env.env.envAHDSR.noteAttack.setNoteValue2(0, env.env.envAHDSR.attack);
    ASSERT_EQ(set(0, 434, kNat, BParVal(250.0f), 1, 0, 0), 0);
    EXPECT_FLOAT_EQ(get(0, 434, kNat, 1, 0, 0).GetF(), 250.0f);
    EXPECT_FLOAT_EQ(get(0, 434, kUni, 1, 0, 0).GetF(), BParProperties::Get(tagOf(434)).NatToUnity(250.0f));
}

// A tag answers only on a present modulator of the kind, envelope type or waveform it belongs to:
// elsewhere it reads as missing, a write changes nothing and the group is not rebuilt.
TEST_F(BEngineParameterModulatorsTest, TagsOfAnotherKindOrOfAnAbsentModulatorAnswerNothing)
{
    struct Row {
        const char* name;
        int tag;
        Shape shape;
        int slot = 3;
        int targets = 1; // target entries in use
    };
    const Row rows[] = {
        {"attack on a DBD envelope", 434, kDBD},
        {"sustain on a flexible envelope", 437, kFlex},
        {"decay 1 on an AHDSR envelope", 441, kAHDSR},
        {"break on an LFO", 442, kSine},
        {"glide speed on an LFO", 446, kSine},
        {"fade in on a step modulator", 449, kStep},
        {"sine level on a sine LFO", 451, kSine},
        {"rand level on a rectangle LFO", 455, Shape{Mod::kindLFO, BParLFO::rectangle}},
        {"follower gain on a glide", 460, kGlide},
        {"frequency on an envelope", 464, kAHDSR},
        {"frequency on a follower", 464, kFollower},
        {"pulse width on a step modulator", 465, kStep},
        {"attack on kind 6", 434, kXRef},
        {"on of an LFO without targets", 431, kSine, 3, 0},
        {"frequency of an LFO without targets", 464, kSine, 3, 0},
        {"intensity of an LFO without targets", 469, kSine, 3, 0},
        {"attack of a modulator without kind", 434, Shape{Mod::kindNone}},
        {"on at object index 16", 431, kSine, 16},
        {"attack at object index -1", 434, kAHDSR, -1},
        {"intensity at object index 48", 469, kSine, 48},
        {"intensity at object index -1", 469, kSine, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int g = 0; g < kNumGroups; ++g) {
            program->GetGroup(g)->intMods.ClearAll();
            Mod& m = addMod(g, 3, row.shape, 4);
            m.targetList.count = row.targets;
        }
        watchRebuilds();
        const Mod before = mod(1, 3);
        auto at = [&](Rep rep) { return get(0, row.tag, rep, row.slot, 1, 0); };
        EXPECT_EQ(at(kNat).GetF(), 0.0f);
        EXPECT_EQ(at(kUni).GetF(), 0.0f);
        EXPECT_EQ(text(at(kText)), "");
        EXPECT_FALSE(at(kExists).GetB());

        std::vector<char> t = typed("0.5");
        for (auto [rep, v] : {std::pair{kNat, BParVal(0.5f)}, {kUni, BParVal(0.5f)}, {kText, BParVal(t.data())}})
            ASSERT_EQ(set(0, row.tag, rep, v, row.slot, 1, 0, false), 0);
        const Mod& after = mod(1, 3);
        EXPECT_EQ(after.bypass, before.bypass);
        EXPECT_EQ(after.env.envAHDSR.attack, before.env.envAHDSR.attack);
        EXPECT_EQ(after.env.envAHDSR.sustain, before.env.envAHDSR.sustain);
        EXPECT_EQ(after.env.envDBD.decay1, before.env.envDBD.decay1);
        EXPECT_EQ(after.env.envDBD.breakLevel, before.env.envDBD.breakLevel);
        EXPECT_EQ(after.glide.coef, before.glide.coef);
        EXPECT_EQ(after.lfo.delay, before.lfo.delay);
        EXPECT_EQ(after.lfo.levels[0], before.lfo.levels[0]);
        EXPECT_EQ(after.lfo.levels[4], before.lfo.levels[4]);
        EXPECT_EQ(after.envF.gainBoost, before.envF.gainBoost);
        EXPECT_EQ(after.lfoFrequency, before.lfoFrequency);
        EXPECT_EQ(after.stepFrequency, before.stepFrequency);
        EXPECT_EQ(after.lfoPulseWidth, before.lfoPulseWidth);
        EXPECT_EQ(after.targetList.targets[0].intensity, before.targetList.targets[0].intensity);
        for (int g = 0; g < kNumGroups; ++g)
            EXPECT_FALSE(rebuilt(g, 3)) << g;
    }

    // The mix levels are kept in the block while the waveform does not use them.
    Mod& lfo = mod(0, 3);
    lfo.kind = Mod::kindLFO;
    lfo.lfoWaveform = BParLFO::sine;
    lfo.lfo.levels[0] = 0.7f;
    EXPECT_FALSE(get(0, 451, kExists, 3, 0, 0).GetB());
    lfo.lfoWaveform = BParLFO::multi;
    EXPECT_FLOAT_EQ(get(0, 451, kNat, 3, 0, 0).GetF(), 0.7f);
}

// A write over the edited groups changes, in each other group, the first present modulator of the
// addressed one's class id, when it is of the tag's kind; the addressed group is written last.
TEST_F(BEngineParameterModulatorsTest, EditsSpreadToTheFirstModulatorOfTheSameClass)
{
    addMod(0, 2, kAHDSR, 7);     // matches
    addMod(0, 6, kAHDSR, 7);     // a second one of the class: not the first
    addMod(1, 0, kAHDSR, 7);     // addressed
    addMod(2, 0, kAHDSR, 8);     // another class
    addMod(2, 1, kDBD, 7);       // the first of the class, of another type: group unchanged
    addMod(2, 4, kAHDSR, 7);
    addMod(3, 5, kAHDSR, 7).targetList.count = 0; // not present
    addMod(3, 9, kXRef, 7);      // a reference: left alone
    addMod(3, 11, kAHDSR, 7);
    watchRebuilds();
    program->GetGroup(3)->selectedForEdit = true;

    ASSERT_EQ(set(0, 434, kNat, BParVal(42.0f), 0, 1, 0, false), 0);
    struct Expect {
        int group, slot;
        bool written;
    };
    for (const Expect& e : {Expect{0, 2, true}, {0, 6, false}, {1, 0, true}, {2, 0, false}, {2, 4, false},
                            {3, 5, false}, {3, 11, false}})
        EXPECT_EQ(mod(e.group, e.slot).env.envAHDSR.attack == 42.0f, e.written) << e.group << "/" << e.slot;
    // A rebuild covers the whole group; groups whose match is of another type, a reference or
    // missing are not rebuilt.
    EXPECT_EQ((std::vector<bool>{rebuilt(0, 2), rebuilt(1, 0), rebuilt(2, 4), rebuilt(3, 11)}),
              (std::vector<bool>{true, true, false, false}));

    // Groups not being edited keep theirs; this-object-only writes only the addressed one.
    program->GetGroup(0)->selectedForEdit = false;
    ASSERT_EQ(set(0, 434, kNat, BParVal(43.0f), 0, 1, 0, false), 0);
    EXPECT_EQ(mod(0, 2).env.envAHDSR.attack, 42.0f);
    EXPECT_EQ(mod(1, 0).env.envAHDSR.attack, 43.0f);
    program->GetGroup(0)->selectedForEdit = true;
    ASSERT_EQ(set(0, 434, kNat, BParVal(44.0f), 0, 1, 0, true), 0);
    EXPECT_EQ(mod(0, 2).env.envAHDSR.attack, 42.0f);

    // External modulators match among the external ones, by their own class ids.
    addExtMod(0, 3, 2);
    addExtMod(1, 0, 2);
    addExtMod(2, 0, 5);
    ASSERT_EQ(set(0, 469, kNat, BParVal(0.36f), 16, 1, 0, false), 0);
    EXPECT_FLOAT_EQ(program->GetGroup(0)->extMods.Get(3)->targetList.targets[0].intensity, 0.36f);
    EXPECT_FLOAT_EQ(program->GetGroup(1)->extMods.Get(0)->targetList.targets[0].intensity, 0.36f);
    EXPECT_FLOAT_EQ(program->GetGroup(2)->extMods.Get(0)->targetList.targets[0].intensity, 1.0f);
    EXPECT_FLOAT_EQ(mod(2, 0).targetList.targets[0].intensity, 1.0f) << "internal slot 0 is not external 0";
}

// The row intensity: its row by generic index, semitone snapping on the write rows 16..31, its
// own display text (semitones for pitch and formant shift) and typed texts in that unit.
TEST_F(BEngineParameterModulatorsTest, RowIntensityRowsSnappingAndText)
{
    Mod& lfo = addMod(1, 4, kSine, -1, kVolume);
    lfo.targetList.count = 4;
    lfo.targetList.targets[2].targetId = kPitch;
    lfo.targetList.targets[3].targetId = kFormant;
    BModTarget* rows = lfo.targetList.targets;
    auto write = [&](float v, int generic) { return set(0, 469, kNat, BParVal(v), 4, 1, generic); };

    struct Snap {
        const char* name;
        int generic, row;
        float value, stored;
    };
    const Snap snaps[] = {
        {"pitch row 2 snapped to 3 semitones", 16 + 2, 2, 0.26f, 0.25f},
        {"pitch row 2 without snapping", 2, 2, 0.26f, 0.26f},
        {"formant row 3 snapped", 16 + 3, 3, 0.125f, 2.0f / 12.0f},
        {"negative halves round away from zero", 16 + 2, 2, -0.125f, -2.0f / 12.0f},
        {"negative values to the nearest semitone", 16 + 2, 2, -0.2f, -2.0f / 12.0f},
        {"volume row 0 is not snapped", 16, 0, 0.26f, 0.26f},
        {"generic 32 writes row 0", 32, 0, 0.7f, 0.7f},
        {"generic -1 writes row 0", -1, 0, 0.3f, 0.3f},
    };
    for (const Snap& s : snaps) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(write(s.value, s.generic), 0);
        EXPECT_FLOAT_EQ(rows[s.row].intensity, s.stored);
    }
    rows[0].intensity = 0.2f;
    rows[1].intensity = 0.9f;
    EXPECT_FLOAT_EQ(get(0, 469, kNat, 4, 1, 1).GetF(), 0.9f);
    EXPECT_FLOAT_EQ(get(0, 469, kNat, 4, 1, 20).GetF(), 0.2f) << "readers take row 0 past row 15";
    EXPECT_FLOAT_EQ(get(0, 469, kUni, 4, 1, 1).GetF(), std::sqrt(0.9f));

    struct Shown {
        int row;
        float intensity;
        const char* text;
    };
    for (const Shown& s : {Shown{0, 0.5f, " 50.0"}, {0, -0.5f, "-50.00"}, {2, 0.5f, "  6.0"}, {3, 1.0f, " 12.0"},
                           {0, 0.005f, " 0.50"}, {0, 10.0f, "  1.0k"}, {2, 0.04f, " 0.48"}}) {
        rows[s.row].intensity = s.intensity;
        EXPECT_EQ(text(get(0, 469, kText, 4, 1, s.row)), s.text) << s.row << " " << s.intensity;
    }
    // Typed texts are read in the unit shown, so a shown text reads back the same.
    for (const auto& [row, input, stored] : {std::tuple{2, "6", 0.5f}, {0, "50", 0.5f}, {3, "24", 1.0f},
                                            {0, "250", 1.0f}, {2, "-3", 0.0f}}) {
        std::vector<char> t = typed(input);
        ASSERT_EQ(set(0, 469, kText, BParVal(t.data()), 4, 1, row), 0);
        EXPECT_FLOAT_EQ(rows[row].intensity, stored) << row << " " << input;
    }
}

// The signed intensities are the row intensity with the row's invert flag; 473 names the external
// modulators. Both halves of a write land on the same row.
TEST_F(BEngineParameterModulatorsTest, SignedIntensitiesAreIntensityAndInvertFlag)
{
    Mod& lfo = addMod(0, 3, kSine, -1, kPitch);
    lfo.targetList.count = 3;
    lfo.targetList.targets[2].targetId = kPitch;
    BParExternalMod& vel = addExtMod(0, 5);
    BModTarget& row = lfo.targetList.targets[0];

    ASSERT_EQ(set(0, 472, kNat, BParVal(-0.3f), 3, 0, 0), 0);
    EXPECT_FLOAT_EQ(row.intensity, 0.3f);
    EXPECT_TRUE(row.flags & BModTarget::kFlagInvert);
    EXPECT_FLOAT_EQ(get(0, 472, kNat, 3, 0, 0).GetF(), -0.3f);
    EXPECT_TRUE(get(0, 697, kNat, 3, 0, 0).GetB());
    EXPECT_FLOAT_EQ(get(0, 472, kUni, 3, 0, 0).GetF(), BSoundObj::NatToUnity_CubicBi(-0.3f) * 0.5f + 0.5f);
    EXPECT_EQ(text(get(0, 472, kText, 3, 0, 0)), "-30.0");

    // Unity 0.25 is -0.5 to the cubic conversion.
    ASSERT_EQ(set(0, 472, kUni, BParVal(0.25f), 3, 0, 0), 0);
    EXPECT_FLOAT_EQ(row.intensity, 0.125f);
    EXPECT_TRUE(row.flags & BModTarget::kFlagInvert);
    ASSERT_EQ(set(0, 472, kUni, BParVal(0.75f), 3, 0, 0), 0);
    EXPECT_FLOAT_EQ(row.intensity, 0.125f);
    EXPECT_FALSE(row.flags & BModTarget::kFlagInvert);
    std::vector<char> t = typed("-50");
    ASSERT_EQ(set(0, 472, kText, BParVal(t.data()), 3, 0, 0), 0);
    EXPECT_FLOAT_EQ(get(0, 472, kNat, 3, 0, 0).GetF(), -0.5f);

    // A snapped write of row 2 inverts row 2, not row 0.
    ASSERT_EQ(set(0, 472, kNat, BParVal(-0.26f), 3, 0, 16 + 2), 0);
    EXPECT_FLOAT_EQ(lfo.targetList.targets[2].intensity, 0.25f);
    EXPECT_TRUE(lfo.targetList.targets[2].flags & BModTarget::kFlagInvert);
    EXPECT_FLOAT_EQ(get(0, 472, kNat, 3, 0, 2).GetF(), -0.25f);
    EXPECT_FLOAT_EQ(get(0, 472, kNat, 3, 0, 0).GetF(), -0.5f) << "row 0 keeps its own";

    ASSERT_EQ(set(0, 473, kNat, BParVal(-0.8f), 5, 0, 0), 0);
    EXPECT_FLOAT_EQ(vel.targetList.targets[0].intensity, 0.8f);
    EXPECT_TRUE(vel.targetList.targets[0].flags & BModTarget::kFlagInvert);
    EXPECT_FLOAT_EQ(get(0, 473, kNat, 5, 0, 0).GetF(), -0.8f);
    EXPECT_FLOAT_EQ(get(0, 469, kNat, 16 + 5, 0, 0).GetF(), 0.8f);
    EXPECT_FLOAT_EQ(get(0, 472, kNat, 5, 0, 0).GetF(), 0.0f) << "internal slot 5 is empty";

    // The invert flag alone, as a switch in every representation.
    for (const auto& [rep, v, on] : {std::tuple{kNat, BParVal(false), false}, {kUni, BParVal(1.0f), true},
                                     {kUni, BParVal(0.2f), false}, {kNat, BParVal(true), true}}) {
        ASSERT_EQ(set(0, 697, rep, v, 21, 0, 0), 0);
        EXPECT_EQ((vel.targetList.targets[0].flags & BModTarget::kFlagInvert) != 0, on);
    }
    EXPECT_EQ(text(get(0, 697, kText, 21, 0, 0)), "");
}

// The on switch is the negation of the bypass flag. Natural and unity writes pass a bool (its
// first byte), as the effect on switches take it and switch bindings send it; texts are numbers.
TEST_F(BEngineParameterModulatorsTest, OnSwitchIsTheNegatedBypass)
{
    Mod& env = addMod(2, 7, kAHDSR);
    struct Row {
        const char* name;
        Rep rep;
        BParVal value;
        bool on;
    };
    std::vector<char> one = typed("1"), zero = typed("0");
    const Row rows[] = {
        {"natural true", kNat, BParVal(true), true},
        {"natural false", kNat, BParVal(false), false},
        {"natural int 1", kNat, BParVal(1), true},
        {"natural float 1: its first byte is 0", kNat, BParVal(1.0f), false},
        {"unity true, as switch bindings send it", kUni, BParVal(true), true},
        {"unity false", kUni, BParVal(false), false},
        {"unity float 1: its first byte is 0", kUni, BParVal(1.0f), false},
        {"text 1", kText, BParVal(one.data()), true},
        {"text 0", kText, BParVal(zero.data()), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        env.bypass = row.on;
        ASSERT_EQ(set(0, 431, row.rep, row.value, 7, 2, 0), 0);
        EXPECT_EQ(env.bypass, !row.on);
        EXPECT_EQ(get(0, 431, kNat, 7, 2, 0).GetB(), row.on);
        EXPECT_EQ(get(0, 431, kUni, 7, 2, 0).GetB(), row.on);
        EXPECT_EQ(text(get(0, 431, kText, 7, 2, 0)), "");
        EXPECT_TRUE(get(0, 431, kExists, 7, 2, 0).GetB());
    }
    // A reference modulator reads but is never edited.
    Mod& ref = addMod(2, 8, kXRef);
    EXPECT_TRUE(get(0, 431, kNat, 8, 2, 0).GetB());
    ASSERT_EQ(set(0, 431, kNat, BParVal(false), 8, 2, 0), 0);
    EXPECT_FALSE(ref.bypass);
    ASSERT_EQ(set(0, 469, kNat, BParVal(0.5f), 8, 2, 0), 0);
    EXPECT_EQ(ref.targetList.targets[0].intensity, 1.0f);
    EXPECT_FLOAT_EQ(get(0, 469, kNat, 8, 2, 0).GetF(), 1.0f);
}

// Audio-thread writes of the modulator tags, spread over all groups with their rebuilds, neither
// allocate nor block.
TEST_F(BEngineParameterModulatorsTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    for (int g = 0; g < kNumGroups; ++g) {
        addMod(g, g, kAHDSR, 3);
        addMod(g, 15 - g, kSine, 4, kPitch);
        addExtMod(g, g + 1, 6);
    }
    watchRebuilds();
    std::vector<char> t = typed("6");
    onAudioThread(*engine, [&] {
        auto write = [&](int tag, Rep rep, BParVal v, int obj, int generic) {
            engine->IO_SetEnginePar(0, tagOf(tag), rep, v, obj, 2, generic, false, true, true);
            engine->IO_GetEnginePar(0, tagOf(tag), kText, obj, 2, generic);
        };
        write(434, kUni, BParVal(0.5f), 2, 0);
        write(431, kNat, BParVal(true), 2, 0);
        write(464, kNat, BParVal(3.0f), 13, 0);
        write(469, kText, BParVal(t.data()), 13, 0);
        write(473, kUni, BParVal(0.0f), 3, 0);
        write(451, kNat, BParVal(0.5f), 13, 0); // a sine LFO: nothing
    });

    const float attack = BParProperties::Get(tagOf(434)).UnityToNat(0.5f);
    for (int g = 0; g < kNumGroups; ++g) {
        SCOPED_TRACE(g);
        EXPECT_FLOAT_EQ(mod(g, g).env.envAHDSR.attack, attack);
        EXPECT_FALSE(mod(g, g).bypass);
        EXPECT_FLOAT_EQ(mod(g, 15 - g).lfoFrequency, 3.0f);
        EXPECT_FLOAT_EQ(mod(g, 15 - g).targetList.targets[0].intensity, 0.5f);
        const BModTarget& vel = program->GetGroup(g)->extMods.Get(g + 1)->targetList.targets[0];
        EXPECT_FLOAT_EQ(vel.intensity, 1.0f);
        EXPECT_TRUE(vel.flags & BModTarget::kFlagInvert);
        EXPECT_TRUE(rebuilt(g, g)) << "the on switch wrote false into bypass, and the rebuild copied it";
        EXPECT_TRUE(rebuilt(g, BGroup::kNumIntMods + g + 1));
    }
}

} // namespace

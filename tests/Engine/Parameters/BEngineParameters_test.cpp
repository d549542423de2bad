// The frame of the parameter dispatchers on a small instrument of four groups: refused tags,
// missing objects, the representations, spread writes with edit flags and all buses, the
// last-touched record, script controls, the per-thread text buffers and the audio-thread path
// under the real-time guard.

#include "Engine/Model/BBank.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BSoundObj.h"
#include "Engine/Parameters/EP_ValueConverter.h"
#include "Engine/Script/BScriptParser.h"

#include "../AudioThreadRunner.h"
#include "../BEngineParametersFixture.h"
#include "../EngineTestFixture.h"
#include "platform/RealtimeScope.h"

#include "../ScriptControlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tessora::test::params;

TEST_F(BEngineParametersTest, RefusedTagsAnswerZeroAndMinusOne)
{
    struct Row {
        const char* name;
        int tag;
    };
    const Row rows[] = {{"negative", -1}, {"far negative", -100000}, {"479 has a name, no conversion", 479},
                        {"empty entry", 1}, {"empty entry 17", 17}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (Rep rep : {kNat, kUni, kText, kExists}) {
            const BParVal v = get(0, row.tag, rep, 0, 0, 0);
            EXPECT_EQ(v.GetI(), 0);
            EXPECT_EQ(v.GetS(), nullptr);
        }
        EXPECT_EQ(set(0, row.tag, kNat, BParVal(0.25f), 0, 0, 0), -1);
    }
    EXPECT_FLOAT_EQ(program->GetGroup(0)->volume, 0.5f);
}

TEST_F(BEngineParametersTest, TagWithoutCaseAnswersEmptyTextAndExists)
{
    // 475 is a dummy with an entry: no case at either level, nor at an output channel.
    for (int group : {0, -1}) {
        EXPECT_EQ(text(get(0, 475, kText, 0, group, 0)), "");
        EXPECT_TRUE(get(0, 475, kExists, 0, group, 0).GetB());
        EXPECT_EQ(get(0, 475, kNat, 0, group, 0).GetF(), 0.0f);
    }
    EXPECT_TRUE(get(BEngine::kFirstOutputChannelProgram + 127, 475, kExists, 3, -1, 0).GetB());
    EXPECT_EQ(set(0, 475, kUni, BParVal(0.5f), 0, 0, 0), 0);
    // Writes to an output channel's effect slot rebuild it; the three alignment tags suspend the
    // engine around the rebuild of all channels.
    for (int tag : {475, 651, 654})
        EXPECT_EQ(set(BEngine::kFirstOutputChannelProgram + 1, tag, kUni, BParVal(0.5f), 2, -1, 0), 0) << tag;
    EXPECT_EQ(engine->GetSuspendCount(), 0);
}

// Every index that reaches the dispatchers is checked and answered as a missing object.
TEST_F(BEngineParametersTest, AddressesOutsideTheirRangesAreMissingObjects)
{
    const int outputs = BEngine::kFirstOutputChannelProgram;
    struct Row {
        const char* name;
        int prog, tag, obj, group, generic;
    };
    const Row rows[] = {
        {"negative program", -5, 411, 0, 0, 0},
        {"empty position in slot 0", 1, 411, 0, 0, 0},
        {"empty slot", 130, 411, 0, 0, 0},
        {"output channel 128", outputs + 128, 475, 0, -1, 0},
        {"far past the output channels", 1 << 30, 475, 0, -1, 0},
        {"output effect slot 4", outputs, 475, 4, -1, 0},
        {"output effect slot -1", outputs + 3, 475, -1, -1, 0},
        {"group past the last", 0, 411, 0, kNumGroups, 0},
        {"group 4096", 0, 411, 0, 4096, 0},
        {"bus 2", 0, 418, 0, -1, 2},
        {"bus 19", 0, 418, 0, -1, 19},
        {"bus 21", 0, 418, 0, -1, 21},
        {"bus at the output channel", outputs, 418, 0, -1, 3},
    };
    const float mainBusVolume = program->GetMainBus()->volume;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text(get(row.prog, row.tag, kText, row.obj, row.group, row.generic)), "");
        EXPECT_FALSE(get(row.prog, row.tag, kExists, row.obj, row.group, row.generic).GetB());
        EXPECT_EQ(get(row.prog, row.tag, kNat, row.obj, row.group, row.generic).GetF(), 0.0f);
        EXPECT_EQ(get(row.prog, row.tag, kUni, row.obj, row.group, row.generic).GetF(), 0.0f);
        EXPECT_EQ(set(row.prog, row.tag, kNat, BParVal(0.1f), row.obj, row.group, row.generic, false), 0);
    }
    EXPECT_EQ(groupVolumes(), std::vector<float>(kNumGroups, 0.5f));
    EXPECT_EQ(program->GetMainBus()->volume, mainBusVolume);
}

TEST_F(BEngineParametersTest, RepresentationsOfAUnipolarAndABipolarTag)
{
    const BParProperties& volume = BParProperties::Get(parVolume);
    ASSERT_EQ(set(0, parVolume, kUni, BParVal(0.6f), 0, 1, 0), 0);
    const float natural = program->GetGroup(1)->volume;
    EXPECT_FLOAT_EQ(natural, volume.UnityToNat(0.6f));
    EXPECT_FLOAT_EQ(get(0, parVolume, kNat, 0, 1, 0).GetF(), natural);
    EXPECT_NEAR(get(0, parVolume, kUni, 0, 1, 0).GetF(), 0.6f, 1e-5f);
    char expected[BSoundObj::kDisplayTextSize];
    volume.NatToDisplay(natural, expected);
    EXPECT_EQ(text(get(0, parVolume, kText, 0, 1, 0)), expected);
    EXPECT_TRUE(get(0, parVolume, kExists, 0, 1, 0).GetB());

    // Pan is bipolar: callers see 0..1, the conversions -1..1.
    ASSERT_EQ(set(0, parPan, kUni, BParVal(0.25f), 0, 2, 0), 0);
    EXPECT_FLOAT_EQ(program->GetGroup(2)->pan, -0.5f);
    EXPECT_FLOAT_EQ(get(0, parPan, kUni, 0, 2, 0).GetF(), 0.25f);
    ASSERT_EQ(set(0, parPan, kNat, BParVal(1.0f), 0, 2, 0), 0);
    EXPECT_FLOAT_EQ(get(0, parPan, kUni, 0, 2, 0).GetF(), 1.0f);

    // A typed text is limited to the tag's range.
    char typed[] = "200";
    ASSERT_EQ(set(0, parPan, kText, BParVal(typed), 0, 2, 0), 0);
    EXPECT_FLOAT_EQ(program->GetGroup(2)->pan, BParProperties::Get(parPan).GetMaxValueN());
}

TEST_F(BEngineParametersTest, WriteInAnUnknownRepresentationStoresZero)
{
    for (int rep : {4, 0, 7}) {
        program->GetGroup(0)->volume = 0.5f;
        ASSERT_EQ(set(0, parVolume, static_cast<Rep>(rep), BParVal(0.9f), 0, 0, 0), 0);
        EXPECT_EQ(program->GetGroup(0)->volume, 0.0f) << rep;
        EXPECT_EQ(get(0, parVolume, static_cast<Rep>(rep), 0, 0, 0).GetI(), rep == 4 ? 1 : 0) << rep;
    }
}

TEST_F(BEngineParametersTest, WritesSpreadOverTheGroupsWhoseEditFlagIsSet)
{
    struct Row {
        const char* name;
        std::vector<bool> editFlags;
        int addressed;
        bool thisOnly;
        std::vector<bool> written;
    };
    const Row rows[] = {
        {"all edited", {true, true, true, true}, 1, false, {true, true, true, true}},
        {"some edited", {true, false, true, true}, 2, false, {true, false, true, true}},
        {"addressed not edited", {true, false, false, false}, 1, false, {true, false, false, false}},
        {"none edited", {false, false, false, false}, 3, false, {false, false, false, false}},
        {"this group only", {true, true, true, true}, 1, true, {false, true, false, false}},
        {"this group only, not edited", {false, false, false, false}, 0, true, {true, false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int g = 0; g < kNumGroups; ++g) {
            program->GetGroup(g)->volume = 0.5f;
            program->GetGroup(g)->selectedForEdit = row.editFlags[static_cast<std::size_t>(g)];
        }
        EXPECT_EQ(set(0, parVolume, kNat, BParVal(0.25f), 0, row.addressed, 0, row.thisOnly), 0);
        for (int g = 0; g < kNumGroups; ++g)
            EXPECT_EQ(program->GetGroup(g)->volume, row.written[static_cast<std::size_t>(g)] ? 0.25f : 0.5f) << g;
    }
}

// An effect tag reaches a group other than the addressed one only when its slot holds the same
// effect; only the groups it reaches are rebuilt, which re-activates their effect templates.
TEST_F(BEngineParametersTest, EffectWritesReachOnlyGroupsHoldingTheSameEffect)
{
    constexpr int kAttack = 171; // a compressor parameter
    const int types[kNumGroups] = {BParFX::typeCompressor, BParFX::typeCompressor, BParFX::typeLimiter,
                                   BParFX::typeCompressor};
    for (int g = 0; g < kNumGroups; ++g)
        ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, types[g], 0, g), BEngine::kOk);
    auto rebuilt = [&](int addressed, int slot, bool thisOnly) {
        for (int g = 0; g < kNumGroups; ++g)
            program->GetGroup(g)->fxTemplates[0].active = false;
        EXPECT_EQ(set(0, kAttack, kUni, BParVal(0.5f), slot, addressed, 0, thisOnly), 0);
        std::vector<bool> v;
        for (int g = 0; g < kNumGroups; ++g)
            v.push_back(program->GetGroup(g)->fxTemplates[0].active);
        return v;
    };
    EXPECT_EQ(rebuilt(1, 0, false), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(rebuilt(2, 0, false), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(rebuilt(1, 0, true), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(rebuilt(1, 1, false), (std::vector<bool>{false, false, false, false})) << "an empty slot";
    EXPECT_EQ(rebuilt(1, 8, false), (std::vector<bool>{false, false, false, false})) << "slot outside 0..7";
}

// A modulator tag finds, in every other group, the first modulator of the addressed one's class
// id, wherever it sits; a matched modulator of kind 6 (a reference) leaves its group alone. The
// rebuild of a group copies its blocks' bypass flags into the templates, which shows which
// groups the write reached.
TEST_F(BEngineParametersTest, ModulatorWritesMatchModulatorsByClassId)
{
    constexpr int kModOn = parModOn;
    auto addLFO = [&](int group, int index, int classId, int kind = BParInternalMod::kindLFO) {
        BParInternalMod* mod = program->GetGroup(group)->intMods.Create(index);
        ASSERT_NE(mod, nullptr);
        mod->kind = kind;
        mod->classId = classId;
        mod->targetList.count = 1;
        mod->targetList.targets[0].targetId = 1;
    };
    addLFO(0, 0, 5);
    addLFO(1, 0, 5); // the addressed one
    addLFO(2, 0, 9);
    addLFO(2, 3, 5); // same class at another index
    addLFO(3, 0, 5, BParInternalMod::kindXRef);
    for (int g = 0; g < kNumGroups; ++g)
        program->GetGroup(g)->UpdateTemplates(true, false, false, false);
    auto reached = [&](int addressed, int index) {
        std::vector<int> v;
        for (int g = 0; g < kNumGroups; ++g)
            for (int m = 0; m < BGroup::kNumIntMods; ++m) {
                if (BParInternalMod* mod = program->GetGroup(g)->intMods.Get(m))
                    mod->bypass = true;
                if (auto* running = dynamic_cast<BContMod*>(program->GetGroup(g)->modTemplates[m].object))
                    running->bypass = false;
            }
        EXPECT_EQ(set(0, kModOn, kNat, BParVal(1.0f), index, addressed, 0, false), 0);
        for (int g = 0; g < kNumGroups; ++g) {
            const BSoundObj* object = program->GetGroup(g)->modTemplates[0].object;
            const auto* mod = dynamic_cast<const BContMod*>(object);
            v.push_back(mod != nullptr && mod->bypass ? 1 : 0);
        }
        return v;
    };
    EXPECT_EQ(reached(1, 0), (std::vector<int>{1, 1, 1, 0}));
    // A modulator slot without a modulator matches nothing elsewhere.
    EXPECT_EQ(reached(1, 7), (std::vector<int>{0, 0, 0, 0}));
}

// Found by par_dispatch_fuzz: the external intensity tag 473 made its row as index + 16, which
// overflowed for large indexes and sent negative ones to internal modulators' rows.
TEST_F(BEngineParametersTest, ExternalIntensityIndexesOutsideTheModulatorsNameNoRow)
{
    const BEngine::LastTouchedPar& last = engine->lastTouched;
    const int rows[][2] = {{-5, -1}, {-16, -1}, {32, -1}, {2147483647, -1}, {0, 16}, {31, 47}};
    for (const auto& [index, row] : rows) {
        EXPECT_EQ(get(0, 473, kNat, index, 0, 0).GetF(), 0.0f) << index;
        ASSERT_EQ(set(0, 473, kUni, BParVal(0.75f), index, 0, 0), 0) << index;
        EXPECT_EQ(last.objectIdx.load(), row) << index;
    }
}

TEST_F(BEngineParametersTest, BusWritesSpreadOverAllInsertBusesOnlyWhileAllAreSelected)
{
    auto busVolumes = [&] {
        std::vector<float> v;
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
            v.push_back(program->GetInsertBus(b)->volume);
        return v;
    };
    auto reset = [&] {
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
            program->GetInsertBus(b)->volume = 1.0f;
        program->GetMainBus()->volume = 1.0f;
    };
    std::vector<float> one(BProgram::kNumInsertBuses, 1.0f);
    one[5] = 0.5f;

    reset();
    ASSERT_EQ(set(0, parBusVolume, kNat, BParVal(0.5f), 0, -1, kFirstInsertBus + 5, false), 0);
    EXPECT_EQ(busVolumes(), one);

    engine->IO_SelectAllBuses(0, true);
    reset();
    ASSERT_EQ(set(0, parBusVolume, kNat, BParVal(0.5f), 0, -1, kFirstInsertBus + 5, true), 0);
    EXPECT_EQ(busVolumes(), one) << "this bus only";

    reset();
    // The high 16 bits of the generic index travel along.
    ASSERT_EQ(set(0, parBusVolume, kNat, BParVal(0.5f), 0, -1, (7 << 16) | (kFirstInsertBus + 5), false), 0);
    EXPECT_EQ(busVolumes(), std::vector<float>(BProgram::kNumInsertBuses, 0.5f));
    EXPECT_EQ(program->GetMainBus()->volume, 1.0f);

    reset();
    ASSERT_EQ(set(0, parBusVolume, kNat, BParVal(0.5f), 0, -1, kMainBus, false), 0);
    EXPECT_EQ(busVolumes(), std::vector<float>(BProgram::kNumInsertBuses, 1.0f)) << "the main bus does not spread";
    EXPECT_EQ(program->GetMainBus()->volume, 1.0f) << "bus volume names insert buses only";
}

// The no-ramp mark of an effect block lives from the write that sets it to the next rebuild of
// its bus chain; any other write to the block drops it.
TEST_F(BEngineParametersTest, NoRampMarkIsDroppedByWritesAndConsumedByTheBusRebuild)
{
    constexpr int kAttack = 171;
    ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeCompressor, 0, 5), BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeCompressor, 0, 1), BEngine::kOk);
    BInsertBus* bus = program->GetInsertBus(5);
    BParFX* busFX = bus->fxParams.Get(0);
    BParFX* groupFX = program->GetGroup(1)->effects.Get(0);
    ASSERT_NE(busFX, nullptr);
    ASSERT_NE(groupFX, nullptr);

    busFX->noRamp = true;
    groupFX->noRamp = true;
    ASSERT_EQ(set(0, kAttack, kUni, BParVal(0.5f), 0, -1, kFirstInsertBus + 5, true), 0);
    ASSERT_EQ(set(0, kAttack, kUni, BParVal(0.5f), 0, 1, 0, true), 0);
    EXPECT_FALSE(busFX->noRamp);
    EXPECT_FALSE(groupFX->noRamp);

    busFX->noRamp = true;
    bus->UpdateTemplatesFX(false, false, true, 0, false);
    EXPECT_FALSE(busFX->noRamp) << "the rebuild reads and clears the mark";
}

TEST_F(BEngineParametersTest, LastTouchedRecordFollowsWritesUpTo476)
{
    ASSERT_EQ(set(0, parVolume, kUni, BParVal(0.5f), 3, 2, 20), 0);
    const BEngine::LastTouchedPar& last = engine->lastTouched;
    EXPECT_TRUE(last.touched.load());
    EXPECT_TRUE(last.touchedThisFrame.load());
    EXPECT_EQ(last.tag.load(), parVolume);
    EXPECT_EQ(last.programIdx.load(), 0);
    EXPECT_EQ(last.groupIdx.load(), 2);
    EXPECT_EQ(last.objectIdx.load(), 3);
    EXPECT_EQ(last.genericIdx.load(), 4) << "generic indexes above 15 are reduced by 16";

    // The modulation intensities are written as the row intensity 469 (external rows from 16 on)
    // and the invert flag 697; only the first is recorded.
    for (int tag : {472, 473}) {
        ASSERT_EQ(set(0, tag, kUni, BParVal(0.25f), 3, 1, 0), 0);
        EXPECT_EQ(last.tag.load(), parModTargetIntensity) << tag;
        EXPECT_EQ(last.objectIdx.load(), tag == 473 ? 19 : 3) << tag;
    }

    engine->lastTouched.touchedThisFrame.store(false);
    ASSERT_EQ(set(0, 501, kNat, BParVal(1.0f), 0, 1, 0), 0);
    ASSERT_EQ(set(0, 479, kNat, BParVal(1.0f), 0, 1, 0), -1);
    EXPECT_FALSE(last.touchedThisFrame.load());
    EXPECT_EQ(last.tag.load(), parModTargetIntensity);
}

TEST_F(BEngineParametersTest, ScriptControlsAreReadAndWrittenThroughTheirScript)
{
    constexpr int kKnobBase = 711, kSliderBase = 3273, kSwitchBase = 5835;
    BScriptParser& script = scriptOfSlot(2);
    using namespace tessora::test;
    BScriptParser::UIKnobControl* knob = DeclareKnob(script, "$knob", 0, 100);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(DeclareKnob(script, "$cutoff", -10, 10, "Cutoff"), nullptr);
    BScriptParser::UISliderControl* slider = DeclareSlider(script, "$slider", 0, 1000);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(DeclareSwitch(script, "$switch"), nullptr);
    const int knob0 = kKnobBase + 1024; // script slot 2, control 0

    ASSERT_EQ(set(0, knob0, kUni, BParVal(0.375f), 2, -1, 0), 0);
    EXPECT_EQ(knob->value, 38) << "rounded half away from zero";
    EXPECT_EQ(get(0, knob0, kNat, 2, -1, 0).GetF(), 38.0f);
    EXPECT_FLOAT_EQ(get(0, knob0, kUni, 2, -1, 0).GetF(), 0.38f);
    EXPECT_EQ(text(get(0, knob0, kText, 2, -1, 0)), "38");
    EXPECT_TRUE(get(0, knob0, kExists, 2, -1, 0).GetB());
    EXPECT_TRUE(program->scriptControlChanged.load());
    EXPECT_TRUE(script.valueChanged.load());
    EXPECT_EQ(script.uiCallbacksQueued.load(), 1u);

    set(0, knob0 + 1, kUni, BParVal(0.0f), 2, -1, 0);
    EXPECT_EQ(text(get(0, knob0 + 1, kText, 2, -1, 0)), "Cutoff");
    EXPECT_EQ(get(0, knob0 + 1, kNat, 2, -1, 0).GetF(), -10.0f);

    // Object index 3 makes the control index -512: no case.
    EXPECT_EQ(text(get(0, knob0, kText, 3, -1, 0)), "");
    EXPECT_TRUE(get(0, knob0, kExists, 3, -1, 0).GetB());

    const int slider0 = kSliderBase + 1024, switch0 = kSwitchBase + 1024;
    set(0, slider0, kUni, BParVal(0.5f), 2, -1, 0);
    EXPECT_EQ(get(0, slider0, kNat, 2, -1, 0).GetF(), 500.0f);
    EXPECT_FLOAT_EQ(get(0, slider0, kUni, 2, -1, 0).GetF(), 0.5f);
    for (float u : {0.49f, 0.5f}) {
        set(0, switch0, kNat, BParVal(u), 2, -1, 0);
        EXPECT_EQ(get(0, switch0, kUni, 2, -1, 0).GetF(), u >= 0.5f ? 1.0f : 0.0f);
    }
    // A typed text counts for its number, not for the bits of its pointer.
    char typed[] = "0.75";
    set(0, slider0, kText, BParVal(typed), 2, -1, 0);
    EXPECT_EQ(slider->value, 750);
    // Raw-value controls asked for their text answer the empty text, never a non-text.
    EXPECT_EQ(text(get(0, slider0, kText, 2, -1, 0)), "");
    EXPECT_EQ(text(get(0, switch0, kText, 2, -1, 0)), "");

    // An undeclared control: nothing is written and no callback queued.
    const std::uint32_t callbacks = script.uiCallbacksQueued.load();
    set(0, knob0 + 2, kUni, BParVal(1.0f), 2, -1, 0);
    set(0, switch0 + 1, kUni, BParVal(1.0f), 2, -1, 0);
    EXPECT_EQ(script.uiCallbacksQueued.load(), callbacks);
    EXPECT_FALSE(get(0, knob0 + 2, kExists, 2, -1, 0).GetB());
    EXPECT_EQ(text(get(0, knob0, kText, -16777217, -1, 0)), "") << "a far negative script slot";
    // Addressed at the group level, script controls have no case.
    EXPECT_EQ(set(0, knob0, kUni, BParVal(1.0f), 2, 0, 0), 0);
    EXPECT_EQ(knob->value, 38);
}

TEST_F(BEngineParametersTest, ScriptObjectExistsIsFalseOnlyForAnUndeclaredControlOfAScript)
{
    constexpr int kKnobBase = 711;
    BScriptParser& script = scriptOfSlot(1);
    ASSERT_NE(tessora::test::DeclareKnob(script, "$knob", 0, 127), nullptr);
    struct Row {
        const char* name;
        int prog, slot, tag;
        bool exists;
    };
    const Row rows[] = {
        {"declared knob", 0, 1, kKnobBase + 512, true},
        {"undeclared knob", 0, 1, kKnobBase + 513, false},
        {"undeclared knob of the next slot's range", 0, 1, kKnobBase + 1024 + 7, false},
        {"negative control index", 0, 1, kKnobBase + 3, true},
        {"slot above 4 counts control 0", 0, 6, kKnobBase + 2000, true},
        {"script without text", 0, 0, kKnobBase, true},
        {"missing instrument", 5, 1, kKnobBase + 513, true},
        {"multi's scripts", -1, 1, kKnobBase + 513, true},
        {"not a script-control tag", 0, 1, parVolume, true},
        {"undeclared slider", 0, 1, 3273 + 512, false},
        // Found by par_dispatch_fuzz: 512 x slot overflowed for a far negative slot.
        {"far negative slot", 0, -16777217, 8909, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(engine->scriptObjectExists(row.prog, row.slot, tagOf(row.tag)), row.exists) << row.name;
    EXPECT_EQ(BEngine::GetNumStaticPluginParameters(), 512);
}

// Display texts live in per-thread buffers: another thread's conversion no longer overwrites a
// text a caller has just received.
TEST_F(BEngineParametersTest, DisplayTextsOfOneThreadSurviveConversionsOnAnother)
{
    program->GetGroup(0)->volume = 1.0f;
    program->GetGroup(1)->volume = 0.25f;
    const char* mine = get(0, parVolume, kText, 0, 0, 0).GetS();
    const std::string before = mine;
    std::string theirs;
    std::thread other([&] { theirs = text(get(0, parVolume, kText, 0, 1, 0)); });
    other.join();
    EXPECT_NE(theirs, before);
    EXPECT_EQ(std::string(mine), before);
    // The empty text is per thread too, and stays empty.
    const char* empty = get(9999, parVolume, kText, 0, 0, 0).GetS();
    std::thread again([&] { get(0, parVolume, kText, 0, 1, 0); });
    again.join();
    EXPECT_STREQ(empty, "");
}

TEST(BEngineParameterIndexes, MIDIChannelsOutsideTheMaskAreRefused)
{
    struct Row {
        int channel;
        bool ok;
        std::uint64_t bit;
    };
    const Row rows[] = {{-1, false, 0}, {0, true, 1}, {63, true, std::uint64_t{1} << 63}, {64, false, 0},
                        {1000, false, 0}, {-2147483647 - 1, false, 0}};
    for (const Row& row : rows) {
        std::uint64_t bit = 99;
        EXPECT_EQ(BEngine::MIDIChannelBit(row.channel, bit), row.ok) << row.channel;
        EXPECT_EQ(bit, row.bit) << row.channel;
    }
}

// On the audio thread the dispatchers run under the real-time guard, which aborts on any heap
// call or blocking wait; a group whose lock another thread holds is skipped.
TEST_F(BEngineParametersTest, AudioThreadWritesTryTheGroupLocksAndNeverAllocate)
{
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::atomic<int> result{-2};
    std::string textSeen;
    std::vector<char> textBuf(64, '\0');
    tessora::test::AudioThreadRunner audio(*engine, [&] {
        if (!go.load() || done.load())
            return;
        {
            platform::RealtimeScope realtime;
            result = engine->IO_SetEnginePar(0, parVolume, kUni, BParVal(0.3f), 0, 2, 0, false, true, true);
            engine->IO_SetEnginePar(0, parPan, kNat, BParVal(0.5f), 0, 2, 0, true, true, true);
            const char* t = engine->IO_GetEnginePar(0, parVolume, kText, 0, 2, 0).GetS();
            std::strncpy(textBuf.data(), t, textBuf.size() - 1);
            engine->IO_GetEnginePar(0, parVolume, kExists, 0, 99, 0);
            engine->IO_GetEnginePar(0, parBusVolume, kText, 0, -1, 5);
            // An effect write rebuilds the written groups' templates at once, here.
            engine->IO_SetEnginePar(0, tagOf(171), kUni, BParVal(0.5f), 0, 2, 0, false, true, true);
        }
        done = true;
    });
    for (int g = 0; g < kNumGroups; ++g)
        ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeCompressor, 0, g), BEngine::kOk);
    BGroup* busy = program->GetGroup(1);
    busy->lock.enter();
    go = true;
    while (!done.load())
        std::this_thread::yield();
    busy->lock.leave();
    audio.Stop();

    EXPECT_EQ(result.load(), 0);
    const float written = BParProperties::Get(parVolume).UnityToNat(0.3f);
    EXPECT_EQ(groupVolumes(), (std::vector<float>{written, 0.5f, written, written}));
    EXPECT_EQ(program->GetGroup(2)->pan, 0.5f);
    EXPECT_NE(textBuf[0], '\0');
}

} // namespace

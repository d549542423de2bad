// The preset kinds of modulators, modulation tables, source modes and scripts: each is saved from
// one place of an instrument (or the multi) into a real preset file in a temporary folder and
// loaded into another place through the engine's preset commands; the save refusals and their
// messages; what a load keeps of the target, what it refuses, the groups it reaches, the target
// as it was after a failed load, and the engine updates that follow a load.

#include "Core/BFileName.h"
#include "Core/BString.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Modulation/BModTarget.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/StoredForms/BPreset.h"
#include "OVSound/Item.h"
#include "OVSound/SoundInfo2.h"

#include "../EngineTestFixture.h"
#include "../SampleObjPoolScope.h"
#include "../SerTestSupport.h"
#include "../WaveZoneTest.h"
#include "FileNameText.h"
#include "ItemFactoryScope.h"

#include "../ScriptControlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessora::test::SerBytes;

constexpr int kVolume = 2;
constexpr int kPan = 3;
constexpr int kPitch = 6;

// Instrument 0 with groups 0, 1 and 2, of which only group 1 is selected for editing (a group
// preset goes to every selected group); presets are saved from one place and loaded into another.
class PresetKindsTest : public tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest> {
protected:
    tessora::test::PoolScope samplePool;
    tessora::test::ItemFactoryScope items;

    // Group 0 is there already, so AddGroup has to answer 1 and then 2; the tests count on these
    // numbers. The selection is set before the base's set-up runs.
    void SetUpInstrument() override
    {
        ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
        ASSERT_EQ(program->AddGroup(-1, nullptr, false), 2);
        select({1});
        WaveZoneTest::SetUpInstrument();
    }

    BGroup& group(int g) { return *program->GetGroup(g); }
    // Sets the whole selection: a group not in the list is deselected, and a number without a
    // group is ignored. A test that wants a load to reach two groups calls this again.
    void select(const std::vector<int>& groups)
    {
        for (int g = 0; g < program->GetNumGroups(); ++g)
            group(g).selectedForEdit = std::find(groups.begin(), groups.end(), g) != groups.end();
    }

    // Makes modulator m of group g with one target row for each id, in the given order. Only kind,
    // count and ids are set; other settings keep what Create gave them, and the returned reference
    // lets a test change them.
    BParInternalMod& addMod(int g, int m, int kind, const std::vector<int>& targets)
    {
        BParInternalMod* mod = group(g).intMods.Create(m);
        mod->kind = kind;
        mod->targetList.count = static_cast<int>(targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i)
            mod->targetList.targets[i].targetId = targets[i];
        return *mod;
    }

    // Saves with the preset command into a new file of the folder; the file, empty when the
    // command wrote none.
    BFileName save(int location, int programIdx, int groupIdx, int index, int busNumber)
    {
        const BFileName file = tessora::test::pathOf(dir / ("p" + std::to_string(++m_files) + ".otp"));
        EXPECT_EQ(engine->IO_SavePreset(file, programIdx, groupIdx, index, busNumber, location, BFileName(), 0, false,
                                        false, OV::SOUND::SoundInfo2()),
                  0);
        return std::filesystem::exists(tessora::test::textOf(file)) ? file : BFileName();
    }
    int load(const BFileName& file, int location, int programIdx, int groupIdx, int index, int busNumber)
    {
        return engine->IO_LoadPreset(file, programIdx, groupIdx, index, busNumber, location);
    }

    // The preset's chunk as a save writes it, and read back into the preset's target, for data
    // no file would carry; the read's error code, 0 on success.
    SerBytes write(Preset& preset)
    {
        tessora::test::SerWriter writer;
        writer.context.engine = engine.get();
        SER::CHUNKED::Write(writer.stream, preset, writer.context);
        return writer.bytes();
    }
    // The bytes come by value because the reader takes them over, so a caller can use its own copy
    // again. Only a BSerError becomes a code; another exception goes on and fails the test.
    // Nothing is put back here: that takes keepTargetState before the read and restoreTargetState
    // after it.
    int read(Preset& preset, SerBytes bytes)
    {
        tessora::test::SerReader reader(std::move(bytes));
        reader.context.engine = engine.get();
        reader.context.currentSlot = 0;
        reader.context.currentProgramIndex = preset.getProgramIdx();
        try {
            SER::CHUNKED::Read(reader.stream, preset, reader.context);
        } catch (const SER::BSerError& error) {
            return error.code();
        }
        return 0;
    }

    static constexpr const char* kNotAllowed = "This preset is not allowed here!";

private:
    int m_files = 0;
};

// ---- internal modulators ------------------------------------------------------------------------

TEST_F(PresetKindsTest, ModulatorIsSavedOnlyWhenItExistsAndModulatesSomething)
{
    addMod(0, 2, BParInternalMod::kindLFO, {});
    addMod(0, 3, BParInternalMod::kindLFO, {0, kVolume});
    // Each refused row must give an empty file name. 5 is a group the instrument does not have,
    // and 16 an index outside the modulators.
    struct Case {
        const char* name;
        int group;
        int index;
        bool saved;
    } cases[] = {
        {"no such group", 5, 3, false}, {"empty slot", 0, 4, false}, {"no targets", 0, 2, false},
        {"index outside", 0, 16, false}, {"a target", 0, 3, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(save(BEngine::kPresetIntMod, 0, c.group, c.index, 0).IsEmpty(), !c.saved) << c.name;
}

// A load treats a modulator's settings and its target list apart. The LFO saved from group 0
// replaces the envelopes in groups 1 and 2, while pitch and pan with their intensity, table and
// name stay in group 1 and pan stays in group 2.
TEST_F(PresetKindsTest, ModulatorTakesThePresetsSettingsAndEachGroupKeepsItsOwnTargets)
{
    BParInternalMod& source = addMod(0, 3, BParInternalMod::kindLFO, {kVolume});
    source.lfoWaveform = 2;
    source.lfoFrequency = 3.5f;
    source.SetName("Wobble");
    BParInternalMod& first = addMod(1, 3, BParInternalMod::kindEnvelope, {kPitch, kPan});
    first.targetList.targets[1].intensity = 0.25f;
    ASSERT_TRUE(first.targetList.targets[1].InitializeTable());
    first.targetList.targets[1].table->steps[5] = 0.75f;
    first.targetList.SetTargetName(0, "mine");
    addMod(2, 3, BParInternalMod::kindEnvelope, {kPan});
    const BFileName file = save(BEngine::kPresetIntMod, 0, 0, 3, 0);
    ASSERT_FALSE(file.IsEmpty());

    select({1, 2});
    // The command names group 0, which is not selected; the preset goes to the selected groups 1
    // and 2 instead.
    ASSERT_EQ(load(file, BEngine::kPresetIntMod, 0, 0, 3, 0), 0);
    for (int g : {1, 2}) {
        const BParInternalMod& result = *group(g).intMods.Get(3);
        EXPECT_EQ(result.kind, BParInternalMod::kindLFO) << g;
        EXPECT_EQ(result.lfoWaveform, 2) << g;
        EXPECT_FLOAT_EQ(result.lfoFrequency, 3.5f) << g;
        EXPECT_STREQ(result.GetName(), "Wobble") << g;
        // The group plays the new modulator.
        EXPECT_TRUE(group(g).IsModActive(3)) << g;
    }
    const BParModTargetList& kept = group(1).intMods.Get(3)->targetList;
    ASSERT_EQ(kept.GetCount(), 2);
    EXPECT_EQ(kept.targets[0].targetId, kPitch);
    EXPECT_STREQ(kept.GetTargetName(0), "mine");
    EXPECT_EQ(kept.targets[1].targetId, kPan);
    EXPECT_FLOAT_EQ(kept.targets[1].intensity, 0.25f);
    ASSERT_TRUE(kept.targets[1].TransformationIsTable());
    EXPECT_FLOAT_EQ(kept.targets[1].table->steps[5], 0.75f);
    ASSERT_EQ(group(2).intMods.Get(3)->targetList.GetCount(), 1);
    EXPECT_EQ(group(2).intMods.Get(3)->targetList.targets[0].targetId, kPan);
    // The source group was not selected.
    EXPECT_EQ(group(0).intMods.Get(3)->targetList.targets[0].targetId, kVolume);
}

TEST_F(PresetKindsTest, ModulatorLoadedIntoAnEmptySlotIsCreatedWithoutTargets)
{
    addMod(0, 3, BParInternalMod::kindLFO, {kVolume}).lfoFrequency = 2.0f;
    const BFileName file = save(BEngine::kPresetIntMod, 0, 0, 3, 0);

    // Slot 7 of group 1 is empty, so the load makes the modulator there. The source had a volume
    // target, and the count of 0 shows that targets do not travel with the preset.
    ASSERT_EQ(load(file, BEngine::kPresetIntMod, 0, 1, 7, 0), 0);
    const BParInternalMod* created = group(1).intMods.Get(7);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->kind, BParInternalMod::kindLFO);
    EXPECT_FLOAT_EQ(created->lfoFrequency, 2.0f);
    EXPECT_EQ(created->targetList.GetCount(), 0);
    EXPECT_TRUE(messages.empty());

    // An index outside the modulators, and the instrument level, are no place for it.
    EXPECT_EQ(load(file, BEngine::kPresetIntMod, 0, 1, 16, 0), -1);
    EXPECT_EQ(load(file, BEngine::kPresetIntMod, 0, -1, 3, 0), -1);
    EXPECT_EQ(messages, (std::vector<std::string>{kNotAllowed, kNotAllowed}));
}

TEST_F(PresetKindsTest, FailedModulatorLoadLeavesEverySelectedGroupAsItWas)
{
    addMod(0, 3, BParInternalMod::kindLFO, {kVolume}).lfoFrequency = 2.0f;
    IntModPreset saved(engine.get(), 0, 0, 3, 0, false, false);
    SerBytes bytes = write(saved);
    bytes.resize(bytes.size() - 8); // the modulator's body ends early

    // Group 1 has no modulator in the slot (the read creates one before it fails), group 2 has.
    BParInternalMod& other = addMod(2, 3, BParInternalMod::kindEnvelope, {kPitch});
    other.SetName("env");
    select({1, 2});
    // Made for group 1, but the read goes to both selected groups, so the kept state must cover
    // group 2 as well. It has to be taken before the read, which changes the groups in place.
    IntModPreset loaded(engine.get(), 0, 1, 3, 0, false, false);
    ASSERT_TRUE(loaded.keepTargetState());
    EXPECT_NE(read(loaded, bytes), 0);
    ASSERT_TRUE(loaded.restoreTargetState());

    // Putting back an empty slot means removing the modulator that the read had made there.
    EXPECT_EQ(group(1).intMods.Get(3), nullptr);
    const BParInternalMod* back = group(2).intMods.Get(3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind, BParInternalMod::kindEnvelope);
    EXPECT_STREQ(back->GetName(), "env");
    ASSERT_EQ(back->targetList.GetCount(), 1);
    EXPECT_EQ(back->targetList.targets[0].targetId, kPitch);
}

// ---- modulation tables and curves ---------------------------------------------------------------

class TablePresetTest : public PresetKindsTest {
protected:
    // Group 0 is the source and group 1 the target, each with an LFO in slot 1 that has two
    // targets. Group 1 also has external modulator 4. Group 2 gets no modulator, which the refusal
    // test relies on.
    void SetUpInstrument() override
    {
        PresetKindsTest::SetUpInstrument();
        addMod(0, 1, BParInternalMod::kindLFO, {kVolume, kPan});
        addMod(1, 1, BParInternalMod::kindLFO, {kPitch, kVolume});
        BParExternalMod* ext = group(1).extMods.Create(4);
        ext->targetList.count = 1;
        ext->targetList.targets[0].targetId = kVolume;
    }
    // Internal modulators come first in the numbering and external ones follow, so kNumIntMods + 4
    // is external modulator 4. The modulator has to exist already, and the row must lie within its
    // list.
    BModTarget& entry(int g, int mod, int row)
    {
        BParModTargetList& list = mod < BGroup::kNumIntMods ? group(g).intMods.Get(mod)->targetList
                                                            : group(g).extMods.Get(mod - BGroup::kNumIntMods)->targetList;
        return list.targets[row];
    }
    // Index: the modulator; bus number: the row of its target list.
    BFileName saveTable(int g, int mod, int row) { return save(BEngine::kPresetTable, 0, g, mod, row); }
    int loadTable(const BFileName& file, int mod, int row) { return load(file, BEngine::kPresetTable, 0, 1, mod, row); }
};

TEST_F(TablePresetTest, SavedOnlyWithAnActiveTransformation)
{
    ASSERT_TRUE(entry(0, 1, 0).InitializeCurve());
    ASSERT_TRUE(entry(0, 1, 1).InitializeTable());
    struct Case {
        const char* name;
        // Runs just before its row's save, and its effect lasts. The order of the rows matters:
        // the table is switched off only after the row that saves it while active.
        std::function<void()> change;
        int mod;
        int row;
        bool saved;
    } cases[] = {
        {"active curve", [] {}, 1, 0, true},
        {"active table", [] {}, 1, 1, true},
        {"inactive table", [&] { entry(0, 1, 1).table->tableActive = false; }, 1, 1, false},
        {"curve left in table mode", [&] { entry(0, 1, 0).tableMode = true; }, 1, 0, false},
        {"no transformation", [] {}, 1, 2, false},
        {"row outside", [] {}, 1, 16, false},
        {"no modulator", [] {}, 2, 0, false},
    };
    // An entry that has a curve but is set to table mode has no table to use, so it counts as
    // inactive. Row 2 lies behind the two targets of modulator 1, and group 0 has no modulator 2.
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(saveTable(0, c.mod, c.row).IsEmpty(), !c.saved) << c.name;
    }
}

TEST_F(TablePresetTest, TableAndCurveReplaceTheTargetsTransformationWhateverItsMode)
{
    BModTarget& table = entry(0, 1, 0);
    ASSERT_TRUE(table.InitializeTable());
    table.table->steps[0] = 0.5f;
    table.table->steps[127] = 0.125f;
    BModTarget& curve = entry(0, 1, 1);
    ASSERT_TRUE(curve.InitializeCurve());
    curve.curve->count = 3;
    curve.curve->points[1] = {0.5f, 0.9f, 0.3f};
    curve.curve->points[2] = {1.0f, 0.2f, 0.0f};
    const BFileName tableFile = saveTable(0, 1, 0);
    const BFileName curveFile = saveTable(0, 1, 1);

    // Into a row that holds a curve, and into an external modulator's row that holds a table.
    ASSERT_TRUE(entry(1, 1, 1).InitializeCurve());
    // Each target starts with the opposite kind of what it receives: the table goes onto a curve
    // and the curve onto a table. The load therefore has to switch the mode as well as fill in the
    // values.
    ASSERT_TRUE(entry(1, BGroup::kNumIntMods + 4, 0).InitializeTable());
    ASSERT_EQ(loadTable(tableFile, 1, 1), 0);
    ASSERT_EQ(loadTable(curveFile, BGroup::kNumIntMods + 4, 0), 0);

    const BModTarget& gotTable = entry(1, 1, 1);
    ASSERT_TRUE(gotTable.TransformationIsTable());
    EXPECT_TRUE(gotTable.TransformationActive());
    EXPECT_FLOAT_EQ(gotTable.table->steps[0], 0.5f);
    EXPECT_FLOAT_EQ(gotTable.table->steps[127], 0.125f);
    EXPECT_EQ(gotTable.targetId, kVolume); // only the transformation comes with the preset

    const BModTarget& gotCurve = entry(1, BGroup::kNumIntMods + 4, 0);
    ASSERT_TRUE(gotCurve.TransformationIsCurve());
    ASSERT_EQ(gotCurve.curve->NumPoints(), 3);
    EXPECT_FLOAT_EQ(gotCurve.curve->points[1].y, 0.9f);
    EXPECT_FLOAT_EQ(gotCurve.curve->points[1].c, 0.3f);
    EXPECT_FLOAT_EQ(gotCurve.curve->points[2].y, 0.2f);
}

TEST_F(TablePresetTest, RefusedTableLeavesEverySelectedGroupAsItWas)
{
    ASSERT_TRUE(entry(0, 1, 0).InitializeTable());
    entry(0, 1, 0).table->steps[100] = 0.0f;
    const BFileName file = saveTable(0, 1, 0);

    // Group 1 takes the table first (its row held a curve, and a table it did not use); group 2
    // has no such modulator and refuses, after which group 1 must be as before.
    BModTarget& target = entry(1, 1, 0);
    // The order makes the starting state: the table is made first and switched off, then
    // InitializeCurve turns the row to curve mode and leaves the table in place. Step 100 at 0.5
    // differs from the preset's 0.0, so a table that was overwritten and not put back would show.
    ASSERT_TRUE(target.InitializeTable());
    target.table->steps[100] = 0.5f;
    target.table->tableActive = false;
    ASSERT_TRUE(target.InitializeCurve());
    // This row has no transformation, so after the second refusal its table pointer must be null
    // again. The references target and bare are read after the loads, so the restore has to leave
    // the row objects at their places.
    BModTarget& bare = entry(1, 1, 1);
    select({1, 2});
    // Group 2 has no modulator 1, and its refusal makes the whole load fail with one message,
    // although group 1 could take the table.
    EXPECT_EQ(loadTable(file, 1, 0), -1);
    EXPECT_EQ(messages, std::vector<std::string>{kNotAllowed});
    EXPECT_TRUE(target.TransformationIsCurve());
    EXPECT_FLOAT_EQ(target.table->steps[100], 0.5f);
    EXPECT_FALSE(target.table->tableActive);

    EXPECT_EQ(loadTable(file, 1, 1), -1);
    EXPECT_FALSE(bare.TransformationCreated());
    EXPECT_EQ(bare.table, nullptr);
}

// No state is kept or put back here, unlike in the other failure tests, so the read itself must
// leave the table alone when it fails.
TEST_F(TablePresetTest, DamagedDataLeavesTheTargetUntouched)
{
    ASSERT_TRUE(entry(0, 1, 0).InitializeTable());
    entry(0, 1, 0).table->steps[100] = 0.0f;
    TablePreset saved(engine.get(), 0, 0, 1, 0, false, false);
    const SerBytes bytes = write(saved);
    BModTarget& target = entry(1, 1, 0);
    ASSERT_TRUE(target.InitializeTable());
    const float before = target.table->steps[100];
    // The preset has 0 at step 100. Were the target's own value 0 as well, a table written by the
    // failed read could not be told from an untouched one.
    ASSERT_NE(before, 0.0f);

    TablePreset loaded(engine.get(), 0, 1, 1, 0, false, false);
    SerBytes cut = bytes;
    cut.resize(cut.size() - 40);
    EXPECT_NE(read(loaded, cut), 0);
    EXPECT_FLOAT_EQ(target.table->steps[100], before);
    // The kind byte follows the chunk header (6), the object body's flag and version (3) and the
    // common fields (2).
    SerBytes unknownKind = bytes;
    // 6 + 3 + 2 = 11, counted from 0, is the offset of the kind byte. A change to the chunk header
    // or the common fields moves it, and then this line would alter some other byte.
    unknownKind.at(11) = 7;
    EXPECT_NE(read(loaded, unknownKind), 0);
    EXPECT_FLOAT_EQ(target.table->steps[100], before);
}

// ---- source modes -------------------------------------------------------------------------------

class SrcModePresetTest : public PresetKindsTest {
protected:
    // Both zones go to group 1, the selected target, so that a load has samples to analyse or to
    // read again.
    void SetUpInstrument() override
    {
        PresetKindsTest::SetUpInstrument();
        addWaveZone(1, "a.wav", 4000);
        addWaveZone(1, "b.wav", 3000);
    }
    // Saves group 0's mode after `mode` is set there and loads it into the selected groups.
    int transfer(int mode)
    {
        group(0).srcMode.mode = mode;
        return load(save(BEngine::kPresetSrcMode, 0, 0, 0, 0), BEngine::kPresetSrcMode, 0, 1, 0, 0);
    }
    // An instrument without zones would give true. The test asks for false before the load, which
    // rules that out and shows that the wavetables come from the load.
    bool allWavetables()
    {
        for (int z = 0; z < program->GetNumZones(); ++z)
            if (!program->GetZone(z)->GetSample()->HasWavetables())
                return false;
        return true;
    }
};

TEST_F(SrcModePresetTest, NewModeGetsItsSettingsAndTheAnalysisItPlaysFrom)
{
    group(0).srcMode.position = 0.4f;
    group(0).srcMode.wavetableSel1 = 3;
    ASSERT_FALSE(allWavetables());
    ASSERT_EQ(transfer(BParSrcMode::srcWavetable), 0);
    EXPECT_EQ(group(1).srcMode.mode, BParSrcMode::srcWavetable);
    EXPECT_FLOAT_EQ(group(1).srcMode.position, 0.4f);
    EXPECT_EQ(group(1).srcMode.wavetableSel1, 3);
    EXPECT_TRUE(allWavetables());
    // The group's machine is built for the new mode.
    EXPECT_GE(group(1).GetMachineKindCode(), 0);
    EXPECT_EQ(group(2).srcMode.mode, BParSrcMode::srcSampler);
}

// The steps build on each other: each starts in the mode that the one before left in group 1. Only
// crossing between memory and disk needs the samples again, so the expected passes are 0, 1, 0 and
// 1.
TEST_F(SrcModePresetTest, SamplesAreReadAgainOnlyWhenPlayingFromDiskStartsOrEnds)
{
    struct Step {
        const char* name;
        int mode;
        bool reload;
    } steps[] = {
        {"sampler to time machine", BParSrcMode::srcTimeMachine2, false},
        {"into playing from disk", BParSrcMode::srcDFD, true},
        {"staying on disk", BParSrcMode::srcDFD, false},
        {"back into memory", BParSrcMode::srcSampler, true},
    };
    for (const Step& s : steps) {
        const std::uint32_t before = engine->sampleReloadPasses.load();
        ASSERT_EQ(transfer(s.mode), 0) << s.name;
        EXPECT_EQ(group(1).srcMode.mode, s.mode) << s.name;
        EXPECT_EQ(engine->sampleReloadPasses.load() - before, s.reload ? 1u : 0u) << s.name;
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(SrcModePresetTest, FailedLoadPutsTheOldModeBackWithItsSamples)
{
    // After a read that took group 1 into playing from disk (reading its samples again), the
    // restore must read them once more for the mode it puts back.
    group(0).srcMode.mode = BParSrcMode::srcDFD;
    // Here the data is whole and the read succeeds; calling the restore after it plays the part of
    // a load that fails later.
    SrcModePreset saved(engine.get(), 0, 0, 0, 0, false, false);
    SerBytes bytes = write(saved);
    select({1, 2});
    SrcModePreset loaded(engine.get(), 0, 1, 0, 0, false, false);
    ASSERT_TRUE(loaded.keepTargetState());
    ASSERT_EQ(read(loaded, bytes), 0);
    ASSERT_EQ(group(1).srcMode.mode, BParSrcMode::srcDFD);
    // Taken after the read, so the pass made on the way into playing from disk is not counted. The
    // restore puts two groups back and is still expected to need a single pass.
    const std::uint32_t before = engine->sampleReloadPasses.load();
    ASSERT_TRUE(loaded.restoreTargetState());
    EXPECT_EQ(group(1).srcMode.mode, BParSrcMode::srcSampler);
    EXPECT_EQ(group(2).srcMode.mode, BParSrcMode::srcSampler);
    EXPECT_EQ(engine->sampleReloadPasses.load() - before, 1u);
}

// ---- scripts ------------------------------------------------------------------------------------

class ScriptPresetTest : public PresetKindsTest {
protected:
    static void fill(BParScript& script, const char* source, const char* name)
    {
        script.source = source;
        script.description = name;
        script.persistentVariables = {BString("$level 42"), BString("@label hello")};
    }
    // Passed as the program index, this makes a script preset mean the multi and not an
    // instrument.
    static constexpr int kMulti = Preset::kMultiLevelProgramBase;
};

TEST_F(ScriptPresetTest, UnappliedNamedScriptIsNotSavedAndTheUserIsTold)
{
    struct Case {
        const char* name;
        const char* description;
        bool unapplied;
        bool saved;
    } cases[] = {
        {"applied", "Arp", false, true},
        {"unnamed and unapplied", "", true, true},
        {"named and unapplied", "Arp", true, false},
    };
    // Each row sets the same name and flag on an instrument script and on a multi script and saves
    // both. Only a script with a name and unapplied changes is refused. The two refusal texts
    // differ in their first letter, so the expected list also shows which save wrote which
    // message.
    for (const Case& c : cases) {
        messages.clear();
        program->scriptPars[2].source = "on init\nend on";
        program->scriptPars[2].description = c.description;
        program->scriptPars[2].touchedButNotApplied = c.unapplied;
        engine->GetBank()->scriptPars[1].description = c.description;
        engine->GetBank()->scriptPars[1].touchedButNotApplied = c.unapplied;

        EXPECT_EQ(save(BEngine::kPresetScript, 0, -1, 2, 0).IsEmpty(), !c.saved) << c.name;
        EXPECT_EQ(save(BEngine::kPresetMultiScript, kMulti, -1, 1, 0).IsEmpty(), !c.saved) << c.name;
        if (c.saved)
            EXPECT_TRUE(messages.empty()) << c.name;
        else
            EXPECT_EQ(messages, (std::vector<std::string>{"Could not save preset - please apply first",
                                                          "could not save preset - please apply first"}));
    }
}

TEST_F(ScriptPresetTest, ScriptSlotIsReplacedAndItsOldCompiledScriptDropped)
{
    fill(program->scriptPars[0], "on init\nend on", "Chords");
    program->scriptPars[0].SetPassword(BString("secret"));
    program->scriptPars[0].sourceEditorOpen = true;
    const BFileName file = save(BEngine::kPresetScript, 0, -1, 0, 0);

    ASSERT_TRUE(program->SetScriptParser(3, new BScriptParser(engine.get())));
    BScriptParser* parser = program->GetScriptParser(3);
    parser->SetScriptText("old compiled text");
    // The old compiled script gets one knob as a mark. The preset's script declares none, so a
    // knob count of 0 after the load proves the replacement; comparing parser addresses would not,
    // since a new object can lie at the old address.
    ASSERT_NE(tessora::test::DeclareKnob(*parser, "$knob", 0, 127), nullptr);
    BParScript& target = program->scriptPars[3];
    target.source = "old";
    target.recompile = false;
    target.sourceEditorOpen = true;

    ASSERT_EQ(load(file, BEngine::kPresetScript, 0, -1, 3, 0), 0);
    EXPECT_STREQ(target.source.c_str(), "on init\nend on");
    EXPECT_STREQ(target.description.c_str(), "Chords");
    EXPECT_TRUE(target.CheckPassword(BString("secret")));
    EXPECT_FALSE(target.sourceEditorOpen) << "a protected script comes back closed";
    // The slot was rebuilt from the preset: a new script, started with the values it brought.
    EXPECT_FALSE(target.recompile);
    EXPECT_TRUE(target.persistentVariables.empty()) << "handed to the new script";
    // Asked for again, because the parser from before the load has been replaced and its pointer
    // must no longer be used.
    BScriptParser* rebuilt = program->GetScriptParser(3);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->getNumControls(script_ui::kKnob), 0);
}

TEST_F(ScriptPresetTest, MultiScriptSlotIsReplacedAndTheMultiScriptsRebuilt)
{
    BBank& multi = *engine->GetBank();
    fill(multi.scriptPars[4], "on note\nend on", "Splitter");
    multi.scriptPars[4].sourceEditorOpen = true;
    const BFileName file = save(BEngine::kPresetMultiScript, kMulti, -1, 4, 0);

    // The flags are cleared first, so the ones found set afterwards come from the load, which must
    // mark the scripts of the whole multi although only slot 6 was read.
    for (BParScript& script : multi.scriptPars)
        script.recompile = false;
    ASSERT_EQ(load(file, BEngine::kPresetMultiScript, kMulti, -1, 6, 0), 0);
    EXPECT_STREQ(multi.scriptPars[6].source.c_str(), "on note\nend on");
    // Unlike in the instrument test, the values still wait in the slot, because the multi's
    // scripts are only marked for recompiling at this point.
    ASSERT_EQ(multi.scriptPars[6].persistentVariables.size(), 2u);
    EXPECT_STREQ(multi.scriptPars[6].persistentVariables[1].c_str(), "@label hello");
    EXPECT_TRUE(multi.scriptPars[6].sourceEditorOpen) << "an open script without password stays open";
    for (const BParScript& script : multi.scriptPars)
        EXPECT_TRUE(script.recompile);
    // The slot just read starts from the values it brought, the others from their running ones.
    EXPECT_FALSE(multi.scriptPars[6].exportPersistentValues);
    EXPECT_TRUE(multi.scriptPars[0].exportPersistentValues);
}

TEST_F(ScriptPresetTest, SlotOutsideTheScriptsIsRefused)
{
    fill(program->scriptPars[0], "x", "y");
    const BFileName file = save(BEngine::kPresetScript, 0, -1, 0, 0);
    EXPECT_EQ(load(file, BEngine::kPresetScript, 0, -1, 8, 0), -1);
    EXPECT_EQ(load(file, BEngine::kPresetScript, 5, -1, 0, 0), -1);
    EXPECT_EQ(messages, (std::vector<std::string>{kNotAllowed, kNotAllowed}));
}

// ---- every kind ---------------------------------------------------------------------------------

// A preset chunk cut at any length fails to load, and the restore puts back what the read changed
// up to there: the chunk a save would write from the target is the one it wrote before.
TEST_F(PresetKindsTest, ChunkCutAnywhereLeavesTheTargetAsItWas)
{
    // Group 0 is the source and groups 1 and 2 are the targets; they differ in modulator kind,
    // targets, table, mode and position. Were they alike, a read that changed a target and was not
    // put back could go unseen.
    addMod(0, 3, BParInternalMod::kindLFO, {kVolume}).lfoFrequency = 2.0f;
    addMod(1, 3, BParInternalMod::kindEnvelope, {kPitch, kPan});
    addMod(2, 3, BParInternalMod::kindEnvelope, {kPan});
    for (int g = 0; g < 3; ++g) {
        BModTarget& row = group(g).intMods.Get(3)->targetList.targets[0];
        ASSERT_TRUE(row.InitializeTable());
        row.table->steps[9] = 0.1f * static_cast<float>(g);
        group(g).srcMode.mode = g == 0 ? BParSrcMode::srcTimeMachinePro : BParSrcMode::srcWavetable;
        group(g).srcMode.position = 0.2f * static_cast<float>(g);
        // As a playing instrument has them: the rebuild gives new targets their default intensities.
        group(g).UpdateTemplates(true, false, false, true);
    }
    program->scriptPars[0].source = "on init\nend on";
    program->scriptPars[0].description = "Chords";
    program->scriptPars[0].persistentVariables = {BString("$level 42")};
    program->scriptPars[3].source = "old";
    engine->GetBank()->scriptPars[0].source = "on note\nend on";
    select({1, 2});

    using Make = std::function<std::unique_ptr<Preset>(bool source)>;
    const int multi = Preset::kMultiLevelProgramBase;
    const struct Kind {
        const char* name;
        // Makes a fresh preset for the place it is saved from when given true, and for the place
        // it is loaded into when given false.
        Make make;
    } kinds[] = {
        {"modulator", [&](bool src) { return std::make_unique<IntModPreset>(engine.get(), 0, src ? 0 : 1, 3, 0, false, false); }},
        {"table", [&](bool src) { return std::make_unique<TablePreset>(engine.get(), 0, src ? 0 : 1, 3, 0, false, false); }},
        {"source mode", [&](bool src) { return std::make_unique<SrcModePreset>(engine.get(), 0, src ? 0 : 1, 0, 0, false, false); }},
        {"script", [&](bool src) { return std::make_unique<ScriptPreset>(engine.get(), 0, -1, src ? 0 : 3, 0, false, false); }},
        {"multi script",
         [&](bool src) { return std::make_unique<MultiScriptPreset>(engine.get(), multi, -1, src ? 0 : 5, 0, false, false); }},
    };
    // What the save of every place the read reaches would write.
    const auto state = [&](const Kind& kind) {
        SerBytes all;
        for (int g : {1, 2}) {
            std::unique_ptr<Preset> p = kind.make(false);
            // Points the preset at group 1 and then at group 2, so the state covers both selected
            // groups. Script presets have no group and keep their -1; their chunk is simply
            // written twice, which does not disturb the comparison.
            p->setGroupIdx(p->getGroupIdx() < 0 ? -1 : g);
            const SerBytes one = write(*p);
            all.insert(all.end(), one.begin(), one.end());
        }
        return all;
    };
    for (const Kind& kind : kinds) {
        std::unique_ptr<Preset> source = kind.make(true);
        const SerBytes bytes = write(*source);
        const SerBytes before = state(kind);
        // Starts with no bytes at all and ends one short of the full length, since the whole chunk
        // would load. For a chunk of 100 bytes the cuts are 0 to 99.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            std::unique_ptr<Preset> target = kind.make(false);
            // Keeping and restoring are called through PresetImpl. The cast to a reference throws
            // std::bad_cast for a preset of another type, which fails the test.
            auto& impl = dynamic_cast<PresetImpl&>(*target);
            ASSERT_TRUE(impl.keepTargetState());
            EXPECT_NE(read(*target, SerBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size))), 0)
                << kind.name << " cut at " << size;
            ASSERT_TRUE(impl.restoreTargetState());
            // An ASSERT, unlike the check of the read: with the target left changed, the cuts that
            // follow would start from a wrong state and fail for no reason of their own.
            ASSERT_EQ(state(kind), before) << kind.name << " cut at " << size;
        }
    }
}

} // namespace

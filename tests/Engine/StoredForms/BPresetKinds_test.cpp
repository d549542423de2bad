// The preset kinds of modulators, modulation tables, source modes and scripts: each is written
// from one place of an instrument (or the multi) as a preset chunk and read into another place,
// through the engine's chunk writer and reader; the save refusals and their messages; what a read
// keeps of the target, what it refuses, and the engine updates that follow it.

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
#include "Engine/StoredForms/BPreset.h"

#include "../EngineTestFixture.h"
#include "../SampleObjPoolScope.h"
#include "../SerTestSupport.h"
#include "../WaveZoneTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessora::test::SerBytes;

constexpr int kVolume = 2;
constexpr int kPan = 3;
constexpr int kPitch = 6;

// Instrument 0 with groups 0 and 1; presets are written from one place and read into another.
class PresetKindsTest : public tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest> {
protected:
    tessora::test::PoolScope samplePool;

    void SetUpInstrument() override
    {
        ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
        WaveZoneTest::SetUpInstrument();
    }

    BGroup& group(int g) { return *program->GetGroup(g); }

    BParInternalMod& addMod(int g, int m, int kind, const std::vector<int>& targets)
    {
        BParInternalMod* mod = group(g).intMods.Create(m);
        mod->kind = kind;
        mod->targetList.count = static_cast<int>(targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i)
            mod->targetList.targets[i].targetId = targets[i];
        return *mod;
    }

    // The preset's chunk as a save writes it.
    SerBytes write(Preset& preset)
    {
        tessora::test::SerWriter writer;
        writer.context.engine = engine.get();
        SER::CHUNKED::Write(writer.stream, preset, writer.context);
        return writer.bytes();
    }
    // Reads the chunk into the preset's target; the error code of a refusal or failure, else 0.
    int read(Preset& preset, SerBytes bytes)
    {
        tessora::test::SerReader reader(std::move(bytes));
        reader.context.engine = engine.get();
        reader.context.currentSlot = preset.getProgramIdx() / BEngine::kProgramsPerSlot;
        reader.context.currentProgramIndex = preset.getProgramIdx();
        try {
            SER::CHUNKED::Read(reader.stream, preset, reader.context);
        } catch (const SER::BWrongValue&) {
            return -2;
        } catch (const SER::BSerError& error) {
            return error.code();
        }
        return 0;
    }
};

// ---- internal modulators ------------------------------------------------------------------------

TEST_F(PresetKindsTest, ModulatorIsSavedOnlyWhenItExistsAndModulatesSomething)
{
    addMod(0, 2, BParInternalMod::kindLFO, {});
    addMod(0, 3, BParInternalMod::kindLFO, {0, kVolume});
    struct Case {
        const char* name;
        int group;
        int index;
        bool saved;
    } cases[] = {
        {"no such group", 5, 3, false}, {"empty slot", 0, 4, false}, {"no targets", 0, 2, false},
        {"index outside", 0, 16, false}, {"a target", 0, 3, true},
    };
    for (const Case& c : cases) {
        IntModPreset preset(engine.get(), 0, c.group, c.index, 0, false, false);
        EXPECT_EQ(preset.checkPreConditionsForSave(), c.saved) << c.name;
    }
}

TEST_F(PresetKindsTest, ModulatorTakesThePresetsSettingsAndKeepsItsOwnTargets)
{
    BParInternalMod& source = addMod(0, 3, BParInternalMod::kindLFO, {kVolume});
    source.lfoWaveform = 2;
    source.lfoFrequency = 3.5f;
    source.SetName("Wobble");
    BParInternalMod& target = addMod(1, 3, BParInternalMod::kindEnvelope, {kPitch, kPan});
    target.targetList.targets[1].intensity = 0.25f;
    ASSERT_TRUE(target.targetList.targets[1].InitializeTable());
    target.targetList.targets[1].table->steps[5] = 0.75f;
    target.targetList.SetTargetName(0, "mine");

    IntModPreset save(engine.get(), 0, 0, 3, 0, false, false);
    IntModPreset load(engine.get(), 0, 1, 3, 0, false, false);
    ASSERT_EQ(read(load, write(save)), 0);

    const BParInternalMod& result = *group(1).intMods.Get(3);
    EXPECT_EQ(result.kind, BParInternalMod::kindLFO);
    EXPECT_EQ(result.lfoWaveform, 2);
    EXPECT_FLOAT_EQ(result.lfoFrequency, 3.5f);
    EXPECT_STREQ(result.GetName(), "Wobble");
    ASSERT_EQ(result.targetList.GetCount(), 2);
    EXPECT_EQ(result.targetList.targets[0].targetId, kPitch);
    EXPECT_STREQ(result.targetList.GetTargetName(0), "mine");
    EXPECT_EQ(result.targetList.targets[1].targetId, kPan);
    EXPECT_FLOAT_EQ(result.targetList.targets[1].intensity, 0.25f);
    ASSERT_TRUE(result.targetList.targets[1].TransformationIsTable());
    EXPECT_FLOAT_EQ(result.targetList.targets[1].table->steps[5], 0.75f);
    // The group plays the new modulator.
    EXPECT_TRUE(group(1).IsModActive(3));
}

TEST_F(PresetKindsTest, ModulatorReadIntoAnEmptySlotIsCreatedWithoutTargets)
{
    addMod(0, 3, BParInternalMod::kindLFO, {kVolume}).lfoFrequency = 2.0f;
    IntModPreset save(engine.get(), 0, 0, 3, 0, false, false);
    const SerBytes bytes = write(save);

    IntModPreset load(engine.get(), 0, 1, 7, 0, false, false);
    ASSERT_EQ(read(load, bytes), 0);
    const BParInternalMod* created = group(1).intMods.Get(7);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->kind, BParInternalMod::kindLFO);
    EXPECT_FLOAT_EQ(created->lfoFrequency, 2.0f);
    EXPECT_EQ(created->targetList.GetCount(), 0);

    IntModPreset outside(engine.get(), 0, 1, 16, 0, false, false);
    EXPECT_EQ(read(outside, bytes), -2);
    IntModPreset noGroup(engine.get(), 0, 9, 3, 0, false, false);
    EXPECT_EQ(read(noGroup, bytes), -2);
}

// ---- modulation tables and curves ---------------------------------------------------------------

class TablePresetTest : public PresetKindsTest {
protected:
    void SetUpInstrument() override
    {
        PresetKindsTest::SetUpInstrument();
        addMod(0, 1, BParInternalMod::kindLFO, {kVolume, kPan});
        addMod(1, 1, BParInternalMod::kindLFO, {kPitch, kVolume});
        BParExternalMod* ext = group(1).extMods.Create(4);
        ext->targetList.count = 1;
        ext->targetList.targets[0].targetId = kVolume;
    }
    BModTarget& entry(int g, int mod, int row)
    {
        BParModTargetList& list = mod < BGroup::kNumIntMods ? group(g).intMods.Get(mod)->targetList
                                                            : group(g).extMods.Get(mod - BGroup::kNumIntMods)->targetList;
        return list.targets[row];
    }
    // Index: the modulator; bus number: the row of its target list.
    TablePreset preset(int g, int mod, int row) { return TablePreset(engine.get(), 0, g, mod, row, false, false); }
};

TEST_F(TablePresetTest, SavedOnlyWithAnActiveTransformation)
{
    ASSERT_TRUE(entry(0, 1, 0).InitializeCurve());
    ASSERT_TRUE(entry(0, 1, 1).InitializeTable());
    struct Case {
        const char* name;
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
    for (const Case& c : cases) {
        c.change();
        TablePreset p = preset(0, c.mod, c.row);
        EXPECT_EQ(p.checkPreConditionsForSave(), c.saved) << c.name;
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

    // Into a row that holds a curve, and into an external modulator's row that holds a table.
    ASSERT_TRUE(entry(1, 1, 1).InitializeCurve());
    ASSERT_TRUE(entry(1, BGroup::kNumIntMods + 4, 0).InitializeTable());
    TablePreset saveTable = preset(0, 1, 0);
    TablePreset loadTable = preset(1, 1, 1);
    ASSERT_EQ(read(loadTable, write(saveTable)), 0);
    TablePreset saveCurve = preset(0, 1, 1);
    TablePreset loadCurve = preset(1, BGroup::kNumIntMods + 4, 0);
    ASSERT_EQ(read(loadCurve, write(saveCurve)), 0);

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

TEST_F(TablePresetTest, DamagedOrMisplacedDataLeavesTheTargetAsItWas)
{
    BModTarget& source = entry(0, 1, 0);
    ASSERT_TRUE(source.InitializeTable());
    source.table->steps[100] = 0.0f;
    TablePreset save = preset(0, 1, 0);
    const SerBytes bytes = write(save);

    BModTarget& target = entry(1, 1, 0);
    ASSERT_TRUE(target.InitializeTable());
    const float before = target.table->steps[100];
    ASSERT_NE(before, 0.0f);

    SerBytes cut = bytes;
    cut.resize(cut.size() - 40);
    TablePreset load = preset(1, 1, 0);
    EXPECT_NE(read(load, cut), 0);
    EXPECT_FLOAT_EQ(target.table->steps[100], before);

    // The kind byte follows the chunk header (6), the object body's flag and version (3) and the
    // common fields (2).
    SerBytes unknownKind = bytes;
    unknownKind.at(11) = 7;
    EXPECT_EQ(read(load, unknownKind), -2);
    EXPECT_FLOAT_EQ(target.table->steps[100], before);

    TablePreset noModulator = preset(1, 2, 0);
    EXPECT_EQ(read(noModulator, bytes), -2);
    TablePreset rowOutside = preset(1, 1, 16);
    EXPECT_EQ(read(rowOutside, bytes), -2);
}

// ---- source modes -------------------------------------------------------------------------------

class SrcModePresetTest : public PresetKindsTest {
protected:
    void SetUpInstrument() override
    {
        PresetKindsTest::SetUpInstrument();
        addWaveZone(1, "a.wav", 4000);
        addWaveZone(1, "b.wav", 3000);
    }
    // Writes group 0's mode after `mode` is set there and reads it into group 1.
    int transfer(int mode)
    {
        group(0).srcMode.mode = mode;
        SrcModePreset save(engine.get(), 0, 0, 0, 0, false, false);
        SrcModePreset load(engine.get(), 0, 1, 0, 0, false, false);
        return read(load, write(save));
    }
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
}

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

TEST_F(SrcModePresetTest, MissingGroupIsRefused)
{
    SrcModePreset save(engine.get(), 0, 0, 0, 0, false, false);
    SrcModePreset load(engine.get(), 0, 4, 0, 0, false, false);
    EXPECT_EQ(read(load, write(save)), -2);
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
    for (const Case& c : cases) {
        messages.clear();
        program->scriptPars[2].description = c.description;
        program->scriptPars[2].touchedButNotApplied = c.unapplied;
        engine->GetBank()->scriptPars[1].description = c.description;
        engine->GetBank()->scriptPars[1].touchedButNotApplied = c.unapplied;

        ScriptPreset instrument(engine.get(), 0, -1, 2, 0, false, false);
        EXPECT_EQ(instrument.checkPreConditionsForSave(), c.saved) << c.name;
        MultiScriptPreset multi(engine.get(), Preset::kMultiLevelProgramBase, -1, 1, 0, false, false);
        EXPECT_EQ(multi.checkPreConditionsForSave(), c.saved) << c.name;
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
    ScriptPreset save(engine.get(), 0, -1, 0, 0, false, false);
    const SerBytes bytes = write(save);

    ASSERT_TRUE(program->SetScriptParser(3, new BScriptParser(engine.get())));
    BScriptParser* parser = program->GetScriptParser(3);
    parser->SetScriptText("old compiled text");
    parser->DeclareUIControl(2, 0, 127);
    BParScript& target = program->scriptPars[3];
    target.source = "old";
    target.recompile = false;
    target.sourceEditorOpen = true;

    ScriptPreset load(engine.get(), 0, -1, 3, 0, false, false);
    ASSERT_EQ(read(load, bytes), 0);
    EXPECT_STREQ(target.source.c_str(), "on init\nend on");
    EXPECT_STREQ(target.description.c_str(), "Chords");
    EXPECT_EQ(target.persistentVariables.size(), 2u);
    EXPECT_STREQ(target.persistentVariables[0].c_str(), "$level 42");
    EXPECT_TRUE(target.CheckPassword(BString("secret")));
    EXPECT_FALSE(target.sourceEditorOpen) << "a protected script comes back closed";
    EXPECT_TRUE(target.recompile);
    EXPECT_TRUE(parser->IsEmpty());
    EXPECT_EQ(parser->GetNumUIControls(2), 0);
}

TEST_F(ScriptPresetTest, MultiScriptSlotIsReplacedAndTheMultiScriptsRebuilt)
{
    BBank& multi = *engine->GetBank();
    fill(multi.scriptPars[4], "on note\nend on", "Splitter");
    multi.scriptPars[4].sourceEditorOpen = true;
    MultiScriptPreset save(engine.get(), Preset::kMultiLevelProgramBase, -1, 4, 0, false, false);
    const SerBytes bytes = write(save);

    for (BParScript& script : multi.scriptPars)
        script.recompile = false;
    MultiScriptPreset load(engine.get(), Preset::kMultiLevelProgramBase, -1, 6, 0, false, false);
    ASSERT_EQ(read(load, bytes), 0);
    EXPECT_STREQ(multi.scriptPars[6].source.c_str(), "on note\nend on");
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
    ScriptPreset save(engine.get(), 0, -1, 0, 0, false, false);
    const SerBytes bytes = write(save);
    ScriptPreset outside(engine.get(), 0, -1, 8, 0, false, false);
    EXPECT_EQ(read(outside, bytes), -2);
    ScriptPreset noInstrument(engine.get(), 5, -1, 0, 0, false, false);
    EXPECT_EQ(read(noInstrument, bytes), -2);
}

} // namespace

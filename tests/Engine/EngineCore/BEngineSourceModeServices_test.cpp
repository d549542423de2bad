// The engine and instrument services behind the source-mode switch: removal of target rows with
// the modulators left without rows, reloading samples from real WAVE files in a temporary folder,
// the tempo-synchronised note values of an instrument and of the whole multi, the zone-locked
// speed and the time-machine-pro budget of an instrument not reachable by the audio thread.

#include "Core/BFileName.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"
#include "Engine/Machine/TM3ResourceManager.h"

#include "../EngineTestFixture.h"
#include "FileNameText.h"
#include "../SampleObjPoolScope.h"
#include "TestSupport.h"
#include "../WaveTestSupport.h"
#include "../WaveZoneTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

namespace {

using Src = BParSrcMode;

// Rows with this target outlast both the machine and the source-mode removal below, so they serve
// as the row that must stay.
constexpr int kVolume = 2;
constexpr int kModulatorTarget = 21; // a target aimed at an internal modulator (objIdx)
constexpr int kCutoff = 27;          // an effect target (objIdx = slot)

// A row written with its id alone, such as {12}, gets obj -1 and so names no object. For
// kModulatorTarget and kCutoff, obj is the slot number the row is aimed at.
struct Row {
    int id;
    int obj = -1;
};

class SourceModeServicesTest : public tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest> {
protected:
    // The block tables of the samples that a reload leaves streaming come from it.
    tessora::test::PoolScope samplePool;
    // The second group is added before the base class sets up its part, so every test starts with
    // groups 0 and 1. The bad-index test relies on there being no group 2.
    void SetUpInstrument() override
    {
        ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        WaveZoneTest::SetUpInstrument();
    }

    BGroup& group(int g) { return *program->GetGroup(g); }

    // Works for internal and external modulators alike, as both carry a targetList. It overwrites
    // the list from row 0 and sets the count, so earlier rows are not kept. The object index is
    // narrowed to eight bits, so obj has to fit a signed byte.
    template <class Mod>
    static void aim(Mod& mod, const std::vector<Row>& rows)
    {
        mod.targetList.count = static_cast<int>(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            mod.targetList.targets[i].targetId = rows[i].id;
            mod.targetList.targets[i].objIdx = static_cast<std::int8_t>(rows[i].obj);
        }
    }
    // The slot number m is also what other rows give as obj to aim at this modulator. The
    // modulator is made an LFO, but the removal tests depend only on its rows.
    BParInternalMod& addMod(int m, const std::vector<Row>& rows)
    {
        BParInternalMod* mod = group(0).intMods.Create(m);
        mod->kind = BParInternalMod::kindLFO;
        aim(*mod, rows);
        return *mod;
    }
    // Returns an empty list both for a deleted modulator and for one that merely has no rows, so
    // tests of a deletion ask Get(m) for nullptr instead.
    std::vector<int> ids(int m)
    {
        std::vector<int> v;
        if (const BParInternalMod* mod = group(0).intMods.Get(m))
            for (int r = 0; r < mod->targetList.GetCount(); ++r)
                v.push_back(mod->targetList.targets[r].targetId);
        return v;
    }

    // z counts the zones of the whole program in the order they were added, not within a group.
    // The length is read through the zone's sample, so zones sharing one sample report the same
    // value.
    int frames(int z) { return program->GetZone(z)->GetSample()->numFrames; }
};

// A modulator left without rows goes, and so do the rows aimed at it, level after level; what
// does not match stays.
TEST_F(SourceModeServicesTest, RemovalDeletesEmptiedModulatorsAndTheRowsAimedAtThem)
{
    addMod(0, {{12}});
    addMod(1, {{kVolume}, {kModulatorTarget, 0}});
    addMod(2, {{kModulatorTarget, 0}});
    addMod(3, {{kModulatorTarget, 2}});
    addMod(4, {{kModulatorTarget, 1}, {16}});
    BParExternalMod* ext = group(0).extMods.Create(0);
    aim(*ext, {{14}});

    // The result counts rows, not modulators: 12 in slot 0, 14 in the external modulator, the two
    // rows aimed at slot 0 and the row of slot 3 aimed at slot 2 make 5, while only four
    // modulators go. Slot 1 keeps its volume row and survives, so the row of slot 4 aimed at it
    // stays too.
    EXPECT_EQ(engine->CheckRemoveGroupObj(0, 0, -1, BEngine::kRemoveMachineTargets), 5);
    EXPECT_EQ(group(0).intMods.Get(0), nullptr);
    EXPECT_EQ(ids(1), (std::vector<int>{kVolume}));
    EXPECT_EQ(group(0).intMods.Get(2), nullptr) << "its only row aimed at a deleted modulator";
    EXPECT_EQ(group(0).intMods.Get(3), nullptr) << "aimed at one deleted in turn";
    EXPECT_EQ(ids(4), (std::vector<int>{kModulatorTarget, 16}));
    EXPECT_EQ(group(0).extMods.Get(0), nullptr);

    EXPECT_EQ(engine->CheckRemoveGroupObj(0, 0, -1, BEngine::kRemoveMachineTargets), 0) << "nothing left to remove";
    // Target 16 was left alone by the machine removal and goes only with this kind. Slot 4 still
    // has its other row, so it is not deleted and nothing follows in turn: the count is 1.
    EXPECT_EQ(engine->CheckRemoveGroupObj(0, 0, -1, BEngine::kRemoveSourceModeTargets), 1);
    EXPECT_EQ(ids(4), (std::vector<int>{kModulatorTarget}));
}

TEST_F(SourceModeServicesTest, RemovalOfTheRowsOfOneObject)
{
    // Two rows share the target and differ in slot, two share object 3 and differ in target.
    // Removing one must therefore match both the kind of target and the object.
    addMod(0, {{kCutoff, 2}, {kCutoff, 3}, {kModulatorTarget, 3}});
    EXPECT_EQ(engine->CheckRemoveGroupObj(0, 0, 3, BEngine::kRemoveEffectTargets), 1);
    EXPECT_EQ(ids(0), (std::vector<int>{kCutoff, kModulatorTarget}));
    EXPECT_EQ(engine->CheckRemoveGroupObj(0, 0, 3, BEngine::kRemoveModulatorTargets), 1);
    EXPECT_EQ(ids(0), (std::vector<int>{kCutoff}));
    // Each tuple spoils one argument: group 2 where only 0 and 1 exist, program 1 where the
    // fixture has one instrument, and kind 4. The rows are compared afterwards because a refused
    // call must leave them as they were.
    for (auto [programIdx, groupIdx, kind] : {std::tuple{0, 2, 3}, std::tuple{1, 0, 3}, std::tuple{0, 0, 4}})
        EXPECT_EQ(engine->CheckRemoveGroupObj(programIdx, groupIdx, -1, kind), BEngine::kErrBadIndex);
    EXPECT_EQ(ids(0), (std::vector<int>{kCutoff}));
}

// A reload reads each sample once however many zones share it, of the group asked for or of all;
// what cannot be read again keeps its audio and is reported with its reason.
TEST_F(SourceModeServicesTest, ReloadReadsTheFilesAgainAndKeepsWhatFails)
{
    addWaveZone(0, "shared.wav", 100);
    addWaveZone(1, "shared.wav", 100);
    addWaveZone(1, "own.wav", 100);
    ASSERT_EQ(program->GetZone(0)->GetSample(), program->GetZone(1)->GetSample());
    const std::uint64_t serial = program->GetZone(0)->GetSample()->GetAudioSerial();
    // The new files are longer, 150 frames against 100, so the frame count alone tells which
    // samples were read again.
    dir.write("shared.wav", tessora::test::monoWave16(150));
    dir.write("own.wav", tessora::test::monoWave16(150));

    // Only group 0 is asked for, and 0 means no failures. Zone 1 lies in group 1 but changes as
    // well because it holds the same sample object, while own.wav is used by group 1 alone and
    // keeps its 100 frames.
    EXPECT_EQ(engine->IO_ReloadAllSamples(0, 0, false, false), 0);
    EXPECT_EQ(frames(0), 150);
    EXPECT_EQ(frames(1), 150) << "the zone sharing the sample";
    EXPECT_EQ(frames(2), 100) << "another group";
    EXPECT_NE(program->GetZone(0)->GetSample()->GetAudioSerial(), serial);
    // Frame 149 lies beyond the old 100 frames, so its value can only come from the new file: 149
    // * 37 = 5513, below the wrap at 30000, and 5513 / 32768 is about 0.168.
    const float first = program->GetZone(0)->GetSample()->GetChannelData(0)[149];
    EXPECT_EQ(first, static_cast<float>((149 * 37) % 30000) / 32768.0f);

    dir.write("shared.wav", "not a wave file");
    // Group -1 takes all groups. Two zones share the unreadable file, yet it counts as one
    // failure, and own.wav is still read after all, reaching 150 frames.
    EXPECT_EQ(engine->IO_ReloadAllSamples(0, -1, true, false), 1);
    EXPECT_EQ(frames(0), 150);
    EXPECT_TRUE(program->GetZone(0)->GetSample()->IsAudioLoaded());
    EXPECT_EQ(frames(2), 150);
    EXPECT_EQ(engine->sampleReloadFailures.load(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("unsupported format"), std::string::npos) << messages[0];
    EXPECT_EQ(engine->IO_ReloadAllSamples(5, -1, false, false), 0) << "no instrument";
}

// The streamed samples are those of groups playing from disk and those marked streamed; a name
// picks one file.
TEST_F(SourceModeServicesTest, StreamingReloadTakesTheStreamedSamples)
{
    addWaveZone(0, "a.wav", 10);
    addWaveZone(0, "b.wav", 10);
    addWaveZone(1, "c.wav", 10);
    group(0).srcMode.mode = Src::srcDFD;
    // Group 1 is not set to play from disk, so this mark on the sample itself is what brings c.wav
    // into the streaming reload.
    program->GetZone(2)->GetSample()->dfdSetting = 1;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        dir.write(name, tessora::test::monoWave16(20));

    // a.wav is streamed too and its file has changed, but it keeps 10 frames because the name
    // selects b.wav alone.
    engine->IO_ReloadStreamingSamples(tessora::test::pathOf(dir / "b.wav"), 0);
    EXPECT_EQ(frames(0), 10);
    EXPECT_EQ(frames(1), 20);
    // A default-constructed name selects no single file, so all streamed samples are read, by
    // group mode and by mark alike.
    engine->IO_ReloadStreamingSamples(BFileName(), 0);
    EXPECT_EQ(frames(0), 20);
    EXPECT_EQ(frames(2), 20);
}

// Which note values count as following the tempo, for one instrument and across the multi.
TEST_F(SourceModeServicesTest, NoteValuesActiveWhereASyncedValueIsInUse)
{
    // active is the answer expected with the groups included, withoutGroups the one with them left
    // out. A value held by a group gives true and false; one held by the program itself gives true
    // for both.
    struct Case {
        const char* name;
        std::function<void(BProgram&)> make;
        bool active;
        bool withoutGroups;
    };
    // The cases capture this lambda by reference, so it has to stay in scope for as long as they
    // are run.
    auto sync = [](BNoteValue& nv) { nv.synchronised = true; };
    const Case cases[] = {
        {"nothing synchronised", [](BProgram&) {}, false, false},
        {"machine speed",
         [&](BProgram& p) {
             p.GetGroup(1)->srcMode.mode = Src::srcTimeMachine;
             sync(p.GetGroup(1)->srcMode.speedNote);
         },
         true, false},
        {"speed of the sampler", [&](BProgram& p) { sync(p.GetGroup(1)->srcMode.speedNote); }, true, false},
        {"speed locked to the zones", [&](BProgram& p) { p.GetGroup(1)->srcMode.zoneLockedSpeed = true; }, true, false},
        {"LFO in use",
         [&](BProgram& p) {
             BParInternalMod* mod = p.GetGroup(0)->intMods.Create(3);
             mod->kind = BParInternalMod::kindLFO;
             aim(*mod, {{kVolume}});
             sync(mod->lfoFreqNote);
         },
         true, false},
        {"LFO without rows",
         [&](BProgram& p) {
             // Same modulator as in the case before but with no target rows, which alone turns the
             // answer to false.
             BParInternalMod* mod = p.GetGroup(0)->intMods.Create(3);
             mod->kind = BParInternalMod::kindLFO;
             sync(mod->lfoFreqNote);
         },
         false, false},
        {"envelope attack",
         [&](BProgram& p) {
             BParInternalMod* mod = p.GetGroup(0)->intMods.Create(3);
             mod->kind = BParInternalMod::kindEnvelope;
             aim(*mod, {{kVolume}});
             sync(mod->env.envAHDSR.noteAttack);
         },
         true, false},
        {"send delay",
         [&](BProgram& p) {
             BParFX* fx = p.sendFXPars.Create(2);
             fx->effectType = BParFX::typeDelay;
             sync(fx->delay.noteValue_time);
         },
         true, true},
        {"chorus of an insert bus",
         [&](BProgram& p) {
             BParFX* fx = p.GetInsertBus(4)->fxParams.Create(0);
             fx->effectType = BParFX::typeChorus;
             sync(fx->chorus.noteValue_speed);
         },
         false, false}, // the numbered insert buses rebuild with their groups
        {"a chorus value in a reverb slot",
         [&](BProgram& p) {
             // The chorus values can be set whatever the effect type is. Only those belonging to
             // the type in the slot count, so a synced chorus speed under a reverb is ignored.
             BParFX* fx = p.GetMainBus()->fxParams.Create(0);
             fx->effectType = BParFX::typeReverb;
             sync(fx->chorus.noteValue_speed);
         },
         false, false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh program, removed at the end of the pass, so no synced value
        // carries over. Program 0 has none of its own, which leaves the engine-wide flag to depend
        // on this program alone.
        ASSERT_EQ(engine->GetBank()->NewProgram(128), BBank::Result::ok) << c.name;
        BProgram& other = *engine->GetProgram(128);
        // The cases address groups 0 and 1 directly, so both must exist before make runs.
        while (other.GetNumGroups() < 2)
            ASSERT_GE(other.AddGroup(-1, nullptr, false), 0);
        c.make(other);
        EXPECT_EQ(other.AnyNoteValuesActive(false), c.active) << c.name;
        EXPECT_EQ(other.AnyNoteValuesActive(true), c.withoutGroups) << c.name;
        // The engine's flag is a stored result, so it is recomputed before it is read. The false
        // cases that follow true ones also show that recomputing clears it.
        engine->RecomputeNoteValuesActive();
        EXPECT_EQ(engine->noteValuesActive.load(), c.active) << c.name << ", instrument of slot 1";
        engine->GetBank()->RemoveProgram(128);
    }
}

// Only a machine group that is not locked yet changes.
TEST_F(SourceModeServicesTest, ZoneLockedSpeedOnlyForMachinesNotLockedYet)
{
    Src& src = group(0).srcMode;
    src.speed = 0.25f;
    engine->ConvertNVSpeedToZoneLocked(0, 0);
    EXPECT_FALSE(src.zoneLockedSpeed) << "the sampler has no speed";
    src.mode = Src::srcBeatMachine;
    // The speed is now tempo-synchronised, so the conversion has something to undo: afterwards the
    // sync is off and the speed stands at 1.0.
    src.speedNote.setNoteValue2(9, src.speed);
    engine->ConvertNVSpeedToZoneLocked(0, 0);
    EXPECT_TRUE(src.zoneLockedSpeed);
    EXPECT_FALSE(src.speedNote.synchronised);
    EXPECT_EQ(src.speed, 1.0f);
    // A value other than the 1.0 left by the first conversion, so a second one that touched the
    // speed would show.
    src.speed = 0.5f;
    engine->ConvertNVSpeedToZoneLocked(0, 0);
    EXPECT_EQ(src.speed, 0.5f) << "already locked";
    // Neither group 7 nor program 3 exists; these calls only have to return without effect.
    engine->ConvertNVSpeedToZoneLocked(0, 7);
    engine->ConvertNVSpeedToZoneLocked(3, 0);
}

using DetachedTM3Test = tessora::test::DetachedProgramTest<0>;

// An instrument being loaded has no engine: the budget is adapted without a suspension.
TEST_F(DetachedTM3Test, BudgetCountsTheProGroupsByTheirHQMode)
{
    // Three groups on top of the existing one give indices 0 to 3.
    for (int g = 0; g < 3; ++g)
        ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    program->GetGroup(0)->srcMode.mode = Src::srcTimeMachinePro;
    program->GetGroup(1)->srcMode.mode = Src::srcTimeMachinePro;
    program->GetGroup(1)->srcMode.flag537 = true;
    program->GetGroup(2)->srcMode.mode = Src::srcTimeMachinePro;
    // Group 3 has the flag but not the pro mode, so it counts in neither number. Groups 0 and 2
    // make the 2 without the flag, group 1 the 1 with it.
    program->GetGroup(3)->srcMode.flag537 = true;
    // Writing the modes directly adapts nothing; this single call accounts for the one adaptation
    // counted below.
    program->adaptTM3Resources();
    EXPECT_EQ(program->tm3ResourceManager->getNumGroups(false), 2);
    EXPECT_EQ(program->tm3ResourceManager->getNumGroups(true), 1);
    EXPECT_EQ(program->tm3ResourceManager->getNumAdaptations(), 1u);
}

} // namespace

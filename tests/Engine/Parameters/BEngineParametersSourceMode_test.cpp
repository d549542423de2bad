// The source-mode selectors and machine switches 528..541 through the dispatchers on the small
// instrument of the dispatcher fixture, with real WAVE files in a temporary folder: raw answers in
// every representation, the wavetable-only tags, the writes and their rebuilds, the zone-locked
// speed, and the mode change with its refusal, target removal, sample reload, analyses and
// time-machine-pro budget; writes from a running audio thread.

#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"
#include "Engine/Machine/TM3ResourceManager.h"

#include "../AudioThreadRunner.h"
#include "../BEngineParametersFixture.h"
#include "FileNameText.h"
#include "../SampleObjPoolScope.h"
#include "TestSupport.h"
#include "../WaveTestSupport.h"
#include "../WaveZoneTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tessora::test::params;
using Src = BParSrcMode;

constexpr int kMode = 528;
constexpr int kSpeedUnit = 532;
constexpr int kInternalTrigger = 533;
constexpr int kGrainSize = 534;
constexpr int kHQMode = 537;
constexpr int kWarpMode = 539;
constexpr int kWavetableQuality = 540;
constexpr int kReverse = 483;

class BEngineParameterSourceModeTest : public tessora::test::WaveZoneTest<BEngineParametersTest> {
protected:
    // The block tables of the samples that a reload leaves streaming come from it.
    tessora::test::PoolScope samplePool;

    // A zone of group g with a sample of a file that cannot stream (held only in memory).
    BZone& addNonStreamingZone(int g)
    {
        const int z = program->AddZone(g, nullptr);
        EXPECT_GE(z, 0);
        BSample* sample = BSamplePool::AcquireSample(tessora::test::pathOf(dir / "loop.rx2"));
        const float audio[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        EXPECT_TRUE(sample->SetAudioF32(audio, 4, 1, 44100));
        OV::GP::AutoLock<OV::GP::ReadWriteLock> lock(BSamplePool::poolLock,
                                                     OV::GP::AutoLock<OV::GP::ReadWriteLock>::Kind::Write);
        BSamplePool::AttachSample(*program->GetZone(z), sample->GetSamplePoolItem(), nullptr);
        return *program->GetZone(z);
    }
    // Internal modulator m of group g aimed at the target ids given.
    BParInternalMod& addMod(int g, int m, const std::vector<int>& targets)
    {
        BParInternalMod* mod = group(g).intMods.Create(m);
        EXPECT_NE(mod, nullptr);
        mod->kind = BParInternalMod::kindLFO;
        mod->targetList.count = static_cast<int>(targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i)
            mod->targetList.targets[i].targetId = targets[i];
        return *mod;
    }
    std::vector<int> targetIds(int g, int m)
    {
        std::vector<int> ids;
        if (const BParInternalMod* mod = group(g).intMods.Get(m))
            for (int r = 0; r < mod->targetList.GetCount(); ++r)
                ids.push_back(mod->targetList.targets[r].targetId);
        return ids;
    }
    void selectOnly(std::initializer_list<int> edited)
    {
        for (int g = 0; g < kNumGroups; ++g)
            group(g).selectedForEdit = false;
        for (int g : edited)
            group(g).selectedForEdit = true;
    }
    std::uint32_t reloads() const { return engine->sampleReloadPasses.load(); }
    std::uint32_t adaptations() const { return program->tm3ResourceManager->getNumAdaptations(); }
};

// Every tag answers its stored field raw in the numeric representations and an empty text when
// asked for one; 532 derives the unit, 533 negates the slice auto-play flag.
TEST_F(BEngineParameterSourceModeTest, ReadsTheStoredFieldsRaw)
{
    struct Row {
        int tag;
        std::function<void(Src&)> store;
        int expected;
    };
    const Row rows[] = {
        {kMode, [](Src& s) { s.mode = Src::srcTimeMachine2; }, 6},
        {529, [](Src& s) { s.hiQuality = false; }, 0},
        {530, [](Src& s) { s.dcFilter = true; }, 1},
        {531, [](Src& s) { s.legato = true; }, 1},
        {kSpeedUnit, [](Src& s) { s.zoneLockedSpeed = true; }, 22},
        {kSpeedUnit, [](Src& s) { s.speedNote.setNoteValue2(7, s.speed); }, 7},
        {kSpeedUnit, [](Src&) {}, 0},
        {kInternalTrigger, [](Src& s) { s.sliceAutoPlay = true; }, 0},
        {kInternalTrigger, [](Src& s) { s.sliceAutoPlay = false; }, 1},
        {kGrainSize, [](Src& s) { s.analysisGrainSize = 3; }, 3},
        {535, [](Src& s) { s.transientCopy = true; }, 1},
        {536, [](Src& s) { s.sp1200Filter = 4; }, 4},
        {kHQMode, [](Src& s) { s.flag537 = true; }, 1},
        {538, [](Src& s) { s.flag538 = false; }, 0},
        {541, [](Src& s) { s.wavetableFlag = true; }, 1},
    };
    for (const Row& row : rows) {
        src(1).ResetParameters();
        row.store(src(1));
        for (Rep rep : {kNat, kUni, kExists}) {
            const BParVal v = get(0, row.tag, rep, 0, 1, 0);
            const int answer = row.tag == kMode || row.tag == kSpeedUnit || row.tag == kGrainSize || row.tag == 536
                                   ? v.GetI()
                                   : static_cast<int>(v.GetB());
            EXPECT_EQ(answer, row.expected) << row.tag << " rep " << rep;
        }
        EXPECT_EQ(text(get(0, row.tag, kText, 0, 1, 0)), "") << row.tag;
    }
}

// The warp mode and wavetable quality exist only in the wavetable mode; elsewhere they are missing.
TEST_F(BEngineParameterSourceModeTest, WavetableTagsAnswerOnlyInTheWavetableMode)
{
    src(2).wavetableSel1 = 7;
    src(2).wavetableSel2 = 3;
    for (int mode : {Src::srcSampler, Src::srcTimeMachine, Src::srcDFD})
        for (int tag : {kWarpMode, kWavetableQuality}) {
            src(2).mode = mode;
            EXPECT_EQ(get(0, tag, kNat, 0, 2, 0).GetI(), 0) << tag << " mode " << mode;
            EXPECT_FALSE(get(0, tag, kExists, 0, 2, 0).GetB()) << tag << " mode " << mode;
            EXPECT_EQ(text(get(0, tag, kText, 0, 2, 0)), "") << tag << " mode " << mode;
        }
    src(2).mode = Src::srcWavetable;
    EXPECT_EQ(get(0, kWarpMode, kNat, 0, 2, 0).GetI(), 7);
    EXPECT_EQ(get(0, kWavetableQuality, kUni, 0, 2, 0).GetI(), 3);
    EXPECT_TRUE(get(0, kWarpMode, kExists, 0, 2, 0).GetB());
    EXPECT_EQ(text(get(0, kWarpMode, kText, 0, 2, 0)), "");
    // Missing groups and instruments, and the instrument level, store and answer nothing.
    EXPECT_EQ(get(0, kMode, kNat, 0, kNumGroups, 0).GetI(), 0);
    EXPECT_EQ(get(1, kMode, kNat, 0, 0, 0).GetI(), 0);
    EXPECT_EQ(set(0, kMode, kNat, BParVal(3), 0, kNumGroups, 0), 0);
    EXPECT_EQ(set(0, kMode, kNat, BParVal(3), 0, -1, 0), 0);
    for (int g : {0, 1, 3})
        EXPECT_EQ(src(g).mode, Src::srcSampler) << g;
}

// The switches and selectors store raw values and rebuild the group; a tag in a mode without its
// machine stores nothing (539 and 540 then skip the rebuild, 537 does not).
TEST_F(BEngineParameterSourceModeTest, WritesStoreAndRebuild)
{
    struct Row {
        const char* name;
        int tag;
        int mode;
        BParVal value;
        std::function<int(const Src&)> field;
        int expected;
        bool rebuild;
    };
    const Row rows[] = {
        {"high quality", 529, Src::srcTimeMachine, BParVal(false), [](const Src& s) { return int(s.hiQuality); }, 0, true},
        {"DC filter", 530, Src::srcToneMachine, BParVal(true), [](const Src& s) { return int(s.dcFilter); }, 1, true},
        {"legato", 531, Src::srcBeatMachine, BParVal(true), [](const Src& s) { return int(s.legato); }, 1, true},
        {"transient copy", 535, Src::srcTimeMachine2, BParVal(true), [](const Src& s) { return int(s.transientCopy); }, 1, true},
        {"S1200 filter", 536, Src::srcS1200Machine, BParVal(5), [](const Src& s) { return s.sp1200Filter; }, 5, true},
        {"keep formants", 538, Src::srcTimeMachinePro, BParVal(false), [](const Src& s) { return int(s.flag538); }, 0, true},
        {"inharmonic", 541, Src::srcWavetable, BParVal(true), [](const Src& s) { return int(s.wavetableFlag); }, 1, true},
        {"grain size", kGrainSize, Src::srcTimeMachine, BParVal(4), [](const Src& s) { return s.analysisGrainSize; }, 4, true},
        {"warp mode", kWarpMode, Src::srcWavetable, BParVal(13), [](const Src& s) { return s.wavetableSel1; }, 13, true},
        {"quality", kWavetableQuality, Src::srcWavetable, BParVal(1), [](const Src& s) { return s.wavetableSel2; }, 1, true},
        {"warp mode, sampler", kWarpMode, Src::srcSampler, BParVal(13), [](const Src& s) { return s.wavetableSel1; }, 0, false},
        {"quality, time machine", kWavetableQuality, Src::srcTimeMachine, BParVal(0), [](const Src& s) { return s.wavetableSel2; }, 2, false},
        {"HQ mode, sampler", kHQMode, Src::srcSampler, BParVal(true), [](const Src& s) { return int(s.flag537); }, 0, true},
        {"speed unit, sampler", kSpeedUnit, Src::srcSampler, BParVal(9), [](const Src& s) { return s.speedNote.GetNoteValue(); }, 0, true},
        {"speed unit, from disk", kSpeedUnit, Src::srcDFD, BParVal(22), [](const Src& s) { return int(s.zoneLockedSpeed); }, 0, true},
    };
    // A rebuild activates the templates of the effect slots.
    for (int g = 0; g < 2; ++g)
        ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeCompressor, 0, g), BEngine::kOk);
    for (const Row& row : rows) {
        src(1).ResetParameters();
        src(1).mode = row.mode;
        clearRebuildMarks();
        ASSERT_EQ(set(0, row.tag, kNat, row.value, 0, 1, 0), 0);
        EXPECT_EQ(row.field(src(1)), row.expected) << row.name;
        EXPECT_EQ(rebuilt(1), row.rebuild) << row.name;
        EXPECT_FALSE(rebuilt(0)) << row.name << ": only the addressed group";
    }
}

// 533 stores the negation in every edited group and marks the scripts changed; reading gives the
// written value back.
TEST_F(BEngineParameterSourceModeTest, InternalTriggerSpreadsAsTheNegatedAutoPlay)
{
    selectOnly({0, 2});
    ASSERT_EQ(set(0, kInternalTrigger, kNat, BParVal(true), 0, 2, 0, false), 0);
    EXPECT_FALSE(src(0).sliceAutoPlay);
    EXPECT_TRUE(src(1).sliceAutoPlay) << "not edited";
    EXPECT_FALSE(src(2).sliceAutoPlay);
    EXPECT_TRUE(get(0, kInternalTrigger, kNat, 0, 0, 0).GetB());
}

// 532 = 22 locks the speed to the zones; 532 = 9 afterwards clears the lock and synchronises the
// speed to unit 9 over the group's reference length. The engine's note-values flag follows.
TEST_F(BEngineParameterSourceModeTest, SpeedUnitLocksToTheZonesAndBack)
{
    addWaveZone(1, "ref.wav", 22050);
    src(1).mode = Src::srcTimeMachine;
    src(1).speed = 0.5f;
    ASSERT_EQ(set(0, kSpeedUnit, kNat, BParVal(22), 0, 1, 0), 0);
    EXPECT_TRUE(src(1).zoneLockedSpeed);
    EXPECT_EQ(src(1).speed, 1.0f);
    EXPECT_EQ(get(0, kSpeedUnit, kNat, 0, 1, 0).GetI(), 22);
    EXPECT_TRUE(engine->noteValuesActive.load()) << "a speed locked to the zones follows the tempo too";

    ASSERT_EQ(set(0, kSpeedUnit, kNat, BParVal(9), 0, 1, 0), 0);
    EXPECT_FALSE(src(1).zoneLockedSpeed);
    EXPECT_TRUE(src(1).speedNote.synchronised);
    EXPECT_EQ(get(0, kSpeedUnit, kNat, 0, 1, 0).GetI(), 9);
    EXPECT_FLOAT_EQ(src(1).speedNote.referenceLengthMs, 500.0f) << "half a second of the zone";
    EXPECT_TRUE(engine->noteValuesActive.load());

    ASSERT_EQ(set(0, kSpeedUnit, kNat, BParVal(0), 0, 1, 0), 0);
    EXPECT_FALSE(src(1).speedNote.synchronised);
    EXPECT_FALSE(engine->noteValuesActive.load());
}

// A switch to playing from disk is refused, without reload, for a group with a sample that cannot
// stream or, while the group is edited, with a purged zone.
TEST_F(BEngineParameterSourceModeTest, SwitchToDiskIsRefusedForSamplesThatCannotStream)
{
    struct Row {
        const char* name;
        std::function<void()> prepare;
        bool edited;
        int expected;
    };
    const Row rows[] = {
        {"a file that cannot stream", [this] { addNonStreamingZone(1); }, true, Src::srcTimeMachine},
        {"a purged zone of an edited group", [this] { addWaveZone(1, "p.wav", 64).purged = true; }, true, Src::srcTimeMachine},
        {"a purged zone, group not edited", [this] { addWaveZone(1, "q.wav", 64).purged = true; }, false, Src::srcDFD},
        {"streamable WAVE files only", [this] { addWaveZone(1, "s.wav", 64); }, true, Src::srcDFD},
    };
    for (const Row& row : rows) {
        while (program->GetNumZones() > 0) {
            BSamplePool::ClearSample(*program->GetZone(0));
            program->RemoveZone(0);
        }
        row.prepare();
        addMod(1, 0, {2, 12});
        src(1).mode = Src::srcTimeMachine;
        group(1).selectedForEdit = row.edited;
        const std::uint32_t before = reloads();
        ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcDFD), 0, 1, 0), 0);
        EXPECT_EQ(src(1).mode, row.expected) << row.name;
        EXPECT_EQ(reloads(), before + (row.expected == Src::srcDFD ? 1u : 0u)) << row.name;
        // The unchanged machine mode still drops its machine targets.
        EXPECT_EQ(targetIds(1, 0), (std::vector<int>{2})) << row.name;
    }
}

// Out of playing from disk for three edited groups reloads the instrument's samples once, after the
// loop: the files' new contents arrive; a file that went keeps its sample and is reported.
TEST_F(BEngineParameterSourceModeTest, LeavingDiskReloadsAllSamplesOnce)
{
    for (int g = 0; g < 3; ++g) {
        addWaveZone(g, "g" + std::to_string(g) + ".wav", 100);
        src(g).mode = Src::srcDFD;
    }
    addWaveZone(3, "g3.wav", 100);
    selectOnly({0, 1, 2});
    for (int g = 0; g < 3; ++g)
        dir.write("g" + std::to_string(g) + ".wav", tessora::test::monoWave16(200));
    std::filesystem::remove(dir / "g2.wav");
    dir.write("g3.wav", tessora::test::monoWave16(300));

    const std::uint32_t before = reloads();
    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcSampler), 0, 1, 0, false), 0);
    EXPECT_EQ(reloads(), before + 1);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(src(g).mode, Src::srcSampler) << g;
    EXPECT_EQ(program->GetZone(0)->GetSample()->numFrames, 200);
    EXPECT_EQ(program->GetZone(1)->GetSample()->numFrames, 200);
    EXPECT_EQ(program->GetZone(2)->GetSample()->numFrames, 100) << "the file went: the old audio stays";
    EXPECT_TRUE(program->GetZone(2)->GetSample()->IsAudioLoaded());
    EXPECT_EQ(program->GetZone(3)->GetSample()->numFrames, 300) << "every group's samples with a spread write";
    EXPECT_EQ(engine->sampleReloadFailures.load(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("g2.wav"), std::string::npos) << messages[0];

    // Into playing from disk with bThisObjectOnly: only that group's samples.
    dir.write("g0.wav", tessora::test::monoWave16(50));
    dir.write("g1.wav", tessora::test::monoWave16(50));
    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcDFD), 0, 1, 0, true), 0);
    EXPECT_EQ(reloads(), before + 2);
    EXPECT_EQ(program->GetZone(1)->GetSample()->numFrames, 50);
    EXPECT_EQ(program->GetZone(0)->GetSample()->numFrames, 200);
    // No switch into or out of disk: no reload.
    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcDFD), 0, 1, 0, true), 0);
    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcTimeMachine), 0, 0, 0, true), 0);
    EXPECT_EQ(reloads(), before + 2);
    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcTimeMachine), 0, 1, 0, true), 0);
    EXPECT_EQ(reloads(), before + 3) << "leaving disk";
}

// Leaving a machine mode removes the targets only it offers: to a mode without a machine the
// source targets 10..17, to another machine the machine targets 11..15; from the sampler nothing.
TEST_F(BEngineParameterSourceModeTest, ModeChangeRemovesTheOldModesTargets)
{
    struct Row {
        int from;
        int to;
        std::vector<int> left;
    };
    const std::vector<int> all = {2, 10, 11, 15, 16, 17, 18};
    const Row rows[] = {
        {Src::srcTimeMachine, Src::srcSampler, {2, 18}},
        {Src::srcTimeMachine, Src::srcTimeMachine2, {2, 10, 16, 17, 18}},
        {Src::srcWavetable, Src::srcDFD, {2, 18}},
        {Src::srcSampler, Src::srcTimeMachine, all},
        {Src::srcDFD, Src::srcSampler, all},
    };
    for (const Row& row : rows) {
        group(1).intMods.ClearAll();
        addMod(1, 0, all);
        addMod(1, 1, {12});
        src(1).mode = row.from;
        ASSERT_EQ(set(0, kMode, kNat, BParVal(row.to), 0, 1, 0), 0);
        EXPECT_EQ(src(1).mode, row.to);
        EXPECT_EQ(targetIds(1, 0), row.left) << row.from << " -> " << row.to;
        EXPECT_EQ(group(1).intMods.Get(1) == nullptr, row.from == Src::srcTimeMachine || row.from == Src::srcWavetable)
            << "a modulator left without rows goes";
    }
    // A mode outside 0..9 names no source: nothing changes.
    src(1).mode = Src::srcBeatMachine;
    ASSERT_EQ(set(0, kMode, kNat, BParVal(10), 0, 1, 0), 0);
    EXPECT_EQ(src(1).mode, Src::srcBeatMachine);
}

// Switching to the pro machine reallocates its budget once; switching to it again does not, but
// removes the machine targets again. Its HQ switch reallocates only when it changes.
TEST_F(BEngineParameterSourceModeTest, ProMachineBudgetFollowsItsGroups)
{
    const std::uint32_t before = adaptations();
    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcTimeMachinePro), 0, 1, 0), 0);
    EXPECT_EQ(adaptations(), before + 1);
    EXPECT_EQ(program->tm3ResourceManager->getNumGroups(false), 1);
    addMod(1, 0, {2, 13});
    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcTimeMachinePro), 0, 1, 0), 0);
    EXPECT_EQ(adaptations(), before + 1);
    EXPECT_EQ(targetIds(1, 0), (std::vector<int>{2}));

    ASSERT_EQ(set(0, kHQMode, kNat, BParVal(true), 0, 1, 0), 0);
    ASSERT_EQ(set(0, kHQMode, kNat, BParVal(true), 0, 1, 0), 0);
    EXPECT_EQ(adaptations(), before + 2);
    EXPECT_TRUE(src(1).flag537);
    EXPECT_EQ(program->tm3ResourceManager->getNumGroups(true), 1);
    EXPECT_EQ(program->tm3ResourceManager->getNumGroups(false), 0);

    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcSampler), 0, 1, 0), 0);
    EXPECT_EQ(adaptations(), before + 3);
    EXPECT_EQ(program->tm3ResourceManager->getNumGroups(true), 0) << "none left: released";
}

// After a mode change each edited group gets the analysis data its new mode lacks, computed only
// when lacking; beat-machine zones get a fixed grid; the zone-locked flag goes in machine modes.
TEST_F(BEngineParameterSourceModeTest, FollowUpComputesWhatTheNewModeLacks)
{
    BSample& s0 = *addWaveZone(0, "a.wav", 4410).GetSample();
    BSample& s1 = *addWaveZone(1, "b.wav", 4410).GetSample();
    selectOnly({0, 1});
    src(0).zoneLockedSpeed = src(1).zoneLockedSpeed = true;

    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcToneMachine), 0, 1, 0, false), 0);
    EXPECT_TRUE(s0.HasBaseCycles());
    EXPECT_TRUE(s1.HasBaseCycles());
    EXPECT_FALSE(src(0).zoneLockedSpeed);
    EXPECT_FALSE(src(1).zoneLockedSpeed);
    const std::uint32_t passes = program->numAnalysisPasses;
    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcTimeMachine), 0, 1, 0, false), 0);
    EXPECT_EQ(program->numAnalysisPasses, passes) << "the base cycles exist";

    src(1).analysisGrainSize = 2;
    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcTimeMachine2), 0, 1, 0), 0);
    EXPECT_TRUE(s1.PitchMarksValid(2));
    EXPECT_FALSE(s1.PitchMarksValid(0));
    ASSERT_EQ(set(0, kGrainSize, kNat, BParVal(4), 0, 1, 0), 0);
    EXPECT_TRUE(s1.PitchMarksValid(4)) << "a new grain size in time machine 2 finds its marks";

    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcWavetable), 0, 1, 0), 0);
    EXPECT_TRUE(s1.HasWavetables());
    EXPECT_FALSE(s0.HasWavetables()) << "group 0 was not written";

    ASSERT_EQ(set(0, kMode, kNat, BParVal(Src::srcBeatMachine), 0, 1, 0), 0);
    EXPECT_EQ(program->GetZone(1)->gridMode, BZone::gridModeFixed);
    EXPECT_EQ(program->GetZone(0)->gridMode, BZone::gridModeNone);
}

// The reverse switch reloads the instrument's streamed samples (groups playing from disk), and
// only those; a running audio thread meanwhile neither blocks the reload nor is blocked by it.
TEST_F(BEngineParameterSourceModeTest, ReverseReloadsTheStreamedSamples)
{
    addWaveZone(0, "disk.wav", 100);
    addWaveZone(1, "memory.wav", 100);
    src(0).mode = Src::srcDFD;
    dir.write("disk.wav", tessora::test::monoWave16(120));
    dir.write("memory.wav", tessora::test::monoWave16(120));
    {
        tessora::test::AudioThreadRunner audio(*engine);
        ASSERT_EQ(set(0, kReverse, kNat, BParVal(true), 0, 1, 0), 0);
    }
    EXPECT_TRUE(group(1).reverse);
    EXPECT_EQ(program->GetZone(0)->GetSample()->numFrames, 120);
    EXPECT_EQ(program->GetZone(1)->GetSample()->numFrames, 100);
}

// From the audio thread, under the real-time guard: the mode change, the HQ switch and the reverse
// reload are not applied; the speed unit, the wavetable selectors and the flags are.
TEST_F(BEngineParameterSourceModeTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    addWaveZone(1, "ref.wav", 4410);
    src(1).mode = Src::srcWavetable;
    src(2).mode = Src::srcDFD;
    src(3).mode = Src::srcTimeMachinePro;
    dir.write("ref.wav", tessora::test::monoWave16(200));
    const std::uint32_t before = reloads();
    onAudioThread(*engine, [&] {
        auto write = [&](int tag, BParVal v, int g) {
            engine->IO_SetEnginePar(0, tagOf(tag), kNat, v, 0, g, 0, true, true, true);
            engine->IO_GetEnginePar(0, tagOf(tag), kText, 0, g, 0);
        };
        write(kMode, BParVal(Src::srcSampler), 2);
        write(kHQMode, BParVal(true), 3);
        write(kSpeedUnit, BParVal(22), 1);
        write(kSpeedUnit, BParVal(5), 1);
        write(kWarpMode, BParVal(4), 1);
        write(kInternalTrigger, BParVal(true), 1);
        write(kReverse, BParVal(true), 2);
    });
    EXPECT_EQ(src(2).mode, Src::srcDFD);
    EXPECT_FALSE(src(3).flag537);
    EXPECT_TRUE(group(2).reverse);
    EXPECT_EQ(reloads(), before);
    EXPECT_EQ(src(1).speedNote.GetNoteValue(), 5);
    EXPECT_EQ(src(1).wavetableSel1, 4);
    EXPECT_FALSE(src(1).sliceAutoPlay);
    EXPECT_TRUE(engine->noteValuesActive.load());
}

} // namespace

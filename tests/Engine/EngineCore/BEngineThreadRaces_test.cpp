// Structural edits and shared values while another thread renders: each case runs Process in a
// loop on the engine's own audio thread and edits from the test's thread, so the address and
// thread sanitizers see any edit the audio side can observe half done.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Voice/BEngineLevels.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Effect/BEffectBase.h"

#include "../AudioThreadRunner.h"
#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

using tessora::test::AudioThreadRunner;

constexpr int kPerSlot = BBank::kProgramsPerSlot;

class EngineThreadRacesTest : public tessora::test::OneInstrumentEngineTest {
protected:
    BBank& bank() { return *engine->GetBank(); }
    BProgramContainer& slot(int s) { return *engine->GetContainer(s); }
    std::vector<std::int16_t> list(int s) { return slot(s).programList; }
};

// Adding instruments to slots 1..63 while the audio thread walked the slots' instrument lists
// freed a list under HandleSlots (heap-use-after-free).
TEST_F(EngineThreadRacesTest, InstrumentsComeAndGoInEverySlotWhileAudioRuns)
{
    AudioThreadRunner audio(*engine);
    for (int s = 1; s < BBank::kNumSlots; ++s)
        ASSERT_EQ(bank().NewProgram(s * kPerSlot + s % 3), BBank::Result::ok) << s;
    for (int s = 1; s < BBank::kNumSlots; ++s) {
        EXPECT_EQ(slot(s).kind, BProgramContainer::kSingle) << s;
        EXPECT_EQ(list(s), std::vector<std::int16_t>{static_cast<std::int16_t>(s % 3)}) << s;
        EXPECT_GT(slot(s).mixBuffers[0].numChannels, 0) << "a filled slot has its partition's buffers";
    }
    for (int s = 1; s < BBank::kNumSlots; ++s)
        ASSERT_EQ(bank().RemoveProgram(s * kPerSlot + s % 3), BBank::Result::ok) << s;
    for (int s = 1; s < BBank::kNumSlots; ++s) {
        EXPECT_EQ(slot(s).kind, BProgramContainer::kEmpty) << s;
        EXPECT_TRUE(list(s).empty()) << s;
    }
    EXPECT_EQ(slot(0).kind, BProgramContainer::kSingle) << "the playing slot was never touched";
}

TEST_F(EngineThreadRacesTest, AnInstrumentBankGrowsAndEmptiesWhileAudioRuns)
{
    AudioThreadRunner audio(*engine);
    const int base = 5 * kPerSlot;
    ASSERT_EQ(bank().NewProgramContainer(5), BBank::Result::ok);
    std::vector<std::int16_t> expected;
    // Enough instruments for the list to move to new storage several times.
    for (int p = 0; p < 40; ++p) {
        ASSERT_EQ(bank().NewProgram(base + p), BBank::Result::ok) << p;
        expected.push_back(static_cast<std::int16_t>(p));
    }
    ASSERT_EQ(bank().ResetProgram(base + 100), BBank::Result::ok) << "a free index gets a new instrument";
    expected.push_back(100);
    ASSERT_EQ(bank().ResetProgram(base + 3), BBank::Result::ok) << "an existing one is reset in place";
    for (int p = 0; p < 40; p += 2) {
        ASSERT_EQ(bank().RemoveProgram(base + p), BBank::Result::ok) << p;
        expected.erase(std::find(expected.begin(), expected.end(), static_cast<std::int16_t>(p)));
    }
    EXPECT_EQ(slot(5).kind, BProgramContainer::kBank);
    EXPECT_EQ(list(5), expected);
    EXPECT_NE(engine->GetProgram(base + 3), nullptr);
    EXPECT_EQ(engine->GetProgram(base + 2), nullptr);

    // A free index of an empty slot makes a single-instrument slot, as NewProgram does.
    ASSERT_EQ(bank().ResetProgram(7 * kPerSlot), BBank::Result::ok);
    EXPECT_EQ(slot(7).kind, BProgramContainer::kSingle);

    ASSERT_EQ(bank().RemoveProgramContainer(5), BBank::Result::ok);
    EXPECT_EQ(slot(5).kind, BProgramContainer::kEmpty);
    EXPECT_TRUE(list(5).empty());
    EXPECT_EQ(engine->GetProgram(base + 3), nullptr);
}

// A new zone was published before its group index, the group's zone count and reference zone
// were set, so the audio side could see a zone list longer than the groups' counts.
TEST_F(EngineThreadRacesTest, ANewZoneIsCompleteWhenTheAudioSideSeesIt)
{
    ASSERT_EQ(program->GetNumZones(), 0);
    BGroup* group = program->GetGroup(0);
    ASSERT_NE(group, nullptr);
    std::atomic<int> inconsistent{0};
    // What the note dispatch reads of a zone and its group.
    AudioThreadRunner audio(*engine, [&] {
        const int n = program->GetNumZones();
        if (n == 0)
            return;
        const BZone* last = program->zones[static_cast<std::size_t>(n - 1)];
        if (group->zoneCount != n || last->groupIdx != 0 || group->referenceZoneIdx != 0)
            inconsistent.fetch_add(1);
    });
    for (int z = 0; z < 40; ++z)
        ASSERT_EQ(program->AddZone(0, engine->GetJobManager()), z);
    audio.Stop();
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_EQ(group->zoneCount, 40);
    EXPECT_TRUE(program->zones[0]->isReferenceZone);
    EXPECT_FALSE(program->zones[1]->isReferenceZone);
}

class EngineEffectRacesTest : public EngineThreadRacesTest {
protected:
    static int runningType(const BInsertBus& bus, int slot)
    {
        const BEffectBase* effect = bus.GetRunningEffect(slot);
        return effect != nullptr ? effect->GetEffectType() : BParFX::typeNone;
    }
    static int blockType(const BInsertBus& bus, int slot)
    {
        const BParFX* par = bus.fxParams.Get(slot);
        return par != nullptr ? par->effectType : BParFX::typeNone;
    }
};

// The blocks of a bus were shifted one pointer at a time while ApplyFX read them.
TEST_F(EngineEffectRacesTest, ReorderingAChainWhileAudioRunsMovesBlocksAndObjectsTogether)
{
    BInsertBus& bus = *program->GetMainBus();
    std::vector<int> order = {BParFX::typeCompressor, BParFX::typeLimiter, BParFX::typeSaturation,
                              BParFX::typeDistortion};
    AudioThreadRunner audio(*engine);
    for (int j = 0; j < static_cast<int>(order.size()); ++j)
        ASSERT_EQ(bus.InsertFX(j, order[static_cast<std::size_t>(j)], 0), BInsertBus::kOk);
    bus.UpdateTemplatesFX(false, false, true, -1, false);

    const std::pair<int, int> moves[] = {{0, 3}, {3, 0}, {1, 2}, {2, 1}, {0, 2}, {3, 1}, {2, 2}, {1, 3}};
    for (int round = 0; round < 4; ++round) {
        for (const auto& [from, to] : moves) {
            ASSERT_EQ(bus.ChangeExecutionOrder(from, to), BInsertBus::kOk);
            const int moved = order[static_cast<std::size_t>(from)];
            order.erase(order.begin() + from);
            order.insert(order.begin() + to, moved);
        }
    }
    for (int j = 0; j < static_cast<int>(order.size()); ++j) {
        EXPECT_EQ(blockType(bus, j), order[static_cast<std::size_t>(j)]) << j;
        EXPECT_EQ(runningType(bus, j), order[static_cast<std::size_t>(j)]) << "objects follow their blocks, slot " << j;
    }
}

// The template updates built new effect objects straight into the slots the audio thread reads,
// clearing them first.
TEST_F(EngineEffectRacesTest, EffectsRebuiltWhileAudioRunsReplaceTheRunningObjects)
{
    BInsertBus& bus = *program->GetMainBus();
    BOutputConfiguration::OutputPartition& partition = bank().outputConfiguration.partitions[0];
    AudioThreadRunner audio(*engine);
    const int types[] = {BParFX::typeCompressor, BParFX::typeReverb, BParFX::typeDelay, BParFX::typeLimiter};
    for (int round = 0; round < 3; ++round) {
        for (int type : types) {
            ASSERT_EQ(bus.InsertFX(0, type, 0), BInsertBus::kOk);
            bus.UpdateTemplatesFX(false, false, true, 0, false);
            partition.fx[0].effectType = type;
            bank().UpdateTemplates(false, false, true, 0, 0, false);
        }
    }
    EXPECT_EQ(runningType(bus, 0), BParFX::typeLimiter);
    EXPECT_EQ(bus.numEffects, 1);
    const BSoundObj* master = partition.processingObjects[0].GetActive();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->classId, BEffectBase::MakeClassId(BParFX::typeLimiter, 0));
    EXPECT_EQ(partition.templateObjects[0].object->classId, master->classId);

    // Emptying the slots takes the objects out of the audio path as well.
    ASSERT_EQ(bus.RemoveFX(0), BInsertBus::kOk);
    bus.UpdateTemplatesFX(false, false, true, 0, false);
    partition.fx[0].effectType = BParFX::typeNone;
    bank().UpdateTemplates(false, false, true, 0, 0, false);
    EXPECT_EQ(runningType(bus, 0), BParFX::typeNone);
    EXPECT_EQ(bus.numEffects, 0);
    EXPECT_EQ(partition.processingObjects[0].GetActive(), nullptr);
}

// Meters, the block counter and the current program-change number are written by one thread
// and read by the other without a job: each must stay a plain value to its readers.
TEST_F(EngineThreadRacesTest, MetersAndProgramChangesAreSharedWithoutJobs)
{
    ASSERT_EQ(bank().NewProgramContainer(1), BBank::Result::ok);
    for (int p = 0; p < 4; ++p)
        ASSERT_EQ(bank().NewProgram(kPerSlot + p), BBank::Result::ok);
    LevelInformation& slotMeter = slot(0).outputMeters[0];
    BLevelInformation& busMeter = program->outputLevels[0];
    std::atomic<int> badNotes{0};
    AudioThreadRunner audio(*engine, [&] {
        const float sample = 0.5f;
        CollectLevel(slotMeter, *engine, &sample, 1, AudioThreadRunner::kFrames, 1.0f);
        busMeter.Collect(&sample, 1, AudioThreadRunner::kFrames, 1.0f, true);
        const int note = engine->ExternalNoteProgram(1);
        if (note < kPerSlot || note >= kPerSlot + 4)
            badNotes.fetch_add(1);
    });
    for (int i = 0; i < 400; ++i) {
        engine->IO_SetCurProgramChangeNum(1, i % 4);
        const float level = EngineLevel(slotMeter, *engine);
        const float bus = busMeter.GetLevelDB_54Smooth();
        ASSERT_TRUE(level >= 0.0f && level <= 1.0f) << level;
        ASSERT_TRUE(bus >= 0.0f && bus <= 1.0f) << bus;
    }
    // A reading covers the last 30 blocks, so it needs that many behind it.
    const int seen = std::max(audio.Blocks() + 2, 40);
    while (audio.Blocks() < seen)
        std::this_thread::yield();
    EXPECT_NEAR(EngineLevel(slotMeter, *engine), 8.0f / 9.0f, 1e-6f) << "a fed meter shows its peak";
    audio.Stop();
    EXPECT_EQ(badNotes.load(), 0);
    EXPECT_EQ(engine->IO_GetCurProgramChangeNum(1), 3);
}

} // namespace

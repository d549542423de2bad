#include "Engine/Voice/BDsp.h"

#include "Core/BOptions.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "../AudioThreadRunner.h"
#include "../MultiTestPool.h"

namespace {

class BVoiceDSPContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override
    {
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 2;
    }
    void TearDown() override { BOptions::numCPUsUsed = m_savedCPUs; }

private:
    int m_savedCPUs = 0;
};

// A DSP base that hands out a real job manager, as the engine does.
class JobDsp : public BDsp {
public:
    SyncedThreadingJobManager* GetSyncedThreadingJobList() override { return &jobs; }
    SyncedThreadingJobManager jobs;
};

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Each backed thread owns one 233600-byte share laid out buffer after buffer; the other threads
// have no pointers, no manager and no reminder lists, so nothing can render on them.
TEST_F(BVoiceDSPContextTest, TwoThreadsGetTheirSharesAndTheRestStaysNull)
{
    BDsp dsp;
    dsp.maxNumVoices = 8;
    dsp.MaxNumVoicesChanged();
    ASSERT_TRUE(dsp.renderMem.IsAllocated());
    ASSERT_GE(dsp.renderMem.GetBlockSize(), 2u * 233600u);
    const std::uintptr_t base = addr(dsp.renderMem.GetBlock());
    for (int t = 0; t < 2; ++t) {
        const std::uintptr_t share = base + static_cast<std::uintptr_t>(t) * 233600u;
        ASSERT_TRUE(dsp.HasRenderMemory(t));
        for (int c = 0; c < 16; ++c) {
            EXPECT_EQ(addr(dsp.voiceBuffers[t][c]), share + c * 4096u) << t << "/" << c;
            EXPECT_EQ(addr(dsp.secondBuffers[t][c]), share + 65536u + c * 4096u) << t << "/" << c;
        }
        EXPECT_EQ(addr(dsp.gainBuffers[t]), share + 131072u);
        BModBufferManager* manager = dsp.ModBufferManager(t);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(addr(manager->valueBuffers[0]), share + 135168u);
        EXPECT_EQ(addr(manager->valueBuffers[768]), share + 135168u + 768u * 128u);
        EXPECT_EQ(manager->entries[BModBufferManager::kNumEntries - 1].stamp, 0);
        EXPECT_EQ(manager->entries[0].buffer, nullptr);
        for (int set = 0; set < BDsp::kNumReminderSets; ++set)
            EXPECT_EQ(dsp.GroupReminders(set, t)->Capacity(), 8);
    }
    // The last buffer of thread 1 ends exactly at the end of the block: shares do not overlap.
    EXPECT_EQ(addr(dsp.ModBufferManager(1)->valueBuffers[768] + 32), base + 2u * 233600u);
    for (int t = 2; t < 16; ++t) {
        EXPECT_FALSE(dsp.HasRenderMemory(t));
        EXPECT_EQ(dsp.voiceBuffers[t][0], nullptr);
        EXPECT_EQ(dsp.secondBuffers[t][15], nullptr);
        EXPECT_EQ(dsp.gainBuffers[t], nullptr);
        EXPECT_EQ(dsp.ModBufferManager(t), nullptr);
        for (int set = 0; set < BDsp::kNumReminderSets; ++set) {
            EXPECT_EQ(dsp.GroupReminders(set, t)->slices, nullptr);
            EXPECT_FALSE(dsp.RemindGroup(set, t, reinterpret_cast<BGroup*>(&dsp)));
        }
    }
    EXPECT_EQ(dsp.GroupReminders(4, 0), nullptr);
    EXPECT_EQ(dsp.GroupReminders(0, 16), nullptr);
}

// Both stamp words start at 1, so a never-written manager entry (stamp 0) is stale for the first
// voice, and a written one is current only for its own voice.
TEST_F(BVoiceDSPContextTest, ManagerEntriesAreCurrentOnlyForTheWritingVoice)
{
    BDsp dsp;
    for (const BDSPTimeStamp& stamp : dsp.renderTimeStamps) {
        EXPECT_EQ(stamp.sampleClock, 1u);
        EXPECT_EQ(stamp.renderSerial, 1u);
    }
    BModBufferManager& manager = *dsp.ModBufferManager(0);
    const int key = BModBufferManager::Key(2, 3);
    const auto voice = static_cast<std::int32_t>(dsp.renderTimeStamps[0].renderSerial);
    EXPECT_EQ(manager.Current(key, voice), nullptr);
    manager.entries[key].buffer = manager.valueBuffers[0];
    manager.entries[key].stamp = voice;
    EXPECT_EQ(manager.Current(key, voice), &manager.entries[key]);
    EXPECT_EQ(manager.Current(key, voice + 1), nullptr);
    EXPECT_EQ(manager.Current(-1, voice), nullptr);
    EXPECT_EQ(manager.Current(BModBufferManager::kNumEntries, voice), nullptr);
}

// A group is listed once per list however many of its voices render; a full list refuses new
// The measured load of a voice effect slot joins the slot's smoothed load once per block, also
// when render threads listed the group in their CPU sets twice; an unmeasured slot keeps its value.
TEST_F(BVoiceDSPContextTest, ClearingTheCPUSetFoldsEachMeasuredSlotLoadOnce)
{
    BDsp dsp;
    dsp.maxNumVoices = 2;
    dsp.MaxNumVoicesChanged();
    BGroup group;
    BParFX* measured = group.effects.Create(2);
    BParFX* idle = group.effects.Create(5);
    ASSERT_NE(measured, nullptr);
    ASSERT_NE(idle, nullptr);
    measured->effectType = idle->effectType = BParFX::typeFilter;
    measured->smoothedLoad = 0.2f;
    measured->currentLoad = 0.6f;
    idle->smoothedLoad = 0.3f;
    ASSERT_TRUE(dsp.RemindGroup(BDsp::kReminderCPU, 0, &group));
    ASSERT_TRUE(dsp.RemindGroup(BDsp::kReminderCPU, 1, &group));
    dsp.ClearGroupReminders();
    EXPECT_FLOAT_EQ(measured->smoothedLoad, 0.05f * 0.6f + 0.95f * 0.2f);
    EXPECT_FLOAT_EQ(measured->shownLoad, measured->smoothedLoad);
    EXPECT_EQ(measured->currentLoad, -1.0f);
    EXPECT_FLOAT_EQ(idle->smoothedLoad, 0.3f);
}

// groups and keeps the ones it holds.
TEST_F(BVoiceDSPContextTest, RemindersListEachGroupOnceAndRefuseWhenFull)
{
    BDsp dsp;
    dsp.maxNumVoices = 3;
    dsp.MaxNumVoicesChanged();
    // Real groups: clearing the CPU set folds each listed group's source time into its load.
    BGroup groups[4];
    BGroup* g[4];
    for (int k = 0; k < 4; ++k)
        g[k] = &groups[k];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(dsp.RemindGroup(BDsp::kReminderCPU, 1, g[i]));
        ASSERT_TRUE(dsp.RemindGroup(BDsp::kReminderCPU, 1, g[i]));
    }
    BDsp::ReminderList& list = *dsp.GroupReminders(BDsp::kReminderCPU, 1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.searchStart, 0);
    EXPECT_FALSE(dsp.RemindGroup(BDsp::kReminderCPU, 1, g[3]));
    EXPECT_TRUE(dsp.RemindGroup(BDsp::kReminderCPU, 1, g[1]));
    int i = 0;
    for (BDsp::BGroupReminder* r = list.First(); r != nullptr; r = BDsp::ReminderList::Next(r))
        EXPECT_EQ(r->group, g[i++]);
    EXPECT_EQ(i, 3);
    // Other threads and sets are untouched.
    EXPECT_EQ(dsp.GroupReminders(BDsp::kReminderCPU, 0)->Count(), 0);
    EXPECT_EQ(dsp.GroupReminders(BDsp::kReminderVolume, 1)->Count(), 0);

    // After the block every node is free again, so the next block can list as many groups.
    dsp.ClearGroupReminders();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(BDsp::ReminderList::IsFree(list.At(n)));
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(dsp.RemindGroup(BDsp::kReminderCPU, 1, g[3 - n]));
    EXPECT_FALSE(dsp.RemindGroup(BDsp::kReminderCPU, 1, g[0]));
}

// Growing runs as a job on the running audio thread and keeps the first slice and its nodes;
// shrinking back drops the added slice.
TEST_F(BVoiceDSPContextTest, ReminderListsGrowThroughTheJobManagerAndShrinkBack)
{
    JobDsp dsp;
    dsp.maxNumVoices = 32;
    dsp.MaxNumVoicesChanged();
    BDsp::ReminderList& list = *dsp.GroupReminders(BDsp::kReminderPan, 1);
    auto* const firstSlice = list.slices;
    BDsp::BGroupReminder* const node0 = list.At(0);
    {
        tessora::test::AudioThreadRunner audio(dsp.jobs);
        ASSERT_TRUE(dsp.jobs.IsProcessingActive());
        dsp.maxNumVoices = 64;
        dsp.MaxNumVoicesChanged();
        audio.Stop();
    }
    for (int set = 0; set < BDsp::kNumReminderSets; ++set)
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ(dsp.GroupReminders(set, t)->Capacity(), 64) << set << "/" << t;
    EXPECT_EQ(list.slices, firstSlice);
    EXPECT_EQ(list.At(0), node0);
    ASSERT_NE(list.slices->next, nullptr);
    EXPECT_EQ(BDsp::ReminderList::PoolIndex(list.At(63)), 63);

    dsp.maxNumVoices = 32;
    dsp.MaxNumVoicesChanged();
    EXPECT_EQ(list.Capacity(), 32);
    EXPECT_EQ(list.slices, firstSlice);
    EXPECT_EQ(list.slices->next, nullptr);
}

TEST(BVoiceDSPContextSmoothing, RampsOnlyOutsideAThousandthOfTheRatio)
{
    struct Case {
        float a, b;
        bool needed;
    };
    const Case cases[] = {
        {1.0005f, 1.0f, false}, {0.9995f, 1.0f, false}, {1.002f, 1.0f, true}, {0.998f, 1.0f, true},
        {0.0f, 1e-9f, true},    {0.0f, 0.0f, false},    {-1.0f, 1.0f, false}, {1.0f, 0.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BDsp::VolumeSmoothingNeeded(c.a, c.b), c.needed) << c.a << " vs " << c.b;
}

} // namespace

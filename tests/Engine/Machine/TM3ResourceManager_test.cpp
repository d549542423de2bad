/*
 * Tests how the resource manager hands out stretcher slots to voices, and how it sizes the input
 * buffer the render threads share. Each test gets its own manager from the global pool and takes
 * it through the order the code depends on: generate, then runVoiceAllocation to make slots for a
 * strategy, then claimSlot and releaseSlot. Slots of both strategies sit in one table, so the
 * checks count by strategy and state. The remaining tests cover voice counts, a sample rate change
 * and the choice of a voice to steal.
 */
#include "Engine/Machine/TM3ResourceManager.h"

#include "Core/BOptions.h"
#include "Engine/Machine/BTM3ElastiqueWrapper.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BVoice.h"
#include "../AudioSide.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a 44.1 kHz manager that is not yet generated, so each test decides when the buffer and
// slots come into being.
class TM3ResourceManagerSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pool has to exist before BPoolNew can place the manager in it.
        tessora::test::EnsureGlobalPool();
        m_cpus = BOptions::numCPUsUsed;
        // Fixes the thread count at 6 whatever the host has; the buffer size and stripe offsets
        // expected below rest on it. The setting is global, so TearDown puts the old value back.
        BOptions::numCPUsUsed = 6;
        manager = BPoolNew<TM3ResourceManager>(44100.0f);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        BPoolDelete(manager);
        BOptions::numCPUsUsed = m_cpus;
    }
    int countState(int strategy, std::int32_t state)
    {
        int n = 0;
        for (int i = 0; i < TM3ResourceManager::kNumSlots; ++i)
            if (TM3VoiceData* slot = manager->slotAt(i);
                slot != nullptr && slot->strategy == strategy && slot->state.load() == state)
                ++n;
        return n;
    }

    TM3ResourceManager* manager = nullptr;

private:
    int m_cpus = 0;
};

TEST_F(TM3ResourceManagerSlots, TheSharedInputBufferHoldsAStripePerRenderThread)
{
    // 2 channels x 4096 frames x 6 threads x 4 bytes a sample = 196608 bytes.
    EXPECT_EQ(TM3ResourceManager::SharedInputBytes(2, 4096, 6), 2 * 4096 * 6 * 4);
    EXPECT_EQ(manager->sharedInput(0, 0), nullptr) << "nothing before generating";
    ASSERT_TRUE(manager->generate(2));
    const std::int32_t frames = manager->getMaxFrames();
    BTM3ElastiqueProWrapper probe;
    ASSERT_EQ(probe.CreateInstance(2, 44100.0f), 0);
    // The expected length comes from a separate instance with the same channels and rate, so the
    // test holds no fixed frame count.
    EXPECT_EQ(frames, 3 * probe.GetMaxFramesNeeded(0.05f, 2.0f));
    EXPECT_EQ(manager->getSharedInputBytes(), TM3ResourceManager::SharedInputBytes(2, frames, 6));
    EXPECT_EQ(manager->getMemSize(), manager->getSharedInputBytes()) << "no instances yet";
    // Thread t's channel c starts (t x 2 + c) x max frames into the block.
    float* base = manager->sharedInput(0, 0);
    EXPECT_EQ(manager->sharedInput(0, 1) - base, frames);
    // The last stripe: it starts 11 x frames samples in and ends at 12 x frames, the whole block
    // of 2 channels x 6 threads.
    EXPECT_EQ(manager->sharedInput(5, 1) - base, (5 * 2 + 1) * static_cast<std::ptrdiff_t>(frames));
    EXPECT_TRUE(manager->destroy());
    EXPECT_FALSE(manager->destroy()) << "nothing left to remove";
    EXPECT_EQ(manager->getMemSize(), 0);
}

TEST_F(TM3ResourceManagerSlots, AllocationKeepsTwoSparesAndNeverTakesASlotInUse)
{
    EXPECT_EQ(manager->runVoiceAllocation(0, 1), 0u) << "not generated";
    EXPECT_EQ(manager->getNumFreeSlots(1, false) >= 0, true);
    ASSERT_TRUE(manager->generate(1));
    // The result is the number of slots the strategy now has, not the number added: 4 voices + 2
    // spares = 6.
    EXPECT_EQ(manager->runVoiceAllocation(1, 4), 6u);
    EXPECT_EQ(manager->getNumActiveVoiceResources(1), 4);
    EXPECT_EQ(manager->runVoiceAllocation(0, 1), 3u);
    EXPECT_EQ(manager->getNumFreeSlots(0, true), 3);
    // With false the two spares are left out of the count: 3 free - 2 = 1.
    EXPECT_EQ(manager->getNumFreeSlots(0, false), 1);
    EXPECT_GT(manager->getMemSize(), manager->getSharedInputBytes());

    BVoice voices[6];
    TM3VoiceData* claimed[6] = {};
    audioSide([&] {
        for (int i = 0; i < 4; ++i)
            claimed[i] = manager->claimSlot(1, &voices[i]);
        return 0;
    });
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(claimed[i], nullptr);
        EXPECT_EQ(claimed[i]->owner, &voices[i]);
        EXPECT_EQ(claimed[i]->strategy, 1);
    }
    EXPECT_EQ(manager->getNumFreeSlots(1, false), 0) << "exactly the two spares free";
    claimed[4] = manager->claimSlot(1, &voices[4]);
    claimed[5] = manager->claimSlot(1, &voices[5]);
    // Spares can be claimed too, so the count without them goes below zero: 0 free - 2 = -2.
    EXPECT_EQ(manager->getNumFreeSlots(1, false), -2) << "every slot in use";
    EXPECT_EQ(manager->claimSlot(1, &voices[0]), nullptr);

    // Shrinking to no voices removes only the free slots.
    TM3ResourceManager::releaseSlot(claimed[5]);
    EXPECT_EQ(claimed[5]->owner, nullptr);
    // Of six slots only the released one is free, so it goes and five stay. Asking for zero voices
    // keeps no spares.
    EXPECT_EQ(manager->runVoiceAllocation(1, 0), 5u);
    EXPECT_EQ(countState(1, TM3VoiceData::kInUse), 5);
    EXPECT_NE(claimed[0]->wrapper(), nullptr);
    EXPECT_TRUE(claimed[0]->wrapper()->IsAllocated());
    EXPECT_EQ(manager->runVoiceAllocation(0, 0), 0u) << "every free strategy-0 slot goes";
    // Stops before claimed[5], whose slot was already released and then removed by the shrink
    // above.
    for (int i = 0; i < 5; ++i)
        TM3ResourceManager::releaseSlot(claimed[i]);
    EXPECT_EQ(manager->runVoiceAllocation(1, 0), 0u);
}

TEST_F(TM3ResourceManagerSlots, VoiceCountsAreStoredPerStrategy)
{
    EXPECT_EQ(manager->getNumActiveVoices(0), 8);
    EXPECT_EQ(manager->getNumActiveVoices(1), 4);
    manager->setNumActiveVoices(1, 3);
    // Strategy 2 does not exist for this setter: the value is dropped and reads back as 0.
    manager->setNumActiveVoices(2, 9);
    EXPECT_EQ(manager->getNumActiveVoices(1), 3);
    EXPECT_EQ(manager->getNumActiveVoices(2), 0);
    EXPECT_EQ(manager->getNumActiveVoices(-1), 0);
    EXPECT_EQ(manager->getNumActiveVoiceResources(0), 0) << "not generated";

    // The running-voice budget beside it.
    manager->voiceStarted(2);
    manager->voiceStarted(2);
    manager->voiceStarted(9);
    manager->voiceStopped(2);
    // A stop without a start must leave the count at 0, not -1.
    manager->voiceStopped(3);
    EXPECT_EQ(manager->getNumRunningVoices(2), 1);
    EXPECT_EQ(manager->getNumRunningVoices(3), 0);
}

TEST_F(TM3ResourceManagerSlots, ASampleRateChangeRemakesTheInstancesWithTheSameCounts)
{
    ASSERT_TRUE(manager->generate(2));
    ASSERT_EQ(manager->runVoiceAllocation(0, 1), 3u);
    manager->updateSampleRate(44100.005f);
    EXPECT_FLOAT_EQ(manager->getSampleRate(), 44100.0f);
    EXPECT_FLOAT_EQ(manager->slotAt(0)->sampleRate, 44100.0f);
    manager->updateSampleRate(44101.0f);
    EXPECT_FLOAT_EQ(manager->getSampleRate(), 44101.0f);
    EXPECT_TRUE(manager->isGenerated());
    // One voice plus two spares again, all remade at the new rate.
    EXPECT_EQ(countState(0, TM3VoiceData::kFree), 3);
    EXPECT_FLOAT_EQ(manager->slotAt(0)->sampleRate, 44101.0f);
    EXPECT_EQ(manager->getNumActiveVoiceResources(0), 1);
}

TEST_F(TM3ResourceManagerSlots, TheVoiceToStealFollowsTheKillMode)
{
    ASSERT_TRUE(manager->generate(1));
    // 3 voices + 2 spares give five slots, enough for the four claims below.
    ASSERT_EQ(manager->runVoiceAllocation(0, 3), 5u);
    BVoice voices[4];
    const struct {
        std::int32_t eventId;
        std::uint32_t start;
        std::int32_t note;
        std::int32_t state;
    } setup[] = {
        {5, 300, 60, BVoice::kPlaying},
        {9, 100, 72, BVoice::kPlaying},
        {7, 500, 40, BVoice::kPlaying},
        {99, 50, 100, BVoice::kFadingOut}, // already stopping: never a candidate
    };
    for (int i = 0; i < 4; ++i) {
        voices[i].eventId = setup[i].eventId;
        voices[i].startFrame = setup[i].start;
        voices[i].note = setup[i].note;
        voices[i].state = setup[i].state;
        ASSERT_NE(manager->claimSlot(0, &voices[i]), nullptr);
    }
    BVoice incoming;
    // The fading voice has the largest event id, the oldest start and the highest note, so modes
    // 0, 1 and 3 would pick it if its state were ignored.
    const struct {
        int mode;
        const BVoice* expected;
    } rows[] = {
        {0, &voices[1]}, // largest event id
        {1, &voices[1]}, // oldest start
        {2, &voices[2]}, // newest start
        {3, &voices[1]}, // highest note
        {4, &voices[2]}, // lowest note
        {5, nullptr},
    };
    for (const auto& row : rows)
        EXPECT_EQ(audioSide([&] { return manager->getVoiceToBeKilledNext(&incoming, 0, row.mode); }), row.expected)
            << "mode " << row.mode;
    // With voices[1] (id 9) as the new voice and id 99 fading out, the largest id left is 7,
    // voices[2].
    EXPECT_EQ(manager->getVoiceToBeKilledNext(&voices[1], 0, 0), &voices[2]) << "never the new voice itself";
    EXPECT_EQ(manager->getVoiceToBeKilledNext(&incoming, 1, 0), nullptr) << "no slot of that strategy";
}

} // namespace

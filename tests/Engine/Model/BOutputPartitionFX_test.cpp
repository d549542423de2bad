/*
 * Exercises the insert effects of output partitions from parameter edit to audio output. A test
 * edits a slot's parameters, and UpdateTemplates turns them into a template object, which carries
 * the parameters and latency, and usually a processing object that handles the audio. The largest
 * partition latency becomes the bank's, and faster partitions are delayed to match it.
 * ApplyInsertFX and CopyToOutput then play the part of the audio thread on buffers filled by the
 * fixture. Changes to a playing partition are left pending until that side takes them, and a slot
 * without a processing object runs its template instead.
 */
#include "Engine/Model/BBank.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BFXDataCollector.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "../MultiTestPool.h"
#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "../EngineTestFixture.h"

#include "Engine/Effect/BEffectRotator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Partition = BOutputConfiguration::OutputPartition;

// Frames per block. The alignment test needs more frames here than its latency of 16 to see the
// delayed signal arrive within one block.
constexpr int kFrames = 64;

BEffectPassThrough* passThrough(const BSoundObjContainer& container)
{
    // Gives null both for an empty container and for an object of another class, so callers check
    // the result or guard the call.
    return dynamic_cast<BEffectPassThrough*>(container.object);
}

// Counts the calls of an effect read-out.
class EffectReadOut : public BFXDataCollector {
public:
    void DoStart() override { ++starts; }
    void DoCollect(BEffectBase* effect) override
    {
        ++collects;
        // Kept only to compare identity with the expected object; the collector does not own the
        // effect.
        seen = effect;
    }
    int starts = 0;
    int collects = 0;
    BEffectBase* seen = nullptr;
};

// A multi without engine (synchronised jobs run at once) with two stereo partitions.
class PartitionFXTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        // A global option, so the old value is saved here and restored in TearDown. It is set
        // before the bank is created, so that the bank never works with another CPU count.
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        bank = std::make_unique<BBank>(nullptr);
        BOutputConfiguration& config = bank->outputConfiguration;
        config.numStereoOutputs = 2;
        config.numMonoOutputs = 0;
        // Turns the two numbers above into partitions. The assertions after it stop a test early
        // if the layout differs, because the tests address partitions 0 and 1 and their channels
        // directly.
        config.initializeSimpleConfOut();
        ASSERT_EQ(config.partitions[0].numChannels, 2);
        ASSERT_EQ(config.partitions[1].numChannels, 2);
    }
    void TearDown() override
    {
        // The order mirrors SetUp: the bank is emptied and destroyed first, and the CPU count
        // changes back only when nothing of the bank is left.
        bank->Clear();
        bank.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
    }

    Partition& partition(int p) { return bank->outputConfiguration.partitions[p]; }
    // Builds an effect of `type` in slot 0 of partition p with `latency` frames on its template.
    void buildWithLatency(int p, int type, int latency)
    {
        partition(p).fx[0].effectType = type;
        // The two -1 arguments select all partitions and all slots; numbers there address one
        // partition and one of its slots. This first pass creates the objects, since a latency can
        // only be set on an existing template.
        bank->UpdateTemplates(false, false, true, -1, -1, true);
        if (BEffectPassThrough* t = passThrough(partition(p).templateObjects[0]))
            t->SetLatency(latency);
        // The second pass picks up the latency just set and recomputes the partition's and the
        // bank's totals. Without it both would still hold the values from before SetLatency.
        bank->UpdateTemplates(false, false, true, -1, -1, true);
    }
    void feed(int p, float value)
    {
        // A partition's channels lie next to each other in the bank's buffers, beginning at its
        // first channel. Besides the samples, the valid length and the active flag are set,
        // because an inactive partition has its effects skipped.
        const int first = bank->outputConfiguration.GetFirstChannel(p);
        for (int c = 0; c < partition(p).numChannels; ++c) {
            BMultiChannelProcessBuffer& b = bank->channelBuffers[0][first + c];
            for (int i = 0; i < kFrames; ++i)
                b.GetChannel(0)[i] = value;
            b.validFrames = kFrames;
        }
        bank->partitionActive[p] = true;
    }

    std::unique_ptr<BBank> bank;
    BProcessData data;

private:
    int m_savedCPUs = 0;
};

TEST_F(PartitionFXTest, TypeChangeReplacesTheObjectsAndRecomputesLatency)
{
    buildWithLatency(0, BParFX::typeCompressor, 256);
    ASSERT_NE(partition(0).templateObjects[0].GetActive(), nullptr);
    ASSERT_NE(partition(0).processingObjects[0].GetActive(), nullptr);
    EXPECT_EQ(partition(0).templateObjects[0].object->classId, 0x40200);
    EXPECT_EQ(partition(0).latency, 256);
    EXPECT_EQ(bank->partitionLatency, 256);

    // Writing the type alone changes no object; the update that follows replaces both. The new
    // limiter starts without the 256 frames given to the old template, so updating this one slot
    // also brings the bank's latency back to 0.
    partition(0).fx[0].effectType = BParFX::typeLimiter;
    bank->UpdateTemplates(false, false, true, 0, 0, true);
    EXPECT_EQ(partition(0).templateObjects[0].GetActive()->classId, 0x40300);
    EXPECT_EQ(partition(0).processingObjects[0].GetActive()->classId, 0x40300);
    EXPECT_EQ(partition(0).latency, 0);
    EXPECT_EQ(bank->partitionLatency, 0);
}

// Only the working instance of an output slot takes delay memory.
TEST_F(PartitionFXTest, TheParameterInstanceTakesNoDelayMemory)
{
    partition(0).fx[0].effectType = BParFX::typeDelay;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    auto* templ = dynamic_cast<BEffectDelay*>(partition(0).templateObjects[0].GetActive());
    auto* running = dynamic_cast<BEffectDelay*>(partition(0).processingObjects[0].GetActive());
    ASSERT_TRUE(templ && running);
    // The template exists for its parameters and latency, so it holds no delay channels, while the
    // processing object has one for each of the partition's two channels.
    EXPECT_EQ(templ->LineChannels(), 0);
    EXPECT_EQ(running->LineChannels(), partition(0).numChannels);
}

TEST_F(PartitionFXTest, FilterKindChangeReplacesTheFilter)
{
    partition(0).fx[1].effectType = BParFX::typeFilter;
    partition(0).fx[1].filterType = 2;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    BSoundObj* before = partition(0).templateObjects[1].GetActive();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->classId, 0x40802);
    partition(0).fx[1].filterType = 3;
    // The effect type stays the same, so the update has to notice the filter kind by itself. The
    // class id shows the replacement: kind 2 gave 0x40802 and kind 3 gives 0x40803. Comparing
    // pointers would prove less, since a new object may get the old address.
    bank->UpdateTemplates(false, false, true, 0, 1, true);
    ASSERT_NE(partition(0).templateObjects[1].GetActive(), nullptr);
    EXPECT_EQ(partition(0).templateObjects[1].object->classId, 0x40803);
}

TEST_F(PartitionFXTest, BypassedAndEmptySlotsAddNoLatency)
{
    buildWithLatency(0, BParFX::typeCompressor, 128);
    ASSERT_EQ(partition(0).latency, 128);
    // The effect stays selected and its template was given 128 frames; the bypass flag alone takes
    // them out of both totals.
    partition(0).fx[0].bypass = true;
    bank->UpdateTemplates(false, false, true, 0, 0, true);
    EXPECT_EQ(partition(0).latency, 0);
    EXPECT_EQ(bank->partitionLatency, 0);
}

TEST_F(PartitionFXTest, SingleChangeOfARunningPartitionWaitsForTheNextAudioBlock)
{
    partition(0).fx[0].effectType = BParFX::typeCompressor;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    BEffectPassThrough* running = passThrough(partition(0).processingObjects[0]);
    ASSERT_NE(running, nullptr);
    ASSERT_FLOAT_EQ(running->GetOutputLevel(), 1.0f);

    // With the partition playing and the last argument false, the update only notes the slot in
    // pendingCoefficientSlot. The processing object keeps its level of 1.0, because the audio
    // thread may be using it at that moment.
    bank->partitionActive[0] = true;
    partition(0).fx[0].outputLevel = 0.25f;
    bank->UpdateTemplates(false, false, true, 0, 0, false);
    EXPECT_EQ(partition(0).pendingCoefficientSlot, 0);
    EXPECT_FLOAT_EQ(running->GetOutputLevel(), 1.0f);

    // While the editing side holds the counter, the audio side leaves the copy for later.
    partition(0).coefficientLock.fetch_add(1);
    // A raised counter makes the hand-over return without copying and without waiting. The slot
    // stays pending, so the change arrives one block later and is not lost.
    partition(0).HandOverPendingCoefficients();
    EXPECT_EQ(partition(0).pendingCoefficientSlot, 0);
    partition(0).coefficientLock.fetch_sub(1);

    // Now the counter is free: the new level reaches the processing object, the slot goes back to
    // -1, and the counter must end at 0 or later hand-overs would be refused.
    partition(0).HandOverPendingCoefficients();
    EXPECT_EQ(partition(0).pendingCoefficientSlot, -1);
    EXPECT_FLOAT_EQ(running->GetOutputLevel(), 0.25f);
    EXPECT_EQ(partition(0).coefficientLock.load(), 0);
}

TEST_F(PartitionFXTest, SingleChangeOfAnIdlePartitionCopiesAtOnce)
{
    partition(0).fx[0].effectType = BParFX::typeCompressor;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    // Nothing plays this partition, so there is no audio block to wait for. The same call as in
    // the previous test then copies directly and leaves no slot pending.
    bank->partitionActive[0] = false;
    partition(0).fx[0].outputLevel = 0.5f;
    bank->UpdateTemplates(false, false, true, 0, 0, false);
    EXPECT_EQ(partition(0).pendingCoefficientSlot, -1);
    EXPECT_FLOAT_EQ(passThrough(partition(0).processingObjects[0])->GetOutputLevel(), 0.5f);
    EXPECT_EQ(partition(0).coefficientLock.load(), 0);
}

TEST_F(PartitionFXTest, DelayLinesFollowTheLargestPartitionLatency)
{
    buildWithLatency(1, BParFX::typeCompressor, 256);
    EXPECT_EQ(partition(0).latency, 0);
    EXPECT_EQ(partition(1).latency, 256);
    EXPECT_EQ(bank->partitionLatency, 256);
    EXPECT_FALSE(bank->delaysResizing);
    // Every line gets the same size, also those of partition 1, which causes the latency. A line
    // missing here would leave its channel out of step as soon as its partition is the faster one.
    for (const BMultiChannelDelayBuffer& line : bank->channelDelays) {
        ASSERT_EQ(line.blockSize, 1280);
        ASSERT_NE(line.data, nullptr);
    }

    // Removing the only effect with latency makes the delays pointless, and their memory is given
    // back instead of being kept at the old size.
    partition(1).fx[0].effectType = BParFX::typeNone;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    EXPECT_EQ(partition(1).templateObjects[0].object, nullptr);
    EXPECT_EQ(bank->partitionLatency, 0);
    for (const BMultiChannelDelayBuffer& line : bank->channelDelays) {
        ASSERT_EQ(line.blockSize, 0);
        ASSERT_EQ(line.data, nullptr);
    }
}

TEST_F(PartitionFXTest, FastPartitionIsDelayedExceptWhileTheDelaysResize)
{
    buildWithLatency(1, BParFX::typeCompressor, 16);
    ASSERT_EQ(bank->partitionLatency, 16);
    // Filled with -1, a value neither the signal nor silence can produce, so that a frame left
    // unwritten would show up.
    std::vector<float> out(kFrames, -1.0f);

    feed(0, 1.0f);
    audioSide([&] { bank->CopyToOutput(0, out.data(), kFrames, true); });
    // Partition 0 has no latency of its own and must wait for partition 1's 16 frames: frames 0 to
    // 15 are silence and the first fed sample appears at 16.
    EXPECT_FLOAT_EQ(out[15], 0.0f);
    EXPECT_FLOAT_EQ(out[16], 1.0f);

    // While the flag is set the delay lines must not be touched, so the signal passes straight
    // through. A read from the line would return 1.0 at frame 0, left from the previous block,
    // instead of the new 0.5.
    bank->delaysResizing = true;
    feed(0, 0.5f);
    audioSide([&] { bank->CopyToOutput(0, out.data(), kFrames, true); });
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    bank->delaysResizing = false;
}

TEST_F(PartitionFXTest, ConvolutionHasOnlyATemplateAndRunsIt)
{
    partition(0).fx[0].effectType = BParFX::typeConvolution;
    // The level of 0.5 applies to the wet path only. If it also scaled the dry signal, the last
    // frame below would read 0.5 and not 1.0.
    partition(0).fx[0].outputLevel = 0.5f;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    EXPECT_NE(partition(0).templateObjects[0].GetActive(), nullptr);
    EXPECT_EQ(partition(0).processingObjects[0].object, nullptr);

    feed(0, 1.0f);
    audioSide([&] { bank->ApplyInsertFX(data, 0, kFrames); });
    const int first = bank->outputConfiguration.GetFirstChannel(0);
    // Without a response the wet path is silent: the dry signal alone comes out.
    EXPECT_FLOAT_EQ(bank->channelBuffers[0][first].GetChannel(0)[kFrames - 1], 1.0f);
    // The output equals the input, which would also be the case if nothing had run. The flag on
    // the template shows that the effect really processed the block.
    EXPECT_TRUE(static_cast<BEffectBase*>(partition(0).templateObjects[0].GetActive())->hasSignal);
}

TEST_F(PartitionFXTest, ExhaustedPoolLeavesTheSlotEmptyWithoutLatency)
{
    BPoolMemInstance<PMThreadSync::None> empty;
    // Fixed and without an arena, the pool cannot satisfy a single allocation, so creating an
    // effect fails from the start.
    empty.SetFixed(true);
    BPoolMem* global = BPoolMem::globalPoolMem;
    BPoolMem::globalPoolMem = &empty;
    partition(0).fx[0].effectType = BParFX::typeCompressor;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    // Put back before the checks, because the replacement pool is a local and the global pointer
    // must not outlive it.
    BPoolMem::globalPoolMem = global;
    EXPECT_EQ(partition(0).templateObjects[0].object, nullptr);
    EXPECT_EQ(partition(0).processingObjects[0].object, nullptr);
    EXPECT_EQ(partition(0).latency, 0);

    // The next update, with memory again, builds the slot.
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    EXPECT_NE(partition(0).templateObjects[0].GetActive(), nullptr);
}

TEST_F(PartitionFXTest, WithoutMemoryForTheProcessingObjectTheTemplateRuns)
{
    // Room for one effect object only: fill a fixed pool with blocks of that size, free one.
    BPoolMemInstance<PMThreadSync::None> small;
    small.SetFixed(true);
    ASSERT_TRUE(small.AddNewArena(1u << 20));
    std::vector<void*> filler;
    // Takes blocks until the pool returns null. Freeing one then leaves space for exactly one
    // effect of this size, which the template takes, being created first; the processing object
    // finds none.
    while (void* block = small.Alloc(sizeof(BEffectRotator)))
        filler.push_back(block);
    ASSERT_FALSE(filler.empty());
    small.Free(filler.back());
    filler.pop_back();
    BPoolMem* global = BPoolMem::globalPoolMem;
    BPoolMem::globalPoolMem = &small;
    partition(0).fx[0].effectType = BParFX::typeRotator;
    partition(0).fx[0].rotator.rt_mix = 0.0f; // all dry: the output is the input at the slot's level
    partition(0).fx[0].outputLevel = 0.5f;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    // The outcome is stored and only checked at the end. Leaving the test between the two pool
    // switches would keep the global pointer on a pool that is about to be destroyed.
    const bool templateOnly =
        partition(0).templateObjects[0].GetActive() != nullptr && partition(0).processingObjects[0].object == nullptr;

    feed(0, 1.0f);
    audioSide([&] { bank->ApplyInsertFX(data, 0, kFrames); });
    const int first = bank->outputConfiguration.GetFirstChannel(0);
    const float out = bank->channelBuffers[0][first].GetChannel(0)[0];

    // Objects go back to the pool they came from.
    partition(0).templateObjects[0].Clear();
    // Both containers are emptied while the small pool is still the global one and still alive.
    // Only after that may the pointer change back and the filler blocks be freed.
    partition(0).processingObjects[0].Clear();
    BPoolMem::globalPoolMem = global;
    for (void* block : filler)
        small.Free(block);
    EXPECT_TRUE(templateOnly);
    // An input of 1.0 at level 0.5 gives 0.5, so the template did process the block; an
    // unprocessed block would have stayed at 1.0.
    EXPECT_FLOAT_EQ(out, 0.5f);
}

TEST_F(PartitionFXTest, ReadOutsStartEveryBlockAndCollectTheirSlot)
{
    partition(1).fx[2].effectType = BParFX::typeLimiter;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    EffectReadOut match, otherSlot, otherPartition;
    for (EffectReadOut* c : {&match, &otherSlot, &otherPartition}) {
        c->useCount = 1;
        // The partition is encoded as an offset from the base, so + 1 means partition 1. Together
        // with slot 2 and the limiter type it points at the one effect set up above.
        c->programIdx = BFXDataCollector::kMasterFXProgramBase + 1;
        c->group = -1;
        c->bus = -1;
        c->slot = 2;
        c->effectType = BParFX::typeLimiter;
    }
    otherSlot.slot = 1;
    otherPartition.programIdx = BFXDataCollector::kMasterFXProgramBase;
    BFXDataCollectorSList list;
    for (EffectReadOut* c : {&match, &otherSlot, &otherPartition})
        list.push_front(*c);

    // An inactive partition still starts its read-outs but has nothing to collect.
    bank->partitionActive[1] = false;
    audioSide([&] { bank->ApplyInsertFX(data, 1, kFrames, list); });
    EXPECT_EQ(match.starts, 1);
    EXPECT_EQ(match.collects, 0);

    feed(1, 1.0f);
    audioSide([&] { bank->ApplyInsertFX(data, 1, kFrames, list); });
    // Starting depends on the partition alone, collecting on the slot as well. The read-out for
    // slot 1 is therefore started twice and never given an effect, while the one for partition 0
    // is not even started.
    EXPECT_EQ(match.starts, 2);
    EXPECT_EQ(match.collects, 1);
    EXPECT_EQ(match.seen, partition(1).processingObjects[2].object);
    EXPECT_EQ(otherSlot.starts, 2);
    EXPECT_EQ(otherSlot.collects, 0);
    EXPECT_EQ(otherPartition.starts, 0);
    // The list refers to the collectors themselves, as the counts show, so it is emptied before
    // those locals go out of scope.
    list.clear();
}

TEST_F(PartitionFXTest, MultiResetRemovesTheMasterEffectsAndTheirLatency)
{
    buildWithLatency(0, BParFX::typeCompressor, 256);
    ASSERT_EQ(bank->partitionLatency, 256);
    // What the multi's reset does with an engine, without the engine suspension.
    bank->DoResetParameters();
    // The reset only returns the parameters to their defaults. It takes this update to remove the
    // objects, drop the latency and release the delay memory.
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    EXPECT_EQ(partition(0).templateObjects[0].object, nullptr);
    EXPECT_EQ(partition(0).processingObjects[0].object, nullptr);
    EXPECT_EQ(bank->partitionLatency, 0);
    EXPECT_EQ(bank->channelDelays[0].data, nullptr);
}

TEST_F(PartitionFXTest, RecreateBuildsEveryObjectAnew)
{
    partition(0).fx[0].effectType = BParFX::typeCompressor;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    partition(0).fx[0].outputLevel = 0.75f;
    // The first argument requests new objects although the type is unchanged. They are built from
    // the current parameters, so the level of 0.75 is in place at once and no slot is left
    // pending.
    bank->UpdateTemplates(true, false, true, 0, 0, true);
    BEffectPassThrough* running = passThrough(partition(0).processingObjects[0]);
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(partition(0).processingObjects[0].active);
    EXPECT_FLOAT_EQ(running->GetOutputLevel(), 0.75f);
    EXPECT_EQ(partition(0).pendingCoefficientSlot, -1);
}

// A master effect without a processing object (no room for one, or a convolution) has its
// template run by the audio thread. A parameter change of the playing partition used to apply the
// block (its bypass among the rest) to that template from the editing thread while the audio
// thread ran it (a race that the thread sanitizer reports); it now takes the block between two
// blocks.
class PartitionFXEngineTest : public tessora::test::OneInstrumentEngineTest {};

TEST_F(PartitionFXEngineTest, ATemplateThatRunsItselfTakesItsBlockBetweenBlocks)
{
    PlayStereoFromEveryChannel();
    BBank& multi = *engine->GetBank();
    Partition& target = multi.outputConfiguration.partitions[0];
    ASSERT_GT(target.numChannels, 0);
    target.fx[0].effectType = BParFX::typeCompressor;
    multi.UpdateTemplates(false, false, true, -1, -1, true);
    // Done before the audio thread starts, so nothing can be running the object. From here on the
    // template is the only one able to process this slot.
    target.processingObjects[0].Clear(); // as when the pool had no room for it
    auto* templ = dynamic_cast<BEffectBase*>(target.templateObjects[0].GetActive());
    ASSERT_NE(templ, nullptr);

    {
        // Every block runs the partition's effects: the hook marks it reached for the next one.
        tessora::test::AudioThreadRunner audio(*engine, [&] { multi.partitionActive[0] = true; });
        for (int edit = 0; edit < 24; ++edit) {
            // Even edits switch the bypass on and odd ones off. The last edit is number 23, so the
            // template must end with the bypass off and a level of 0.25 + 0.23 = 0.48.
            target.fx[0].bypass = edit % 2 == 0;
            target.fx[0].outputLevel = 0.25f + 0.01f * static_cast<float>(edit);
            target.UpdateTemplates(engine.get(), true, false, false, true, 0);
        }
        // The last edit may still be pending when the loop ends. Waiting for one more block lets
        // the audio thread take it; stopping right away could leave an older level in the
        // template.
        audio.AwaitBlocks(1);
        audio.Stop();
    }
    EXPECT_EQ(templ->GetNumChannelsOut(), target.numChannels) << "the audio thread ran it";
    EXPECT_FALSE(templ->bypass) << "the last edit switched it on";
    EXPECT_FLOAT_EQ(templ->outLevel, 0.25f + 0.01f * 23.0f);
}

} // namespace

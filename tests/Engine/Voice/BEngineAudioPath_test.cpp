#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "../HostBlock.h"
#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 64;

using tessora::test::AudioThreadRunner;

void fill(BMultiChannelProcessBuffer& buffer, float value)
{
    for (int c = 0; c < buffer.numChannels; ++c)
        for (int i = 0; i < kFrames; ++i)
            buffer.GetChannel(c)[i] = value;
    buffer.validFrames = kFrames;
}

class BEngineAudioPathTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        slot = engine->GetContainer(0);
        program->SetNumChannels(2);
        ASSERT_FALSE(slot->mixBuffers.IsEmpty());
        ASSERT_EQ(slot->mixBuffers[0].numChannels, 2);
        // The default group feeds insert bus 2.
        program->GetGroup(0)->output = BProgram::kGroupOutputInsertBus + 2;
        program->UpdateGroupRouting();
    }

    BProgramContainer* slot = nullptr;
};

TEST_F(BEngineAudioPathTest, AnInsertBusReachesTheSlotThroughTheMainBus)
{
    BInsertBus* bus = program->GetInsertBus(2);
    AudioThreadRunner audio(*engine, {}, kFrames);
    SyncedThreadingJobManager& jobs = *engine->GetJobManager();

    // What a voice would have written this block, between two blocks.
    jobs.scheduleAndWait([&] {
        bus->volume = 0.5f;
        bus->resetSmoothing = true;
        fill(bus->mixBuffers[0], 0.4f);
        slot->hasSignal = true;
    });
    audio.AwaitBlocks(2);
    float left = 0.0f, right = 0.0f;
    int slotFrames = -1, busFrames = -1, mainFrames = -1;
    jobs.scheduleAndWait([&] {
        const BMultiChannelProcessBuffer& mix = slot->mixBuffers[0];
        left = mix.GetChannel(0)[kFrames - 1];
        right = mix.GetChannel(1)[kFrames - 1];
        slotFrames = mix.validFrames;
        busFrames = bus->mixBuffers[0].validFrames;
        mainFrames = program->GetMainBus()->mixBuffers[0].validFrames;
    });
    // 0.4 x bus volume 0.5 x instrument volume 0.5, centred.
    EXPECT_NEAR(left, 0.1f, 1e-5f);
    EXPECT_NEAR(right, 0.1f, 1e-5f);
    EXPECT_EQ(slotFrames, 0) << "the slot's block went on to its partition";
    EXPECT_EQ(busFrames, 0) << "the main bus took the bus output";
    EXPECT_EQ(mainFrames, 0) << "the slot took the main bus output";

    // A later block in which the bus delivered nothing starts its next one at the targets.
    audio.AwaitBlocks(2);
    bool reset = false;
    jobs.scheduleAndWait([&] { reset = bus->resetSmoothing; });
    EXPECT_TRUE(reset);
}

TEST_F(BEngineAudioPathTest, BusesNotFeedingTheInstrumentOrNotActiveStayOutOfTheMix)
{
    BInsertBus* toPartition = program->GetInsertBus(2);
    toPartition->outputTarget = 1;
    BInsertBus* inactive = program->GetInsertBus(9); // no group feeds it
    AudioThreadRunner audio(*engine, {}, kFrames);
    SyncedThreadingJobManager& jobs = *engine->GetJobManager();
    jobs.scheduleAndWait([&] {
        slot->mixBuffers[0].validFrames = 0;
        fill(toPartition->mixBuffers[0], 0.4f);
        fill(inactive->mixBuffers[0], 0.4f);
    });
    audio.AwaitBlocks(2);
    int slotFrames = -1, inactiveFrames = 0;
    jobs.scheduleAndWait([&] {
        slotFrames = slot->mixBuffers[0].validFrames;
        inactiveFrames = inactive->mixBuffers[0].validFrames;
    });
    EXPECT_EQ(slotFrames, 0);
    EXPECT_EQ(inactiveFrames, kFrames) << "an inactive bus is not run";
}

TEST_F(BEngineAudioPathTest, ASecondContributorAddsToTheMainBus)
{
    program->GetGroup(0)->output = BProgram::kGroupOutputInsertBus + 2;
    ASSERT_GE(program->AddGroup(-1, nullptr, false), 1);
    program->GetGroup(1)->output = BProgram::kGroupOutputInsertBus + 5;
    program->UpdateGroupRouting();
    program->GetInsertBus(5)->outputTarget = BInsertBus::kOutputMainBusOut; // joins after the insert effects
    AudioThreadRunner audio(*engine, {}, kFrames);
    SyncedThreadingJobManager& jobs = *engine->GetJobManager();
    jobs.scheduleAndWait([&] {
        fill(program->GetInsertBus(2)->mixBuffers[0], 0.2f);
        fill(program->GetInsertBus(5)->mixBuffers[0], 0.6f);
        slot->hasSignal = true;
    });
    audio.AwaitBlocks(2);
    float left = 0.0f;
    jobs.scheduleAndWait([&] { left = slot->mixBuffers[0].GetChannel(0)[0]; });
    EXPECT_NEAR(left, (0.2f + 0.6f) * 0.5f, 1e-5f);
}

// A slot whose block has one instrument takes the slot's volume and pan on the copy from the
// instrument: the slot buffer (what meters read) and the smoothing end as the copy followed by
// the slot's own pass over its buffer left them, sample for sample.
struct OnlyInstrumentCase {
    const char* name;
    float volume, smoothedVolume, pan, smoothedPan;
    int sourceFrames, blockFrames;
};

class OnlyInstrumentGainsTest : public BEngineAudioPathTest,
                                public ::testing::WithParamInterface<OnlyInstrumentCase> {};

TEST_P(OnlyInstrumentGainsTest, MatchesTheCopyThenTheSlotPass)
{
    const OnlyInstrumentCase& c = GetParam();
    BMultiChannelProcessBuffer& source = program->GetMainBus()->mixBuffers[0];
    BMultiChannelProcessBuffer& mix = slot->mixBuffers[0];
    ASSERT_GE(source.blockSize, c.sourceFrames);
    ASSERT_GE(mix.blockSize, c.blockFrames);
    program->volume = c.volume;
    program->pan = c.pan;
    auto prepare = [&] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < mix.blockSize; ++i) {
                source.GetChannel(ch)[i] = 0.001f * static_cast<float>((i * 37 + ch * 11) % 997) - 0.5f;
                mix.GetChannel(ch)[i] = 7.0f; // the slot's last block
            }
        source.validFrames = c.sourceFrames;
        mix.validFrames = 0;
        slot->smoothedVolume = c.smoothedVolume;
        slot->smoothedPan = c.smoothedPan;
        slot->resetSmoothing = false;
    };
    prepare();
    ASSERT_TRUE(audioSide([&] { return slot->MixInProgramProcessBuffer(0, program); }));
    audioSide([&] { slot->ApplyVolumeAndPan(0, c.blockFrames); });
    const std::vector<float> left(mix.GetChannel(0), mix.GetChannel(0) + mix.blockSize);
    const std::vector<float> right(mix.GetChannel(1), mix.GetChannel(1) + mix.blockSize);
    const float volume = slot->smoothedVolume, pan = slot->smoothedPan;
    const int frames = mix.validFrames;

    prepare();
    ASSERT_TRUE(audioSide([&] { return slot->MixInOnlyProgramProcessBuffer(0, program, c.blockFrames); }));
    EXPECT_EQ(std::vector<float>(mix.GetChannel(0), mix.GetChannel(0) + mix.blockSize), left);
    EXPECT_EQ(std::vector<float>(mix.GetChannel(1), mix.GetChannel(1) + mix.blockSize), right);
    EXPECT_EQ(slot->smoothedVolume, volume);
    EXPECT_EQ(slot->smoothedPan, pan);
    EXPECT_EQ(mix.validFrames, frames);
    EXPECT_EQ(source.validFrames, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Slot, OnlyInstrumentGainsTest,
    ::testing::Values(OnlyInstrumentCase{"Steady", 0.5f, 0.5f, 0.0f, 0.0f, 256, 256},
                      OnlyInstrumentCase{"UnityCentred", 1.0f, 1.0f, 0.0f, 0.0f, 64, 64},
                      OnlyInstrumentCase{"VolumeGlides", 0.8f, 0.2f, 0.0f, 0.0f, 512, 512},
                      OnlyInstrumentCase{"PanSwings", 0.5f, 0.5f, -0.7f, 0.6f, 1024, 1024},
                      OnlyInstrumentCase{"PanHeld", 0.5f, 0.5f, 0.4f, 0.4f, 128, 128},
                      OnlyInstrumentCase{"ShortSource", 0.8f, 0.3f, 0.5f, -0.5f, 100, 256},
                      OnlyInstrumentCase{"LongSource", 0.8f, 0.3f, 0.5f, -0.5f, 300, 256}),
    [](const ::testing::TestParamInfo<OnlyInstrumentCase>& info) { return std::string(info.param.name); });

// The slot's block reaches the device through its output partition once: a block that follows
// starts the partition afresh instead of adding to the last one, and a block without signal
// delivers silence instead of the last block's samples.
TEST_F(BEngineAudioPathTest, TheSlotReachesTheDeviceOnceABlock)
{
    BInsertBus* bus = program->GetInsertBus(2);
    bus->volume = 0.5f;
    bus->resetSmoothing = true;
    BBank& multi = *engine->GetBank();
    multi.masterVolume = multi.appliedMasterVolume = 1.0f; // the options' volume is not read here
    std::vector<float> left(kFrames, -1.0f), right(kFrames, -1.0f);
    float* outputs[BEngine::kMaxOutputChannels] = {left.data(), right.data()};
    // 0.4 x bus volume 0.5 x instrument volume 0.5, centred.
    for (int block = 0; block < 2; ++block) {
        fill(bus->mixBuffers[0], 0.4f);
        slot->hasSignal = true; // as a voice that reached the slot leaves it
        tessora::test::runHostBlock(*engine, outputs, kFrames);
        EXPECT_NEAR(left[kFrames - 1], 0.1f, 1e-5f) << "block " << block;
        EXPECT_NEAR(right[0], 0.1f, 1e-5f) << "block " << block;
    }
    tessora::test::runHostBlock(*engine, outputs, kFrames);
    EXPECT_EQ(left[kFrames - 1], 0.0f);
    EXPECT_EQ(right[0], 0.0f);
}

} // namespace

/*
 * Checks the slot that holds a program: its empty state, its placement in memory, its output
 * partition and the gain applied to a block. The partition tests share a stereo configuration that
 * the fixture rebuilds for each test, and they change its channel counts to reach the refusals.
 * The volume and pan tests need no slot: they call one static function on buffers filled with
 * ones, so an output sample reads directly as the gain. The smoothed volume and pan are owned by
 * the caller and carried from block to block, which is how the last test measures the length of a
 * pan ramp.
 */
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/EngineCore/EngineConfig.h"

#include "Core/BOptions.h"

#include "../MultiTestPool.h"
#include "../AudioSide.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class BProgramContainerTest : public ::testing::Test {
protected:
    // A CPU setting below 1 is raised to 1 for the suite, before any slot is made, because the
    // slot tests index mixBuffers[0] and compare the buffer count with the render thread count.
    // The change goes through the restorer, which TearDownTestSuite uses to put the old value
    // back.
    static void SetUpTestSuite() {
        tessora::test::EnsureGlobalPool();
        if (BOptions::numCPUsUsed < 1)
            s_suiteSettings.Set(BOptions::numCPUsUsed, 1);
    }
    static void TearDownTestSuite() { s_suiteSettings.Restore(); }
    static inline tessora::test::SettingsRestorer s_suiteSettings;
    void SetUp() override {
        config = std::make_unique<BOutputConfiguration>();
        config->InitializeMinimumStereo();
    }
    std::unique_ptr<BOutputConfiguration> config;
};

TEST_F(BProgramContainerTest, FreshContainerIsAnEmptySlot) {
    BProgramContainer slot(nullptr);
    EXPECT_EQ(slot.kind, BProgramContainer::kEmpty);
    EXPECT_FLOAT_EQ(slot.volume, 0.5f);
    EXPECT_FLOAT_EQ(slot.pan, 0.0f);
    EXPECT_EQ(slot.mixBuffers.Count(), EngineConfig::RenderThreadCount());
    EXPECT_EQ(slot.mixBuffers[0].blockSize, 1024);
    EXPECT_TRUE(slot.playbackEvent.wait(0)) << "signalled while no voice plays";
}

// Slots made one after another start at different cache sets, so that their per-block fields
// do not evict each other, and each one is freed from where its allocation began.
TEST_F(BProgramContainerTest, SlotsMadeInARowStartAtDifferentCacheSets) {
    std::vector<std::unique_ptr<BProgramContainer>> slots;
    std::vector<std::uintptr_t> sets;
    for (int i = 0; i < 8; ++i) {
        slots.push_back(std::make_unique<BProgramContainer>(nullptr));
        const auto address = reinterpret_cast<std::uintptr_t>(slots.back().get());
        EXPECT_EQ(address % alignof(BProgramContainer), 0u);
        // Evaluated left to right: the offset within a 4096-byte page, divided by 64-byte lines,
        // giving 0 to 63. An address ending in 0x2C0 within its page has offset 704 and so gives
        // 11.
        sets.push_back(address % 4096 / 64);
    }
    std::sort(sets.begin(), sets.end());
    // std::unique only compares neighbours, hence the sort before it. It returns the end iterator
    // exactly when no two values are equal.
    EXPECT_EQ(std::unique(sets.begin(), sets.end()), sets.end()) << "two slots share their first cache set";
    slots.clear();
    delete new BProgramContainer(nullptr);
}

TEST_F(BProgramContainerTest, OutputPartitionChanges) {
    BProgramContainer slot(nullptr);
    slot.ChangeOutputPartition(*config, 0, true);
    EXPECT_EQ(slot.mixBuffers[0].numChannels, 2);

    slot.ChangeOutputPartition(*config, 3, false); // an aux return
    EXPECT_EQ(slot.outputPartition, 0);

    config->SetPartitionChannels(5, 17); // behind the aux partitions, wider than a slot can mix
    config->SetPartitionChannels(0, 0);
    slot.ChangeOutputPartition(*config, 0, true);
    EXPECT_EQ(slot.mixBuffers[0].numChannels, 2) << "a partition without channels leaves the slot as it was";

    slot.ChangeOutputPartition(*config, 500, true);
    EXPECT_EQ(slot.outputPartition, 0) << "an index outside the configuration is refused";
}

TEST_F(BProgramContainerTest, OutputMaskRoundTrip) {
    config->ResetParameters();
    config->SetPartitionChannels(0, 2);
    config->SetPartitionChannels(1, 8);
    config->SetPartitionChannels(2, 2);
    BProgramContainer slot(nullptr);
    // 131073 is 2 * 65536 + 1: the upper 16 bits give the channel count, the lower ones the
    // position among partitions of that width. Partitions 0 and 2 both have two channels, so
    // position 1 is partition 2. Partition 1 is the first with eight channels, hence 8 * 65536 =
    // 524288 below.
    slot.SetOutputMask(*config, 131073);
    EXPECT_EQ(slot.outputPartition, 2);
    EXPECT_EQ(slot.GetOutputMask(*config), 131073);
    slot.outputPartition = 1;
    EXPECT_EQ(slot.GetOutputMask(*config), 524288);
    // No partition has four channels, so the slot falls back to partition 0 instead of keeping
    // partition 1.
    slot.SetOutputMask(*config, 4 * 65536);
    EXPECT_EQ(slot.outputPartition, 0);
}

struct VolumePanCase {
    const char* name;
    int channels;
    float target, smoothedVolume, pan;
    float expectLeft, expectRight, expectSmoothed;
};

class VolumePanTest : public ::testing::TestWithParam<VolumePanCase> {};

TEST_P(VolumePanTest, ScalesOneBlock) {
    const VolumePanCase& c = GetParam();
    std::vector<float> left(1024, 1.0f), right(1024, 1.0f), ramp(1024);
    float* channels[2] = {left.data(), right.data()};
    float smoothed = c.smoothedVolume;
    // Pan starts at its target, so these cases see no pan ramp, only the settled pan and the
    // volume glide.
    float smoothedPan = c.pan;
    audioSide([&] {
        BProgramContainer::ApplyVolumeAndPanTo(channels, c.channels, 1024, c.target, c.pan, smoothed, smoothedPan,
                                               48000.0f, ramp.data());
    });
    EXPECT_NEAR(left[1023], c.expectLeft, 1e-3f);
    if (c.channels == 2) {
        EXPECT_NEAR(right[1023], c.expectRight, 1e-3f);
    }
    EXPECT_NEAR(smoothed, c.expectSmoothed, 1e-3f);
}

// Each frame closes 1/1800 of the distance to the target, so after 1024 frames (1799/1800)^1024,
// about 0.566, of it is left. A glide from 0 to 1 therefore ends the block at about 0.434.
const float kRampGain = 1.0f - std::pow(1.0f - 1.0f / 1800.0f, 1024.0f); // about 0.434

// Pan lowers only the side it moves away from, by the amount of the pan: -0.5 leaves the left at
// 1.0 and takes the right to 1.0 - 0.5 = 0.5. In the mono row expectRight is a filler, since the
// right channel is not compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumePanTest,
    ::testing::Values(VolumePanCase{"within_window_is_exact", 2, 0.5f, 0.5004f, 0.0f, 0.5f, 0.5f, 0.5004f},
                      VolumePanCase{"glide_from_zero", 2, 1.0f, 0.0f, 0.0f, kRampGain, kRampGain, kRampGain},
                      VolumePanCase{"pan_right", 2, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
                      VolumePanCase{"pan_half_left", 2, 1.0f, 1.0f, -0.5f, 1.0f, 0.5f, 1.0f},
                      VolumePanCase{"mono_ignores_pan", 1, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f}),
    [](const ::testing::TestParamInfo<VolumePanCase>& info) { return std::string(info.param.name); });

TEST(BProgramContainerPan, FullSwingTakesOneHundredMilliseconds) {
    std::vector<float> left(1024), right(1024), ramp(1024);
    float* channels[2] = {left.data(), right.data()};
    float smoothed = 1.0f;
    float smoothedPan = -1.0f;
    int frames = 0;
    // The frame limit ends the loop after about a second of audio if the pan never arrives, so a
    // broken ramp fails the test instead of hanging it.
    while (smoothedPan < 1.0f && frames < 48000) {
        // The gain is applied in place, so the buffers need fresh ones before every block;
        // otherwise the gains of successive blocks would multiply.
        std::fill(left.begin(), left.end(), 1.0f);
        std::fill(right.begin(), right.end(), 1.0f);
        audioSide([&] {
            BProgramContainer::ApplyVolumeAndPanTo(channels, 2, 1024, 1.0f, 1.0f, smoothed, smoothedPan, 48000.0f,
                                                   ramp.data());
        });
        frames += 1024;
        EXPECT_LE(smoothedPan, 1.0f);
    }
    // A tenth of a second at 48000 Hz is 4800 frames. Four blocks reach only 4096, so the ramp
    // ends inside the fifth, at 5120 counted frames.
    EXPECT_EQ(frames, 5 * 1024) << "4800 frames of ramp";
    EXPECT_FLOAT_EQ(right[1023], 1.0f);
    EXPECT_FLOAT_EQ(left[1023], 0.0f);
}

} // namespace

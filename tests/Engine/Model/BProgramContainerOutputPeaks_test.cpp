// A slot's only instrument is mixed into the slot with the peaks of what the mix wrote and read,
// which the slot's output meters and the instrument's main-bus meters then take instead of
// reading the buffers again: the samples must be those of the plain mix and the peaks those a
// scan of each buffer finds.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "Core/BLevelInformation.h"
#include "../AudioSide.h"
#include "../RenderEngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using tessora::test::RenderEngineTest;

// The meters' peak: the largest |x|, at least 0; a NaN never wins.
float scanPeak(const float* x, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        if (std::fabs(x[i]) > peak)
            peak = std::fabs(x[i]);
    return peak;
}

std::vector<std::uint32_t> bitsOf(const float* x, int n)
{
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(n));
    std::memcpy(bits.data(), x, bits.size() * sizeof(float));
    return bits;
}

class SlotOutputPeaksTest : public RenderEngineTest {
protected:
    void SetUp() override
    {
        makeEngine(1);
        slot = engine->GetContainer(0);
        ASSERT_NE(slot, nullptr);
        ASSERT_FALSE(slot->mixBuffers.IsEmpty());
        ASSERT_EQ(slot->mixBuffers[0].numChannels, 2);
    }
    // The instrument's block: a ramp of values with the samples a meter must cope with (a NaN,
    // a negative zero, a denormal), the left channel's largest in its last frame (the loops'
    // tail), the right one's in its first.
    void fillSource(int frames, bool infinite = false)
    {
        BMultiChannelProcessBuffer& source = program->GetMainBus()->mixBuffers[0];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < source.blockSize; ++i)
                source.GetChannel(ch)[i] = 0.001f * static_cast<float>((i * 37 + ch * 11) % 997) - 0.5f;
        float* left = source.GetChannel(0);
        float* right = source.GetChannel(1);
        left[3] = std::numeric_limits<float>::quiet_NaN();
        left[5] = -0.0f;
        right[9] = 1e-40f;
        right[frames / 2] = std::numeric_limits<float>::quiet_NaN();
        left[frames - 1] = -1.7f;
        right[0] = 1.3f;
        if (infinite)
            left[7] = -std::numeric_limits<float>::infinity();
        source.validFrames = frames;
    }

    BProgramContainer* slot = nullptr;
};

struct PeaksCase {
    const char* name;
    float volume, smoothedVolume, pan, smoothedPan;
    int sourceFrames, blockFrames;
    bool noted; // whether the mix can note the peaks
    bool infinite = false; // an infinite sample in the left channel
};

class SlotOutputPeaksCases : public SlotOutputPeaksTest, public ::testing::WithParamInterface<PeaksCase> {};

TEST_P(SlotOutputPeaksCases, TheMixWritesThePlainSamplesAndNotesTheirPeaks)
{
    const PeaksCase& c = GetParam();
    BMultiChannelProcessBuffer& mix = slot->mixBuffers[0];
    ASSERT_GE(program->GetMainBus()->mixBuffers[0].blockSize, c.sourceFrames);
    ASSERT_GE(mix.blockSize, c.blockFrames);
    program->volume = c.volume;
    program->pan = c.pan;
    auto prepare = [&] {
        fillSource(c.sourceFrames, c.infinite);
        for (int ch = 0; ch < 2; ++ch)
            std::fill_n(mix.GetChannel(ch), mix.blockSize, 7.0f); // the slot's last block
        mix.validFrames = 0;
        slot->smoothedVolume = c.smoothedVolume;
        slot->smoothedPan = c.smoothedPan;
        slot->resetSmoothing = false;
    };
    prepare();
    ASSERT_TRUE(audioSide([&] { return slot->MixInOnlyProgramProcessBuffer(0, program, c.blockFrames); }));
    const auto left = bitsOf(mix.GetChannel(0), mix.blockSize);
    const auto right = bitsOf(mix.GetChannel(1), mix.blockSize);

    prepare();
    BProgramContainer::WrittenPeaks peaks;
    ASSERT_TRUE(audioSide([&] { return slot->MixInOnlyProgramProcessBuffer(0, program, c.blockFrames, &peaks); }));
    EXPECT_EQ(bitsOf(mix.GetChannel(0), mix.blockSize), left);
    EXPECT_EQ(bitsOf(mix.GetChannel(1), mix.blockSize), right);
    // The same mix also into another pair, replacing it or adding to it: where it can, that pair
    // holds what a copy or an add of the slot's block leaves, and the slot's block is unchanged.
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replacing" : "adding");
        std::vector<float> pair[2];
        for (int ch = 0; ch < 2; ++ch) {
            pair[ch].assign(static_cast<std::size_t>(mix.blockSize), 0.0f);
            for (int i = 0; i < mix.blockSize; ++i)
                pair[ch][static_cast<std::size_t>(i)] = 0.25f + 0.001f * static_cast<float>((i * 7 + ch) % 13);
        }
        const std::vector<float> before[2] = {pair[0], pair[1]};
        prepare();
        BProgramContainer::WrittenPeaks intoPeaks;
        BProgramContainer::AlsoInto also;
        also.channel[0] = pair[0].data();
        also.channel[1] = pair[1].data();
        also.replace = replace;
        ASSERT_TRUE(audioSide(
            [&] { return slot->MixInOnlyProgramProcessBuffer(0, program, c.blockFrames, &intoPeaks, &also); }));
        EXPECT_EQ(bitsOf(mix.GetChannel(0), mix.blockSize), left);
        EXPECT_EQ(bitsOf(mix.GetChannel(1), mix.blockSize), right);
        EXPECT_EQ(also.done, c.noted);
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<float> expected = before[ch];
            if (also.done)
                for (int i = 0; i < mix.validFrames; ++i)
                    expected[static_cast<std::size_t>(i)] =
                        replace ? mix.GetChannel(ch)[i] : before[ch][static_cast<std::size_t>(i)] + mix.GetChannel(ch)[i];
            EXPECT_EQ(bitsOf(pair[ch].data(), mix.blockSize), bitsOf(expected.data(), mix.blockSize)) << "channel " << ch;
        }
        EXPECT_EQ(intoPeaks.channels, peaks.channels);
        EXPECT_EQ(intoPeaks.peak[0], peaks.peak[0]);
        EXPECT_EQ(intoPeaks.sourcePeak[1], peaks.sourcePeak[1]);
    }
    if (!c.noted) {
        EXPECT_EQ(peaks.channels, 0);
        return;
    }
    ASSERT_EQ(peaks.channels, 2);
    ASSERT_EQ(peaks.frames, mix.validFrames);
    EXPECT_EQ(peaks.peak[0], scanPeak(mix.GetChannel(0), peaks.frames));
    EXPECT_EQ(peaks.peak[1], scanPeak(mix.GetChannel(1), peaks.frames));
    // And of what it read, for the instrument's own meters.
    const BMultiChannelProcessBuffer& source = program->GetMainBus()->mixBuffers[0];
    EXPECT_EQ(peaks.sourcePeak[0], scanPeak(source.GetChannel(0), peaks.frames));
    EXPECT_EQ(peaks.sourcePeak[1], scanPeak(source.GetChannel(1), peaks.frames));
}

INSTANTIATE_TEST_SUITE_P(
    Slot, SlotOutputPeaksCases,
    ::testing::Values(PeaksCase{"Volume", 0.5f, 0.5f, 0.0f, 0.0f, 64, 64, true},
                      PeaksCase{"VolumeAndBalanceOddLength", 0.5f, 0.5f, 0.4f, 0.4f, 67, 67, true},
                      PeaksCase{"UnityCopy", 1.0f, 1.0f, 0.0f, 0.0f, 100, 100, true},
                      PeaksCase{"WholeChunk", 0.7f, 0.7f, -0.2f, -0.2f, 1024, 1024, true},
                      PeaksCase{"UnityVolumeWithBalance", 1.0f, 1.0f, -0.3f, -0.3f, 64, 64, false},
                      PeaksCase{"VolumeGlides", 0.8f, 0.2f, 0.0f, 0.0f, 64, 64, false},
                      PeaksCase{"PanSwings", 0.5f, 0.5f, -0.7f, 0.6f, 64, 64, false},
                      PeaksCase{"ShortSource", 0.5f, 0.5f, 0.0f, 0.0f, 40, 64, false},
                      // An infinite sample: scaled it stays the peak, silenced it becomes a NaN
                      // that never wins.
                      PeaksCase{"Infinite", 0.5f, 0.5f, 0.3f, 0.3f, 64, 64, true, true},
                      PeaksCase{"InfiniteSilenced", 0.0f, 0.0f, 0.0f, 0.0f, 64, 64, true, true}),
    [](const ::testing::TestParamInfo<PeaksCase>& info) { return std::string(info.param.name); });

// The slot phase: the output meters read the slot's block as it goes out, whether the mix noted
// its peaks (a steady volume) or they scan the buffer (a gliding one).
TEST_F(SlotOutputPeaksTest, TheOutputMetersReadWhatTheSlotSends)
{
    for (const float smoothedVolume : {0.3f, 0.9f}) {
        SCOPED_TRACE(smoothedVolume);
        program->volume = 0.3f;
        program->pan = 0.0f;
        slot->smoothedVolume = smoothedVolume;
        slot->smoothedPan = 0.0f;
        slot->resetSmoothing = false;
        fillSource(kFrames);
        slot->hasSignal = true;
        for (int s = 0; s < BBank::kNumSlots; ++s)
            if (BProgramContainer* other = engine->GetContainer(s))
                other->handlingState.store(s == 0 ? BProgramContainer::kToDo : BProgramContainer::kDone);
        engine->blockCounter.fetch_add(100); // readings go back a few blocks
        runAudioSide([&] { engine->HandleSlots(-1); });
        const std::uint32_t stamp = engine->blockCounter.load();
        for (int ch = 0; ch < 2; ++ch) {
            LevelInformation reference;
            reference.collectAt(stamp, slot->mixBuffers[0].GetChannel(ch), kFrames, kFrames, 1.0f);
            const float expected = reference.getLevelAt(stamp);
            EXPECT_GT(expected, 0.0f);
            EXPECT_EQ(slot->outputMeters[ch].getLevelAt(stamp), expected) << "channel " << ch;
        }
    }
}

} // namespace

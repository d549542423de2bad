// The common Process frame of the built-in effects: control steps of 32 frames, the countdown
// kept across blocks, the neutral path and the channel clamp, measured at the output.
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BHeapMem.h"
#include "Engine/Voice/BProcessData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "../AudioSide.h"
#include "TestSupport.h"

namespace {

// Scales its input by the value of the last control step read from `mod` (1 while unmodulated)
// and notes the steps it read.
class StepProbe final : public BEffectBase {
public:
    const float* mod = nullptr;
    bool neutral = false;
    float value = 1.0f;
    int steps[64] = {};
    int numSteps = 0;
    int renderedChannels = 0;

    void Process(BProcessData& data, bool replace) override
    {
        numSteps = 0;
        ProcessFrame(data, replace);
    }

protected:
    bool FrameModulated() const noexcept override { return mod != nullptr; }
    bool FrameNeutral() const noexcept override { return neutral; }
    void FrameControlStep(int step) noexcept override
    {
        if (numSteps < 64)
            steps[numSteps++] = step;
        value = mod[step];
    }
    void FrameRender(BProcessData& data, int offset, int frames, bool) noexcept override
    {
        renderedChannels = EffectChannelsOut();
        for (int c = 0; c < renderedChannels; ++c)
            for (int n = offset; n < offset + frames; ++n)
                data.ScratchChannel(c)[n] = srcBuf[c][n] * value;
    }
};

struct FrameRig {
    static constexpr int kChannels = 20;
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::vector<std::vector<float>> src, dst;
    StepProbe fx;
    float mod[40];

    FrameRig()
    {
        for (int i = 0; i < 40; ++i)
            mod[i] = 10.0f * (i + 1); // step s scales by 10 (s + 1)
        src.assign(kChannels, std::vector<float>(1024, 1.0f));
        dst.assign(kChannels, std::vector<float>(1024, -7.0f));
        for (int c = 0; c < kChannels; ++c) {
            fx.SetSourceBuffer(src[c].data(), c);
            fx.SetDestBuffer(dst[c].data(), c);
        }
        fx.SetNumChannels(2);
        fx.Initialize(44100.0f);
    }
    void run(int frames, bool replace = true)
    {
        fx.SetBlockSize(frames);
        audioSide([&] { fx.Process(*data, replace); });
    }
};

TEST(EffectFrame, ControlStepsSplitTheBlockAndCarryTheCountdownOver)
{
    struct Case {
        const char* name;
        std::vector<int> blocks;      // frames of successive blocks after Reset
        std::vector<int> lastSteps;   // steps read in the last block
        std::vector<int> lastOutStep; // per 16 frames of the last block: step that rendered it
    } cases[] = {
        // Entered with the countdown at 0: steps 0, 1, 2; frames 0-31 from step 1, 32-63 from 2.
        {"first 64", {64}, {0, 1, 2}, {1, 1, 2, 2}},
        // Countdown 32 at entry: steps 0 and 1 only, one per 32 frames.
        {"second 64", {64, 64}, {0, 1}, {0, 0, 1, 1}},
        // 48 frames leave 16 of the step: the next block renders them before reading step 0.
        {"first 48", {48}, {0, 1}, {1, 1, 1}},
        {"second 48", {48, 48}, {0, 1}, {0, 1, 1}},
        // Shorter than a step: only step 0, for the whole block.
        {"first 16", {16}, {0}, {0}},
        {"first 1024", {1024}, {}, {}},
    };
    for (const Case& c : cases) {
        FrameRig rig;
        rig.fx.mod = rig.mod;
        for (int frames : c.blocks)
            rig.run(frames);
        const int frames = c.blocks.back();
        if (frames == 1024) {
            // The first block after Reset reads block/32 + 1 values, the last one being 32.
            EXPECT_EQ(rig.fx.numSteps, 1024 / 32 + 1) << c.name;
            EXPECT_EQ(rig.fx.steps[rig.fx.numSteps - 1], 32) << c.name;
            EXPECT_FLOAT_EQ(rig.dst[1][1023], rig.mod[32]) << c.name;
            EXPECT_FLOAT_EQ(rig.dst[0][0], rig.mod[1]) << c.name;
            continue;
        }
        EXPECT_EQ(std::vector<int>(rig.fx.steps, rig.fx.steps + rig.fx.numSteps), c.lastSteps) << c.name;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < frames; ++n)
                ASSERT_FLOAT_EQ(rig.dst[ch][n], rig.mod[c.lastOutStep[n / 16]]) << c.name << " frame " << n;
    }
}

TEST(EffectFrame, UnmodulatedNeutralAndEmptyBlocks)
{
    struct Case {
        const char* name;
        bool modulated, neutral;
        int frames;
        float expected; // every output frame; -7 = untouched
    } cases[] = {
        {"unmodulated: one chunk at the fixed value", false, false, 64, 1.0f},
        {"neutral: the source goes out, nothing rendered", true, true, 64, 1.0f},
        {"empty block", true, false, 0, -7.0f},
    };
    for (const Case& c : cases) {
        FrameRig rig;
        rig.fx.mod = c.modulated ? rig.mod : nullptr;
        rig.fx.neutral = c.neutral;
        rig.fx.SetOutLevel(0.5f);
        rig.fx.AnticipateVolumeSmoothing();
        rig.run(c.frames);
        EXPECT_EQ(rig.fx.numSteps, 0) << c.name;
        const float want = c.expected == -7.0f ? -7.0f : c.expected * 0.5f;
        for (int n = 0; n < std::max(c.frames, 8); ++n)
            ASSERT_FLOAT_EQ(rig.dst[1][n], want) << c.name << " frame " << n;
        EXPECT_EQ(rig.fx.renderedChannels, c.neutral || c.frames == 0 ? 0 : 2) << c.name;
    }
}

TEST(EffectFrame, MoreThanSixteenChannelsAreClamped)
{
    FrameRig rig;
    rig.fx.mod = rig.mod;
    rig.fx.SetNumChannels(FrameRig::kChannels);
    EXPECT_EQ(rig.fx.EffectChannelsOut(), BEffectBase::kMaxEffectChannels);
    EXPECT_EQ(rig.fx.EffectChannelsIn(), BEffectBase::kMaxEffectChannels);
    rig.run(64);
    EXPECT_EQ(rig.fx.renderedChannels, 16);
    EXPECT_FLOAT_EQ(rig.dst[15][40], rig.mod[2]);
    for (int c = 16; c < FrameRig::kChannels; ++c)
        EXPECT_FLOAT_EQ(rig.dst[c][0], -7.0f) << "channel " << c;
}

} // namespace

namespace {

// The settled out stage against a per-sample reference, over channel counts that pair up and
// that leave one channel over, replacing and adding, with one channel working in place.
TEST(EffectFrame, SettledOutStageMatchesAPerSampleReference)
{
    for (int channels : {1, 2, 3, 5}) {
        for (bool replace : {true, false}) {
            FrameRig rig;
            for (int c = 0; c < FrameRig::kChannels; ++c)
                for (int n = 0; n < 1024; ++n)
                    rig.src[c][n] = static_cast<float>((c * 131 + n * 7) % 23) - 11.0f;
            rig.fx.SetDestBuffer(rig.src[channels - 1].data(), channels - 1); // in place
            rig.fx.SetNumChannels(channels);
            rig.fx.neutral = true; // the source goes straight to the out stage
            rig.fx.SetOutLevel(0.75f);
            rig.fx.AnticipateVolumeSmoothing();
            const auto before = rig.dst;
            const auto input = rig.src;
            rig.run(40, replace);
            for (int c = 0; c < channels; ++c) {
                const float* out = c == channels - 1 ? rig.src[c].data() : rig.dst[c].data();
                const float* prior = c == channels - 1 ? input[c].data() : before[c].data();
                for (int n = 0; n < 40; ++n)
                    ASSERT_FLOAT_EQ(out[n], input[c][n] * 0.75f + (replace ? 0.0f : prior[n]))
                        << channels << " channels, channel " << c << ", frame " << n;
                if (c != channels - 1) {
                    EXPECT_EQ(rig.dst[c][40], -7.0f);
                }
            }
            EXPECT_EQ(rig.dst[channels][0], -7.0f);
        }
    }
}

TEST(EffectDelayMemory, SizedZeroedAndKeptForTheSameSize)
{
    BHeapMem mem;
    EXPECT_EQ(mem.Data(), nullptr);
    ASSERT_TRUE(mem.Alloc(4410));
    ASSERT_NE(mem.Data(), nullptr);
    EXPECT_EQ(mem.Size(), 4410u);
    EXPECT_TRUE(std::all_of(mem.Data(), mem.Data() + mem.Size(), [](float v) { return v == 0.0f; }));
    mem.Data()[100] = 1.0f;
    float* const first = mem.Data();
    ASSERT_TRUE(mem.Alloc(4410)); // same size: same memory, silenced
    EXPECT_EQ(mem.Data(), first);
    EXPECT_EQ(mem.Data()[100], 0.0f);
    ASSERT_TRUE(mem.Alloc(8820)); // a rate change resizes
    EXPECT_EQ(mem.Size(), 8820u);
    mem.Data()[8819] = 1.0f;
    audioSide([&] { mem.Clear(); });
    EXPECT_EQ(mem.Data()[8819], 0.0f);
    ASSERT_TRUE(mem.Alloc(0));
    EXPECT_EQ(mem.Data(), nullptr);
    EXPECT_FALSE(mem.Locked());
}

} // namespace

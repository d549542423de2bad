// Mixing an insert bus's output into the main bus input of one audio thread.

#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"

#include "../AudioSide.h"
#include "../InsertBusTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 64;

class BusMixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(inst.program, nullptr);
        inst.program->SetNumChannels(2);
        ASSERT_GE(inst.main().mixBuffers.Count(), 2);
        for (int t = 0; t < 2; ++t)
            inst.main().mixBuffers[t].validFrames = 0;
    }

    // Bus b's output holds `value` on every channel for `frames` frames.
    BMultiChannelProcessBuffer& fillBus(int b, float value, int frames = kFrames)
    {
        BMultiChannelProcessBuffer& out = inst.bus(b).mixBuffers[0];
        for (int c = 0; c < out.numChannels; ++c)
            for (int i = 0; i < out.blockSize; ++i)
                out.GetChannel(c)[i] = value;
        out.validFrames = frames;
        return out;
    }
    BMultiChannelProcessBuffer& mainIn(int thread) { return inst.main().mixBuffers[thread]; }

    tessora::test::BusInstrument inst{2};
};

} // namespace

TEST_F(BusMixTest, EmptyBusIsNotMixedAndLeavesTheMainBusAlone)
{
    BMultiChannelProcessBuffer& dst = mainIn(0);
    dst.GetChannel(0)[0] = 0.25f;
    fillBus(3, 0.5f, 0);
    EXPECT_FALSE(inst.program->MixInBusProcessBuffer(0, 3));
    EXPECT_EQ(dst.validFrames, 0);
    EXPECT_FLOAT_EQ(dst.GetChannel(0)[0], 0.25f);
}

TEST_F(BusMixTest, FirstBusCopiesLaterBusesAddIntoTheThreadsBuffer)
{
    BMultiChannelProcessBuffer& dst = mainIn(1);
    dst.GetChannel(0)[0] = 9.0f; // stale samples of an empty buffer are overwritten
    BMultiChannelProcessBuffer& first = fillBus(0, 0.5f);
    ASSERT_TRUE(inst.program->MixInBusProcessBuffer(1, 0));
    EXPECT_EQ(first.validFrames, 0);
    EXPECT_EQ(dst.validFrames, kFrames);
    for (int c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ(dst.GetChannel(c)[kFrames - 1], 0.5f) << c;

    fillBus(1, 0.25f);
    ASSERT_TRUE(inst.program->MixInBusProcessBuffer(1, 1));
    for (int c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ(dst.GetChannel(c)[0], 0.75f) << c;
    EXPECT_EQ(mainIn(0).validFrames, 0); // the other thread's buffer is untouched
}

TEST_F(BusMixTest, NoChannelsStillHandsTheCountsOver)
{
    BMultiChannelProcessBuffer& out = fillBus(2, 0.5f);
    inst.program->numChannels = 0;
    mainIn(0).GetChannel(0)[0] = 0.0f;
    EXPECT_TRUE(inst.program->MixInBusProcessBuffer(0, 2));
    EXPECT_EQ(out.validFrames, 0);
    EXPECT_EQ(mainIn(0).validFrames, kFrames);
    EXPECT_FLOAT_EQ(mainIn(0).GetChannel(0)[0], 0.0f);
}

namespace {

// One block of a stereo bus scaled sample by sample as the bus's laws say: the volume glides by
// 1/180 of the distance per frame unless it is within 0.1 % of its target, the balance moves by a
// full swing per 0.1 s (44.1 kHz without an engine) and is linear.
void scaleByTheLaws(std::vector<float> (&x)[2], float volume, float pan, float& smoothedVolume, float& smoothedPan)
{
    const double ratio = std::fabs(smoothedVolume + 1e-12) / std::fabs(volume + 1e-12);
    const bool steady = ratio >= 0.999 && ratio <= 1.001;
    const float perFrame = 2.0f / (0.1f * 44100.0f);
    const bool panSteady = std::fabs(smoothedPan - pan) <= perFrame;
    float gain = smoothedVolume;
    float balance = smoothedPan;
    for (std::size_t i = 0; i < x[0].size(); ++i) {
        const float v = steady ? volume : gain;
        const float b = panSteady ? pan : balance;
        x[0][i] = (x[0][i] * v) * (b > 0.0f ? 1.0f - std::min(b, 1.0f) : 1.0f);
        x[1][i] = (x[1][i] * v) * std::clamp(1.0f + b, 0.0f, 1.0f);
        gain += (volume - gain) * 0.0055555557f;
        balance = balance < pan ? std::min(balance + perFrame, pan) : std::max(balance - perFrame, pan);
    }
    if (!steady)
        smoothedVolume = gain;
    if (!panSteady)
        smoothedPan = balance;
}

} // namespace

// The bus's volume and pan are applied on the way into the main bus, each factor skipped at
// exactly 1: the mix equals scaling the bus sample by sample and adding it, for every gain path
// (unity, constant gains, volume glide, balance ramp, a glide that ends at unity), over two
// blocks so that the smoothing state is carried on.
TEST_F(BusMixTest, MixingWithGainsEqualsScalingThenAdding)
{
    struct Case {
        const char* what;
        float volume, pan, startVolume, startPan;
    };
    const Case cases[] = {
        {"unity", 1.0f, 0.0f, 1.0f, 0.0f},
        {"turned down", 0.7f, 0.0f, 0.7f, 0.0f},
        {"panned", 1.0f, -0.3f, 1.0f, -0.3f},
        {"gliding up to unity", 1.0f, 0.0f, 0.2f, 0.0f},
        {"balance ramp", 0.8f, 0.6f, 0.8f, -0.6f},
        {"both moving", 0.3f, 0.5f, 0.9f, 0.0f},
        {"turned down and panned", 0.6f, 0.4f, 0.6f, 0.4f},
        {"volume inside its steady band", 0.5f, 0.0f, 0.5003f, 0.0f},
        {"balance within a step of its target", 0.7f, -0.2f, 0.7f, -0.19999f},
    };
    BInsertBus& bus = inst.bus(4);
    // Blocks of whole vectors and one with a tail the vector loops leave over.
    for (const int frames : {256, 61}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(frames);
            bus.volume = c.volume;
            bus.pan = c.pan;
            bus.smoothedVolume = c.startVolume;
            bus.smoothedPan = c.startPan;
            bus.resetSmoothing = false;
            float smoothedVolume = c.startVolume;
            float smoothedPan = c.startPan;
            BMultiChannelProcessBuffer& dst = mainIn(0);
            dst.validFrames = 0;
            std::vector<float> expected[2] = {std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
            for (int block = 0; block < 2; ++block) {
                std::vector<float> x[2];
                BMultiChannelProcessBuffer& out = bus.mixBuffers[0];
                for (int ch = 0; ch < 2; ++ch) {
                    for (int i = 0; i < frames; ++i)
                        out.GetChannel(ch)[i] = 0.5f + 0.001f * static_cast<float>(i + ch * 7 + block * 3);
                    x[ch].assign(out.GetChannel(ch), out.GetChannel(ch) + frames);
                }
                out.validFrames = frames;
                scaleByTheLaws(x, c.volume, c.pan, smoothedVolume, smoothedPan);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < frames; ++i)
                        expected[ch][i] = block == 0 ? x[ch][i] : expected[ch][i] + x[ch][i];
                ASSERT_TRUE(audioSide([&] { return inst.program->MixInBusProcessBuffer(0, 4); }));
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ(dst.GetChannel(ch)[i], expected[ch][i]) << "channel " << ch << ", frame " << i;
            EXPECT_EQ(bus.smoothedVolume, smoothedVolume);
            EXPECT_EQ(bus.smoothedPan, smoothedPan);
        }
    }
}

namespace {

// The same instrument twice: one bus runs its delaying effect in place, the other leaves the
// delay to the mix.
struct DelayCase {
    const char* what;
    int latency;
    std::vector<int> blocks; // frames of each block
    float volume, pan, startVolume;
    bool readerTakesLess; // the mix is handed fewer frames than the chain ran: it settles first
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.what; }

class LeftDelayTest : public ::testing::TestWithParam<DelayCase> {};

} // namespace

// A bus whose last effect leaves its delay to the mix gives the main bus the same samples, bit for
// bit, as one whose effect delayed the block in place, block after block: the delay line carries
// on the same, whether the left position moves, the gains glide or the block is no longer than
// the delay (then nothing is left). A mix that cannot take what was left settles it in place.
TEST_P(LeftDelayTest, TheMainBusGetsWhatTheInPlaceChainGives)
{
    const DelayCase& c = GetParam();
    tessora::test::BusInstrument inPlace{1};
    tessora::test::BusInstrument leaving{1};
    constexpr int kBus = 5;
    for (tessora::test::BusInstrument* inst : {&inPlace, &leaving}) {
        ASSERT_NE(inst->program, nullptr);
        inst->program->SetNumChannels(2);
        tessora::test::BusInstrument::AddPassThrough(inst->bus(kBus), 0, c.latency);
        BInsertBus& bus = inst->bus(kBus);
        bus.volume = c.volume;
        bus.pan = c.pan;
        bus.smoothedVolume = c.startVolume;
        bus.smoothedPan = c.pan;
        bus.resetSmoothing = false;
    }
    int start = 0;
    for (std::size_t block = 0; block < c.blocks.size(); ++block) {
        const int frames = c.blocks[block];
        SCOPED_TRACE(block);
        bool left = false;
        for (tessora::test::BusInstrument* inst : {&inPlace, &leaving}) {
            BInsertBus& bus = inst->bus(kBus);
            BMultiChannelProcessBuffer& out = bus.mixBuffers[0];
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    out.GetChannel(ch)[i] = 0.25f + 0.001f * static_cast<float>((start + i) % 997) * (ch == 0 ? 1 : -1);
            out.validFrames = frames;
            bus.hasSignal = true;
            bus.activeVoices = 1;
            inst->main().mixBuffers[0].validFrames = 0;
            const bool leave = inst == &leaving;
            ASSERT_TRUE(audioSide([&] { return bus.ApplyFX(bus.mixBuffers, *inst->processData, frames, nullptr, leave); }));
            if (leave)
                left = bus.LeftDelay().IsPending();
            if (c.readerTakesLess)
                out.validFrames = frames - 3;
            ASSERT_TRUE(audioSide([&] { return inst->program->MixInBusProcessBuffer(0, kBus); }));
            EXPECT_FALSE(bus.LeftDelay().IsPending()) << "the mix settles what it was left";
        }
        EXPECT_EQ(left, frames > c.latency) << "only a block longer than the delay leaves it";
        const int mixed = c.readerTakesLess ? frames - 3 : frames;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < mixed; ++i)
                ASSERT_EQ(leaving.main().mixBuffers[0].GetChannel(ch)[i], inPlace.main().mixBuffers[0].GetChannel(ch)[i])
                    << "channel " << ch << ", frame " << i;
        EXPECT_EQ(leaving.bus(kBus).smoothedVolume, inPlace.bus(kBus).smoothedVolume);
        start += frames;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, LeftDelayTest,
    ::testing::Values(
        DelayCase{"unity, the delay a divisor of the block", 64, {256, 256, 256}, 1.0f, 0.0f, 1.0f, false},
        DelayCase{"the left position moves", 48, {256, 200, 61, 256}, 1.0f, 0.0f, 1.0f, false},
        DelayCase{"turned down and panned", 48, {256, 256}, 0.7f, -0.3f, 0.7f, false},
        DelayCase{"a gliding volume", 40, {128, 100, 256}, 0.5f, 0.2f, 1.0f, false},
        DelayCase{"blocks no longer than the delay between", 64, {256, 64, 32, 256}, 1.0f, 0.0f, 1.0f, false},
        DelayCase{"the mix takes fewer frames", 48, {256, 200, 256}, 0.8f, 0.0f, 0.8f, true}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// Mixing an insert bus's output into the main bus input of one audio thread.

#include "Engine/BInsertBus.h"
#include "Engine/BProgram.h"

#include "InsertBusTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr int kFrames = 64;

// The main bus has one input buffer per audio thread, while an insert bus delivers its output in
// its buffer 0. Each test gets a fresh instrument.
class BusMixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // program and both thread buffers without checking again.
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
        // Samples are written over the whole block even when frames is 0, so a bus mixed by
        // mistake would show up in the main buffer.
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
    // Mixing uses up the bus: its count drops to 0, so a second call would find it empty.
    EXPECT_EQ(first.validFrames, 0);
    EXPECT_EQ(dst.validFrames, kFrames);
    for (int c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ(dst.GetChannel(c)[kFrames - 1], 0.5f) << c;

    // The main buffer now holds valid frames, so this bus is added: 0.5 + 0.25 = 0.75.
    fillBus(1, 0.25f);
    ASSERT_TRUE(inst.program->MixInBusProcessBuffer(1, 1));
    for (int c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ(dst.GetChannel(c)[0], 0.75f) << c;
    EXPECT_EQ(mainIn(0).validFrames, 0); // the other thread's buffer is untouched
}

TEST_F(BusMixTest, NoChannelsStillHandsTheCountsOver)
{
    BMultiChannelProcessBuffer& out = fillBus(2, 0.5f);
    // Set on the field directly, so the buffers stay as SetUp left them. With no channel to copy,
    // only the frame counts move.
    inst.program->numChannels = 0;
    mainIn(0).GetChannel(0)[0] = 0.0f;
    EXPECT_TRUE(inst.program->MixInBusProcessBuffer(0, 2));
    EXPECT_EQ(out.validFrames, 0);
    EXPECT_EQ(mainIn(0).validFrames, kFrames);
    EXPECT_FLOAT_EQ(mainIn(0).GetChannel(0)[0], 0.0f);
}

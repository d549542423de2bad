/*
 * Checks that signals leave an instrument in step when effects on some of its paths add latency. A
 * table of routings checks the delays computed for buses, main and master; the other tests read
 * the size of a bus's delay line or push a ramp through it and compare samples. Adding a
 * pass-through effect to bus 0 already resizes the line of bus 1, so those tests need no explicit
 * update, while the table test fills the send slot directly and asks for one after the latencies
 * are in place.
 */
#include "Engine/Voice/BLatencyCompensation.h"

#include "../InsertBusTestSupport.h"
#include "../AudioSide.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tessora::test::BusInstrument;

TEST(BLatencyCompensation, DelaysFollowTheInstrumentsLatencies)
{
    struct Case {
        const char* name;
        int bus0Latency, mainLatency, sendLatency, bus1Target;
        int total, bus0Delay, bus1Delay, mainDelay;
    };
    // Each row gives the latencies and the target of bus 1, then the expected total and delays. In
    // the third row bus 0 passes 64 + 32 = 96 frames, so bus 1, which goes straight to an output,
    // must wait 96. In the fourth row the send sets the total at 256 and the main bus waits that
    // long, so bus 0 needs no delay of its own.
    const Case cases[] = {
        {"no latency anywhere", 0, 0, 0, -1, 0, 0, 0, 0},
        {"insert bus effect, both to the main bus", 64, 0, 0, -1, 64, 0, 64, 0},
        {"bus 1 to an output with a main-bus effect", 64, 32, 0, 0, 96, 0, 96, 0},
        {"send effect only; bus 1 to an output", 0, 0, 256, 5, 256, 0, 256, 256},
        {"delay rounded up to 16 frames", 100, 0, 0, -1, 100, 0, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusInstrument inst;
        for (int b = 0; b < 16; ++b)
            inst.bus(b).SetNumChannels(2);
        inst.main().SetNumChannels(2);
        inst.master().SetNumChannels(2);
        inst.bus(1).outputTarget = c.bus1Target;
        if (c.sendLatency > 0) {
            BParFX* par = inst.program->sendFXPars.Create(0);
            ASSERT_NE(par, nullptr);
            par->effectType = BParFX::typeReverb;
            auto* send = BPoolNew<BEffectPassThrough>();
            ASSERT_NE(send, nullptr);
            send->SetLatency(c.sendLatency);
            inst.program->sendFX[0] = {send, sizeof(BEffectPassThrough), true};
            inst.program->sendLatency = c.sendLatency; // as the send builder holds it
        }
        if (c.mainLatency > 0)
            BusInstrument::AddPassThrough(inst.main(), 0, c.mainLatency);
        if (c.bus0Latency > 0)
            BusInstrument::AddPassThrough(inst.bus(0), 0, c.bus0Latency);
        inst.program->UpdateLatencyCompensation(true);

        EXPECT_EQ(BLatencyCompensation::TotalLatency(*inst.program), c.total);
        EXPECT_EQ(inst.bus(0).ComputeOutputDelay(), c.bus0Delay);
        EXPECT_EQ(inst.bus(1).ComputeOutputDelay(), c.bus1Delay);
        // Bus 2 makes up for the latency of bus 0 alone: with 64 on bus 0 and 32 on main it waits
        // 64, and the main bus adds the other 32.
        EXPECT_EQ(inst.bus(2).ComputeOutputDelay(), c.bus0Latency) << "bus 2 is routed to the main bus";
        EXPECT_EQ(inst.main().ComputeOutputDelay(), c.mainDelay);
        EXPECT_EQ(inst.master().ComputeOutputDelay(), c.mainDelay);
        const int line = inst.bus(1).outputDelay.blockSize;
        // The line holds a 1024-frame block plus the delay rounded up to 16, so a computed 100
        // gives 1024 + 112 = 1136 frames.
        EXPECT_EQ(line, BMultiChannelDelayBuffer::LengthForDelay(c.bus1Delay));
        if (c.bus1Delay > 0) {
            EXPECT_EQ((line - 1024) % 16, 0) << "applied delay " << line - 1024;
        } else {
            EXPECT_EQ(inst.bus(1).outputDelay.data, nullptr) << "no delay line without delay";
        }
        if (c.sendLatency > 0) {
            EXPECT_EQ(inst.program->sendFX[0].effect->GetInputDelay(0)->blockSize, 0)
                << "the send effect carries T itself";
        }
    }
}

TEST(BLatencyCompensation, AComputedDelayOf100IsApplied112)
{
    BusInstrument inst;
    inst.bus(0).SetNumChannels(1);
    inst.bus(1).SetNumChannels(1);
    BusInstrument::AddPassThrough(inst.bus(0), 0, 100);
    EXPECT_EQ(inst.bus(1).outputDelay.blockSize - 1024, 112);
}

// Runs `blocks` blocks of `frames` frames of a ramp 1, 2, 3, ... through each bus (its chain,
// then its output delay line) and returns what left each bus.
std::vector<std::vector<float>> runRamp(BusInstrument& inst, std::vector<BInsertBus*> buses, int blocks, int frames)
{
    std::vector<std::vector<float>> out(buses.size());
    for (int b = 0; b < blocks; ++b) {
        for (std::size_t k = 0; k < buses.size(); ++k) {
            BInsertBus& bus = *buses[k];
            BMultiChannelProcessBuffer& mix = bus.mixBuffers[0];
            // The ramp runs on across blocks, block 1 of 256 frames starting at 257, and it begins
            // at 1 so that no input sample can pass for silence.
            for (int i = 0; i < frames; ++i)
                mix.GetChannel(0)[i] = static_cast<float>(b * frames + i + 1);
            mix.validFrames = frames;
            bus.activeVoices = 1;
            bus.hasSignal = true; // as a voice start does
            audioSide([&] { bus.HandleInsertBus(*inst.processData, frames, nullptr); });
            audioSide([&] { bus.DelayProcessBuffer(frames); });
            // The delay works on the same mix buffer the chain has just processed, so the samples
            // are copied out only after both steps.
            out[k].insert(out[k].end(), mix.GetChannel(0), mix.GetChannel(0) + frames);
        }
    }
    return out;
}

TEST(BLatencyCompensation, DelayedAndUndelayedBusesLeaveAligned)
{
    BusInstrument inst;
    inst.bus(0).SetNumChannels(1);
    inst.bus(1).SetNumChannels(1);
    BusInstrument::AddPassThrough(inst.bus(0), 0, 64);
    ASSERT_EQ(inst.bus(1).outputDelay.blockSize, 1088);

    const auto out = runRamp(inst, {&inst.bus(0), &inst.bus(1)}, 4, 256);
    for (std::size_t n = 0; n < out[0].size(); ++n) {
        const float expected = n < 64 ? 0.0f : static_cast<float>(n - 64 + 1);
        ASSERT_EQ(out[0][n], expected) << "through the effect, frame " << n;
        ASSERT_EQ(out[1][n], expected) << "through the delay line, frame " << n;
    }
}

TEST(BLatencyCompensation, FullBlockThroughLineStartsWithSilence)
{
    BusInstrument inst;
    inst.bus(0).SetNumChannels(1);
    inst.bus(1).SetNumChannels(1);
    BusInstrument::AddPassThrough(inst.bus(0), 0, 64);
    // A full 1024-frame block plus the 64 delayed frames fills the 1088-frame line exactly, so
    // there is no spare room in the ring.
    const auto out = runRamp(inst, {&inst.bus(1)}, 3, 1024);
    for (std::size_t n = 0; n < out[0].size(); ++n)
        ASSERT_EQ(out[0][n], n < 64 ? 0.0f : static_cast<float>(n - 63)) << n;
}

// A line of 2 channels x 1088 frames holds as many floats as one of 1 channel x 2176; the
// resize must still happen, or the delay stays at 64 instead of 1152.
TEST(BLatencyCompensation, EqualSizedLineOfOtherShapeIsResized)
{
    BusInstrument inst;
    inst.bus(0).SetNumChannels(2);
    inst.bus(1).SetNumChannels(2);
    BusInstrument::AddPassThrough(inst.bus(0), 0, 64);
    ASSERT_EQ(inst.bus(1).outputDelay.numChannels, 2);
    ASSERT_EQ(inst.bus(1).outputDelay.blockSize, 1088);

    for (BSoundObjContainer* container : {&inst.bus(0).templateObjects[0], &inst.bus(0).processingObjects[0]})
        static_cast<BEffectPassThrough*>(container->object)->SetLatency(1152);
    // A plain field write leaves the delay line's shape alone, so the update of bus 0 below meets
    // the new channel count and the new delay together.
    inst.bus(1).numChannels = 1;
    inst.bus(0).UpdateTemplatesFX(true, false, true, -1, false);
    EXPECT_EQ(inst.bus(1).outputDelay.numChannels, 1);
    EXPECT_EQ(inst.bus(1).outputDelay.blockSize, 2176);
}

} // namespace

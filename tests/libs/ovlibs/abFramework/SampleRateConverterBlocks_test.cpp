#include "abFramework/AudioBlockArray.h"
#include "abFramework/SampleRateConverter.h"

#include "ConverterSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using OV::AB::AudioBlock;
using OV::AB::AudioBlockArray;
using OV::AB::SampleRateConverter;

namespace {

using converter_test::noise;
using converter_test::Signal;
constexpr auto kHigh = SampleRateConverter::eQualityHigh;
constexpr float kUntouched = 12345.0f;


// A stereo bus and a mono bus, three channels in all, with buffers of exactly frames frames.
void makeBuses(AudioBlockArray& array, std::uint32_t frames)
{
    array.append(new AudioBlock(2, frames));
    array.append(new AudioBlock(1, frames));
    array.setCapacity(frames);
    array.setFrames(frames);
}

AudioBlock& block(AudioBlockArray& a, std::size_t i)
{
    return *a[i];
}

// Channel c counted across the blocks.
float* channel(AudioBlockArray& a, unsigned c)
{
    return c < 2 ? a[0]->getChannel(c) : a[1]->getChannel(0);
}

// Three channels through the block interface next to the same channels through the raw one.
struct BlockFixture {
    static constexpr std::uint32_t kIn = 441;
    SampleRateConverter blocks;
    SampleRateConverter raw;
    AudioBlockArray in, out;
    std::uint32_t outFrames = 0;

    BlockFixture(float source, float target)
    {
        blocks.init(source, target, 3, kHigh);
        raw.init(source, target, 3, kHigh);
        makeBuses(in, kIn);
        makeBuses(out, 2 * kIn);
        out[0]->setInactive(true);
        out[1]->setInactive(true);
    }

    // Fills the inputs and the outputs' sentinels, converts both ways; returns the raw outputs.
    std::vector<Signal> run(std::uint32_t seed, const std::vector<bool>& feedRaw = {true, true, true})
    {
        outFrames = blocks.getOutputFramesFor(kIn);
        out.setFrames(outFrames);
        std::vector<Signal> sources, results(3, Signal(outFrames));
        for (unsigned c = 0; c < 3; ++c) {
            sources.push_back(noise(kIn, seed + c));
            std::copy(sources[c].begin(), sources[c].end(), channel(in, c));
            std::fill(channel(out, c), channel(out, c) + outFrames, kUntouched);
            // A channel the block interface skips sounds to the raw converter as silence.
            if (!feedRaw[c])
                std::fill(sources[c].begin(), sources[c].end(), 0.0f);
        }
        const float* rawIn[] = {sources[0].data(), sources[1].data(), sources[2].data()};
        float* rawOut[] = {results[0].data(), results[1].data(), results[2].data()};
        raw.convert(rawIn, kIn, rawOut, outFrames, 3);
        blocks.convert(in, out);
        return results;
    }

    Signal output(unsigned c) { return Signal(channel(out, c), channel(out, c) + outFrames); }
};

} // namespace

// Channels are numbered across the blocks; one that turns silent is not written and, when it
// comes back, restarts from a zeroed history while the others run on.
TEST(SampleRateConverterBlocks, SkippedChannelsAreNotWrittenAndRestartFromSilence)
{
    struct Skip {
        const char* name;
        void (*silence)(AudioBlockArray&, bool);
        std::vector<unsigned> skipped;
    };
    const Skip skips[] = {
        {"channel marked off", [](AudioBlockArray& a, bool off) { block(a, 0).setChannelOff(1, off); }, {1}},
        {"block inactive", [](AudioBlockArray& a, bool off) { block(a, 1).setInactive(off); }, {2}},
    };
    for (const Skip& skip : skips) {
        for (float target : {48000.0f, 88200.0f, 22050.0f}) {
            SCOPED_TRACE(::testing::Message() << skip.name << ", 44100 -> " << target);
            BlockFixture f(44100, target);
            std::vector<Signal> expected = f.run(1);
            for (unsigned c = 0; c < 3; ++c)
                EXPECT_EQ(f.output(c), expected[c]) << "channel " << c;
            EXPECT_TRUE(f.out[0]->isActive());
            EXPECT_TRUE(f.out[1]->isActive());

            skip.silence(f.in, true);
            std::vector<bool> feed{true, true, true};
            for (unsigned c : skip.skipped)
                feed[c] = false;
            expected = f.run(10, feed);
            for (unsigned c = 0; c < 3; ++c) {
                if (feed[c])
                    EXPECT_EQ(f.output(c), expected[c]) << "channel " << c;
                else
                    EXPECT_EQ(f.output(c), Signal(f.outFrames, kUntouched)) << "channel " << c;
            }

            skip.silence(f.in, false);
            expected = f.run(20);
            for (unsigned c = 0; c < 3; ++c)
                EXPECT_EQ(f.output(c), expected[c]) << "channel " << c;
        }
    }
}

TEST(SampleRateConverterBlocks, PositionMapsAndTimeMoveToTheTargetRate)
{
    BlockFixture f(44100, 48000);
    auto& map = f.in[0]->getSourceTargetMap();
    map.reset();
    map.add(0, 1000);
    map.add(441, 2000); // the end of the block still belongs to it
    map.add(442, 3000);
    map.setHeader(4410);
    f.out[0]->getSourceTargetMap().add(7, 7); // a stale entry goes
    f.run(1);

    const auto& moved = f.out[0]->getSourceTargetMap();
    ASSERT_EQ(moved.count(), 2);
    EXPECT_EQ(moved.entry(0).position, 0);
    EXPECT_EQ(moved.entry(0).value, 1088); // 1000 * 48000 / 44100 = 1088.4
    EXPECT_EQ(moved.entry(1).position, 441);
    EXPECT_EQ(moved.entry(1).value, 2177); // 2176.9
    EXPECT_EQ(moved.header(), 4800u);
    EXPECT_EQ(f.out[1]->getSourceTargetMap().count(), 0);
}

TEST(SampleRateConverterBlocks, PassThroughCopiesEveryBlock)
{
    SampleRateConverter src;
    src.init(48000, 48000, 3, kHigh);
    AudioBlockArray in, out;
    makeBuses(in, 300);
    makeBuses(out, 300);
    for (unsigned c = 0; c < 3; ++c) {
        const Signal s = noise(300, c);
        std::copy(s.begin(), s.end(), channel(in, c));
    }
    src.convert(in, out);
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_EQ(Signal(channel(out, c), channel(out, c) + 300), Signal(channel(in, c), channel(in, c) + 300));
}

// Missing buffers, more channels than set up and frame counts beyond the blocks' buffers never
// read or write outside them (the block buffers are exact in size).
TEST(SampleRateConverterBlocks, FrameAndChannelCountsBeyondTheBuffersStayInBounds)
{
    for (float target : {48000.0f, 88200.0f, 22050.0f, 44100.0f}) {
        SCOPED_TRACE(target);
        SampleRateConverter src;
        src.init(44100, target, 2, kHigh); // the arrays carry three channels
        AudioBlockArray in, out;
        const Signal left = noise(10000, 3);
        float* channels[] = {const_cast<float*>(left.data()), nullptr};
        auto* external = new AudioBlock;
        external->setExternalChannels(channels, 2, 10000);
        in.append(external);
        in.append(new AudioBlock(1, 10000));
        in.setFrames(10000);
        makeBuses(out, 1000);
        out.setFrames(5000); // more than the output buffers hold

        src.convert(in, out, 10000);
        if (target != 44100.0f) {
            for (float v : Signal(channel(out, 1), channel(out, 1) + 1000))
                ASSERT_EQ(v, 0.0f); // the missing buffer reads as silence, past the shared one too
        }
        src.convert(in, out, 20000); // more than the input buffers hold
        src.convert(in, out, 0);
    }
}

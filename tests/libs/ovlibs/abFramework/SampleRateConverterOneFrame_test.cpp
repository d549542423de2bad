// The per-frame use of the converter by the oversampling cores: one channel, one frame up by four
// and four frames back down, call after call.

#include "abFramework/SampleRateConverter.h"

#include "ConverterSignals.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using OV::AB::SampleRateConverter;
using converter_test::noise;
using converter_test::Signal;

namespace {

struct OneFrameCase {
    const char* name;
    float source;
    float target;
    unsigned in;  // frames per lean call
    unsigned out; // frames per lean call
};

class SampleRateConverterOneFrame : public ::testing::TestWithParam<OneFrameCase> {};

// Calls of one group must give, to the bit, what the block path gives for the same stream; the
// lean path starts after block calls and hands back to them without a seam.
TEST_P(SampleRateConverterOneFrame, MatchesTheBlockPathToTheBit)
{
    const OneFrameCase c = GetParam();
    const unsigned groups = 300;
    const Signal in = noise(groups * c.in, 7);

    SampleRateConverter block, lean;
    block.init(c.source, c.target, 1, SampleRateConverter::eQualityHigh);
    lean.init(c.source, c.target, 1, SampleRateConverter::eQualityHigh);
    ASSERT_EQ(lean.getOutputFramesFor(c.in), c.out);

    Signal expected(groups * c.out), got(groups * c.out);
    {
        const float* ip = in.data();
        float* op = expected.data();
        block.convert(&ip, groups * c.in, &op, groups * c.out, 1);
    }
    // The first and last 20 groups in blocks through the general path, the rest one group a call.
    const unsigned head = 20, tail = 20;
    {
        const float* ip = in.data();
        float* op = got.data();
        lean.convert(&ip, head * c.in, &op, head * c.out, 1);
    }
    {
        platform::RealtimeScope realtime;
        for (unsigned g = head; g < groups - tail; ++g) {
            const float* ip = in.data() + g * c.in;
            float* op = got.data() + g * c.out;
            lean.convert(&ip, c.in, &op, c.out, 1);
            ASSERT_EQ(lean.getOutputFramesFor(c.in), c.out);
        }
    }
    {
        const float* ip = in.data() + (groups - tail) * c.in;
        float* op = got.data() + (groups - tail) * c.out;
        lean.convert(&ip, tail * c.in, &op, tail * c.out, 1);
    }
    ASSERT_EQ(std::memcmp(expected.data(), got.data(), expected.size() * sizeof(float)), 0);
    EXPECT_EQ(lean.getPending(), block.getPending());
    EXPECT_EQ(lean.getPhase(), block.getPhase());
}

INSTANTIATE_TEST_SUITE_P(Ratios, SampleRateConverterOneFrame,
                         ::testing::Values(OneFrameCase{"up4_44100", 44100.0f, 176400.0f, 1, 4},
                                           OneFrameCase{"down4_44100", 176400.0f, 44100.0f, 4, 1},
                                           OneFrameCase{"up4_48000", 48000.0f, 192000.0f, 1, 4},
                                           OneFrameCase{"down4_96000", 384000.0f, 96000.0f, 4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Up by four then down by four, one frame at a time, delays by 16 frames at the lower rate and
// gives the stream back.
TEST(SampleRateConverterOneFrame, UpThenDownDelaysBySixteenFrames)
{
    SampleRateConverter up, down;
    up.init(44100.0f, 176400.0f, 1, SampleRateConverter::eQualityHigh);
    down.init(176400.0f, 44100.0f, 1, SampleRateConverter::eQualityHigh);
    std::vector<float> in(400), out(400);
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(n)));
    float four[4];
    for (std::size_t n = 0; n < in.size(); ++n) {
        const float* ip = &in[n];
        float* fp = four;
        up.convert(&ip, 1, &fp, 4, 1);
        const float* cp = four;
        float* op = &out[n];
        down.convert(&cp, 4, &op, 1, 1);
    }
    for (std::size_t n = 100; n < in.size(); ++n)
        ASSERT_NEAR(out[n], in[n - 16], 2e-3) << n;
}

} // namespace

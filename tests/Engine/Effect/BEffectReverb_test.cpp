// The legacy reverb measured at its output: where its echoes first arrive (pre-delay, comb
// lengths, channel spread, rate), how the stereo width narrows the input, and how long its tail
// keeps the effect running. Every block runs under the real-time guard.

#include "Engine/Effect/BEffectReverb.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../MultiTestPool.h"

namespace {

class BEffectReverbTest : public ::testing::Test {
protected:
    static constexpr int kBlock = 256;
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // A reverb at `rate` with `channels` channels and the block's values applied.
    void make(float rate, int channels, float stereo = 1.0f, float preDelayMs = 0.0f, float room = 0.5f)
    {
        fx = std::make_unique<BEffectReverb>();
        fx->SetNumChannels(channels);
        fx->Initialize(rate);
        fx->SetBlockSize(kBlock);
        BParFX block;
        block.effectType = BParFX::typeReverb;
        block.reverb.preDelay = preDelayMs;
        block.reverb.roomsize = room;
        block.reverb.stereo = stereo;
        block.SetObj(nullptr, fx.get());
        src.assign(channels, std::vector<float>(kBlock));
        dst = src;
        out.assign(channels, {});
        for (int c = 0; c < channels; ++c) {
            fx->SetSourceBuffer(src[c].data(), c);
            fx->SetDestBuffer(dst[c].data(), c);
        }
    }

    // Renders `frames` frames with an impulse at frame 0 of each channel in `hot`.
    void renderImpulse(int frames, std::vector<int> hot)
    {
        for (int done = 0; done < frames; done += kBlock) {
            for (std::size_t c = 0; c < src.size(); ++c)
                std::fill(src[c].begin(), src[c].end(), 0.0f);
            if (done == 0)
                for (int c : hot)
                    src[c][0] = 1.0f;
            block();
            for (std::size_t c = 0; c < dst.size(); ++c)
                out[c].insert(out[c].end(), dst[c].begin(), dst[c].end());
        }
    }

    void block()
    {
        platform::RealtimeScope realtime;
        fx->Process(*data, true);
    }

    // First frame of a channel's output above a small floor; -1 when none.
    int firstSound(int channel) const
    {
        for (std::size_t n = 0; n < out[channel].size(); ++n)
            if (std::fabs(out[channel][n]) > 1e-9f)
                return static_cast<int>(n);
        return -1;
    }

    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::unique_ptr<BEffectReverb> fx;
    std::vector<std::vector<float>> src, dst, out;
};

// The wet signal first arrives through the shortest comb (its channel spread included), after the
// pre-delay. The lines grow with the rate, so at 192 kHz the longest comb of channel 15 (8542
// frames) does not wrap under the mask and arrive early; a pre-delay of 8192 frames or more at
// 44.1 kHz becomes none.
TEST_F(BEffectReverbTest, FirstEchoFollowsCombPreDelayAndRate)
{
    struct Case {
        const char* name;
        float rate;
        int channels;
        int channel;
        float preDelayMs;
        int first;
    };
    const Case cases[] = {
        {"44.1 kHz channel 0", 44100.0f, 2, 0, 0.0f, 1116},
        {"44.1 kHz channel 1 spread", 44100.0f, 2, 1, 0.0f, 1139},
        {"48 kHz channel 0", 48000.0f, 1, 0, 0.0f, 1214},
        {"pre-delay 185 ms", 44100.0f, 1, 0, 185.0f, 8158 + 1116},
        {"pre-delay 200 ms is none", 44100.0f, 1, 0, 200.0f, 1116},
        {"88.2 kHz channel 0", 88200.0f, 1, 0, 0.0f, 2232},
        {"192 kHz channel 15", 192000.0f, 16, 15, 0.0f, 6360},
        {"192 kHz pre-delay 100 ms", 192000.0f, 1, 0, 100.0f, 19200 + 4858},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.rate, c.channels, 1.0f, c.preDelayMs);
        renderImpulse(c.first + 2 * kBlock, {c.channel});
        EXPECT_EQ(firstSound(c.channel), c.first);
    }
}

// Stereo 1 keeps the channels apart; stereo 0 gives both channels the mono sum of the input.
TEST_F(BEffectReverbTest, StereoWidthNarrowsTowardMono)
{
    make(44100.0f, 2, 1.0f);
    renderImpulse(4096, {0});
    EXPECT_EQ(firstSound(1), -1);
    ASSERT_GT(firstSound(0), 0);

    make(44100.0f, 2, 0.0f);
    renderImpulse(4096, {0});
    const std::vector<float> left = out[0];
    // Both channels hear half the impulse, each through its own (spread) lines: the same first
    // echo as a half impulse fed to each channel at full width.
    make(44100.0f, 2, 1.0f);
    for (auto& s : src)
        std::fill(s.begin(), s.end(), 0.0f);
    out.assign(2, {});
    for (int done = 0; done < 4096; done += kBlock) {
        for (auto& s : src)
            std::fill(s.begin(), s.end(), 0.0f);
        if (done == 0)
            src[0][0] = src[1][0] = 0.5f;
        block();
        for (int c = 0; c < 2; ++c)
            out[c].insert(out[c].end(), dst[c].begin(), dst[c].end());
    }
    for (std::size_t n = 0; n < left.size(); ++n)
        ASSERT_FLOAT_EQ(left[n], out[0][n]) << n;
}

// After the input stops, the tail runs 8192 frames past the last block whose lines were above the
// threshold; silence from the start ends it after exactly one line length.
TEST_F(BEffectReverbTest, TailEndsOneLineLengthAfterTheLastSound)
{
    make(44100.0f, 2);
    EXPECT_FALSE(fx->GetHasSignal());
    fx->SetHasSignal(true);
    int frames = 0;
    while (fx->GetHasSignal() && frames < 4 * 8192) {
        block();
        frames += kBlock;
    }
    EXPECT_EQ(frames, 8192);

    make(44100.0f, 1, 1.0f, 0.0f, 1.0f);
    fx->SetHasSignal(true);
    renderImpulse(kBlock, {0});
    frames = kBlock;
    int lastLoud = 0;
    while (fx->GetHasSignal() && frames < 64 * 8192) {
        std::fill(src[0].begin(), src[0].end(), 0.0f);
        block();
        frames += kBlock;
        float sum = 0.0f;
        for (float v : dst[0])
            sum += std::fabs(v);
        if (sum > 2e-3f)
            lastLoud = frames;
    }
    EXPECT_FALSE(fx->GetHasSignal());
    EXPECT_GT(frames, lastLoud + 8192 - 2 * kBlock);
    EXPECT_LE(frames, 64 * 8192);
}

// A rate change clears the echoes and rebuilds the lines for the new rate; the pre-delay keeps
// its time. A copy takes the template's pre-delay as a distance to its own read position.
TEST_F(BEffectReverbTest, RateChangeAndCopyKeepThePreDelayTime)
{
    make(44100.0f, 1, 1.0f, 50.0f);
    renderImpulse(kBlock, {0});
    fx->UpdateSampleRate(96000.0f);
    EXPECT_EQ(fx->GetLineLength(), 16384);
    out.assign(1, {});
    renderImpulse(4800 + 2429 + kBlock, {0});
    EXPECT_EQ(firstSound(0), 4800 + 2429);

    BEffectReverb copy;
    copy.SetNumChannels(1);
    copy.Initialize(96000.0f);
    copy.preDelayReadPos = 100;
    copy.CopyCoefficients(fx.get());
    EXPECT_EQ(copy.preDelayWritePos, 100 + 4800);
}

} // namespace

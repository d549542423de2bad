// The legacy delay: echo distance and gain, damping, ping-pong, the per-channel loop, the tail
// report, coefficient copies and rate changes, measured at the output.

#include "Engine/Effect/BEffectDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "../AudioThreadRunner.h"
#include "EffectRig.h"

namespace {

using tessora::test::EffectRig;

constexpr int kDistance = 220; // 5 ms at 44.1 kHz

struct Delay {
    explicit Delay(int channels, float feedback = 0.5f, float damping = 0.0f, float pan = 0.0f)
        : rig(fx, channels)
    {
        fx.Initialize(44100.0f);
        fx.SetDelay(5.0f, feedback, damping, pan);
        fx.feedbackCoef = 0.98f * feedback;
        fx.dampingCoef = 1.0f - 0.7f * damping;
        fx.writePos = (fx.readPos + kDistance) & BEffectDelay::kIndexMask;
    }
    // Runs `frames` frames in blocks of `block` and returns what each channel gave out.
    std::vector<std::vector<float>> render(int frames, int block = 64)
    {
        std::vector<std::vector<float>> out(rig.dst.size());
        for (int done = 0; done < frames; done += block) {
            rig.run(block);
            for (std::size_t c = 0; c < out.size(); ++c)
                out[c].insert(out[c].end(), rig.dst[c].begin(), rig.dst[c].begin() + block);
            for (auto& ch : rig.src)
                std::fill(ch.begin(), ch.end(), 0.0f);
        }
        return out;
    }
    BEffectDelay fx;
    EffectRig rig;
};

// Frames at which the output is not zero.
std::vector<int> nonZero(const std::vector<float>& x)
{
    std::vector<int> at;
    for (std::size_t n = 0; n < x.size(); ++n)
        if (x[n] != 0.0f)
            at.push_back(static_cast<int>(n));
    return at;
}

TEST(BEffectDelayTest, ImpulseEchoesAtDistancePlusOneScaledByFeedbackEachPass)
{
    // Channels 1 and 3 take the per-channel loop (no ping-pong although pan is set), 2 the stereo one.
    for (int channels : {1, 2, 3}) {
        SCOPED_TRACE(channels);
        Delay d(channels, 0.5f, 0.0f, channels == 2 ? 0.0f : 0.7f);
        ASSERT_EQ(d.fx.LineChannels(), channels);
        for (int c = 0; c < channels; ++c)
            d.rig.src[c][0] = 1.0f;
        const auto out = d.render(1024);
        const float f = 0.98f * 0.5f;
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(nonZero(out[c]), (std::vector<int>{kDistance + 1, 2 * (kDistance + 1), 3 * (kDistance + 1),
                                                         4 * (kDistance + 1)}));
            EXPECT_FLOAT_EQ(out[c][kDistance + 1], f);
            EXPECT_FLOAT_EQ(out[c][2 * (kDistance + 1)], f * f);
            EXPECT_FLOAT_EQ(out[c][3 * (kDistance + 1)], f * f * f);
        }
    }
}

TEST(BEffectDelayTest, FeedbackDampingAndPingPongShapeTheEchoes)
{
    {   // Feedback 0: nothing enters the line.
        Delay d(2, 0.0f);
        d.rig.src[0][0] = d.rig.src[1][3] = 1.0f;
        const auto out = d.render(512);
        EXPECT_TRUE(nonZero(out[0]).empty());
        EXPECT_TRUE(nonZero(out[1]).empty());
        EXPECT_FALSE(d.fx.GetHasSignal());
    }
    {   // Damping 1: t = 0.3, a one-pole low pass after the line.
        Delay d(2, 0.5f, 1.0f);
        d.rig.src[0][0] = 1.0f;
        const auto out = d.render(512);
        const float f = 0.98f * 0.5f;
        const float t = 1.0f - 0.7f;
        EXPECT_FLOAT_EQ(out[0][kDistance + 1], t * f);
        EXPECT_FLOAT_EQ(out[0][kDistance + 2], (1.0f - t) * t * f);
    }
    {   // Pan 1: only the left input enters, and each pass crosses to the other side.
        Delay d(2, 0.5f, 0.0f, 1.0f);
        d.rig.src[0][0] = 1.0f;
        d.rig.src[1][5] = 1.0f;
        const auto out = d.render(1024);
        const float f = 0.98f * 0.5f;
        const int e = kDistance + 1;
        EXPECT_EQ(nonZero(out[0]), (std::vector<int>{e, 3 * e}));
        EXPECT_EQ(nonZero(out[1]), (std::vector<int>{2 * e, 4 * e}));
        EXPECT_FLOAT_EQ(out[0][e], f);
        EXPECT_FLOAT_EQ(out[1][2 * e], f * f);
    }
}

TEST(BEffectDelayTest, TailCountsUntilTheReadPositionComesBackToItsMarker)
{
    Delay d(2, 0.0f);
    EXPECT_FALSE(d.fx.GetHasSignal());
    d.fx.SetHasSignal(true);
    EXPECT_TRUE(d.fx.GetHasSignal());
    d.fx.SetHasSignal(false);
    EXPECT_TRUE(d.fx.GetHasSignal()) << "false does not end a tail";
    d.render(BEffectDelay::kMaxDelaySamples - 1024, 1024);
    d.render(1023, 1023);
    EXPECT_TRUE(d.fx.GetHasSignal());
    d.render(1, 1);
    EXPECT_FALSE(d.fx.GetHasSignal()) << "262143 frames after the tail started";

    // A sample read from the line keeps the tail 262144 frames after that read.
    Delay e(2, 1.0f / 0.98f);
    e.fx.feedbackCoef = 0.5f;
    e.rig.src[0][0] = 1.0f;
    e.fx.SetHasSignal(true);
    e.render(1024, 1024);
    EXPECT_TRUE(e.fx.GetHasSignal());
}

TEST(BEffectDelayTest, CopyMovesOnlyTheWritePositionAndARateChangeKeepsTheTimeButClearsTheEchoes)
{
    Delay d(2);
    d.rig.src[0][0] = 1.0f;
    d.render(64);
    // A template with a longer distance: the copy keeps its line and its read position.
    BEffectDelay templ;
    templ.readPos = 1000;
    templ.writePos = (1000 + 300) & BEffectDelay::kIndexMask;
    templ.feedbackCoef = 0.25f;
    templ.dampingCoef = 0.5f;
    templ.SetDelay(6.8f, 0.2f, 0.3f, 0.4f);
    const int read = d.fx.readPos;
    d.fx.CopyCoefficients(&templ);
    EXPECT_EQ(d.fx.readPos, read);
    EXPECT_EQ(d.fx.writePos, (read + 300) & BEffectDelay::kIndexMask);
    EXPECT_EQ(d.fx.feedbackCoef, 0.25f);
    EXPECT_EQ(d.fx.Pan(), 0.4f);
    const auto kept = d.render(256);
    EXPECT_FALSE(nonZero(kept[0]).empty()) << "the echo already in the line still sounds";

    // A negative distance (write behind read) wraps.
    templ.readPos = 5;
    templ.writePos = BEffectDelay::kMaxDelaySamples - 5;
    d.fx.CopyCoefficients(&templ);
    EXPECT_EQ((d.fx.writePos - d.fx.readPos) & BEffectDelay::kIndexMask, BEffectDelay::kMaxDelaySamples - 10);

    Delay r(2);
    r.rig.src[0][0] = 1.0f;
    r.render(64);
    r.fx.UpdateSampleRate(88200.0f);
    EXPECT_EQ((r.fx.writePos - r.fx.readPos) & BEffectDelay::kIndexMask, 2 * kDistance);
    EXPECT_EQ(r.fx.GetSampleRate(), 88200.0f);
    const auto cleared = r.render(1024);
    EXPECT_TRUE(nonZero(cleared[0]).empty());
    r.rig.src[1][0] = 1.0f;
    const auto echo = r.render(1024);
    EXPECT_EQ(nonZero(echo[1]).front(), 2 * kDistance + 1);
}

TEST(BEffectDelayTest, LinesAreTakenOnTheControlSideOnlyForWorkingInstancesUpToSixteenChannels)
{
    BEffectDelay templ;
    templ.isTemplate = true;
    templ.PrepareChannels(2, nullptr);
    EXPECT_EQ(templ.LineChannels(), 0);

    BEffectDelay fx;
    fx.PrepareChannels(20, nullptr);
    EXPECT_EQ(fx.LineChannels(), BEffectDelay::kMaxLines);
    fx.PrepareChannels(2, nullptr);
    EXPECT_EQ(fx.LineChannels(), 2);
    // The audio path's channel count never takes memory.
    fx.SetNumChannels(4);
    EXPECT_EQ(fx.LineChannels(), 2);

    // Channels beyond the prepared lines give no wet signal.
    EffectRig rig(fx, 4);
    for (auto& ch : rig.src)
        std::fill(ch.begin(), ch.end(), 1.0f);
    rig.run(64);
    for (int n = 0; n < 64; ++n)
        ASSERT_EQ(rig.dst[3][n], 0.0f);
}

TEST(BEffectDelayTest, ChannelChangesWhileTheAudioThreadRendersSwapTheLinesBetweenBlocks)
{
    SyncedThreadingJobManager manager;
    Delay d(2);
    for (auto& ch : d.rig.src)
        std::fill(ch.begin(), ch.end(), 0.5f);
    tessora::test::AudioThreadRunner audio(manager, [&] { d.rig.run(64); });
    for (int round = 0; round < 6; ++round) {
        d.fx.PrepareChannels(round % 2 == 0 ? 1 : 2, &manager);
        audio.AwaitBlocks(2);
    }
    audio.Stop();
    EXPECT_EQ(d.fx.LineChannels(), 2);
    EXPECT_EQ(d.fx.GetNumChannelsIn(), 2);
}

} // namespace

// The modulation effects rendered: chorus, flanger and phaser driven block by block with the
// real-time guard on, measured at their output (wet only unless a case says otherwise).

#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectFlanger.h"
#include "Engine/Effect/BEffectPhaser.h"
#include "Engine/Voice/BProcessData.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "../MultiTestPool.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 64;

// Drives one effect over whole signals, kBlock frames at a time, in place.
class ModRig {
public:
    ModRig(BEffectMod& fx, int channels) : m_fx(fx), m_channels(channels), m_data(std::make_unique<BProcessData>())
    {
        tessora::test::EnsureGlobalPool();
        fx.Initialize(kRate);
        fx.PrepareChannels(channels, nullptr);
        fx.SetBlockSize(kBlock);
        fx.SetOutLevel(1.0f);
        fx.dryLevel = 0.0f;
        fx.Reset();
    }
    // signal(channel, frame) in, the output of every channel back.
    std::vector<std::vector<float>> run(int frames, const std::function<float(int, int)>& signal)
    {
        std::vector<std::vector<float>> out(m_channels, std::vector<float>(frames));
        std::vector<std::vector<float>> buf(m_channels, std::vector<float>(kBlock));
        for (int at = 0; at < frames; at += kBlock) {
            for (int c = 0; c < m_channels; ++c) {
                for (int n = 0; n < kBlock; ++n)
                    buf[c][n] = at + n < frames ? signal(c, at + n) : 0.0f;
                m_fx.SetSourceBuffer(buf[c].data(), c);
                m_fx.SetDestBuffer(buf[c].data(), c);
            }
            {
                platform::RealtimeScope realtime;
                m_fx.Process(*m_data, true);
            }
            for (int c = 0; c < m_channels; ++c)
                for (int n = 0; n < kBlock && at + n < frames; ++n)
                    out[c][at + n] = buf[c][n];
        }
        return out;
    }

private:
    BEffectMod& m_fx;
    int m_channels;
    std::unique_ptr<BProcessData> m_data;
};

float impulse(int, int n) { return n == 0 ? 1.0f : 0.0f; }

float peakOf(const std::vector<float>& v, int from, int to)
{
    float peak = 0.0f;
    for (int n = from; n < to; ++n)
        peak = std::max(peak, std::fabs(v[n]));
    return peak;
}

void setFlanger(BEffectFlanger& fx, int delay, double depth, float feedback, float speed, float phase)
{
    fx.delayLength = delay;
    fx.modulationDepth = depth;
    fx.feedbackCoef = BEffectFlanger::kFeedbackScale * feedback;
    for (auto& lfo : fx.lfo) {
        lfo.speed = speed;
        lfo.increment = static_cast<float>(2.0 * std::sin(3.14159265358979 * speed / kRate));
    }
    fx.phaseOffset = 0.25f * phase;
    fx.Reset();
}

} // namespace

// The two voices sit base + 1 frames behind the input, each through the 0.95 smoother, and are
// summed unscaled: a constant settles at twice its value.
TEST(BEffectChorusRender, VoicesSitAtTheirDelaysAndSumUnscaled)
{
    BEffectChorus fx;
    ModRig rig(fx, 1);
    fx.SetChorus(20.0f, 0.0f, 0.85f, 0.85f);
    ASSERT_EQ(fx.DelaySamples(), 882);
    const auto out = rig.run(1024, impulse)[0];
    EXPECT_EQ(peakOf(out, 0, 442), 0.0f) << "nothing before the second voice";
    EXPECT_NEAR(out[442], 0.95f, 1e-5f);
    EXPECT_NEAR(out[443], 0.95f * 0.05f, 1e-5f);
    EXPECT_LT(peakOf(out, 460, 883), 1e-12f) << "the first voice's smoother has let go";
    EXPECT_NEAR(out[883], 0.95f, 1e-5f);

    fx.SetChorus(20.0f, 0.75f, 0.85f, 0.85f);
    fx.Reset();
    const auto dc = rig.run(4096, [](int, int) { return 0.5f; })[0];
    EXPECT_NEAR(dc.back(), 1.0f, 1e-4f);
}

// Phase 0 modulates left and right alike; phase 1 puts a quarter cycle between them.
TEST(BEffectModRender, StereoPhaseOffsetsTheRightChannel)
{
    const auto sine = [](int, int n) { return std::sin(0.05f * static_cast<float>(n)); };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<BEffectMod>(float phase)> make;
    } cases[] = {
        {"chorus",
         [](float phase) {
             auto fx = std::make_unique<BEffectChorus>();
             fx->Initialize(kRate);
             fx->SetChorus(20.0f, 1.0f, 4.0f, phase);
             return fx;
         }},
        {"flanger",
         [](float phase) {
             auto fx = std::make_unique<BEffectFlanger>();
             fx->Initialize(kRate);
             setFlanger(*fx, 100, 50.0, 0.5f, 4.0f, phase);
             return fx;
         }},
        {"phaser",
         [](float phase) {
             auto fx = std::make_unique<BEffectPhaser>();
             fx->Initialize(kRate);
             fx->SetPhaser(1.0f, 4.0f, phase, 0.5f);
             return fx;
         }},
    };
    for (const Case& c : cases) {
        for (float phase : {0.0f, 1.0f}) {
            SCOPED_TRACE(std::string(c.name) + " phase " + std::to_string(phase));
            auto fx = c.make(phase);
            ModRig rig(*fx, 2);
            const auto out = rig.run(8192, sine);
            float diff = 0.0f;
            for (int n = 0; n < 8192; ++n)
                diff = std::max(diff, std::fabs(out[0][n] - out[1][n]));
            if (phase == 0.0f)
                EXPECT_EQ(diff, 0.0f);
            else
                EXPECT_GT(diff, 0.05f);
        }
    }
}

// The flanger's echoes come base + 1 frames apart with a loop gain of -0.95 x feedback.
TEST(BEffectFlangerRender, FeedbackLoopGainIsAtMostNinetyFivePercent)
{
    for (float feedback : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(feedback);
        BEffectFlanger fx;
        ModRig rig(fx, 1);
        setFlanger(fx, 44, 0.0, feedback, 0.5f, 0.25f);
        const auto out = rig.run(256, impulse)[0];
        EXPECT_EQ(peakOf(out, 0, 45), 0.0f);
        EXPECT_NEAR(out[45], 1.0f, 1e-6f);
        EXPECT_NEAR(out[90], -0.95f * feedback, 1e-6f);
        EXPECT_NEAR(out[135], 0.95f * feedback * 0.95f * feedback, 1e-6f);
    }
}

// A colour of 0 with a depth the delay cannot hold (as a stored copy may carry) reads the frame
// before the one written, never the line's oldest frames ahead of the write position: no echo
// of the impulse comes round after the line's length.
TEST(BEffectFlangerRender, ColourZeroNeverReadsAheadOfTheWritePosition)
{
    for (double depth : {-1.0, 50.0}) {
        SCOPED_TRACE(depth);
        BEffectFlanger fx;
        ModRig rig(fx, 1);
        setFlanger(fx, 0, depth, 0.0f, 5.0f, 0.0f);
        const auto out = rig.run(3 * BEffectMod::kLineLength, [](int, int n) { return n < 8 ? 1.0f : 0.0f; })[0];
        EXPECT_NEAR(out[1], 1.0f, 1e-6f) << "one frame behind";
        EXPECT_EQ(peakOf(out, 16, static_cast<int>(out.size())), 0.0f);
    }
}

// At DC each all-pass stage turns the sign, four of them pass it; the loop then settles at
// 1 / (1 - 0.85 x feedback). Depth 0 keeps the corner still.
TEST(BEffectPhaserRender, FeedbackLoopGainIsEightyFivePercent)
{
    for (float feedback : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(feedback);
        BEffectPhaser fx;
        ModRig rig(fx, 1);
        fx.SetPhaser(0.0f, 0.6f, 0.5f, feedback);
        const auto out = rig.run(1 << 15, [](int, int) { return 0.1f; })[0];
        EXPECT_NEAR(out.back(), 0.1f / (1.0f - 0.85f * feedback), 1e-4f);
    }
    EXPECT_FLOAT_EQ(BEffectPhaser::Corner(0.0f, 0.7f), 0.0191666596f);
    EXPECT_NEAR(BEffectPhaser::Corner(1.0f, 1.0f), 0.333333f, 1e-5f);
    EXPECT_NEAR(BEffectPhaser::Corner(1.0f, -1.0f), 0.00829f, 1e-5f);
}

// With four channels, channels 0 and 2 share LFO 0, which then advances twice per frame.
TEST(BEffectPhaserRender, ChannelsOfOneParityStepTheirLFOInTurn)
{
    BEffectPhaser fx;
    ModRig rig(fx, 4);
    fx.SetPhaser(1.0f, 2.0f, 0.0f, 0.0f);
    const float step = fx.GetLFO(0).step;
    rig.run(kBlock, [](int, int) { return 0.0f; });
    // sn after k steps from phase 0 is about -sin(k g).
    EXPECT_NEAR(fx.GetLFO(0).sine, -std::sin(2.0f * kBlock * step), 1e-4f);
}

// A channel stays pending until its marker comes round: 4095 frames of silence after the flag,
// 4096 after the last sample above 2^-16.
TEST(BEffectModRender, SignalLastsUntilTheLineHasRunOut)
{
    BEffectChorus fx;
    ModRig rig(fx, 2);
    fx.SetChorus(20.0f, 0.5f, 1.0f, 0.5f);
    const auto silence = [](int, int) { return 0.0f; };
    fx.SetHasSignal(true);
    EXPECT_TRUE(fx.GetHasSignal());
    rig.run(4032, silence);
    EXPECT_TRUE(fx.GetHasSignal());
    rig.run(64, silence);
    EXPECT_FALSE(fx.GetHasSignal());

    fx.SetHasSignal(true);
    rig.run(64, [](int, int n) { return n == 63 ? 1.0f : 0.0f; });
    rig.run(4032, silence);
    EXPECT_TRUE(fx.GetHasSignal());
    rig.run(64, silence);
    EXPECT_FALSE(fx.GetHasSignal());

    BEffectPhaser phaser;
    ModRig phaserRig(phaser, 1);
    phaser.SetPhaser(0.5f, 1.0f, 0.0f, 0.5f);
    phaserRig.run(64, [](int, int) { return 1.0f; });
    EXPECT_TRUE(phaser.GetHasSignal()) << "the all-passes still hold the input";
    phaserRig.run(1 << 14, silence);
    EXPECT_FALSE(phaser.GetHasSignal());
}

// A working copy takes the template's settings and keeps its own LFO 0 running; channels beyond
// 16 are clamped when the lines are taken.
TEST(BEffectModRender, CopyKeepsTheRunningLFOAndChannelsAreClamped)
{
    BEffectFlanger templ;
    templ.Initialize(kRate);
    setFlanger(templ, 88, 30.0, 1.0f, 2.0f, 1.0f);
    BEffectFlanger work;
    ModRig rig(work, 2);
    setFlanger(work, 44, 0.0, 0.0f, 1.0f, 0.0f);
    rig.run(640, [](int, int n) { return std::sin(0.1f * static_cast<float>(n)); });
    const BEffectFlanger::LFO running = work.lfo[0];
    work.CopyCoefficients(&templ);
    EXPECT_EQ(work.delayLength, 88);
    EXPECT_FLOAT_EQ(work.feedbackCoef, 0.95f);
    EXPECT_EQ(work.lfo[0].companion, running.companion);
    EXPECT_EQ(work.lfo[0].output, running.output);
    const double a0 = std::atan2(work.lfo[0].companion, work.lfo[0].output);
    const double a1 = std::atan2(work.lfo[1].companion, work.lfo[1].output);
    EXPECT_NEAR(std::remainder(a0 - a1 - 3.14159265358979 / 2.0, 2.0 * 3.14159265358979), 0.0, 1e-4);

    BEffectChorus wide;
    ModRig wideRig(wide, 1);
    wide.PrepareChannels(20, nullptr);
    EXPECT_EQ(wide.LineChannels(), 16);
    EXPECT_EQ(wide.GetNumChannelsIn(), 16);
}

// A stereo chorus renders its four voices side by side; every other layout one channel at a time.
// Both give the same left and right channels.
TEST(BEffectChorusRender, StereoBlockMatchesTheChannelByChannelPath)
{
    const auto noise = [](int c, int n) {
        return std::sin(0.37f * static_cast<float>(n) + static_cast<float>(c)) * std::cos(0.011f * static_cast<float>(n));
    };
    BEffectChorus stereo, wide;
    ModRig stereoRig(stereo, 2);
    ModRig wideRig(wide, 3);
    stereo.SetChorus(20.0f, 0.75f, 3.0f, 0.85f);
    wide.SetChorus(20.0f, 0.75f, 3.0f, 0.85f);
    stereo.SetHasSignal(true);
    wide.SetHasSignal(true);
    const auto a = stereoRig.run(4096, noise);
    const auto b = wideRig.run(4096, noise);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 4096; ++n)
            ASSERT_EQ(a[c][n], b[c][n]) << "channel " << c << " frame " << n;
    EXPECT_EQ(stereo.GetHasSignal(), wide.GetHasSignal());
}

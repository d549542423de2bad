// The Harrik amplifier model: its controls as they reach the smoothed coefficients, the rendered
// response to tones, the boost and master limits, ramps at control ticks, mono, the signal tail
// and voice copies that render on their own, all measured at the output.

#include "Engine/Effect/BEffectHarrik.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AmpModelTestSupport.h"

namespace {

using tessora::test::amps::rms;
using tessora::test::amps::toneLevel;

constexpr float kRate = 44100.0f;

struct Amp : tessora::test::amps::AmpRig<BEffectHarrik> {
    explicit Amp(int channels = 2) : AmpRig(channels, kRate) {}
    void set(bool boost, float pre, float master, float bass, float mid, float treble, float presence,
             bool mono = false)
    {
        fx->SetHarrik(boost, pre, master, bass, mid, treble, presence, mono);
        fx->Reset();
    }
};

TEST(EffectHarrik, ControlsReachTheirCoefficientTargets)
{
    struct Row {
        const char* name;
        bool boost;
        float pre;
        float pot;        // V4[3]
        float stage1Raw;  // V2[0]: raw input into stage 1
        bool weights;     // pre-volume weights V0[2], V1[2] non-zero
        float outGain;    // V5[0] / 0.000959533209
    };
    const Row rows[] = {
        {"pre 0, boost off", false, 0.0f, 0.001f, 1.0f, false, 1.5848932f},
        {"pre 1, boost off", false, 1.0f, 0.96f, 1.0f, false, 1.5848932f},
        {"pre 0.1 (breakpoint)", true, 0.1f, 0.01f, 0.0f, true, 1.0f},
        {"pre 0.4 (breakpoint)", true, 0.4f, 0.0829999f, 0.0f, true, 1.0f},
        {"pre 0.6 (breakpoint)", true, 0.6f, 0.22f, 0.0f, true, 1.0f},
        {"pre 0.9 (breakpoint)", true, 0.9f, 0.96f, 0.0f, true, 1.0f},
        {"pre 0.5, boost on", true, 0.5f, 0.1515f, 0.0f, true, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BEffectHarrik fx;
        fx.Initialize(kRate);
        fx.SetHarrik(r.boost, r.pre, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
        EXPECT_NEAR(fx.Target(4, 3), r.pot, 1e-5f);
        EXPECT_EQ(fx.Target(2, 0), r.stage1Raw);
        EXPECT_EQ(fx.Target(0, 2) != 0.0f && fx.Target(1, 2) != 0.0f, r.weights);
        EXPECT_NEAR(fx.Target(5, 0) / 0.000959533209f, r.outGain, 1e-5f);
    }
    // The pot law is continuous at each breakpoint.
    BEffectHarrik fx;
    fx.Initialize(kRate);
    for (float p : {0.1f, 0.4f, 0.6f, 0.9f}) {
        fx.setParamPreVolume(p);
        const float at = fx.Target(4, 3);
        fx.setParamPreVolume(p + 1e-4f);
        EXPECT_NEAR(fx.Target(4, 3), at, 3e-4f) << p;
    }
}

TEST(EffectHarrik, PlaysATubeAmpAndStaysFiniteAtEveryControlExtreme)
{
    // Every control at 0 and at 1, with and without boost, mono and stereo, loud input.
    for (int mask = 0; mask < 8; ++mask) {
        for (float level : {0.0f, 1.0f}) {
            SCOPED_TRACE(::testing::Message() << "mask " << mask << " level " << level);
            Amp a;
            const bool boost = mask & 1, mono = mask & 2;
            const float tone = (mask & 4) ? level : 1.0f - level;
            a.set(boost, level, level, tone, level, tone, level, mono);
            const std::vector<float> out = a.sine(110.0f, 4.0f, 20);
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v));
            EXPECT_LT(*std::max_element(out.begin(), out.end()), 20.0f);
        }
    }
    // A moderate setting distorts a clean tone: harmonics appear at the output.
    Amp a;
    a.set(true, 0.8f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f);
    const std::vector<float> out = a.sine(220.0f, 0.5f, 40);
    const float fundamental = toneLevel(out, 220.0f, 4096);
    EXPECT_GT(fundamental, 1e-3f);
    const float harmonics = toneLevel(out, 440.0f, 4096) + toneLevel(out, 660.0f, 4096);
    EXPECT_GT(harmonics, 0.05f * fundamental);
}

TEST(EffectHarrik, BoostAndMasterLimits)
{
    // Master above 0.95 renders as 0.95.
    Amp hi, limit;
    hi.set(false, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f);
    limit.set(false, 0.5f, 0.95f, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(hi.fx->Master(), 0.95f);
    const std::vector<float> a = hi.sine(330.0f, 0.3f, 8), b = limit.sine(330.0f, 0.3f, 8);
    EXPECT_EQ(a, b);

    // Boost on drives stage 1 from the boost triode: far louder than the raw input path, even
    // though boost off adds 4 dB at the output.
    Amp on, off;
    on.set(true, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    off.set(false, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    const float lOn = rms(on.sine(220.0f, 0.01f, 40), 4096);
    const float lOff = rms(off.sine(220.0f, 0.01f, 40), 4096);
    EXPECT_GT(lOn, 2.0f * lOff);
    EXPECT_GT(lOff, 0.0f);
}

TEST(EffectHarrik, BoostTriodePassesTheSignalToStage1)
{
    // With boost on, stage 1 is driven by the boost triode's output. Both boost lanes read the
    // triode at its grid signal: a small tone well above the feedback smoothing's 87 Hz reaches
    // the output as strongly, relative to a low tone, as it does with the boost out of the path.
    auto ratio = [](bool boost) {
        auto level = [boost](float hz) {
            Amp a;
            a.set(boost, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
            return toneLevel(a.sine(hz, 0.002f, 40), hz, 4096);
        };
        return level(2000.0f) / level(200.0f);
    };
    const float on = ratio(true), off = ratio(false);
    EXPECT_GT(on, 0.5f * off);
}

TEST(EffectHarrik, ToneControlsShapeTheResponse)
{
    // Small clean signal: the tone stack's effect on a low and a high tone.
    auto level = [](float bass, float treble, float hz) {
        Amp a;
        a.set(false, 0.2f, 0.6f, bass, 0.5f, treble, 0.0f);
        return toneLevel(a.sine(hz, 0.02f, 40), hz, 4096);
    };
    EXPECT_GT(level(1.0f, 0.5f, 80.0f), 1.5f * level(0.0f, 0.5f, 80.0f));
    EXPECT_GT(level(0.5f, 1.0f, 4000.0f), 1.5f * level(0.5f, 0.0f, 4000.0f));
    // Master at 0 silences the amp.
    Amp quiet;
    quiet.set(false, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_LT(rms(quiet.sine(440.0f, 0.5f, 20), 2048), 1e-4f);
}

TEST(EffectHarrik, ChangesRampFromTheNextTickOverAbout20ms)
{
    Amp a;
    a.set(false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    a.sine(220.0f, 0.2f, 1, 40); // mid-step: 24 frames left in the current step
    const float before = a.fx->Current(0, 0);
    a.fx->SetHarrik(false, 0.5f, 0.1f, 0.5f, 0.5f, 0.5f, 0.5f, false);
    const float target = a.fx->Target(0, 0);
    ASSERT_NE(target, before);
    EXPECT_EQ(a.fx->Current(0, 0), before); // the setter writes targets only

    // 20 ms is 28 ticks of 32 frames at 44.1 kHz; the ramp starts at the tick 24 frames on.
    a.sine(220.0f, 0.2f, 1, 24 + 27 * 32);
    const float late = a.fx->Current(0, 0);
    EXPECT_NE(late, target);
    EXPECT_LT(std::fabs(late - target), 0.1f * std::fabs(before - target));
    a.sine(220.0f, 0.2f, 1, 32);
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(a.fx->Current(v, k), a.fx->Target(v, k)) << v << " " << k;
}

TEST(EffectHarrik, MonoProcessesTheAverageOnce)
{
    tessora::test::amps::expectMonoProcessesTheAverageOnce<Amp>(
        [](Amp& a) { a.set(true, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, true); }, 1e-3f);
}

TEST(EffectHarrik, StereoChannelsRenderAsEachAlone)
{
    // Three channels at different levels (the processor may run channels in pairs), through a
    // steady stretch and a control ramp: each output is what a one-channel object gives for that
    // channel's input under the same controls.
    const std::vector<float> gains = {1.0f, 0.35f, 0.7f};
    std::vector<std::vector<float>> together(gains.size());
    Amp multi(static_cast<int>(gains.size()));
    multi.set(true, 0.6f, 0.5f, 0.4f, 0.6f, 0.5f, 0.7f);
    for (int b = 0; b < 12; ++b) {
        if (b == 4)
            multi.fx->SetHarrik(false, 0.2f, 0.8f, 0.9f, 0.1f, 0.3f, 0.2f, false);
        multi.sine(220.0f, 0.3f, 1, 256, gains);
        for (std::size_t c = 0; c < gains.size(); ++c)
            together[c].insert(together[c].end(), multi.rig.dst[c].begin(), multi.rig.dst[c].begin() + 256);
    }
    for (std::size_t c = 0; c < gains.size(); ++c) {
        Amp lone(1);
        lone.set(true, 0.6f, 0.5f, 0.4f, 0.6f, 0.5f, 0.7f);
        std::vector<float> alone;
        for (int b = 0; b < 12; ++b) {
            if (b == 4)
                lone.fx->SetHarrik(false, 0.2f, 0.8f, 0.9f, 0.1f, 0.3f, 0.2f, false);
            const std::vector<float> out = lone.sine(220.0f, 0.3f, 1, 256, {gains[c]});
            alone.insert(alone.end(), out.begin(), out.end());
        }
        EXPECT_GT(rms(alone, 1024), 1e-3f) << c;
        EXPECT_EQ(together[c], alone) << c;
    }
}

TEST(EffectHarrik, ReportsSignalForItsTail)
{
    Amp a(1);
    a.set(false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    a.sine(220.0f, 0.3f, 1);
    EXPECT_EQ(a.tailFrames(), BEffectHarrik::kTailFrames);
}

TEST(EffectHarrik, VoiceCopiesRenderOnTheirOwn)
{
    // Two byte copies of one group template, as voices take them, moved elsewhere and fed
    // different notes; the template's tables are then wiped. Each renders as a lone object does.
    const float freqs[2] = {196.0f, 311.0f};
    const auto outs = tessora::test::amps::renderVoiceCopies<BEffectHarrik>(
        kRate, [](BEffectHarrik& t) { t.SetHarrik(true, 0.7f, 0.6f, 0.4f, 0.5f, 0.6f, 0.5f, false); },
        [&](int i, int frame) { return tessora::test::amps::sineAt(freqs[i], 0.3f, frame, kRate); });
    for (int i = 0; i < 2; ++i) {
        Amp lone(1);
        lone.set(true, 0.7f, 0.6f, 0.4f, 0.5f, 0.6f, 0.5f);
        EXPECT_EQ(lone.sine(freqs[i], 0.3f, 8), outs[i]) << i;
    }
}

TEST(EffectHarrik, WorkingCopyTakesTheTemplatesSettings)
{
    BEffectHarrik templ;
    templ.Initialize(kRate);
    templ.SetHarrik(true, 0.2f, 0.3f, 0.9f, 0.1f, 0.8f, 0.9f, true);
    Amp work(1);
    work.fx->CopyCoefficients(&templ);
    EXPECT_TRUE(work.fx->Mono());
    EXPECT_TRUE(work.fx->Boost());
    EXPECT_EQ(work.fx->GetValues().preAmp, 0.2f);
    work.sine(220.0f, 0.1f, 8);
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(work.fx->Current(v, k), templ.Target(v, k)) << v << " " << k;
}

} // namespace

// The Ferrox amplifier model, measured at its output and at its smoothed values: controls as they
// reach their targets, the rendered amplifier at every control extreme, the channel switch, the
// redesign cross-fades and their marks in every working copy, mono, the baseline and AVX2 kernels
// beside the selected one, the signal tail and voice copies that render on their own.

#include "Engine/Effect/BEffectFerrox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AmpModelTestSupport.h"

struct FerroxTestAccess {
    static void baselineOnly(BEffectFerrox& fx, bool on) { fx.m_baselineOnly = on; }
    static void avx2Only(BEffectFerrox& fx, bool on) { fx.m_avx2Only = on; }
};

namespace {

using tessora::test::amps::expectFusedNearBaseline;
using tessora::test::amps::rms;
using tessora::test::amps::toneLevel;
using namespace OV::DSP::FERROX::Design;

constexpr float kRate = 44100.0f;

struct Controls {
    bool overdrive = false;
    float normal = 0.5f, drive = 0.5f, bass = 0.5f, mid = 0.5f, treble = 0.5f, master = 0.5f, presence = 0.5f,
          depth = 0.5f;
    bool mono = false;
    void apply(BEffectFerrox& fx) const
    {
        fx.SetFerrox(overdrive, normal, drive, bass, mid, treble, master, presence, depth, mono);
    }
};

struct Amp : tessora::test::amps::AmpRig<BEffectFerrox> {
    explicit Amp(int channels = 2) : AmpRig(channels, kRate) {}
    void set(const Controls& c)
    {
        c.apply(*fx);
        fx->Reset();
    }
};

float coefAt(float pitch)
{
    return static_cast<float>(std::min(1.0, 2.0 * M_PI * 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0) / (4.0 * kRate)));
}

TEST(EffectFerrox, ControlsReachTheirSmoothedValues)
{
    BEffectFerrox fx;
    fx.Initialize(kRate);
    // Fixed shelves of the normal channel and the mixer cathode.
    EXPECT_NEAR(fx.Current(7), coefAt(126.0f), 2e-4f);
    EXPECT_NEAR(fx.Current(11), coefAt(61.0f), 2e-5f);
    EXPECT_NEAR(fx.Current(15), 2.89045f, 1e-3f);
    EXPECT_NEAR(fx.Current(19), -0.683772f, 1e-4f);
    EXPECT_EQ(fx.Current(20), 0.88f);
    EXPECT_EQ(fx.Current(21), 1.0f);

    const struct {
        const char* name;
        Controls c;
        float v1, v6pitch, v18db, v22, v23;
    } rows[] = {
        {"normal channel", {false, 0.8f, 0.0f}, 0.501187f, 118.5f, -8.5f, 0.0f, 1.0f},
        {"overdrive channel", {true, 0.0f, 1.0f}, 0.0f, 104.0f, -1.0f, 1.54f, 0.0f},
        {"overdrive at the shelf's slope", {true, 0.45f, 3.5f / 11.0f}, 0.1326555f, 114.875f, -6.625f, 1.54f, 0.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        r.c.apply(fx);
        EXPECT_NEAR(fx.Target(1), r.v1, 1e-5f);
        EXPECT_NEAR(fx.Target(6), coefAt(r.v6pitch), 2e-4f);
        EXPECT_NEAR(fx.Target(18), std::pow(10.0f, r.v18db / 20.0f) - 1.0f, 2e-4f);
        EXPECT_EQ(fx.Target(22), r.v22);
        EXPECT_EQ(fx.Target(23), r.v23);
    }

    // Presence and depth through the feedback surfaces.
    Controls c;
    c.presence = 1.0f;
    c.depth = 1.0f;
    c.apply(fx);
    const FeedbackDesign f = feedbackDesign(1.0f, 1.0f);
    EXPECT_NEAR(fx.Target(0), coefAt(f.lp15Pitch), 1e-4f);
    EXPECT_NEAR(fx.Target(10), coefAt(f.lp14Pitch), 1e-6f);
    EXPECT_NEAR(fx.Target(17), -std::pow(10.0f, (-7.7f - 21.96f) / 20.0f), 1e-5f);
    EXPECT_NEAR(fx.Target(13), std::pow(10.0f, -19.3f / 20.0f) - 1.0f, 1e-4f);
    // Presence 5/11 and below leaves the feedback low-pass open.
    c.presence = 0.3f;
    c.apply(fx);
    EXPECT_EQ(fx.Target(0), 1.0f);
}

TEST(EffectFerrox, RestsAtItsSupplyVoltagesAndPlaysAnAmplifier)
{
    Amp a(1);
    a.set(Controls{});
    const BEffectFerrox::Channel& ch = a.fx->ChannelState(0);
    EXPECT_NEAR(a.fx->PowerBias(), -81115.98f, 0.1f);
    EXPECT_NEAR(ch.supplyN, 454.6397f, 1e-3f);
    EXPECT_NEAR(ch.supplyB[1], 343.95084f, 1e-3f);
    EXPECT_NEAR(ch.reservoir, 432.00635f, 1e-3f);
    // Two seconds of silence: the supply stays near its resting nodes and nothing leaks out.
    const std::vector<float> quiet = a.sine(220.0f, 0.0f, 344);
    EXPECT_NEAR(ch.supplyB[1], 343.95f, 1.0f);
    EXPECT_NEAR(ch.supplyB[2], 318.99f, 1.0f);
    EXPECT_NEAR(ch.supplyB[3], 325.87f, 1.0f);
    EXPECT_LT(rms(quiet, quiet.size() - 4096), 1e-3f);

    // The normal channel plays a small tone nearly clean and distorts a loud one; the overdrive
    // channel has far more gain.
    auto render = [](bool overdrive, float amp) {
        Amp b(1);
        Controls c;
        c.overdrive = overdrive;
        b.set(c);
        return b.sine(220.0f, amp, 40);
    };
    const std::vector<float> soft = render(false, 0.01f), loud = render(false, 1.0f), od = render(true, 0.01f);
    const float fSoft = toneLevel(soft, 220.0f, 4096), fLoud = toneLevel(loud, 220.0f, 4096);
    EXPECT_GT(fSoft, 1e-3f);
    EXPECT_LT(toneLevel(soft, 660.0f, 4096), 0.03f * fSoft);
    EXPECT_GT(toneLevel(loud, 660.0f, 4096), 0.1f * fLoud);
    EXPECT_LT(fLoud, 50.0f * fSoft); // compressed: a hundred times the input is far less at the output
    EXPECT_GT(toneLevel(od, 220.0f, 4096), 5.0f * fSoft);
}

TEST(EffectFerrox, FiniteAtEveryControlExtreme)
{
    // Every control at 0 or 1 in alternating patterns, both channels, mono and stereo, silent to
    // far too loud input.
    for (int mask = 0; mask < 16; ++mask) {
        for (float level : {0.0f, 1.0f}) {
            SCOPED_TRACE(::testing::Message() << "mask " << mask << " level " << level);
            Controls c;
            const float other = 1.0f - level;
            c.overdrive = mask & 1;
            c.mono = mask & 2;
            c.normal = c.drive = c.master = level;
            c.bass = c.treble = (mask & 4) ? level : other;
            c.mid = c.presence = c.depth = (mask & 8) ? level : other;
            Amp a;
            a.set(c);
            for (float amp : {0.0f, 4.0f, 40.0f}) {
                const std::vector<float> out = a.sine(110.0f, amp, 12);
                for (float v : out)
                    ASSERT_TRUE(std::isfinite(v)) << amp;
                EXPECT_LT(*std::max_element(out.begin(), out.end()), 10.0f);
            }
        }
    }
}

TEST(EffectFerrox, SilentPathsAtZero)
{
    // Master 0: the tone stack's numerator vanishes, the amplifier is silent. Overdrive pre gain 0
    // on the overdrive channel: the drive low-pass passes nothing.
    Controls master0;
    master0.master = 0.0f;
    Controls drive0;
    drive0.overdrive = true;
    drive0.drive = 0.0f;
    Controls reference;
    for (const Controls& c : {master0, drive0}) {
        Amp a(1);
        a.set(c);
        EXPECT_LT(rms(a.sine(440.0f, 0.5f, 40), 4096), 1e-3f);
    }
    Amp r(1);
    r.set(reference);
    EXPECT_GT(rms(r.sine(440.0f, 0.5f, 40), 4096), 0.05f);
}

TEST(EffectFerrox, ChannelSwitchFadesOverOneRamp)
{
    Amp a(1);
    a.set(Controls{});
    a.sine(220.0f, 0.01f, 4);
    Controls c;
    c.overdrive = true;
    c.apply(*a.fx);
    EXPECT_EQ(a.fx->Current(22), 0.0f); // the setter writes targets only
    // 20 ms is 28 ticks of 32 frames at 44.1 kHz: halfway the paths are mixed, after it only the
    // overdrive path plays, at 1.54.
    a.sine(220.0f, 0.01f, 1, 14 * 32 + 1);
    EXPECT_GT(a.fx->Current(22), 0.4f);
    EXPECT_LT(a.fx->Current(22), 1.2f);
    EXPECT_GT(a.fx->Current(23), 0.2f);
    EXPECT_LT(a.fx->Current(23), 0.8f);
    a.sine(220.0f, 0.01f, 1, 15 * 32);
    EXPECT_EQ(a.fx->Current(22), 1.54f);
    EXPECT_EQ(a.fx->Current(23), 0.0f);
}

TEST(EffectFerrox, RedesignsCrossFadeAndWaitForARunningFade)
{
    Amp a(1);
    a.set(Controls{});
    a.sine(220.0f, 0.1f, 2);
    EXPECT_FALSE(a.fx->ToneStackMarked());

    // The stored overdrive value again marks nothing.
    a.fx->setParamPreampOverdrive(0.5f);
    EXPECT_FALSE(a.fx->DriveLowpassMarked());

    Controls c;
    c.bass = 0.9f;
    c.apply(*a.fx);
    EXPECT_TRUE(a.fx->ToneStackMarked());
    const Digital4 before = a.fx->ToneStackDesign();
    a.sine(220.0f, 0.1f, 1, 32);
    EXPECT_FALSE(a.fx->ToneStackMarked());
    EXPECT_NE(a.fx->ToneStackDesign().ff[1], before.ff[1]);
    EXPECT_NE(a.fx->Increment(BEffectFerrox::kToneFade), 0.0f);

    // A second change during the fade waits for its end; then it is designed and fades in.
    c.treble = 0.1f;
    c.apply(*a.fx);
    const Digital4 fading = a.fx->ToneStackDesign();
    a.sine(220.0f, 0.1f, 1, 20 * 32);
    EXPECT_TRUE(a.fx->ToneStackMarked());
    EXPECT_EQ(a.fx->ToneStackDesign().ff[1], fading.ff[1]);
    a.sine(220.0f, 0.1f, 1, 10 * 32);
    EXPECT_FALSE(a.fx->ToneStackMarked());
    const Digital4 expected =
        bilinear4(toneStackAnalog(0.1f, 0.5f, logPot(0.9f), logPot(0.4f)), 2.0 * 4.0 * kRate);
    for (int k = 0; k < 5; ++k)
        EXPECT_DOUBLE_EQ(a.fx->ToneStackDesign().ff[k], expected.ff[k]) << k;

    // The fade is continuous: no step in the output where the new design takes over.
    const std::vector<float> out = a.sine(220.0f, 0.1f, 4);
    float jump = 0.0f;
    for (std::size_t i = 1; i < out.size(); ++i)
        jump = std::max(jump, std::fabs(out[i] - out[i - 1]));
    EXPECT_LT(jump, 0.1f);
}

TEST(EffectFerrox, EveryWorkingCopyRedesignsFromTheTemplatesChange)
{
    // One template feeds several voices; each copy that runs must take the new tone stack and
    // drive low-pass, not only the first one copied.
    BEffectFerrox templ;
    templ.Initialize(kRate);
    Controls c;
    c.apply(templ);
    std::vector<std::unique_ptr<Amp>> voices;
    for (int v = 0; v < 3; ++v) {
        voices.push_back(std::make_unique<Amp>(1));
        voices.back()->fx->CopyCoefficients(&templ);
        voices.back()->sine(220.0f, 0.1f, 2);
    }
    c.bass = 0.8f;
    c.drive = 0.9f;
    c.apply(templ);
    for (auto& v : voices)
        v->fx->CopyCoefficients(&templ);
    const Digital4 tone = bilinear4(toneStackAnalog(0.5, 0.5, logPot(0.8f), logPot(0.4f)), 2.0 * 4.0 * kRate);
    const Digital4 drive = bilinear4(driveLowpassAnalog(logPot(0.9f)), 2.0 * 4.0 * kRate);
    for (std::size_t v = 0; v < voices.size(); ++v) {
        SCOPED_TRACE(v);
        voices[v]->sine(220.0f, 0.1f, 1, 64);
        for (int k = 0; k < 5; ++k) {
            EXPECT_DOUBLE_EQ(voices[v]->fx->ToneStackDesign().ff[k], tone.ff[k]);
            EXPECT_DOUBLE_EQ(voices[v]->fx->DriveLowpassDesign().ff[k], drive.ff[k]);
        }
    }
    // A copy without a change redesigns nothing.
    voices[0]->sine(220.0f, 0.1f, 4);
    voices[0]->fx->CopyCoefficients(&templ);
    EXPECT_FALSE(voices[0]->fx->ToneStackMarked());
    EXPECT_FALSE(voices[0]->fx->DriveLowpassMarked());
}

TEST(EffectFerrox, MonoProcessesTheAverageOnce)
{
    Controls c;
    c.mono = true;
    tessora::test::amps::expectMonoProcessesTheAverageOnce<Amp>([&](Amp& a) { a.set(c); }, 1e-3f);
}

TEST(EffectFerrox, EveryChannelRendersAsALoneOne)
{
    // Channels run together in pairs and an odd one alone; each must sound as a one-channel
    // object fed the same input, also while a channel switch ramps every smoothed value.
    const std::vector<float> gains = {1.0f, 0.5f, -0.8f};
    auto render = [](Amp& a, std::vector<float> g, std::size_t channels) {
        std::vector<std::vector<float>> outs(channels);
        for (int phase = 0; phase < 2; ++phase) {
            if (phase == 1) {
                Controls od;
                od.overdrive = true;
                od.apply(*a.fx);
            }
            for (int b = 0; b < 6; ++b) {
                a.sine(196.0f, 0.4f, 1, 256, g);
                for (std::size_t c = 0; c < channels; ++c)
                    outs[c].insert(outs[c].end(), a.rig.dst[c].begin(), a.rig.dst[c].begin() + 256);
            }
        }
        return outs;
    };
    Amp all(3);
    all.set(Controls{});
    const auto outs = render(all, gains, 3);
    for (std::size_t c = 0; c < gains.size(); ++c) {
        SCOPED_TRACE(c);
        Amp lone(1);
        lone.set(Controls{});
        const auto ref = render(lone, {gains[c]}, 1);
        ASSERT_EQ(outs[c].size(), ref[0].size());
        for (std::size_t f = 0; f < ref[0].size(); ++f)
            ASSERT_NEAR(outs[c][f], ref[0][f], 1e-5f) << f;
    }
}

TEST(EffectFerrox, BaselineAndFusedKernelsAgree)
{
    // The baseline kernel runs only where the processor lacks AVX2 and FMA, and the AVX2 one only
    // where it also lacks AVX-512VL; here both run beside the one the processor selects, on a pair
    // and a lone channel and in mono, through a channel switch and both redesign cross-fades. The
    // fused kernels round some products differently from the baseline; the AVX-512 build is the
    // AVX2 kernel's code and renders it bit for bit.
    enum class Kernel { selected, avx2, baseline };
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono);
        auto render = [mono](Kernel kernel) {
            Amp a(3);
            FerroxTestAccess::baselineOnly(*a.fx, kernel == Kernel::baseline);
            FerroxTestAccess::avx2Only(*a.fx, kernel == Kernel::avx2);
            Controls c;
            c.mono = mono;
            a.set(c);
            std::vector<std::vector<float>> outs(3);
            for (int b = 0; b < 12; ++b) {
                if (b == 3) {
                    c.overdrive = true;
                    c.drive = 0.8f;
                    c.bass = 0.2f;
                    c.presence = 0.9f;
                    c.apply(*a.fx);
                }
                a.sine(147.0f, 0.5f, 1, 256, {1.0f, -0.7f, 0.3f});
                for (int ch = 0; ch < 3; ++ch)
                    outs[ch].insert(outs[ch].end(), a.rig.dst[ch].begin(), a.rig.dst[ch].begin() + 256);
            }
            return outs;
        };
        const auto selected = render(Kernel::selected);
        expectFusedNearBaseline(render(Kernel::baseline), selected);
        EXPECT_TRUE(render(Kernel::avx2) == selected);
    }
}

TEST(EffectFerrox, ReportsSignalForItsTail)
{
    Amp a(1);
    a.set(Controls{});
    a.sine(220.0f, 0.3f, 1);
    EXPECT_EQ(a.tailFrames(), BEffectFerrox::kTailFrames);
}

TEST(EffectFerrox, VoiceCopiesRenderOnTheirOwn)
{
    // Two byte copies of one group template, as voices take them, fed different notes; the
    // template is then wiped. Each renders as a lone object does.
    Controls c;
    c.overdrive = true;
    c.drive = 0.7f;
    c.bass = 0.3f;
    const float freqs[2] = {196.0f, 311.0f};
    const auto outs = tessora::test::amps::renderVoiceCopies<BEffectFerrox>(
        kRate, [&](BEffectFerrox& t) { c.apply(t); },
        [&](int i, int frame) { return tessora::test::amps::sineAt(freqs[i], 0.1f, frame, kRate); });
    for (int i = 0; i < 2; ++i) {
        Amp lone(1);
        lone.set(c);
        EXPECT_EQ(lone.sine(freqs[i], 0.1f, 8), outs[i]) << i;
    }
}

} // namespace

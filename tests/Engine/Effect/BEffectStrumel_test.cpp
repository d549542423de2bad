// The Strumel amplifier model: its controls as they reach the smoothed values and corners, the
// rendered response to tones, the noise restarting at Reset, a model processed straight after
// Initialize, mono and polyphonic channels, rate changes, voice copies that render on their own,
// the signal tail and finite output at every extreme.

#include "Engine/Effect/BEffectStrumel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AmpModelTestSupport.h"

namespace {

constexpr float kRate = 44100.0f;

struct Amp : tessora::test::amps::AmpRig<BEffectStrumel> {
    explicit Amp(int channels = 2, bool reset = true) : AmpRig(channels, kRate)
    {
        fx->SetStrumel(0.75f, 0.3f, 0.5f, 0.4f, false, true);
        if (reset)
            fx->Reset();
    }
};

auto sine(float hz, float amp)
{
    return [=](int, int n) { return amp * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(n) / kRate); };
}

// Level of the component at hz over v[from..] (one-bin DFT).
double level(const std::vector<float>& v, float hz, std::size_t from)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = from; i < v.size(); ++i) {
        const double ph = 2.0 * M_PI * hz * static_cast<double>(i) / kRate;
        re += v[i] * std::cos(ph);
        im += v[i] * std::sin(ph);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(v.size() - from);
}

float coef(float pitch) { return std::min(1.0f, 440.0f * std::pow(2.0f, (pitch - 69.0f) / 12.0f) * 6.283f / (4.0f * kRate)); }

TEST(EffectStrumel, ControlsReachTheirSmoothedValuesAndCorners)
{
    struct Row {
        const char* what;
        float volume, treble, mid, bass;
        bool bright;
        int value; // smoother index, or -1 volume corner, -2 bass corner
        float expected;
    };
    const float bl1 = (1.0f - 0.0794f) * 1.0863f;
    const Row rows[] = {
        {"volume 0 silences the second stage", 0.0f, 0.3f, 0.5f, 0.4f, true, BEffectStrumel::kVolume, 0.0f},
        {"volume 1", 1.0f, 0.3f, 0.5f, 0.4f, true, BEffectStrumel::kVolume, 1.0f},
        {"volume 1 removes the bright boost", 1.0f, 0.3f, 0.5f, 0.4f, true, BEffectStrumel::kBright, 0.0f},
        {"bright at volume 0", 0.0f, 0.3f, 0.5f, 0.4f, true, BEffectStrumel::kBright, 17.67f * 0.5f},
        {"bright off", 0.0f, 0.3f, 0.5f, 0.4f, false, BEffectStrumel::kBright, 0.0f},
        {"mid 0", 0.75f, 0.3f, 0.0f, 0.4f, false, BEffectStrumel::kMid, 0.0f},
        {"mid 1", 0.75f, 0.3f, 1.0f, 0.4f, false, BEffectStrumel::kMid, (1.0f - 0.0177828f) * 0.0989f},
        {"treble 0 keeps a little", 0.75f, 0.0f, 0.5f, 0.4f, false, BEffectStrumel::kTreble, 0.01275f},
        {"treble 1", 0.75f, 1.0f, 0.5f, 0.4f, false, BEffectStrumel::kTreble, (1.0f - 0.233f) * 0.7009f},
        {"bass 1", 0.75f, 0.3f, 0.5f, 1.0f, false, BEffectStrumel::kBass, 0.5623f * bl1},
        {"fixed feedback", 0.75f, 0.3f, 0.5f, 0.4f, false, BEffectStrumel::kFeedback, -0.0098f},
        {"volume corner at 0", 0.0f, 0.3f, 0.5f, 0.4f, false, -1, coef(167.7f)},
        {"volume corner at 0.5", 0.5f, 0.3f, 0.5f, 0.4f, false, -1, coef(118.8f)},
        {"volume corner at 1", 1.0f, 0.3f, 0.5f, 0.4f, false, -1, coef(132.66f)},
        {"bass corner at 1", 0.75f, 0.3f, 0.5f, 1.0f, false, -2, 73.416f / (bl1 + 0.0001f) * 6.283f / (4.0f * kRate)},
    };
    for (const Row& r : rows) {
        Amp a;
        a.fx->SetStrumel(r.volume, r.treble, r.mid, r.bass, r.bright, true);
        const float got = r.value >= 0 ? a.fx->Target(r.value) : (r.value == -1 ? a.fx->VolumeCorner() : a.fx->BassCorner());
        EXPECT_NEAR(got, r.expected, std::max(1e-5f, std::abs(r.expected) * 0.003f)) << r.what;
    }
    // The bass corner rises as bass falls.
    Amp a;
    a.fx->SetStrumel(0.75f, 0.3f, 0.5f, 0.5f, false, true);
    const float half = a.fx->BassCorner();
    a.fx->SetStrumel(0.75f, 0.3f, 0.5f, 1.0f, false, true);
    EXPECT_GT(half, a.fx->BassCorner());
}

TEST(EffectStrumel, AmplifiesAndItsControlsShapeTheTone)
{
    auto at = [](float volume, float treble, float bass, float hz) {
        Amp a;
        a.fx->SetStrumel(volume, treble, 0.5f, bass, false, true);
        a.fx->Reset();
        return level(a.render(60, sine(hz, 0.05f)), hz, 8192);
    };
    const double base = at(0.75f, 0.3f, 0.4f, 440.0f);
    EXPECT_GT(base, 0.05) << "an amplifier";
    EXPECT_LT(at(0.0f, 0.3f, 0.4f, 440.0f), base * 0.01) << "volume 0 leaves only noise after the input stage";
    EXPECT_GT(at(0.75f, 1.0f, 0.4f, 3000.0f) / at(0.75f, 0.0f, 0.4f, 3000.0f), 2.0) << "treble";
    EXPECT_GT(at(0.75f, 0.3f, 1.0f, 100.0f) / at(0.75f, 0.3f, 0.0f, 100.0f), 2.0) << "bass";
}

TEST(EffectStrumel, ResetRestartsTheNoiseFromSeedOneInEveryChannel)
{
    Amp a;
    const auto silence = [](int, int) { return 0.0f; };
    const std::vector<float> first = a.render(4, silence, 0);
    const std::vector<float> firstRight(a.rig.dst[1].begin(), a.rig.dst[1].begin() + 256);
    a.render(3, silence);
    ASSERT_NE(a.fx->ChannelState(0).uNoise, 1u);
    a.fx->Reset();
    EXPECT_EQ(a.fx->ChannelState(0).uNoise, 1u);
    EXPECT_EQ(a.fx->ChannelState(15).uNoise, 1u);
    const std::vector<float> again = a.render(4, silence, 0);
    // The decimator's older sub-steps outlive a Reset; from the fourth frame on all is the same.
    for (std::size_t i = 3; i < first.size(); ++i)
        ASSERT_EQ(again[i], first[i]) << i;
    for (int f = 3; f < 256; ++f)
        ASSERT_EQ(a.rig.dst[1][f], firstRight[f]) << "the channels hear the same noise";
    double noise = 0.0;
    for (float v : first)
        noise = std::max(noise, static_cast<double>(std::abs(v)));
    EXPECT_GT(noise, 0.0);
}

TEST(EffectStrumel, ProcessedStraightAfterInitializeStaysFinite)
{
    // The Reset inside Initialize runs before the supply exists; no Reset follows here.
    Amp raw(2, false);
    const std::vector<float> a = raw.render(20, sine(220.0f, 0.3f));
    for (float v : a)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(level(a, 220.0f, 2048), 0.05) << "and plays from its resting supply";
}

TEST(EffectStrumel, MonoAveragesTheInputsAndPolyphonicKeepsThemApart)
{
    const auto leftOnly = [](int c, int n) {
        return c == 0 ? 0.2f * std::sin(2.0f * 3.14159265f * 330.0f * static_cast<float>(n) / kRate) : 0.0f;
    };
    Amp mono;
    mono.fx->SetStrumel(0.75f, 0.3f, 0.5f, 0.4f, false, false);
    mono.fx->Reset();
    EXPECT_TRUE(mono.fx->Mono());
    const std::vector<float> m = mono.render(20, leftOnly, 1);
    for (int f = 0; f < 256; ++f)
        ASSERT_EQ(mono.rig.dst[0][f], mono.rig.dst[1][f]);
    Amp half;
    half.fx->SetStrumel(0.75f, 0.3f, 0.5f, 0.4f, false, true);
    half.fx->Reset();
    const std::vector<float> h = half.render(20, [](int, int n) {
        return 0.1f * std::sin(2.0f * 3.14159265f * 330.0f * static_cast<float>(n) / kRate);
    });
    EXPECT_NEAR(level(m, 330.0f, 2048) / level(h, 330.0f, 2048), 1.0, 1e-3) << "the average of the two inputs";

    Amp poly;
    const std::vector<float> right = poly.render(20, leftOnly, 1);
    const std::vector<float> left(poly.rig.dst[0].begin(), poly.rig.dst[0].begin() + 256);
    EXPECT_LT(level(right, 330.0f, 2048), 1e-4);
    EXPECT_GT(level(std::vector<float>(left), 330.0f, 0), 0.05);
}

TEST(EffectStrumel, RateChangeKeepsCornersUntilSetAndSupplyUntilInitialize)
{
    Amp a;
    const float bass = a.fx->BassCorner(), volume = a.fx->VolumeCorner();
    const float drain = a.fx->SupplyDrain(), ripple = a.fx->RippleIncrement();
    a.fx->UpdateSampleRate(96000.0f);
    EXPECT_FLOAT_EQ(a.fx->Kw(), 6.283f / 384000.0f);
    EXPECT_EQ(a.fx->BassCorner(), bass);
    EXPECT_EQ(a.fx->VolumeCorner(), volume);
    EXPECT_EQ(a.fx->SupplyDrain(), drain);
    EXPECT_EQ(a.fx->RippleIncrement(), ripple);
    a.fx->SetStrumel(0.75f, 0.3f, 0.5f, 0.4f, false, true);
    EXPECT_NEAR(a.fx->BassCorner(), bass * 44100.0f / 96000.0f, bass * 1e-4f);
    a.fx->Initialize(96000.0f);
    EXPECT_NEAR(a.fx->RippleIncrement(), 100.0f / 384000.0f, 1e-9f);
}

TEST(EffectStrumel, VoiceCopiesRenderIndependently)
{
    Amp tmpl(1);
    tmpl.fx->SetStrumel(0.6f, 0.8f, 0.2f, 0.7f, true, true);
    tmpl.fx->Reset();
    Amp lone(1);
    lone.fx->SetStrumel(0.6f, 0.8f, 0.2f, 0.7f, true, true);
    lone.fx->Reset();
    const std::vector<float> ref = lone.render(3, sine(440.0f, 0.3f));
    const auto got = tessora::test::amps::renderCopiesTakingTurns(
        *tmpl.fx, 3, [](int n) { return sine(440.0f, 0.3f)(0, n); }, [](int n) { return sine(97.0f, 0.9f)(0, n); });
    ASSERT_EQ(got.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(got[i], ref[i]) << i / 256 << ":" << i % 256;
}

TEST(EffectStrumel, CopyTakesTargetsCornersBrightAndMono)
{
    Amp tmpl, copy;
    tmpl.fx->SetStrumel(1.0f, 1.0f, 1.0f, 1.0f, true, false);
    copy.render(2, sine(300.0f, 0.1f));
    copy.fx->CopyCoefficients(tmpl.fx.get());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(copy.fx->Target(i), tmpl.fx->Target(i)) << i;
    EXPECT_EQ(copy.fx->BassCorner(), tmpl.fx->BassCorner());
    EXPECT_EQ(copy.fx->VolumeCorner(), tmpl.fx->VolumeCorner());
    EXPECT_TRUE(copy.fx->Mono());
    copy.render(1, sine(300.0f, 0.1f), 0, 32);
    const float v = copy.fx->Current(BEffectStrumel::kVolume);
    EXPECT_GT(v, copy.fx->Target(BEffectStrumel::kVolume) - 0.9f);
    EXPECT_LT(v, 1.0f) << "ramps, does not jump";
}

TEST(EffectStrumel, OutputStaysFiniteAtEveryControlExtreme)
{
    for (int corner = 0; corner < 64; ++corner) {
        Amp a;
        auto bit = [&](int b) { return (corner >> b) & 1 ? 1.0f : 0.0f; };
        a.fx->SetStrumel(bit(0), bit(1), bit(2), bit(3), bit(4) != 0.0f, bit(5) != 0.0f);
        a.fx->Reset();
        const std::vector<float> out = a.render(40, [](int, int n) { return (n / 23) % 2 ? 30.0f : -30.0f; });
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v)) << corner;
    }
}

TEST(EffectStrumel, TailLastsTwoThousandFortyEightFrames)
{
    Amp a;
    a.fx->SetHasSignal(true);
    a.fx->SetHasSignal(false);
    for (int b = 0; b < 7; ++b) {
        a.rig.run(256);
        EXPECT_TRUE(a.fx->GetHasSignal()) << b;
    }
    a.rig.run(256);
    EXPECT_FALSE(a.fx->GetHasSignal());
}

} // namespace

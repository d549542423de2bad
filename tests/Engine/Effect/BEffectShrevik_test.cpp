// The Shrevik overdrive pedal: its controls as they reach the coefficients and gain targets, the
// DC blockers from the first Initialize, the clean mix, ramps shared by all channels, modulation,
// the signal tail, voice copies that render on their own and finite output at every extreme.

#include "Engine/Effect/BEffectShrevik.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AmpModelTestSupport.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr float kX = 6.283f / kRate;

struct Pedal : tessora::test::amps::AmpRig<BEffectShrevik> {
    explicit Pedal(int channels = 1, float rate = kRate, bool rateUpdate = true) : AmpRig(channels, rate)
    {
        if (rateUpdate)
            fx->UpdateSampleRate(rate);
        set(0.37f, 0.79f, 0.5f, 0.5f, 0.0f);
        fx->Reset();
    }
    void set(float tone, float drive, float bass, float bright, float clean)
    {
        fx->SetShrevikInt(tone, drive, bass, bright, clean, BEffectShrevik::kMaskAll);
    }
    // `blocks` blocks of gen(n) on every channel; channel 0 of the output, all blocks in a row.
    template <class Gen>
    std::vector<float> render(int blocks, Gen gen, int frames = 256)
    {
        return AmpRig::render(blocks, [&](int, int i) { return gen(i); }, 0, frames);
    }
};

auto sine(float hz, float amp)
{
    return [=](int n) { return amp * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(n) / kRate); };
}

// Level of the component at hz over v[from..] (one-bin DFT, signed against sin).
double component(const std::vector<float>& v, float hz, std::size_t from)
{
    double re = 0.0;
    for (std::size_t i = from; i < v.size(); ++i)
        re += v[i] * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate);
    return 2.0 * re / static_cast<double>(v.size() - from);
}

TEST(EffectShrevik, ControlsReachTheirCoefficientsAndTargets)
{
    struct Row {
        const char* what;
        float tone, drive, bass, bright, clean;
        int lane; // 0..3 P, 4..7 Q, 8.. target
        float expected;
        float tolerance;
    };
    auto hz = [](float f) { return std::min(1.0f, kX * f); };
    const Row rows[] = {
        {"tone 0", 0.0f, 0.79f, 0.5f, 0.5f, 0.0f, 6, hz(392.0f), 0.003f},
        {"tone default", 0.37f, 0.79f, 0.5f, 0.5f, 0.0f, 6, hz(560.0f), 0.01f},
        {"tone 1", 1.0f, 0.79f, 0.5f, 0.5f, 0.0f, 6, hz(5274.0f), 0.003f},
        {"drive 0", 0.37f, 0.0f, 0.5f, 0.5f, 0.0f, 8, 230.0f, 0.003f},
        {"drive default", 0.37f, 0.79f, 0.5f, 0.5f, 0.0f, 8, 1419.0f, 0.003f},
        {"drive 1", 0.37f, 1.0f, 0.5f, 0.5f, 0.0f, 8, 2302.0f, 0.003f},
        {"bass 0", 0.37f, 0.79f, 0.0f, 0.5f, 0.0f, 0, hz(5920.0f), 0.003f},
        {"bass 0.5", 0.37f, 0.79f, 0.5f, 0.5f, 0.0f, 0, hz(587.3f), 0.003f},
        {"bass 1", 0.37f, 0.79f, 1.0f, 0.5f, 0.0f, 0, hz(58.27f), 0.003f},
        {"bright 0.2", 0.37f, 0.79f, 0.5f, 0.2f, 0.0f, 5, hz(3815.0f), 0.005f},
        {"bright 0 drive 1", 0.37f, 1.0f, 0.5f, 0.0f, 0.0f, 5, hz(1480.0f), 0.005f},
        {"bright 1 drive 0: no low-pass", 0.37f, 0.0f, 0.5f, 1.0f, 0.0f, 5, 1.0f, 0.0f},
        {"clean 0 still mixes", 0.37f, 0.79f, 0.5f, 0.5f, 0.0f, 9, 0.112f, 0.003f},
        {"clean 1", 0.37f, 0.79f, 0.5f, 0.5f, 1.0f, 9, 11.19f, 0.003f},
        {"output gain", 0.37f, 0.79f, 0.5f, 0.5f, 1.0f, 10, 0.447f, 0.0f},
        {"20.6 Hz blocker", 0.37f, 0.79f, 0.5f, 0.5f, 0.0f, 1, hz(20.6f), 1e-6f},
        {"4.6 Hz blocker", 0.37f, 0.79f, 0.5f, 0.5f, 0.0f, 2, hz(4.6f), 1e-6f},
    };
    for (const Row& r : rows) {
        Pedal p;
        p.set(r.tone, r.drive, r.bass, r.bright, r.clean);
        const float got = r.lane < 4 ? p.fx->P(r.lane) : (r.lane < 8 ? p.fx->Q(r.lane - 4) : p.fx->Target(r.lane - 8));
        EXPECT_NEAR(got, r.expected, std::abs(r.expected) * r.tolerance) << r.what;
    }
    // Bright applies with the stored drive, and drive with the stored bright.
    Pedal p;
    p.fx->SetShrevikInt(0, 1.0f, 0, 0, 0, BEffectShrevik::kMaskDrive);
    p.fx->SetShrevikInt(0, 0, 0, 0.0f, 0, BEffectShrevik::kMaskBright);
    EXPECT_NEAR(p.fx->Q(1), kX * 1480.0f, kX * 1480.0f * 0.005f);
}

TEST(EffectShrevik, RampLengthFollowsTheRate)
{
    for (auto [rate, steps] : {std::pair{44100.0f, 14}, std::pair{48000.0f, 15}, std::pair{96000.0f, 30}}) {
        Pedal p(1, rate);
        EXPECT_EQ(p.fx->RampSteps(), steps) << rate;
    }
}

TEST(EffectShrevik, DCBlockersWorkFromTheFirstInitialize)
{
    // Initialized and never given a rate change: DC must still be taken out.
    Pedal p(1, kRate, false);
    const std::vector<float> out = p.render(600, [](int) { return 0.5f; });
    float tail = 0.0f;
    for (std::size_t i = out.size() - 256; i < out.size(); ++i)
        tail = std::max(tail, std::abs(out[i]));
    EXPECT_LT(tail, 1e-4f);
    // And a gain change ramps instead of jumping at the next step.
    EXPECT_GT(p.fx->RampSteps(), 1);
}

TEST(EffectShrevik, SilenceGivesExactSilence)
{
    Pedal p(2);
    const std::vector<float> out = p.render(8, [](int) { return 0.0f; });
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(EffectShrevik, CleanGainAddsLinearlyAndStaysAboveZeroAtCleanZero)
{
    // The driven branch does not depend on clean, so out(c) = driven + G(c) x clean path: the
    // differences between settings scale with the differences of the clean gains.
    auto run = [](float clean) {
        Pedal p;
        p.set(1.0f, 0.79f, 0.5f, 0.5f, clean);
        p.fx->Reset();
        return p.render(40, sine(220.0f, 0.05f));
    };
    const std::vector<float> o0 = run(0.0f), oHalf = run(0.5f), o1 = run(1.0f);
    std::vector<float> d1(o0.size()), dHalf(o0.size());
    double num = 0.0, den = 0.0;
    for (std::size_t i = 4096; i < o0.size(); ++i) {
        d1[i] = o1[i] - o0[i];
        dHalf[i] = oHalf[i] - o0[i];
        num += static_cast<double>(d1[i]) * dHalf[i];
        den += static_cast<double>(dHalf[i]) * dHalf[i];
    }
    const double g0 = 0.112, gHalf = 0.5 * std::pow(10.0, 7.0 / 20.0), g1 = 0.5 * std::pow(10.0, 27.0 / 20.0);
    EXPECT_NEAR(num / den, (g1 - g0) / (gHalf - g0), 0.05);
}

TEST(EffectShrevik, ToneLowPassShapesTheOutput)
{
    // A small tone keeps the clipper in its linear middle; the tone low-pass is one pole.
    auto level = [](float tone, float hz) {
        Pedal p;
        p.set(tone, 0.0f, 1.0f, 1.0f, 0.0f);
        p.fx->Reset();
        return std::abs(component(p.render(40, sine(hz, 0.0005f)), hz, 4096));
    };
    const double darkRatio = level(0.0f, 4000.0f) / level(0.0f, 200.0f);
    const double brightRatio = level(1.0f, 4000.0f) / level(1.0f, 200.0f);
    // One pole at 392 Hz: about -20 dB at 4 kHz against 200 Hz; at 5.27 kHz under -3 dB.
    EXPECT_LT(darkRatio, 0.15);
    EXPECT_GT(brightRatio, 0.6);
}

TEST(EffectShrevik, DriveRampsOverTenMillisecondsAlikeInEveryChannel)
{
    Pedal p(2);
    p.render(4, sine(300.0f, 0.1f));
    ASSERT_FLOAT_EQ(p.fx->Current(BEffectShrevik::kDriveGain), p.fx->Target(BEffectShrevik::kDriveGain));
    p.fx->SetShrevikInt(0, 0.0f, 0, 0, 0, BEffectShrevik::kMaskDrive);
    std::vector<float> second;
    for (int b = 0; b < 14; ++b) {
        p.render(1, sine(300.0f, 0.1f), 32);
        for (int f = 0; f < 32; ++f)
            ASSERT_EQ(p.rig.dst[0][f], p.rig.dst[1][f]) << "block " << b;
        if (b < 13) {
            EXPECT_GT(p.fx->Current(BEffectShrevik::kDriveGain), 230.5f) << "block " << b;
        }
    }
    p.render(1, sine(300.0f, 0.1f), 32);
    EXPECT_NEAR(p.fx->Current(BEffectShrevik::kDriveGain), 230.0f, 0.5f);
    p.render(1, sine(300.0f, 0.1f), 32);
    EXPECT_EQ(p.fx->Current(BEffectShrevik::kDriveGain), p.fx->Target(BEffectShrevik::kDriveGain));
}

TEST(EffectShrevik, ModulatedToneAndDriveAreClampedPerControlStep)
{
    Pedal p;
    float drive[16], tone[16];
    for (int i = 0; i < 16; ++i) {
        drive[i] = 7.0f;
        tone[i] = -3.0f;
    }
    p.fx->modDrive = drive;
    p.fx->modTone = tone;
    const std::vector<float> out = p.render(2, sine(300.0f, 1.0f));
    EXPECT_FLOAT_EQ(p.fx->drive, 1.0f);
    EXPECT_FLOAT_EQ(p.fx->tone, 0.0f);
    EXPECT_NEAR(p.fx->Target(BEffectShrevik::kDriveGain), 2302.0f, 7.0f);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    // The last modulated value stays after the buffer goes.
    p.fx->modDrive = p.fx->modTone = nullptr;
    p.render(1, sine(300.0f, 1.0f));
    EXPECT_FLOAT_EQ(p.fx->drive, 1.0f);
}

TEST(EffectShrevik, OutputStaysFiniteAndBoundedAtEveryControlExtreme)
{
    for (int corner = 0; corner < 32; ++corner) {
        Pedal p;
        auto bit = [&](int b) { return (corner >> b) & 1 ? 1.0f : 0.0f; };
        p.set(bit(0), bit(1), bit(2), bit(3), bit(4));
        p.fx->Reset();
        const std::vector<float> out = p.render(20, [](int n) { return (n / 37) % 2 ? 40.0f : -40.0f; });
        float peak = 0.0f;
        for (float v : out) {
            ASSERT_TRUE(std::isfinite(v)) << corner;
            peak = std::max(peak, std::abs(v));
        }
        // The clean branch is linear; the clipped one at most about 0.67 before the filters.
        EXPECT_LT(peak, 0.447f * (0.7f + 11.2f * 80.0f)) << corner;
    }
}

TEST(EffectShrevik, TailLastsTwoThousandFortyEightFrames)
{
    Pedal p;
    p.fx->SetHasSignal(true);
    p.fx->SetHasSignal(false);
    for (int b = 0; b < 7; ++b) {
        p.rig.run(256);
        EXPECT_TRUE(p.fx->GetHasSignal()) << b;
    }
    p.rig.run(256);
    EXPECT_FALSE(p.fx->GetHasSignal());
}

TEST(EffectShrevik, VoiceCopiesRenderIndependently)
{
    // A group's pedal copied byte for byte into two voices; each renders as a lone pedal would.
    Pedal tmpl;
    tmpl.set(0.6f, 0.9f, 0.3f, 0.2f, 0.4f);
    tmpl.fx->Reset();
    Pedal lone;
    lone.set(0.6f, 0.9f, 0.3f, 0.2f, 0.4f);
    lone.fx->Reset();
    const std::vector<float> ref = lone.render(3, sine(440.0f, 0.3f));
    const auto got =
        tessora::test::amps::renderCopiesTakingTurns(*tmpl.fx, 3, sine(440.0f, 0.3f), sine(97.0f, 0.9f));
    ASSERT_EQ(got.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(got[i], ref[i]) << i / 256 << ":" << i % 256;
}

TEST(EffectShrevik, CopyTakesTheTemplatesGainsAsARamp)
{
    Pedal tmpl, copy;
    tmpl.set(1.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    copy.render(2, sine(300.0f, 0.1f));
    copy.fx->CopyCoefficients(tmpl.fx.get());
    EXPECT_FLOAT_EQ(copy.fx->Target(BEffectShrevik::kDriveGain), tmpl.fx->Target(BEffectShrevik::kDriveGain));
    EXPECT_FLOAT_EQ(copy.fx->Target(BEffectShrevik::kCleanGain), tmpl.fx->Target(BEffectShrevik::kCleanGain));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(copy.fx->P(k), tmpl.fx->P(k));
        EXPECT_EQ(copy.fx->Q(k), tmpl.fx->Q(k));
    }
    copy.render(1, sine(300.0f, 0.1f), 32);
    const float mid = copy.fx->Current(BEffectShrevik::kDriveGain);
    EXPECT_GT(mid, 230.0f);
    EXPECT_LT(mid, 1419.0f) << "ramps, does not jump";
}

} // namespace

// The Lynsk pedal: the design values its knobs set (read back as gains and corner frequencies
// at a rate where no cap applies), the caps at a low rate, and its knobs measured with sine
// tones at the output under the real-time guard.

#include "PedalTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tessora::test::pedals;
using Lane = BEffectLynsk::Lane;

constexpr float kHi = 192000.0f;

Knobs knobs(float volume, float distortion, float filter, float bass, float balls, float treble, float tone)
{
    return {volume, distortion, filter, bass, balls, treble, tone};
}

TEST(BEffectLynsk, KnobEndsSetTheListedValues)
{
    struct Row {
        const char* what;
        Knobs k;
        float v, b1, filterHz, bassHz, ballsHz, trebleHz;
    } const rows[] = {
        {"all 0", knobs(0, 0, 0, 0, 0, 0, 0), 0.0f, -0.99f, 19912.f, 6200.f, 97.9f, 466.2f},
        {"all 1", knobs(1, 1, 1, 1, 1, 1, 1), 0.451849f, 99.0f, 622.3f, 6.13f, 9.72f, 14917.f},
        {"balls 0.5", knobs(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), 0.451849f * 0.090909f, 0.0f, 3520.f, 14.57f,
         97.9f, 2637.f},
    };
    for (const Row& r : rows) {
        const auto fx = make<BEffectLynsk>(kHi, r.k, true);
        const float* t = fx->GetToolbox().targets;
        EXPECT_NEAR(fx->GetVolumeGain(), r.v, 2e-5f) << r.what;
        EXPECT_NEAR(fx->GetBallsFactor(), r.b1, 0.01f) << r.what;
        EXPECT_FLOAT_EQ(t[Lane::kVolume], fx->GetVolumeGain()) << r.what;
        EXPECT_FLOAT_EQ(t[Lane::kBallsGain], fx->GetVolumeGain() * fx->GetBallsFactor()) << r.what;
        EXPECT_NEAR(hzOf(fx->GetFilters()[2], kHi) / r.filterHz, 1.0, 0.003) << r.what;
        EXPECT_NEAR(hzOf(fx->GetOnePoles()[1], kHi) / r.bassHz, 1.0, 0.01) << r.what;
        EXPECT_NEAR(hzOf(fx->GetFilters()[3], kHi) / r.ballsHz, 1.0, 0.003) << r.what;
        EXPECT_NEAR(hzOf(fx->GetFilters()[0], kHi) / r.trebleHz, 1.0, 0.003) << r.what;
        EXPECT_NEAR(hzOf(fx->GetOnePoles()[2], kHi), 7.28, 0.01) << r.what;
        EXPECT_NEAR(hzOf(fx->GetOnePoles()[3], kHi), 8.18, 0.01) << r.what;
    }
}

// Distortion: the damping and cap of the tone band-pass, its corner, and the drive gain on it
// relative to the stage gain; out-of-range values count as their ends.
TEST(BEffectLynsk, DistortionSetsDampingToneAndDrive)
{
    struct Row {
        float distortion, tone, damping, cap, toneHz, driveOverStage;
    } const rows[] = {
        {0.0f, 0.0f, 2.0f, 0.7352f, 13290.0f, 0.0f},
        {1.0f, 0.0f, 0.7f, 1.1080f, 277.18f, 0.7f * 999.0f},
        {1.0f, 1.0f, 0.7f, 1.1080f, 1108.7f, 0.7f * 999.0f},
        {4.0f, 1.0f, 0.7f, 1.1080f, 1108.7f, 0.7f * 999.0f},
        {-1.0f, 0.0f, 2.0f, 0.7352f, 13290.0f, 0.0f},
    };
    for (const Row& r : rows) {
        const auto fx = make<BEffectLynsk>(kHi, knobs(0.5f, r.distortion, 0.5f, 0.5f, 0.5f, 0.5f, r.tone), true);
        const float* t = fx->GetToolbox().targets;
        EXPECT_NEAR(fx->GetDampings()[1], r.damping, 1e-5f) << r.distortion;
        EXPECT_NEAR(fx->GetToneCap(), r.cap, 1e-4f) << r.distortion;
        EXPECT_NEAR(hzOf(fx->GetFilters()[1], kHi) / r.toneHz, 1.0, 0.003) << r.distortion << " " << r.tone;
        EXPECT_NEAR(t[Lane::kTableGain], 256.0f * 0.247693405f, 1e-3f);
        EXPECT_NEAR(t[Lane::kDriveGain] / t[Lane::kTableGain], r.driveOverStage, 0.5f) << r.distortion;
    }
}

// At 8 kHz the upper corners pass the rate's limits: every coefficient keeps to its cap, and
// a rate change redesigns them all for the new rate.
TEST(BEffectLynsk, CoefficientsCappedAndFollowTheRate)
{
    const auto fx = make<BEffectLynsk>(8000.0f, knobs(1, 0, 0, 0, 0, 1, 1), true);
    EXPECT_EQ(fx->GetFilters()[0], 1.20390475f);
    EXPECT_EQ(fx->GetFilters()[1], 0.7352f);
    EXPECT_EQ(fx->GetFilters()[2], 1.0f);
    EXPECT_LE(fx->GetOnePoles()[1], 1.0f);
    fx->UpdateSampleRate(kHi);
    EXPECT_NEAR(hzOf(fx->GetFilters()[0], kHi) / 14917.0, 1.0, 0.003);
    EXPECT_NEAR(hzOf(fx->GetFilters()[2], kHi) / 19912.0, 1.0, 0.003);
    EXPECT_NEAR(hzOf(fx->GetOnePoles()[2], kHi), 7.28, 0.01);
}

// Small sine tones with the distortion off, so the clipper works in its linear middle: volume 0
// is silent, the filter knob closes the top, and balls 1 lifts a 30 Hz tone far above balls 0.5.
TEST(BEffectLynsk, KnobsMeasuredWithSines)
{
    const float rate = 48000.0f;
    const int frames = 24000;
    const auto level = [&](const Knobs& k, double hz) {
        const auto fx = make<BEffectLynsk>(rate, k, true);
        const auto out = render(*fx, {sine(hz, rate, frames, 0.002f)}, 1);
        return amplitudeAt(out[0], hz, rate, frames / 2);
    };
    const auto silent = make<BEffectLynsk>(rate, knobs(0, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), true);
    // v is 0 to the exponential table's precision (about 7e-8).
    const Signal quiet = render(*silent, {noise(8192, 3, 0.8f)}, 1);
    for (float v : quiet[0])
        ASSERT_LT(std::fabs(v), 1e-5f);

    const Knobs open = knobs(1, 0, 0, 0.5f, 0.5f, 1, 0.5f);
    Knobs closed = open;
    closed[2] = 1.0f;
    const double openTop = level(open, 4000.0) / level(open, 200.0);
    const double closedTop = level(closed, 4000.0) / level(closed, 200.0);
    EXPECT_GT(openTop, 0.5);
    EXPECT_LT(closedTop, 0.25 * openTop);

    Knobs balls = open;
    balls[3] = 1.0f; // bass 1: high-pass at 6 Hz, so the lows reach the clipper
    const double flat = level(balls, 30.0);
    balls[4] = 1.0f;
    const double boosted = level(balls, 30.0);
    EXPECT_GT(boosted / flat, 10.0);
    EXPECT_LT(boosted / flat, 100.0);
}

} // namespace

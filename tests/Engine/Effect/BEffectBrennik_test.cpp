// The Brennik pedal: the gains and corners its knobs set (read back at a rate where no cap
// applies) and its tone blend measured on a clipped tone under the real-time guard.

#include "PedalTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tessora::test::pedals;
using Lane = BEffectBrennik::Lane;

constexpr float kHi = 192000.0f;
constexpr float kT = 0.14126f; // -17 dB

Knobs knobs(float volume, float tone, float drive, float bass, float mid, float treble)
{
    return {volume, tone, drive, bass, mid, treble, 0.0f};
}

TEST(BEffectBrennik, KnobEndsSetTheListedValues)
{
    struct Row {
        const char* what;
        Knobs k;
        float drive, bright, dark, bassHz, midHz, trebleHz;
    } const rows[] = {
        {"all 0", knobs(0, 0, 0, 0, 0, 0), 2582.0f, 0.0f, 0.0f, 5919.9f, 70.38f, 2637.0f},
        {"all 1", knobs(1, 1, 1, 1, 1, 1), 53340.0f, 0.398f * 0.881f, 0.0f, 58.27f, 7149.0f, 26580.0f},
        {"tone 0", knobs(1, 0, 0.5f, 0.5f, 0.5f, 0.5f), 4.0f * 1376.3f, 0.0f, 0.398f, 587.3f, 709.3f, 8372.0f},
    };
    for (const Row& r : rows) {
        const auto fx = make<BEffectBrennik>(kHi, r.k, true);
        const float* t = fx->GetToolbox().targets;
        EXPECT_NEAR(t[Lane::kDriveGain] / r.drive, 1.0, 0.002) << r.what;
        EXPECT_NEAR(t[Lane::kBrightGain], r.bright, 1e-5f) << r.what;
        EXPECT_NEAR(t[Lane::kDarkGain], r.dark, 1e-5f) << r.what;
        EXPECT_NEAR(t[Lane::kShelfGain], r.bright * (kT - 1.0f), 2e-5f) << r.what;
        EXPECT_NEAR(t[Lane::kMidGain], 0.70795f - 1.0f, 1e-4f) << r.what;
        EXPECT_EQ(t[1], 0.0f);
        EXPECT_EQ(t[5], 0.0f);
        const float* c1 = fx->GetFirstPoles();
        const float* c2 = fx->GetSecondPoles();
        EXPECT_NEAR(hzOf(c1[0], kHi) / r.bassHz, 1.0, 0.003) << r.what;
        EXPECT_NEAR(hzOf(c1[2], kHi) / r.midHz, 1.0, 0.003) << r.what;
        EXPECT_NEAR(hzOf(c2[0], kHi) / r.trebleHz, 1.0, 0.003) << r.what;
        EXPECT_EQ(c2[1], c2[0]) << r.what;
        EXPECT_NEAR(hzOf(c1[1], kHi), 25.96, 0.02);
        EXPECT_NEAR(hzOf(c1[3], kHi), 8.18, 0.01);
        EXPECT_NEAR(hzOf(c2[2], kHi), 311.13, 0.1);
        EXPECT_NEAR(hzOf(c2[3], kHi), 1224.0, 1.0);
    }
}

// At 8 kHz the upper corners pass the rate's limits and keep to their caps; a rate change
// redesigns them for the new rate.
TEST(BEffectBrennik, CoefficientsCappedAndFollowTheRate)
{
    const auto fx = make<BEffectBrennik>(8000.0f, knobs(1, 1, 1, 0, 1, 1), true);
    EXPECT_EQ(fx->GetFirstPoles()[0], 1.0f);
    EXPECT_NEAR(fx->GetFirstPoles()[2], 2.0f * 0.70795f, 1e-4f); // the mid cap, below 1.5
    EXPECT_EQ(fx->GetSecondPoles()[0], 1.0f);
    EXPECT_LE(fx->GetSecondPoles()[3], 1.0f);
    fx->UpdateSampleRate(kHi);
    EXPECT_NEAR(hzOf(fx->GetSecondPoles()[0], kHi) / 26580.0, 1.0, 0.003);
    EXPECT_NEAR(hzOf(fx->GetFirstPoles()[2], kHi) / 7149.0, 1.0, 0.003);
    EXPECT_NEAR(hzOf(fx->GetSecondPoles()[3], kHi), 1224.0, 1.0);
}

// A clipped 200 Hz tone: tone 0 passes only the dark 311 Hz low-passed path, so its harmonics
// fall away; tone 1 only the bright path, whose fundamental is cut relative to them. Volume 0
// is silent.
TEST(BEffectBrennik, ToneBlendsDarkAndBrightPaths)
{
    const float rate = 48000.0f;
    const int frames = 24000;
    const auto harmonics = [&](float tone) {
        const auto fx = make<BEffectBrennik>(rate, knobs(1, tone, 0.5f, 0.5f, 0.5f, 0.5f), true);
        const auto out = render(*fx, {sine(200.0, rate, frames, 0.3f)}, 1);
        return amplitudeAt(out[0], 1400.0, rate, frames / 2) / amplitudeAt(out[0], 200.0, rate, frames / 2);
    };
    const double dark = harmonics(0.0f), bright = harmonics(1.0f);
    EXPECT_LT(dark, 0.05);
    EXPECT_GT(bright, 10.0 * dark);

    const auto silent = make<BEffectBrennik>(rate, knobs(0, 0.5f, 1, 0.5f, 0.5f, 0.5f), true);
    const Signal quiet = render(*silent, {noise(8192, 3, 0.8f)}, 1);
    for (float v : quiet[0])
        ASSERT_EQ(v, 0.0f);
}

} // namespace

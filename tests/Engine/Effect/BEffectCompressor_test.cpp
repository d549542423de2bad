#include "Engine/Effect/BEffectCompressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <memory>

#include "DynamicsTestSupport.h"

namespace {

using namespace dynamics_test;
using Model = BEffectCompressor::eModel;

std::unique_ptr<BEffectCompressor> makeCompressor(float threshold, float ratio, float attack, float release, Model model,
                                                  bool link)
{
    auto fx = std::make_unique<BEffectCompressor>();
    fx->Initialize(44100.0f);
    fx->SetCompressor(threshold, ratio, attack, release, model, link);
    return fx;
}

// The classic model's first two samples over the threshold, exactly: the trigger envelope jumps
// to 1 and the smoothed one attacks towards it by a per sample (0.625 when the attack rounds to
// no sample at all); full compression is 2^(threshold (1 - x) / 6). A damaged preset's negative,
// not-a-number or huge time clamps its frame count (no sample, or the largest count).
TEST(BEffectCompressorTest, ClassicAttacksTowardsTheFullCompressionGain)
{
    struct Case {
        float attackMs;
        double a;
    } cases[] = {{0.001f, 0.625},
                 {1.0f, std::pow(0.625, 1.0 / 44.0)},
                 {10.0f, std::pow(0.625, 1.0 / 441.0)},
                 {-5.0f, 0.625},
                 {std::nanf(""), 0.625},
                 {1e30f, std::pow(0.625, 1.0 / 4294967295.0)}};
    for (const auto& c : cases) {
        auto fx = makeCompressor(-24.0f, 0.25f, c.attackMs, 50.0f, BEffectCompressor::kClassic, false);
        const Signal out = runBlocks(*fx, {constant(2, 0.5f)}, 64);
        const double g0 = 0.125; // 2^(-24 * 0.75 / 6)
        const double h1 = 1.0 - c.a;
        const double h2 = 1.0 - (1.0 - h1) * c.a;
        EXPECT_NEAR(out[0][0], 0.5 * (1.0 - h1 * (1.0 - g0)), 1e-6) << c.attackMs;
        EXPECT_NEAR(out[0][1], 0.5 * (1.0 - h2 * (1.0 - g0)), 1e-6) << c.attackMs;
        EXPECT_FLOAT_EQ(fx->GetCurrentGain(0), out[0][1] / 0.5f);
    }
}

// Over model and signal: a level exactly at the threshold leaves classic and enhanced at unity
// (the classic test is strictly greater, the enhanced curve gives 0 there); a loud signal is
// reduced by every model; opposite polarities average to silence in a linked classic or
// enhanced detector; a link on one channel changes nothing.
TEST(BEffectCompressorTest, DetectorsOverModelLinkAndSignal)
{
    const float T = std::exp2(-24.0f / 6.0f);
    struct Case {
        const char* what;
        Model model;
        bool link;
        Signal in;
        bool reduced;
    } cases[] = {
        {"classic at threshold", BEffectCompressor::kClassic, false, {constant(4096, T)}, false},
        {"enhanced at threshold", BEffectCompressor::kEnhanced, false, {constant(4096, T)}, false},
        {"classic loud", BEffectCompressor::kClassic, false, {sine(4096, 0.9f, 441.0f)}, true},
        {"enhanced loud", BEffectCompressor::kEnhanced, false, {sine(4096, 0.9f, 441.0f)}, true},
        {"pro loud", BEffectCompressor::kPro, false, {sine(4096, 0.9f, 441.0f)}, true},
        {"classic linked opposite", BEffectCompressor::kClassic, true, {constant(4096, 0.5f), constant(4096, -0.5f)},
         false},
        {"enhanced linked opposite", BEffectCompressor::kEnhanced, true, {constant(4096, 0.5f), constant(4096, -0.5f)},
         false},
        {"classic unlinked opposite", BEffectCompressor::kClassic, false,
         {constant(4096, 0.5f), constant(4096, -0.5f)}, true},
        {"enhanced unlinked opposite", BEffectCompressor::kEnhanced, false,
         {constant(4096, 0.5f), constant(4096, -0.5f)}, true},
        {"classic linked mono", BEffectCompressor::kClassic, true, {constant(4096, 0.5f)}, true},
    };
    for (const auto& c : cases) {
        auto fx = makeCompressor(-24.0f, 0.25f, 5.0f, 100.0f, c.model, c.link);
        const Signal out = runBlocks(*fx, c.in, 128);
        for (std::size_t ch = 0; ch < c.in.size(); ++ch) {
            // Past the pro look-ahead, over the last 1024 frames.
            const float inPeak = peakOf(c.in[ch], 3072);
            const float outPeak = peakOf(out[ch], 3072);
            if (c.reduced) {
                EXPECT_LT(outPeak, 0.8f * inPeak) << c.what << " ch " << ch;
                EXPECT_LT(fx->GetCurrentGain(static_cast<int>(ch)), 0.8f) << c.what;
            } else {
                EXPECT_NEAR(outPeak, inPeak, 1e-5f * inPeak) << c.what << " ch " << ch;
                EXPECT_NEAR(fx->GetCurrentGain(static_cast<int>(ch)), 1.0f, 1e-5f) << c.what;
            }
        }
    }
}

// The pro model delays every channel by 32 frames, reports no latency, is linked over all
// channels whatever the link setting, and settles at its automatic make-up M = -0.666 (1 - x)
// threshold dB on a quiet signal; on a loud one the reduction follows the slope over the level.
TEST(BEffectCompressorTest, ProLooksAheadLinksAndMakesUp)
{
    const float threshold = -24.0f, x = 0.25f;
    const float makeUp = -0.666f * (1.0f - x) * threshold;
    auto fx = makeCompressor(threshold, x, 2.0f, 10.0f, BEffectCompressor::kPro, false);
    EXPECT_EQ(fx->GetLatency(), 0);
    const Signal quiet = runBlocks(*fx, {constant(16384, 1e-4f), constant(16384, 0.0f)}, 256);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(quiet[0][static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_NE(quiet[0][32], 0.0f);
    EXPECT_NEAR(quiet[0].back() / 1e-4f, std::exp2(makeUp / 6.0206f), 0.02f * std::exp2(makeUp / 6.0206f));

    // Channel 0 loud, channel 1 a quiet constant: both get channel 0's gain.
    const Signal loud = runBlocks(*fx, {sine(8192, 0.9f, 441.0f), constant(8192, 0.01f)}, 256);
    const float gain = fx->GetCurrentGain(0);
    EXPECT_EQ(fx->GetCurrentGain(1), gain);
    EXPECT_NEAR(loud[1].back(), 0.01f * gain, 1e-6f);
    const float levelDb = 6.0206f * std::log2(0.9f);
    const float expectedDb = makeUp - (1.0f - x) * (levelDb - threshold);
    EXPECT_NEAR(6.0206f * std::log2(peakOf(loud[0], 4096) / 0.9f), expectedDb, 1.0f);
}

// Reset clears classic and enhanced state but keeps the pro look-ahead, which only Initialize
// clears; a copy takes the coefficients and none of the state.
TEST(BEffectCompressorTest, ResetInitializeAndCopyKeepTheirShareOfState)
{
    auto pro = makeCompressor(-24.0f, 0.25f, 2.0f, 100.0f, BEffectCompressor::kPro, false);
    runBlocks(*pro, {constant(64, 0.5f)}, 64);
    pro->Reset();
    EXPECT_GT(peakOf(runBlocks(*pro, {constant(32, 0.0f)}, 32)[0]), 0.0f);
    runBlocks(*pro, {constant(64, 0.5f)}, 64);
    pro->Initialize(44100.0f);
    EXPECT_EQ(peakOf(runBlocks(*pro, {constant(32, 0.0f)}, 32)[0]), 0.0f);

    for (Model model : {BEffectCompressor::kClassic, BEffectCompressor::kEnhanced, BEffectCompressor::kPro}) {
        auto source = makeCompressor(-30.0f, 0.1f, 3.0f, 200.0f, model, true);
        const Signal in = {sine(2048, 0.7f, 300.0f), sine(2048, 0.3f, 500.0f)};
        runBlocks(*source, in, 64); // state the copy must not take
        auto copy = std::make_unique<BEffectCompressor>();
        copy->Initialize(44100.0f);
        copy->CopyCoefficients(source.get());
        auto fresh = makeCompressor(-30.0f, 0.1f, 3.0f, 200.0f, model, true);
        const Signal first = runBlocks(*fresh, in, 64);
        EXPECT_EQ(runBlocks(*copy, in, 64), first) << model;

        if (model == BEffectCompressor::kPro)
            continue;
        fresh->Reset();
        EXPECT_EQ(runBlocks(*fresh, in, 64), first) << model;
    }
}

// The chunked peak hold equals the plain maximum over the newest value and the 32 before it,
// across chunk boundaries and from the silent start.
TEST(BEffectCompressorTest, PeakHoldIsTheMaximumOfTheLast33Values)
{
    BEffectCompressor::PeakHold hold;
    std::vector<float> seen;
    std::uint32_t seed = 12345u;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Mostly falling values with occasional peaks, so the maximum moves inside the window.
        const float v = (seed >> 28) == 0 ? static_cast<float>(seed >> 8) / 16777216.0f : 0.01f * (300 - i) / 300.0f;
        seen.push_back(v);
        float expected = 0.0f; // the ring starts silent
        for (int k = 0; k <= 32; ++k)
            if (i - k >= 0)
                expected = std::max(expected, seen[static_cast<std::size_t>(i - k)]);
        ASSERT_EQ(hold.Push(v), expected) << "sample " << i;
    }
}

// An unknown model processes nothing and leaves the output silent rather than passing stale
// scratch signal; more than 16 channels process only the first 16.
TEST(BEffectCompressorTest, UnknownModelAndWideLayouts)
{
    auto fx = makeCompressor(-24.0f, 0.25f, 5.0f, 100.0f, static_cast<Model>(7), false);
    EXPECT_EQ(peakOf(runBlocks(*fx, {constant(64, 0.5f)}, 64)[0]), 0.0f);

    for (Model model : {BEffectCompressor::kClassic, BEffectCompressor::kEnhanced, BEffectCompressor::kPro}) {
        auto wide = makeCompressor(-24.0f, 0.25f, 5.0f, 100.0f, model, true);
        const Signal in(20, sine(512, 0.5f, 441.0f));
        const Signal out = runBlocks(*wide, in, 128);
        EXPECT_GT(peakOf(out[15]), 0.0f) << model;
        EXPECT_EQ(out[15], out[0]) << model;
    }
}

} // namespace

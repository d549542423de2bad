#include "Engine/Effect/BEffectLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "DynamicsTestSupport.h"

namespace {

using namespace dynamics_test;

std::unique_ptr<BEffectLimiter> makeLimiter(float gainDb, float releaseMs, float rate = 44100.0f)
{
    auto fx = std::make_unique<BEffectLimiter>();
    fx->Initialize(rate);
    fx->ApplyValues(gainDb, releaseMs);
    return fx;
}

// Over input gain and signal, measured at the output: every channel is delayed by 32 frames (no
// latency reported), silence passes at 0 dB, a full-scale sine at 0 dB is already reduced (the
// curve has no linear region), +24 dB never leaves the +-1 range, and one loud channel reduces
// a quiet one by the same gain.
TEST(BEffectLimiterTest, LimitsOverGainAndSignal)
{
    struct Case {
        const char* what;
        float gainDb;
        Signal in;
        float minPeak, maxPeak; // of channel 0 after the look-ahead has filled
    } cases[] = {
        {"silence", 0.0f, {constant(4096, 0.0f)}, 0.0f, 0.0f},
        {"full-scale sine", 0.0f, {sine(4096, 1.0f, 441.0f)}, 0.7f, 0.9f},
        {"+24 dB", 24.0f, {sine(4096, 1.0f, 441.0f)}, 0.9f, 1.0f},
        {"+24 dB square", 24.0f, {constant(4096, -1.0f)}, 0.9f, 1.0f},
        {"stereo, one silent", 6.0f, {sine(4096, 1.0f, 441.0f), constant(4096, 0.0f)}, 0.5f, 1.0f},
    };
    for (const auto& c : cases) {
        auto fx = makeLimiter(c.gainDb, 100.0f);
        EXPECT_EQ(fx->GetLatency(), 0);
        const Signal out = runBlocks(*fx, c.in, 256);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(out[0][static_cast<std::size_t>(i)], 0.0f) << c.what;
        const float peak = peakOf(out[0], 2048);
        EXPECT_GE(peak, c.minPeak) << c.what;
        EXPECT_LE(peak, c.maxPeak) << c.what;
        if (c.minPeak == 0.0f)
            EXPECT_EQ(fx->GetCurrentGainDb(), 0.0f) << c.what;
        else
            EXPECT_LT(fx->GetCurrentGainDb(), -0.5f) << c.what;
    }

    // A quiet constant beside a loud channel gets the loud channel's gain, 32 frames late.
    auto fx = makeLimiter(0.0f, 100.0f);
    const Signal out = runBlocks(*fx, {sine(4096, 1.0f, 441.0f), constant(4096, 0.01f)}, 256);
    EXPECT_NEAR(out[1].back(), 0.01f * std::exp2(fx->GetCurrentGainDb() / 6.02053f), 2e-4f);
    EXPECT_LT(out[1].back(), 0.009f);
}

// Value application derives G = 2^(dB / 6) and the release coefficient ln 2 over the release in
// samples; Reset re-derives them from the stored values, and a copy takes them without state.
TEST(BEffectLimiterTest, ValuesResetAndCopy)
{
    auto fx = makeLimiter(12.0f, 10.0f);
    EXPECT_FLOAT_EQ(fx->inputGain, 4.0f);
    EXPECT_FLOAT_EQ(fx->releaseCoef, 0.693147f / 441.0f);
    fx->inputGain = 1.0f;
    fx->Reset();
    EXPECT_FLOAT_EQ(fx->inputGain, 4.0f);

    const Signal in = {sine(2048, 0.5f, 200.0f), sine(2048, 0.2f, 700.0f)};
    runBlocks(*fx, in, 64); // state the copy must not take
    auto copy = std::make_unique<BEffectLimiter>();
    copy->Initialize(44100.0f);
    copy->CopyCoefficients(fx.get());
    EXPECT_FLOAT_EQ(copy->releaseCoef, fx->releaseCoef);
    auto fresh = makeLimiter(12.0f, 10.0f);
    const Signal first = runBlocks(*fresh, in, 64);
    EXPECT_EQ(runBlocks(*copy, in, 64), first);
    fresh->Reset();
    EXPECT_EQ(runBlocks(*fresh, in, 64), first);
}

// More than 16 channels: the first 16 are processed, none beyond is indexed.
TEST(BEffectLimiterTest, WideLayoutsProcessSixteenChannels)
{
    auto fx = makeLimiter(6.0f, 50.0f);
    const Signal out = runBlocks(*fx, Signal(20, sine(512, 1.0f, 441.0f)), 128);
    EXPECT_EQ(out[15], out[0]);
    EXPECT_LE(peakOf(out[15]), 1.0f);
    EXPECT_GT(peakOf(out[15]), 0.5f);
}

} // namespace

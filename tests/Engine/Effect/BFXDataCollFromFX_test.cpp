#include "Engine/Effect/BFXDataCollFromFX.h"

#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "DynamicsTestSupport.h"

namespace {

// Collection fills the hidden half; the block start publishes it and clears the next one.
TEST(BFXDataCollFromFXTest, TheHalfJustFilledBecomesTheOneRead)
{
    BFXDataCollBoostane collector;
    EXPECT_EQ(collector.GetType(), BFXDataCollector::kCollectsFromEffect);
    collector.DoStart();
    collector.Collect(0, 0.5f);
    collector.Collect(1, 0.25f);
    collector.Collect(2, 9.0f); // no third value
    EXPECT_EQ(collector.Get(0), 0.0f) << "not published before the next block starts";
    collector.DoStart();
    EXPECT_EQ(collector.Get(0), 0.5f);
    EXPECT_EQ(collector.Get(1), 0.25f);
    EXPECT_EQ(collector.Get(2), 0.0f);

    // A block without collection publishes zeros, not the values of two blocks ago.
    collector.DoStart();
    collector.DoStart();
    EXPECT_EQ(collector.Get(0), 0.0f);
    EXPECT_EQ(collector.Get(1), 0.0f);

    collector.Collect(0, 0.75f);
    collector.Reset();
    collector.DoStart();
    EXPECT_EQ(collector.Get(0), 0.0f);
}

// The limiter read-out shows the lowest gain of the last block (0 dB without limiting); the
// compressor's the highest reduction. Each runs its effect block by block as a chain would:
// DoStart, Process, DoCollect.
TEST(BFXDataCollFromFXTest, ReadOutsShowTheLastBlocksExtreme)
{
    using namespace dynamics_test;
    auto limiter = std::make_unique<BEffectLimiter>();
    limiter->Initialize(44100.0f);
    limiter->ApplyValues(24.0f, 100.0f);
    BFXDataCollLimiter limiterReadOut;
    const auto blockMin = [&](const Signal& in) {
        float lowest = 0.0f;
        for (int b = 0; b < 4; ++b) {
            limiterReadOut.DoStart();
            runBlocks(*limiter, in, 256);
            lowest = std::min(lowest, limiter->GetCurrentGainDb());
            limiterReadOut.DoCollect(limiter.get());
        }
        limiterReadOut.DoStart();
        return lowest;
    };
    EXPECT_EQ(blockMin({constant(256, 0.0f)}), 0.0f);
    EXPECT_EQ(limiterReadOut.Get(0), 0.0f);
    const float lowest = blockMin({sine(256, 1.0f, 441.0f)});
    EXPECT_LT(limiterReadOut.Get(0), -20.0f);
    EXPECT_GE(limiterReadOut.Get(0), lowest);

    // The compressor's reduction: 0 for a settled gain of 1, |gain in dB| / 20 up to 1 at -20 dB.
    struct Case {
        float level, threshold, ratio;
    } cases[] = {{0.0f, -24.0f, 0.25f}, {0.5f, -24.0f, 0.25f}, {0.9f, -60.0f, 0.04f}};
    for (const auto& c : cases) {
        auto fx = std::make_unique<BEffectCompressor>();
        fx->Initialize(44100.0f);
        fx->SetCompressor(c.threshold, c.ratio, 1.0f, 50.0f, BEffectCompressor::kClassic, false);
        BFXDataCollLegacyComp readOut;
        for (int b = 0; b < 200; ++b) {
            readOut.DoStart();
            runBlocks(*fx, {constant(64, c.level)}, 64);
            readOut.DoCollect(fx.get());
        }
        readOut.DoStart();
        const float g = fx->GetCurrentGain(0);
        const float expected = std::min(std::fabs(20.0f * std::log10(g)) / 20.0f, 1.0f);
        EXPECT_NEAR(readOut.Get(0), expected, 1e-4f) << c.level << " gain " << g;
    }
}

TEST(BFXDataCollFromFXTest, ADestroyedCollectorLeavesItsRing)
{
    BFXDataCollectorSList ring;
    BFXDataCollLimiter first;
    auto second = std::make_unique<BFXDataCollBusComp>();
    BFXDataCollFBComp third;
    ring.push_front(third);
    ring.push_front(*second);
    ring.push_front(first);
    second.reset();
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(&ring.front(), &first);
    EXPECT_EQ(&*std::next(ring.begin()), &third);
    ring.clear();
}

} // namespace

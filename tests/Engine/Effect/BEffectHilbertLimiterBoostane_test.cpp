// The transparent limiter and Boostane GT over their cores: which signal drives the gain with
// the side-chain switch on or off, for the plain classes (no key can be routed in, so the key
// inputs stay silent) and the side-chain classes (the key in the first auxiliary buffer, while it
// holds this block); when the side-chain flag follows the switch; what one changed value sends.

#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BFXDataCollFromFX.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "../MultiTestPool.h"

namespace {

constexpr int kFrames = 100; // not a whole number of control steps
constexpr int kBlocks = 40;

BParFX limiterBlock(bool sideChainOn)
{
    BParFX fx;
    fx.effectType = BParFX::typeHilbertLimiter;
    fx.hilbertLimiter.hilbertlimiter_threshold = 0.5f; // -20 dB
    fx.hilbertLimiter.hilbertlimiter_release = 0.5f;
    fx.hilbertLimiter.hilbertlimiter_ceiling = 1.0f;
    fx.hilbertLimiter.sideChainOn = sideChainOn;
    return fx;
}

BParFX boostaneBlock(bool sideChainOn)
{
    BParFX fx;
    fx.effectType = BParFX::typeBoostane;
    auto& b = fx.boostane;
    b.boostane_input_trim = 0.5f; // 0 dB
    b.boostane_compressor = 1.0f;
    b.boostane_mix = 1.0f;
    b.boostane_attack = 0.1f;
    b.boostane_release = 0.5f;
    b.sideChainOn = sideChainOn;
    return fx;
}

struct Outcome {
    float gainReduction; // the core's read-out after the last block
    float outPeak;       // over the second half
};

// Loud audio, and a loud key in the auxiliary buffer when there is one. validKeyFrames 0: the
// key was not delivered for the blocks.
Outcome render(BEffectBase& effect, const BParFX& block, bool withKeyBuffer, int validKeyFrames,
               const std::function<float()>& readOut)
{
    effect.Initialize(44100.0f);
    effect.SetNumChannels(2);
    const_cast<BParFX&>(block).SetObj(nullptr, &effect);
    if (withKeyBuffer) {
        EXPECT_TRUE(effect.CreateAuxProcessBuffer(0, 2));
    }
    std::vector<std::vector<float>> src(2, std::vector<float>(kFrames)), dst = src;
    for (int c = 0; c < 2; ++c) {
        effect.SetSourceBuffer(src[c].data(), c);
        effect.SetDestBuffer(dst[c].data(), c);
    }
    effect.SetBlockSize(kFrames);
    effect.Reset();
    effect.SetHasSignal(true);
    auto data = std::make_unique<BProcessData>();
    Outcome outcome{0.0f, 0.0f};
    for (int b = 0; b < kBlocks; ++b) {
        for (int n = 0; n < kFrames; ++n) {
            const float s = std::sin(0.03f * static_cast<float>(b * kFrames + n));
            src[0][n] = src[1][n] = 0.9f * s;
            if (withKeyBuffer) {
                BMultiChannelProcessBuffer* key = effect.GetAuxProcessBuffer(0);
                key->GetChannel(0)[n] = key->GetChannel(1)[n] = s;
            }
        }
        if (withKeyBuffer)
            effect.GetAuxProcessBuffer(0)->validFrames = validKeyFrames;
        {
            platform::RealtimeScope realtime;
            effect.Process(*data, true);
        }
        if (b >= kBlocks / 2)
            for (int n = 0; n < kFrames; ++n)
                outcome.outPeak = std::max({outcome.outPeak, std::fabs(dst[0][n]), std::fabs(dst[1][n])});
    }
    outcome.gainReduction = readOut();
    return outcome;
}

struct Case {
    const char* name;
    std::function<std::unique_ptr<BEffectBase>()> make;
    std::function<BParFX(bool)> block;
    std::function<float(BEffectBase&)> readOut;
    bool canHaveKey;
    // With silent key inputs: the output peak of the loud audio when it passes at unity, for a
    // core whose switch also stops raising the audio (the limiter: 0.9 at its -0.35 dB ceiling);
    // 0 for one that then passes it louder than when limited.
    float silentKeyPeak = 0.0f;
    // The reduction read while nothing is reduced: 0 for the limiter; the compressor's gain
    // curve never rises above -0.17 dB.
    float unreducedDb = 0.0f;
};

template <class T>
std::function<std::unique_ptr<BEffectBase>()> maker()
{
    return [] { return std::make_unique<T>(); };
}

// The limiter reads its reduction out as a fraction of 40 dB: in dB here, like Boostane's.
float limiterReductionDb(BEffectBase& e)
{
    return 40.0f * dynamic_cast<BEffectHilbertLimiter&>(e).GetCore().getParameter(5);
}

// Boostane reads its reduction out in units of 20 dB.
float boostaneReductionDb(BEffectBase& e)
{
    return 20.0f * dynamic_cast<BEffectBoostane&>(e).GetCore().getParameter(60);
}

const Case kCases[] = {
    {"limiter", maker<BEffectHilbertLimiter>(), limiterBlock, limiterReductionDb, false, 0.9f * 0.96050416f},
    {"limiter, side-chain class", maker<BEffectHilbertLimiterSC>(), limiterBlock, limiterReductionDb, true},
    {"Boostane", maker<BEffectBoostane>(), boostaneBlock, boostaneReductionDb, false, 0.0f, 0.2f},
    {"Boostane, side-chain class", maker<BEffectBoostaneSC>(), boostaneBlock, boostaneReductionDb, true, 0.0f, 0.2f},
};

TEST(BEffectHilbertLimiterBoostane, TheKeyReachesTheCoreOnlyWhereItCanBeRoutedIn)
{
    tessora::test::EnsureGlobalPool();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The switch off: the loud audio drives the gain.
        auto off = c.make();
        const Outcome unkeyed = render(*off, c.block(false), c.canHaveKey, kFrames, [&] { return c.readOut(*off); });
        EXPECT_GT(unkeyed.gainReduction, 3.0f);
        EXPECT_FALSE(off->HasExternalKey());

        // The switch on, a loud key in the buffer.
        auto on = c.make();
        const Outcome keyed = render(*on, c.block(true), true, kFrames, [&] { return c.readOut(*on); });
        EXPECT_EQ(on->CanHaveExternalKey(), c.canHaveKey);
        EXPECT_TRUE(on->HasExternalKey()) << "the flag follows the switch in both classes";
        EXPECT_GT(keyed.outPeak, 0.0f);
        if (c.canHaveKey) {
            EXPECT_GT(keyed.gainReduction, 3.0f) << "the key drives the gain";
        } else {
            EXPECT_LE(keyed.gainReduction, c.unreducedDb) << "silent key inputs: the loud audio is not reduced";
            if (c.silentKeyPeak > 0.0f)
                EXPECT_NEAR(keyed.outPeak, c.silentKeyPeak, 1e-3f);
            else
                EXPECT_GT(keyed.outPeak, unkeyed.outPeak);
        }

        // The switch on, but this block's key was not delivered: silent key inputs as well.
        auto stale = c.make();
        const Outcome undelivered = render(*stale, c.block(true), true, 0, [&] { return c.readOut(*stale); });
        EXPECT_LE(undelivered.gainReduction, c.unreducedDb);
    }
}

// The read-outs the editor polls: the gain reductions the cores report, and Boostane's input
// level lifted by 100 while it sounds (0, shown as -100 dB, while it is silent).
TEST(BEffectHilbertLimiterBoostane, ReadOutCollectorsShowTheCoresValues)
{
    tessora::test::EnsureGlobalPool();
    BEffectHilbertLimiter limiter;
    render(limiter, limiterBlock(false), false, kFrames, [] { return 0.0f; });
    BFXDataCollHilbertLimiter limiterReadOut;
    limiterReadOut.DoStart();
    limiterReadOut.DoCollect(&limiter);
    limiterReadOut.DoStart();
    EXPECT_GT(limiterReadOut.Get(0), 3.0f / 40.0f) << "more than 3 dB, as a fraction of 40 dB";
    EXPECT_EQ(limiterReadOut.Get(0), limiter.GetCore().getParameter(5));

    BEffectBoostane boostane;
    render(boostane, boostaneBlock(false), false, kFrames, [] { return 0.0f; });
    BFXDataCollBoostane boostaneReadOut;
    boostaneReadOut.DoStart();
    boostaneReadOut.DoCollect(&boostane);
    boostaneReadOut.DoStart();
    EXPECT_GT(boostaneReadOut.Get(0), 3.0f / 20.0f) << "more than 3 dB, in units of 20 dB";
    EXPECT_EQ(boostaneReadOut.Get(0), boostane.GetCore().getParameter(60));
    EXPECT_FLOAT_EQ(boostaneReadOut.Get(1), boostane.GetCore().getParameter(55) + 100.0f);
    EXPECT_GT(boostaneReadOut.Get(1), 0.0f);

    BEffectBoostane silent;
    silent.Initialize(44100.0f);
    silent.SetNumChannels(2);
    silent.Reset();
    ASSERT_FALSE(silent.GetHasSignal());
    boostaneReadOut.DoStart();
    boostaneReadOut.DoCollect(&silent);
    boostaneReadOut.DoStart();
    EXPECT_EQ(boostaneReadOut.Get(1), 0.0f);
}

TEST(BEffectHilbertLimiterBoostane, SideChainFlagFollowsTheNextApplicationOrCopy)
{
    tessora::test::EnsureGlobalPool();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto effect = c.make();
        auto copy = c.make();
        effect->Initialize(44100.0f);
        copy->Initialize(44100.0f);
        BParFX off = c.block(false);
        off.SetObj(nullptr, effect.get());
        EXPECT_FALSE(effect->HasExternalKey());
        BParFX on = c.block(true);
        on.SetObj(nullptr, effect.get());
        EXPECT_TRUE(effect->HasExternalKey());
        EXPECT_EQ(effect->CanHaveExternalKey(), c.canHaveKey) << "the switch does not make a plain class keyable";

        EXPECT_FALSE(copy->HasExternalKey());
        copy->CopyCoefficients(effect.get());
        EXPECT_TRUE(copy->HasExternalKey()) << "the coefficient copy carries the switch";
        off.SetObj(nullptr, effect.get());
        copy->CopyCoefficients(effect.get());
        EXPECT_FALSE(copy->HasExternalKey());
    }
}

TEST(BEffectHilbertLimiterBoostane, BoostaneCompressorReachesBothOfItsCoreParameters)
{
    tessora::test::EnsureGlobalPool();
    BEffectBoostane effect;
    effect.Initialize(44100.0f);
    BParFX fx = boostaneBlock(false);
    fx.SetObj(nullptr, &effect);
    auto& core = effect.GetCore();
    constexpr float kMark = 0.123f;
    for (unsigned index : {25u, 49u, 52u, 4u, 3u, 44u, 18u, 10u, 21u, 5u, 12u, 15u, 11u})
        core.setParameter(index, kMark);
    fx.boostane.boostane_compressor = 0.4f;
    fx.SetObj(nullptr, &effect);
    // What reached an index: its record's value (getParameter gives many in natural units).
    auto sent = [&](unsigned index) { return static_cast<float>(core.parameter(index).m_fValue); };
    for (unsigned index : {25u, 49u, 52u, 4u, 3u, 18u, 10u, 5u, 12u, 15u, 11u})
        EXPECT_FLOAT_EQ(sent(index), kMark) << "not sent: index " << index;
    EXPECT_FLOAT_EQ(sent(44), 0.4f);
    EXPECT_FLOAT_EQ(sent(21), 0.4f);
}

} // namespace

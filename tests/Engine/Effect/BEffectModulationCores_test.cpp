// The Swirlo, Shimra and Ensora effects over their cores, driven as the engine does (Initialize,
// the block applied, signal reported, blocks under the real-time guard) at host rates with and
// without the chorus's resampling: a dry mix passes the signal, a wet one changes it, and a
// changed value reaches the running core at the next control step.

#include "Engine/Effect/BEffectEnsora.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/Parameters/BParFX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "EffectRig.h"

namespace {

using tessora::test::EffectRig;

constexpr int kFrames = 100;

BParFX block(std::int32_t type, float mix)
{
    BParFX fx;
    fx.effectType = type;
    fx.outputLevel = 1.0f;
    switch (type) {
    case BParFX::typeSwirlo:
        fx.swirlo.swirlo_mix = mix;
        fx.swirlo.swirlo_amount = 1.0f;
        fx.swirlo.swirlo_feedback = 0.7f;
        fx.swirlo.swirlo_center = 0.5f;
        fx.swirlo.swirlo_rate = 0.8f;
        fx.swirlo.numNotches = 8;
        break;
    case BParFX::typeShimra:
        fx.shimra.shimra_mix = mix;
        fx.shimra.shimra_amount = 1.0f;
        fx.shimra.shimra_feedback = 0.7f;
        fx.shimra.pitchStep = 60;
        fx.shimra.shimra_rate = 0.9f;
        break;
    default:
        fx.ensora.ensora_mix = mix;
        fx.ensora.ensora_amount = 1.0f;
        fx.ensora.ensora_rate = 0.8f;
        fx.ensora.ensora_voices = 1.0f;
        break;
    }
    return fx;
}

struct Case {
    const char* name;
    std::int32_t type;
    std::function<std::unique_ptr<BEffectBase>()> make;
    unsigned mixSlot;
};

template <class T>
std::unique_ptr<BEffectBase> make()
{
    return std::make_unique<T>();
}

const Case kCases[] = {
    {"Swirlo", BParFX::typeSwirlo, make<BEffectSwirlo>, 6},
    {"Shimra", BParFX::typeShimra, make<BEffectShimra>, 8},
    {"Ensora", BParFX::typeEnsora, make<BEffectEnsora>, 8},
};

// Largest |out - in| over blocks 20 and on of a 440 Hz-ish tone, the input taken as late as the
// effect reports (a core that resamples delays even its dry path), and whether every frame is
// finite.
struct Difference {
    double largest = 0.0;
    bool finite = true;
};

float tone(int frame) { return frame < 0 ? 0.0f : 0.5f * std::sin(0.0627f * static_cast<float>(frame)); }

Difference render(BEffectBase& effect, EffectRig& rig, int firstBlock, int blocks)
{
    Difference d;
    const int latency = static_cast<int>(effect.GetLatency());
    for (int b = firstBlock; b < firstBlock + blocks; ++b) {
        for (int n = 0; n < kFrames; ++n)
            rig.src[0][n] = rig.src[1][n] = tone(b * kFrames + n);
        rig.run(kFrames);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < kFrames; ++n) {
                d.finite = d.finite && std::isfinite(rig.dst[c][n]);
                if (b >= 20)
                    d.largest = std::max(d.largest, std::fabs(static_cast<double>(rig.dst[c][n] - tone(b * kFrames + n - latency))));
            }
    }
    return d;
}

// A dry path through the core's own rate converters (or the phaser's DC blocker) is close, not
// exact; the chorus at the host rate leaves the signal as it was.
double dryTolerance(std::int32_t type, float rate)
{
    if (type == BParFX::typeEnsora && rate == 44100.0f)
        return 1e-5;
    return type == BParFX::typeSwirlo ? 1e-2 : 5e-3;
}

TEST(BEffectModulationCores, DryPassesAndWetChangesTheSignal)
{
    for (const Case& c : kCases) {
        for (float rate : {44100.0f, 96000.0f}) {
            for (float mix : {0.0f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << c.name << " at " << rate << ", mix " << mix);
                auto effect = c.make();
                effect->Initialize(rate);
                EffectRig rig(*effect, 2);
                BParFX fx = block(c.type, mix);
                fx.SetObj(nullptr, effect.get());
                effect->SetOutLevel(1.0f);
                effect->Reset();
                effect->SetHasSignal(true);
                const Difference d = render(*effect, rig, 0, 60);
                EXPECT_TRUE(d.finite);
                if (mix > 0.0f)
                    EXPECT_GT(d.largest, 0.05);
                else
                    EXPECT_LT(d.largest, dryTolerance(c.type, rate));
            }
        }
    }
}

TEST(BEffectModulationCores, ARunningCoreTakesAChangedMix)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto effect = c.make();
        effect->Initialize(44100.0f);
        EffectRig rig(*effect, 2);
        BParFX fx = block(c.type, 1.0f);
        fx.SetObj(nullptr, effect.get());
        effect->SetOutLevel(1.0f);
        effect->Reset();
        effect->SetHasSignal(true);
        EXPECT_GT(render(*effect, rig, 0, 40).largest, 0.05);

        fx = block(c.type, 0.0f);
        fx.SetObj(nullptr, effect.get());
        // Past the mix ramps (the phaser's is the longest, some 150 ms) and the cores' delays.
        render(*effect, rig, 40, 80);
        EXPECT_LT(render(*effect, rig, 120, 40).largest, dryTolerance(c.type, 44100.0f));
    }
}

} // namespace

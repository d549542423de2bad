// The transient effect "Attakor" over its core: the block's values reach the core and shape the
// rendered signal, and its value texts convert both ways.
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectTrans.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Model/BSoundObj.h"
#include "Engine/Parameters/BParFX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EffectRig.h"

namespace {

using Place = BEffectFactory::Place;
using tessora::test::EffectRig;

constexpr int kBlock = 441; // not a multiple of the 32-frame control step
constexpr int kBlocks = 60;

// Renders a 4.41 kHz tone whose level steps up by 10 dB halfway through the Attakor with the
// given attack, and returns the gain in dB of the 10 ms after the step over the 10 ms before it,
// less the 10 dB of the step itself.
double onsetLiftDb(float attack)
{
    tessora::test::EnsureGlobalPool();
    BSoundObjContainer slot;
    auto* fx = dynamic_cast<BEffectTrans*>(BEffectFactory::CreateCoreEffect(Place::group, BParFX::typeTransient, slot));
    EXPECT_NE(fx, nullptr);
    if (fx == nullptr)
        return 0.0;
    BParFX par;
    par.effectType = BParFX::typeTransient;
    par.outputLevel = 1.0f;
    par.trans.trans_atk = attack;
    par.trans.trans_sus = 0.5f;
    par.trans.trans_gain = 0.5f;
    // Initialising clears the core's parameter targets: the values come after it, as the
    // engine builds its effects.
    fx->Initialize(44100.0f);
    par.SetObj(nullptr, fx);
    EffectRig rig(*fx, 2);
    EXPECT_EQ(fx->GetCore().getNumInputChannels(), 2u);
    EXPECT_EQ(fx->GetCore().getNumOutputChannels(), 2u);
    fx->SetHasSignal(true);
    const int step = kBlock * kBlocks / 2;
    double before = 0.0, after = 0.0;
    for (int b = 0; b < kBlocks; ++b) {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < kBlock; ++n) {
                const int i = b * kBlock + n;
                const float level = i < step ? 0.05f : 0.05f * std::sqrt(10.0f);
                rig.src[c][n] = level * std::sin(2.0f * 3.14159265f * static_cast<float>(i) / 10.0f + 0.3f);
            }
        rig.run(kBlock);
        for (int n = 0; n < kBlock; ++n) {
            const int i = b * kBlock + n;
            const double e = static_cast<double>(rig.dst[0][n]) * rig.dst[0][n];
            if (i >= step - 441 && i < step)
                before += e;
            else if (i >= step && i < step + 441)
                after += e;
        }
    }
    return 10.0 * std::log10(after / before) - 10.0;
}

TEST(BEffectTransTest, AttackShapesTheOnsetThroughTheEffect)
{
    const double neutral = onsetLiftDb(0.5f);
    const double lifted = onsetLiftDb(1.0f);
    const double ducked = onsetLiftDb(0.0f);
    EXPECT_NEAR(neutral, 0.0, 0.2) << "neutral settings pass the step as it is";
    EXPECT_GT(lifted, neutral + 2.0);
    EXPECT_LT(ducked, neutral - 2.0);
}

TEST(BEffectTransTest, ValueTextsConvertBothWays)
{
    struct Row {
        const char* name;
        void (*show)(float, char*);
        float (*read)(char*);
        float unity;
        const char* text;
    };
    const Row rows[] = {
        {"attack full", BEffectTrans::UnityToDisplay_Attack, BEffectTrans::DisplayToUnity_Attack, 1.0f, "100.0"},
        {"attack off", BEffectTrans::UnityToDisplay_Attack, BEffectTrans::DisplayToUnity_Attack, 0.5f, " 0.00"},
        {"sustain cut", BEffectTrans::UnityToDisplay_Sustain, BEffectTrans::DisplayToUnity_Sustain, 0.0f, "-100.0"},
        {"gain half cut", BEffectTrans::UnityToDisplay_Gain, BEffectTrans::DisplayToUnity_Gain, 0.25f, "-12.0"},
        {"gain half boost", BEffectTrans::UnityToDisplay_Gain, BEffectTrans::DisplayToUnity_Gain, 0.75f, "  3.0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        char text[BSoundObj::kDisplayTextSize + 1] = {};
        r.show(r.unity, text);
        EXPECT_STREQ(text, r.text);
        EXPECT_FLOAT_EQ(r.read(text), r.unity);
    }
    char junk[] = "loud";
    EXPECT_TRUE(std::isfinite(BEffectTrans::DisplayToUnity_Gain(junk)));
}

} // namespace

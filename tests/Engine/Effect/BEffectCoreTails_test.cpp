// The signal state of the effects on delay, reverb and transient cores: after the input stops a
// delay or reverb keeps the effect reporting signal exactly while its core reports output, and
// ends; a core without a tail ends at once. Signal arriving after the end resumes the core, and
// the block is processed again: the cores still passing their input give it at the output level,
// the plate reverb gives its reverberation (its dry path is off in the effect).

#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectGlarvenReverb.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPlateReverb.h"
#include "Engine/Effect/BEffectTrans.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Parameters/BParFX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "EffectRig.h"

namespace {

using Place = BEffectFactory::Place;
using tessora::test::EffectRig;

constexpr int kBlock = 128;

struct Case {
    const char* name;
    std::int32_t type;
    Place place;
    bool rings;
    bool passes; // the core still passes its input through
    std::function<bool(BEffectBase&)> coreOutput;
    // With passes: 0 when the input comes through exactly; otherwise how far the core's own
    // filtering may move it.
    float tolerance = 0.0f;
};

template <class T>
std::function<bool(BEffectBase&)> coreOutputOf()
{
    return [](BEffectBase& e) { return dynamic_cast<T&>(e).GetCore().hasOutputSignal(); };
}

TEST(BEffectCoreTailsTest, EffectsReportSignalWhileTheirCoreHasOutput)
{
    tessora::test::EnsureGlobalPool();
    const Case cases[] = {
        {"reverb", BParFX::typeGlarvenReverb, Place::send, true, false, coreOutputOf<BEffectGlarvenReverb>()},
        {"plate reverb", BParFX::typePlateReverb, Place::send, true, false, coreOutputOf<BEffectPlateReverb>()},
        // The Mirrin core delays its input: its first echo comes 200 ms later.
        {"Mirrin delay", BParFX::typeMirrinDelay, Place::send, true, false, coreOutputOf<BEffectMirrinDelay>()},
        // At neutral settings the transient designer is its 10 Hz output high-pass.
        {"Attakor", BParFX::typeTransient, Place::group, false, true, coreOutputOf<BEffectTrans>(), 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSoundObjContainer slot;
        BEffectBase* fx = BEffectFactory::CreateCoreEffect(c.place, c.type, slot);
        ASSERT_NE(fx, nullptr);
        BParFX par;
        par.effectType = c.type;
        par.outputLevel = 0.5f;
        par.mirrinDelay.mrd_time = 200.0f;
        par.mirrinDelay.noteValue_time.synchronised = false;
        par.SetObj(nullptr, fx);
        fx->Initialize(44100.0f);
        EffectRig rig(*fx, 2);
        EXPECT_FALSE(fx->GetHasSignal()) << "at rest before any signal";

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < kBlock; ++n)
                    rig.src[ch][n] = static_cast<float>((n * 7 + ch) % 11) / 11.0f - 0.5f;
            fx->SetHasSignal(true);
            rig.run(kBlock);
            EXPECT_TRUE(fx->GetHasSignal());
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < kBlock; ++n) {
                    ASSERT_TRUE(std::isfinite(rig.dst[ch][n]));
                    if (!c.passes)
                        continue;
                    if (c.tolerance == 0.0f)
                        ASSERT_FLOAT_EQ(rig.dst[ch][n], 0.5f * rig.src[ch][n]) << "channel " << ch << " frame " << n;
                    else
                        ASSERT_NEAR(rig.dst[ch][n], 0.5f * rig.src[ch][n], c.tolerance) << "channel " << ch << " frame " << n;
                }

            for (auto& ch : rig.src)
                std::fill(ch.begin(), ch.end(), 0.0f);
            fx->SetHasSignal(false);
            EXPECT_EQ(fx->GetHasSignal(), c.rings) << "right after the input stopped";
            int blocks = 0;
            while (fx->GetHasSignal() && blocks < 100000) {
                EXPECT_TRUE(c.coreOutput(*fx));
                fx->SetHasSignal(false);
                rig.run(kBlock);
                ++blocks;
            }
            EXPECT_FALSE(fx->GetHasSignal()) << "the tail ends";
            EXPECT_FALSE(c.coreOutput(*fx));
            EXPECT_EQ(blocks > 0, c.rings);
        }
    }
}

// The block holds the transient designer's parameter 7 at 0 whatever it was given before.
TEST(BEffectCoreTailsTest, AttakorBlockHoldsItsSeventhParameterAtZero)
{
    tessora::test::EnsureGlobalPool();
    BSoundObjContainer slot;
    auto* fx = dynamic_cast<BEffectTrans*>(BEffectFactory::CreateCoreEffect(Place::group, BParFX::typeTransient, slot));
    ASSERT_NE(fx, nullptr);
    BParFX par;
    par.effectType = BParFX::typeTransient;
    for (float before : {0.7f, 1.0f}) {
        fx->setParameter(7, before);
        par.SetObj(nullptr, fx);
        EXPECT_EQ(fx->getParameter(7), 0.0f);
        EXPECT_EQ(fx->GetCore().getParameter(7), 0.0f);
    }
}

// The Plate Reverb effect sounds: wet only (the block holds the core's mix at 1), its reverberation
// arrives after the core's shortest reflection (about 6 ms at 44.1 kHz), goes on after the input
// stops, and dies out; the tail lasts the low-band decay plus the pre-delay.
TEST(BEffectCoreTailsTest, PlateReverbRingsWetOnlyAndItsTailEnds)
{
    tessora::test::EnsureGlobalPool();
    BSoundObjContainer slot;
    auto* fx = dynamic_cast<BEffectPlateReverb*>(
        BEffectFactory::CreateCoreEffect(Place::send, BParFX::typePlateReverb, slot));
    ASSERT_NE(fx, nullptr);
    BParFX par;
    par.effectType = BParFX::typePlateReverb;
    par.outputLevel = 1.0f;
    par.plateReverb.pr_decay = 0.0f;
    par.plateReverb.pr_predelay = 0.0f;
    fx->Initialize(44100.0f);
    par.SetObj(nullptr, fx);
    EffectRig rig(*fx, 2);
    rig.src[0][0] = 1.0f;
    fx->SetHasSignal(true);
    rig.run(kBlock);
    for (int n = 0; n < kBlock; ++n)
        ASSERT_EQ(rig.dst[0][n], 0.0f) << "no dry signal, and nothing before the first reflection";
    rig.src[0][0] = 0.0f;
    fx->SetHasSignal(false);
    double early = 0.0;
    for (int b = 0; b < 8; ++b) {
        rig.run(kBlock);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < kBlock; ++n)
                early += rig.dst[ch][n] * rig.dst[ch][n];
    }
    EXPECT_GT(early, 1e-6) << "the impulse rings";
    EXPECT_EQ(fx->GetCore().getParameter(7), 1.0f);
    int blocks = 8;
    while (fx->GetHasSignal() && blocks < 100000) {
        fx->SetHasSignal(false);
        rig.run(kBlock);
        ++blocks;
    }
    // 556 ms at 44.1 kHz (24519 frames) in blocks of 128.
    EXPECT_NEAR(blocks, 192, 1);
}

} // namespace

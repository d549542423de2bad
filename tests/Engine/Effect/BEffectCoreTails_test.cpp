// The signal state of the effects on delay, reverb and transient cores: after the input stops a
// delay or reverb keeps the effect reporting signal exactly while its core reports output, and
// ends; a core without a tail ends at once. Signal arriving after the end resumes the core, and
// the block passes again at the output level.

#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectGlarvenReverb.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPlateReverb.h"
#include "Engine/Effect/BEffectTrans.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Parameters/BParFX.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    std::function<bool(BEffectBase&)> coreOutput;
    // 0: the core passes its input exactly; otherwise how far its own filtering may move it.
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
        {"reverb", BParFX::typeGlarvenReverb, Place::send, true, coreOutputOf<BEffectGlarvenReverb>()},
        {"plate reverb", BParFX::typePlateReverb, Place::send, true, coreOutputOf<BEffectPlateReverb>()},
        {"Mirrin delay", BParFX::typeMirrinDelay, Place::send, true, coreOutputOf<BEffectMirrinDelay>()},
        // At neutral settings the transient designer is its 10 Hz output high-pass.
        {"Attakor", BParFX::typeTransient, Place::group, false, coreOutputOf<BEffectTrans>(), 0.01f},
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
                for (int n = 0; n < kBlock; ++n)
                    if (c.tolerance == 0.0f)
                        ASSERT_FLOAT_EQ(rig.dst[ch][n], 0.5f * rig.src[ch][n]) << "channel " << ch << " frame " << n;
                    else
                        ASSERT_NEAR(rig.dst[ch][n], 0.5f * rig.src[ch][n], c.tolerance) << "channel " << ch << " frame " << n;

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

} // namespace

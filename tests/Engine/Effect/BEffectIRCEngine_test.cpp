// The convolution effect in the engine's slots: a value written to a send, bus or output slot
// reaches the running object inside the commit job, where the effect only marks its rebuild; the
// slot's owner then rebuilds it on the control side, with the engine's job manager handed over,
// also while a real audio thread renders host blocks.
#include "Core/BFileName.h"
#include "Engine/Effect/BEffectIRC.h"
#include "Engine/Model/BOutputConfiguration.h"

#include "../BEngineParametersFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace tessora::test;
using namespace tessora::test::params;

// Program numbers from here up address output channels; running() subtracts this to get the
// partition index, so kOutput is partition 0.
constexpr int kOutputs = BEngine::kFirstOutputChannelProgram;
constexpr int kLowPassER = 404;

const EffectPlace kSend{"send slot", 0, 2, -1, 0};
const EffectPlace kBus{"insert bus", 0, 1, -1, kFirstInsertBus + 2};
const EffectPlace kOutput{"output channel", kOutputs, 2, -1, 0};

class BEffectIRCEngineTest : public BEngineParametersTest {
protected:
    // The program number has to be tested first: kOutput also has generic 0 and would otherwise be
    // looked up among the sends. The cast gives null for an empty slot or another effect type.
    BEffectIRC* running(const EffectPlace& p)
    {
        BSoundObj* object = nullptr;
        if (p.prog >= kOutputs)
            object = engine->GetBank()->outputConfiguration.partitions[p.prog - kOutputs].templateObjects[p.obj].object;
        else if (p.generic == 0)
            object = program->sendFX[p.obj].effect;
        else
            object = program->GetBusByNumber(p.generic)->templateObjects[p.obj].object;
        return dynamic_cast<BEffectIRC*>(object);
    }
    // Goes through the engine's parameter entry instead of calling the effect, so the commit job
    // is part of what is tested; the tests expect 0 back.
    int write(const EffectPlace& p, float lowPass)
    {
        return engine->IO_SetEnginePar(p.prog, tagOf(kLowPassER), kNat, BParVal(lowPass), p.obj, -1, p.generic, true,
                                       false, true);
    }
    // Holds the response file, which has to outlast every rebuild because a rebuild loads it
    // again.
    TempDir dir;
};

TEST_F(BEffectIRCEngineTest, AValueTakenInTheCommitRebuildsOnTheControlSide)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed (scripts/deps.sh installs it)";
    const auto wav = dir / "hall.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 0.05 pinknoise fade 0 0.05 0.04").c_str()), 0);
    BFileName file;
    file.FromOSPathUnicode(wav.string().c_str(), BFileName::kStylePosix);

    for (const EffectPlace& place : {kSend, kBus, kOutput}) {
        SCOPED_TRACE(place.name);
        BParFX& fx = slotAt(place, BParFX::typeConvolution);
        fx.ResetParameters();
        // Set again after the reset, so the type holds whatever the reset leaves there.
        fx.effectType = BParFX::typeConvolution;
        fx.irc.irFile = file;
        ASSERT_EQ(write(place, 20000.0f), 0);
        BEffectIRC* irc = running(place);
        ASSERT_NE(irc, nullptr);
        ASSERT_NE(irc->GetConvolution(0), nullptr) << "built on the control side";
        // Each write must change the value, as an equal one would not rebuild: 20000 to 3000 with
        // audio stopped (index 0), then 3000 to 5000 with it running (index 1).
        const float lowPasses[2] = {3000.0f, 5000.0f};
        for (bool withAudio : {false, true}) {
            SCOPED_TRACE(withAudio ? "audio running" : "audio stopped");
            std::unique_ptr<AudioThreadRunner> audio;
            if (withAudio)
                audio = std::make_unique<AudioThreadRunner>(*engine);
            const auto before = irc->RebuildCount();
            ASSERT_EQ(write(place, lowPasses[withAudio]), 0);
            // The counts can only be compared if the slot kept its object; a replacement would
            // also leave irc pointing at the old one.
            ASSERT_EQ(running(place), irc);
            EXPECT_EQ(irc->GetSettings().freqLowPassER, lowPasses[withAudio]);
            EXPECT_EQ(irc->RebuildCount(), before + 1);
            EXPECT_FALSE(irc->IsRebuildMarked());
            EXPECT_NE(irc->GetConvolution(0), nullptr);
            // A failed load empties the name, so a name still present shows that the rebuild read
            // the file.
            EXPECT_FALSE(irc->GetSettings().irFile.IsEmpty());
        }
    }
}

} // namespace

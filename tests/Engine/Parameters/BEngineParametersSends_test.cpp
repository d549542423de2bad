// The send-levels tags and the send slots' on, return, dry and load tags through the dispatchers:
// which slot each generic index names, the no-ramp mark of the bus send levels, the group-level
// send-reverb pair, the 12 dB return scale and the tags each level leaves without a case.

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectSends.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tessora::test::params;

// Each test starts with a send-levels effect in slot 0 of insert bus 4 and another in slot 0 of
// group 1. The three arguments that end a set or get call pick the target: slot, group, generic
// index. Group -1 means the generic index decides, while group 1 with index 0 reaches the group's
// slot.
class BEngineParameterSendTest : public BEngineParametersTest {
protected:
    static constexpr int kSendsBus = 4;
    void SetUpInstrument() override
    {
        // The base setup has to run first, because the inserts below already use the engine.
        BEngineParametersTest::SetUpInstrument();
        ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeSendLevels, 0, kSendsBus), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeSendLevels, 0, 1), BEngine::kOk);
    }
    // Dereferences the slot without a check, so an effect must have been inserted on that bus
    // before the call.
    BParFX& busSlot(int bus, int slot = 0) { return *program->GetInsertBus(bus)->fxParams.Get(slot); }
    BParFX& groupSlot() { return *program->GetGroup(1)->effects.Get(0); }
    static int generic(int bus) { return kFirstInsertBus + bus; }
};

TEST_F(BEngineParameterSendTest, BusSendLevelsShareTheirFieldsAndTheRamplessOnesMarkTheBlock)
{
    // Tags 288 and 297 both address levels[1], so a value written through one is read back through
    // the other.
    ASSERT_EQ(set(0, 288, kNat, BParVal(0.5f), 0, -1, generic(kSendsBus)), 0);
    EXPECT_FLOAT_EQ(get(0, 297, kNat, 0, -1, generic(kSendsBus)).GetF(), 0.5f);
    EXPECT_FALSE(busSlot(kSendsBus).noRamp);

    // The bus rebuild consumes the mark at once: the running levels jump to the new value instead
    // of ramping there.
    auto* running = dynamic_cast<BEffectSends*>(program->GetInsertBus(kSendsBus)->templateObjects[0].object);
    // The cast yields null if the slot runs another kind of effect, and the assert then ends the
    // test before the pointer is used.
    ASSERT_NE(running, nullptr);
    ASSERT_EQ(set(0, 297, kNat, BParVal(0.25f), 0, -1, generic(kSendsBus)), 0);
    EXPECT_FLOAT_EQ(busSlot(kSendsBus).sendLevels.levels[1], 0.25f);
    EXPECT_FALSE(busSlot(kSendsBus).noRamp) << "consumed by the rebuild";
    EXPECT_FLOAT_EQ(running->currentLevel[1], 0.25f);
    // The current level still stands at 0.25 from the write through 297. This write through 288
    // moves only the target to 0.5, and the gap between the two is the ramp still to be run.
    ASSERT_EQ(set(0, 288, kNat, BParVal(0.5f), 0, -1, generic(kSendsBus)), 0);
    EXPECT_FLOAT_EQ(running->targetLevel[1], 0.5f);
    EXPECT_FLOAT_EQ(running->currentLevel[1], 0.25f) << "an ordinary write ramps";

    for (int tag : {287, 320})
        EXPECT_TRUE(get(0, tag, kExists, 0, -1, generic(kSendsBus)).GetB()) << tag;
}

TEST_F(BEngineParameterSendTest, GroupSendReverbWritesTheFirstTwoLevelsAndReadsTheSecond)
{
    ASSERT_EQ(set(0, 295, kNat, BParVal(0.5f), 0, 1, 0), 0);
    EXPECT_FLOAT_EQ(groupSlot().sendLevels.levels[0], 0.5f);
    EXPECT_FLOAT_EQ(groupSlot().sendLevels.levels[1], 0.5f);
    // Tag 287 changes levels[0] alone. With the pair now at 0.2 and 0.5, reading 0.5 through 295
    // shows that the value comes from levels[1].
    ASSERT_EQ(set(0, 287, kNat, BParVal(0.2f), 0, 1, 0), 0);
    EXPECT_FLOAT_EQ(get(0, 295, kNat, 0, 1, 0).GetF(), 0.5f);

    ASSERT_EQ(set(0, 310, kNat, BParVal(0.3f), 0, 1, 0), 0);
    // The levels array goes on past the kNumSends sends, and tag 310 lands at offset 6 in that
    // further part.
    EXPECT_FLOAT_EQ(groupSlot().sendLevels.levels[BParFXSendLevels::kNumSends + 6], 0.3f);
    EXPECT_FLOAT_EQ(get(0, 330, kNat, 0, 1, 0).GetF(), -1.0f) << "a group slot shows no load";
    EXPECT_FALSE(get(0, 330, kExists, 0, 1, 0).GetB());
    EXPECT_EQ(text(get(0, 330, kText, 0, 1, 0)), "") << "a text, not the number's bits";
}

TEST_F(BEngineParameterSendTest, LevelsOfOtherEffectsAreNotReadButWritten)
{
    ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeFilter, 0, 6), BEngine::kOk);
    // The parameter block has send levels whatever its effect type. On a filter the read gives 0
    // and reports no object, yet the write below still reaches levels[0].
    EXPECT_EQ(get(0, 287, kNat, 0, -1, generic(6)).GetF(), 0.0f);
    EXPECT_FALSE(get(0, 287, kExists, 0, -1, generic(6)).GetB());
    ASSERT_EQ(set(0, 287, kNat, BParVal(0.7f), 0, -1, generic(6)), 0);
    EXPECT_FLOAT_EQ(busSlot(6).sendLevels.levels[0], 0.7f);

    // The bus compressor's side-chain level only from a bus compressor.
    EXPECT_FALSE(get(0, 321, kExists, 0, -1, generic(kSendsBus)).GetB());
    ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeBusComp, 0, 7), BEngine::kOk);
    EXPECT_FLOAT_EQ(get(0, 321, kNat, 0, -1, generic(7)).GetF(), BParFXTRVGBusComp::kDefaultSideChainLevel);
}

TEST_F(BEngineParameterSendTest, SendSlotValuesFollowTheGenericIndex)
{
    // Slot 2 is filled in both the send chain and the main bus, so the same slot number is valid
    // for either and only the generic index separates them.
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 2, BParFX::typeChorus), BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, 2, BParFX::typeFilter, 0), BEngine::kOk);
    BParFX& send = *program->sendFXPars.Get(2);
    BParFX& main = *program->GetMainBus()->fxParams.Get(2);

    ASSERT_EQ(set(0, 327, kNat, BParVal(10.0f), 2, -1, 0), 0);
    EXPECT_FLOAT_EQ(send.outputLevel, 10.0f) << "generic index 0: the send slot";
    EXPECT_FLOAT_EQ(get(0, 327, kNat, 2, -1, 0).GetF(), 10.0f);
    // Tags 327 and 328 read the same output level. The stored 10 comes back whole through 327, but
    // 328 caps it at 4, about 12 dB of gain, which is 1.0 in the kUni form.
    EXPECT_FLOAT_EQ(get(0, 328, kNat, 2, -1, 0).GetF(), 4.0f) << "the 12 dB scale stops at 4";
    EXPECT_FLOAT_EQ(get(0, 328, kUni, 2, -1, 0).GetF(), 1.0f);

    ASSERT_EQ(set(0, 329, kNat, BParVal(0.5f), 2, -1, kMainBus), 0);
    EXPECT_FLOAT_EQ(main.dryOutputLevel, 0.5f) << "generic index 1: the main bus's slot";
    EXPECT_NE(send.dryOutputLevel, 0.5f);

    // The tag means "on" while the field means "bypassed", so writing false stores true.
    ASSERT_EQ(set(0, 326, kNat, BParVal(false), 2, -1, 0), 0);
    EXPECT_TRUE(send.bypass);
    EXPECT_FALSE(get(0, 326, kNat, 2, -1, 0).GetB());
    EXPECT_EQ(text(get(0, 326, kText, 2, -1, 0)), "");

    EXPECT_FLOAT_EQ(get(0, 330, kNat, 2, -1, 0).GetF(), -1.0f);
    EXPECT_EQ(text(get(0, 330, kText, 2, -1, 0)), "off");

    // An empty send slot is on and stays untouched; generic index 2 names no bus.
    EXPECT_TRUE(get(0, 326, kNat, 5, -1, 0).GetB());
    EXPECT_EQ(set(0, 326, kNat, BParVal(false), 5, -1, 0), 0);
    // Holds both when slot 5 has no parameter block and when it has one that is not bypassed. The
    // write above returns 0 even though it changes nothing.
    EXPECT_EQ(program->sendFXPars.Get(5) != nullptr && program->sendFXPars.Get(5)->bypass, false);
    EXPECT_FALSE(get(0, 287, kExists, 0, -1, 2).GetB());
}

TEST_F(BEngineParameterSendTest, TagsWithoutACaseAtTheirLevel)
{
    // No case: an empty text and an existing object, whatever the slot holds.
    for (int tag : {295, 304, 319}) {
        // A true kExists here doesn't show that the tag is handled. Tags with a case, such as 321
        // on this same slot, can answer false.
        EXPECT_TRUE(get(0, tag, kExists, 0, -1, generic(kSendsBus)).GetB()) << tag;
        EXPECT_EQ(text(get(0, tag, kText, 0, -1, generic(kSendsBus))), "") << tag;
    }
    // The writes below return 0 although they are ignored, so only comparing the slot with its
    // earlier state shows that nothing was stored.
    const float output = groupSlot().outputLevel;
    for (int tag : {326, 327, 328, 329}) {
        EXPECT_TRUE(get(0, tag, kExists, 0, 1, 0).GetB()) << tag;
        ASSERT_EQ(set(0, tag, kNat, BParVal(0.1f), 0, 1, 0), 0);
    }
    EXPECT_EQ(groupSlot().outputLevel, output);
    EXPECT_FALSE(groupSlot().bypass);
}

} // namespace

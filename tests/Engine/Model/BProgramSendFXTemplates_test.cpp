// The send-effect builder: which effect types build objects in a send slot, edit-only
// convolution, kind changes, the deferred coefficient copy of a one-slot change, the send latency,
// and a send-slot parameter write reaching the running object.

#include "Engine/Model/BInsertBus.h"
#include "Engine/Voice/BLatencyCompensation.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectPhaser.h"

#include "../BEngineParametersFixture.h"
#include "../SendLatencyStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace tessora::test::params;

// Each send slot has two entries in sendFX: the edit object at the slot's own index and the
// running object kNumSendSlots further on. The tests change the parameter block, rebuild, and
// compare the two sides.
class SendFXBuilderTest : public BEngineParametersTest {
protected:
    BProgram::SendFXEntry& edit(int slot) { return program->sendFX[slot]; }
    BProgram::SendFXEntry& running(int slot) { return program->sendFX[BProgram::kNumSendSlots + slot]; }
    // Counts how often a slot stands in the list of waiting coefficient copies. A result above 1
    // would mean that it was entered twice.
    int pendingCount(int slot) const
    {
        return static_cast<int>(std::count(std::begin(program->sendCoeffPending), std::end(program->sendCoeffPending),
                                           static_cast<std::int8_t>(slot)));
    }
};

TEST_F(SendFXBuilderTest, OnlySendEffectTypesBuildObjects)
{
    struct Row {
        // The flag built stands for the edit object and processing for the running one; they
        // differ only for convolution.
        int type;
        bool built;
        bool processing;
    };
    const Row rows[] = {
        {BParFX::typeCompressor, false, false}, {BParFX::typeFilter, false, false},
        {BParFX::typePhaser, true, true},       {BParFX::typeChorus, true, true},
        {45, true, false} /* convolution: edit object only */, {BParFX::typeMirrinDelay, true, true},
    };
    // Each row takes a slot of its own, so the objects of earlier rows stay alive for the totals
    // at the end.
    int slot = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        if (row.type >= BParFX::typePhaser && row.type <= BParFX::typeGainer) {
            ASSERT_EQ(engine->IO_InsertSFXProgram(0, slot, row.type), BEngine::kOk);
        } else {
            // The command refuses it; a file can still bring such a block.
            ASSERT_EQ(engine->IO_InsertSFXProgram(0, slot, row.type), BEngine::kErrBadIndex);
            // A refused insert must leave no parameter block behind. The block is then created
            // directly and all slots are rebuilt with -1, so the builder itself has to decide
            // about the type.
            ASSERT_EQ(program->sendFXPars.Get(slot), nullptr);
            program->sendFXPars.Create(slot)->effectType = row.type;
            program->UpdateTemplatesSFX(false, false, true, -1);
        }
        EXPECT_EQ(edit(slot).effect != nullptr && edit(slot).active, row.built);
        EXPECT_EQ(running(slot).effect != nullptr && running(slot).active, row.processing);
        if (row.built) {
            EXPECT_TRUE(edit(slot).effect->noDry);
            EXPECT_EQ(edit(slot).effect->classId, program->sendFXPars.Get(slot)->GetClassId());
        }
        ++slot;
    }
    // Phaser, chorus, convolution and delay make 4. Convolution counts although it has no running
    // object.
    EXPECT_EQ(program->numSendEffects, 4);
    EXPECT_EQ(BLatencyCompensation::SendEffectLatency(*program), 0) << "no object, no latency";
}

TEST_F(SendFXBuilderTest, AnotherKindReplacesTheObjects)
{
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 2, BParFX::typeChorus), BEngine::kOk);
    ASSERT_NE(dynamic_cast<BEffectChorus*>(edit(2).effect), nullptr);
    // Changing the type alone does nothing to the objects; the rebuild of slot 2 replaces them.
    // Both sides change class in that call, without a coefficient hand-over, and the count stays
    // at 1.
    program->sendFXPars.Get(2)->effectType = BParFX::typePhaser;
    program->UpdateTemplatesSFX(false, false, true, 2);
    EXPECT_NE(dynamic_cast<BEffectPhaser*>(edit(2).effect), nullptr);
    EXPECT_NE(dynamic_cast<BEffectPhaser*>(running(2).effect), nullptr);
    EXPECT_EQ(program->numSendEffects, 1);

    program->sendFXPars.Get(2)->effectType = BParFX::typeNone;
    program->UpdateTemplatesSFX(false, false, true, -1);
    EXPECT_EQ(edit(2).effect, nullptr);
    EXPECT_EQ(running(2).effect, nullptr);
    EXPECT_EQ(program->numSendEffects, 0);
}

TEST_F(SendFXBuilderTest, AOneSlotChangeWaitsForTheAudioThreadsCopy)
{
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 3, BParFX::typeChorus), BEngine::kOk);
    ASSERT_EQ(pendingCount(3), 0);
    // Two changes arrive before any hand-over. The slot is still listed once, and a single
    // hand-over empties the list.
    program->UpdateTemplatesSFX(false, false, true, 3);
    program->UpdateTemplatesSFX(false, false, true, 3);
    EXPECT_EQ(pendingCount(3), 1) << "entered once";
    program->HandOverSendCoefficients();
    EXPECT_EQ(pendingCount(3), 0);
}

TEST_F(SendFXBuilderTest, SendLatencyIsTheLargestOfTheSwitchedOnEffects)
{
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 0, BParFX::typeMirrinDelay), BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 1, BParFX::typeMirrinDelay), BEngine::kOk);
    tessora::test::StandInWithLatency(edit(0), 64);
    tessora::test::StandInWithLatency(edit(1), 512);
    program->UpdateTemplatesSFX(false, false, true, -1);
    EXPECT_EQ(BLatencyCompensation::SendEffectLatency(*program), 512);
    // With the 512-frame effect bypassed, only the 64 of slot 0 is left. The bypass is set in the
    // parameter block, so it needs another rebuild to count.
    program->sendFXPars.Get(1)->bypass = true;
    program->UpdateTemplatesSFX(false, false, true, -1);
    EXPECT_EQ(BLatencyCompensation::SendEffectLatency(*program), 64);
}

TEST_F(SendFXBuilderTest, ASendSlotWriteReachesItsObjects)
{
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 4, BParFX::typeChorus), BEngine::kOk);
    // The value 1.0 is full depth, so the effect must report exactly kDepthSamples.
    ASSERT_EQ(set(0, 333, kNat, BParVal(1.0f), 4, -1, 0), 0); // chorus depth in the send slot
    auto* chorus = dynamic_cast<BEffectChorus*>(edit(4).effect);
    ASSERT_NE(chorus, nullptr);
    EXPECT_FLOAT_EQ(chorus->DepthSamples(), BEffectChorus::kDepthSamples);
    // The edit object has the new depth at once, while the running object is checked only after
    // this hand-over. The test makes the call itself, in place of the audio thread.
    program->HandOverSendCoefficients();
    auto* processing = dynamic_cast<BEffectChorus*>(running(4).effect);
    ASSERT_NE(processing, nullptr);
    EXPECT_FLOAT_EQ(processing->DepthSamples(), BEffectChorus::kDepthSamples) << "the copy reaches the audio side";
}

} // namespace

// The send builder's latency (the largest of the parallel send effects), its edit-only
// convolution slot, the insert-chain and master-chain rebuilds, and send writes while the audio
// thread runs the send effects.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "../AudioThreadRunner.h"
#include "../BEngineParametersFixture.h"
#include "../SendLatencyStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

using tessora::test::AudioThreadRunner;

// An effect whose latency report is out of range.
class NegativeLatencyEffect : public BEffectPassThrough {
public:
    int GetLatency() const override { return -40; }
};

class SendTemplatesTest : public tessora::test::params::BEngineParametersTest {
protected:
    BProgram::SendFXEntry& edit(int slot) { return program->sendFX[slot]; }
    BProgram::SendFXEntry& running(int slot) { return program->sendFX[BProgram::kNumSendSlots + slot]; }
    // The command takes send types only; a block of another type reaches a send slot from a file.
    void insert(int slot, int type)
    {
        if (type >= BParFX::typePhaser && type <= BParFX::typeGainer) {
            ASSERT_EQ(engine->IO_InsertSFXProgram(0, slot, type), BEngine::kOk);
            return;
        }
        ASSERT_EQ(engine->IO_InsertSFXProgram(0, slot, type), BEngine::kErrBadIndex);
        BParFX* block = program->sendFXPars.Create(slot);
        ASSERT_NE(block, nullptr);
        block->effectType = type;
        program->UpdateTemplatesSFX(false, false, true, -1);
    }
    void setLatency(int slot, int frames)
    {
        for (BProgram::SendFXEntry* entry : {&edit(slot), &running(slot)})
            if (entry->effect != nullptr)
                tessora::test::StandInWithLatency(*entry, frames);
    }
    int pendingCount(int slot) const
    {
        return static_cast<int>(std::count(std::begin(program->sendCoeffPending), std::end(program->sendCoeffPending),
                                           static_cast<std::int8_t>(slot)));
    }
};

TEST_F(SendTemplatesTest, SendLatencyIsTheLargestSwitchedOnLatency)
{
    struct Case {
        const char* what;
        int secondType;
        bool secondBypassed;
        int expected;
    };
    const Case cases[] = {
        {"both on", BParFX::typeMirrinDelay, false, 512},
        {"the larger bypassed", BParFX::typeMirrinDelay, true, 64},
        {"a compressor builds nothing in a send slot", BParFX::typeCompressor, false, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        insert(0, BParFX::typeMirrinDelay);
        insert(1, c.secondType);
        setLatency(0, 64);
        setLatency(1, 512);
        program->sendFXPars.Get(1)->bypass = c.secondBypassed;
        program->UpdateTemplatesSFX(true, false, true, -1);
        EXPECT_EQ(program->sendLatency, c.expected);
        EXPECT_EQ(edit(1).effect != nullptr, c.secondType == BParFX::typeMirrinDelay);
        for (int slot : {0, 1})
            program->sendFXPars.Get(slot)->effectType = BParFX::typeNone;
        program->UpdateTemplatesSFX(true, false, true, -1);
        EXPECT_EQ(program->numSendEffects, 0);
        EXPECT_EQ(program->sendLatency, 0) << "empty slots add nothing";
    }
}

TEST_F(SendTemplatesTest, ANegativeLatencyReportLeavesTheSendLatencyAtZero)
{
    insert(2, BParFX::typeMirrinDelay);
    // The slot's object replaced by one of the same kind code, so it stays in place.
    const std::int32_t kind = program->sendFXPars.Get(2)->GetClassId();
    auto* odd = BPoolNew<NegativeLatencyEffect>();
    ASSERT_NE(odd, nullptr);
    odd->classId = kind;
    if (running(2).effect != edit(2).effect)
        BPoolDelete(running(2).effect);
    BPoolDelete(edit(2).effect);
    edit(2) = {odd, static_cast<std::uint32_t>(sizeof(NegativeLatencyEffect)), true};
    running(2) = {};

    program->UpdateTemplatesSFX(true, false, true, -1);
    EXPECT_EQ(edit(2).effect, odd);
    EXPECT_EQ(program->sendLatency, 0);
}

TEST_F(SendTemplatesTest, ConvolutionRunsItsEditObjectAndTakesValuesInTheCommit)
{
    insert(3, BParFX::typeConvolution);
    ASSERT_NE(edit(3).effect, nullptr);
    EXPECT_TRUE(edit(3).active);
    EXPECT_EQ(running(3).effect, nullptr);
    EXPECT_TRUE(edit(3).effect->noDry);

    program->sendFXPars.Get(3)->outputLevel = 0.5f;
    program->UpdateTemplatesSFX(false, false, true, 3);
    EXPECT_EQ(pendingCount(3), 0) << "nothing to copy: the values went in with the commit";
    EXPECT_FLOAT_EQ(edit(3).effect->outLevel, 0.5f);
}

TEST_F(SendTemplatesTest, InsertAndMasterChainRebuildsReachTheirBuses)
{
    BInsertBus& chain = *program->GetMainBus();
    BInsertBus& master = *program->GetMasterFXBus();
    ASSERT_EQ(chain.InsertFX(0, BParFX::typeCompressor, 0), BInsertBus::kOk);
    ASSERT_EQ(master.InsertFX(1, BParFX::typeLimiter, 0), BInsertBus::kOk);

    program->UpdateTemplatesIFX(false, false, true, -1, false);
    program->UpdateTemplatesMFX(false, false, true, 1);

    EXPECT_NE(chain.GetRunningEffect(0), nullptr);
    EXPECT_NE(master.GetRunningEffect(1), nullptr);
    EXPECT_EQ(chain.numEffects, 1);
    EXPECT_EQ(master.numEffects, 1);
}

// Send writes while the engine's audio thread runs the send effects: the convolution's edit
// object, which the audio path runs itself, takes its values only inside the commit job.
TEST_F(SendTemplatesTest, SendWritesWhileAudioRunsTouchRunningObjectsOnlyBetweenBlocks)
{
    insert(0, BParFX::typeChorus);
    insert(1, BParFX::typeConvolution);
    AudioThreadRunner audio(*engine);
    for (int round = 0; round < 30; ++round) {
        const float level = 0.5f + 0.01f * static_cast<float>(round);
        for (int slot : {0, 1}) {
            program->sendFXPars.Get(slot)->outputLevel = level;
            program->UpdateTemplatesSFX(false, false, true, slot);
        }
    }
    audio.AwaitBlocks(2);
    audio.Stop();
    EXPECT_EQ(engine->GetJobManager()->TimedOutJobs(), 0u);
    EXPECT_FLOAT_EQ(edit(1).effect->outLevel, 0.79f);
    EXPECT_FLOAT_EQ(dynamic_cast<BEffectPassThrough&>(*running(0).effect).GetOutputLevel(), 0.79f) << "the deferred copy reached the running chorus";
}

} // namespace

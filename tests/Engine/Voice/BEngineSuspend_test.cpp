/*
 * Exercises the counted suspensions of single slots and of the whole engine, then the slot
 * commands' range checks, program changes on banks, and sample rate, tempo and latency handling.
 * Each test builds a fresh engine, so no state passes between tests. The two tests that nest
 * suspensions give the engine an AudioThreadRunner; the others call it directly from the test's
 * thread. Programs are addressed as slot * 128 + position, so 4 * 128 + 9 is position 9 of slot 4.
 */
#include "../PooledEngineSuite.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgramContainer.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "../AudioThreadRunner.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>


namespace {

class BEngineSuspendTest : public tessora::test::PooledEngineSuite {};

using tessora::test::AudioThreadRunner;

TEST_F(BEngineSuspendTest, SlotSuspensionNestsAndNeverGoesNegative)
{
    BEngine engine;
    // Declared after the engine and therefore destroyed first, while the engine it was given still
    // exists.
    AudioThreadRunner audio(engine, {}, 256);
    BProgramContainer* slot = engine.GetContainer(3);
    ASSERT_NE(slot, nullptr);
    {
        // The constructor raises the slot's count and the end of the scope lowers it, so the two
        // nested guards take it through 1, 2, 1 and 0.
        BEngine::AutoSuspend outer(&engine, 3);
        EXPECT_EQ(slot->suspendCount.load(), 1);
        {
            BEngine::AutoSuspend inner(&engine, 3);
            EXPECT_EQ(slot->suspendCount.load(), 2);
        }
        EXPECT_EQ(slot->suspendCount.load(), 1);
    }
    EXPECT_EQ(slot->suspendCount.load(), 0);
    engine.IO_ResumeEngineFullStop(3); // unmatched resume
    EXPECT_EQ(slot->suspendCount.load(), 0);
    // Nothing is asserted after these two calls: the test only needs them to return.
    engine.IO_ResumeEngineFullStop(64); // outside the multi: nothing
    engine.IO_EngineFullStop(99);
}

TEST_F(BEngineSuspendTest, SuspendingASlotStopsItsVoicesAndRefusesNewOnes)
{
    BEngine engine;
    BProgramContainer* slot = engine.GetContainer(2);
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(engine.StartVoice(2 * 128, 1));
    ASSERT_TRUE(engine.StartVoice(2 * 128, 1));
    EXPECT_EQ(slot->activeVoices, 2);
    // With no audio thread here, the count has to be 0 as soon as the call returns.
    engine.SuspendSlot(2);
    EXPECT_EQ(slot->activeVoices, 0);
    EXPECT_FALSE(engine.StartVoice(2 * 128, 1));
    EXPECT_EQ(slot->activeVoices, 0);
    engine.IO_ResumeEngineFullStop(2);
    EXPECT_TRUE(engine.StartVoice(2 * 128, 1));
    // One voice was started since the resume, so this call takes the count from 1 to 0 and the
    // next finds nothing left to subtract.
    engine.StopVoice(2 * 128, 1);
    engine.StopVoice(2 * 128, 1); // below 0 is ignored
    EXPECT_EQ(slot->activeVoices, 0);
}

TEST_F(BEngineSuspendTest, EngineSuspensionMutesTheJobManagerUntilTheLastResume)
{
    BEngine engine;
    AudioThreadRunner audio(engine, {}, 256);
    SyncedThreadingJobManager* jobs = engine.GetJobManager();
    // Index -1 addresses the whole engine instead of a slot. Two suspensions need two resumes, so
    // the first resume below must leave the job manager muted.
    engine.IO_EngineFullStop(-1);
    engine.IO_EngineFullStop(-1);
    EXPECT_EQ(engine.GetSuspendCount(), 2);
    EXPECT_TRUE(engine.IsProcessingSuspended());
    EXPECT_TRUE(jobs->IsProcessMuted());
    engine.IO_ResumeEngineFullStop(-1);
    EXPECT_TRUE(engine.IsProcessingSuspended());
    EXPECT_TRUE(jobs->IsProcessMuted());
    engine.IO_ResumeEngineFullStop(-1);
    EXPECT_FALSE(engine.IsProcessingSuspended());
    EXPECT_FALSE(jobs->IsProcessMuted());
    engine.IO_ResumeEngineFullStop(-1); // one too many: the count stays at 0
    EXPECT_EQ(engine.GetSuspendCount(), 0);
    EXPECT_EQ(jobs->TimedOutJobs(), 0u);
}

TEST_F(BEngineSuspendTest, SlotCommandsRangeCheckTheirArguments)
{
    BEngine engine;
    // An index outside the slots yields 0, which differs from the -1 that a slot holding a single
    // instrument reports in the bank test below.
    EXPECT_EQ(engine.IO_GetCurProgramChangeNum(-1), 0);
    EXPECT_EQ(engine.IO_GetCurProgramChangeNum(64), 0);
    EXPECT_EQ(engine.IO_GetMIDIActivity(64), 0);
    EXPECT_EQ(engine.IO_SetIdxOutputPartition(64, 0), BEngine::kErrBadIndex);
    // Slot 0 is valid here, so it is the partition number 128 that gets refused.
    EXPECT_EQ(engine.IO_SetIdxOutputPartition(0, 128), BEngine::kErrBadIndex);
    EXPECT_EQ(engine.IO_ContainerMovePrograms(0, 1, 0, 1), BEngine::kErrNoObject); // empty slot
    EXPECT_EQ(engine.ExternalNoteProgram(70), -1);
    // 3071 is the last flag that fits: 96 words of 32 bits hold 3072 flags, numbered from 0, which
    // puts it in word 95, bit 31.
    engine.ScriptChangedPar(5 * 128, 3071);
    engine.ScriptChangedPar(5 * 128, 3072); // past the 96 words
    EXPECT_TRUE(engine.IO_ScriptChangedPar(5 * 128, 3071));
    EXPECT_FALSE(engine.IO_ScriptChangedPar(5 * 128 + 1, 3072));
    EXPECT_TRUE(engine.IO_AsyncParChanged(5 * 128));
    engine.IO_ResetScriptChangedParFlags(5 * 128);
    EXPECT_FALSE(engine.IO_ScriptChangedPar(5 * 128, 3071));
}

TEST_F(BEngineSuspendTest, BanksFollowProgramChangesOnTheirChannel)
{
    BEngine engine;
    BBank* bank = engine.GetBank();
    ASSERT_NE(bank, nullptr);
    // Slot 4 becomes a bank whose only program sits at position 9, while slot 6 gets a program
    // without a container and so counts as a single instrument.
    ASSERT_EQ(bank->NewProgramContainer(4), BBank::Result::ok);
    ASSERT_EQ(bank->NewProgram(4 * 128 + 9), BBank::Result::ok);
    ASSERT_EQ(bank->NewProgram(6 * 128), BBank::Result::ok);
    EXPECT_EQ(engine.IO_GetCurProgramChangeNum(6), -1);
    EXPECT_EQ(engine.ExternalNoteProgram(6), 6 * 128);
    EXPECT_EQ(engine.ExternalNoteProgram(4), -1); // position 0 of the bank is empty
    // Channels are passed counting from 0: 3 means channel 4 and leaves the bank at program 0,
    // whereas 4 means channel 5 and selects position 9.
    engine.ProgramChange(3, 9);                     // slot 4 listens on channel 5 (setting 5)
    EXPECT_EQ(engine.IO_GetCurProgramChangeNum(4), 0);
    engine.ProgramChange(4, 9);
    EXPECT_EQ(engine.IO_GetCurProgramChangeNum(4), 9);
    EXPECT_EQ(engine.ExternalNoteProgram(4), 4 * 128 + 9);
    engine.IO_SetCurProgramChangeNum(6, 3); // single instruments have no program number
    EXPECT_EQ(engine.IO_GetCurProgramChangeNum(6), -1);
}

// A host rate below 10 Hz, or none at all, renders at 44100; each row starts from 48000 so that
// neither keeping the old rate nor taking the given one passes for the replacement.
TEST_F(BEngineSuspendTest, SampleRatesBelowTenHertzCountAs44100)
{
    BEngine engine;
    struct Row {
        float rate;
        float stored;
    };
    // 10.0 and 9.99 sit on either side of the limit. NaN has a row of its own because every
    // ordered comparison with it is false, so a plain "rate < 10" would let it through.
    for (const Row& row : {Row{96000.0f, 96000.0f}, Row{10.0f, 10.0f}, Row{9.99f, 44100.0f}, Row{1.0f, 44100.0f},
                           Row{0.0f, 44100.0f}, Row{-48000.0f, 44100.0f}, Row{std::nanf(""), 44100.0f}}) {
        SCOPED_TRACE(row.rate);
        engine.SetSampleRate(48000.0f);
        engine.SetSampleRate(row.rate);
        EXPECT_EQ(engine.sampleRate, row.stored);
        // The duration must follow the stored rate, not the requested one, which for the 0 row
        // would mean a division by zero.
        EXPECT_DOUBLE_EQ(engine.blockDurationMS, engine.blockSize * 1000.0 / row.stored);
    }
}

TEST_F(BEngineSuspendTest, TempoAndLatencyCommands)
{
    BEngine engine;
    engine.SetSampleRate(48000.0f);
    engine.IO_SetMasterTempo(123.4567f);
    // The tempo is kept in thousandths and cut, not rounded: 123.4567 becomes 123456, not 123457.
    EXPECT_EQ(engine.GetBank()->masterTempo, 123456);
    engine.instrumentLatency = 480;
    engine.GetBank()->partitionLatency = 48;
    // Both latencies are in frames and add up: 480 + 48 = 528 frames, which at 48000 Hz last 11
    // ms.
    EXPECT_FLOAT_EQ(engine.IO_GetOverallLatencyMS(), 11.0f);
}

} // namespace

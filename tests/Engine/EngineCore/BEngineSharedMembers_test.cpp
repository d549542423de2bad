/*
 * Checks four small pieces of engine behaviour by writing their state directly and reading back
 * the result. The engine tests share the fixture's engine and program: they cover where the master
 * tune comes from, the bit mask of touched purged slots, and which script resets take effect. The
 * note value and modulator tests need no engine and work on plain local objects.
 */
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Misc/BContMod.h"

#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"
#include "../EngineTestFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class BEngineSharedMembersTest : public tessora::test::OneInstrumentEngineTest {
protected:
    tessora::test::SettingsRestorer settings;
};

TEST_F(BEngineSharedMembersTest, TheStandAloneApplicationTunesByItsOption)
{
    settings.Set(BOptions::masterTune, 3.5f);
    engine->GetBank()->masterTune = -2.0f;
    // The option holds 3.5 and the bank -2.0, so the returned value shows which source was read:
    // kind 1 takes the option, kind 2 the bank.
    settings.Set(glueInfo.hostKind, 1);
    EXPECT_EQ(engine->GetMasterTune(), 3.5f);
    glueInfo.hostKind = 2;
    EXPECT_EQ(engine->GetMasterTune(), -2.0f);
    // Without a bank the ratio leaves the pitch alone instead of silencing every voice.
    BBank* bank = engine->bank;
    engine->bank = nullptr;
    EXPECT_EQ(engine->GetMasterTune(), 1.0f);
    // EXPECT lets the test go on after a failed check, so the engine gets its bank back either
    // way.
    engine->bank = bank;
}

// One bit per slot in two words; taking a slot's bit reads and clears only that bit.
TEST_F(BEngineSharedMembersTest, TouchedPurgedSamplesMarkTheirSlotsBit)
{
    // Slots 0 and 31 set the lowest and highest bit of word 0, giving 0x80000001; 32 and 63 do the
    // same in word 1. -1 and 64 lie just outside the range and must set nothing.
    for (int slot : {0, 31, 32, 63, -1, 64})
        engine->PurgedSampleTouched(slot);
    EXPECT_EQ(engine->purgedSampleSlots[0].load(), 0x80000001u);
    EXPECT_EQ(engine->purgedSampleSlots[1].load(), 0x80000001u);
    EXPECT_TRUE(engine->TakePurgedSampleTouched(32));
    EXPECT_FALSE(engine->TakePurgedSampleTouched(32));
    EXPECT_FALSE(engine->TakePurgedSampleTouched(5));
    EXPECT_FALSE(engine->TakePurgedSampleTouched(64));
    EXPECT_EQ(engine->purgedSampleSlots[1].load(), 0x80000000u);
    EXPECT_TRUE(engine->TakePurgedSampleTouched(63));
    EXPECT_TRUE(engine->TakePurgedSampleTouched(0));
}

TEST_F(BEngineSharedMembersTest, AScriptResetReachesOnlyAnExistingInstrument)
{
    // Cleared first, so that a true flag later can only come from the reset.
    for (BParScript& slot : program->scriptPars)
        slot.recompile = false;
    engine->IO_ResetScripts(-1);
    engine->IO_ResetScripts(5); // no instrument there
    EXPECT_EQ(engine->scriptResets.load(), 0u);
    for (const BParScript& slot : program->scriptPars)
        EXPECT_FALSE(slot.recompile);
    engine->IO_ResetScripts(0);
    EXPECT_EQ(engine->scriptResets.load(), 1u);
    for (const BParScript& slot : program->scriptPars)
        EXPECT_TRUE(slot.recompile);
}

TEST(BNoteValueSpeedTest, NoteCountsMapOntoTheUnitRangeReversed)
{
    const BNoteValueSpeed speed;
    // The points lie on uni = (12 - note) / 11; for 6.5 that is 5.5 / 11 = 0.5.
    const std::pair<float, float> noteToUni[] = {{12.0f, 0.0f}, {1.0f, 1.0f}, {6.5f, 0.5f}};
    for (const auto& [note, uni] : noteToUni) {
        EXPECT_FLOAT_EQ(speed.convertNoteToUni(note), uni) << note;
        EXPECT_FLOAT_EQ(speed.convertUniToNote(uni), note) << uni;
    }
    const BNoteValue base;
    EXPECT_EQ(base.convertNoteToUni(3.0f), 0.0f);
    EXPECT_EQ(base.GetReal(3.0f, 120.0f), 0.0f);
}

// The flag tells a modulator's targets that fresh coefficients arrived; a reset withdraws it.
TEST(BContModTest, CopiedCoefficientsAreMarkedUntilReset)
{
    struct Plain final : BContMod {
        void Process(BProcessData&, bool) override {}
    };
    Plain templ, running;
    EXPECT_FALSE(running.IsRetriggerAware());
    running.CopyCoefficients(&templ);
    EXPECT_TRUE(running.coefficientsCopied);
    running.Reset(0);
    EXPECT_FALSE(running.coefficientsCopied);
}

} // namespace

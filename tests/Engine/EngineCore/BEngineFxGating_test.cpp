/*
 * Asks one engine to insert an effect type that is switched off, through six different insertion
 * commands, and expects kErrNotAvailable from each. Where the model can be read back, it also
 * checks that slot 0 stayed empty, since a refused command must leave nothing behind. Two ordinary
 * types then go in, which shows that the refusal depends on the type and not on the addressed
 * slot.
 */
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"

#include "Core/BOptions.h"

#include "../MultiTestPool.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Type 32 stays unavailable while its hidden toggle is off (the toggles are not read here).
constexpr int kGatedType = 32;

TEST(EngineFxGating, InsertionCommandsRefuseADisabledEffectType)
{
    tessora::test::EnsureGlobalPool();
    tessora::test::SettingsRestorer settings;
    settings.Set(BOptions::numCPUsUsed, 1);
    {
        auto engine = std::make_unique<BEngine>();
        ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
        BProgram* program = engine->GetProgram(0);
        ASSERT_NE(program, nullptr);

        EXPECT_EQ(engine->IO_InsertFXGroup(0, 0, kGatedType, 0, 0), BEngine::kErrNotAvailable);
        EXPECT_EQ(program->GetGroup(0)->effects.Get(0), nullptr);
        EXPECT_EQ(engine->IO_InsertIFXProgram(0, 0, kGatedType, 0), BEngine::kErrNotAvailable);
        EXPECT_EQ(engine->IO_InsertMFXProgram(0, 0, kGatedType, 0), BEngine::kErrNotAvailable);
        EXPECT_EQ(engine->IO_InsertFXBus(0, 0, kGatedType, 0, 3), BEngine::kErrNotAvailable);
        // Covers the three commands above in one pass: each addressed slot 0 of a program bus, and
        // bus argument 3 of IO_InsertFXBus corresponds to number kFirstInsertBusNumber + 3.
        for (int number : {BProgram::kMainBusNumber, BProgram::kMasterFXBusNumber, BInsertBus::kFirstInsertBusNumber + 3})
            EXPECT_EQ(program->GetBusByNumber(number)->fxParams.Get(0), nullptr) << number;
        EXPECT_EQ(engine->IO_InsertSFXProgram(0, 0, kGatedType), BEngine::kErrNotAvailable);
        EXPECT_EQ(program->sendFXPars.Get(0), nullptr);
        EXPECT_EQ(engine->IO_InsertFXMaster(0, 0, kGatedType), BEngine::kErrNotAvailable);
        EXPECT_EQ(engine->GetBank()->outputConfiguration.partitions[0].fx[0].effectType, BParFX::typeNone);

        // Other types go in.
        EXPECT_EQ(engine->IO_InsertFXMaster(0, 0, BParFX::typeCompressor), BEngine::kOk);
        // Same program and slot as the refused send effect above.
        EXPECT_EQ(engine->IO_InsertSFXProgram(0, 0, BParFX::typeDelay), BEngine::kOk);
    }
}

} // namespace

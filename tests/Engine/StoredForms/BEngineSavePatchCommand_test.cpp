// The save command's bookkeeping around the saver, the impulse-response path commands a save
// runs, and the purge update.
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParFX.h"
#include "PatchSaveFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using tessora::test::pathOf;

// Starts each test with two changed instruments, in slots 0 and 3, and a known recent file, so a
// test can tell which marks a save cleared and whether it touched the list.
class SaveCommandTest : public tessora::test::PatchSaveTest {
protected:
    void SetUpInstrument() override
    {
        PatchSaveTest::SetUpInstrument();
        // Slot 3 starts at index 3 * kProgramsPerSlot. The instrument has to exist before its
        // changed mark is raised below.
        ASSERT_EQ(engine->GetBank()->NewProgram(3 * BEngine::kProgramsPerSlot), BBank::Result::ok);
        settings.Set(BOptions::recentFiles[0], pathOf(dir / "earlier.otm"));
        settings.Set(BOptions::addFilesToDB, false);
        engine->IO_SetChangedMark(0, true, false);
        engine->IO_SetChangedMark(3 * BEngine::kProgramsPerSlot, true, false);
    }
    void TearDownInstrument() override
    {
        PatchSaveTest::TearDownInstrument();
        settings.Restore();
    }
    bool changed(int programIdx) const { return engine->IO_ContainsChanges(programIdx); }

    tessora::test::SettingsRestorer settings;
};

TEST_F(SaveCommandTest, ASuccessfulSaveUpdatesTheRecentFilesAndClearsWhatItSaved)
{
    struct Row {
        const char* name;
        int slot;
        bool addToDatabase;
        bool slot0Changed;
        bool slot3Changed;
    };
    // Slot 0 saves one instrument, so the mark in slot 3 must survive. Slot -1 saves everything as
    // a multi, so both marks go.
    const Row rows[] = {
        {"instrument, database on", 0, true, false, true},
        {"instrument, database off", 0, false, false, true},
        {"multi", -1, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both marks are raised again in each pass, because the save of the preceding row has
        // cleared at least the one of slot 0.
        engine->IO_SetChangedMark(0, true, false);
        engine->IO_SetChangedMark(3 * BEngine::kProgramsPerSlot, true, false);
        BOptions::addFilesToDB = row.addToDatabase;
        // The row name becomes the file name, and a negative slot picks the multi extension:
        // "multi" gives multi.otm, the other rows give .oti files.
        const auto file = dir / (std::string(row.name) + (row.slot < 0 ? ".otm" : ".oti"));
        ASSERT_EQ(engine->IO_SavePatch(row.slot, pathOf(file), BFileName(), 0, false, -1, false, false, nullptr), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
        EXPECT_TRUE(BOptions::recentFiles[0].IsEqual(pathOf(file)));
        EXPECT_EQ(changed(0), row.slot0Changed);
        EXPECT_EQ(changed(3 * BEngine::kProgramsPerSlot), row.slot3Changed);
    }
}

TEST_F(SaveCommandTest, AFailedSaveChangesNothing)
{
    struct Row {
        const char* name;
        std::filesystem::path file;
        int mode;
        bool minusOne;
    };
    // An unsupported save mode must give exactly -1. For the missing folder any non-zero result
    // will do, so minusOne is false there.
    const Row rows[] = {
        {"save mode 3", dir / "mode3.oti", 3, true},
        {"save mode -1", dir / "modeMinus.oti", -1, true},
        {"folder missing", dir / "no such folder" / "x.oti", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int result =
            engine->IO_SavePatch(0, pathOf(row.file), BFileName(), row.mode, false, -1, false, false, nullptr);
        EXPECT_NE(result, 0);
        if (row.minusOne) {
            EXPECT_EQ(result, -1);
        }
        EXPECT_FALSE(std::filesystem::exists(row.file));
        // The entry set up by the fixture is still first, so the failed save did not put its own
        // file at the head of the list.
        EXPECT_TRUE(BOptions::recentFiles[0].IsEqual(pathOf(dir / "earlier.otm")));
        EXPECT_TRUE(changed(0));
        EXPECT_TRUE(changed(3 * BEngine::kProgramsPerSlot));
    }
}

// Convolution effects in the instrument insert chain, a send slot and an output channel.
class ImpulseResponseTest : public tessora::test::PatchSaveTest {
protected:
    static constexpr int kOutputChannel = 5;
    void SetUpInstrument() override
    {
        PatchSaveTest::SetUpInstrument();
        impulse = wave("impulse.wav", 64);
        ASSERT_EQ(engine->IO_InsertIFXProgram(0, 0, BParFX::typeConvolution, 0), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertSFXProgram(0, 1, BParFX::typeConvolution), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertFXMaster(kOutputChannel, 2, BParFX::typeConvolution), BEngine::kOk);
        // The delay is the counterexample: a send slot that is filled, but not with a convolution.
        ASSERT_EQ(engine->IO_InsertSFXProgram(0, 2, BParFX::typeDelay), BEngine::kOk);
    }
    // These accessors dereference what they find, so they fit only the slots filled in the setup.
    // An empty slot has to be checked through sendFXPars.Get, which gives null.
    BParFX& chainFX() { return *program->GetMainBus()->fxParams.Get(0); }
    BParFX& sendFX(int slot) { return *program->sendFXPars.Get(slot); }
    BParFX& outputFX() { return engine->GetBank()->outputConfiguration.partitions[kOutputChannel].fx[2]; }

    BFileName impulse;
};

TEST_F(ImpulseResponseTest, RenamingSetsTheSavePathOfEveryConvolutionPlayingTheOldFile)
{
    const BFileName other = wave("other.wav", 32);
    // No file is written under this name. The command takes the new name as a save path and leaves
    // the effect playing the old file.
    const BFileName renamed = pathOf(dir / "IR Samples" / "impulse.wav");
    chainFX().irc.irFile = impulse;
    outputFX().irc.irFile = impulse;
    sendFX(1).irc.irFile = other;
    engine->IO_SetIRCFileName(0, impulse, renamed);
    EXPECT_TRUE(chainFX().irc.savePath.IsEqual(renamed));
    EXPECT_TRUE(outputFX().irc.savePath.IsEqual(renamed));
    EXPECT_TRUE(sendFX(1).irc.savePath.IsEmpty()) << "another file";
    EXPECT_TRUE(chainFX().irc.irFile.IsEqual(impulse)) << "the effect still plays its file";
}

TEST_F(ImpulseResponseTest, SettingTheImpulseAddressesTheSlotAndMarksFilesInTheInstrumentFolder)
{
    // The folder of this instrument path decides what counts as inside: the impulse does, while
    // the file under elsewhere does not.
    program->updateOtiAndLibraryPaths(pathOf(dir / "samples" / "Source.oti"));
    const BFileName outside = pathOf(dir.write("elsewhere/room.wav", tessora::test::monoWave16(48)));
    struct Row {
        const char* name;
        int programIdx;
        int slot;
        int where;
        BParFX* fx;
        const BFileName* file;
        bool mark;
    };
    // The pair of index and where picks the place: the main bus number means the insert chain, -1
    // the send slots, and an index from kFirstOutputChannelProgram upwards an output channel. The
    // last row uses the same impulse as the first, yet expects no mark.
    const Row rows[] = {
        {"insert chain, inside the folder", 0, 0, BProgram::kMainBusNumber, &chainFX(), &impulse, true},
        {"send slot, outside the folder", 0, 1, -1, &sendFX(1), &outside, false},
        {"output channel", BEngine::kFirstOutputChannelProgram + kOutputChannel, 2, 0, &outputFX(), &impulse, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The mark starts as the opposite of the expected value, so the check passes only if the
        // command really writes it.
        row.fx->irc.resourceMark = !row.mark;
        engine->IO_SetIRCImpulse(row.programIdx, *row.file, row.slot, row.where);
        EXPECT_TRUE(row.fx->irc.irFile.IsEqual(*row.file));
        EXPECT_EQ(row.fx->irc.resourceMark, row.mark);
        // Zero means that every suspend made during the command was matched by a resume.
        EXPECT_EQ(engine->GetSuspendCount(), 0);
    }
    // A slot that holds another effect, or none, is left alone.
    engine->IO_SetIRCImpulse(0, impulse, 2, -1);
    EXPECT_TRUE(sendFX(2).irc.irFile.IsEmpty());
    // Send slot 5 was never filled. The call must neither fail on it nor create an effect there.
    engine->IO_SetIRCImpulse(0, impulse, 5, -1);
    EXPECT_EQ(program->sendFXPars.Get(5), nullptr);
}

TEST_F(SaveCommandTest, PurgeUpdateBringsTheZonesInLineWithTheirGroups)
{
    // Group 1 is purged and group 0 is not, so mode 3 has two different answers to copy to the
    // zones.
    program->GetGroup(1)->setGroupPurged(true);
    struct Row {
        const char* name;
        int mode;
        bool group0Zones;
        bool group1Zones;
    };
    // The order matters. Mode 5 also clears the purged flag of the groups, so running it before
    // mode 3 would leave group 1 unpurged and the expected true would no longer hold.
    const Row rows[] = {
        {"by the groups", 3, false, true},
        {"purge all", 4, true, true},
        {"reload all", 5, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine->IO_PurgeUpdateSamples(0, true, row.mode);
        for (const BZone* zone : program->zones)
            EXPECT_EQ(zone->purged, zone->groupIdx == 0 ? row.group0Zones : row.group1Zones) << zone->lowKey;
        EXPECT_EQ(engine->GetSuspendCount(), 0);
    }
    EXPECT_FALSE(program->GetGroup(1)->isGroupPurged()) << "reloading all unpurges the groups";
}

} // namespace

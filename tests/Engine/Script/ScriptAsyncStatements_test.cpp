// The main-thread executor of asynchronous script statements on a real engine with real files in
// temporary folders: patch loads and their steps through a folder, resets, unloads, purges,
// impulse responses, time-stretch voices, engine parameters, the dispatch to the other commands
// and the outcome each reports to a waiting script, from a script compiled from its text.

#include "../AudioSide.h"
#include "../ScriptWarningLog.h"
#include "../StoredForms/PatchSaveFixture.h"

#include "Core/BContentResManager.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Engine/EngineCore/BAsyncOutEvent.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Parameters/BParFX.h"
#include "Core/BMidiObject.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptSyncFromRT.h"
#include "Engine/Script/TSPAsyncStatement.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using tessora::test::monoWave16;
using tessora::test::pathOf;
using Tags = TSPAsyncStatement;

// The script slot that both the completion records made by RunForJob and the hand-installed parser
// in the last test use. It is a script's place within one instrument, not a slot of the multi.
constexpr int kScriptSlot = 1;
// Index of the first program of slot 1. Operand a of a statement and most engine calls take such
// program indexes, while operand b of resets, unloads and patch loads is a plain slot number, so
// the two must not be mixed.
constexpr int kSlot1 = BEngine::kProgramsPerSlot;

class AsyncStatementsTest : public tessora::test::StoredFormsEngineTest {
protected:
    void SetUpInstrument() override
    {
        StoredFormsEngineTest::SetUpInstrument();
        // Keeps the patches these tests write in temporary folders out of the file database. The
        // setting outlives a single engine, so TearDownInstrument puts the old value back.
        settings.Set(BOptions::addFilesToDB, false);
        // The MIDI update at the end of an init callback would otherwise recompile the
        // instrument and drop a parser installed by hand.
        engine->GenerateSysScript(0, false);
    }
    void TearDownInstrument() override
    {
        // The engine is torn down while the changed option still holds; restoring comes last so
        // that nothing done during teardown sees the user's setting.
        StoredFormsEngineTest::TearDownInstrument();
        settings.Restore();
    }

    // Builds the message a script command would send. a is the program index of the issuing
    // instrument; what b, c and d mean depends on the tag. The tag is a plain integer because one
    // field carries both the command tags of TSPAsyncStatement and ordinary engine parameters such
    // as parVolume. Text beyond kTextSize - 1 characters is cut.
    static TSPAsyncStatement Statement(std::int32_t tag, int a, int b = 0, int c = 0, int d = 0,
                                       const std::string& text1 = "")
    {
        TSPAsyncStatement s;
        s.tag = static_cast<BParTag>(tag);
        s.a = a;
        s.b = b;
        s.c = c;
        s.d = d;
        std::strncpy(s.text1, text1.c_str(), TSPAsyncStatement::kTextSize - 1);
        s.fromScript = true;
        return s;
    }
    // Runs s for a job whose completion record belongs to the instrument at recordProgram, and
    // gives the status the record received; none while nothing answered the job.
    std::optional<int> RunForJob(TSPAsyncStatement s, int recordProgram = 0)
    {
        // A fresh id for each call, 7001 first, so a record left by an earlier call in the same
        // test can't be taken for this one.
        const int job = ++nextJob;
        // The record has to exist before the statement runs, since the outcome is matched to it by
        // job id. recordProgram may differ from the statement's own a, which matters when the
        // command discards the pending records of the slot it works on.
        EXPECT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, recordProgram, kScriptSlot, job));
        s.jobId = job;
        engine->runAsyncTspStatements(s);
        // Running the statement does not by itself complete the record; this call carries the
        // reported outcome over to it. Without it each job would still look unanswered.
        engine->ApplyScriptAsyncOutcomes();
        for (const BAsyncOutEvent* e = engine->asyncOutEvents.First(); e != nullptr;
             e = BDoubleChainedArray<BAsyncOutEvent>::Next(e))
            if (e->asyncId == job)
                return e->awaiting ? std::nullopt : std::optional<int>(e->result);
        // A vanished record is a test failure, not a quiet "no answer": both give nullopt, and the
        // tests that expect nullopt would otherwise pass for the wrong reason.
        ADD_FAILURE() << "the record of job " << job << " is gone";
        return std::nullopt;
    }
    // Saves slot 0's instrument, named `name`, as a patch file.
    std::filesystem::path SavePatchAs(const std::filesystem::path& file, const std::string& name)
    {
        // Renames the live program, so the name is stored in the file and NameIn can later tell
        // which file was loaded. Slot 0 keeps the last name given here.
        program->name = name;
        std::filesystem::create_directories(file.parent_path());
        EXPECT_EQ(engine->SavePatch(0, -1, pathOf(file), BFileName(), 0, false, true, -1, false, false, false, nullptr),
                  0)
            << file;
        return file;
    }
    void LoadInto(int slot, const std::filesystem::path& file)
    {
        // LoadPatch gets a named variable rather than a temporary. A failed assertion leaves this
        // helper but not the calling test, which goes on to its own checks.
        BFileName name = pathOf(file);
        ASSERT_EQ(engine->LoadPatch(slot * BEngine::kProgramsPerSlot, -1, name, true, false, true, false, false,
                                    nullptr),
                  BEngine::kLoadOk);
    }
    // Gives a readable marker for a slot without a program, so that "still empty" can be compared
    // like any other name.
    std::string NameIn(int slot) const
    {
        const BProgram* p = engine->GetProgram(slot * BEngine::kProgramsPerSlot);
        return p != nullptr ? p->name : std::string("<empty>");
    }

    tessora::test::TempDir dir;
    tessora::test::SettingsRestorer settings;
    int nextJob = 7000;
};

// ---- load a patch -----------------------------------------------------------------------------

class LoadPatchStatementTest : public AsyncStatementsTest {
protected:
    void SetUpInstrument() override
    {
        AsyncStatementsTest::SetUpInstrument();
        // Gives a folder of four patches in the order a, b, c, d. The decoys added below sort
        // between them: if b2.wav counted, two steps on from b would end at c, and if the folder
        // c1.oti counted, they would end at c1.oti instead of d.
        for (const char* name : {"a", "b", "c", "d"})
            SavePatchAs(dir / "patches" / (std::string(name) + ".oti"), name);
        // Neither another kind nor a folder counts as a neighbour.
        dir.write("patches/b2.wav", monoWave16(16));
        std::filesystem::create_directories(dir / "patches" / "c1.oti");
    }
};

TEST_F(LoadPatchStatementTest, AStepLoadsTheFileThatManyPlacesOnInTheFolderAndWrapsAtEitherEnd)
{
    struct Row {
        const char* start;
        int step;
        const char* loaded;
    };
    // Huge steps from the script take as long as their remainder of a round through the folder.
    const Row rows[] = {{"b", 2, "d"},          {"b", -1, "a"}, {"d", 1, "a"}, {"a", -1, "d"}, {"c", 7, "b"},
                        {"b", 1000000001, "c"}, {"c", INT_MIN, "c"}};
    BBank* bank = engine->GetBank();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.start) + " by " + std::to_string(row.step));
        // A step needs a starting point, and that is the file the slot was loaded from. Reloading
        // it makes the rows independent of one another.
        LoadInto(0, dir / "patches" / (std::string(row.start) + ".oti"));
        // Set after the preparing load, so a different value at the end can come only from the
        // load the statement makes.
        bank->midiChannels[0] = 9;
        engine->runAsyncTspStatements(Statement(Tags::kTagLoadPatch, 0, 0, row.step));
        EXPECT_EQ(NameIn(0), row.loaded);
        // The save name must follow the load too, as the next step counts from it.
        EXPECT_TRUE(engine->IO_GetProgramSaveName(0, true).IsEqual(pathOf(dir / "patches" / (std::string(row.loaded) + ".oti"))));
        EXPECT_EQ(engine->GetBank()->midiChannels[0], 9) << "the slot keeps its MIDI channel";
    }
}

TEST_F(LoadPatchStatementTest, ANamedFileLoadsIntoAnEmptySlotWithoutTakingAnotherChannel)
{
    BBank* bank = engine->GetBank();
    const std::int16_t before = bank->midiChannels[2];
    // The loader would give an empty slot the first channel no slot in use listens on.
    ASSERT_NE(before, 2);
    const std::string file = (dir / "patches" / "c.oti").string();
    engine->runAsyncTspStatements(Statement(Tags::kTagLoadPatch, 0, 2, 0, 0, file));
    EXPECT_EQ(NameIn(2), "c");
    EXPECT_EQ(engine->GetBank()->midiChannels[2], before);
    EXPECT_EQ(engine->scriptMessage, "");
}

TEST_F(LoadPatchStatementTest, AFileThatCannotBeFoundSetsTheScriptMessageAndLoadsNothing)
{
    // Slot 3 holds an instrument that has no file, so a step has no folder to look in. Slot 2
    // stays empty for the same question without any instrument.
    ASSERT_EQ(engine->GetBank()->NewProgram(3 * BEngine::kProgramsPerSlot), BBank::Result::ok); // never saved
    struct Row {
        const char* name;
        int slot;
        int step;
        std::string text;
    };
    // Step 0 means the text names the file; the other rows give a step and no text. The relative
    // name matches a file that does exist below the temporary folder, yet it is refused because
    // nothing resolves it against that folder.
    const Row rows[] = {
        {"missing file", 2, 0, (dir / "patches" / "missing.oti").string()},
        {"a relative name", 2, 0, "patches/a.oti"},
        {"no name", 2, 0, ""},
        {"a step from an empty slot", 2, 1, ""},
        {"a step from an instrument without a file", 3, 1, ""},
        {"a step out of a folder of one patch", 5, 1, ""},
    };
    // The only patch in its folder has no neighbour, so a step from it counts as not found instead
    // of wrapping round to the same file.
    LoadInto(5, SavePatchAs(dir / "single" / "only.oti", "only"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // For slots 2, 3 and 5 this is the empty marker, the unsaved instrument's name and "only";
        // a failed load must leave each as it was.
        const std::string before = NameIn(row.slot);
        // IO_SetScriptMessage itself raises the new flag, so the flag is cleared after the text,
        // not before. Otherwise the check below would pass on the flag raised here.
        engine->IO_SetScriptMessage("");
        engine->scriptMessageNew = false;
        engine->runAsyncTspStatements(Statement(Tags::kTagLoadPatch, 0, row.slot, row.step, 0, row.text));
        EXPECT_EQ(engine->scriptMessage, "patch file not found or not loadable");
        EXPECT_TRUE(engine->scriptMessageNew);
        EXPECT_EQ(NameIn(row.slot), before);
    }
}

TEST_F(LoadPatchStatementTest, ASlotOutsideTheMultiLoadsNothing)
{
    engine->IO_SetScriptMessage("");
    // The file exists, so the slot number alone stops the load. Unlike a missing file, a bad slot
    // leaves the script message untouched.
    engine->runAsyncTspStatements(Statement(Tags::kTagLoadPatch, 0, 64, 0, 0, (dir / "patches" / "a.oti").string()));
    EXPECT_EQ(engine->scriptMessage, "");
    // Starts at 1 because slot 0 holds the fixture's own instrument.
    for (int s = 1; s < BEngine::kNumSlots; ++s)
        EXPECT_FALSE(engine->GetBank()->IsSlotInUse(s)) << s;
}

TEST(ScriptMessage, IsCutTo255CharactersAndFlaggedNew)
{
    // This test has no fixture and builds its engine directly, so the global pool has to be set up
    // first.
    tessora::test::EnsureGlobalPool();
    BEngine engine;
    engine.IO_SetScriptMessage(std::string(300, 'x'));
    EXPECT_EQ(engine.scriptMessage, std::string(255, 'x'));
    EXPECT_TRUE(engine.scriptMessageNew);
}

// ---- resets, unloads and purges -----------------------------------------------------------------

TEST_F(AsyncStatementsTest, AResetStopsTheVoicesOfTheEngineOrOfOneSlotOnly)
{
    ASSERT_EQ(engine->GetBank()->NewProgram(kSlot1), BBank::Result::ok);
    struct Row {
        int b;
        int slot0Voices;
        int slot1Voices;
    };
    // -1 addresses the whole engine, 0 and 1 a single slot, and 64 and -2 no slot, which leaves
    // both voices sounding.
    const Row rows[] = {{-1, 0, 0}, {0, 0, 1}, {1, 1, 0}, {64, 1, 1}, {-2, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.b);
        // Removes voices that survived the previous row. After the row for slot 0, slot 1 still
        // has one voice, and starting another would make two where the table expects one.
        for (int programIdx : {0, kSlot1})
            while (engine->GetContainer(programIdx / BEngine::kProgramsPerSlot)->activeVoices > 0)
                engine->StopVoice(programIdx, 1);
        ASSERT_TRUE(engine->StartVoice(0, 1));
        ASSERT_TRUE(engine->StartVoice(kSlot1, 1));
        engine->runAsyncTspStatements(Statement(Tags::kTagReset, 0, row.b));
        EXPECT_EQ(engine->GetContainer(0)->activeVoices, row.slot0Voices);
        EXPECT_EQ(engine->GetContainer(1)->activeVoices, row.slot1Voices);
        // Suspensions are counted, so each one taken for the reset must be given back. A count
        // left above zero would keep the engine or the slot suspended after the statement.
        EXPECT_EQ(engine->GetSuspendCount(), 0) << "resumed at once";
        EXPECT_EQ(engine->GetContainer(0)->suspendCount.load(), 0);
    }
}

TEST_F(AsyncStatementsTest, AnUnloadRemovesAnOccupiedSlotOrTheWholeMulti)
{
    BBank* bank = engine->GetBank();
    ASSERT_EQ(bank->NewProgram(kSlot1), BBank::Result::ok);
    ASSERT_EQ(bank->NewProgram(4 * BEngine::kProgramsPerSlot), BBank::Result::ok);
    engine->runAsyncTspStatements(Statement(Tags::kTagUnload, 0, 1));
    EXPECT_FALSE(engine->GetBank()->IsSlotInUse(1));
    EXPECT_TRUE(engine->GetBank()->IsSlotInUse(4));
    // An empty slot, a number past the end and a negative number other than -1 must all leave the
    // loaded slots alone. These run before -1, which empties everything and would hide a wrong
    // removal.
    for (int b : {2, 64, -2})
        engine->runAsyncTspStatements(Statement(Tags::kTagUnload, 0, b));
    EXPECT_TRUE(engine->GetBank()->IsSlotInUse(0));
    EXPECT_TRUE(engine->GetBank()->IsSlotInUse(4));
    engine->runAsyncTspStatements(Statement(Tags::kTagUnload, 0, -1));
    for (int s = 0; s < BEngine::kNumSlots; ++s)
        EXPECT_FALSE(engine->GetBank()->IsSlotInUse(s)) << s;
}

TEST_F(AsyncStatementsTest, APurgeReportsWhetherItsGroupOperandWasInRange)
{
    struct Row {
        int b;
        int status;
    };
    // The accepted operands are -1 and 0 to 4095, so 4095 and 4096 straddle the upper limit and -1
    // and -2 the lower one. The status tells whether the operand was accepted, not how much was
    // purged.
    for (const Row& row : {Row{-1, 1}, Row{0, 1}, Row{4095, 1}, Row{4096, 0}, Row{-2, 0}}) {
        SCOPED_TRACE(row.b);
        EXPECT_EQ(RunForJob(Statement(Tags::kTagPurge, 0, row.b)), row.status);
    }
}

// ---- the instrument may be gone -----------------------------------------------------------------

TEST_F(AsyncStatementsTest, AStatementForARemovedInstrumentIsDroppedWithoutAnswer)
{
    ASSERT_EQ(engine->GetBank()->NewProgram(kSlot1), BBank::Result::ok);
    // Making and then removing the program leaves a valid index with nothing behind it, as when an
    // instrument is unloaded while its statement is still queued.
    ASSERT_EQ(engine->IO_RemoveProgram(kSlot1), BEngine::kOk);
    // A waiting callback elsewhere stays waiting: nothing answers the job.
    EXPECT_EQ(RunForJob(Statement(Tags::kTagPurge, kSlot1, 0)), std::nullopt);
    EXPECT_EQ(RunForJob(Statement(Tags::kTagVoiceLimit, kSlot1, 2, 0)), std::nullopt);
    engine->IO_SetScriptMessage("");
    engine->runAsyncTspStatements(Statement(Tags::kTagLoadPatch, kSlot1, 2, 0, 0, (dir / "x.oti").string()));
    EXPECT_EQ(engine->scriptMessage, "") << "not even the missing file is told";
    // The multi's own statements (negative index) run.
    EXPECT_EQ(RunForJob(Statement(Tags::kTagPurge, -1, 0)), 1);
}

// ---- time-stretch voices ------------------------------------------------------------------------

TEST_F(AsyncStatementsTest, TimeStretchVoicesAreClampedAndReportWhetherTheGrantMatched)
{
    TM3ResourceManager* manager = program->tm3ResourceManager;
    ASSERT_NE(manager, nullptr);
    struct Row {
        const char* name;
        int pool;
        int count;
        int active;      // the pool's voices afterwards
        int status;
    };
    // For pools 0 and 1 the count is first clamped to 1 to 128, and the status compares the
    // clamped count with the voices granted. Nothing is generated yet, so 128 asked against 0
    // granted gives 0, and so does 0 raised to 1. The count for another pool is not raised: 0
    // asked and 0 granted match and give 1, while 5 against 0 gives 0.
    const Row rows[] = {
        {"200 asks for 128, nothing generated", 0, 200, 128, 0},
        {"0 asks for 1", 1, 0, 1, 0},
        {"another pool with 0 voices", 2, 0, -1, 1},
        {"another pool with voices", 2, 5, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int before0 = manager->getNumActiveVoices(0);
        const int before1 = manager->getNumActiveVoices(1);
        EXPECT_EQ(RunForJob(Statement(Tags::kTagVoiceLimit, 0, row.pool, row.count)), row.status);
        // A negative active marks rows in which the pool doesn't exist; there the voices of both
        // real pools must stay as they were.
        if (row.active >= 0) {
            EXPECT_EQ(manager->getNumActiveVoices(row.pool), row.active);
        } else {
            EXPECT_EQ(manager->getNumActiveVoices(0), before0);
            EXPECT_EQ(manager->getNumActiveVoices(1), before1);
        }
    }
    // Once voices have been generated the same command can be met in full.
    // getNumActiveVoiceResources counts the voices really there, whereas getNumActiveVoices above
    // showed 128 with none generated.
    ASSERT_TRUE(manager->generate(2));
    EXPECT_EQ(RunForJob(Statement(Tags::kTagVoiceLimit, 0, 0, 3)), 1) << "three voices granted";
    EXPECT_EQ(manager->getNumActiveVoiceResources(0), 3);
}

// ---- impulse responses --------------------------------------------------------------------------

class ImpulseResponseStatementTest : public AsyncStatementsTest {
protected:
    static constexpr int kSendSlot = 1;
    void SetUpInstrument() override
    {
        AsyncStatementsTest::SetUpInstrument();
        ASSERT_EQ(engine->IO_InsertSFXProgram(0, kSendSlot, BParFX::typeConvolution), BEngine::kOk);
        // Setting the impulse suspends slot 0, which discards its pending records: the job's
        // record lies with the instrument of slot 1 (outcomes go by job id).
        ASSERT_EQ(engine->GetBank()->NewProgram(kSlot1), BBank::Result::ok);
        // The refused names need targets that exist, or a refusal would show no more than a
        // missing file. beside.wav lies in a sibling of the sample folder, room.wav outside the
        // resources, and link.wav looks local but leads to room.wav.
        dir.write("lib/Resources/ir_samples/hall.wav", monoWave16(64));
        dir.write("lib/Resources/ir_samples/notes.txt", "no sample");
        dir.write("lib/Resources/scripts/beside.wav", monoWave16(64));
        dir.write("elsewhere/room.wav", monoWave16(64));
        std::filesystem::create_symlink(dir / "elsewhere" / "room.wav", dir / "lib/Resources/ir_samples/link.wav");
        ASSERT_NE(program->getContentResManager(), nullptr);
        program->getContentResManager()->updateResourceBasePaths(pathOf(dir / "lib", true), BFileName(), 0);
        // Guards the set-up: were the base path not taken up, the rows that expect a refusal would
        // pass without testing anything.
        ASSERT_EQ(program->getContentResManager()->getResourceBasePaths().size(), 2u); // beside, then inside
    }
    BParFX& sendFX() { return *program->sendFXPars.Get(kSendSlot); }
};

TEST_F(ImpulseResponseStatementTest, AFileOrAResourceOfTheInstrumentLoadsAndNamesThatEscapeAreRefused)
{
    const BFileName resource = pathOf(dir / "lib/Resources/ir_samples/hall.wav");
    const BFileName absolute = pathOf(dir / "elsewhere/room.wav");
    struct Row {
        const char* name;
        std::string text;
        int status;
        const BFileName* loaded; // null: the effect keeps what it had
    };
    // From ir_samples, "../scripts/beside.wav" reaches the existing file beside that folder, and
    // three parent steps lead through Resources and lib to the temporary folder and its existing
    // room.wav. A complete path may lie anywhere, but is taken literally: lib/hall.wav is not
    // there and is not looked up among the resources by its last part.
    const Row rows[] = {
        {"a name found only among the resources", "hall.wav", 1, &resource},
        {"a complete path", (dir / "elsewhere/room.wav").string(), 1, &absolute},
        {"a resource that is no sample", "notes.txt", 0, nullptr},
        {"a name found nowhere", "cellar.wav", 0, nullptr},
        {"no name", "", 0, nullptr},
        {"a parent step out of the kind's folder", "../scripts/beside.wav", 0, nullptr},
        {"parent steps out of the resources", "../../../elsewhere/room.wav", 0, nullptr},
        {"a link that leads out", "link.wav", 0, nullptr},
        {"a complete path that does not exist", (dir / "lib/hall.wav").string(), 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so an effect left unchanged shows as an empty name and not as the
        // file of an earlier row.
        sendFX().irc.irFile = BFileName();
        EXPECT_EQ(RunForJob(Statement(Tags::kTagImpulseResponse, 0, kSendSlot, -1, 0, row.text), kSlot1), row.status);
        if (row.loaded != nullptr) {
            EXPECT_TRUE(sendFX().irc.irFile.IsEqual(*row.loaded));
        } else {
            EXPECT_TRUE(sendFX().irc.irFile.IsEmpty());
        }
    }
}

TEST_F(ImpulseResponseStatementTest, ASlotWithoutAConvolutionReportsFailure)
{
    // hall.wav would load in the neighbouring send slot, so the failure comes from the missing
    // convolution and not from the name.
    EXPECT_EQ(RunForJob(Statement(Tags::kTagImpulseResponse, 0, kSendSlot + 1, -1, 0, "hall.wav"), kSlot1), 0);
}

// ---- MIDI files ---------------------------------------------------------------------------------

class MidiFileStatementTest : public AsyncStatementsTest {
protected:
    void SetUpInstrument() override
    {
        AsyncStatementsTest::SetUpInstrument();
        ASSERT_NE(program->midiObject, nullptr);
        // One track at 96 ticks: two notes.
        const std::string song("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60"
                               "MTrk\x00\x00\x00\x14"
                               "\x00\x90\x3C\x64\x60\x80\x3C\x00\x00\x90\x40\x64\x60\x80\x40\x00\x00\xFF\x2F\x00",
                               42);
        // The string was built with an explicit length because the data contains zero bytes; taken
        // as a plain C string it would end right after "MThd".
        dir.write("inst/song.mid", song);
        std::filesystem::create_directories(dir / "elsewhere");
        // A folder link that lies inside the instrument's folder by name but leads out of it, for
        // the save that has to be refused.
        std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "inst" / "out");
        // Relative MIDI file names are resolved against the folder of this path. piece.oti itself
        // is never written; the path alone is enough.
        program->instrumentFileName = pathOf(dir / "inst" / "piece.oti");
    }
};

TEST_F(MidiFileStatementTest, FilesLoadAndSaveInsideTheInstrumentsFolderAndTheBufferResetsOrResizes)
{
    // Also fills the MIDI object, so the saves below have something to write and the later event
    // count has a value to compare with.
    EXPECT_EQ(RunForJob(Statement(Tags::kTagLoadMidiFile, 0, 0, 0, 4, "song.mid")), 1);
    const int events = program->midiObject->getNumEvents();
    EXPECT_GT(events, 0);
    struct Row {
        const char* name;
        std::string text;
        int status;
        std::filesystem::path written; // empty: nothing may appear
    };
    // For a refused name, written is the place where the file would land if the escape worked. The
    // folder sub doesn't exist, so "sub/../again.mid" works only when the path is shortened before
    // it is used. A complete path may leave the instrument's folder; the confinement applies to
    // relative names.
    const Row rows[] = {
        {"a relative name", "copy.mid", 1, dir / "inst" / "copy.mid"},
        {"a step down and back", "sub/../again.mid", 1, dir / "inst" / "again.mid"},
        {"a complete path", (dir / "full.mid").string(), 1, dir / "full.mid"},
        {"a parent step out", "../up.mid", 0, dir / "up.mid"},
        {"a link out", "out/away.mid", 0, dir / "elsewhere" / "away.mid"},
        {"no name", "", 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RunForJob(Statement(Tags::kTagSaveMidiFile, 0, 0, 0, 0, row.text)), row.status);
        if (!row.written.empty()) {
            // Ties the status to the disk: success without a file fails here, and so does a
            // refusal that wrote one all the same.
            EXPECT_EQ(std::filesystem::exists(row.written), row.status == 1);
        }
    }
    EXPECT_EQ(RunForJob(Statement(Tags::kTagMidiFileBuffer, 0, 20, 0)), 1) << "resized";
    EXPECT_EQ(RunForJob(Statement(Tags::kTagMidiFileBuffer, 0, -5, 0)), 0);
    // Neither the resize to 20 nor the refused size -5 may lose the loaded events; the reset that
    // follows is what empties the object.
    EXPECT_EQ(program->midiObject->getNumEvents(), events);
    EXPECT_EQ(RunForJob(Statement(Tags::kTagMidiFileBuffer, 0, 0, 1)), 1) << "reset";
    EXPECT_EQ(program->midiObject->getNumEvents(), 0);
}

// ---- engine parameters and the other commands -------------------------------------------------

TEST_F(AsyncStatementsTest, AnyOtherTagSetsThatEngineParameterOfTheAddressedGroup)
{
    // The result is the new group's index, so the instrument now has groups 0 and 1 and a change
    // can be seen to reach one and spare the other.
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    const float group0 = engine->IO_GetEnginePar(0, parVolume, BParProperties::repUnity, -1, 0, -1).GetF();
    // For an engine parameter the tag is the parameter itself and b is the group. The value
    // travels in s.value and is read in the form that representation names.
    TSPAsyncStatement s = Statement(parVolume, 0, 1, -1, -1);
    s.representation = BParProperties::repUnity;
    s.value = BParVal(0.25f);
    s.flag = true; // this group only
    EXPECT_EQ(RunForJob(s), std::nullopt) << "engine parameters report nothing";
    EXPECT_FLOAT_EQ(engine->IO_GetEnginePar(0, parVolume, BParProperties::repUnity, -1, 1, -1).GetF(), 0.25f);
    EXPECT_FLOAT_EQ(engine->IO_GetEnginePar(0, parVolume, BParProperties::repUnity, -1, 0, -1).GetF(), group0);
}

TEST_F(AsyncStatementsTest, ZoneJobsMarkTheEditorsAndEveryReportingKindAnswersItsJob)
{
    struct Row {
        const char* name;
        std::int32_t tag;
        int c;
        int status;
        bool mapping;
        bool sample;
    };
    // The callees' own results: the commands behind them refuse what this instrument lacks.
    const Row rows[] = {
        {"zone sample", Tags::kTagZoneSample, 0, 0, true, true},
        {"zone parameter", Tags::kTagZonePar, 0, 0, true, true},
        {"loop parameter", Tags::kTagLoopPar, 0, 0, false, true},
        {"detection", 513, 0, 0, false, false},
        // No effect where there is none: the types are equal, which succeeds without a change.
        {"effect type", Tags::kTagEffectType, 0, 1, false, false},
        {"MIDI-file buffer reset", Tags::kTagMidiFileBuffer, 1, 1, false, false},
        {"MIDI-file buffer size", Tags::kTagMidiFileBuffer, 0, 0, false, false},
        {"MIDI file load", Tags::kTagLoadMidiFile, 0, 0, false, false},
        {"MIDI file save", Tags::kTagSaveMidiFile, 0, 0, false, false},
        {"zone refresh", Tags::kTagZoneRefresh, 0, 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one program, so a flag raised by one row would otherwise show in the
        // next.
        program->mappingEditorRefresh = false;
        program->sampleEditorRefresh = false;
        // No zone, group or buffer size -5, and a file in a folder that does not exist.
        EXPECT_EQ(RunForJob(Statement(row.tag, 0, -5, row.c, 0, (dir / "no folder" / "none.mid").string())),
                  row.status);
        EXPECT_EQ(program->mappingEditorRefresh.load(), row.mapping);
        EXPECT_EQ(program->sampleEditorRefresh.load(), row.sample);
    }
    // Nothing to do, and kinds whose commands report for themselves.
    for (std::int32_t tag : {Tags::kTagNothing, Tags::kTagReset})
        EXPECT_EQ(RunForJob(Statement(tag, 0, 70)), std::nullopt) << tag;
}

// ---- from a script ------------------------------------------------------------------------------

TEST_F(AsyncStatementsTest, AJobsOutcomeReleasesTheWaitingCallbackAndReachesAsyncComplete)
{
    // The script asks for three voices. They must be available beforehand, or the job would end
    // with status 0 instead of 1.
    ASSERT_TRUE(program->tm3ResourceManager->generate(2));
    tessora::test::ScriptWarningLog log;
    auto* parser = new BScriptParser(engine.get());
    // Ties the parser to program 0 and its script slot before the text is compiled.
    // SetScriptParser then hands it to the program, and the test does not delete it.
    parser->SetEnvironment(0, kScriptSlot);
    parser->SetDebugMessageSink(&tessora::test::ScriptWarningLog::Sink, &log);
    program->SetScriptParser(kScriptSlot, parser);
    // $after changes only once the wait has ended, and $seen only in async_complete for this very
    // job. $status starts at -1, so it can't be mistaken for either outcome, 0 or 1.
    const char* text = "on init\n  declare $job\n  declare $after\n  declare $seen\n  declare $status := -1\nend on\n"
                       "on note\n  $job := set_voice_limit(0, 3)\n  wait_async($job)\n  $after := 1\nend on\n"
                       "on async_complete\n  if ($OV_ASYNC_ID = $job)\n    $seen := 1\n"
                       "    $status := $OV_ASYNC_EXIT_STATUS\n  end if\nend on\n";
    ASSERT_EQ(parser->ReadScript(text, false, false), 0);
    ASSERT_EQ(parser->GetNumErrors(), 0) << parser->GetFirstErrorText();
    parser->RunCallback(MPrsCallback::kInit, nullptr);
    const auto value = [&](const char* name) {
        int v = 0;
        EXPECT_TRUE(parser->GetVariableValueI(name, 0, v)) << name;
        return v;
    };
    // One stretch of 64 frames on the audio side. The lambda returns a value just to suit
    // audioSide; the result is not used.
    const auto block = [&] {
        audioSide([&] {
            engine->RunEvents(64);
            return 0;
        });
    };

    BNoteEvent note;
    note.program = 0;
    note.note = 60;
    note.velocity = 100;
    // Runs the note callback up to wait_async: the command queues its statement and the callback
    // stays suspended.
    audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, &note); });
    ASSERT_GE(value("$job"), 0);
    // A block passes before the main thread has had its turn. The callback must still wait and no
    // voice may exist yet, which shows that the work isn't done on the audio thread.
    block();
    EXPECT_EQ(value("$after"), 0) << "waits for its job";
    EXPECT_EQ(program->tm3ResourceManager->getNumActiveVoiceResources(0), 0) << "nothing on the audio thread";

    engine->GetScriptSync()->drain(); // the main thread's turn
    // The voices are in place as soon as the queue is drained, but the script learns of it only in
    // the blocks that follow, when the outcome goes back to the audio side.
    EXPECT_EQ(program->tm3ResourceManager->getNumActiveVoiceResources(0), 3);
    for (int i = 0; i < 3; ++i)
        block();
    EXPECT_EQ(value("$after"), 1);
    EXPECT_EQ(value("$seen"), 1);
    EXPECT_EQ(value("$status"), 1);
    // The ended wait must also leave the engine's list, or the callback would remain pending.
    EXPECT_EQ(engine->waitEvents.Count(), 0);
    EXPECT_EQ(log.count, 0) << log.last;
}

} // namespace

// Callback runs and waits over a real engine with one instrument: which callback a run finds, the
// run state it sets up and restores, the after-init duties, the zone refresh hand-over, wait_async,
// the hand-over of jobs to the main thread, polyphonic variables and the script's folders. The
// entry points run under the real-time guard, as on the audio thread.

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "ScriptTrees.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BUIControlEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptSyncFromRT.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/TSPAsyncStatement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessora::test::OneInstrumentEngineTest;
using tessora::test::ScriptTrees;

// Callbacks are built with these codes, while runs are started with kinds such as
// BScriptParser::kOnNote. Keep the two apart when adding a test: a code goes to MPrsMakeCallback,
// a kind to RunCallback.
constexpr int kNoteCode = 110;
constexpr int kInitCode = 105;
constexpr int kUIControlCode = 117;
// Differs from program 0 and channel 0, so a check such as wait->scriptSlot == kScriptSlot fails
// if the slot gets lost or swapped with one of them.
constexpr int kScriptSlot = 1;

// Puts one hand-built parser into a slot of program 0 and collects what it sends to the main
// thread. Tests assemble callbacks with Statement and Callback, run them directly, then read the
// sent statements with Drain. The fixture holds the parser as a raw pointer and does not delete
// it: after SetUpInstrument it belongs to the program's slot.
class ScriptRunCallbacksTest : public OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        parser = new BScriptParser(engine.get());
        // The program and slot given here come back in the wait events, completion records and
        // statements the parser creates, so they must match the slot used in SetScriptParser.
        parser->SetEnvironment(0, kScriptSlot);
        program->SetScriptParser(kScriptSlot, parser);
        // The end of init updates the MIDI mapping, which recompiles the instrument (and drops
        // this parser, its slot having no text) when the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
        // Keeps a copy of each statement instead of executing it, so a test can look at the fields
        // after the ring has been emptied.
        engine->setAsyncTspStatementHandler([this](const TSPAsyncStatement& s) { ran.push_back(s); });
    }
    // The handler captures this and writes to ran; replacing it with an empty one takes that
    // reference out of the engine before the fixture's members are destroyed.
    void TearDownInstrument() override { engine->setAsyncTspStatementHandler({}); }

    // Makes a statement and registers it with the parser's parse nodes. Tests that need a sequence
    // link next themselves; left alone, the statement is the last of its body and a run ends after
    // it.
    MPrsStatement* Statement(std::uint32_t kind = 0)
    {
        auto* statement = new MPrsStatement();
        statement->kind = kind;
        parser->AppendNode(statement);
        return statement;
    }
    // Follows the order of a real compile: make, finalize with the body, append to the list, then
    // release the parse nodes. The body stays usable afterwards, which the resumption tests rely
    // on when they store it in a wait event. A control name is needed just for the UI control
    // code.
    MPrsCallback* Callback(int code, MPrsStatement* body = nullptr, const char* control = nullptr)
    {
        MPrsCallback* callback = MPrsMakeCallback(parser, code, control);
        callback = MPrsFinalizeCallback(parser, callback, body);
        MPrsAppendCallback(parser, callback);
        parser->ReleaseParseNodes();
        return callback;
    }
    // Takes the event from the engine's pool and addresses it to program 0, the one the parser was
    // set up for.
    BNoteEvent* Note()
    {
        BNoteEvent* n = engine->InsertNoteEvent();
        EXPECT_NE(n, nullptr);
        n->program = 0;
        n->channel = 0;
        n->note = 60;
        n->velocity = 100;
        return n;
    }
    // The statements the buffer holds, in order (drained without running them).
    std::vector<TSPAsyncStatement> Drain()
    {
        // Dropping what earlier calls collected makes the result hold just the statements of this
        // drain, so two calls in a row can show that nothing new was sent.
        ran.clear();
        engine->GetScriptSync()->drain();
        return ran;
    }
    int UserZones() const
    {
        std::vector<int> ids;
        program->getUserZoneIds(kScriptSlot, ids);
        return static_cast<int>(ids.size());
    }

    BScriptParser* parser = nullptr;
    std::vector<TSPAsyncStatement> ran;
};

// ---- which callback runs ----------------------------------------------------------------------

TEST_F(ScriptRunCallbacksTest, AUIControlEventRunsOnlyACallbackOfThisScriptsList)
{
    // Both parsers get a control of the same name, so a match by name would accept the foreign
    // callback too. What decides is whether the callback named by the event is in this parser's
    // own list.
    parser->createControlPointer("$knob", script_ui::kKnob, 0, true);
    MPrsCallback* own = Callback(kUIControlCode, Statement(), "$knob");
    ASSERT_NE(own, nullptr);
    BScriptParser other(engine.get());
    other.createControlPointer("$knob", script_ui::kKnob, 0, true);
    MPrsCallback* foreign = MPrsFinalizeCallback(&other, MPrsMakeCallback(&other, kUIControlCode, "$knob"), nullptr);
    MPrsAppendCallback(&other, foreign);
    other.ReleaseParseNodes();

    struct Row {
        const char* name;
        const MPrsCallback* named;
        int result;
    };
    const Row rows[] = {{"its own", own, 1}, {"another script's", foreign, 0}, {"none", nullptr, 0}};
    for (const Row& row : rows) {
        BUIControlEvent event;
        // The event carries the callback as a 64-bit integer made from its pointer. In the last
        // row this is the null pointer, which must end as quietly as a foreign callback.
        event.controlRef = reinterpret_cast<std::uint64_t>(row.named);
        const int before = parser->GetCallbackRunId();
        const int flags = audioSide([&] { return parser->RunCallback(BScriptParser::kOnUIControl, &event); });
        EXPECT_EQ(flags, row.result) << row.name;
        // A result of 0 alone would not show that the run was turned down early; the unchanged run
        // id shows that no new run had begun.
        if (row.result == 0) {
            EXPECT_EQ(parser->GetCallbackRunId(), before) << row.name << ": nothing was set up";
        }
    }
}

// The release run comes first and finds nothing, although a note callback exists: there is no
// fallback to another kind. The note run then shows the state a started run leaves behind, namely
// its kind, its event and the permission to wait.
TEST_F(ScriptRunCallbacksTest, AKindWithoutCallbackRunsNothing)
{
    Callback(kNoteCode, Statement());
    BNoteEvent* n = Note();
    EXPECT_EQ(audioSide([&] { return parser->RunCallback(BScriptParser::kOnRelease, n); }), 0);
    EXPECT_EQ(audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, n); }),
              static_cast<int>(BScriptParser::kRunToEnd));
    EXPECT_EQ(parser->GetRunCallbackKind(), BScriptParser::kOnNote);
    EXPECT_EQ(parser->GetCurrentEvent(), n);
    EXPECT_TRUE(parser->WaitsAllowed());
}

// ---- run ids and the resumption -----------------------------------------------------------------

TEST_F(ScriptRunCallbacksTest, EachRunTakesANewIdAndAResumedRunKeepsItsOwn)
{
    // Two complete runs come first, so the parser's current id is the second one when the wait
    // event with the first id is resumed. The final id check would pass by accident if only one
    // run had taken place.
    MPrsStatement* body = Statement();
    Callback(kNoteCode, body);
    BNoteEvent* n = Note();
    audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, n); });
    const int first = parser->GetCallbackRunId();
    audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, n); });
    EXPECT_GT(parser->GetCallbackRunId(), first);

    // Filled in by hand with what a suspended run leaves: the statement to go on with, the kind,
    // the place of the script, the run id and the call depth. Depth 0 means that the wait was not
    // inside a function.
    BWaitEvent* wait = engine->InsertWaitEvent();
    ASSERT_NE(wait, nullptr);
    wait->event = n;
    wait->statement = body;
    wait->callbackKind = BScriptParser::kOnNote;
    wait->program = 0;
    wait->scriptSlot = kScriptSlot;
    wait->callbackRunId = first;
    wait->functionDepth = 0;
    wait->time = 300 * 1024;
    // Stands for the hold a suspending run puts on its event. Resuming takes it back (1 to 0) and
    // moves the note's time to that of the wait: from 0 to 300 * 1024 = 307200.
    n->holdCount = 1;
    n->time = 0;
    const int flags = audioSide([&] { return parser->ResumeAfterWaitEvent(wait); });
    EXPECT_EQ(flags, static_cast<int>(BScriptParser::kRunToEnd));
    EXPECT_EQ(parser->GetCallbackRunId(), first);
    EXPECT_EQ(parser->GetRunCallbackKind(), BScriptParser::kOnNote);
    EXPECT_EQ(n->holdCount, 0);
    EXPECT_EQ(n->time, 300 * 1024);
}

// Starting the note at 77 tells the cases apart: 77 would mean that the time was left alone, -5
// that it was copied unchecked, and 0 that it was corrected. The run still takes place, and the
// warning is found in the status text.
TEST_F(ScriptRunCallbacksTest, ANegativeResumeTimeWarnsAndResumesAtZero)
{
    MPrsStatement* body = Statement();
    Callback(kNoteCode, body);
    BNoteEvent* n = Note();
    n->holdCount = 1;
    n->time = 77;
    BWaitEvent wait;
    wait.event = n;
    wait.statement = body;
    wait.callbackKind = BScriptParser::kOnNote;
    wait.time = -5;
    audioSide([&] { return parser->ResumeAfterWaitEvent(&wait); });
    EXPECT_EQ(n->time, 0);
    char status[BScriptParser::kStatusTextSize];
    parser->CopyStatusText(status, sizeof status);
    EXPECT_NE(std::string(status).find("faulty time stamp after resuming from wait()"), std::string::npos) << status;
}

// ---- init ------------------------------------------------------------------------------------

TEST_F(ScriptRunCallbacksTest, InitMarksItsRunAndEmptiesTheCallStack)
{
    // The init run is made outside audioSide, unlike the note runs, so the real-time guard does
    // not apply to it.
    Callback(kInitCode, Statement());
    // Asked before the run as well, so that the true answer further down can be put down to the
    // init run and not to the setup.
    EXPECT_FALSE(engine->IO_CheckAndResetScriptInitCBCheck(0, kScriptSlot));
    parser->uiLayoutChanged = false;
    // Playing now but not before is the picture of a transport start. Init has to bring
    // transportWasPlaying up to date, or the next comparison would report a start to a script that
    // was not there when it happened.
    engine->transport.playing = true;
    engine->transportWasPlaying = false;
    EXPECT_EQ(parser->RunCallback(MPrsCallback::kInit, nullptr), static_cast<int>(BScriptParser::kRunToEnd));
    EXPECT_TRUE(parser->uiLayoutChanged);
    EXPECT_EQ(parser->GetCallStackSize(), 0);
    EXPECT_EQ(parser->GetFunctionDepth(), 0);
    EXPECT_TRUE(engine->transportWasPlaying) << "a script that just started sees no transport start";
    EXPECT_TRUE(engine->IO_CheckAndResetScriptInitCBCheck(0, kScriptSlot));
    EXPECT_FALSE(engine->IO_CheckAndResetScriptInitCBCheck(0, kScriptSlot)) << "read and cleared";
    EXPECT_FALSE(engine->IO_CheckAndResetScriptInitCBCheck(0, 4)) << "no script in that slot";
}

// The zones are created from outside before each run, and the init body does not ask for any. Both
// rows must end with 0, so the clean-up belongs to the init run itself and does not depend on a
// callback being found.
TEST_F(ScriptRunCallbacksTest, InitThatSetsNoUserZonesLeavesNone)
{
    struct Row {
        const char* name;
        bool hasInit;
    };
    for (const Row row : {Row{"an init callback", true}, Row{"no init callback", false}}) {
        // Without this the second row would still find the init callback of the first and test the
        // same case twice.
        parser->ResetCallbackLists();
        if (row.hasInit)
            Callback(kInitCode, Statement());
        ASSERT_EQ(program->setNumUserZones(kScriptSlot, 2), 0);
        ASSERT_EQ(UserZones(), 2);
        parser->RunCallback(MPrsCallback::kInit, nullptr);
        EXPECT_EQ(UserZones(), 0) << row.name;
    }
}

// ---- the zone refresh -------------------------------------------------------------------------

TEST_F(ScriptRunCallbacksTest, AResumptionWithAZoneEditSendsTheRefresh)
{
    // The edit is marked by hand before the resumption, so the refresh comes from the pending byte
    // and not from anything the body does. Sending it clears the byte, which the second half of
    // the test depends on.
    MPrsStatement* body = Statement();
    Callback(kNoteCode, body);
    BNoteEvent* n = Note();
    BWaitEvent wait;
    wait.event = n;
    wait.statement = body;
    wait.callbackKind = BScriptParser::kOnNote;
    n->holdCount = 1;
    parser->SetZoneEditPending();
    audioSide([&] { return parser->ResumeAfterWaitEvent(&wait); });
    EXPECT_FALSE(parser->IsZoneEditPending());

    const std::vector<TSPAsyncStatement> sent = Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].tag, TSPAsyncStatement::kTagZoneRefresh);
    EXPECT_EQ(sent[0].a, 0);
    EXPECT_EQ(sent[0].b, 0);
    EXPECT_EQ(sent[0].representation, BParProperties::repUnity);
    EXPECT_STREQ(sent[0].text1, "");
    // A job id other than -1 means that a completion record was made for the refresh; the record
    // stays active because Drain merely collects the statement and no outcome is reported.
    ASSERT_NE(sent[0].jobId, -1);
    EXPECT_TRUE(engine->isAsyncIdActive(sent[0].jobId)) << "its completion record awaits the outcome";

    // Without the byte nothing goes.
    n->holdCount = 1;
    // The same wait event is resumed a second time. Just the hold had to be set again, as the
    // first resumption had taken it back.
    audioSide([&] { return parser->ResumeAfterWaitEvent(&wait); });
    EXPECT_TRUE(Drain().empty());
}

// The refresh matters more than its record: with no record to be had it is still sent, with -1 as
// its job id. The loop uses up the pool by creating records until one is refused.
TEST_F(ScriptRunCallbacksTest, AFullCompletionPoolSendsTheRefreshWithoutAJob)
{
    while (engine->IO_CreateScriptAsyncOutEvent(0, 0, 0, 12345)) {
    }
    // The test names no note and no statement here, so sending the refresh must not depend on
    // there being a callback to continue.
    BWaitEvent wait;
    parser->SetZoneEditPending();
    audioSide([&] { return parser->ResumeAfterWaitEvent(&wait); });
    const std::vector<TSPAsyncStatement> sent = Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].jobId, -1);
}

// ---- wait_async ---------------------------------------------------------------------------------

TEST_F(ScriptRunCallbacksTest, WaitAsyncSuspendsOnlyOnAPendingJobWithSomethingToResume)
{
    // Suspending takes two things: a job still pending and a statement after the wait.
    // waitStatement has a follower, last has none, so the same pending job 41 suspends in one case
    // and not in the other.
    MPrsStatement* waitStatement = Statement(80);
    MPrsStatement* after = Statement();
    waitStatement->next = after;
    MPrsStatement* last = Statement(80);
    BNoteEvent* n = Note();
    ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 41));
    ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 42));
    // Reporting an outcome and applying it are separate steps. Job 42 counts as completed here
    // after both, while 41 keeps waiting and 43 was never created.
    engine->IO_CallScriptAsyncOut(42, 1);
    engine->ApplyScriptAsyncOutcomes(); // job 42 completed

    struct Row {
        const char* name;
        MPrsStatement* statement;
        int jobId;
        bool suspends;
    };
    // The pending job has to stay the last row. It leaves a wait event and a hold on the note, and
    // the checks after the loop expect exactly one of each.
    const Row rows[] = {{"no job", waitStatement, -1, false},
                        {"a completed job", waitStatement, 42, false},
                        {"an unknown job", waitStatement, 43, false},
                        {"nothing to resume", last, 41, false},
                        {"a pending job", waitStatement, 41, true}};
    for (const Row& row : rows) {
        const int waits = engine->waitEvents.Count();
        const bool suspends = audioSide([&] { return parser->statementWaitAsync(row.statement, n, row.jobId); });
        EXPECT_EQ(suspends, row.suspends) << row.name;
        EXPECT_EQ(engine->waitEvents.Count(), waits + (row.suspends ? 1 : 0)) << row.name;
    }
    BWaitEvent* wait = engine->waitEvents.First();
    ASSERT_NE(wait, nullptr);
    // The wait event stores the statement after the wait, not the wait itself; otherwise the
    // resumption would run into the same wait again.
    EXPECT_EQ(wait->statement, after);
    EXPECT_EQ(wait->event, n);
    EXPECT_EQ(wait->jobId, 41);
    // The largest 32-bit signed value, so the wait does not fall due by time in practice and it is
    // the job's outcome that ends it.
    EXPECT_EQ(wait->time, 2147483647);
    EXPECT_EQ(wait->program, 0);
    EXPECT_EQ(wait->scriptSlot, kScriptSlot);
    EXPECT_EQ(wait->callbackRunId, parser->GetCallbackRunId());
    EXPECT_EQ(n->holdCount, 1);
}

// Job 7 is pending and there is a statement to resume, so the used-up pool is the sole reason for
// going on. The hold must stay at 0: with no wait event, no resumption would come to take it back.
TEST_F(ScriptRunCallbacksTest, WaitAsyncWithoutAWaitEventGoesOn)
{
    MPrsStatement* waitStatement = Statement(80);
    waitStatement->next = Statement();
    ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 7));
    while (engine->InsertWaitEvent() != nullptr) {
    }
    BNoteEvent* n = Note();
    EXPECT_FALSE(audioSide([&] { return parser->statementWaitAsync(waitStatement, n, 7); }));
    EXPECT_EQ(n->holdCount, 0);
}

// ---- jobs for the main thread -----------------------------------------------------------------

TEST_F(ScriptRunCallbacksTest, AJobGoesToTheMainThreadWithItsCompletionRecord)
{
    // The arguments are spread over two objects: tag, numbers, texts, value and option travel in
    // the statement, while the channel (2) is kept in the completion record. Of the 400 characters
    // 320 arrive, and a null text arrives as an empty one.
    const std::string longText(400, 'y');
    const int job = audioSide([&] {
        return parser->runJobInMainThread(false, 658, 3, 4, 5, 2, longText.c_str(), nullptr, BParVal(9), true,
                                          BParProperties::repDisplay, 6);
    });
    ASSERT_NE(job, -1);
    EXPECT_TRUE(engine->isAsyncIdActive(job));
    const std::vector<TSPAsyncStatement> sent = Drain();
    ASSERT_EQ(sent.size(), 1u);
    const TSPAsyncStatement& s = sent[0];
    EXPECT_EQ(s.tag, 658);
    EXPECT_EQ(s.a, 0) << "the script's program";
    EXPECT_EQ(s.b, 3);
    EXPECT_EQ(s.c, 4);
    EXPECT_EQ(s.d, 5);
    EXPECT_EQ(std::string(s.text1), longText.substr(0, 320));
    EXPECT_STREQ(s.text2, "");
    EXPECT_EQ(s.value.GetI(), 9);
    EXPECT_TRUE(s.flag);
    EXPECT_TRUE(s.fromScript);
    EXPECT_EQ(s.representation, BParProperties::repDisplay);
    EXPECT_EQ(s.option, std::optional<std::int32_t>(6));
    EXPECT_EQ(s.jobId, job);
    const BAsyncOutEvent* record = engine->asyncOutEvents.First();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->channel, 2);
    EXPECT_EQ(record->scriptSlot, kScriptSlot);

    // Run now: at once, without a job.
    ran.clear();
    // With the first argument true the handler is called before the function returns, so ran is
    // filled without a Drain. The -1 tells the caller that there is no job to wait for.
    EXPECT_EQ(parser->runJobInMainThread(true, 512, 1, 2, 3, 0, "a", "b", BParVal(0), false,
                                         BParProperties::repNatural),
              -1);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].jobId, -1);
    EXPECT_STREQ(ran[0].text2, "b");
}

// Unlike the case of a full completion pool, the record can be made here and the statement cannot
// be sent. The caller therefore gets a valid job id whose outcome is already failure: not
// awaiting, result 0.
TEST_F(ScriptRunCallbacksTest, AJobThatCannotBeHandedOverReportsFailure)
{
    // A full ring drops the statement; its completion record must not wait for ever.
    ScriptSyncFromRT& sync = *engine->GetScriptSync();
    TSPAsyncStatement filler;
    // The ring is filled until it refuses a statement. Nothing drains it before the job is sent,
    // so that statement is certain to meet a full ring.
    while (sync.sendMessageFromRT(filler)) {
    }
    const int job = audioSide([&] {
        return parser->runJobInMainThread(false, 661, 0, 0, 0, 0, "x", nullptr, BParVal(0), false,
                                          BParProperties::repNatural);
    });
    ASSERT_NE(job, -1);
    EXPECT_FALSE(engine->isAsyncIdActive(job)) << "a wait_async on it goes on";
    const BAsyncOutEvent* record = engine->asyncOutEvents.First();
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->awaiting);
    EXPECT_EQ(record->result, 0);
}

// ---- polyphonic variables ---------------------------------------------------------------------

TEST_F(ScriptRunCallbacksTest, PolyphonicValuesAreCopiedOrStartFromTheirInitialValue)
{
    // Slot 11 starts with 1 so that the copy of 42 from slot 10 is visible. A source of -1 stands
    // for no parent and gives the initial value 5. Slot 13 cloned onto itself ends at 0, not 5,
    // and a target of kNumPolySlots is one past the last slot.
    const int id = parser->DeclareVar("%poly", script_var::kPolyphonic, 5, true);
    ASSERT_GE(id, BScriptParser::kFirstUserVariableId);
    auto* poly = static_cast<BScriptParser::VariablePoly*>(parser->GetVariable(id));
    poly->values[10] = 42;
    poly->values[11] = 1;
    audioSide([&] {
        parser->ClonePolyVars(10, 11);
        parser->ClonePolyVars(-1, 12);
        parser->ClonePolyVars(13, 13);
        parser->ClonePolyVars(10, BScriptParser::kNumPolySlots); // outside: nothing
        return 0;
    });
    EXPECT_EQ(poly->values[11], 42);
    EXPECT_EQ(poly->values[12], 5);
    EXPECT_EQ(poly->values[13], 0);
}

// ---- folders ----------------------------------------------------------------------------------

TEST_F(ScriptRunCallbacksTest, FoldersByType)
{
    // installDirForScript is static and outlives this test, which is why the last line empties it
    // again. A new early exit from the test would leave the folder set for the tests that follow.
    std::snprintf(BOptions::installDirForScript, sizeof BOptions::installDirForScript, "%s", "/opt/tessora/");
    engine->GetContainer(0)->scriptSaveFolder = "/music/patches/";
    EXPECT_EQ(parser->GetBasePath(), BOptions::GetUserDocPath().getOSPath()) << "an instrument outside libraries";
    struct Row {
        int type;
        std::string text;
    };
    // Types 3 and 9 have no folder here. Since the buffer starts as "unchanged", the empty result
    // shows that it was written and not skipped.
    const Row rows[] = {{0, "/opt/tessora/"}, {1, parser->GetBasePath()}, {2, "/music/patches/"}, {3, ""}, {9, ""}};
    for (const Row& row : rows) {
        char buffer[256];
        std::strcpy(buffer, "unchanged");
        parser->get_folder(row.type, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), row.text) << "type " << row.type;
    }
    // At most size - 2 characters and the terminator; nothing at all for size 0.
    char small[6] = "abcde";
    // With size 6 there is room for 4 characters, so "/opt/tessora/" becomes "/opt". The call with
    // size 0 must then leave that text alone, without even a terminator being written.
    parser->get_folder(0, small, 6);
    EXPECT_STREQ(small, "/opt");
    parser->get_folder(0, small, 0);
    EXPECT_STREQ(small, "/opt");

    // A multi script leaves the library folder's buffer as it is.
    BScriptParser multi(engine.get());
    // Program -1 makes this a multi script, with no instrument to take a folder from. The two
    // types differ: 1 does not touch the buffer, 2 empties it, so a caller should set the buffer
    // before asking.
    multi.SetEnvironment(-1, 0);
    char buffer[64] = "unchanged";
    multi.get_folder(1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "unchanged");
    multi.get_folder(2, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");

    // The built-in reaches it as a text, which the rest of the expression follows.
    const char* text = "on init\n  declare @s\n  @s := \"<\" & get_folder($GET_FOLDER_INSTALL_DIR) & \">\"\nend on\n";
    // The brackets around the call show that the folder's text joins the expression on both sides:
    // "<", the folder and ">" give "</opt/tessora/>".
    ASSERT_EQ(parser->ReadScript(text, false, false), 0);
    ASSERT_EQ(parser->GetNumErrors(), 0) << parser->GetFirstErrorText();
    parser->RunCallback(MPrsCallback::kInit, nullptr);
    std::string folder;
    ASSERT_TRUE(parser->GetVariableValueS("@s", 0, folder));
    EXPECT_EQ(folder, "</opt/tessora/>");
    BOptions::installDirForScript[0] = '\0';
}

// ---- runs through the interpreter -------------------------------------------------------------

class ScriptRunCallbacksE2ETest : public ScriptRunCallbacksTest {
protected:
    // Event runs of 64 frames until no wait is left (at most `blocks`).
    void RunUntilNoWaits(int blocks = 200)
    {
        // The limit keeps a wait that never falls due, such as one for a pending job, from hanging
        // the test. Reaching it is not reported, so callers check the outcome themselves.
        for (int b = 0; b < blocks && engine->waitEvents.Count() > 0; ++b)
            audioSide([&] {
                engine->RunEvents(64);
                return 0;
            });
    }
    int Run(int kind, BEvent* event)
    {
        return audioSide([&] { return parser->RunCallback(kind, event); });
    }
    void SetUpInstrument() override
    {
        // The base has to come first, since it creates the parser that trees refers to.
        ScriptRunCallbacksTest::SetUpInstrument();
        trees = std::make_unique<ScriptTrees>(*parser);
    }
    std::unique_ptr<ScriptTrees> trees;
};

// Each resumption takes the hold back and the next wait sets it again, so between waits the count
// is seen as 1 and it falls to 0 only after the last one. Holds are noted just when $n has
// changed, giving one pair per stage: 1/1, 2/1, 3/1, 4/0.
TEST_F(ScriptRunCallbacksE2ETest, ANoteThatWaitsThreeTimesHoldsItsEventThroughEachWait)
{
    const int n = trees->Integer("$n");
    ScriptTrees& t = *trees;
    t.Callback('n', t.List({t.Inc(n), t.Wait(t.Int(1000)), t.Inc(n), t.Wait(t.Int(1000)), t.Inc(n),
                            t.Wait(t.Int(1000)), t.Inc(n)}));
    BNoteEvent note;
    note.program = 0;
    EXPECT_EQ(Run(BScriptParser::kOnNote, &note) & BScriptParser::kRunToEnd, 0u) << "suspended";
    std::vector<int> holds{note.holdCount};
    std::vector<int> values{trees->ValueOf(n)};
    for (int b = 0; b < 100 && engine->waitEvents.Count() > 0; ++b) {
        audioSide([&] {
            engine->RunEvents(64);
            return 0;
        });
        if (trees->ValueOf(n) != values.back()) {
            holds.push_back(note.holdCount);
            values.push_back(trees->ValueOf(n));
        }
    }
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(holds, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(engine->waitEvents.Count(), 0);
}

// The body meets the three cases in order: -1, the completed job 500, the pending job 501. The
// first two let the run pass, so $n is 2 when it suspends and becomes 3 after 501 is reported.
TEST_F(ScriptRunCallbacksE2ETest, WaitAsyncOnADoneJobOrOnMinusOneGoesOnAtOnce)
{
    ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 500));
    engine->IO_CallScriptAsyncOut(500, 1);
    engine->ApplyScriptAsyncOutcomes();
    ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 501));
    const int n = trees->Integer("$n");
    MPrsStatement* onDone = trees->Stmt(ScriptTrees::kWaitAsync);
    onDone->op1 = trees->Int(500);
    MPrsStatement* onNone = trees->Stmt(ScriptTrees::kWaitAsync);
    onNone->op1 = trees->Int(-1);
    MPrsStatement* onPending = trees->Stmt(ScriptTrees::kWaitAsync);
    onPending->op1 = trees->Int(501);
    trees->Callback('n', trees->List({onNone, trees->Inc(n), onDone, trees->Inc(n), onPending, trees->Inc(n)}));
    BNoteEvent note;
    note.program = 0;
    EXPECT_EQ(Run(BScriptParser::kOnNote, &note) & BScriptParser::kRunToEnd, 0u);
    EXPECT_EQ(trees->ValueOf(n), 2) << "on to the wait for the pending job";
    EXPECT_EQ(note.holdCount, 1);
    RunUntilNoWaits(50);
    EXPECT_EQ(engine->waitEvents.Count(), 1) << "waits for its job";
    // No explicit ApplyScriptAsyncOutcomes follows here: the event runs pick up the reported
    // outcome, and two of them are enough for the note to go on.
    engine->IO_CallScriptAsyncOut(501, 1);
    RunUntilNoWaits(2);
    EXPECT_EQ(trees->ValueOf(n), 3);
    EXPECT_EQ(note.holdCount, 0);
}

// Both runs are suspended inside the same function, so the shared call stack holds one return
// entry for each. Taking the newest entry would send the first run back through the second one's;
// the entry has to be found by run id.
TEST_F(ScriptRunCallbacksE2ETest, AResumedRunReturnsThroughItsOwnCallStackEntry)
{
    const int inner = trees->Integer("$inner");
    const int outer = trees->Integer("$outer");
    MPrsCallback* f = trees->Function("f", trees->List({trees->Wait(trees->Int(1000)), trees->Inc(inner)}));
    trees->Callback('n', trees->List({trees->Call(f), trees->Inc(outer)}));
    BNoteEvent first, second;
    first.program = second.program = 0;
    Run(BScriptParser::kOnNote, &first);
    const int firstRun = parser->GetCallbackRunId();
    Run(BScriptParser::kOnNote, &second);
    const int secondRun = parser->GetCallbackRunId();
    ASSERT_EQ(parser->GetCallStackSize(), 2);
    ASSERT_EQ(engine->waitEvents.Count(), 2);

    // Resume the first run alone: it returns through its own entry, not the newer one.
    BWaitEvent* wait = engine->waitEvents.First();
    // The order of the two waits in the list is not relied on: if the first is not the one wanted,
    // the next must be.
    if (wait->callbackRunId != firstRun)
        wait = BDoubleChainedArray<BWaitEvent>::Next(wait);
    ASSERT_EQ(wait->callbackRunId, firstRun);
    audioSide([&] { return parser->ResumeAfterWaitEvent(wait); });
    // ResumeAfterWaitEvent was called directly and leaves the wait event in the list. Unless it is
    // removed here, RunUntilNoWaits would resume the first run a second time.
    engine->waitEvents.Remove(wait);
    EXPECT_EQ(parser->GetCallbackRunId(), firstRun);
    EXPECT_EQ(trees->ValueOf(inner), 1);
    EXPECT_EQ(trees->ValueOf(outer), 1);
    ASSERT_EQ(parser->GetCallStackSize(), 1);
    EXPECT_EQ(parser->GetCallStackEntry(0).callbackRunId, secondRun);

    RunUntilNoWaits();
    EXPECT_EQ(trees->ValueOf(inner), 2);
    EXPECT_EQ(trees->ValueOf(outer), 2);
    EXPECT_EQ(parser->GetCallStackSize(), 0);
}

// The interpreter's run-time warnings reach the debugging link: a test sets the zone-edit byte
// from there, as set_zone_par will.
void markZoneEdit(void*, const BScriptParser& parser, int type, int, const char*)
{
    // The sink receives other messages too, so the type is checked first. The cast is allowed
    // because the parser behind the const reference was created as a non-const object.
    if (type == 2)
        const_cast<BScriptParser&>(parser).SetZoneEditPending();
}

TEST_F(ScriptRunCallbacksE2ETest, AZoneEditBeforeAWaitRefreshesOnSuspendAndOnResume)
{
    // wait(0) warns ("wrong time parameter"), which marks the zone edit, then suspends.
    trees->Callback('n', trees->List({trees->Wait(trees->Int(0)), trees->Stmt(0)}));
    parser->SetDebugMessageSink(&markZoneEdit, nullptr);
    BNoteEvent note;
    note.program = 0;
    Run(BScriptParser::kOnNote, &note);
    // Detached before the resumption, so the second refresh can come only from the byte still
    // pending since the suspension and not from a new warning.
    parser->SetDebugMessageSink(nullptr, nullptr);
    std::vector<TSPAsyncStatement> sent = Drain();
    ASSERT_EQ(sent.size(), 1u) << "sent when the run suspends";
    EXPECT_EQ(sent[0].tag, TSPAsyncStatement::kTagZoneRefresh);
    // Suspending sends a refresh but keeps the byte, so the resumed part sends another one and
    // clears it.
    EXPECT_TRUE(parser->IsZoneEditPending()) << "no other callback started meanwhile";
    RunUntilNoWaits();
    sent = Drain();
    ASSERT_EQ(sent.size(), 1u) << "and again when it resumes";
    EXPECT_FALSE(parser->IsZoneEditPending());
}

// A run that finds no wait event is given up as a whole: neither the increment after the wait in
// the function nor the one in the caller takes place, so $n stays 0. It still reports its end and
// takes its return entry and its hold with it, leaving the parser fit for the next run.
TEST_F(ScriptRunCallbacksE2ETest, AnExhaustedWaitPoolLosesOnlyThatResumption)
{
    const int n = trees->Integer("$n");
    MPrsCallback* f = trees->Function("f", trees->List({trees->Wait(trees->Int(1000)), trees->Inc(n)}));
    trees->Callback('n', trees->List({trees->Call(f), trees->Inc(n)}));
    std::vector<BWaitEvent*> filler;
    // The fillers get the latest possible time and a job id that no record in this test has. They
    // are collected because they must be removed one by one before the second run can wait.
    while (BWaitEvent* w = engine->InsertWaitEvent()) {
        w->time = 2147483647;
        w->jobId = 999999;
        filler.push_back(w);
    }
    BNoteEvent note;
    note.program = 0;
    EXPECT_EQ(Run(BScriptParser::kOnNote, &note), static_cast<int>(BScriptParser::kRunToEnd)) << "the run has ended";
    EXPECT_EQ(note.holdCount, 0);
    EXPECT_EQ(parser->GetCallStackSize(), 0) << "it leaves nothing on the call stack";
    EXPECT_EQ(trees->ValueOf(n), 0);

    for (BWaitEvent* w : filler)
        engine->waitEvents.Remove(w);
    EXPECT_EQ(Run(BScriptParser::kOnNote, &note) & BScriptParser::kRunToEnd, 0u) << "waits again";
    EXPECT_EQ(note.holdCount, 1);
    RunUntilNoWaits();
    // Both increments come from the second run: one in the function, one in the caller.
    EXPECT_EQ(trees->ValueOf(n), 2);
    EXPECT_EQ(note.holdCount, 0);
    EXPECT_EQ(parser->GetCallStackSize(), 0);
}

// The counter is read right after each call without an event run in between, which is what shows
// that the callback runs at once. The controls are addressed by their order of creation: 0 is
// $knob, 1 is $other, which has no callback.
TEST_F(ScriptRunCallbacksE2ETest, AControlChangedFromTheHostRunsItsCallbackAtOnce)
{
    const int n = trees->Integer("$n");
    parser->createControlPointer("$knob", script_ui::kKnob, 0, true);
    parser->createControlPointer("$other", script_ui::kKnob, 0, true);
    MPrsCallback* callback = parser->MakeCallback(kUIControlCode, "$knob");
    parser->AppendCallback(parser->FinalizeCallback(callback, trees->Inc(n)));
    parser->SetScriptText("on ui_control ($knob) ... end on"); // a script slot in use
    constexpr int kKnobType = 2; // the script's control type id of knobs
    engine->IO_InsertScriptUICallbackEvent(0, kScriptSlot, kKnobType, 0, false, true);
    EXPECT_EQ(trees->ValueOf(n), 1);
    engine->IO_InsertScriptUICallbackEvent(0, kScriptSlot, kKnobType, 1, false, true);
    EXPECT_EQ(trees->ValueOf(n), 1) << "a control without a callback";
    program->scriptPars[kScriptSlot].bypass = true;
    engine->IO_InsertScriptUICallbackEvent(0, kScriptSlot, kKnobType, 0, false, true);
    EXPECT_EQ(trees->ValueOf(n), 1) << "a bypassed slot";
}

// Nothing here counts allocations: that part rests on the real-time guard that both Run and
// RunUntilNoWaits go through. The final values show that the runs did their full work under it.
TEST_F(ScriptRunCallbacksE2ETest, RunsOfACallbackAllocateNothing)
{
    const int n = trees->Integer("$n");
    MPrsCallback* f = trees->Function("f", trees->List({trees->Inc(n), trees->Wait(trees->Int(100))}));
    trees->Callback('n', trees->List({trees->Call(f), trees->Inc(n), trees->WaitTicks(trees->Int(10)), trees->Inc(n)}));
    // A wait in ticks needs a tempo to be turned into time.
    engine->transport.tempo = 120.0f;
    BNoteEvent note;
    note.program = 0;
    // All 20 runs hold the same note while they overlap, and each adds 3 to $n: one in the
    // function and two in the caller, 60 in total. The hold count must come back to exactly 0.
    for (int i = 0; i < 20; ++i)
        Run(BScriptParser::kOnNote, &note);
    RunUntilNoWaits(2000);
    EXPECT_EQ(trees->ValueOf(n), 60);
    EXPECT_EQ(note.holdCount, 0);
}

} // namespace

// Callback runs and waits over a real engine with one instrument: which callback a run finds, the
// run state it sets up and restores, the after-init duties, the zone refresh hand-over, wait_async,
// the hand-over of jobs to the main thread, polyphonic variables and the script's folders. The
// entry points run under the real-time guard, as on the audio thread.

#include "../AudioSide.h"
#include "../EngineTestFixture.h"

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
#include <string>
#include <vector>

namespace {

using tessora::test::OneInstrumentEngineTest;

constexpr int kNoteCode = 110;
constexpr int kInitCode = 105;
constexpr int kUIControlCode = 117;
constexpr int kScriptSlot = 1;

class ScriptRunCallbacksTest : public OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, kScriptSlot);
        program->SetScriptParser(kScriptSlot, parser);
        engine->setAsyncTspStatementHandler([this](const TSPAsyncStatement& s) { ran.push_back(s); });
    }
    void TearDownInstrument() override { engine->setAsyncTspStatementHandler({}); }

    MPrsStatement* Statement(std::uint32_t kind = 0)
    {
        auto* statement = new MPrsStatement();
        statement->kind = kind;
        parser->AppendNode(statement);
        return statement;
    }
    MPrsCallback* Callback(int code, MPrsStatement* body = nullptr, const char* control = nullptr)
    {
        MPrsCallback* callback = MPrsMakeCallback(parser, code, control);
        callback = MPrsFinalizeCallback(parser, callback, body);
        MPrsAppendCallback(parser, callback);
        parser->ReleaseParseNodes();
        return callback;
    }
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
        event.controlRef = reinterpret_cast<std::uint64_t>(row.named);
        const int before = parser->GetCallbackRunId();
        const int flags = audioSide([&] { return parser->RunCallback(BScriptParser::kOnUIControl, &event); });
        EXPECT_EQ(flags, row.result) << row.name;
        if (row.result == 0)
            EXPECT_EQ(parser->GetCallbackRunId(), before) << row.name << ": nothing was set up";
    }
}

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
    MPrsStatement* body = Statement();
    Callback(kNoteCode, body);
    BNoteEvent* n = Note();
    audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, n); });
    const int first = parser->GetCallbackRunId();
    audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, n); });
    EXPECT_GT(parser->GetCallbackRunId(), first);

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
    n->holdCount = 1;
    n->time = 0;
    const int flags = audioSide([&] { return parser->ResumeAfterWaitEvent(wait); });
    EXPECT_EQ(flags, static_cast<int>(BScriptParser::kRunToEnd));
    EXPECT_EQ(parser->GetCallbackRunId(), first);
    EXPECT_EQ(parser->GetRunCallbackKind(), BScriptParser::kOnNote);
    EXPECT_EQ(n->holdCount, 0);
    EXPECT_EQ(n->time, 300 * 1024);
}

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
    Callback(kInitCode, Statement());
    EXPECT_FALSE(engine->IO_CheckAndResetScriptInitCBCheck(0, kScriptSlot));
    parser->uiLayoutChanged = false;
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

TEST_F(ScriptRunCallbacksTest, InitThatSetsNoUserZonesLeavesNone)
{
    struct Row {
        const char* name;
        bool hasInit;
    };
    for (const Row row : {Row{"an init callback", true}, Row{"no init callback", false}}) {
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
    ASSERT_NE(sent[0].jobId, -1);
    EXPECT_TRUE(engine->isAsyncIdActive(sent[0].jobId)) << "its completion record awaits the outcome";

    // Without the byte nothing goes.
    n->holdCount = 1;
    audioSide([&] { return parser->ResumeAfterWaitEvent(&wait); });
    EXPECT_TRUE(Drain().empty());
}

TEST_F(ScriptRunCallbacksTest, AFullCompletionPoolSendsTheRefreshWithoutAJob)
{
    while (engine->IO_CreateScriptAsyncOutEvent(0, 0, 0, 12345)) {
    }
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
    MPrsStatement* waitStatement = Statement(80);
    MPrsStatement* after = Statement();
    waitStatement->next = after;
    MPrsStatement* last = Statement(80);
    BNoteEvent* n = Note();
    ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 41));
    ASSERT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kScriptSlot, 42));
    engine->IO_CallScriptAsyncOut(42, 1);
    engine->ApplyScriptAsyncOutcomes(); // job 42 completed

    struct Row {
        const char* name;
        MPrsStatement* statement;
        int jobId;
        bool suspends;
    };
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
    EXPECT_EQ(wait->statement, after);
    EXPECT_EQ(wait->event, n);
    EXPECT_EQ(wait->jobId, 41);
    EXPECT_EQ(wait->time, 2147483647);
    EXPECT_EQ(wait->program, 0);
    EXPECT_EQ(wait->scriptSlot, kScriptSlot);
    EXPECT_EQ(wait->callbackRunId, parser->GetCallbackRunId());
    EXPECT_EQ(n->holdCount, 1);
}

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
    EXPECT_EQ(parser->runJobInMainThread(true, 512, 1, 2, 3, 0, "a", "b", BParVal(0), false,
                                         BParProperties::repNatural),
              -1);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].jobId, -1);
    EXPECT_STREQ(ran[0].text2, "b");
}

TEST_F(ScriptRunCallbacksTest, AJobThatCannotBeHandedOverReportsFailure)
{
    // A full ring drops the statement; its completion record must not wait for ever.
    ScriptSyncFromRT& sync = *engine->GetScriptSync();
    TSPAsyncStatement filler;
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
    std::snprintf(BOptions::installDirForScript, sizeof BOptions::installDirForScript, "%s", "/opt/tessora/");
    engine->GetContainer(0)->scriptSaveFolder = "/music/patches/";
    EXPECT_EQ(parser->GetBasePath(), BOptions::GetUserDocPath().getOSPath()) << "an instrument outside libraries";
    struct Row {
        int type;
        std::string text;
    };
    const Row rows[] = {{0, "/opt/tessora/"}, {1, parser->GetBasePath()}, {2, "/music/patches/"}, {3, ""}, {9, ""}};
    for (const Row& row : rows) {
        char buffer[256];
        std::strcpy(buffer, "unchanged");
        parser->get_folder(row.type, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), row.text) << "type " << row.type;
    }
    // At most size - 2 characters and the terminator; nothing at all for size 0.
    char small[6] = "abcde";
    parser->get_folder(0, small, 6);
    EXPECT_STREQ(small, "/opt");
    parser->get_folder(0, small, 0);
    EXPECT_STREQ(small, "/opt");

    // A multi script leaves the library folder's buffer as it is.
    BScriptParser multi(engine.get());
    multi.SetEnvironment(-1, 0);
    char buffer[64] = "unchanged";
    multi.get_folder(1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "unchanged");
    multi.get_folder(2, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    BOptions::installDirForScript[0] = '\0';
}

} // namespace

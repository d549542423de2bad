// The statement interpreter: control flow, user-function calls on the shared call stack, waits
// and the assignments, on trees built as the compiler will build them. Every run is made inside
// the real-time guard, which aborts on a heap call.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BWaitEvent.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/VariableWatchingRegister.h"

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "../ScriptWarningLog.h"
#include "ScriptTrees.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace {

using P = BScriptParser;
using tessora::test::ScriptTrees;
using WarningLog = tessora::test::ScriptWarningLog;
using Access = ScriptRunTestAccess;

// Compared with EXPECT_STREQ, so it must match the interpreter's message character for character.
constexpr const char* kLoopWarning = "while loop terminated (too much iterations, no wait statement)";

// A script in slot 1 of the instrument at program index 0, with the engine's wait pool and
// script pool.
class ScriptRunTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The expected wait times in WaitDelaysInEventTimeUnits are worked out for this rate.
        // Changing it breaks rows such as 500000 µs = 22579200 units.
        engine->sampleRate = 44100.0f;
        parser = std::make_unique<BScriptParser>(engine.get());
        // Program index 0 and script slot 1. Both numbers come back in the wait records (program,
        // scriptSlot), and the wait tests check them there.
        parser->SetEnvironment(0, 1);
        parser->SetDebugMessageSink(&WarningLog::Sink, &log);
        parser->BeginParse(false);
        t = std::make_unique<ScriptTrees>(*parser);
    }
    // Wait records point at statements of the parse and at the fixture's note, so those still
    // pending are taken out of the engine's pool before the trees are dropped. The tree builder
    // works on the parser and therefore goes before it.
    void TearDownInstrument() override
    {
        while (BWaitEvent* w = engine->waitEvents.First())
            engine->waitEvents.Remove(w);
        parser->DiscardParse();
        t.reset();
        parser.reset();
    }

    // A callback run of `kind` from `first` (run id `runId`), as RunCallback starts it.
    bool run(MPrsStatement* first, int kind = P::kOnNote, BEvent* event = nullptr, int runId = 1)
    {
        // A null event is replaced by the fixture's note. A test that needs a run with no event at
        // all has to call Access::BeginRun itself, as the watch_array_idx test does.
        Access::BeginRun(*parser, kind, event != nullptr ? event : &note, runId);
        // The result is true when the run came to its end by running out of statements or stopping
        // on a missing variable, and false both for a suspended run and for one ended by an exit.
        // suspended() is what identifies a wait. The null second argument means that no value is
        // wanted.
        return audioSide([&] { return parser->RunStatementList(first, nullptr); });
    }
    // Resumes the run that `wait` suspended, as the engine's event pass does.
    bool resume(BWaitEvent* wait)
    {
        // The parser's run state is restored from the record and the statement pointer is read
        // from it before Remove, since the record belongs to the pool again afterwards. Removing
        // it before the run also means that a record found later was made by a new wait.
        Access::Resume(*parser, *wait);
        MPrsStatement* const from = wait->statement;
        engine->waitEvents.Remove(wait);
        return audioSide([&] { return parser->RunStatementList(from, nullptr); });
    }
    // Returns a reference, so tests use it to preset and reset variables between runs as well as
    // to read them.
    int& value(int id) { return t->ValueOf(id); }
    // A run that suspends leaves kRunToEnd cleared. The flag describes the latest run or
    // resumption, so check it before starting another.
    bool suspended() const { return (parser->GetRunFlags() & P::kRunToEnd) == 0; }
    // Null when nothing is waiting, which is why tests assert on it before they read the record.
    BWaitEvent* lastWait() const { return engine->waitEvents.Last(); }
    template <class Control>
    Control& control(int id)
    {
        // The cast is unchecked: Control has to be the class that belongs to the kind the id was
        // created with.
        return *static_cast<Control*>(parser->getControlById(id));
    }

    std::unique_ptr<BScriptParser> parser;
    std::unique_ptr<ScriptTrees> t;
    WarningLog log;
    // The default event of run(). Its holdCount carries over from one run to the next within a
    // test, so a test that drops a wait without resuming it must reset the count.
    BNoteEvent note;
};

TEST_F(ScriptRunTest, NullFirstStatementChangesNothing)
{
    // An empty callback body arrives as a null statement and counts as a normal end.
    EXPECT_TRUE(run(nullptr));
    EXPECT_FALSE(suspended());
    EXPECT_EQ(log.count, 0);
}

TEST_F(ScriptRunTest, WhileLoopsShareOneLimitOfAMillionPassesPerRun)
{
    // Endless loop, a statement after it, a second endless loop, another statement.
    const int n = t->Integer("$n");
    const int m = t->Integer("$m");
    const int after = t->Integer("$after");
    // The limit covers the run and not the single loop. The first loop uses up all 1,000,000
    // passes, so the second is left before its body runs. Both statements after the loops still
    // execute: hitting the limit leaves the loop, not the run.
    MPrsStatement* script = t->Linearize(t->List({t->While(t->True(), t->Inc(n)), t->Inc(after),
                                                  t->While(t->True(), t->Inc(m)), t->Inc(after)}));
    EXPECT_TRUE(run(script));
    EXPECT_EQ(value(n), 1000000);
    EXPECT_EQ(value(m), 0) << "the limit is reached: the second loop tests once and is left";
    EXPECT_EQ(value(after), 2);
    // One warning per loop that was cut, including the second, which made no pass.
    EXPECT_EQ(log.count, 2);
    EXPECT_STREQ(log.last, kLoopWarning);

    // Two loops of 600,000: the second is cut after 400,000 passes. A new run counts afresh.
    const int a = t->Integer("$a");
    const int b = t->Integer("$b");
    log.count = 0;
    MPrsStatement* twoLoops = t->Linearize(t->List({t->While(t->Less(t->Var(a), t->Int(600000)), t->Inc(a)),
                                                    t->While(t->Less(t->Var(b), t->Int(600000)), t->Inc(b))}));
    // This run has the same run id 1 as the one before, so the pass counter is reset by beginning
    // a run and does not depend on a changed id.
    EXPECT_TRUE(run(twoLoops));
    EXPECT_EQ(value(a), 600000);
    // 1,000,000 - 600,000 passes of the first loop = 400,000. The first loop ends by its own
    // condition, so a single warning is logged.
    EXPECT_EQ(value(b), 400000);
    EXPECT_EQ(log.count, 1);
}

TEST_F(ScriptRunTest, EmptyBodiesAndBranches)
{
    // The condition counts its evaluations: it is a built-in (inc) used as a value, which is 0.
    const int tests = t->Integer("$tests");
    const int ran = t->Integer("$ran");
    // A true condition with a side effect: $tests shows how often it was evaluated. It is built
    // anew at each use, so the two statements do not share nodes.
    auto counted = [&] { return t->Bin(61, t->ValueOf(t->Inc(tests)), t->Int(0)); };
    MPrsStatement* script = t->Linearize(t->List({
        t->While(counted(), nullptr),                        // not tested at all
        t->If(counted(), t->Inc(ran), t->Dec(ran)),          // then-branch
        t->If(t->Bin(61, t->Int(1), t->Var(ran)), nullptr),  // empty then: goes on
        t->If(t->Bin(61, t->Int(2), t->Var(ran)), nullptr, t->List({t->Inc(ran), t->Inc(ran)})),
    }));
    EXPECT_TRUE(run(script));
    // The one evaluation is the first if's. Had the loop with the empty body been tested, its
    // condition would have raised the count too.
    EXPECT_EQ(value(tests), 1);
    // The first if takes $ran from 0 to 1. The third statement leaves it there, and in the fourth
    // 2 does not equal 1, so the else-branch adds two: 1 + 2 = 3.
    EXPECT_EQ(value(ran), 3);
}

TEST_F(ScriptRunTest, SelectTakesTheFirstMatchingCase)
{
    const int v = t->Integer("$v");
    const int single = t->Integer("$single");
    const int range = t->Integer("$range");
    const int after = t->Integer("$after");
    // The ranges 3..5 and 4..4 overlap on purpose, so value 4 shows that order decides. Case 7 has
    // an empty body and must carry on after the select just as a value without a case does.
    MPrsStatement* script = t->Linearize(t->List({
        t->Select(t->Var(v), {t->Case(1, 1, t->Inc(single)), t->Case(3, 5, t->List({t->Inc(range), t->Inc(range)})),
                              t->Case(4, 4, t->Inc(single)), t->Case(7, 7, nullptr)}),
        t->Inc(after),
    }));
    // Expected counters for one run per value. For 4 the range case comes first, so $range is 2
    // and $single stays 0; for 0 and 6 no case matches.
    const struct {
        int value;
        int single;
        int range;
    } rows[] = {{0, 0, 0}, {1, 1, 0}, {3, 0, 2}, {4, 0, 2}, {5, 0, 2}, {6, 0, 0}, {7, 0, 0}};
    for (const auto& row : rows) {
        value(v) = row.value;
        // Variables keep their values from run to run, so the counters start again at zero for
        // every row.
        value(single) = value(range) = value(after) = 0;
        EXPECT_TRUE(run(script));
        EXPECT_EQ(value(single), row.single) << row.value;
        EXPECT_EQ(value(range), row.range) << row.value;
        EXPECT_EQ(value(after), 1) << row.value;
    }
}

TEST_F(ScriptRunTest, RecursionStopsAtTheStackDepthAndUnwinds)
{
    // function f: inc($depth); call f; inc($back). The 2049th call is skipped.
    const int depth = t->Integer("$depth");
    const int back = t->Integer("$back");
    const int after = t->Integer("$after");
    // Declared before its body is built, because the body contains a call that needs the callback
    // to point to.
    MPrsCallback* f = t->DeclareFunction("f");
    MPrsStatement* recurse = t->Call(f);
    t->DefineFunction(f, t->List({t->Inc(depth), recurse, t->Inc(back)}));
    MPrsCallback* noteCb = t->Callback('n', t->List({t->Call(f), t->Inc(after)}));

    EXPECT_TRUE(run(noteCb->body));
    // The callback's call is the first entry and the nested calls fill the remaining 2047, so the
    // body starts 2048 times. In the deepest one the call is skipped and the run goes on with
    // inc($back), after which every level returns: $back reaches 2048 as well.
    EXPECT_EQ(value(depth), P::kCallStackSize);
    EXPECT_EQ(value(back), P::kCallStackSize);
    EXPECT_EQ(value(after), 1);
    EXPECT_EQ(log.count, 1);
    EXPECT_STREQ(log.last, "function call tree too deep!");
    // The warning carries the line of the skipped call inside f, not that of the callback's call.
    EXPECT_EQ(log.lastLine, static_cast<int>(recurse->line));
    // Both the shared stack and the run's own depth must be back at zero, or later calls would
    // start with less room.
    EXPECT_EQ(parser->GetCallStackSize(), 0);
    EXPECT_EQ(parser->GetFunctionDepth(), 0);
}

TEST_F(ScriptRunTest, WaitInsideFunctionsResumesThereWhileOtherRunsCall)
{
    // note: call f1; inc($end)   f1: call f2; inc($z1)   f2: call f3; inc($z2)   f3: wait; inc($y)
    const int y = t->Integer("$y");
    const int z1 = t->Integer("$z1");
    const int z2 = t->Integer("$z2");
    const int end = t->Integer("$end");
    const int other = t->Integer("$other");
    // Kept in a variable so that the record's resume point can be compared by address.
    MPrsStatement* afterWait = t->Inc(y);
    MPrsCallback* f3 = t->Function("f3", t->List({t->Wait(t->Int(1000)), afterWait}));
    MPrsCallback* f2 = t->Function("f2", t->List({t->Call(f3), t->Inc(z2)}));
    MPrsCallback* f1 = t->Function("f1", t->List({t->Call(f2), t->Inc(z1)}));
    MPrsCallback* g = t->Function("g", t->Inc(other));
    MPrsCallback* noteCb = t->Callback('n', t->List({t->Call(f1), t->Inc(end)}));
    MPrsCallback* controllerCb = t->Callback('c', t->List({t->Call(g), t->Call(g)}));

    note.time = 4096;
    // The run ids 10 and 11 have to differ: stack entries carry the id of the run that pushed
    // them, and two runs overlap here.
    EXPECT_FALSE(run(noteCb->body, P::kOnNote, &note, 10));
    EXPECT_TRUE(suspended());
    BWaitEvent* wait = lastWait();
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->statement, afterWait);
    // One level each for f1, f2 and f3. The three entries stay on the shared stack while the run
    // sleeps, because the returns after resuming need them.
    EXPECT_EQ(wait->functionDepth, 3);
    EXPECT_EQ(wait->callbackRunId, 10);
    EXPECT_EQ(wait->callbackKind, P::kOnNote);
    EXPECT_EQ(wait->event, &note);
    // The suspended run holds its event once, so that the event is still there when the run
    // resumes.
    EXPECT_EQ(note.holdCount, 1);
    EXPECT_EQ(parser->GetCallStackSize(), 3);

    // Another callback of the script calls and returns meanwhile: run 10's entries stay.
    BNoteEvent controller;
    EXPECT_TRUE(run(controllerCb->body, P::kOnController, &controller, 11));
    EXPECT_EQ(value(other), 2);
    // Both calls of g pushed their entry above the three sleeping ones and took it off again. The
    // loop below checks that the survivors are run 10's and not merely three in number.
    ASSERT_EQ(parser->GetCallStackSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(parser->GetCallStackEntry(i).callbackRunId, 10);

    // Resumes at inc($y) in f3 and then returns through f2 and f1 to the callback, so each of the
    // four counters rises exactly once.
    EXPECT_TRUE(resume(wait));
    EXPECT_FALSE(suspended());
    EXPECT_EQ(value(y), 1);
    EXPECT_EQ(value(z2), 1);
    EXPECT_EQ(value(z1), 1);
    EXPECT_EQ(value(end), 1);
    EXPECT_EQ(parser->GetCallStackSize(), 0);
    EXPECT_EQ(parser->GetFunctionDepth(), 0);
    EXPECT_EQ(note.holdCount, 0);
}

TEST_F(ScriptRunTest, WaitAsTheLastStatementOfAFunctionResumesAfterTheCall)
{
    const int after = t->Integer("$after");
    MPrsCallback* f = t->Function("f", t->Wait(t->Int(10)));
    // With nothing left in f after the wait, the statement to resume is the one behind the call in
    // the callback.
    MPrsStatement* resumeAt = t->Inc(after);
    MPrsCallback* noteCb = t->Callback('n', t->List({t->Call(f), resumeAt}));
    EXPECT_FALSE(run(noteCb->body));
    ASSERT_NE(lastWait(), nullptr);
    EXPECT_EQ(lastWait()->statement, resumeAt);
    EXPECT_EQ(lastWait()->functionDepth, 0) << "the call's entry was taken off as a return does";
    EXPECT_EQ(parser->GetCallStackSize(), 0);
}

TEST_F(ScriptRunTest, CallbackThatWaitsThreeTimesHoldsItsEventEachTime)
{
    const int count = t->Integer("$count");
    // Mixes both kinds of wait, so that the hold is shown to work for microsecond and tick delays
    // alike.
    MPrsCallback* noteCb = t->Callback('n', t->List({t->Wait(t->Int(100)), t->Inc(count), t->WaitTicks(t->Int(480)),
                                                    t->Inc(count), t->Wait(t->Int(100)), t->Inc(count)}));
    EXPECT_FALSE(run(noteCb->body));
    EXPECT_EQ(note.holdCount, 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(lastWait(), nullptr);
        // The record is fetched anew in every pass, since resume() removes the old one and the
        // next wait adds another.
        const bool ended = resume(lastWait());
        // A resumption gives up the old hold and the next wait takes a new one, so the count stays
        // at 1 instead of growing to 3. It drops to 0 when the third resumption runs to the end.
        EXPECT_EQ(note.holdCount, i < 2 ? 1 : 0) << i;
        EXPECT_EQ(value(count), i + 1);
        EXPECT_EQ(ended, i == 2);
        EXPECT_EQ(suspended(), i < 2);
    }
    EXPECT_EQ(engine->waitEvents.Count(), 0);
}

TEST_F(ScriptRunTest, WaitDelaysInEventTimeUnits)
{
    // Half a second gives 22579200 units, or 1024 units per sample at 44100 Hz. Values of 0 and
    // below count as 1 µs, with a warning. A very long delay is cut to 2000000000: from event time
    // 7 that gives 2000000007, but from 200000000 the sum 2200000000 exceeds INT_MAX. Tick waits
    // leave time at the event's own and put ticks / 960 into beats, where -1 marks a wait in time.
    const struct {
        std::uint32_t kind;
        int value;
        std::int32_t eventTime;
        std::int32_t time;
        double beats;
        bool warning;
    } rows[] = {
        {ScriptTrees::kWait, 500000, 1000, 1000 + 22579200, -1.0, false},
        {ScriptTrees::kWait, 1, 0, 45, -1.0, false}, // 1 µs = 45.16 units at 44.1 kHz
        {ScriptTrees::kWait, 0, 0, 45, -1.0, true},
        {ScriptTrees::kWait, -5, 0, 45, -1.0, true},
        {ScriptTrees::kWait, INT_MAX, 7, 2000000007, -1.0, false}, // past the 32-bit range
        {ScriptTrees::kWait, INT_MAX, 200000000, 0, -1.0, true},   // sum past INT_MAX: time 0
        {ScriptTrees::kWaitTicks, 960, 333, 333, 1.0, false},
        {ScriptTrees::kWaitTicks, 0, 333, 333, 1.0 / 960.0, true},
    };
    const int after = t->Integer("$after");
    for (const auto& row : rows) {
        MPrsStatement* wait = t->Stmt(row.kind);
        wait->op1 = t->Int(row.value);
        // The statement after the wait is needed: a wait with nothing behind it does not suspend,
        // and there would be no record to look at.
        MPrsStatement* script = t->Linearize(t->List({wait, t->Inc(after)}));
        note.time = row.eventTime;
        log.count = 0;
        EXPECT_FALSE(run(script));
        BWaitEvent* w = lastWait();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->time, row.time) << row.value;
        EXPECT_DOUBLE_EQ(w->beats, row.beats) << row.value;
        EXPECT_EQ(log.count > 0, row.warning) << row.value;
        EXPECT_EQ(w->program, 0);
        EXPECT_EQ(w->scriptSlot, 1);
        EXPECT_TRUE(w->waitsAllowed);
        engine->waitEvents.Remove(w);
        // The record was removed without being resumed, so nothing gave the hold back. It is
        // cleared by hand for the next row.
        note.holdCount = 0;
    }
    // None of the records was resumed, so the statement behind the wait never ran.
    EXPECT_EQ(value(after), 0);
}

TEST_F(ScriptRunTest, WaitsThatDoNotSuspend)
{
    const int after = t->Integer("$after");
    // The last statement of a callback: nothing to resume.
    EXPECT_TRUE(run(t->Linearize(t->List({t->Inc(after), t->Wait(t->Int(1000))}))));
    // The run's result is true here as well: with no successor the wait is passed over, and
    // neither a record nor a hold is made.
    EXPECT_FALSE(suspended());
    EXPECT_EQ(engine->waitEvents.Count(), 0);
    EXPECT_EQ(note.holdCount, 0);

    // Waits not allowed: the run goes on at once.
    MPrsStatement* script = t->Linearize(t->List({t->Wait(t->Int(1000)), t->Inc(after)}));
    // Spelled out instead of using run(), because the permission has to be changed between
    // beginning the run and running the list.
    Access::BeginRun(*parser, P::kOnNote, &note, 1);
    Access::SetWaitsAllowed(*parser, false);
    EXPECT_TRUE(audioSide([&] { return parser->RunStatementList(script, nullptr); }));
    // One from the callback that ended in a wait and one from this run, which went straight past
    // the wait.
    EXPECT_EQ(value(after), 2);
    EXPECT_EQ(engine->waitEvents.Count(), 0);

    // An exhausted wait pool loses the resumption: the run ends suspended, without a record.
    while (!engine->waitEvents.IsFull())
        engine->InsertWaitEvent();
    // Goes through run() again and so begins a fresh run in which waits are allowed; the full pool
    // is the sole obstacle.
    EXPECT_FALSE(run(script));
    EXPECT_TRUE(suspended());
    EXPECT_EQ(value(after), 2);
    // Without a record no resumption would ever release the event, so it must not be held.
    EXPECT_EQ(note.holdCount, 0);
}

// A run that ended inside user functions without suspending used to leave its entries on the
// script's call stack; after 2048 such runs every call was skipped as too deep.
TEST_F(ScriptRunTest, RunsEndingInsideFunctionsGiveTheirStackEntriesBack)
{
    const int calls = t->Integer("$calls");
    const int returned = t->Integer("$returned");
    // An exit that a function body starts with ends the whole run.
    MPrsCallback* quits = t->Function("quits", t->Exit());
    MPrsCallback* counts = t->Function("counts", t->Inc(calls));
    MPrsCallback* noteCb = t->Callback('n', t->List({t->Call(quits), t->Inc(returned)}));
    MPrsCallback* controllerCb = t->Callback('c', t->Call(counts));

    // A suspended run's entries must survive the others' clean-up.
    MPrsCallback* waits = t->Function("waits", t->List({t->Wait(t->Int(1)), t->Inc(returned)}));
    MPrsCallback* releaseCb = t->Callback('r', t->List({t->Call(waits), t->Inc(returned)}));
    EXPECT_FALSE(run(releaseCb->body, P::kOnRelease, &note, 1));
    // This one entry belongs to the sleeping run 1 and is the level the stack has to fall back to
    // after every run below.
    ASSERT_EQ(parser->GetCallStackSize(), 1);

    // Run ids 2 to 2050, that is 2049 runs, one more than the stack has entries. Leaving even a
    // single entry per run would fill it before the loop ends.
    for (int runId = 2; runId < 2 + P::kCallStackSize + 1; ++runId) {
        EXPECT_FALSE(run(noteCb->body, P::kOnNote, &note, runId));
        ASSERT_EQ(parser->GetCallStackSize(), 1) << runId;
    }
    EXPECT_EQ(value(returned), 0);
    // The id 5000 lies outside the loop's range. If the stack were full, this call would be
    // skipped with a warning and $calls would stay 0.
    EXPECT_TRUE(run(controllerCb->body, P::kOnController, &note, 5000));
    EXPECT_EQ(value(calls), 1);
    EXPECT_EQ(log.count, 0) << log.last;
    EXPECT_EQ(parser->GetCallStackEntry(0).callbackRunId, 1);

    EXPECT_TRUE(resume(lastWait()));
    // Once behind the wait inside the function and once behind the call in the release callback.
    // The note callback's inc($returned) was never reached.
    EXPECT_EQ(value(returned), 2);
    EXPECT_EQ(parser->GetCallStackSize(), 0);
}

TEST_F(ScriptRunTest, ExitAsTheSuccessorInsideAFunctionReturnsFromIt)
{
    const int a = t->Integer("$a");
    const int b = t->Integer("$b");
    // f: inc($a); exit; inc($a)  -- the exit after a statement of the function returns.
    MPrsCallback* f = t->Function("f", t->List({t->Inc(a), t->Exit(), t->Inc(a)}));
    MPrsCallback* noteCb = t->Callback('n', t->List({t->Call(f), t->Inc(b), t->Exit(), t->Inc(b)}));
    // False comes from the callback's own exit, which has no caller to return to. The exit in f
    // brings the run back to inc($b), so $a and $b are both 1 and the statements behind the exits
    // do not run.
    EXPECT_FALSE(run(noteCb->body));
    EXPECT_EQ(value(a), 1);
    EXPECT_EQ(value(b), 1);
    EXPECT_EQ(parser->GetCallStackSize(), 0);
}

TEST_F(ScriptRunTest, BuiltInsUsedAsValues)
{
    // Value statements write their value into the result slot (get_zone_par, kind 174, of a
    // zone that is not there: -1); others leave it.
    constexpr std::uint32_t kLaterValueKind = 174;
    // 99 is a marker that neither statement produces, so an untouched slot can be told from one
    // that was written.
    std::int32_t slot = 99;
    MPrsStatement* later = t->Stmt(kLaterValueKind);
    EXPECT_TRUE(audioSide([&] { return parser->RunStatementList(later, &slot); }));
    EXPECT_EQ(slot, -1);
    slot = 99;
    MPrsStatement* message = t->Stmt(ScriptTrees::kMessage);
    audioSide([&] { return parser->RunStatementList(message, &slot); });
    EXPECT_EQ(slot, 99);

    // Inside a function the value's run leaves the function's return alone.
    const int x = t->Integer("$x", 5);
    const int y = t->Integer("$y");
    // Evaluating the value runs a statement list inside the running one. If the end of that inner
    // list were taken for the end of f, the entry of f would be used up too early; $y reaches 2
    // only if both the rest of f and the statement behind the call run once.
    MPrsCallback* f = t->Function("f", t->List({t->Assign(x, t->ValueOf(t->Stmt(kLaterValueKind))), t->Inc(y)}));
    MPrsCallback* noteCb = t->Callback('n', t->List({t->Call(f), t->Inc(y)}));
    EXPECT_TRUE(run(noteCb->body));
    EXPECT_EQ(value(x), -1);
    EXPECT_EQ(value(y), 2);
    EXPECT_EQ(parser->GetCallStackSize(), 0);
}

TEST_F(ScriptRunTest, StatementsOnMissingVariablesEndTheRun)
{
    const int after = t->Integer("$after");
    // A built-in variable id and a control whose index is outside its table.
    const int knob = *parser->createControl("$k", script_ui::kKnob, 0, true);
    MPrsStatement* onBuiltin = t->Linearize(t->List({t->Inc(7), t->Inc(after)}));
    EXPECT_TRUE(run(onBuiltin));
    // For a control the variable's own cell holds its index in the control table, not the value
    // shown. One control exists, so index 3 points outside.
    value(knob) = 3;
    MPrsStatement* onStale = t->Linearize(t->List({t->Assign(knob, t->Int(1)), t->Inc(after)}));
    // The run stops at the statement and leaves inc($after) out, yet it reports a normal end and
    // not an exit.
    EXPECT_TRUE(run(onStale));
    EXPECT_EQ(value(after), 0);
}

TEST_F(ScriptRunTest, AssignmentsToVariables)
{
    const int i = t->Integer("$i", INT_MAX);
    const int arr = parser->DeclareVar("%arr", script_var::kIntegerArray, 3, true);
    const int r = parser->DeclareVar("~r", script_var::kReal, 0, true);
    const int ra = parser->DeclareVar("?ra", script_var::kRealArray, 2, true);
    const int s = parser->DeclareVar("@s", script_var::kString, 0, true);
    const int sa = parser->DeclareVar("!sa", script_var::kStringArray, 2, true);
    MPrsStatement* script = t->Linearize(t->List({
        t->Inc(i),                                       // wraps to INT_MIN
        t->AssignElement(arr, t->Int(2), t->Int(42)),
        t->Dec(arr, t->Int(0)),
        t->AssignElement(arr, t->Int(-1), t->Int(9)),    // out of bounds
        t->AssignElement(arr, t->Int(3), t->Int(9)),     // out of bounds
        t->AssignReal(r, t->Real(2.5)),
        t->Assign(r, t->Int(7)),                         // nothing: := on a real
        t->AssignReal(ra, t->Real(-1.25), t->Int(1)),
        t->AssignText(s, t->Text("a text longer than any inline buffer of a string")),
        t->AssignText(sa, t->Text("second"), t->Int(1)),
        t->Inc(sa, t->Int(0)),                           // inc on a string assigns its text: none
    }));
    // The long text would need the heap if it were copied into a std::string, and the guard in
    // run() would abort. The assignment therefore has to manage without allocating.
    EXPECT_TRUE(run(script));
    EXPECT_EQ(value(i), INT_MIN);
    const auto& cells = static_cast<P::VariableArray*>(parser->GetVariable(arr))->cells;
    // From the dec on element 0. The writes to index -1 and index 3 touched no cell and account
    // for the two warnings.
    EXPECT_EQ(cells[0], -1);
    EXPECT_EQ(cells[1], 0);
    EXPECT_EQ(cells[2], 42);
    EXPECT_EQ(log.count, 2);
    // Still 2.5: the integer assignment of 7 that follows is dropped without a warning.
    EXPECT_DOUBLE_EQ(static_cast<P::VariableReal*>(parser->GetVariable(r))->value, 2.5);
    EXPECT_DOUBLE_EQ(static_cast<P::VariableRealArray*>(parser->GetVariable(ra))->cells[1], -1.25);
    EXPECT_STREQ(static_cast<P::VariableString*>(parser->GetVariable(s))->text.c_str(),
                 "a text longer than any inline buffer of a string");
    const auto& texts = static_cast<P::VariableStringArray*>(parser->GetVariable(sa))->cells;
    EXPECT_EQ(std::string(texts[1].view()), "second");
    EXPECT_EQ(std::string(texts[0].view()), "");
    // Plain variables are not shown to the user, so writing them must not raise the flag that
    // control assignments set.
    EXPECT_FALSE(parser->uiValuesChanged);
}

TEST_F(ScriptRunTest, PolyphonicValuesOnlyInNoteAndReleaseCallbacks)
{
    const int poly = parser->DeclareVar("$poly", script_var::kPolyphonic, 0, true);
    auto& values = static_cast<P::VariablePoly*>(parser->GetVariable(poly))->values;
    // A polyphonic variable has a value per note, found by the event's pool slot. A slot other
    // than 0 keeps a correct write apart from one that ignores the event.
    note.poolSlot = 17;
    MPrsStatement* script = t->Linearize(t->List({t->Assign(poly, t->Int(5)), t->Inc(poly)}));
    // The controller run is given the same event, so it is the callback kind that blocks the
    // write. The run still ends normally.
    EXPECT_TRUE(run(script, P::kOnController, &note));
    EXPECT_EQ(values[17], 0);
    EXPECT_EQ(values[0], 0);
    EXPECT_TRUE(run(script, P::kOnRelease, &note));
    // 5 from the assignment and 1 from the inc, both in slot 17.
    EXPECT_EQ(values[17], 6);
    EXPECT_EQ(values[0], 0);
}

TEST_F(ScriptRunTest, AssignmentsToControlsClampAndWarn)
{
    const int knob = *parser->createControl("$knob", script_ui::kKnob, 0, true);
    control<P::UIKnobControl>(knob).initControl(0, 5, 1);
    const int edit = *parser->createControl("$edit", script_ui::kValueEdit, 0, true);
    // The bounds are given in reverse. The rows still expect 11 to be clipped to 10 and -11 to
    // -10, so clamping must not rely on the first being the smaller.
    control<P::UIValueEditControl>(edit).initControl(10, -10, 1);
    const int slider = *parser->createControl("$slider", script_ui::kSlider, 0, true);
    control<P::UISliderControl>(slider).initControl(0, 100);
    const int sw = *parser->createControl("$sw", script_ui::kSwitch, 0, true);
    const int button = *parser->createControl("$button", script_ui::kButton, 0, true);
    const int wave = *parser->createControl("$wave", script_ui::kWaveForm, 0, true);

    // One statement per row, with the control's value before and after it. A null warning means
    // that none may be logged: switches, buttons and waveforms are limited to 0 and 1 silently, so
    // a switch set to 5 becomes 1.
    const struct {
        const char* what;
        MPrsStatement* statement;
        int id;
        int before;
        int after;
        const char* warning;
    } rows[] = {
        {"knob := 7", t->Assign(knob, t->Int(7)), knob, 0, 5, "invalid knob value (clipped to max value)! "},
        {"knob dec at 0", t->Dec(knob), knob, 0, 0, "invalid knob value (clipped to min value)! "},
        {"knob inc", t->Inc(knob), knob, 2, 3, nullptr},
        {"edit := 11", t->Assign(edit, t->Int(11)), edit, 0, 10, "invalid value_edit value (clipped to max value)! "},
        {"edit := -11", t->Assign(edit, t->Int(-11)), edit, 0, -10, "invalid value_edit value (clipped to min value)! "},
        {"slider := -1", t->Assign(slider, t->Int(-1)), slider, 50, 0, "invalid slider value (clipped to min value)! "},
        {"slider := 101", t->Assign(slider, t->Int(101)), slider, 50, 100, "invalid slider value (clipped to max value)! "},
        {"switch inc at 1", t->Inc(sw), sw, 1, 1, nullptr},
        {"switch inc at 0", t->Inc(sw), sw, 0, 1, nullptr},
        {"switch dec", t->Dec(sw), sw, 1, 0, nullptr},
        {"switch := 5", t->Assign(sw, t->Int(5)), sw, 0, 1, nullptr},
        {"button := 0", t->Assign(button, t->Int(0)), button, 1, 0, nullptr},
        {"waveform inc at 1", t->Inc(wave), wave, 1, 1, nullptr},
        {"waveform dec at 0", t->Dec(wave), wave, 0, 0, nullptr},
    };
    for (const auto& row : rows) {
        P::UIControl* c = parser->getControlById(row.id);
        // Written straight into the control, so the starting value passes through no clamping and
        // logs nothing.
        c->value = row.before;
        parser->uiValuesChanged = false;
        log.count = 0;
        // Makes the row's statement a list of its own, so the run cannot go on into another one.
        row.statement->next = nullptr;
        EXPECT_TRUE(run(row.statement)) << row.what;
        EXPECT_EQ(c->value, row.after) << row.what;
        // Expected even when the value ends up the same, as for a knob already at its minimum: the
        // flag records an assignment, not a change.
        EXPECT_TRUE(parser->uiValuesChanged) << row.what;
        if (row.warning != nullptr) {
            EXPECT_EQ(log.count, 1) << row.what;
            // The clip messages end in a space, which is part of the comparison.
            EXPECT_STREQ(log.last, row.warning) << row.what;
        } else {
            EXPECT_EQ(log.count, 0) << row.what;
        }
    }
}

TEST_F(ScriptRunTest, MenuSelectsByItemValue)
{
    const int menuId = *parser->createControl("$menu", script_ui::kMenu, 0, true);
    auto& menu = control<P::UIMenuControl>(menuId);
    // Two entries share the value 10, so a lookup by value has two candidates, index 0 and index
    // 2.
    parser->addMenuEntry(menu, "one", 10, true);
    parser->addMenuEntry(menu, "two", 11, true);
    parser->addMenuEntry(menu, "again", 10, true);
    ASSERT_EQ(menu.items.size(), 3u);
    // The control's value is the index of the selected entry, not the entry's own value, so both
    // fields are set together.
    menu.selectedIndex = menu.value = 1;

    // No entry has the value 12. The selection stays and the interface flag is not raised, which
    // can be checked here because nothing in this test has set it yet.
    EXPECT_TRUE(run(t->Assign(menuId, t->Int(12))));
    EXPECT_EQ(menu.selectedIndex, 1);
    EXPECT_STREQ(log.last, "invalid menu value (assignment has no effect)! ");
    EXPECT_FALSE(parser->uiValuesChanged);

    // Counts from the selected entry's value: 11 - 1 = 10, found first at index 0.
    EXPECT_TRUE(run(t->Dec(menuId)));
    EXPECT_EQ(menu.selectedIndex, 0) << "the first item with the value";
    EXPECT_EQ(menu.value, 0);
    EXPECT_TRUE(parser->uiValuesChanged);
    EXPECT_TRUE(run(t->Assign(menuId, t->Int(11))));
    EXPECT_EQ(menu.selectedIndex, 1);
}

TEST_F(ScriptRunTest, TextEditsTakeTheStringOperandForEveryAssignment)
{
    const int editId = *parser->createControl("@edit", script_ui::kTextEdit, 0, true);
    P::UIControl& edit = *parser->getControlById(editId);
    EXPECT_TRUE(run(t->AssignText(editId, t->Text("typed"))));
    EXPECT_EQ(edit.text, "typed");
    EXPECT_TRUE(parser->uiValuesChanged);
    // For a text edit inc assigns the string operand like any other assignment. The operand is
    // attached by hand, since this builder call is given none.
    MPrsStatement* inc = t->Inc(editId);
    inc->str = t->Text("by inc");
    EXPECT_TRUE(run(inc));
    EXPECT_EQ(edit.text, "by inc");
}

TEST_F(ScriptRunTest, TableColumnsAndXYCursors)
{
    const int tableId = *parser->createControl("$table", script_ui::kTable, 4, true);
    auto& table = control<P::UITableControl>(tableId);
    table.columns = 4;
    // A negative range makes the columns run to both sides of zero, so -70 is cut to -50 and 70 to
    // 50.
    table.range = -50; // bipolar: -50..50
    const int xyId = *parser->createControl("?xy", script_ui::kXY, 4, true);
    auto& xy = control<P::UIXYControl>(xyId);
    xy.count = 4;
    EXPECT_TRUE(run(t->Linearize(t->List({
        t->AssignElement(tableId, t->Int(0), t->Int(-70)),
        t->AssignElement(tableId, t->Int(1), t->Int(70)),
        t->AssignElement(tableId, t->Int(2), t->Int(20)),
        t->Inc(tableId, t->Int(2)),
        t->AssignElement(tableId, t->Int(4), t->Int(1)), // out of bounds
        t->AssignReal(xyId, t->Real(1.5), t->Int(3)),
        t->AssignReal(xyId, t->Real(0.25), t->Int(0)),
        t->AssignReal(xyId, t->Real(0.5), t->Int(4)),    // skipped, no warning
    }))));
    EXPECT_EQ(table.values[0], -50);
    EXPECT_EQ(table.values[1], 50);
    EXPECT_EQ(table.values[2], 21);
    // Cursor values are limited to 1.0, so 1.5 does not get through.
    EXPECT_DOUBLE_EQ(xy.values[3], 1.0);
    EXPECT_DOUBLE_EQ(xy.values[0], 0.25);
    // The index is checked against count, which is 4, so index 4 is refused although the values
    // can be read there.
    EXPECT_DOUBLE_EQ(xy.values[4], 0.0);
    EXPECT_TRUE(parser->uiValuesChanged);
    // The cursor statements run after this table write, so finding its text as the last message
    // shows that neither the cut to 1.0 nor the skipped index 4 logged anything.
    EXPECT_STREQ(log.last, "Array  \"$table[4]\"  is out of bounds: index [4] is invalid. Assignment has no effect!");
}

TEST_F(ScriptRunTest, WatchArrayIdxRegistersElementsInsideTheArray)
{
    // Runs in the init callback, on the compiling thread (registering allocates).
    const int arr = parser->DeclareVar("%arr", script_var::kIntegerArray, 3, true);
    const int plain = t->Integer("$plain");
    // Builds a watch statement. The index goes into watchIndex and not into the operand the
    // element assignments use.
    auto watch = [&](int id, int index) {
        MPrsStatement* s = t->Stmt(162, id);
        s->watchIndex = t->Int(index);
        return s;
    };
    MPrsStatement* script = t->Linearize(t->List({watch(arr, 2), watch(arr, 3), watch(plain, 0)}));
    // run() does not fit here: it would put the note in place of the null event, and its guard
    // aborts on the allocation that registering makes.
    Access::BeginRun(*parser, 5, nullptr, 1);
    EXPECT_TRUE(parser->RunStatementList(script, nullptr));
    auto& watched = parser->GetVariableWatchingRegister();
    EXPECT_TRUE(watched.isArrayIndexWatched(arr, 2));
    // Index 3 of a three-element array and the plain variable are both refused, so one entry
    // remains.
    EXPECT_EQ(watched.size(), 1u);
    EXPECT_EQ(log.count, 3);
    EXPECT_STREQ(log.last, "watch_array_idx(): the watched index is out of range!");

    // A watch message after an assignment reads its index and goes on.
    const int after = t->Integer("$after");
    MPrsStatement* message = t->Stmt(ScriptTrees::kWatch, arr);
    message->watchIndex = t->Int(2);
    // This one does go through run(), so handling the watch message has to work without
    // allocating.
    EXPECT_TRUE(run(t->Linearize(t->List({message, t->Inc(after)}))));
    EXPECT_EQ(value(after), 1);
}

} // namespace

// The statement interpreter: one loop over a linearised statement tree. Control flow never
// recurses (branches, loops, case bodies, calls and returns only change the statement that runs
// next), so the nesting of a script costs no native stack. Runs on the thread of the callback
// (the audio thread for event callbacks): no allocation, no lock; texts are evaluated into
// stack buffers.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEvent.h"
#include "Engine/EngineCore/BWaitEvent.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/VariableWatchingRegister.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

// The statement kinds whose value a built-in used in an expression reads from the result slot.
constexpr int kValueKinds[] = {
    27,  29,  30,  31,  36,  37,  38,  39,  42,  44,  46,  48,  49,  50,  51,  52,  53,  54,
    55,  56,  58,  59,  78,  98,  117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
    129, 130, 131, 132, 133, 140, 142, 143, 147, 148, 149, 150, 151, 152, 157, 159, 165, 166,
    167, 168, 169, 170, 171, 172, 173, 174, 175, 176,
};

} // namespace

// ---- handlers ---------------------------------------------------------------------------------

void BScriptParser::Interpreter::doNothing(Interpreter& run, MPrsStatement* s) noexcept { run.next = successorOf(s); }

// Fallback for a built-in that has a value but no handler of its own: the expression around it
// reads 0 instead of whatever the slot held. The slot is null when the built-in runs as a plain
// statement.
void BScriptParser::Interpreter::valueZero(Interpreter& run, MPrsStatement* s) noexcept
{
    if (run.result != nullptr)
        *run.result = 0;
    run.next = successorOf(s);
}

void BScriptParser::Interpreter::onIf(Interpreter& run, MPrsStatement* s) noexcept
{
    // A true condition with an empty body goes on to the successor; it does not fall into the else
    // branch.
    if (run.condition(s->op1)) {
        if (s->body != nullptr)
            return run.enter(s->body);
    } else if (s->elseBody != nullptr) {
        return run.enter(s->elseBody);
    }
    run.next = successorOf(s);
}

// Each visit makes one test and starts at most one pass; the loop repeats because control comes
// back to this same statement after the body.
void BScriptParser::Interpreter::onWhile(Interpreter& run, MPrsStatement* s) noexcept
{
    // A loop without a body is skipped without evaluating its condition, so it can neither spin
    // nor use up passes.
    if (s->body != nullptr) {
        // Evaluated ahead of the limit check, so whatever the condition calls still happens on the
        // visit that finds the limit reached.
        const bool holds = run.condition(s->op1);
        if (run.loopCounter < BScriptParser::kMaxWhilePasses && holds) {
            ++run.loopCounter;
            return run.enter(s->body);
        }
        // The limit counts the passes of every loop of this call together, so each loop met
        // after it is left after one test, with the warning again.
        if (run.loopCounter >= BScriptParser::kMaxWhilePasses)
            run.parser.PrintScriptMessageWarning("while loop terminated (too much iterations, no wait statement)",
                                                 static_cast<int>(s->line));
    }
    run.next = successorOf(s);
}

// Evaluates the selector once and takes the first branch whose inclusive range holds it. With
// branches 1 to 5 and 5 to 9, the value 5 runs the first one only.
void BScriptParser::Interpreter::onSelect(Interpreter& run, MPrsStatement* s) noexcept
{
    const int value = run.integer(s->op1);
    for (MPrsStatement* branch = s->body; branch != nullptr; branch = branch->next) {
        if (branch->low <= value && value <= branch->high) {
            if (branch->body != nullptr)
                return run.enter(branch->body);
            // An empty branch still counts as the match, so later branches that also cover the
            // value are not tried.
            break;
        }
    }
    run.next = successorOf(s);
}

// Ends the whole run, which makes RunStatementList return false. Inside a user function, an exit
// that is merely the next statement in sequence is turned into a return by the loop and does not
// get here.
void BScriptParser::Interpreter::onExit(Interpreter& run, MPrsStatement*) noexcept
{
    run.running = false;
    run.exited = true;
    run.next = nullptr;
}

// Pushes the statement to return to and continues in the function body without native recursion.
// With a full stack the call is skipped after a warning and the script goes on behind it.
void BScriptParser::Interpreter::onCall(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    MPrsStatement* const after = successorOf(s);
    if (p.m_callStackSize >= BScriptParser::kCallStackSize) {
        p.PrintScriptMessageWarning("function call tree too deep!", static_cast<int>(s->line));
        run.next = after;
        return;
    }
    // The stack is shared by runs that may be suspended at the same time, so each entry carries
    // the run id that ReturnFromFunction looks for. The return statement may be null when the call
    // was the last statement of its list.
    p.m_callStack[p.m_callStackSize] = CallStackEntry{after, p.m_callbackRunId};
    ++p.m_callStackSize;
    ++p.m_functionDepth;
    MPrsStatement* const body = s->calledFunction != nullptr ? s->calledFunction->body : nullptr;
    if (body != nullptr)
        return run.enter(body);
    run.next = nullptr; // an empty function returns at once
}

void BScriptParser::Interpreter::onWait(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    // Set first, so that where waits are not allowed the statement has no effect and the script
    // simply goes on.
    run.next = successorOf(s);
    if (!p.m_waitsAllowed)
        return;
    // Unwinds functions that have nothing left to do before the state is saved. For a wait that
    // ends a function, the resume point becomes the statement after the call, and the depth stored
    // in the wait event counts only the entries still on the stack.
    MPrsStatement* const resume = p.TakeResumeStatement(run.next);
    if (resume == nullptr) {
        // The wait ends the callback: nothing is left to resume.
        run.next = nullptr;
        return;
    }
    int value = p.EvalExpression(s->op1);
    if (value <= 0) {
        p.PrintScriptMessageWarning("wrong time parameter in wait statement!", static_cast<int>(s->line));
        // Zero and negative times still suspend the run, with the shortest time the script can ask
        // for.
        value = 1;
    }
    std::int32_t delay = 0;
    // The negative value marks a wait given in time; a tick wait sets beats instead and leaves
    // delay at 0.
    double beats = -1.0;
    if (s->kind == kWait) {
        const float seconds = static_cast<float>(value) * 1e-6f;
        const float rate = p.m_engine != nullptr ? p.m_engine->sampleRate : 44100.0f;
        // At 44100 Hz a wait of 1000000 is 1.0 second and gives 45158400 units. A wait of 60000000
        // would give 2709504000, which does not fit in 32 bits and ends up as 2000000000.
        const double units = static_cast<double>(seconds) * 1024.0 * static_cast<double>(rate);
        // A delay past the 32-bit range converts to INT_MIN, which the negative rule catches.
        delay = units > -2147483649.0 && units < 2147483648.0 ? static_cast<std::int32_t>(units) : INT_MIN;
        if (delay < 0)
            delay = 2000000000;
        else if (delay == 0)
            delay = 1;
    } else {
        // There are 960 ticks to a beat, so a value of 480 becomes 0.5.
        beats = value / 960.0;
    }
    BWaitEvent* const wait = p.m_engine != nullptr ? p.m_engine->InsertWaitEvent() : nullptr;
    if (wait != nullptr) {
        BEvent* const event = p.m_currentEvent;
        const std::int32_t start = event != nullptr ? event->time : 0;
        // Added as unsigned because signed overflow is undefined. A start and a delay of
        // 2000000000 each sum to 4000000000, which reads back as -294967296 and is caught by the
        // test below.
        auto time = static_cast<std::int32_t>(static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(delay));
        if (time < 0) {
            p.PrintScriptMessageWarning("faulty duration passed to wait()", static_cast<int>(s->line));
            time = 0;
        }
        wait->time = time;
        wait->event = event;
        wait->statement = resume;
        wait->callbackKind = p.m_runCallbackKind;
        wait->program = p.m_programIdx;
        wait->scriptSlot = p.m_slot;
        // Run id and depth belong together: the call stack entries stay in place during the wait,
        // and the resumed run needs both values to find its own entries and return through them.
        wait->callbackRunId = p.m_callbackRunId;
        wait->beats = beats;
        wait->functionDepth = p.m_functionDepth;
        wait->waitsAllowed = true;
        // Counts this wait as a holder of the event, since wait->event now points to it until the
        // run resumes.
        if (event != nullptr)
            ++event->holdCount;
    }
    // Without a wait event the callback is lost: it never resumes.
    run.suspend();
}

// The job decides whether the run stops: a true result from statementWaitAsync suspends it, a
// false one lets the script continue at once.
void BScriptParser::Interpreter::onWaitAsync(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    const int jobId = p.EvalExpression(s->op1);
    if (p.statementWaitAsync(s, p.m_currentEvent, jobId))
        return run.suspend();
    run.next = successorOf(s);
}

// Reports a change of a watched variable. With an index expression only a watched cell is
// reported; without one the message carries the index -1.
void BScriptParser::Interpreter::onWatchMessage(Interpreter& run, MPrsStatement* s) noexcept
{
    BScriptParser& p = run.parser;
    run.next = successorOf(s);
    if (s->watchIndex != nullptr) {
        const int index = p.EvalExpression(s->watchIndex);
        if (p.m_watching->isArrayIndexWatched(s->varId, index))
            p.sendWatchVarMessageRT(s->varId, index, static_cast<int>(s->line));
        return;
    }
    p.sendWatchVarMessageRT(s->varId, -1, p.m_runLine);
}

void BScriptParser::Interpreter::onWatchArrayIdx(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    run.parser.ExecuteStatementWatchArrayIdx(s);
}

// ---- dispatch table ---------------------------------------------------------------------------

constexpr std::array<BScriptParser::Interpreter::Handler, BScriptParser::Interpreter::kNumKinds>
BScriptParser::Interpreter::makeHandlers() noexcept
{
    // Filling order matters, because later assignments overwrite earlier ones. Each slot first
    // gets doNothing so that no pointer stays null, then the value kinds get valueZero, then the
    // specific handlers replace both. Kind 78, for example, passes through all three stages and
    // ends as onPlayNote. A new value kind without a line of its own would yield 0.
    std::array<Handler, kNumKinds> table{};
    for (Handler& h : table)
        h = &doNothing;
    for (int kind : kValueKinds)
        table[static_cast<std::size_t>(kind)] = &valueZero;
    table[kAssignInteger] = &onAssignInteger;
    table[kAssignReal] = &onAssign;
    table[kAssignString] = &onAssign;
    table[kInc] = &onIncDec;
    table[kDec] = &onIncDec;
    table[MPrsStatement::kIf] = &onIf;
    table[MPrsStatement::kWhile] = &onWhile;
    table[MPrsStatement::kSelect] = &onSelect;
    table[kExit] = &onExit;
    table[MPrsStatement::kCall] = &onCall;
    table[kWait] = &onWait;
    table[kWaitTicks] = &onWait;
    table[kWaitAsync] = &onWaitAsync;
    table[MPrsStatement::kWatchMessage] = &onWatchMessage;
    table[kWatchArrayIdx] = &onWatchArrayIdx;
    table[78] = &onPlayNote;
    table[65] = &onAllowGroup;
    table[66] = &onAllowGroup;
    table[91] = &onIgnoreMidi;
    table[103] = &onIgnoreMidi;
    table[89] = &onSort;
    table[164] = &onSetNumUserZones;
    table[22] = &onListener;
    table[23] = &onListener;
    table[64] = &onMessage;
    table[116] = &onResetTimer;
    table[45] = &onSetEventPar;
    table[46] = &onGetEventPar;
    table[47] = &onSetEventParArr;
    table[48] = &onGetEventParArr;
    table[67] = &onIgnoreEvent;
    table[68] = &onEventFlag;
    table[102] = &onEventFlag;
    table[71] = &onChangeEventPar;
    table[72] = &onChangeEventPar;
    table[73] = &onChangeEventPar;
    table[74] = &onChangeNote;
    table[75] = &onChangeVelo;
    table[83] = &onEventMark;
    table[84] = &onEventMark;
    table[85] = &onSetKillPriority;
    table[86] = &onFadeOut;
    table[87] = &onFadeIn;
    table[90] = &onGetEventIds;
    table[106] = &onRedirectOutput;
    table[82] = &onStopWait;
    table[88] = &onNoteOff;
    table[92] = &onSetController;
    table[93] = &onSetRpn;
    table[94] = &onSetRpn;
    table[101] = &onResetRlsTrigCounter;
    table[104] = &onSetMidi;
    table[105] = &onRedirectMidi;
    table[109] = &onCCDeliveryRequest;
    table[10] = &onSetKeyType;
    table[11] = &onSetKeyColor;
    table[12] = &onSetKeyPressed;
    table[13] = &onSetKeyName;
    table[150] = &onGetKeyPar;
    table[151] = &onGetKeyPar;
    table[152] = &onGetKeyPar;
    table[153] = &onSetKeyrange;
    table[154] = &onRemoveKeyrange;
    table[155] = &onSetKeyPressedSupport;
    table[156] = &onSetTouchstripPar;
    table[157] = &onGetGroupPar;
    table[158] = &onSetSnapshotType;
    table[159] = &onSetVoiceLimit;
    table[160] = &onSetUiColor;
    table[54] = &onIsZoneEmpty;
    table[59] = &onGetPurgeState;
    table[110] = &onPGSSetKeyVal;
    table[111] = &onPGSSetStrKeyVal;
    table[55] = &onSetEngineParStatement;
    for (int kind : {56, 57, 58})
        table[static_cast<std::size_t>(kind)] = &onEngineParStatement;
    for (int kind = 165; kind <= 176; ++kind)
        table[static_cast<std::size_t>(kind)] = &onZoneStatement;
    for (int kind : {14, 15, 16, 43, 44, 49, 50})
        table[static_cast<std::size_t>(kind)] = &onControlParStatement;
    for (int kind : {4, 5, 6, 7, 8, 9, 17, 18, 19, 20, 24, 25, 26, 33, 34, 35, 40, 41, 42, 51, 52, 99, 107, 112, 113,
                     114, 115})
        table[static_cast<std::size_t>(kind)] = &onUIStatement;
    for (int kind : {27, 28, 29, 30, 31, 36, 37, 38, 39, 53, 95, 96, 97, 98, 100, 108})
        table[static_cast<std::size_t>(kind)] = &onFileStatement;
    // The range includes both ends, and 177 and 178 lie outside it, so they are added singly.
    for (int kind = 117; kind <= 149; ++kind)
        table[static_cast<std::size_t>(kind)] = &onMidiFileStatement;
    table[177] = &onMidiFileStatement;
    table[178] = &onMidiFileStatement;
    return table;
}

const std::array<BScriptParser::Interpreter::Handler, BScriptParser::Interpreter::kNumKinds>
    BScriptParser::Interpreter::kHandlers = BScriptParser::Interpreter::makeHandlers();

// ---- the loop -----------------------------------------------------------------------------------

bool BScriptParser::RunStatementList(MPrsStatement* first, std::int32_t* result)
{
    // An empty list counts as run to its end. False is kept for a run that was suspended or
    // exited.
    if (first == nullptr)
        return true;
    // A built-in run for its value is one statement inside a run: it never leaves the user
    // functions of the run around it.
    Interpreter run{*this, result, result != nullptr ? m_functionDepth : 0};
    MPrsStatement* s = first;
    for (;;) {
        // Kept current for warnings and watch messages raised deeper down, which have no statement
        // at hand to take the line from.
        m_runLine = static_cast<int>(s->line);
        run.direct = false;
        const std::uint32_t kind = s->kind;
        // A kind beyond the table uses the handler of kind 0 instead of reading past the end.
        Interpreter::kHandlers[kind < Interpreter::kNumKinds ? kind : 0](run, s);
        // Only the outer run takes the request. A value run leaves the flag set, so the run around
        // it sees it once its own statement is done.
        if (m_endRunRequested && result == nullptr) {
            // A built-in run for its value inside this statement ran out of notes: the whole
            // run ends here, as it would after the statement itself.
            m_endRunRequested = false;
            run.running = false;
            run.exited = true;
        }
        // The flag is cleared before each statement; a handler that sets it has chosen its next
        // statement itself, and that one is run even if it is an exit.
        if (!run.direct) {
            // A successor that ends a function body (none, or an exit) returns from it.
            while (run.running && m_functionDepth > run.baseDepth &&
                   (run.next == nullptr || run.next->kind == Interpreter::kExit)) {
                // Tells a null return statement from a missing entry. If a function ends with a
                // call, the inner return yields null with found true, and the loop goes round
                // again to return from the outer function too. A value run stops at its base depth
                // and leaves the caller's entries alone.
                bool found = false;
                run.next = ReturnFromFunction(found);
                if (!found)
                    break;
            }
        }
        if (!run.running || run.next == nullptr)
            break;
        s = run.next;
    }
    // A built-in run for its value is part of the statement around it: the group purges of the
    // whole callback run, value runs included, go over once, when the run that started it ends.
    if (result == nullptr) {
        const std::int32_t purgeJob = run.pendingPurgeJob != -1 ? run.pendingPurgeJob : m_runPurgeJob;
        // Cleared before the hand-over, so the next callback run does not pick up this job again.
        m_runPurgeJob = -1;
        if (purgeJob != -1 && !run.stopped)
            HandOverPurgeJob(purgeJob);
    }
    // Must come before the clean-up below: a suspended run still needs its call stack entries when
    // it resumes.
    if (run.suspended)
        return false;
    // A run ending inside its functions without suspending (exit, a defensive end) would leave
    // its entries on the shared stack for good, and enough such runs would fill it.
    if (result == nullptr && m_functionDepth > 0)
        DropRunCallStackEntries();
    return !run.exited;
}

// ---- call stack ---------------------------------------------------------------------------------

MPrsStatement* BScriptParser::ReturnFromFunction(bool& found) noexcept
{
    // Searches from the newest entry down and skips those of other runs. With entries of runs A,
    // B, A, a return in A takes the last one; its next return takes the first, and B's entry moves
    // down to slot 0 with the order of the rest unchanged.
    for (int i = m_callStackSize - 1; i >= 0; --i) {
        if (m_callStack[i].callbackRunId != m_callbackRunId)
            continue;
        MPrsStatement* const returnTo = m_callStack[i].returnStatement;
        for (int j = i; j + 1 < m_callStackSize; ++j)
            m_callStack[j] = m_callStack[j + 1];
        // The freed slot is blanked so that it keeps no pointer to a statement.
        m_callStack[m_callStackSize - 1] = CallStackEntry{};
        --m_callStackSize;
        --m_functionDepth;
        found = true;
        return returnTo;
    }
    // With no entry left for this run the depth is wrong; setting it to 0 ends the loops that
    // unwind while it is positive.
    m_functionDepth = 0;
    found = false;
    return nullptr;
}

// A statement that has a successor resumes there and the stack is untouched. Otherwise finished
// functions are popped until one has a statement to return to; null means the callback is
// complete. The popped entries are gone for good, so call this only when the run is about to stop.
MPrsStatement* BScriptParser::TakeResumeStatement(MPrsStatement* successor) noexcept
{
    MPrsStatement* resume = successor;
    while (resume == nullptr && m_functionDepth > 0) {
        bool found = false;
        resume = ReturnFromFunction(found);
        if (!found)
            break;
    }
    return resume;
}

void BScriptParser::DropRunCallStackEntries() noexcept
{
    int kept = 0;
    for (int i = 0; i < m_callStackSize; ++i) {
        // Compacts in place: kept never passes i, so no entry is overwritten before it is read.
        // Entries of runs A, B, A shrink to the single one of B.
        if (m_callStack[i].callbackRunId != m_callbackRunId)
            m_callStack[kept++] = m_callStack[i];
    }
    for (int i = kept; i < m_callStackSize; ++i)
        m_callStack[i] = CallStackEntry{};
    m_callStackSize = kept;
    m_functionDepth = 0;
}

// ---- watching -----------------------------------------------------------------------------------

void BScriptParser::sendWatchVarMessageRT(int id, int index, int line) noexcept
{
    // Nothing is composed while no debugger listens; the message lives on this stack frame and
    // the hook copies it into its queue.
    if (!watchingEnabled || m_engine == nullptr || !m_engine->scriptDebugging.sendFromRT ||
        !m_engine->IsScriptDebugging())
        return;
    m_engine->scriptDebugging.sendFromRT(constructWatchVarMessage(id, index, line, m_currentEvent));
}

// Registers one array cell for watching after checking the index against the size of the
// variable's current storage. An unknown variable leaves the count at 0, so no index is accepted
// for it.
void BScriptParser::ExecuteStatementWatchArrayIdx(MPrsStatement* statement)
{
    const int id = statement->varId;
    int count = 0;
    if (const VariableBase* variable = GetVariable(id)) {
        switch (variable->kind) {
        case script_var::kIntegerArray:
            count = static_cast<int>(static_cast<const VariableArray*>(variable)->cells.size());
            break;
        case script_var::kRealArray:
            count = static_cast<int>(static_cast<const VariableRealArray*>(variable)->cells.size());
            break;
        case script_var::kStringArray:
            count = static_cast<int>(static_cast<const VariableStringArray*>(variable)->cells.size());
            break;
        case script_ui::kTable:
        case script_ui::kXY:
            // For these two kinds the variable's value selects the control, and the control holds
            // the size. If no control is found the count stays 0.
            if (const UIControl* control = getControl(variable->kind, static_cast<const Variable*>(variable)->value))
                count = variable->kind == script_ui::kTable ? static_cast<const UITableControl*>(control)->columns
                                                            : static_cast<const UIXYControl*>(control)->count;
            break;
        default:
            // Does not return: the index check below also fails against a count of 0, so such a
            // variable gives two warnings and is not registered.
            PrintScriptMessageWarning("The watched variable is not an array!", m_runLine);
            break;
        }
    }
    const int index = EvalExpression(statement->watchIndex);
    if (index < 0 || index >= count) {
        PrintScriptMessageWarning("watch_array_idx(): the watched index is out of range!", m_runLine);
        return;
    }
    // From here on onWatchMessage finds the cell in the same register and reports its changes.
    m_watching->insertArrayIndex(id, index);
}

// Callback runs and waits: the door between the engine and a compiled script. The entry points run
// on the thread that processes the engine's events (the audio thread while audio runs; init on the
// compiling thread): they allocate nothing and take no lock, and everything bound for the main
// thread leaves as a fixed-size statement through the engine's ScriptSyncFromRT.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BAsyncOutEvent.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEvent.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BUIControlEvent.h"
#include "Engine/EngineCore/BWaitEvent.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptSyncFromRT.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/TSPAsyncStatement.h"

#include "ScriptSyntaxTree.h"

#include <cstring>

std::atomic<std::int32_t> BScriptParser::staticCallbackIdCounter{0};
std::atomic<std::int32_t> BScriptParser::staticAsyncCommandIdCounter{0};

namespace {

constexpr std::int32_t kWaitForJob = 2147483647;

// A job id drawn for a completion record: the counter's value when the engine takes the record,
// else -1. The value is taken first, so that concurrent scripts never share one.
int drawJobId(BEngine* engine, int channel, int programIdx, int slot) noexcept
{
    if (engine == nullptr)
        return -1;
    const int id = BScriptParser::staticAsyncCommandIdCounter.fetch_add(1, std::memory_order_relaxed);
    return engine->IO_CreateScriptAsyncOutEvent(channel, programIdx, slot, id) ? id : -1;
}

// Hands a statement to the main thread (a failed hand-over fails its job at once).
void handOver(BEngine* engine, const TSPAsyncStatement& statement) noexcept
{
    if (engine != nullptr)
        engine->HandOverScriptStatement(statement);
}

} // namespace

// ---- the entry points -------------------------------------------------------------------------

int BScriptParser::RunCallback(int kind, BEvent* event)
{
    if (m_callbackHandler != nullptr) {
        m_callbackHandler(m_callbackContext, *this, kind, event);
        return 0;
    }
    m_zoneEditPending = false;
    if (kind == MPrsCallback::kInit && m_programIdx >= 0) {
        SetUserZoneIds(nullptr, 0);
        if (GetFirstCallback(MPrsCallback::kInit) == nullptr)
            removeProgramUserZones();
    }

    MPrsCallback* callback = nullptr;
    if (kind == kOnUIControl) {
        // The event names the callback of its control; one that is not in this script's list
        // (another script's, or freed by a recompile) runs nothing.
        const MPrsCallback* named = nullptr;
        if (event != nullptr)
            named = reinterpret_cast<const MPrsCallback*>(static_cast<BUIControlEvent*>(event)->controlRef);
        for (MPrsCallback* c = GetFirstCallback(MPrsCallback::kUIControl); c != nullptr && named != nullptr;
             c = c->NextInList()) {
            if (c == named) {
                callback = c;
                break;
            }
        }
    } else if (kind >= 0 && kind < MPrsCallback::kNumKinds && m_syntaxTree != nullptr) {
        // GetFirstCallback, without the call on every run.
        MPrsCallbackList& list = m_syntaxTree->callbacks[kind];
        callback = list.empty() ? nullptr : &list.front();
    }
    if (callback == nullptr)
        return 0;

    SetCurrentEvent(event, kind);
    m_runCallbackKind = kind;
    m_callbackRunId = staticCallbackIdCounter.fetch_add(1, std::memory_order_relaxed);
    m_waitsAllowed = true;
    if (kind == MPrsCallback::kInit) {
        uiLayoutChanged = true;
        m_initRan.store(true, std::memory_order_release);
        for (int i = 0; i < m_callStackSize; ++i)
            m_callStack[i] = CallStackEntry{};
        m_callStackSize = 0;
        m_functionDepth = 0;
    } else if ((kind == kOnNote || kind == kOnRelease) && UsesAffectedGroups()) {
        fillAffectedGroups(event);
    } else if (kind == kOnMIDI && m_engine != nullptr && event != nullptr) {
        int slots[kMaxSlotsAffected];
        int count = 0;
        m_engine->GetSlotsAffected(event->channel, count, slots);
        SetSlotsAffected(slots, count);
    }

    m_runFlags = kRunToEnd;
    m_functionDepth = 0;
    RunStatementList(callback->body, nullptr);
    endRun(nullptr);

    if (m_runCallbackKind == MPrsCallback::kInit)
        afterInitRun();
    else if (m_zoneEditPending)
        sendZoneRefresh();
    return static_cast<int>(m_runFlags);
}

int BScriptParser::ResumeAfterWaitEvent(BWaitEvent* wait)
{
    if (m_callbackHandler != nullptr) {
        m_callbackHandler(m_callbackContext, *this, kResumeAfterWait, wait);
        return 0;
    }
    if (wait == nullptr)
        return 0;
    BEvent* event = wait->event;
    SetCurrentEvent(event, wait->callbackKind);
    std::int32_t time = wait->time;
    if (time < 0) {
        PrintScriptMessageWarning("faulty time stamp after resuming from wait()", GetRunLine());
        time = 0;
    }
    if (event != nullptr)
        event->time = time;

    m_runCallbackKind = wait->callbackKind;
    m_callbackRunId = wait->callbackRunId;
    m_functionDepth = wait->functionDepth;
    m_waitsAllowed = wait->waitsAllowed;
    if (event != nullptr)
        --event->holdCount;
    if ((m_runCallbackKind == kOnNote || m_runCallbackKind == kOnRelease) && UsesAffectedGroups())
        fillAffectedGroups(event);

    m_runFlags = kRunToEnd;
    // A run ended while it waited (stop_wait) continues no further.
    if (wait->resume && wait->statement != nullptr)
        RunStatementList(wait->statement, nullptr);
    endRun(wait);

    if (m_zoneEditPending) {
        sendZoneRefresh();
        m_zoneEditPending = false;
    }
    return static_cast<int>(m_runFlags);
}

bool BScriptParser::statementWaitAsync(MPrsStatement* statement, BEvent* event, int jobId) noexcept
{
    // Looked at first without taking calls off the stack: when the run goes on, its own
    // returns take them.
    if (peekResumeStatement(statement) == nullptr)
        return false;
    if (m_engine == nullptr || !m_engine->isAsyncIdActive(jobId))
        return false;
    BWaitEvent* wait = m_engine->InsertWaitEvent();
    if (wait == nullptr)
        return false;
    wait->statement = TakeResumeStatement(statement->next != nullptr ? statement->next : statement->continuation);
    wait->event = event;
    wait->program = m_programIdx;
    wait->scriptSlot = m_slot;
    wait->callbackRunId = m_callbackRunId;
    wait->callbackKind = m_runCallbackKind;
    wait->functionDepth = m_functionDepth;
    wait->waitsAllowed = true;
    wait->jobId = jobId;
    wait->time = kWaitForJob;
    if (event != nullptr)
        ++event->holdCount;
    m_runFlags &= ~kRunToEnd;
    return true;
}

int BScriptParser::runJobInMainThread(bool runNow, std::int32_t tag, int a, int b, int c, int channel,
                                      const char* text1, const char* text2, BParVal value, bool flag,
                                      BParProperties::rep_mode representation, std::optional<int> option) noexcept
{
    if (m_engine == nullptr)
        return -1;
    if (!runNow) {
        const int jobId = drawJobId(m_engine, channel, m_programIdx, m_slot);
        m_engine->SetEngineParAsync(true, static_cast<BParTag>(tag), m_programIdx, a, b, c, text1, text2, value, jobId,
                                    flag, representation, GetRunLine(), option.value_or(-1));
        return jobId;
    }
    TSPAsyncStatement statement;
    statement.tag = static_cast<BParTag>(tag);
    statement.a = m_programIdx;
    statement.b = a;
    statement.c = b;
    statement.d = c;
    TSPAsyncStatement::copyText(statement.text1, text1);
    TSPAsyncStatement::copyText(statement.text2, text2);
    statement.value = value;
    statement.flag = flag;
    statement.fromScript = true;
    statement.representation = representation;
    statement.option = option;
    statement.line = GetRunLine();
    m_engine->runAsyncTspStatements(statement);
    return -1;
}

int BScriptParser::DrawAsyncJobId() noexcept
{
    return drawJobId(m_engine, currentMIDIChannel(), m_programIdx, m_slot);
}

void BScriptParser::ClonePolyVars(int fromSlot, int toSlot) noexcept
{
    if (fromSlot == toSlot || toSlot < 0 || toSlot >= kNumPolySlots || fromSlot >= kNumPolySlots)
        return;
    const int count = GetNumVariables();
    for (int i = 0; i < count; ++i) {
        VariableBase* entry = GetVariableEntry(i);
        if (entry == nullptr || entry->kind != script_var::kPolyphonic)
            continue;
        auto* poly = static_cast<VariablePoly*>(entry);
        poly->values[toSlot] = fromSlot < 0 ? poly->initialValue : poly->values[fromSlot];
    }
}

// ---- callback-run helpers ---------------------------------------------------------------------

void BScriptParser::sendZoneRefresh() noexcept
{
    TSPAsyncStatement statement;
    statement.tag = static_cast<BParTag>(TSPAsyncStatement::kTagZoneRefresh);
    statement.a = m_programIdx;
    statement.representation = BParProperties::repUnity;
    statement.jobId = drawJobId(m_engine, 0, m_programIdx, m_slot);
    handOver(m_engine, statement);
}

void BScriptParser::fillAffectedGroups(BEvent* event) noexcept
{
    int count = 0;
    const BProgram* program = m_engine != nullptr ? m_engine->GetProgram(m_programIdx) : nullptr;
    // The engine writes one entry per group of the instrument: a buffer not (yet) sized for the
    // instrument's groups gets none rather than an overrun.
    if (event != nullptr && program != nullptr && m_groupsBuffer != nullptr &&
        program->GetNumGroups() <= m_groupsBufferCount) {
        const auto* note = static_cast<const BNoteEvent*>(event);
        m_engine->GetGroupsAffected(m_programIdx, note->channel, note->note, note->velocity, note->group, count,
                                    m_groupsBuffer);
    }
    SetNumGroupsAffected(count);
}

void BScriptParser::removeProgramUserZones()
{
    if (m_engine == nullptr || m_programIdx < 0)
        return;
    if (BProgram* program = m_engine->GetProgram(m_programIdx))
        program->setNumUserZones(m_slot, 0);
}

void BScriptParser::afterInitRun()
{
    // The stored values that read_persistent_var and load_array did not take are assigned now.
    SetPersistentVariables();
    if (m_engine != nullptr) {
        // A script that just started sees no transport change.
        m_engine->transportWasPlaying = m_engine->transport.playing;
        if (GetNumUserZoneIds() == 0)
            removeProgramUserZones();
        m_engine->UpdateMIDIInEngine(m_programIdx, false, false);
    }
    // The values the init callback left, for a debugger that listens.
    sendAllWatchedVarMessages();
}

MPrsStatement* BScriptParser::peekResumeStatement(const MPrsStatement* statement) const noexcept
{
    MPrsStatement* next = nullptr;
    if (statement != nullptr)
        next = statement->next != nullptr ? statement->next : statement->continuation;
    if (next != nullptr)
        return next;
    // The returns a wait at the end of a function would take, without taking them.
    int depth = m_functionDepth;
    for (int i = m_callStackSize - 1; i >= 0 && depth > 0; --i) {
        if (m_callStack[i].callbackRunId != m_callbackRunId)
            continue;
        --depth;
        if (m_callStack[i].returnStatement != nullptr)
            return m_callStack[i].returnStatement;
    }
    return nullptr;
}

bool BScriptParser::hasPendingWait(const BWaitEvent* except) const noexcept
{
    if (m_engine == nullptr)
        return false;
    for (const BWaitEvent* w = m_engine->waitEvents.First(); w != nullptr; w = BDoubleChainedArray<BWaitEvent>::Next(w))
        if (w != except && w->callbackRunId == m_callbackRunId && w->scriptSlot == m_slot && w->program == m_programIdx)
            return true;
    return false;
}

void BScriptParser::endRun(const BWaitEvent* resumed) noexcept
{
    // A run that stopped at a wait that found no wait event suspends nothing: it has ended, and
    // only that resumption is lost.
    if ((m_runFlags & kRunToEnd) == 0 && !hasPendingWait(resumed))
        m_runFlags |= kRunToEnd;
    if ((m_runFlags & kRunToEnd) == 0)
        return;
    // An ended run leaves nothing on the shared call stack: entries of a run that ended inside
    // its functions (exit, an exhausted pool) would never be taken and fill it up. An empty
    // stack, the common case, has nothing to sift.
    if (m_callStackSize == 0) {
        m_functionDepth = 0;
        return;
    }
    DropRunCallStackEntries();
}

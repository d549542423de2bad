// Asynchronous script statements on the engine side: their executor, the completion records of
// script jobs and the report of a job's outcome back to the waiting script.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptSyncFromRT.h"
#include "Engine/Script/TSPAsyncStatement.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <utility>

void BEngine::runAsyncTspStatements(const TSPAsyncStatement& statement)
{
    if (m_asyncTspStatementHandler)
        m_asyncTspStatementHandler(statement);
    else
        ExecuteAsyncTspStatement(statement);
}

void BEngine::setAsyncTspStatementHandler(AsyncTspStatementHandler handler)
{
    m_asyncTspStatementHandler = std::move(handler);
}

std::unique_ptr<ScriptSyncFromRT, BEngine::ScriptSyncDeleter> BEngine::CreateScriptSync(BEngine& engine)
{
    return std::unique_ptr<ScriptSyncFromRT, ScriptSyncDeleter>(new ScriptSyncFromRT(engine));
}

void BEngine::ScriptSyncDeleter::operator()(ScriptSyncFromRT* sync) const noexcept
{
    delete sync;
}

bool BEngine::IO_CreateScriptAsyncOutEvent(int channel, int programIndex, int scriptSlot, int jobId) noexcept
{
    if (jobId == -1)
        return false;
    // The pool and the event ids belong to the audio thread. An init callback runs on the
    // compiling thread with only its own slot suspended, while the other slots play on: its
    // record is then taken between two blocks.
    bool taken = false;
    auto take = [&] {
        BAsyncOutEvent* event = asyncOutEvents.Insert(nullptr);
        if (event == nullptr)
            return;
        static_cast<BEvent&>(*event) = BEvent{};
        event->isNew = true;
        event->channel = channel;
        // Every negative program index names the multi, whose scripts the event pass finds at -1.
        event->program = programIndex < 0 ? -1 : programIndex;
        event->scriptSlot = scriptSlot;
        event->eventId = NextEventId();
        event->asyncId = jobId;
        event->result = 0;
        event->awaiting = true;
        taken = true;
    };
    if (jobManager != nullptr && !jobManager->IsProcessThread())
        jobManager->scheduleAndWait(take);
    else
        take();
    return taken;
}

bool BEngine::isAsyncIdActive(int jobId) const noexcept
{
    if (jobId < 0)
        return false;
    using Queue = BDoubleChainedArray<BAsyncOutEvent>;
    for (const BAsyncOutEvent* e = asyncOutEvents.First(); e != nullptr; e = Queue::Next(e))
        if (e->awaiting && e->asyncId == jobId)
            return true;
    return false;
}

bool BEngine::IO_CheckAndResetScriptInitCBCheck(int programIndex, int scriptSlot)
{
    BScriptParser* parser = nullptr;
    if (programIndex >= 0)
        parser = GetScriptParserFor(programIndex, scriptSlot);
    else if (bank != nullptr && scriptSlot >= 0 && scriptSlot < BBank::kNumScriptSlots)
        parser = bank->scriptParsers[scriptSlot];
    return parser != nullptr && parser->TakeInitRan();
}

void BEngine::IO_CallScriptAsyncOut(int jobId, int result)
{
    if (jobId == -1)
        return;
    std::lock_guard<std::mutex> lock(scriptJobOutcomeWriteLock);
    const std::uint32_t write = scriptJobOutcomeWrite.load(std::memory_order_relaxed);
    const std::uint32_t next = (write + 1) % kScriptJobOutcomeSlots;
    if (next == scriptJobOutcomeRead.load(std::memory_order_acquire)) {
        scriptJobOutcomesDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    scriptJobOutcomes[write] = {jobId, result};
    scriptJobOutcomeWrite.store(next, std::memory_order_release);
}

void BEngine::ApplyScriptAsyncOutcomes() noexcept
{
    using Queue = BDoubleChainedArray<BAsyncOutEvent>;
    std::uint32_t read = scriptJobOutcomeRead.load(std::memory_order_relaxed);
    const std::uint32_t write = scriptJobOutcomeWrite.load(std::memory_order_acquire);
    while (read != write) {
        const ScriptJobOutcome outcome = scriptJobOutcomes[read];
        read = (read + 1) % kScriptJobOutcomeSlots;
        for (BWaitEvent* w = waitEvents.First(); w != nullptr; w = BDoubleChainedArray<BWaitEvent>::Next(w)) {
            if (w->jobId == outcome.jobId) {
                // Due in the next pass. Beats -1 is this engine's mark of a wait measured in time:
                // a beat count of 0 would not fall due while no tempo is known.
                w->time = 0;
                w->beats = -1.0;
            }
        }
        for (BAsyncOutEvent* e = asyncOutEvents.First(); e != nullptr; e = Queue::Next(e)) {
            if (e->awaiting && e->asyncId == outcome.jobId) {
                e->result = static_cast<std::uint8_t>(outcome.status);
                e->awaiting = false;
                // Merged by the pass that follows, as a new record would be.
                e->isNew = true;
                asyncOutEvents.modified = true;
                break;
            }
        }
    }
    scriptJobOutcomeRead.store(read, std::memory_order_release);
}

void BEngine::HandOverScriptStatement(const TSPAsyncStatement& statement) noexcept
{
    ScriptSyncFromRT* sync = GetScriptSync();
    if (sync != nullptr && sync->sendMessageFromRT(statement))
        return;
    if (statement.jobId == -1)
        return;
    for (BAsyncOutEvent* e = asyncOutEvents.First(); e != nullptr; e = BDoubleChainedArray<BAsyncOutEvent>::Next(e)) {
        if (e->awaiting && e->asyncId == statement.jobId) {
            e->result = 0;
            e->awaiting = false;
            break;
        }
    }
}

void BEngine::SetEngineParAsync(bool fromScript, BParTag tag, int programIdx, int group, int object, int generic,
                                const char* text1, const char* text2, const BParVal& value, int jobId, bool flag,
                                BParProperties::rep_mode representation, std::optional<int> line, int extra) noexcept
{
    TSPAsyncStatement statement;
    statement.tag = tag;
    statement.a = programIdx;
    statement.b = group;
    statement.c = object;
    statement.d = generic;
    TSPAsyncStatement::copyText(statement.text1, text1);
    TSPAsyncStatement::copyText(statement.text2, text2);
    statement.flag = flag;
    statement.fromScript = fromScript;
    statement.value = value;
    statement.representation = representation;
    statement.jobId = jobId;
    if (extra != -1)
        statement.option = extra;
    statement.line = line.value_or(0);
    HandOverScriptStatement(statement);
}

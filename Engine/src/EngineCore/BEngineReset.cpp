// Emptying the multi and resetting the engine, and the guard that keeps the user interface's
// timer events off meanwhile. Control threads.

#include "Engine/EngineCore/BEngine.h"

#include "Core/InvokeInGuiThread.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

BEngine::AutoDisableTimerEvents::AutoDisableTimerEvents(BEngine* engine, bool disable)
    : m_engine(engine), m_disabled(disable && engine != nullptr && engine->formManager != nullptr)
{
    if (m_disabled)
        m_engine->formManager->DisableTimerEvents(true);
}

BEngine::AutoDisableTimerEvents::~AutoDisableTimerEvents()
{
    if (m_disabled && m_engine->formManager != nullptr)
        m_engine->formManager->DisableTimerEvents(false);
}

int BEngine::IO_RemoveBank()
{
    // Timer events off before the suspension, back on after it ends (destruction order).
    AutoDisableTimerEvents timerEvents(this, true);
    AutoSuspend suspended(this, -1);
    DiscardEvents(-1, true);
    // Calls queued for the main thread may refer to what goes now. Only the main thread may run
    // them; a load on another thread leaves them to the main thread's own turn.
    if (InvokeInGuiThread::s_pSingleInstance != nullptr && INVOKEINGUITHREAD_DETAILS::getThreadIsGUIThreadImpl())
        InvokeInGuiThread::s_pSingleInstance->runAllEvents();
    if (bank != nullptr)
        bank->ResetParameters();
    UpdateAutomationEngine(-1);
    LoadDefaultOutputConfiguration(false);
    UpdateMIDIInEngine(-1, false, false);
    IO_SetScriptMessage(std::string());
    return 0;
}

void BEngine::SuspendAndResetEngine()
{
    SuspendEngine(true);
    DiscardEvents(-1, true);
    if (bank != nullptr) {
        for (int s = 0; s < kNumSlots; ++s) {
            BProgramContainer* slot = GetContainer(s);
            if (slot == nullptr)
                continue;
            for (const std::int16_t position : slot->programList) {
                BProgram* program = slot->GetProgram(position);
                if (program == nullptr)
                    continue;
                for (BParScript& script : program->scriptPars) {
                    script.recompile = true;
                    script.exportPersistentValues = true;
                }
                IO_UpdateResourceMonitor(s * kProgramsPerSlot + position);
            }
        }
        for (BParScript& script : bank->scriptPars) {
            script.recompile = true;
            script.exportPersistentValues = true;
        }
    }
    UpdateScripts(-1, false);
    statCPUUsage.store(0.0f, std::memory_order_relaxed);
    statPeakLoad.store(0.0f, std::memory_order_relaxed);
    // The per-thread figures belong to the audio thread, whose jobs run at once while the engine
    // is suspended: a running stream clears them in its next block, none here.
    if (jobManager->IsProcessingActive()) {
        clearLoadFigures.store(true, std::memory_order_release);
        return;
    }
    jobManager->scheduleAndWait([this] {
        for (RenderThreadTiming& timing : threadTiming) {
            timing.load = 0.0f;
            timing.peakLoad = 0.0f;
        }
    });
}

void BEngine::IO_ResetEngine()
{
    SuspendAndResetEngine();
    IO_ResumeEngineFullStop(-1);
}

void BEngine::IO_SetScript(int program, int slot, const char* text, bool apply)
{
    if (slot < 0 || slot >= BProgram::kNumScriptSlots || text == nullptr)
        return;
    if (program < 0) {
        if (bank == nullptr)
            return;
        BParScript& script = bank->scriptPars[slot];
        script.source = text;
        script.touchedButNotApplied = !apply;
        if (apply) {
            script.recompile = true;
            script.exportPersistentValues = true;
            UpdateBankScripts();
        }
        return;
    }
    BProgram* instrument = GetProgram(program);
    if (instrument == nullptr)
        return;
    BParScript& script = instrument->scriptPars[slot];
    script.source = text;
    script.touchedButNotApplied = !apply;
    if (!apply)
        return;
    script.recompile = true;
    script.exportPersistentValues = true;
    UpdateMIDIInEngine(program, false, true);
    UpdateAutomationEngine(program / kProgramsPerSlot);
    instrument->rebuildExtModulatorLookupTable(jobManager.get());
}

void BEngine::RebuildUI()
{
    if (formManager != nullptr)
        formManager->UpdateUI();
    else
        uiRebuildPending.store(true, std::memory_order_release);
}

/*
 * Handles what engine instances share and the threads and memory each one owns. The first instance
 * starts the streaming and background loading services and the last one stops them. Each engine
 * arms and starts its render workers, which sleep on a semaphore until WakeRenderThread posts it,
 * and leave when m_workerMode says so. The rest swaps the channel buffer block, keeps the list of
 * listener items and holds flags that are cleared as they are fetched.
 */
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/BBackgroundLoader.h"
#include "Engine/BEngine.h"
#include "Engine/BStreamingEngine.h"
#include "gp/ThreadDefinitions.h"
#include "platform/ThreadPolicy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

const char* BEngine::GetApplicationRegKey() noexcept
{
    return "Tessora Application";
}

const char* BEngine::GetApplicationPID() noexcept
{
    return "TSR";
}

int BEngine::InitializeTLS() noexcept
{
    return tlsKey.create();
}

// ---- process-wide threads and the list of instances ------------------------------------------

void BEngine::registerInstance()
{
    if (instCounter == 0) {
        // Failures leave the service without its thread; the engine still works without it.
        BStreamingEngine::init();
        BBackgroundLoader::init();
    }
    ++instCounter;
    std::unique_lock lock(s_bengineInstanceListLock);
    instList.push_back(this);
}

void BEngine::unregisterInstance() noexcept
{
    // Takes the instance off the list only. The count is lowered in UnInitializeThreadsAndShlibs,
    // so undoing registerInstance needs both calls.
    std::unique_lock lock(s_bengineInstanceListLock);
    instList.erase(std::remove(instList.begin(), instList.end(), this), instList.end());
}

void BEngine::UnInitializeThreadsAndShlibs()
{
    // With three instances the count goes 2, 1, 0, and only the last call goes on to stop the
    // services, in the reverse of their starting order.
    if (--instCounter != 0)
        return;
    BBackgroundLoader::stop();
    BStreamingEngine::stop();
}

// ---- render workers ----------------------------------------------------------------------------

void BEngine::AuxProcessThread::run()
{
    if (armed.load(std::memory_order_acquire) <= 0 || engine == nullptr)
        return;
    engine->m_runningWorkers.fetch_add(1, std::memory_order_acq_rel);
    engine->AuxProcessThreadProc(threadIndex);
    engine->m_runningWorkers.fetch_sub(1, std::memory_order_acq_rel);
}

void BEngine::startAuxProcessThreads()
{
    // Index 0 never gets a worker: 4 CPUs start workers 1 to 3, and 1 CPU starts none.
    const int last = std::min(BOptions::numCPUsUsed, EngineConfig::kMaxRenderThreads) - 1;
    for (int i = 1; i <= last; ++i) {
        AuxProcessThread& worker = m_auxThreads[i];
        worker.engine = this;
        worker.threadIndex = i;
        // The engine, the index and this count must be set before start, because run returns at
        // once if it finds the worker unarmed or without an engine.
        worker.armed.fetch_add(1, std::memory_order_acq_rel);
        if (worker.handle().hasThread())
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "AuxProcess #%d", i);
        worker.start(name, OV::GP::ThreadDefinitions::Priority(OV::GP::ThreadDefinitions::ePriorityNormal));
    }
}

void BEngine::stopAuxProcessThreads() noexcept
{
    // Every worker slot that holds a thread, also when the options changed since they started.
    m_workerMode.store(kWorkerModeLeave, std::memory_order_release);
    for (int i = 1; i < EngineConfig::kMaxRenderThreads; ++i) {
        AuxProcessThread& worker = m_auxThreads[i];
        if (!worker.handle().hasThread())
            continue;
        // The leave mode is already stored, so the woken worker reads it and returns. Without the
        // wake it would stay in its semaphore wait and the join below would not finish.
        WakeRenderThread(i);
        worker.waitTermination();
    }
}

void BEngine::WakeRenderThread(int index) noexcept
{
    if (index < 0 || index >= EngineConfig::kMaxRenderThreads)
        return;
    RenderWake& wake = m_renderWake[index];
    std::int32_t count = wake.waitCounter.load(std::memory_order_acquire);
    // Limits how many wakes can pile up. From 1, with a worker waiting, a wake gives 0 and the
    // next gives -1, both posting; a third posts nothing. A failed exchange reloads count, so the
    // limit is tested again on the fresh value.
    while (count >= 0) {
        if (wake.waitCounter.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
            wake.semaphore.post();
            return;
        }
    }
}

void BEngine::AuxProcessThreadProc(int thread)
{
    if (thread < 1 || thread >= EngineConfig::kMaxRenderThreads)
        return;
    RenderWake& wake = m_renderWake[thread];
    for (;;) {
        // Announces the wait before entering it. A wake that falls between the two lines is not
        // lost, because the semaphore keeps the post.
        wake.waitCounter.fetch_add(1, std::memory_order_acq_rel);
        wake.semaphore.wait();
        if (m_workerMode.load(std::memory_order_acquire) == kWorkerModeLeave)
            return;
    }
}

bool BEngine::HasAuxProcessThread(int index) const noexcept
{
    return index > 0 && index < EngineConfig::kMaxRenderThreads && m_auxThreads[index].handle().hasThread();
}

std::string BEngine::AuxProcessThreadName(int index) const
{
    return HasAuxProcessThread(index) ? m_auxThreads[index].name() : std::string();
}

platform::ThreadId BEngine::AuxProcessThreadId(int index) const noexcept
{
    return HasAuxProcessThread(index) ? m_auxThreads[index].handle().nativeHandle() : platform::ThreadId();
}

// ---- channel buffer block ----------------------------------------------------------------------

void BEngine::MaxNumChannelsChanged()
{
    BPoolMem* pool = BPoolMem::globalSampleObjPoolMem;
    if (pool == nullptr || maxNumChannels <= 0)
        return;
    // Two buffers per channel: 64 channels take 128 times kChannelBufferBytes.
    const std::size_t bytes = static_cast<std::size_t>(maxNumChannels) * 2 * kChannelBufferBytes;
    auto* block = static_cast<std::uint8_t*>(pool->Alloc(bytes));
    // On failure the previous block simply stays in use.
    if (block == nullptr)
        return;
    std::memset(block, 0, bytes);
    // The first block has no predecessor to replace, so it is installed directly without a job.
    if (channelBufferBlock == nullptr) {
        channelBufferBlock = block;
        return;
    }
    std::uint8_t* old = channelBufferBlock;
    // The pointer is exchanged inside a job and the call waits for it, so the old block is freed
    // only once channelBufferBlock points to the new one.
    jobManager->scheduleAndWait([this, block] {
        // No voice holds channel buffers yet, so none are copied: every position is free.
        const std::int32_t next = 0;
        channelBuffersInUse = next;
        for (std::int32_t i = next; i < 2 * maxNumChannels; ++i)
            block[static_cast<std::size_t>(i) * kChannelBufferBytes + kChannelBufferDataBytes] = 0;
        channelBufferBlock = block;
    });
    pool->Free(old);
}

// ---- listener items ----------------------------------------------------------------------------

void BEngine::insertListenerItem(int program, int scriptSlot, int signalType, int value)
{
    auto at = std::find_if(m_listenerItems.begin(), m_listenerItems.end(), [&](const SignalListenerItem& item) {
        return item.program >= program && item.scriptSlot >= scriptSlot && item.signalType >= signalType;
    });
    // An item with the same three keys keeps its stored value, and the new one is dropped;
    // changeListenerPar is the way to alter it.
    if (at != m_listenerItems.end() && at->program == program && at->scriptSlot == scriptSlot
        && at->signalType == signalType)
        return;
    m_listenerItems.insert(at, SignalListenerItem{program, scriptSlot, signalType, value, 0});
}

void BEngine::deleteListenerItems(int program, int scriptSlot)
{
    // Removes the items of all signal types for this script slot.
    std::erase_if(m_listenerItems, [&](const SignalListenerItem& item) {
        return item.program == program && item.scriptSlot == scriptSlot;
    });
}

void BEngine::changeListenerPar(int program, int scriptSlot, int signalType, int value)
{
    // Updates the first match only; without a match nothing is added.
    for (SignalListenerItem& item : m_listenerItems) {
        if (item.program == program && item.scriptSlot == scriptSlot && item.signalType == signalType) {
            item.value = value;
            return;
        }
    }
}

// ---- flags for the user interface --------------------------------------------------------------

bool BEngine::fetchUpdateHostDisplay() noexcept
{
    const bool was = updateHostDisplay;
    updateHostDisplay = false;
    return was;
}

void BEngine::doUpdateAutomationInHostAfterScriptChange() noexcept
{
    // Written before the release store, so a thread that takes the flag through the exchange below
    // also sees this value.
    automationChangedByScript = true;
    mustUpdateAutomationBrowser.store(1, std::memory_order_release);
}

bool BEngine::checkAndResetMustUpdateAutomationBrowser() noexcept
{
    std::int32_t expected = 1;
    // Succeeds only when going from 1 to 0, so several requests made before a check are reported
    // once, and to one caller.
    return mustUpdateAutomationBrowser.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

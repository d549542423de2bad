/*
 * Sets up and tears down what an engine instance needs around rendering: the process-wide sample
 * services, the worker threads, the channel buffers, the voice-object pool and the render block.
 * The first registration starts the shared services, and the last count-down stops them. Memory
 * that voices or rendering may be using is replaced in one pattern: allocate outside the job,
 * switch pointers inside a jobManager job, then free the old memory once the job has finished. The
 * listener list and the user interface flags are small pieces of state kept beside this.
 */
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "gp/ThreadDefinitions.h"
#include "platform/ThreadPolicy.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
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
    // instCounter, not the length of instList, decides when the shared services start and stop. It
    // goes up here and down in UnInitializeThreadsAndShlibs, so each registration needs one
    // matching call of both unregisterInstance and that method.
    if (instCounter == 0) {
        // Failures leave the service without its thread; the engine still works without it.
        BSample::Initialize();
        BStreamingEngine::init();
        BBackgroundLoader::init();
    }
    ++instCounter;
    std::unique_lock lock(s_bengineInstanceListLock);
    instList.push_back(this);
}

void BEngine::unregisterInstance() noexcept
{
    // The exclusive lock waits for readers such as IO_GetInstanceStats, which walk the list under
    // a shared lock. Once this returns, no such walk can still reach this instance. The instance
    // count is left alone here.
    std::unique_lock lock(s_bengineInstanceListLock);
    instList.erase(std::remove(instList.begin(), instList.end(), this), instList.end());
}

void BEngine::UnInitializeThreadsAndShlibs()
{
    // With two instances the first call takes the count from 2 to 1 and returns; the second
    // reaches 0 and stops the services. The loader and streaming threads stop before the sample
    // pool and BSample are taken down, the reverse of the start order.
    if (--instCounter != 0)
        return;
    BBackgroundLoader::stop();
    BStreamingEngine::stop();
    BSamplePool::deInit();
    BSample::UnInitialize();
}

// ---- render workers ----------------------------------------------------------------------------

void BEngine::AuxProcessThread::run()
{
    // The acquire load pairs with the fetch_add in startAuxProcessThreads: a thread that sees a
    // positive count also sees the engine and threadIndex written before it.
    if (armed.load(std::memory_order_acquire) <= 0 || engine == nullptr)
        return;
    // m_runningWorkers counts the threads that are inside AuxProcessThreadProc at the moment, so
    // it must go down again on the same path that raised it.
    engine->m_runningWorkers.fetch_add(1, std::memory_order_acq_rel);
    engine->AuxProcessThreadProc(threadIndex);
    engine->m_runningWorkers.fetch_sub(1, std::memory_order_acq_rel);
}

void BEngine::startAuxProcessThreads()
{
    // Index 0 never gets a worker here. With numCPUsUsed at 4, last is 3 and workers 1, 2 and 3
    // start; with 1, last is 0 and the loop does nothing. The cap keeps the index inside
    // m_auxThreads.
    const int last = std::min(BOptions::numCPUsUsed, EngineConfig::kMaxRenderThreads) - 1;
    for (int i = 1; i <= last; ++i) {
        AuxProcessThread& worker = m_auxThreads[i];
        worker.engine = this;
        worker.threadIndex = i;
        worker.armed.fetch_add(1, std::memory_order_acq_rel);
        // A slot that already has a thread keeps it, so calling this again after raising the CPU
        // count adds just the new ones. Lowering the count stops nothing here.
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
        // The leave mode is stored before the first wake, so a worker woken here finds it. Without
        // the wake, waiting for a sleeping worker could last forever.
        WakeRenderThread(i);
        worker.waitTermination();
    }
}

bool BEngine::HasAuxProcessThread(int index) const noexcept
{
    // Index 0 and indexes past the array answer false before the array is touched. The name and id
    // queries below rely on this check for their own range safety.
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
    // Two buffer positions per channel: 16 channels need 32 positions of kChannelBufferBytes each.
    // The product is formed as size_t, so it does not pass through int.
    const std::size_t bytes = static_cast<std::size_t>(maxNumChannels) * 2 * kChannelBufferBytes;
    auto* block = static_cast<std::uint8_t*>(pool->Alloc(bytes));
    // On a failed allocation the block in use stays in place and nothing else has changed.
    if (block == nullptr)
        return;
    std::memset(block, 0, bytes);
    if (channelBufferBlock == nullptr) {
        channelBufferBlock = block;
        return;
    }
    std::uint8_t* old = channelBufferBlock;
    // The pointer and the in-use count change together inside the job, and the old block is freed
    // only after the wait. Freeing it earlier would leave the renderer a pointer to released
    // memory.
    jobManager->scheduleAndWait([this, block] {
        // No voice holds channel buffers yet, so none are copied: every position is free.
        const std::int32_t next = 0;
        channelBuffersInUse = next;
        // Each position carries a state byte directly behind its kChannelBufferDataBytes of data;
        // 0 marks the position as free.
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
    // An item with the same program, slot and signal type stays as it is, including its value.
    // Changing the value of an existing item is the job of changeListenerPar.
    if (at != m_listenerItems.end() && at->program == program && at->scriptSlot == scriptSlot
        && at->signalType == signalType)
        return;
    m_listenerItems.insert(at, SignalListenerItem{program, scriptSlot, signalType, value, 0});
}

void BEngine::deleteListenerItems(int program, int scriptSlot)
{
    std::erase_if(m_listenerItems, [&](const SignalListenerItem& item) {
        return item.program == program && item.scriptSlot == scriptSlot;
    });
}

void BEngine::changeListenerPar(int program, int scriptSlot, int signalType, int value)
{
    // Stops at the first match and leaves the item's last field alone. Without a match nothing is
    // added.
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
    // Reading consumes the flag: a second call returns false until something sets it again.
    const bool was = updateHostDisplay;
    updateHostDisplay = false;
    return was;
}

void BEngine::doUpdateAutomationInHostAfterScriptChange() noexcept
{
    // The plain flag is written before the release store, so a thread that takes the 1 in
    // checkAndResetMustUpdateAutomationBrowser also sees automationChangedByScript set.
    automationChangedByScript = true;
    mustUpdateAutomationBrowser.store(1, std::memory_order_release);
}

bool BEngine::checkAndResetMustUpdateAutomationBrowser() noexcept
{
    std::int32_t expected = 1;
    // Exchanging 1 for 0 in one step gives each request to a single caller. Several requests made
    // before a check collapse into one.
    return mustUpdateAutomationBrowser.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

// ---- voices and the voice-object pool ----------------------------------------------------------

void BEngine::MaxNumVoicesChanged()
{
    BDsp::MaxNumVoicesChanged();
    // Existing slices mean there are voice records to carry over, which takes the job manager; the
    // first allocation has none.
    if (voices.slices != nullptr)
        voices.ReAlloc(maxNumVoices, jobManager.get());
    else
        voices.Alloc(maxNumVoices);
    GroupObjSizeChanging();
}

std::size_t BEngine::VoiceObjectPoolBytesNeeded() const
{
    // Sums the need of each slot: the largest group's object size plus a fifth, times the slot's
    // voice limit. A largest size of 1000 with 32 voices adds 1200 * 32 = 38400 bytes. The sum is
    // 64 bits wide so that many slots do not wrap it on a 32-bit build.
    std::uint64_t total = 0;
    for (int s = 0; bank != nullptr && s < kNumSlots; ++s) {
        const BProgramContainer* slot = bank->slots[s];
        if (slot == nullptr || (slot->kind != BProgramContainer::kSingle && slot->kind != BProgramContainer::kBank))
            continue;
        std::uint32_t largest = 0;
        for (int position = 0; position < BProgramContainer::kMaxPrograms; ++position) {
            const BProgram* program = slot->GetProgram(position);
            if (program == nullptr)
                continue;
            for (const BGroup* group : program->groups)
                if (group != nullptr)
                    largest = std::max(largest, group->sizeSoundObjects);
        }
        // The delay memory of cabinet and surround-panner effects adds to this once those effects
        // keep it per voice.
        const auto perVoice = static_cast<std::uint64_t>(1.2 * static_cast<double>(largest));
        // A bank slot is limited as a whole by its container, a single one by the first voice
        // limit of its program. A negative limit counts as 0 below.
        std::int32_t limit = slot->voiceLimit.maxNumVoices;
        if (slot->kind == BProgramContainer::kSingle) {
            const BProgram* program = slot->GetProgram(0);
            limit = program != nullptr ? program->voiceLimits[0].maxNumVoices : 0;
        }
        total += perVoice * static_cast<std::uint64_t>(std::max(limit, 0));
    }
    std::uint64_t size = std::max<std::uint64_t>(total, kMinVoiceObjectPoolBytes);
    // Rounds up to a multiple of 64: 100000 becomes 1563 * 64 = 100032. The minimum is applied
    // first, so an empty multi still yields a usable size.
    size = (size + 63) / 64 * 64;
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX / 2));
}

void BEngine::GroupObjSizeChanging()
{
    std::uint32_t largest = 0;
    for (int p = 0; p < kNumProgramIndexes; ++p) {
        const BProgram* program = GetProgram(p);
        if (program == nullptr)
            continue;
        for (const BGroup* group : program->groups)
            if (group != nullptr)
                largest = std::max(largest, group->sizeSoundObjects);
    }
    // Stored before the size check below, because the largest object can change while the pool
    // size stays the same, for example when the minimum applies both times.
    voiceObjectSize = largest;

    const std::size_t size = VoiceObjectPoolBytesNeeded();
    if (m_voiceObjectPool != nullptr && m_voiceObjectPool->GetArenaBytes() == size)
        return;
    auto fresh = std::make_unique<VoiceObjectPool>();
    if (!fresh->AddNewArena(size)) {
        // The voices keep the pool they have: voices whose objects no longer fit are refused.
        if (m_voiceObjectPool != nullptr)
            return;
        // With none at all every voice start would be refused: take the smallest pool instead.
        // Failing that too, there is no pool and voices with sound objects are refused; they
        // never fall back to the locked real-time pool.
        fresh = std::make_unique<VoiceObjectPool>();
        // If the failed request was already for the minimum, a second try would ask for the same
        // amount, so it is skipped.
        if (size == kMinVoiceObjectPoolBytes || !fresh->AddNewArena(kMinVoiceObjectPoolBytes))
            return;
    }
    fresh->SetFixed(true);
    // Without an earlier pool no voice can hold blocks from one, so the new pool is put in place
    // without a job.
    if (m_voiceObjectPool == nullptr) {
        m_voiceObjectPool = std::move(fresh);
        return;
    }
    // Playing voices take their object blocks along (the copies are plain bytes, as they were
    // made); idle records let theirs go. Nothing may keep pointing into the old pool, which is
    // released here, after the job, never on the audio thread.
    jobManager->scheduleAndWait([this, &fresh] {
        BPoolMem* old = m_voiceObjectPool.get();
        for (int i = 0; i < voices.Capacity(); ++i) {
            BVoice* voice = voices.At(i);
            // Voices without a block, or with a block from some other pool, have nothing in the
            // pool being replaced and are passed over.
            if (voice == nullptr || voice->objectBlock == nullptr || voice->objectPool != old)
                continue;
            // The free check comes first, so idle records take no room in the new pool. A playing
            // voice whose objects cannot be moved falls through and gives its block up.
            if (!BDoubleChainedArray<BVoice>::IsFree(voice) && RemapVoiceObjectsToNewMem(*voice, *fresh))
                continue;
            // The next start copies the templates anew.
            voice->objectPool = nullptr;
            ReleaseVoiceObjects(voice);
        }
        // After the swap fresh owns the old pool, which is destroyed when this function returns.
        // Capturing fresh by reference is valid because the call waits for the job.
        m_voiceObjectPool.swap(fresh);
    });
}

// ---- render block ------------------------------------------------------------------------------

void BEngine::allocRenderBlock()
{
    // One allocation holds the render area followed by one BProcessData per possible render
    // thread, including those for which no worker runs.
    const std::size_t bytes = kRenderAreaBytes + EngineConfig::kMaxRenderThreads * sizeof(BProcessData);
    void* block = nullptr;
    if (BPoolMem::globalPoolMem != nullptr) {
        // The pool is tried first and m_renderBlockPool remembers that it supplied the block. On
        // the heap path the member stays null, which is how freeRenderBlock picks the matching
        // release.
        block = BPoolMem::globalPoolMem->AllocAligned(bytes, alignof(BProcessData));
        if (block != nullptr)
            m_renderBlockPool = BPoolMem::globalPoolMem;
    }
    if (block == nullptr)
        block = ::operator new(bytes, std::align_val_t(alignof(BProcessData)));
    std::memset(block, 0, bytes);
    m_renderArea = static_cast<std::uint8_t*>(block);
    // The BProcessData array starts right behind the render area, so the area's size must be a
    // multiple of its alignment.
    static_assert(kRenderAreaBytes % alignof(BProcessData) == 0);
    m_processData = reinterpret_cast<BProcessData*>(m_renderArea + kRenderAreaBytes);
    for (int i = 0; i < EngineConfig::kMaxRenderThreads; ++i)
        new (&m_processData[i]) BProcessData();
    for (int i = 0; i < EngineConfig::kMaxRenderThreads; ++i)
        m_processData[i].threadIndex = i;
}

void BEngine::freeRenderBlock() noexcept
{
    // The records are released without running destructors, which is valid only while BProcessData
    // stays trivially destructible. A member with a destructor stops the build here.
    static_assert(std::is_trivially_destructible_v<BProcessData>);
    if (m_renderArea == nullptr)
        return;
    if (m_renderBlockPool != nullptr)
        m_renderBlockPool->Free(m_renderArea);
    else
        ::operator delete(m_renderArea, std::align_val_t(alignof(BProcessData)));
    // Clearing all three members makes a second call return early, and lets a later
    // allocRenderBlock take the heap path without finding a stale pool.
    m_renderArea = nullptr;
    m_processData = nullptr;
    m_renderBlockPool = nullptr;
}

#include "Engine/EngineCore/BEngine.h"

#include "Core/BHeapMem.h"

#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Core/BProductInfo.h"
#include "Core/TConvert/SamplerObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/Voice/BBufferManager.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleRMSCache.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BFFTW_Engine.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/StoredForms/BLibraryPacker.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptSymbolIDScanner.h"
#include "ModLang/ModScanner.h"
#include "Script/MIDIScanner.h"
#include "Voice/MixKernels.h"
#include "gp/FloatEnv.h"
#include "gp/SharedAudioObjectSync.h"
#include "platform/Clock.h"
#include "platform/FileLimits.h"
#include "platform/RealtimeScope.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <new>
#include <system_error>

const char* BEngine::GetApplicationName() noexcept
{
    return kProductInfo.name;
}

BEngine::BEngine()
    : poolMem(BPoolMem::globalPoolMem),
      sharedObjectSync(new OV::GP::SharedAudioObjectSync()),
      jobManager(std::make_unique<SyncedThreadingJobManager>(this)),
      modScanner(std::make_unique<ModScanner>()),
      scriptSymbolIDScanner(std::make_unique<ScriptSymbolIDScanner>()),
      scriptScanner(std::make_unique<MIDIScanner>()),
      m_scratchRamps(std::make_unique<ScratchRamp[]>(EngineConfig::kMaxRenderThreads))
{
    bool semaphoresValid = missingSamplesRequest.valid() && missingSamplesAnswer.valid();
    for (const RenderWake& wake : m_renderWake)
        semaphoresValid = semaphoresValid && wake.semaphore.valid();
    if (!semaphoresValid) {
        delete sharedObjectSync;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "semaphore constructor failed in dispatch_semaphore_create");
    }
    try {
        previewZone = std::make_unique<BZone>();
        // One group output meter per voice channel; the audio thread only looks them up.
        groupOutputLevels.resize(kNumVoiceBuffers);
        // Fixed: the script parsers allocate from it on the audio thread too, where it must not grow.
        if (m_enginePoolMem.AddNewArena(kEnginePoolBytes))
            m_enginePoolMem.SetFixed(true);
        allocRenderBlock();
    } catch (...) {
        delete sharedObjectSync;
        throw;
    }
    // Planned in parallel with the rest of the construction; the plans are waited for below.
    std::future<void> planning;
    if (glueInfo.fftPlanningAtEngineConstruction != BGlueInfo::kFFTPlanningNone) {
        try {
            planning = std::async(std::launch::async, [this] { planFFTs(); });
        } catch (const std::system_error&) {
            delete sharedObjectSync;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread constructor failed");
        }
    }
    jobManager->SetBlockSize(0, sampleRate); // 8000 ms until the first block
    updateBlockDuration();
    CreateBank();
    startAuxProcessThreads();
    registerInstance();
    // Every block reads the instance: it stays in physical memory where locking works.
    if (BHeapMem::pageLockingAvailable)
        m_instanceMemoryLocked = BHeapMem::DoVMLock(this, sizeof(BEngine));
    allocEventQueues();
    maxNumVoices = EngineConfig::kInitialMaxNumVoices;
    maxNumChannels = 64;
    MaxNumVoicesChanged();
    MaxNumChannelsChanged();
    // The multi's script slots run as program -1.
    for (int i = 0; i < BBank::kNumScriptSlots; ++i)
        if (bank != nullptr && bank->scriptParsers[i] != nullptr)
            bank->scriptParsers[i]->SetEnvironment(-1, i);
    // Many samples stream from disk at once; a refusal keeps the old limits and is not reported.
    platform::raiseOpenFileLimits(10240);
    previewGain = std::exp2(-static_cast<float>(BOptions::previewVolume) / 600.0f);
    metronomeVolume = BOptions::metronomeVolume;
    inMemoryStorage.init(OV::GP::IStorage::eAccessReadWrite, kInMemoryStorageBytes, 1.7f);
    m_libraryPacker = std::make_unique<packaging::BLibraryPacker>(this);
    if (kProductInfo.conversionLibrary)
        InitializeTConvert();
    if (planning.valid())
        planning.wait();
}

void BEngine::planFFTs()
{
    void* block = nullptr;
    if (BPoolMem::globalPoolMem != nullptr) {
        block = BPoolMem::globalPoolMem->AllocAligned(sizeof(BFFTW_Engine), alignof(BFFTW_Engine));
        if (block != nullptr)
            m_fftwEnginePool = BPoolMem::globalPoolMem;
    }
    if (block == nullptr)
        block = ::operator new(sizeof(BFFTW_Engine), std::align_val_t(alignof(BFFTW_Engine)), std::nothrow);
    if (block == nullptr)
        return; // the morph filter then has no plans
    m_fftwEngine = new (block) BFFTW_Engine();
    m_fftwEngine->Initialize(glueInfo.fftPlanningAtEngineConstruction == BGlueInfo::kFFTPlanningEstimate
                                 ? BFFTW_Engine::Planning::kEstimate
                                 : BFFTW_Engine::Planning::kPatient);
}

void BEngine::freeFFTs() noexcept
{
    if (m_fftwEngine == nullptr)
        return;
    m_fftwEngine->UnInitialize();
    m_fftwEngine->~BFFTW_Engine();
    if (m_fftwEnginePool != nullptr)
        m_fftwEnginePool->Free(m_fftwEngine);
    else
        ::operator delete(m_fftwEngine, std::align_val_t(alignof(BFFTW_Engine)));
    m_fftwEngine = nullptr;
    m_fftwEnginePool = nullptr;
}

void BEngine::SendMIDI(int status, int data1, int data2, unsigned int frame)
{
    (void)status;
    (void)data1;
    (void)data2;
    (void)frame;
}

BEngine::~BEngine()
{
    ShutdownEngine(true);
    // The workers were joined by ShutdownEngine; only their handles remain.
    for (int i = 1; i < EngineConfig::kMaxRenderThreads; ++i) {
        if (m_auxThreads[i].handle().hasThread())
            m_auxThreads[i].close();
    }
    if (channelBufferBlock != nullptr && BPoolMem::globalSampleObjPoolMem != nullptr)
        BPoolMem::globalSampleObjPoolMem->Free(channelBufferBlock);
    channelBufferBlock = nullptr;
    BSample::rmsCache.Clear();
    // The voices stay as they are; only the list forgets them.
    voices.Clear();
    m_voiceObjectPool.reset();
    freeFFTs();
    unregisterInstance();
    UnInitializeThreadsAndShlibs();
    if (kProductInfo.conversionLibrary)
        UnInitializeTConvert();
    if (jobManager)
        jobManager->AudioProcessingWasStopped(); // runs what a stopped audio thread left queued
    delete bank;
    bank = nullptr;
    delete sharedObjectSync;
    m_missingSamples.clear();
    previewZone.reset();
    freeRenderBlock();
    inMemoryStorage.deInit();
    if (m_instanceMemoryLocked)
        BHeapMem::DoVMUnlock(this, sizeof(BEngine));
}

bool BEngine::CreateBank()
{
    if (bank == nullptr)
        bank = new BBank(this);
    return bank != nullptr;
}

void BEngine::ShutdownEngine(bool releaseUserInterface)
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Suspended first, so no block runs while the multi is cleared and the workers leave.
    SuspendEngine(false);
    releasePreviewOnShutdown();
    if (bank != nullptr)
        bank->Clear();
    stopAuxProcessThreads();
    if (releaseUserInterface)
        formManager = nullptr;
}

void BEngine::SetSampleRate(float rate)
{
    if (std::fabs(rate - sampleRate) < 0.1f)
        return;
    // The main window picks the change up on its next frame timer.
    if (jobManager->IsProcessingActive())
        sampleRateChanged.store(true, std::memory_order_release);
    // A host that reports no usable rate (below 10 Hz, or none at all) renders at the default
    // one rather than at a rate no filter or time could be computed for.
    if (!(rate >= 10.0f))
        rate = 44100.0f;
    // What the audio thread reads changes between two blocks (at once while none runs).
    jobManager->scheduleAndWait([this, rate] {
        const float previous = sampleRate;
        msPerFrame = 1.0 / (static_cast<double>(rate) * 0.001);
        if (previous != 0.0f) {
            // The running sample clock keeps its place in time; it wraps as a 32-bit counter.
            const double scaled = std::trunc(static_cast<double>(runningFrames) * rate / previous);
            runningFrames = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::fmod(scaled, 4294967296.0)));
        }
        ResetMasterTonePitch();
        sampleRate = rate;
        updateBlockDuration();
    });
    jobManager->SetSampleRate(sampleRate);
    // A suspended engine is being rebuilt: its objects take the rate when they are made.
    if (suspendCount.load(std::memory_order_acquire) > 0 || bank == nullptr)
        return;
    bool updated = false;
    for (int s = 0; s < kNumSlots; ++s) {
        BProgramContainer* slot = GetContainer(s);
        if (slot == nullptr)
            continue;
        for (const std::int16_t position : slot->programList)
            if (BProgram* program = slot->GetProgram(position)) {
                program->UpdateSampleRate();
                updated = true;
            }
    }
    for (OutputPartition& partition : bank->outputConfiguration.partitions)
        for (int j = 0; j < BOutputConfiguration::kNumFXSlots; ++j) {
            for (BSoundObjContainer* container : {&partition.templateObjects[j], &partition.processingObjects[j]})
                if (BSoundObj* object = container->GetActive()) {
                    object->UpdateSampleRate(sampleRate);
                    updated = true;
                }
        }
    if (updated)
        IO_ResetEngine();
}

void BEngine::SetBlockSize(int frames)
{
    if (frames <= 0)
        return;
    blockSize = frames;
    updateBlockDuration();
}

void BEngine::updateBlockDuration() noexcept
{
    blockDurationMS = static_cast<double>(blockSize) * 1000.0 / static_cast<double>(sampleRate);
}

float* BEngine::GetScratchRamp(int thread) noexcept
{
    return thread >= 0 && thread < EngineConfig::kMaxRenderThreads ? m_scratchRamps[thread].values : nullptr;
}

BProcessData* BEngine::GetProcessData(int thread) noexcept
{
    return thread >= 0 && thread < EngineConfig::kMaxRenderThreads ? &m_processData[thread] : nullptr;
}

BProgramContainer* BEngine::GetContainer(int slot) const noexcept
{
    // BBank::GetSlot's test, here: asked per voice and per queued event every block, a call
    // less.
    return bank != nullptr && slot >= 0 && slot < BBank::kNumSlots ? bank->slots[slot] : nullptr;
}

BProgram* BEngine::GetProgram(int programIdx) const noexcept
{
    return bank != nullptr ? bank->GetProgram(programIdx) : nullptr;
}

bool BEngine::profilingEditedProgram() const noexcept
{
    return bank != nullptr && bank->uiInfo.editedProgramIdx >= 0;
}

// ---- suspension ------------------------------------------------------------------------------

namespace {

// The short fade a voice takes when its sample ends; a suspension puts its voices into it from
// the start of the next block instead of cutting them at the block boundary.
constexpr float kStopFadeMs = 10.0f;
// A suspension waits at most kAudioPolls x kAudioPollMs (about 2 s) for the audio thread to
// begin a block; an audio thread that does not is treated as stopped.
constexpr int kAudioPolls = 1000;
constexpr std::int32_t kAudioPollMs = 2;
// At most this many polls (about 8 s) for the voices-idle and fade-done signals while blocks run.
constexpr int kSignalPolls = 4 * kAudioPolls;

bool stopsWithSlot(const BVoice& voice, int slot) noexcept
{
    return slot < 0 || (!voice.isPreview && voice.programIdx / BEngine::kProgramsPerSlot == slot);
}

// [audio, in a job between blocks] Puts every voice of slot (all voices for -1) that has not
// ended into the termination fade. A slot's count of starts made without a voice goes at once;
// its voices' counts drop as they end (StopVoice), which signals the slot's playback event at 0.
// With consumeSlotEvent a stale signal of that event is taken first, so that the caller's wait
// returns only once these voices have ended.
void fadeOutVoices(BEngine& engine, int slot, bool consumeSlotEvent) noexcept
{
    std::int32_t listed[BEngine::kNumSlots] = {};
    for (BVoice* v = engine.voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v)) {
        if (!stopsWithSlot(*v, slot))
            continue;
        if (!v->isPreview && v->programIdx >= 0 && v->programIdx / BEngine::kProgramsPerSlot < BEngine::kNumSlots)
            ++listed[v->programIdx / BEngine::kProgramsPerSlot];
        if (v->state != BVoice::kEnding)
            engine.BeginFadedStop(v, kStopFadeMs, 0);
    }
    BBank* multi = engine.GetBank();
    if (multi == nullptr)
        return;
    for (int s = 0; s < BEngine::kNumSlots; ++s) {
        if (slot >= 0 && s != slot)
            continue;
        BProgramContainer* container = multi->slots[s];
        if (container == nullptr)
            continue;
        if (consumeSlotEvent)
            container->playbackEvent.wait(0);
        const bool wasPlaying = container->activeVoices > 0;
        container->activeVoices = std::min(container->activeVoices, listed[s]);
        if (container->activeVoices == 0 && (wasPlaying || consumeSlotEvent))
            container->playbackEvent.signal();
    }
}

// The effect object a slot of a bus or a send row runs (the live object, else the template) is
// reset; withCoefficients also hands it the template's coefficients when it is not the template.
void resetEffect(BEffectBase* inUse, BEffectBase* templ, bool withCoefficients)
{
    if (inUse == nullptr)
        return;
    inUse->Reset();
    if (withCoefficients && templ != nullptr && inUse != templ)
        inUse->CopyCoefficients(templ);
}

void resetBusEffects(BInsertBus& bus, bool withCoefficients)
{
    for (int j = 0; j < BInsertBus::kNumSlots; ++j)
        resetEffect(bus.GetRunningEffect(j), bus.GetTemplateEffect(j), withCoefficients);
}

void resetSendEffects(BProgram& program, bool withCoefficients)
{
    for (int i = 0; i < BProgram::kNumSendSlots; ++i) {
        const BProgram::SendFXEntry& running = program.sendFX[BProgram::kNumSendSlots + i];
        const BProgram::SendFXEntry& templ = program.sendFX[i];
        BEffectBase* templateEffect = templ.active ? templ.effect : nullptr;
        BEffectBase* inUse = running.active && running.effect != nullptr ? running.effect : templateEffect;
        resetEffect(inUse, templateEffect, withCoefficients);
    }
}

// Every program of a slot: none for an empty slot, else the slot's instrument list in order.
template <class Fn>
void forEachProgramOfSlot(BEngine& engine, int slot, Fn&& fn)
{
    BProgramContainer* container = engine.GetContainer(slot);
    if (container == nullptr || container->kind == BProgramContainer::kEmpty)
        return;
    for (std::int16_t position : container->programList)
        if (BProgram* program = container->GetProgram(position))
            fn(*program);
}

// [engine suspended, audio silent] The running state of every effect of the multi: bus 20, bus 1
// and the insert buses 3..18 with their audio buffers, then the send row. Rendering starts again
// from this state when the engine resumes.
void clearEffectStates(BEngine& engine)
{
    static constexpr int kBusOrder[] = {20, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    for (int s = 0; s < BEngine::kNumSlots; ++s) {
        forEachProgramOfSlot(engine, s, [](BProgram& program) {
            for (int number : kBusOrder) {
                BInsertBus* bus = program.getFXBus(number).first;
                if (bus == nullptr)
                    continue;
                for (int t = 0; t < bus->mixBuffers.Count(); ++t) {
                    BMultiChannelProcessBuffer& buffer = bus->mixBuffers[t];
                    if (buffer.data != nullptr && buffer.numChannels > 0 && buffer.blockSize > 0)
                        std::memset(buffer.data, 0,
                                    static_cast<std::size_t>(buffer.numChannels) * buffer.blockSize * sizeof(float));
                }
                resetBusEffects(*bus, true);
            }
            resetSendEffects(program, true);
        });
    }
}

} // namespace

bool BEngine::IsAudioProcessingActive() const noexcept
{
    return processingStarted.load(std::memory_order_acquire) && jobManager->IsProcessingActive() &&
           (hostInterface == nullptr || hostInterface->isAudioRunning());
}

bool BEngine::AwaitAudioBlock()
{
    processCalled.exchange(0, std::memory_order_acq_rel);
    for (int poll = 0; poll < kAudioPolls; ++poll) {
        if (processCalled.load(std::memory_order_acquire) > 0)
            return true;
        if (!jobManager->IsProcessingActive())
            break; // the stream was stopped meanwhile
        platform::sleepCurrentThread(kAudioPollMs);
    }
    processingStarted.store(false, std::memory_order_release);
    return false;
}

bool BEngine::AwaitAudioSignal(OV::GP::HEvent& event)
{
    // A block that begins proves the audio thread alive: only a stretch of kAudioPolls polls
    // without one (or a stopped stream) gives up. Blocks that run on without signalling (nothing
    // left that would) are not waited for without end either: the caller then stops what is
    // left in a job.
    processCalled.exchange(0, std::memory_order_acq_rel);
    int idle = 0;
    for (int polls = 0; idle < kAudioPolls && polls < kSignalPolls; ++polls) {
        if (event.wait(kAudioPollMs)) {
            event.signal(); // stays set for other waiters
            return true;
        }
        if (!IsAudioProcessingActive())
            break;
        if (processCalled.exchange(0, std::memory_order_acq_rel) > 0)
            idle = 0;
        else
            ++idle;
    }
    // Only an audio thread that stopped rendering is taken for stopped.
    if (idle >= kAudioPolls || !IsAudioProcessingActive())
        processingStarted.store(false, std::memory_order_release);
    return false;
}

void BEngine::SuspendEngine(bool completePreloads)
{
    // A nested suspension only counts: the outermost one has silenced everything.
    if (suspendCount.load(std::memory_order_acquire) >= 1) {
        suspendCount.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    lastStopImmediate = completePreloads;
    // From the audio thread itself no block can begin while it waits, so it does not poll (a
    // poll there would stall the audio thread for 2 s and take it for stopped): it completes
    // here at once.
    bool synced = !jobManager->IsProcessThread() && IsAudioProcessingActive() && AwaitAudioBlock();
    bool counted = false;
    if (synced) {
        suspendFadeDone.wait(0);
        jobManager->scheduleAndWait([this, &counted] {
            suspendCount.fetch_add(1, std::memory_order_acq_rel);
            counted = true;
            fadeOutVoices(*this, -1, false);
        });
        // Without a block since (the stream stopped, or the audio thread hangs) nothing would
        // signal the events: what is left is stopped on the direct path below.
        synced = AwaitAudioSignal(noVoices.event);
        if (synced) {
            processingState.store(kFading, std::memory_order_release);
            synced = AwaitAudioSignal(suspendFadeDone);
        }
    }
    if (!synced) {
        // Through the job manager all the same: here at once without a stream or from the
        // audio thread; an audio thread that is only slow runs it between two blocks, and one
        // that hangs has it run here once the manager's wait times out (its blocks held off).
        jobManager->scheduleAndWait([this, counted] {
            if (!counted)
                suspendCount.fetch_add(1, std::memory_order_acq_rel);
            StopAllVoicesForSlot(-1, true);
            processingState.store(kSuspended, std::memory_order_release);
            noVoices.event.signal();
            suspendFadeDone.signal();
        });
    }
    jobManager->ProcessIsMuted(true);
    clearEffectStates(*this);
    if (completePreloads)
        BStreamingEngine::CompleteDFDPreload(nullptr);
}

bool BEngine::ResumeEngine()
{
    bool resumed = false;
    jobManager->scheduleAndWait([this, &resumed] {
        const int left = suspendCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            processingState.store(kRunning, std::memory_order_release);
            resumed = true;
        } else if (left < 0) {
            suspendCount.store(0, std::memory_order_release); // a resume without its suspension
        }
    });
    if (resumed)
        jobManager->ProcessIsMuted(false);
    return resumed;
}

bool BEngine::isABInterfaceMuted() const
{
    return hostInterface != nullptr && !hostInterface->isAudioRunning();
}

void BEngine::SuspendSlot(int slot)
{
    if (slot < 0 || slot >= kNumSlots)
        return;
    BProgramContainer* container = GetContainer(slot);
    if (container == nullptr)
        return;
    if (container->suspendCount.load(std::memory_order_acquire) >= 1) {
        container->suspendCount.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    RejectPlaybackAndStopAllVoicesForSlot(slot, true);
    // Only the stand-alone application copies the templates' coefficients back: under a host
    // the live objects keep theirs.
    const bool withCoefficients = glueInfo.hostKind == 1;
    forEachProgramOfSlot(*this, slot, [withCoefficients](BProgram& program) {
        if (BInsertBus* bus = program.getFXBus(BInsertBus::kMainBusNumber).first)
            resetBusEffects(*bus, withCoefficients);
        resetSendEffects(program, withCoefficients);
    });
}

void BEngine::RejectPlaybackAndStopAllVoicesForSlot(int slot, bool discardEvents)
{
    BProgramContainer* container = GetContainer(slot);
    if (container == nullptr)
        return;
    bool synced = !jobManager->IsProcessThread() && IsAudioProcessingActive() && AwaitAudioBlock();
    bool counted = false;
    if (synced) {
        // While the count is above 0 slot handling leaves the slot out once its voices have
        // faded; the fading voices end by their fade, so the discard leaves them alone.
        jobManager->scheduleAndWait([this, container, slot, discardEvents, &counted] {
            container->suspendCount.fetch_add(1, std::memory_order_acq_rel);
            counted = true;
            fadeOutVoices(*this, slot, true);
            if (discardEvents)
                DiscardEvents(slot * kProgramsPerSlot, false);
        });
        synced = AwaitAudioSignal(container->playbackEvent);
    }
    if (!synced) {
        jobManager->scheduleAndWait([this, container, slot, discardEvents, counted] {
            if (!counted)
                container->suspendCount.fetch_add(1, std::memory_order_acq_rel);
            StopAllVoicesForSlot(slot, true);
            container->playbackEvent.signal();
            if (discardEvents)
                DiscardEvents(slot * kProgramsPerSlot, true);
        });
    }
}

void BEngine::IO_EngineFullStop(int slot)
{
    if (slot < 0)
        SuspendEngine(false);
    else
        SuspendSlot(slot);
}

void BEngine::IO_ResumeEngineFullStop(int slot)
{
    if (slot < 0) {
        ResumeEngine();
        return;
    }
    if (slot >= kNumSlots)
        return;
    BProgramContainer* container = GetContainer(slot);
    if (container == nullptr)
        return;
    // A resume without a matching stop must not drive the count negative, which would let the
    // next suspension skip stopping the slot.
    int count = container->suspendCount.load(std::memory_order_acquire);
    while (count > 0) {
        if (container->suspendCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
            return;
    }
}

BEngine::AutoSuspend::AutoSuspend(BEngine* engine, int slot) : m_engine(engine), m_slot(slot)
{
    if (m_engine != nullptr)
        m_engine->IO_EngineFullStop(m_slot);
}

BEngine::AutoSuspend::~AutoSuspend()
{
    if (m_engine != nullptr)
        m_engine->IO_ResumeEngineFullStop(m_slot);
}

BEngine::CondAutoSuspend::CondAutoSuspend(BEngine* engine, int slot, bool condition)
    : m_engine(condition ? engine : nullptr), m_slot(slot)
{
    if (m_engine != nullptr)
        m_engine->IO_EngineFullStop(m_slot);
}

BEngine::CondAutoSuspend::~CondAutoSuspend()
{
    if (m_engine != nullptr)
        m_engine->IO_ResumeEngineFullStop(m_slot);
}

// ---- voices ----------------------------------------------------------------------------------

void BEngine::StopAllVoicesForSlot(int slot, bool immediate)
{
    (void)immediate;
    for (BVoice* v = voices.First(); v != nullptr;) {
        BVoice* next = BDoubleChainedArray<BVoice>::Next(v);
        if (slot < 0 || (!v->isPreview && v->programIdx / kProgramsPerSlot == slot))
            StopVoice(v);
        v = next;
    }
    if (bank == nullptr)
        return;
    // Counts of starts made without a voice (StartVoice(programIdx, output)) go as well.
    for (int s = 0; s < kNumSlots; ++s) {
        if (slot >= 0 && s != slot)
            continue;
        BProgramContainer* container = bank->slots[s];
        if (container == nullptr)
            continue;
        const bool wasPlaying = container->activeVoices > 0;
        container->activeVoices = 0;
        if (wasPlaying)
            container->playbackEvent.signal();
    }
}

bool BEngine::StartVoice(int programIdx, int groupOutputId)
{
    BProgramContainer* container = GetContainer(programIdx >= 0 ? programIdx / kProgramsPerSlot : -1);
    if (container == nullptr)
        return false;
    if (container->activeVoices == 0)
        container->playbackEvent.wait(0); // the slot plays from now on
    ++container->activeVoices;
    if (container->suspendCount.load(std::memory_order_acquire) > 0 || IsProcessingSuspended()) {
        StopVoice(programIdx, groupOutputId); // a start that fails
        return false;
    }
    countBusVoice(programIdx, groupOutputId, +1);
    return true;
}

void BEngine::StopVoice(int programIdx, int groupOutputId)
{
    BProgramContainer* container = GetContainer(programIdx >= 0 ? programIdx / kProgramsPerSlot : -1);
    if (container == nullptr)
        return;
    countBusVoice(programIdx, groupOutputId, -1);
    if (container->activeVoices > 0 && --container->activeVoices == 0)
        container->playbackEvent.signal();
}

// ---- MIDI --------------------------------------------------------------------------------------

int BEngine::ExternalNoteProgram(int slot) const noexcept
{
    const BProgramContainer* container = GetContainer(slot);
    if (container == nullptr)
        return -1;
    switch (container->kind) {
    case BProgramContainer::kSingle:
        return slot * kProgramsPerSlot;
    case BProgramContainer::kBank: {
        const int position = container->curProgramChangeNum.load(std::memory_order_relaxed);
        if (container->GetProgram(position) == nullptr)
            return -1;
        return slot * kProgramsPerSlot + position;
    }
    default:
        return -1;
    }
}

void BEngine::ProgramChange(int channel, int number)
{
    if (bank == nullptr || number < 0 || number >= kProgramsPerSlot)
        return;
    for (int s = 0; s < kNumSlots; ++s) {
        BProgramContainer* container = bank->slots[s];
        if (container == nullptr || container->kind != BProgramContainer::kBank)
            continue;
        const int setting = bank->midiChannels[s];
        if (setting == 0 || setting == channel + 1)
            container->curProgramChangeNum.store(static_cast<std::int16_t>(number), std::memory_order_relaxed);
    }
}

void BEngine::NoteOnActivity(int slot, int key, bool strong)
{
    BProgramContainer* container = GetContainer(slot);
    if (container == nullptr)
        return;
    container->previousKey = container->lastKey;
    container->lastKey = key;
    if (strong)
        container->midiActivity = 2;
    else if (container->midiActivity != 2)
        container->midiActivity = 1;
}

// ---- commands on the multi and its slots -------------------------------------------------------

void BEngine::IO_SetProgramIdxEdited(int programIdx)
{
    if (bank != nullptr)
        bank->uiInfo.editedProgramIdx = programIdx >= -1 && programIdx < kNumProgramIndexes ? programIdx : -1;
}

void BEngine::IO_SetSyncToExtTempo(bool sync)
{
    if (bank != nullptr)
        bank->syncToExtTempo = sync;
}

void BEngine::IO_SetMasterTempo(float bpm)
{
    if (bank == nullptr || !std::isfinite(bpm))
        return;
    // Truncated thousandths; the tempo range of the host keeps this far inside int32.
    const double scaled = std::clamp(static_cast<double>(bpm) * 1000.0, 0.0, 2147483647.0);
    bank->masterTempo = static_cast<std::int32_t>(scaled);
}

float BEngine::IO_GetOverallLatencyMS() const
{
    if (bank == nullptr || !(sampleRate > 0.0f))
        return 0.0f;
    const double frames = static_cast<double>(bank->partitionLatency) + static_cast<double>(instrumentLatency);
    return static_cast<float>(frames * 1000.0 / static_cast<double>(sampleRate));
}

int BEngine::IO_ContainerMovePrograms(int slot, int operation, int a, int b)
{
    if (slot >= kNumSlots)
        return kErrBadIndex;
    if (slot >= 0) {
        BProgramContainer* container = GetContainer(slot);
        if (container == nullptr)
            return kErrBadIndex;
        if (container->kind == BProgramContainer::kEmpty)
            return kErrNoObject;
        if (a < 0 || a >= kProgramsPerSlot || b < 0 || b >= kProgramsPerSlot)
            return kErrBadIndex;
        AutoSuspend suspend(this, slot);
        container->MovePrograms(operation, a, b);
        return kOk;
    }
    // A negative slot moves inside every slot that holds instruments, with the engine stopped.
    if (a < 0 || a >= kProgramsPerSlot || b < 0 || b >= kProgramsPerSlot)
        return kErrBadIndex;
    AutoSuspend suspend(this, -1);
    for (BProgramContainer* container : bank->slots)
        if (container != nullptr && container->kind != BProgramContainer::kEmpty)
            container->MovePrograms(operation, a, b);
    return kOk;
}

int BEngine::IO_SetIdxOutputPartition(int slot, int partition)
{
    BProgramContainer* container = GetContainer(slot);
    if (container == nullptr || partition < 0 || partition >= BOutputConfiguration::kMaxPartitions)
        return kErrBadIndex;
    AutoSuspend suspend(this, slot);
    container->ChangeOutputPartition(partition, false);
    return kOk;
}

int BEngine::IO_GetMIDIActivity(int slot)
{
    BProgramContainer* container = GetContainer(slot);
    if (container == nullptr)
        return 0;
    const int activity = container->midiActivity;
    container->midiActivity = 0;
    return activity;
}

namespace {

constexpr int kFlagWords = 96;
constexpr int kFlagBits = kFlagWords * 32;

} // namespace

std::int32_t* BEngine::scriptFlagsFor(int programIdx) noexcept
{
    if (programIdx < 0 || bank == nullptr)
        return nullptr;
    if (programIdx < kNumProgramIndexes) {
        BProgramContainer* container = GetContainer(programIdx / kProgramsPerSlot);
        return container != nullptr ? container->scriptChangedParFlags : nullptr;
    }
    return bank->scriptChangedParFlags;
}

void BEngine::ScriptChangedPar(int programIdx, int bit)
{
    std::int32_t* flags = scriptFlagsFor(programIdx);
    if (flags == nullptr || bit < 0 || bit >= kFlagBits)
        return;
    flags[bit / 32] = static_cast<std::int32_t>(static_cast<std::uint32_t>(flags[bit / 32]) | (1u << (bit % 32)));
    m_asyncParChanged[asyncIndexFor(programIdx)].store(true, std::memory_order_release);
}

bool BEngine::IO_ScriptChangedPar(int programIdx, int bit)
{
    const std::int32_t* flags = scriptFlagsFor(programIdx);
    if (flags == nullptr || bit < 0 || bit >= kFlagBits)
        return false;
    return (static_cast<std::uint32_t>(flags[bit / 32]) >> (bit % 32) & 1u) != 0;
}

bool BEngine::IO_AsyncParChanged(int programIdx)
{
    if (scriptFlagsFor(programIdx) == nullptr)
        return false;
    return m_asyncParChanged[asyncIndexFor(programIdx)].load(std::memory_order_acquire);
}

void BEngine::IO_ResetAsyncParChanged(int programIdx)
{
    if (scriptFlagsFor(programIdx) != nullptr)
        m_asyncParChanged[asyncIndexFor(programIdx)].store(false, std::memory_order_release);
}

void BEngine::IO_ResetScriptChangedParFlags(int programIdx)
{
    std::int32_t* flags = scriptFlagsFor(programIdx);
    if (flags != nullptr)
        std::memset(flags, 0, sizeof(std::int32_t) * kFlagWords);
}

int BEngine::asyncIndexFor(int programIdx) const noexcept
{
    return programIdx < kNumProgramIndexes ? programIdx / kProgramsPerSlot : kNumSlots;
}

int BEngine::IO_GetCurProgramChangeNum(int slot)
{
    const BProgramContainer* container = GetContainer(slot);
    if (container == nullptr || container->kind == BProgramContainer::kEmpty)
        return 0;
    if (container->kind == BProgramContainer::kSingle)
        return -1;
    return container->curProgramChangeNum.load(std::memory_order_relaxed);
}

void BEngine::IO_SetCurProgramChangeNum(int slot, int number)
{
    BProgramContainer* container = GetContainer(slot);
    if (container == nullptr || container->kind != BProgramContainer::kBank || number < 0 || number >= kProgramsPerSlot)
        return;
    container->curProgramChangeNum.store(static_cast<std::int16_t>(number), std::memory_order_relaxed);
}

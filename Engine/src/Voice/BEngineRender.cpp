// Voice rendering on the audio thread and the render workers: the render stack, the worker
// procedure, the wake-up protocol, the per-voice render step and the delayed release of a voice.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BHeapMem.h"
#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Misc/BExtMod.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Support/EightSlots.h"
#include "gp/FloatEnv.h"
#include "platform/Clock.h"
#include "platform/MemoryLock.h"
#include "platform/RealtimeScope.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Marks a thread whose stack pages are locked (kept under BEngine::tlsKey).
constexpr std::uintptr_t kStackLockedMarker = 1072038308;
constexpr std::size_t kLockedStackBytes = 64 * 1024;
// Modulators step once per this many frames.
constexpr int kFramesPerTick = 32;
constexpr float kReleaseFadeMs = 10.0f;
constexpr int kMaxRenderChannels = 128;

inline void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

inline double nowMs() noexcept
{
    return static_cast<double>(platform::Clock::nowNanoseconds()) * 1e-6;
}

inline BVoice* stackVoice(std::uint64_t word) noexcept
{
    return reinterpret_cast<BVoice*>(static_cast<std::uintptr_t>(word & BEngine::kRenderStackAddressMask));
}

inline std::uint64_t stackLink(BVoice* voice) noexcept
{
    BVoice* next = std::atomic_ref<BVoice*>(voice->renderNext).load(std::memory_order_relaxed);
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(next)) & BEngine::kRenderStackAddressMask;
}

// The top after a pop: the tag of `head` plus one (wrapping in its 16 bits) and `next`.
inline std::uint64_t popped(std::uint64_t head, std::uint64_t next) noexcept
{
    return (((head >> 48) + 1) << 48) | next;
}

// Touches and locks the stack pages a render thread's frames live in; noinline so that the
// array is below the caller's frame.
[[gnu::noinline]] void touchAndLockStack() noexcept
{
    volatile std::uint8_t area[kLockedStackBytes];
    for (std::size_t i = 0; i < kLockedStackBytes; i += 4096)
        area[i] = 0;
    BHeapMem::DoVMLock(const_cast<std::uint8_t*>(area), kLockedStackBytes);
}

inline void setFlag(bool& flag) noexcept
{
    std::atomic_ref<bool>(flag).store(true, std::memory_order_relaxed);
}

} // namespace

// ---- render stack and done marks -----------------------------------------------------------------

void BEngine::PushRenderVoice(BVoice* voice) noexcept
{
    if (voice == nullptr)
        return;
    const std::uint64_t head = renderStack.load(std::memory_order_relaxed);
    std::atomic_ref<BVoice*>(voice->renderNext).store(stackVoice(head), std::memory_order_relaxed);
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(voice));
    renderStack.store((head & ~kRenderStackAddressMask) | (address & kRenderStackAddressMask), std::memory_order_release);
}

bool BEngine::IsVoiceRendered(const BVoice& voice) noexcept
{
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(voice.renderDone)).load(std::memory_order_acquire) !=
           0;
}

void BEngine::SetVoiceRendered(BVoice& voice, bool done) noexcept
{
    std::atomic_ref<std::int32_t>(voice.renderDone).store(done ? 1 : 0, std::memory_order_release);
}

double BEngine::loadDenominator() const noexcept
{
    if (cpuLoadDenominator > 0.0)
        return cpuLoadDenominator;
    return blockDurationMS > 0.0 ? blockDurationMS : 1.0;
}

void BEngine::addRawCPU(float& figure, double dt) noexcept
{
    std::atomic_ref<float> raw(figure);
    float old = raw.load(std::memory_order_relaxed);
    float next = 0.0f;
    do {
        next = old < 0.0f ? static_cast<float>(dt) : old + static_cast<float>(dt);
    } while (!raw.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

void BEngine::LockRenderThreadStack() noexcept
{
    if (!BHeapMem::pageLockingAvailable || !tlsKey.valid())
        return;
    if (reinterpret_cast<std::uintptr_t>(tlsKey.get()) == kStackLockedMarker)
        return;
    tlsKey.set(reinterpret_cast<void*>(kStackLockedMarker));
    touchAndLockStack();
}

// ---- workers -------------------------------------------------------------------------------------

void BEngine::WakeRenderThread(int index) noexcept
{
    wakeRenderThread(index);
}

bool BEngine::wakeRenderThread(int index) noexcept
{
    if (index < 0 || index >= EngineConfig::kMaxRenderThreads)
        return false;
    RenderWake& wake = m_renderWake[index];
    std::int32_t count = wake.waitCounter.load(std::memory_order_acquire);
    // A negative count is a wake-up the worker has not taken yet: it stays pending.
    while (count >= 0) {
        if (wake.waitCounter.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
            wake.semaphore.post();
            return true;
        }
        cpuPause();
    }
    return false;
}

void BEngine::WakeAuxProcessThreads(int count)
{
    const int last = std::min(count, EngineConfig::kMaxRenderThreads) - 1;
    for (int i = 1; i <= last; ++i) {
        // Counted before the post, so the worker cannot count down first.
        m_phaseWorkers.fetch_add(1, std::memory_order_acq_rel);
        if (!wakeRenderThread(i))
            m_phaseWorkers.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void BEngine::WaitForAuxProcessThreads() noexcept
{
    while (m_phaseWorkers.load(std::memory_order_acquire) > 0)
        cpuPause();
}

void BEngine::AuxProcessThreadProc(int thread)
{
    if (thread < 1 || thread >= EngineConfig::kMaxRenderThreads)
        return;
    LockRenderThreadStack();
    // Flush-to-zero and denormals-are-zero, as on the audio thread; they stay set.
    OV::GP::FloatEnvReset();
    RenderWake& wake = m_renderWake[thread];
    RenderThreadTiming& times = threadTiming[thread];
    bool firstWake = true;
    for (;;) {
        wake.waitCounter.fetch_add(1, std::memory_order_acq_rel);
        wake.semaphore.wait();
        const std::int32_t mode = m_workerMode.load(std::memory_order_acquire);
        if (firstWake) {
            firstWake = false;
            if (mode == kWorkerModeLeave)
                return;
            if (m_schedPropertiesKnown.load(std::memory_order_acquire))
                audioThreadSchedProperties.SetToCurrentThread();
        }
        // The phases are audio work: the test build aborts on any heap call or wait inside.
        switch (mode) {
        case kWorkerModeRenderVoices: {
            platform::RealtimeScope realtime;
            times.voiceStart = nowMs();
            RenderVoices(thread);
            times.voiceEnd = nowMs();
            m_phaseWorkers.fetch_sub(1, std::memory_order_acq_rel);
            break;
        }
        case kWorkerModeHandleSlots: {
            platform::RealtimeScope realtime;
            times.slotStart = nowMs();
            HandleSlots(thread);
            times.slotEnd = nowMs();
            m_phaseWorkers.fetch_sub(1, std::memory_order_acq_rel);
            break;
        }
        case kWorkerModeLeave:
            return;
        default:
            break;
        }
    }
}

// ---- rendering -----------------------------------------------------------------------------------

void BEngine::RenderVoices(int thread)
{
    bool firstVoice = true;
    if (thread < 0) {
        // A block of several sinc voices fetches their sources ahead; a lone voice, a Lagrange
        // one on top and long blocks render as they always have.
        const std::int64_t frames = blockLength;
        if (frames > 0 && frames <= kMaxAheadFrames && !cpuProfiling && HasRenderMemory(0)) {
            const BVoice* top = stackVoice(renderStack.load(std::memory_order_relaxed));
            if (top != nullptr && top->interpUp != nullptr && top->renderNext != nullptr) {
                renderFetchingAhead(static_cast<int>(frames));
                return;
            }
        }
        // The only consumer: nobody else pops, so plain stores suffice.
        for (;;) {
            const std::uint64_t head = renderStack.load(std::memory_order_relaxed);
            BVoice* voice = stackVoice(head);
            if (voice == nullptr)
                return;
            const std::uint64_t next = stackLink(voice);
            renderStack.store(popped(head, next), std::memory_order_relaxed);
            RenderVoice(voice, 0, firstVoice);
        }
    }
    std::uint64_t head = renderStack.load(std::memory_order_acquire);
    while (BVoice* voice = stackVoice(head)) {
        const std::uint64_t next = stackLink(voice);
        if (renderStack.compare_exchange_weak(head, popped(head, next), std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
            RenderVoice(voice, thread, firstVoice);
            head = renderStack.load(std::memory_order_acquire);
        }
    }
    if (thread == 0)
        WaitForAuxProcessThreads();
}

bool BEngine::fetchesAhead(const BVoice& voice, int blockFrames) noexcept
{
    const BSample* sample = voice.sample;
    if (voice.interpUp == nullptr || sample == nullptr || voice.pcmCache == nullptr || voice.pcmCache->noData ||
        voice.isPreview || voice.state == BVoice::kEnding || static_cast<std::int64_t>(voice.startFrame) >= blockFrames ||
        sample->numChannels < 1 || sample->numChannels > 2 || !sample->IsAudioLoaded() ||
        sample->IsStreamedFromDisk() || eight_slots::AnySet(voice.objects + BVoice::kFirstFXSlot))
        return false;
    if (!voice.noMachine)
        if (const BSoundObj* source = voice.objects[BVoice::kSourceSlot]; source != nullptr && source->AsMachine())
            return false;
    // The modulators run after the fetch: none may write what the fetch reads.
    const std::uint64_t mask = voice.RenderModMask(renderTimeStamps[0].sampleClock);
    for (std::uint64_t left = mask; left != 0; left &= left - 1) {
        BContMod* mod = voice.objects[std::countr_zero(left)]->AsContMod();
        if (mod == nullptr)
            continue;
        if ((mod->KindBits() & (BContMod::kKindFollower | BContMod::kKindZoneEnvelope)) != 0)
            return false;
        for (int j = 0, n = mod->GetNumTargets(); j < n; ++j) {
            const BModTargetWithParser* target = mod->GetTarget(j);
            if (target == nullptr)
                continue;
            switch (target->targetId) {
            case BModTargetBase::targetPitch:
            case BModTargetBase::targetLoopStart:
            case BModTargetBase::targetLoopLength:
            case BModTargetBase::targetPlayPos:
                return false;
            default:
                break;
            }
        }
    }
    return true;
}

void BEngine::renderFetchingAhead(int frames)
{
    AheadRuns& runs = *static_cast<AheadRuns*>(FetchAheadArea());
    BProcessData& data = m_processData[0];
    const int blockFrames = std::min(frames, kBufferFrames);
    float* const kept[2] = {voiceBuffers[0][0], voiceBuffers[0][1]};
    bool firstVoice = true;
    for (int run = 0;; run = std::min(run + 1, kKeptRuns)) {
        // The next run: the voices from the top of the stack up to `last`, of which `count` fetch
        // ahead, each into its channels' share of the area.
        BVoice* last = nullptr;
        int count = 0;
        int used = 0;
        std::uint64_t* const keys = runs.keys[run];
        bool repeats = run < kKeptRuns;
        for (BVoice* voice = stackVoice(renderStack.load(std::memory_order_relaxed)); voice != nullptr;
             voice = stackVoice(stackLink(voice))) {
            if (fetchesAhead(*voice, blockFrames)) {
                const int channels = voice->sample->numChannels;
                // Each channel from a cache line of its own.
                const int span = (blockFrames - static_cast<int>(voice->startFrame) + 15) & ~15;
                if (count == kMaxAheadVoices || used + channels * span > kAheadFloats)
                    break;
                AheadVoice& entry = runs.voices[count];
                entry.voice = voice;
                entry.channels[0] = runs.frames + used;
                entry.channels[1] = channels == 2 ? runs.frames + used + span : kept[1];
                used += channels * span;
                // By shape and table, then step: voices of one step read the same kernel rows.
                const BPCMCache::SincShapeMemo& shape = voice->pcmCache->sincShape;
                const auto table = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(shape.table) >> 6);
                const std::uint64_t key = (static_cast<std::uint64_t>(shape.fmax * 64 + shape.gmax) & 0xFFFFFu) << 44 |
                                          (table & 0xFFFu) << 32 | std::bit_cast<std::uint32_t>(shape.step);
                repeats = repeats && keys[count] == key;
                keys[count++] = key;
            }
            last = voice;
        }
        if (last == nullptr)
            return;
        // The fetches, by kernel and step (stable), with the pitch hand-over of an unmodulated voice.
        if (count > 1) {
            std::uint16_t* order = runs.order[run];
            if (!repeats || runs.counts[run] != count) {
                runs.counts[run] = count;
                for (int k = 0; k < count; ++k)
                    order[k] = static_cast<std::uint16_t>(k);
                std::sort(order, order + count, [keys](std::uint16_t a, std::uint16_t b) {
                    return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
                });
            }
            const PitchHandOver pitch = pitchHandOver[0];
            for (int i = 0; i < count; ++i) {
                AheadVoice& entry = runs.voices[order[i]];
                voiceBuffers[0][0] = entry.channels[0];
                voiceBuffers[0][1] = entry.channels[1];
                pitchHandOver[0] = PitchHandOver{};
                BVoice& voice = *entry.voice;
                entry.read = GetBlockSampler(data, &voice, nullptr, nullptr,
                                             blockFrames - static_cast<int>(voice.startFrame));
            }
            pitchHandOver[0] = pitch;
            voiceBuffers[0][0] = kept[0];
            voiceBuffers[0][1] = kept[1];
        } else {
            runs.counts[run] = 0;
        }
        // The voices in the stack's order, the fetched ones from their areas.
        int next = 0;
        for (;;) {
            const std::uint64_t head = renderStack.load(std::memory_order_relaxed);
            BVoice* voice = stackVoice(head);
            renderStack.store(popped(head, stackLink(voice)), std::memory_order_relaxed);
            if (count > 1 && next < count && runs.voices[next].voice == voice) {
                const AheadVoice& entry = runs.voices[next++];
                voiceBuffers[0][0] = entry.channels[0];
                voiceBuffers[0][1] = entry.channels[1];
                sourceFetched = true;
                sourceFetchedRead = entry.read;
                RenderVoice(voice, 0, firstVoice);
                sourceFetched = false;
                voiceBuffers[0][0] = kept[0];
                voiceBuffers[0][1] = kept[1];
            } else {
                RenderVoice(voice, 0, firstVoice);
            }
            if (voice == last)
                break;
        }
    }
}

void BEngine::RenderVoice(BVoice* voice, int thread, bool& firstVoice)
{
    if (voice == nullptr)
        return;
    firstVoice = false;
    const int t = std::clamp(thread, 0, EngineConfig::kMaxRenderThreads - 1);
    const int frames = static_cast<int>(std::clamp<std::int64_t>(blockLength, 0, EngineConfig::kMaxBlockFrames));
    // Only the first renderChannels pointers are read; they are cleared below once it is known
    // (clearing all 128 cost more than the rest of this step).
    float* channels[kMaxRenderChannels];
    bool overwrite = true;
    voice->renderChannels = 0;
    int pointed = 0;

    const int slotIndex = voice->programIdx >= 0 ? voice->programIdx / kProgramsPerSlot : -1;
    // GetContainer's test in line: asked for every voice in every block.
    BProgramContainer* slot =
        bank != nullptr && slotIndex >= 0 && slotIndex < BBank::kNumSlots ? bank->slots[slotIndex] : nullptr;
    const std::int32_t target = voice->output;
    const bool toPartition = target >= 0 && target < BOutputConfiguration::kMaxPartitions;
    if (toPartition && bank != nullptr) {
        BOutputConfiguration& config = bank->outputConfiguration;
        const int first = config.GetFirstChannel(target);
        const int count = first < 0 ? 0
                                    : std::min<int>({config.partitions[target].numChannels, kMaxRenderChannels,
                                                     BBank::kNumOutputChannels - first});
        BMultiChannelProcessBuffer* copies = bank->channelBuffers[t];
        if (count > 0) {
            overwrite = copies[first].validFrames <= 0;
            for (int c = 0; c < count; ++c) {
                channels[c] = copies[first + c].GetChannel(0);
                copies[first + c].validFrames = frames;
            }
            pointed = count;
            voice->renderChannels = count;
            setFlag(bank->partitionActive[target]);
        }
    } else {
        if (slot != nullptr)
            setFlag(slot->hasSignal);
        BProgram* program = voice->program != nullptr ? voice->program : GetProgram(voice->programIdx);
        BInsertBus* main = program != nullptr ? program->mainBus : nullptr;
        BInsertBus* destination = main;
        if (program != nullptr && target >= 1024)
            destination = target - 1024 < BProgram::kNumInsertBuses ? program->insertBuses[target - 1024] : nullptr;
        if (destination != nullptr && main != nullptr && t < destination->mixBuffers.Count()) {
            BMultiChannelProcessBuffer& copy = destination->mixBuffers[t];
            voice->renderChannels = std::min(main->GetNumChannelsFXIn(), kMaxRenderChannels);
            // One pointer per channel of the slot's partition, but never past the copy's own
            // channels: a wider partition than bus would address memory beyond the buffer.
            int width = voice->renderChannels;
            if (slot != nullptr && bank != nullptr) {
                const int p = std::clamp<int>(slot->outputPartition, 0, BOutputConfiguration::kMaxPartitions - 1);
                width = std::min<int>(width, bank->outputConfiguration.partitions[p].numChannels);
            }
            for (int c = 0; c < width; ++c)
                channels[c] = copy.GetChannel(c);
            pointed = std::max(width, 0);
            overwrite = copy.validFrames <= 0;
            copy.validFrames = frames;
        }
    }
    for (int c = pointed; c < voice->renderChannels; ++c)
        channels[c] = nullptr;
    voice->sentToSendFX = false;

    const bool profiling = CPUProfilingEnabled(true);
    const double start = profiling ? nowMs() : 0.0;
    ProcessVoice(m_processData[t], renderTimeStamps[t], channels, voice, frames, overwrite);
    if (profiling && slot != nullptr && slot->kind != BProgramContainer::kEmpty)
        addRawCPU(slot->currentLoad, (nowMs() - start) / loadDenominator());

    BDSPTimeStamp& stamp = renderTimeStamps[t];
    if (++stamp.renderSerial == 0)
        stamp.renderSerial = 1;

    // Play position for the UI: the previewed sample, or else the edited zone of the selected
    // instrument, from the sample's end when the voice plays backwards.
    const bool previewPlays = previewState.load(std::memory_order_relaxed) == kPreviewPlaying;
    bool shown = false;
    if (previewPlays)
        shown = voice->sample != nullptr && voice->sample == previewSample;
    else if (bank != nullptr && voice->program != nullptr && voice->programIdx == bank->uiInfo.editedProgramIdx)
        shown = voice->zoneIdx >= 0 && voice->zoneIdx == voice->program->uiInfo.masterZoneIdx;
    if (shown) {
        double position = voice->playbackPosition.AsDouble();
        if (voice->playDirection < 0)
            position = static_cast<double>(BSample::GetNumFramesChecked(voice->sample, false)) - position;
        const auto mine = static_cast<std::int32_t>(std::clamp(position, 0.0, static_cast<double>(INT_MAX)));
        std::atomic_ref<std::int32_t> shownPosition(previewPlayPosition);
        std::int32_t sofar = shownPosition.load(std::memory_order_relaxed);
        for (;;) {
            const std::int32_t current = sofar > 0 ? sofar : INT_MAX;
            if (mine >= current)
                break;
            if (shownPosition.compare_exchange_weak(sofar, mine, std::memory_order_relaxed))
                break;
        }
    }

    if (toPartition && voice->sentToSendFX && slot != nullptr)
        setFlag(slot->hasSignal);

    // A finished volume envelope ends the voice, unless its effects still sound.
    const std::uint64_t modMask = voice->RenderModMask(stamp.sampleClock);
    voice->DropRenderModMask();
    for (std::uint64_t left = modMask; left != 0; left &= left - 1) {
        const BContMod* mod = voice->objects[std::countr_zero(left)]->AsContMod();
        if (mod != nullptr && mod->IsFinished() && (mod->IsEnvelope() || mod->IsZoneLevelEnv()) &&
            mod->AnyTargetIsVolume()) {
            voice->envelopeEnded = true;
            if (!voice->effectsStillSound)
                voice->state = BVoice::kEnding;
            break;
        }
    }
    if (voice->state == BVoice::kEnding)
        voice->stopRequest = true;
    ++voice->renderedBlocks;
    SetVoiceRendered(*voice, true);
}

// ---- delayed release -----------------------------------------------------------------------------

void BEngine::DoTerminateVoice(BVoice* voice)
{
    if (voice == nullptr)
        return;
    const int d = voice->terminationCountdown;
    const int tick = (d - voice->inBlockStartOffset) / kFramesPerTick;

    // 1. The release-velocity source takes the key's release velocity from the release's tick on.
    const float velocity = static_cast<float>(std::max(voice->releaseVelocity, 0)) / 127.0f;
    for (int m = 0; m < BVoice::kNumModSlots; ++m) {
        BContMod* mod = voice->objects[m] != nullptr ? voice->objects[m]->AsContMod() : nullptr;
        if (mod == nullptr || mod->classId != BContMod::kClassExtVelocity)
            continue;
        mod->targetValue = velocity;
        mod->pendingChunk = d / kFramesPerTick;
        if (d < kFramesPerTick)
            mod->value = velocity;
        mod->settled = false;
        mod->DropHeld();
        if (auto* ext = dynamic_cast<BExtMod*>(mod))
            ext->Schedule(velocity, d / kFramesPerTick);
    }

    // 2., 3. The key is up; an until-release loop is left (backwards in an alternating loop that
    // plays in reverse).
    voice->keyDown = false;
    voice->released = true;
    const BLoop* current = voice->loopSet != nullptr && voice->activeLoop >= 0 && voice->activeLoop < BLoopSet::kNumLoops
                               ? voice->loopSet->GetLoop(voice->activeLoop)
                               : nullptr;
    if (current != nullptr && (current->GetLoopMode() & ~BLoop::eLoopAlternatingFlag) == BLoop::eLoopUntilRelease) {
        const bool alternating = current->alternating || (current->GetLoopMode() & BLoop::eLoopAlternatingFlag) != 0;
        voice->leaveLoop = alternating && voice->playDirection < 0 ? BVoice::kLeaveLoopBackwards : BVoice::kLeaveLoop;
    }

    // 4. The playback machine hears the release.
    if (!voice->noMachine)
        if (BSoundObj* source = voice->objects[BVoice::kSourceSlot]; source != nullptr)
            if (BMachineBase* machine = source->AsMachine())
                machine->KeyReleased();

    // 5. Every modulator hears it; an envelope shared by the group's voices is released once,
    // through the first voice that holds the same shared state.
    bool volumeEnvelope = false;
    for (int m = 0; m < BVoice::kNumModSlots; ++m) {
        BContMod* mod = voice->objects[m] != nullptr ? voice->objects[m]->AsContMod() : nullptr;
        if (mod == nullptr)
            continue;
        mod->RefreshTargets();
        BContMod* owner = mod;
        if (mod->shared && mod->sharedState != nullptr) {
            for (BVoice* other = voices.First(); other != nullptr; other = BDoubleChainedArray<BVoice>::Next(other)) {
                if (other->programIdx != voice->programIdx || other->groupIdx != voice->groupIdx)
                    continue;
                BContMod* theirs = other->objects[m] != nullptr ? other->objects[m]->AsContMod() : nullptr;
                if (theirs != nullptr && theirs->sharedState == mod->sharedState) {
                    owner = theirs;
                    break;
                }
            }
        }
        owner->Terminate(tick);
        if ((mod->IsEnvelope() || mod->IsZoneLevelEnv()) && mod->AnyTargetIsVolume() && !mod->bypass)
            volumeEnvelope = true;
    }
    // 6. A volume envelope ends the voice by its release.
    if (volumeEnvelope)
        return;

    // 7. Without one the loops decide: a one-shot loop plays out, an endless until-end loop
    // would never end and is faded like a voice without loops.
    if (voice->loopSet != nullptr) {
        for (int i = 0; i < BLoopSet::kNumLoops; ++i) {
            const BLoop& loop = voice->loopSet->loops[i];
            const std::int32_t mode = loop.GetLoopMode() & ~BLoop::eLoopAlternatingFlag;
            if (mode == BLoop::eLoopOneShot)
                return;
            if (mode < BLoop::eLoopUntilEnd || mode == BLoop::eLoopUntilRelease || loop.loopCount != 0)
                continue;
            break;
        }
    }

    // 8. A faded stop from the release's frame on.
    if (voice->state == BVoice::kEnding)
        return;
    voice->state = BVoice::kFadingOut;
    voice->fadeStartOffset = d - voice->inBlockStartOffset;
    voice->fadeMs = kReleaseFadeMs;
    voice->endAfterFade = true;
    voice->stopPosition = -1;
    voice->fadeStopRequested = true;
}

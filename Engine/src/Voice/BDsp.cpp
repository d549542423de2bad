// The voice render pipeline: one voice for one sub-block, from its start offset through the
// modulators, the source block and the effects before the amplifier to the amplifier and the mix
// into the destination the engine chose.

#include "Engine/Voice/BDsp.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/EnvFollow/BEnvFollowA.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Support/EightSlots.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr int kMaxDestinationChannels = 128;
constexpr int kControlPeriod = 32;

// Source modes of a machine (its sourceMode byte, the group's source mode).
enum SourceMode : int {
    kModeTone = 1,
    kModeWavetable = 2,
    kModeTimeMachine = 3,
    kModeDFD = 4,
    kModeBeat = 5,
    kModeTimeMachine2 = 6,
    kModeS1200 = 7,
    kModeMP60 = 8,
    kModeTimeMachinePro = 9,
};

void clearChannels(float* const* channels, int count, int frames) noexcept
{
    for (int c = 0; c < count; ++c)
        if (channels[c] != nullptr)
            std::memset(channels[c], 0, static_cast<std::size_t>(frames) * sizeof(float));
}

double nowMs() noexcept
{
    return static_cast<double>(platform::Clock::nowNanoseconds()) * 1e-6;
}

// The modulation buffer of `target` when the voice being rendered wrote it, else null.
const float* currentModBuffer(BModBufferManager* manager, const BDSPTimeStamp& stamp, int target) noexcept
{
    if (manager == nullptr)
        return nullptr;
    const BModBufferManager::Entry* entry =
        manager->Current(BModBufferManager::Key(target, 0), static_cast<std::int32_t>(stamp.renderSerial));
    return entry != nullptr ? entry->buffer : nullptr;
}

} // namespace

void BDsp::ProcessVoice(BProcessData& data, BDSPTimeStamp& stamp, float** channels, BVoice* voice, int frames,
                        bool overwrite)
{
    if (voice == nullptr || frames <= 0)
        return;
    const int t = data.threadIndex;
    const int blockFrames = std::min(frames, kBufferFrames);
    const int destCount = channels != nullptr ? std::clamp(voice->renderChannels, 0, kMaxDestinationChannels) : 0;
    BSample* sample = voice->sample;

    // 1. Nothing to render in this sub-block: the voice starts later, or its sample is still
    //    loading (it waits where it is). A thread without render memory cannot render at all.
    const auto offset = static_cast<std::int64_t>(voice->startFrame);
    if (offset >= blockFrames || sample == nullptr || !sample->IsAudioLoaded() || !HasRenderMemory(t)) {
        if (overwrite)
            clearChannels(channels, destCount, blockFrames);
        voice->startFrame = offset >= blockFrames ? static_cast<std::uint32_t>(offset - blockFrames) : 0u;
        voice->inBlockStartOffset = 0;
        return;
    }

    // 2. The frames before the voice begins stay untouched (cleared for the first writer).
    const int start = static_cast<int>(offset);
    voice->inBlockStartOffset = start;
    // Only the voice's width of pointers and flags is read (the amplifier's too, without
    // destination channels); clearing all 128 cost more than the stage.
    const int width = std::clamp(voice->renderChannels, 0, kMaxDestinationChannels);
    float* destination[kMaxDestinationChannels];
    // Written flags, cleared with the pointers: only the first writer consults them.
    bool written[kMaxDestinationChannels];
    for (int c = 0; c < width; ++c) {
        destination[c] = nullptr;
        written[c] = false;
        if (c < destCount && channels[c] != nullptr) {
            if (overwrite && start > 0)
                std::memset(channels[c], 0, static_cast<std::size_t>(start) * sizeof(float));
            destination[c] = channels[c] + start;
        }
    }
    const int n = blockFrames - start;

    // 3. Plain sampler or the group's machine.
    BSoundObj* source = voice->objects[BVoice::kSourceSlot];
    BMachineBase* machine = source != nullptr ? source->AsMachine() : nullptr;
    // A time machine pro without a stretch slot is not played as the sampler: it renders silence
    // and ends the voice.
    bool sampler = machine == nullptr || voice->noMachine || (!machine->IsUseable() && !machine->IsTimeMachine3());
    if (voice->isPreview && !voice->previewThroughMachine)
        sampler = true;
    if (t >= 0 && t < kMaxThreads)
        zoneEnvelopeSpeed[t] = ZoneEnvelopeSpeed{};

    // 4. Modulators, in the group's execution order (into a fresh modulation buffer manager).
    BModBufferManager* modBuffers = ModBufferManager(t);
    bool followerRan = false;
    if (!voice->isPreview)
        followerRan = RunModulators(data, stamp, *voice, n, sampler);

    // 5. Pitch: the later stages run on the control phase the sub-block started with, the send
    //    feeds among the effects too (they read it from the voice); it moves on at the end.
    const int phase = voice->controlPhase;
    ComputePitchRatio(t, *voice, stamp, n, phase, sampler);

    // 6. Sample start, once per voice: the call only when it has not been applied (it sets the
    //    flag itself).
    if (!voice->sampleStartApplied)
        ModulateSampleStart(t, *voice, stamp);

    // 7. Source CPU time.
    const bool profiling = CPUProfilingEnabled(false);
    const double sourceStart = profiling ? nowMs() : 0.0;

    // 8. Source block into the thread's voice buffers, n frames from frame 0.
    const int sampleChannels = std::clamp<int>(sample->numChannels, 0, kNumVoiceBuffers);
    voice->effectsStillSound = false;
    if (voice->state == BVoice::kEnding) {
        voice->signalBeforeAmp = false;
        for (int c = 0; c < sampleChannels; ++c)
            std::memset(voiceBuffers[t][c], 0, static_cast<std::size_t>(kBufferFrames) * sizeof(float));
    } else if (sampler && sourceFetched) {
        // Fetched ahead by the engine: GetBlockSampler would only answer the read, without
        // looking at the loop modulation.
        voice->signalBeforeAmp = true;
        if (!sourceFetchedRead)
            DFDError(*voice);
    } else {
        voice->signalBeforeAmp = true;
        const bool streamed = sample->IsStreamedFromDisk();
        const float* loopStartMod =
            streamed ? nullptr : currentModBuffer(modBuffers, stamp, BModTargetBase::targetLoopStart);
        const float* loopLengthMod =
            streamed ? nullptr : currentModBuffer(modBuffers, stamp, BModTargetBase::targetLoopLength);
        if (sampler) {
            if (!GetBlockSampler(data, voice, loopStartMod, loopLengthMod, n))
                DFDError(*voice);
        } else {
            switch (machine->sourceMode) {
            case kModeTone:
            case kModeTimeMachine:
            case kModeTimeMachine2:
                GetBlockMachine(data, stamp, voice, n);
                break;
            case kModeWavetable:
                GetBlockWavetable(data, stamp, voice, n);
                break;
            case kModeBeat:
                GetBlockSlice(data, stamp, voice, n);
                break;
            case kModeS1200:
            case kModeMP60:
                GetBlockVintage(data, loopStartMod, loopLengthMod, voice, n);
                break;
            case kModeTimeMachinePro:
                GetBlockTimeMachine3(data, stamp, voice, n);
                break;
            case kModeDFD:
            default:
                // Nothing is fetched: the voice buffers keep what they hold.
                break;
            }
        }
    }

    // 9. The source's share of the sub-block, per group; the engine folds it after the block.
    if (profiling && voice->group != nullptr) {
        const double budget = renderBudgetMs > 0.0 ? renderBudgetMs : 1000.0 * blockFrames / GetRenderSampleRate();
        const auto share = static_cast<float>((nowMs() - sourceStart) / budget);
        std::atomic_ref<float> total(voice->group->sourceCPUShare);
        float old = total.load(std::memory_order_relaxed);
        while (!total.compare_exchange_weak(old, old == -1.0f ? share : old + share, std::memory_order_relaxed)) {
        }
        RemindGroup(kReminderCPU, t, voice->group);
    }

    // 10. Envelope followers hear the raw source (their values of stage 4 came from earlier blocks).
    if (followerRan)
        for (int m = 0; m < BVoice::kNumModSlots; ++m) {
            BContMod* mod = voice->objects[m] != nullptr ? voice->objects[m]->AsContMod() : nullptr;
            if (mod != nullptr && !mod->bypass && mod->IsValid() && mod->IsEnvFollower())
                static_cast<BEnvFollowA*>(mod)->SetAudioIn(voiceBuffers[t][0], n);
        }

    // 11. Effects before the amplifier; they may change the channel count.
    //     Most voices run none: the one test of their slots answers without the chain's set-up
    //     (without an effect the chain returns the channel count, already within the buffers),
    //     and here without the call that asks it.
    int voiceChannels = sampleChannels;
    if (!voice->isPreview && eight_slots::AnySet(voice->objects + BVoice::kFirstFXSlot) && RunsVoiceEfx(*voice, true))
        voiceChannels = HandleVoiceEfx(data, stamp, *voice, n, sampleChannels, true,
                                       voice->program != nullptr ? &voice->program->fxReadOuts.groupFX : nullptr);

    // 12. Amplifier and output stage.
    AmplifyAndRoute(data, stamp, *voice, n, voiceChannels, overwrite, destination, written, phase);

    // 13. The start offset and the sub-block's control phase are used up; the first writer
    //     leaves no channel it did not write stale.
    voice->startFrame = 0;
    voice->controlPhase = static_cast<std::int32_t>((phase + n) % kControlPeriod);
    if (overwrite)
        for (int c = 0; c < destCount; ++c)
            if (!written[c] && destination[c] != nullptr)
                std::memset(destination[c], 0, static_cast<std::size_t>(n) * sizeof(float));
}

// The preview of a sample from the browser: the preview voice that answers the main thread's
// start and stop requests, and the release of a preview sample that no longer plays.
#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"

#include <algorithm>
#include <cmath>

void BEngine::HandlePreviewRequests() noexcept
{
    HandlePreviewVoice();
}

void BEngine::IO_StopPreview(bool wait)
{
    if (IsProcessingSuspended())
        return;
    if (!wait) {
        std::int32_t playing = kPreviewPlaying;
        previewState.compare_exchange_strong(playing, kPreviewStopRequested, std::memory_order_acq_rel);
        return;
    }
    // Asked again until the preview has answered. The answer is the state leaving 2 and 5; a
    // suspension that starts meanwhile does not keep the loop going, since the answer comes
    // within the job.
    do {
        jobManager->scheduleAndWait([this] {
            std::int32_t playing = kPreviewPlaying;
            previewState.compare_exchange_strong(playing, kPreviewStopRequested, std::memory_order_acq_rel);
            HandlePreviewRequests();
        });
    } while (previewState.load(std::memory_order_acquire) > kPreviewLoaded);
}

void BEngine::IO_ClearPreviewSample()
{
    std::int32_t loaded = kPreviewLoaded;
    if (previewState.load(std::memory_order_acquire) != loaded)
        return;
    if (previewZone != nullptr)
        BSamplePool::ClearSample(*previewZone);
    previewSample = nullptr;
    previewState.compare_exchange_strong(loaded, kPreviewIdle, std::memory_order_acq_rel);
}

void BEngine::releasePreviewOnShutdown()
{
    if (!IsProcessingSuspended()) {
        do {
            jobManager->scheduleAndWait([this] {
                std::int32_t playing = kPreviewPlaying;
                previewState.compare_exchange_strong(playing, kPreviewStopRequested, std::memory_order_acq_rel);
                HandlePreviewRequests();
            });
        } while (!IsProcessingSuspended() && previewState.load(std::memory_order_acquire) > kPreviewLoaded);
    }
    IO_ClearPreviewSample();
}

void BEngine::HandlePreviewVoice()
{
    std::int32_t state = previewState.load(std::memory_order_acquire);
    if (state == kPreviewStartRequested || state == kPreviewStartRequestedAgain) {
        BSample* sample = previewSample;
        if (sample == nullptr || !sample->IsAudioLoaded()) {
            previewState.compare_exchange_strong(state, kPreviewIdle, std::memory_order_acq_rel);
            return;
        }
        BVoice* voice = voices.Insert(nullptr);
        if (voice == nullptr) {
            previewState.compare_exchange_strong(state, kPreviewIdle, std::memory_order_acq_rel);
            return;
        }
        voice->Reset();
        // The record may still hold the copies of a group's templates from a failed start.
        ReleaseVoiceObjects(voice);
        voice->isPreview = true;
        voice->program = nullptr;
        voice->programIdx = -1;
        voice->group = nullptr;
        voice->groupIdx = -1;
        voice->zone = nullptr;
        voice->zoneIdx = -1;
        voice->sample = sample;
        voice->volume = previewGain;
        voice->startPoint = previewStart;
        voice->endPoint = previewEnd;
        voice->playDirection = 1;
        voice->output = previewOutput;
        if (state == kPreviewStartRequestedAgain) {
            voice->objects[BVoice::kSourceSlot] = previewTimeMachine;
            if (transport.playing && transport.tempo > 0.0f) {
                // Start on the next beat.
                const double inBeat = transport.startPosition - std::floor(transport.startPosition);
                voice->startFrame = static_cast<std::uint32_t>(static_cast<double>(sampleRate) * (1.0 - inBeat) *
                                                               60.0 / static_cast<double>(transport.tempo));
            }
        }
        if (previewLoopSet && previewZone != nullptr) {
            voice->loopSet = &previewZone->loops;
            voice->activeLoop = previewLoopIndex;
            if (const BLoop* loop = voice->CurrentLoop())
                voice->loopRepetitions = loop->loopCount;
            if (previewLoopIndex >= 0 && previewLoopIndex < BLoopSet::kNumLoops &&
                previewZone->loops.loops[previewLoopIndex].GetLoopMode() > 2) {
                const int length = sample->GetNumFrames(false);
                voice->startPoint =
                    std::clamp(previewZone->loops.loops[previewLoopIndex].loopStart, 0, std::max(0, length - 4));
            }
        }
        voice->playbackPosition.Store(voice->startPoint, 0.0f);
        if (!StartVoice(voice)) {
            voices.Remove(voice);
            previewState.compare_exchange_strong(state, kPreviewIdle, std::memory_order_acq_rel);
            return;
        }
        previewVoice = voice;
        previewState.compare_exchange_strong(state, kPreviewPlaying, std::memory_order_acq_rel);
        return;
    }
    if (state == kPreviewStopRequested) {
        BVoice* voice = nullptr;
        for (BVoice* v = voices.First(); v != nullptr && voice == nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
            if (v->isPreview)
                voice = v;
        if (voice == nullptr || previewSample == nullptr) {
            // Nothing plays that could answer later: the preview has ended.
            previewState.compare_exchange_strong(state, kPreviewLoaded, std::memory_order_acq_rel);
            return;
        }
        if (voice->state != BVoice::kFadingOut && voice->state != BVoice::kEnding) {
            BeginFadedStop(voice, 10.0f, 0);
        }
    }
}

// Ending voices: an ended voice leaves every list and count and goes back to the pool; voices of
// purged samples fade out.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BGroup.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "platform/Thread.h"

#include <algorithm>

namespace {

constexpr int kPurgeFadeMs = 10;
constexpr std::uint32_t kPurgePollMs = 2;
constexpr int kPurgePolls = 4000; // 8 s

template <class T>
void dropCount(T& count) noexcept
{
    if (count > 0)
        --count;
}

bool ofSlot(const BVoice& voice, int slot) noexcept
{
    return !voice.isPreview && (slot < 0 || voice.programIdx / BEngine::kProgramsPerSlot == slot);
}

bool playsPurgedZone(const BVoice& voice) noexcept
{
    return voice.zone != nullptr && voice.zone->reloadPending;
}

} // namespace

void BEngine::UnlinkVoice(BVoice* voice) noexcept
{
    BProgram* program = voice->program;
    BGroup* group = voice->group;
    BNoteEvent* event = voice->noteEvent;
    if (voice->programPrev != nullptr)
        voice->programPrev->programNext = voice->programNext;
    else if (program != nullptr && program->firstVoice == voice)
        program->firstVoice = voice->programNext;
    if (voice->programNext != nullptr)
        voice->programNext->programPrev = voice->programPrev;

    if (voice->groupPrev != nullptr)
        voice->groupPrev->groupNext = voice->groupNext;
    else if (group != nullptr && group->firstVoice == voice)
        group->firstVoice = voice->groupNext;
    if (voice->groupNext != nullptr)
        voice->groupNext->groupPrev = voice->groupPrev;

    if (voice->eventPrev != nullptr)
        voice->eventPrev->eventNext = voice->eventNext;
    else if (event != nullptr && event->firstVoice == voice)
        event->firstVoice = voice->eventNext;
    if (voice->eventNext != nullptr)
        voice->eventNext->eventPrev = voice->eventPrev;

    voice->programPrev = voice->programNext = nullptr;
    voice->groupPrev = voice->groupNext = nullptr;
    voice->eventPrev = voice->eventNext = nullptr;
    if (program != nullptr)
        dropCount(program->numVoices);
    if (group != nullptr)
        dropCount(group->numVoices);
}

void BEngine::StopVoice(BVoice* voice)
{
    if (voice == nullptr || BDoubleChainedArray<BVoice>::IsFree(voice))
        return;
    if (voice->sample != nullptr && voice->sample->IsStreamedFromDisk())
        FreePendingDFDSegments(voice);

    BNoteEvent* note = voice->noteEvent;
    const bool counted = !voice->isPreview;
    const std::int32_t programIdx = voice->programIdx;
    const std::int32_t output = voice->output;
    if (counted) {
        dropCount(numPlayingVoices);
        if (voice->programIdx >= 0 && voice->programIdx < kNumProgramIndexes)
            dropCount(programPlayingVoices[voice->programIdx]);
        UnlinkVoice(voice);
        if (BGroup* group = voice->group) {
            std::int32_t playing = group->playingVoices.load(std::memory_order_relaxed);
            if (playing > 0)
                group->playingVoices.store(playing - 1, std::memory_order_relaxed);
            // Modulator templates free their working buffers once the group has no voice left;
            // the buffers come with the modulators.
        }
    }

    if (note != nullptr && !BDoubleChainedArray<BNoteEvent>::IsFree(note)) {
        dropCount(note->voiceCount);
        if ((note->flags & BNoteEvent::kNoteOffDone) != 0)
            TryExtractNoteEvent(note, true);
    }

    // The stretch slot goes back to the instrument before the voice's copies are dropped.
    if (auto* pro = dynamic_cast<BTimeMachine3*>(voice->objects[BVoice::kSourceSlot]))
        pro->ReleaseResources();
    if (voice->program != nullptr) {
        if (TM3ResourceManager* stretch = voice->program->tm3ResourceManager)
            stretch->voiceStopped(TM3ResourceManager::StrategyOf(*voice));
    }
    voice->cachesAttached = false;
    voice->state = BVoice::kPlaying;
    voice->active = false;
    if (voice->sample != nullptr) {
        // The sample pool's threads read the count; a mapped sample's mapping stays with the
        // memory-server client, which releases it.
        std::int32_t uses = voice->sample->voiceUseCount.load(std::memory_order_relaxed);
        while (uses > 0 &&
               !voice->sample->voiceUseCount.compare_exchange_weak(uses, uses - 1, std::memory_order_acq_rel)) {
        }
    }

    if (voice->isPreview) {
        if (previewVoice == voice)
            previewVoice = nullptr;
        previewState.store(kPreviewLoaded, std::memory_order_release);
    } else if (voice->program != nullptr) {
        if (voice->voiceGroup >= 0 && voice->voiceGroup < 128)
            dropCount(voice->program->voiceGroupVoices[voice->voiceGroup]);
    }

    voice->noteEvent = nullptr;
    ReleaseVoiceObjects(voice);
    voices.Remove(voice);
    // The slot's count and the bus the output feeds last: a slot stop waits for the slot's
    // playback event (signalled at 0) and then edits what this voice used.
    if (counted)
        StopVoice(programIdx, output);
    if (voices.Count() == 0)
        noVoices.event.signal();
}

void BEngine::fadeOutAllPurgedVoices(int slot)
{
    jobManager->scheduleAndWait([this, slot] {
        for (BVoice* v = voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v)) {
            if (!ofSlot(*v, slot) || !playsPurgedZone(*v) || v->state == BVoice::kEnding)
                continue;
            BeginFadedStop(v, static_cast<float>(kPurgeFadeMs), 0);
        }
    });
    // The voices end on the audio thread; each look at the pool is a job of its own, so it never
    // sees the pool half changed.
    for (int poll = 0; poll < kPurgePolls; ++poll) {
        bool left = false;
        jobManager->scheduleAndWait([this, slot, &left] {
            for (const BVoice* v = voices.First(); v != nullptr && !left; v = BDoubleChainedArray<BVoice>::Next(v))
                left = v->active && ofSlot(*v, slot) && playsPurgedZone(*v);
        });
        if (!left)
            return;
        platform::sleepCurrentThread(kPurgePollMs);
    }
}

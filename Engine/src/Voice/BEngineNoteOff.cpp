// Note-off handling of a due release: the note stops sounding and shows released, the scripts
// after its slot no longer see its key held and run their release callbacks, and its voices are
// released at the release frame (or held back when a script ignored the release). Notes bound
// to the released one by syncReleaseId get releases of their own.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Script/BScriptParser.h"

#include <algorithm>

void BEngine::InsertSyncNoteOffEvents(BReleaseEvent* release)
{
    if (release == nullptr || release->noteEvent == nullptr)
        return;
    const BNoteEvent* released = release->noteEvent;
    const BProgram* instrument = GetProgram(released->program);
    if (instrument == nullptr)
        return;
    for (auto* n = static_cast<BNoteEvent*>(instrument->heldNotesHead); n != nullptr; n = n->programNext) {
        if (n->releaseEvent != nullptr || n->syncReleaseId == 0 || n->syncReleaseId != released->eventId)
            continue;
        BReleaseEvent* r = InsertReleaseEvent();
        if (r == nullptr)
            return;
        r->time = release->time < 0 ? 0 : release->time;
        r->isNew = true;
        r->channel = n->channel;
        r->note = n->note;
        r->releaseVelocity = release->releaseVelocity;
        r->group = release->group;
        r->scriptFlag = release->scriptFlag;
        r->toMidiOut = n->toMidiOut;
        r->noteEvent = n;
        n->releaseEvent = r;
    }
}

void BEngine::NoteOff(BReleaseEvent* release)
{
    if (release == nullptr || release->noteEvent == nullptr)
        return;
    BNoteEvent* note = release->noteEvent;
    const bool shown = bank != nullptr && (bank->keyboardProgramIdx == -1 || bank->keyboardProgramIdx == note->program);
    if (note->note >= 0 && note->note < 128 && shown) {
        playedKeyState[note->note].released = 1;
        if (note->scriptSlot < 0 && note->isSoft != 0)
            incomingKeyState[note->note].released = 1;
    }
    if (note->program >= 0 && note->program < kNumProgramIndexes) {
        const BProgramContainer* container = GetContainer(note->program / kProgramsPerSlot);
        if (container != nullptr && container->suspendCount.load(std::memory_order_acquire) > 0)
            return;
    }
    note->flags &= static_cast<std::uint8_t>(~BNoteEvent::kSounding);
    const int key = note->initialNote >= 0 ? note->initialNote : note->note;
    BProgram* instrument = GetProgram(note->program);
    if (instrument != nullptr) {
        for (int s = note->scriptSlot + 1; s < BProgram::kNumScriptSlots; ++s) {
            if (s < 0)
                continue;
            if (BScriptParser* parser = instrument->GetScriptParser(s))
                parser->SetKeyDown(key, false);
        }
    }
    const std::int32_t releaseTime = release->time < 0 ? 0 : release->time;
    note->time = releaseTime;

    if (!release->scriptFlag) {
        // A release made by a script is seen first by the scripts after the one that made it.
        const bool byScript = (note->flags & BNoteEvent::kReleasedByScript) != 0;
        const int first = std::max(0, byScript ? note->scriptSlot + 1 : note->scriptSlot);
        if (instrument != nullptr) {
            for (int s = first; s < BProgram::kNumScriptSlots; ++s) {
                if (note->ignoreMark >= 0 && s > note->ignoreMark)
                    break;
                BScriptParser* parser = instrument->GetScriptParser(s);
                if (parser == nullptr || instrument->scriptPars[s].bypass)
                    continue;
                parser->RunCallback(BScriptParser::kOnRelease, note);
            }
        }
        if (!byScript)
            ++note->scriptSlot;
    } else if (note->ignoreMark >= 0) {
        return;
    }

    if (note->ignoreMark >= 0) {
        // A script held the release back: the voices keep playing and a later release may
        // still release the note. The mark answered this release only; kept, it would hold
        // back every later one too and the note could never be released.
        if (note->voiceCount > 0) {
            note->flags |= BNoteEvent::kNoteOffDone;
            note->releaseEvent = nullptr;
            note->ignoreMark = -1;
        }
        return;
    }

    if (instrument != nullptr) {
        const std::uint32_t releaseFrame = static_cast<std::uint32_t>(releaseTime) / 1024u;
        for (BVoice* v = instrument->firstVoice; v != nullptr; v = v->programNext) {
            if (v->eventId != note->eventId || v->noteEvent != note)
                continue;
            if (release->group >= 0 && v->groupIdx != release->group)
                continue;
            // A voice that starts after the release frame belongs to a later part of the block.
            if (v->startFrame > releaseFrame)
                continue;
            // The look-ahead copy plays the release from its next run on.
            v->releasePending = true;
            if (v->sample != nullptr && v->sample->IsAudioLoaded()) {
                // The block processing counts the frame down and releases the voice there.
                v->terminationPending = true;
                v->terminationCountdown = static_cast<std::int32_t>(releaseFrame);
                v->releaseVelocity = release->releaseVelocity;
            } else {
                ReleaseVoiceNow(v, releaseFrame);
            }
        }
    }

    // A note not dispatched yet still sits in the sorted queue or waits; its dispatch retires it.
    if (note->voiceCount == 0 && note->handled) {
        note->flags |= BNoteEvent::kNoteOffDone;
        TryExtractNoteEvent(note, true);
    }
}

void BEngine::ReleaseVoiceNow(BVoice* voice, std::uint32_t releaseFrame) noexcept
{
    voice->keyDown = false;
    voice->released = true;
    if (voice->loopSet != nullptr && voice->activeLoop >= 0 && voice->activeLoop < BLoopSet::kNumLoops) {
        const BLoop& loop = voice->loopSet->loops[voice->activeLoop];
        if ((loop.GetLoopMode() & ~BLoop::eLoopAlternatingFlag) == BLoop::eLoopUntilRelease) {
            const bool alternating = loop.alternating || (loop.GetLoopMode() & BLoop::eLoopAlternatingFlag) != 0;
            voice->leaveLoop = alternating && voice->playDirection < 0 ? BVoice::kLeaveLoopBackwards : BVoice::kLeaveLoop;
        }
    }
    if (!voice->noMachine)
        if (auto* machine = dynamic_cast<BMachineBase*>(voice->objects[BVoice::kSourceSlot]))
            machine->KeyReleased();
    if (voice->state == BVoice::kEnding)
        return;
    // From the release position on: the release frame less the voice's start.
    const auto offset = static_cast<std::int32_t>(releaseFrame) - static_cast<std::int32_t>(voice->startFrame);
    BeginFadedStop(voice, 10.0f, std::max(offset, 0));
}

// Note-off handling of a due release: the note stops sounding and shows released, the scripts
// after its slot no longer see its key held, and a note without voices is retired; its voices
// keep playing and no release callback runs. Notes bound to the released one by syncReleaseId
// get releases of their own.

#include "Engine/BEngine.h"

#include "Engine/BBank.h"
#include "Engine/BProgram.h"
#include "Engine/BProgramContainer.h"
#include "Engine/Script/BScriptParser.h"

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
    if (const BProgram* instrument = GetProgram(note->program)) {
        for (int s = note->scriptSlot + 1; s < BProgram::kNumScriptSlots; ++s) {
            if (s < 0)
                continue;
            if (BScriptParser* parser = instrument->GetScriptParser(s))
                parser->SetKeyDown(key, false);
        }
    }
    note->time = release->time < 0 ? 0 : release->time;
    // A note not dispatched yet still sits in the sorted queue or waits; its dispatch retires it.
    if (note->voiceCount == 0 && note->handled) {
        note->flags |= BNoteEvent::kNoteOffDone;
        TryExtractNoteEvent(note, true);
    }
}

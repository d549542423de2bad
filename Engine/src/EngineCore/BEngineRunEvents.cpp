// The timed-event run of a sub-block: due events of every queue are merged into one time-ordered
// queue and dispatched one by one; handlers and scripts that create events for "now" see them
// merged and handled before the run ends. Also the UI-update callbacks and the retirement of
// note events that are done.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Script/BScriptParser.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr std::int32_t kTimeUnitsPerFrame = 1024;
constexpr std::int32_t kBit21 = 1 << 21;
constexpr int kRPNNull = 0x3FFF;
constexpr int kNoteOnStatus = 0x90;
constexpr int kControllerStatus = 0xB0;
constexpr int kNumScriptSlots = BProgram::kNumScriptSlots;
constexpr std::int32_t kWaitForJob = 2147483647;
// Accumulated rounding of a beat wait's block-by-block reduction stays far below this; without it
// a wait that should end on a frame boundary can land one frame early (191.99999 frames).
constexpr double kBeatWaitFrameTolerance = 1e-6;

using SortedEvent = BEngine::SortedEvent;

bool engineSuspended(const BEngine& e) noexcept { return e.suspendCount.load(std::memory_order_acquire) > 0; }

bool programSlotSuspended(const BEngine& e, int program) noexcept
{
    if (program < 0 || program >= BEngine::kNumProgramIndexes)
        return false;
    // GetContainer's test in line: asked for every queued event in every block.
    const BBank* bank = e.GetBank();
    const int slot = program / BEngine::kProgramsPerSlot;
    const BProgramContainer* container =
        bank != nullptr && slot >= 0 && slot < BBank::kNumSlots ? bank->slots[slot] : nullptr;
    return container != nullptr && container->suspendCount.load(std::memory_order_acquire) > 0;
}

std::int32_t reduced(std::int32_t time, std::int32_t limit) noexcept
{
    const std::int64_t t = static_cast<std::int64_t>(time) - limit;
    return t < 0 ? 0 : static_cast<std::int32_t>(t);
}

std::int32_t entryTime(const SortedEvent& entry) noexcept
{
    switch (entry.type) {
    case BEvent::kRelease:
        return static_cast<const BReleaseEvent*>(entry.event)->time;
    case BEvent::kWait:
        return static_cast<const BWaitEvent*>(entry.event)->time;
    default:
        return static_cast<const BEvent*>(entry.event)->time;
    }
}

// Equal times go by the slot that created the event, outside (-1) first; waits count as outside.
std::int32_t entryKey(const SortedEvent& entry) noexcept
{
    switch (entry.type) {
    case BEvent::kRelease: {
        const BNoteEvent* note = static_cast<const BReleaseEvent*>(entry.event)->noteEvent;
        return note != nullptr ? note->scriptSlot : -1;
    }
    case BEvent::kWait:
        return -1;
    default:
        return static_cast<const BEvent*>(entry.event)->scriptSlot;
    }
}

// Links the event in front of the first entry that is later, or as late with a greater key, so
// equal entries keep merge order. False when the sorted pool is full.
bool merge(BEngine& e, void* event, BEvent::eType type) noexcept
{
    const SortedEvent probe{event, type};
    const std::int32_t time = entryTime(probe);
    const std::int32_t key = entryKey(probe);
    SortedEvent* before = e.sortedEvents.First();
    while (before != nullptr) {
        const std::int32_t t = entryTime(*before);
        if (t > time || (t == time && entryKey(*before) > key))
            break;
        before = BDoubleChainedArray<SortedEvent>::Next(before);
    }
    SortedEvent* entry = e.sortedEvents.Insert(before);
    if (entry == nullptr)
        return false;
    entry->event = event;
    entry->type = type;
    return true;
}

// Walks a queue for a merge pass: in a restart pass only events still marked new; each visited
// event goes to `visit`, which may remove it (the next record is taken first).
template <class T, class Visit>
void visitQueue(BDoubleChainedArray<T>& queue, bool restart, Visit visit)
{
    for (T* r = queue.First(); r != nullptr;) {
        T* next = BDoubleChainedArray<T>::Next(r);
        if (!restart || r->isNew)
            visit(r);
        r = next;
    }
}

// Events bound to a program wait untouched while its slot is suspended.
bool skippedForSlot(const BEngine& e, const BEvent& event) noexcept { return programSlotSuspended(e, event.program); }

// Controller, UI-control, UI-update, PGS-changed and listener events share one rule.
template <class T>
void visitTimed(BEngine& e, BDoubleChainedArray<T>& queue, BEvent::eType type, std::int32_t limit, bool restart)
{
    visitQueue(queue, restart, [&](T* ev) {
        if (skippedForSlot(e, *ev))
            return;
        ev->isNew = false;
        if (ev->time >= limit)
            ev->time = reduced(ev->time, limit);
        else if (ev->handled) {
            if (ev->holdCount == 0)
                queue.Remove(ev);
        } else
            merge(e, ev, type);
    });
}

// The block length in beats that a beat wait counts down this sub-block.
struct BeatClock {
    double beatsPerFrame = 0.0; // tempo / (rate x 60)
    double blockBeats = 0.0;
};

BeatClock beatClock(const BEngine& e, int frames) noexcept
{
    BeatClock clock;
    const double rate = e.sampleRate;
    const double tempo = e.transport.tempo;
    if (rate <= 0.0 || tempo <= 0.0)
        return clock;
    clock.beatsPerFrame = tempo / (rate * 60.0);
    clock.blockBeats = clock.beatsPerFrame * frames;
    // The transport's own step is taken when it agrees with the tempo, so waits follow the song
    // position rather than drifting against it.
    const double step = e.transport.endPosition - e.transport.startPosition;
    if (clock.blockBeats > 0.0) {
        const double ratio = step / clock.blockBeats;
        if (ratio >= 0.5 && ratio <= 1.5)
            clock.blockBeats = step;
    }
    return clock;
}

void visitWait(BEngine& e, BWaitEvent* w, std::int32_t limit, const BeatClock& clock)
{
    if (engineSuspended(e) || programSlotSuspended(e, w->program))
        return;
    w->isNew = false;
    // A wait for a job lasts until the job's outcome makes it due; counted down like a timed
    // wait it would end on its own after about 2^31 / 1024 frames.
    if (w->jobId != -1 && w->time == kWaitForJob)
        return;
    if (w->beats < 0.0) {
        if (w->time >= limit)
            w->time = reduced(w->time, limit);
        else
            merge(e, w, BEvent::kWait);
        return;
    }
    double block = clock.blockBeats;
    if (w->time != 0) {
        // A wait that starts later in the block counts only the part of the block after it; one
        // that starts beyond this sub-block waits for its own.
        if (w->time >= limit) {
            w->time = reduced(w->time, limit);
            return;
        }
        block -= (static_cast<double>(w->time) / kTimeUnitsPerFrame) * clock.beatsPerFrame;
        if (block < 0.0)
            block = 0.0;
        w->time = 0;
    }
    const double tolerance = kBeatWaitFrameTolerance * clock.beatsPerFrame;
    if (w->beats + tolerance >= block) {
        w->beats -= block;
        if (w->beats < 0.0)
            w->beats = 0.0;
        return;
    }
    const double framesPerBeat = 1.0 / clock.beatsPerFrame;
    const auto p = static_cast<std::int64_t>(w->beats * framesPerBeat + kBeatWaitFrameTolerance);
    w->time = (p & kBit21) != 0 ? 0 : static_cast<std::int32_t>(p * kTimeUnitsPerFrame);
    merge(e, w, BEvent::kWait);
}

// One merge pass over the queues in their fixed order.
void mergePass(BEngine& e, int frames, bool restart)
{
    const std::int32_t limit = frames * kTimeUnitsPerFrame;
    e.audioInitEvents.modified = e.noteEvents.modified = e.releaseEvents.modified = false;
    e.controllerEvents.modified = e.uiControlEvents.modified = e.uiUpdateEvents.modified = false;
    e.asyncOutEvents.modified = e.pgsChangedEvents.modified = e.listenerEvents.modified = false;
    e.waitEvents.modified = false;

    visitQueue(e.audioInitEvents, restart, [&](BAudioInitEvent* ev) {
        if (skippedForSlot(e, *ev))
            return;
        ev->isNew = false;
        if (ev->handled) {
            if (ev->holdCount == 0)
                e.audioInitEvents.Remove(ev);
        } else
            merge(e, ev, BEvent::kAudioInit);
    });
    visitQueue(e.noteEvents, restart, [&](BNoteEvent* ev) {
        if (skippedForSlot(e, *ev))
            return;
        ev->isNew = false;
        if (ev->time >= limit)
            ev->time = reduced(ev->time, limit);
        else if (ev->handled)
            e.TryExtractNoteEvent(ev, false);
        else
            merge(e, ev, BEvent::kNote);
    });
    visitQueue(e.releaseEvents, restart, [&](BReleaseEvent* ev) {
        if (ev->noteEvent != nullptr && (engineSuspended(e) || programSlotSuspended(e, ev->noteEvent->program)))
            return;
        ev->isNew = false;
        if (ev->time < limit)
            merge(e, ev, BEvent::kRelease);
        else
            ev->time = reduced(ev->time, limit);
    });
    visitTimed(e, e.controllerEvents, BEvent::kController, limit, restart);
    visitTimed(e, e.uiControlEvents, BEvent::kUIControl, limit, restart);
    visitTimed(e, e.uiUpdateEvents, BEvent::kUIUpdate, limit, restart);
    visitQueue(e.asyncOutEvents, restart, [&](BAsyncOutEvent* ev) {
        if (skippedForSlot(e, *ev) || ev->awaiting)
            return;
        ev->isNew = false;
        if (ev->handled) {
            if (ev->holdCount == 0)
                e.asyncOutEvents.Remove(ev);
        } else
            merge(e, ev, BEvent::kAsyncOut);
    });
    visitTimed(e, e.pgsChangedEvents, BEvent::kPGSChanged, limit, restart);
    visitTimed(e, e.listenerEvents, BEvent::kListener, limit, restart);
    const BeatClock clock = beatClock(e, frames);
    visitQueue(e.waitEvents, restart, [&](BWaitEvent* w) { visitWait(e, w, limit, clock); });
}

bool anyQueueModified(const BEngine& e) noexcept
{
    return e.audioInitEvents.modified || e.noteEvents.modified || e.releaseEvents.modified
        || e.controllerEvents.modified || e.uiControlEvents.modified || e.uiUpdateEvents.modified
        || e.asyncOutEvents.modified || e.pgsChangedEvents.modified || e.listenerEvents.modified
        || e.waitEvents.modified;
}

// The script an event addresses: the multi's slot for program -1, else the instrument's; null
// when the slot is bypassed, the instrument or the script does not exist.
BScriptParser* addressedScript(const BEngine& e, int program, int scriptSlot) noexcept
{
    if (scriptSlot < 0 || scriptSlot >= kNumScriptSlots)
        return nullptr;
    if (program == -1) {
        const BBank* bank = e.GetBank();
        if (bank == nullptr || bank->scriptPars[scriptSlot].bypass)
            return nullptr;
        return bank->scriptParsers[scriptSlot];
    }
    const BProgram* instrument = e.GetProgram(program);
    if (instrument == nullptr || instrument->scriptPars[scriptSlot].bypass)
        return nullptr;
    return instrument->GetScriptParser(scriptSlot);
}

void runAddressed(const BEngine& e, BEvent& ev, int callback)
{
    if (BScriptParser* parser = addressedScript(e, ev.program, ev.scriptSlot))
        parser->RunCallback(callback, &ev);
}

// Every existing, not bypassed script of the instrument in slot order.
void runInstrumentScripts(const BEngine& e, BEvent& ev, int callback)
{
    const BProgram* instrument = e.GetProgram(ev.program);
    if (instrument == nullptr)
        return;
    for (int s = 0; s < kNumScriptSlots; ++s) {
        BScriptParser* parser = instrument->GetScriptParser(s);
        if (parser != nullptr && !instrument->scriptPars[s].bypass)
            parser->RunCallback(callback, &ev);
    }
}

template <class T>
void finishScriptEvent(BDoubleChainedArray<T>& queue, T* ev) noexcept
{
    ev->handled = true;
    if (ev->holdCount == 0)
        queue.Remove(ev);
}

unsigned int outputFrame(const BEngine& e, std::int32_t time) noexcept
{
    return static_cast<unsigned int>(time / kTimeUnitsPerFrame + e.subBlockFramePosition);
}

void echoController(BEngine& e, const BControllerEvent& c)
{
    const int channel = c.channel & 0x0F;
    const unsigned int frame = outputFrame(e, c.time);
    switch (c.status) {
    case BControllerEvent::kController:
    case BControllerEvent::kChannelPressure:
    case BControllerEvent::kPitchBend:
        e.SendMIDI(c.status | channel, c.number, c.value, frame);
        break;
    case BControllerEvent::kRPN:
    case BControllerEvent::kNRPN: {
        const bool rpn = c.status == BControllerEvent::kRPN;
        const int status = kControllerStatus | channel;
        e.SendMIDI(status, rpn ? 101 : 99, c.number / 128, frame);
        e.SendMIDI(status, rpn ? 100 : 98, c.number & 0x7F, frame + 1);
        e.SendMIDI(status, 6, c.value / 128, frame + 2);
        e.SendMIDI(status, 38, c.value & 0x7F, frame + 3);
        break;
    }
    default:
        break;
    }
}

struct RunFlags {
    bool controller = false;
    bool bendOrPressure = false;
};

void dispatch(BEngine& e, const SortedEvent& entry, std::int32_t limit, RunFlags& flags)
{
    switch (entry.type) {
    case BEvent::kRelease: {
        auto* r = static_cast<BReleaseEvent*>(entry.event);
        // NoteOff may retire the note; its channel is read before.
        const BNoteEvent* note = r->noteEvent;
        const int channel = note != nullptr ? note->channel : 0;
        e.InsertSyncNoteOffEvents(r);
        e.NoteOff(r);
        if (r->toMidiOut && note != nullptr)
            e.SendMIDI(kNoteOnStatus | (channel & 0x0F), r->note, 0, outputFrame(e, r->time));
        e.releaseEvents.Remove(r);
        break;
    }
    case BEvent::kWait: {
        auto* w = static_cast<BWaitEvent*>(entry.event);
        BScriptParser* parser = nullptr;
        if (w->scriptSlot >= 0 && w->scriptSlot < kNumScriptSlots) {
            // Negative program indexes are multi scripts; a script that is gone is skipped.
            if (w->program < 0)
                parser = e.GetBank() != nullptr ? e.GetBank()->scriptParsers[w->scriptSlot] : nullptr;
            else if (const BProgram* instrument = e.GetProgram(w->program))
                parser = instrument->GetScriptParser(w->scriptSlot);
        }
        if (parser != nullptr)
            parser->ResumeAfterWaitEvent(w);
        e.waitEvents.Remove(w);
        break;
    }
    case BEvent::kNote: {
        auto* n = static_cast<BNoteEvent*>(entry.event);
        e.NoteOn(n);
        if (n->toMidiOut)
            e.SendMIDI(kNoteOnStatus | (n->channel & 0x0F), n->note, n->velocity, outputFrame(e, n->time));
        n->handled = true;
        n->receivedTime = reduced(n->receivedTime, limit);
        e.TryExtractNoteEvent(n, false);
        break;
    }
    case BEvent::kController: {
        auto* c = static_cast<BControllerEvent*>(entry.event);
        if (c->status == BControllerEvent::kController)
            flags.controller = true;
        else if (c->status == BControllerEvent::kPitchBend || c->status == BControllerEvent::kChannelPressure)
            flags.bendOrPressure = true;
        if (c->status == BControllerEvent::kRPN && c->number == kRPNNull)
            e.ResetParameterNumber(c->channel);
        else
            e.ExtModulation(c);
        if (c->toMidiOut)
            echoController(e, *c);
        finishScriptEvent(e.controllerEvents, c);
        break;
    }
    case BEvent::kUIControl: {
        auto* ev = static_cast<BUIControlEvent*>(entry.event);
        runAddressed(e, *ev, BScriptParser::kOnUIControl);
        finishScriptEvent(e.uiControlEvents, ev);
        break;
    }
    case BEvent::kUIUpdate: {
        auto* ev = static_cast<BUIUpdateEvent*>(entry.event);
        e.RunUIUpdateEvent(ev);
        if (ev->holdCount == 0)
            e.uiUpdateEvents.Remove(ev);
        break;
    }
    case BEvent::kPGSChanged: {
        auto* ev = static_cast<BPGSChangedEvent*>(entry.event);
        runInstrumentScripts(e, *ev, BScriptParser::kOnPGSChanged);
        finishScriptEvent(e.pgsChangedEvents, ev);
        break;
    }
    case BEvent::kListener: {
        auto* ev = static_cast<BListenerEvent*>(entry.event);
        runAddressed(e, *ev, BScriptParser::kOnListener);
        finishScriptEvent(e.listenerEvents, ev);
        break;
    }
    case BEvent::kAsyncOut: {
        auto* ev = static_cast<BAsyncOutEvent*>(entry.event);
        runAddressed(e, *ev, BScriptParser::kOnAsyncComplete);
        finishScriptEvent(e.asyncOutEvents, ev);
        break;
    }
    case BEvent::kAudioInit: {
        auto* ev = static_cast<BAudioInitEvent*>(entry.event);
        runAddressed(e, *ev, BScriptParser::kOnAudioInit);
        finishScriptEvent(e.audioInitEvents, ev);
        break;
    }
    default:
        break;
    }
}

// The zone map's list of held notes, refilled when it asks.
void refreshHeldNoteDisplay(BEngine& e)
{
    const BBank* bank = e.GetBank();
    BProgram* shown = bank != nullptr ? e.GetProgram(bank->uiInfo.editedProgramIdx) : nullptr;
    if (shown == nullptr || !shown->heldNoteDisplayRequest.exchange(false, std::memory_order_acq_rel))
        return;
    int count = 0;
    for (auto* n = static_cast<const BNoteEvent*>(shown->heldNotesHead);
         n != nullptr && count < BProgram::kNumHeldNoteDisplay; n = n->programNext, ++count)
        shown->heldNoteDisplay[count] = {n->note, n->velocity};
    if (count < BProgram::kNumHeldNoteDisplay)
        shown->heldNoteDisplay[count].velocity = 0;
}

} // namespace

void BEngine::RunEvents(int frames)
{
    // A suspended engine is being edited by muted jobs on another thread; its events wait (the
    // editor discards what it replaces).
    if (processingState.load(std::memory_order_acquire) == kSuspended)
        return;
    if (frames < 0)
        frames = 0;
    const std::int32_t limit = frames * kTimeUnitsPerFrame;
    RunFlags flags;
    ApplyScriptAsyncOutcomes();
    mergePass(*this, frames, false);
    for (;;) {
        SortedEvent* entry = sortedEvents.First();
        if (entry == nullptr) {
            if (!anyQueueModified(*this))
                break;
            mergePass(*this, frames, true);
            continue;
        }
        if (dispatchObserver != nullptr)
            dispatchObserver(dispatchObserverContext, *entry);
        dispatch(*this, *entry, limit, flags);
        sortedEvents.Remove(entry);
        if (anyQueueModified(*this))
            mergePass(*this, frames, true);
    }
    refreshHeldNoteDisplay(*this);
    if (flags.controller) {
        for (MIDIChannelState& state : midiChannelState)
            state.touchedControllers[0] = state.touchedControllers[1] = 0;
    }
    if (flags.bendOrPressure) {
        for (MIDIChannelState& state : midiChannelState)
            state.pitchBendTouched = state.pressureTouched = false;
    }
}

void BEngine::RunUIUpdateEvent(BUIUpdateEvent* event)
{
    if (event == nullptr)
        return;
    if (event->program == -1)
        runAddressed(*this, *event, BScriptParser::kOnUIUpdate);
    else
        runInstrumentScripts(*this, *event, BScriptParser::kOnUIUpdate);
    event->handled = true;
}

void BEngine::TryExtractNoteEvent(BNoteEvent* note, bool afterRelease)
{
    if (note == nullptr)
        return;
    // A sounding note stays, asked of the flags first: they and the hold count share the event's
    // first line, while the voice count lies past the group mask, a line further on that a
    // held note's every block would otherwise load.
    if (!afterRelease && (note->flags & BNoteEvent::kSounding) != 0)
        return;
    if (note->holdCount > 0 || note->voiceCount > 0)
        return;
    if (afterRelease && (note->flags & BNoteEvent::kNoteOffDone) == 0)
        return;
    BProgram* instrument = GetProgram(note->program);
    if (instrument != nullptr && instrument->numHeldNotes > 0)
        --instrument->numHeldNotes;
    if (note->programPrev != nullptr)
        note->programPrev->programNext = note->programNext;
    else if (instrument != nullptr && instrument->heldNotesHead == note)
        instrument->heldNotesHead = note->programNext;
    if (note->programNext != nullptr)
        note->programNext->programPrev = note->programPrev;
    note->programPrev = note->programNext = nullptr;
    // A release still queued for the note must not keep pointing at a freed record.
    BReleaseEvent* release = note->releaseEvent;
    if (release != nullptr && !BDoubleChainedArray<BReleaseEvent>::IsFree(release) && release->noteEvent == note)
        release->noteEvent = nullptr;
    noteEvents.Remove(note);
}

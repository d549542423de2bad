// The engine side of the script built-ins that read and change note events and their voices:
// event parameters, event lists and status, ignoring, flags, marks, kill priorities, fades and
// output routing. Everything runs on the audio thread inside the event processing; a change to a
// voice's volume, pan or tune is picked up by its next rendered block.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BReleaseEvent.h"
#include "Engine/EngineCore/BUIControlEvent.h"
#include "Engine/EngineCore/BUIUpdateEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BLatencyCompensation.h"
#include "Engine/Voice/BVoice.h"
#include "EngineCore/ScriptEventAddressing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

using script_events::ForEachAddressedEvent;
using script_events::ForEachAddressedVoice;

// Parameters 0 to 3 double as indices into customPars, so these constants must keep their values.
constexpr int kEventPar0 = 0;
constexpr int kEventPar3 = 3;
constexpr int kEventParSource = 8;
constexpr int kEventParMIDIChannel = 11;
constexpr int kEventParMIDICommand = 12;
constexpr int kEventParMIDIByte1 = 13;
constexpr int kEventParMIDIByte2 = 14;
constexpr int kEventParSys1 = 18;
constexpr int kEventParSys2 = 19;
constexpr int kEventParSys3 = 20;
constexpr int kEventParRelVelocity = 27;
constexpr int kEventParCustom = 28;
constexpr int kEventParPlayPos = 1026;
constexpr int kEventParZoneId = 1027;

// The largest tune factor a note event keeps (its voices take any).
constexpr float kMaxEventTune = 65536.0f;
// The script's units: ln(factor) times these is millidecibels (6000 per doubling) and millicents
// (1,200,000 per doubling).
constexpr double kMilliDecibelsPerNeper = 8656.17;
constexpr double kMilliCentsPerNeper = 1731234.0;

// Inverse of logarithmicValue with the millidecibel scale: 6000 gives 2.0, 0 gives 1.0 and -6000
// gives 0.5. Very low values underflow to 0, for instance -1,200,000, which is why setNoteEventPar
// checks the old volume before dividing by it.
float volumeFactor(int milliDecibels) noexcept
{
    return static_cast<float>(std::exp2(static_cast<double>(milliDecibels) / 6000.0));
}

// 1,200,000 gives 2.0, an octave, and 100,000 gives about 1.0595, a semitone.
float tuneFactor(int milliCents) noexcept
{
    return static_cast<float>(std::exp2(static_cast<double>(milliCents) / 1200000.0));
}

// ln(factor) x scale, rounded half away from zero into the integer range (a factor of 0 reads as
// the most negative value).
int logarithmicValue(float factor, double scale) noexcept
{
    // Written as a negated comparison so that NaN takes this branch as well as zero and negative
    // factors.
    if (!(factor > 0.0f))
        return INT_MIN;
    const double v = std::log(static_cast<double>(factor)) * scale;
    // The limits are tested on the double, before the conversion, because a value outside the
    // integer range could not be converted meaningfully; an infinite factor ends here too.
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(std::lround(v));
}

float clampPan(float pan) noexcept { return std::clamp(pan, -1.0f, 1.0f); }

// The next link is read before the callback runs, so the callback may unlink the voice it is
// given.
template <class Fn>
void forEachVoiceOf(BNoteEvent& event, Fn&& fn)
{
    for (BVoice* v = event.firstVoice; v != nullptr;) {
        BVoice* next = v->eventNext;
        fn(*v);
        v = next;
    }
}

} // namespace

// ---- look-ups -----------------------------------------------------------------------------------

BNoteEvent* BEngine::findProgramNoteEvent(int eventId, int programIdx) noexcept
{
    // The index goes straight into m_eventParTarget below, so the range must be checked first.
    if (programIdx < 0 || programIdx >= kNumSlots * kProgramsPerSlot)
        return nullptr;
    // A reference to the program's cache entry, so the assignment in the search below updates the
    // cache. Repeated accesses to one event thus skip the walk through the held notes.
    BNoteEvent*& remembered = m_eventParTarget[programIdx];
    // The remembered record may have been retired and its slot reused since: it counts only
    // while it is in use with the same id and program.
    if (remembered != nullptr && !BDoubleChainedArray<BNoteEvent>::IsFree(remembered) &&
        remembered->eventId == eventId && remembered->program == programIdx)
        return remembered;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return nullptr;
    // A hit replaces the remembered event. A miss leaves the old pointer in place, and the checks
    // above screen it again on the next call.
    for (BNoteEvent* e = program->heldNotesHead; e != nullptr; e = e->programNext) {
        if (e->eventId == eventId) {
            remembered = e;
            return e;
        }
    }
    return nullptr;
}

BMIDIInEvent* BEngine::findMIDIEvent(int eventId) const noexcept
{
    // Walks the list from its first record and returns the first with this id, or null when there
    // is none.
    for (BMIDIInEvent* e = midiInEvents.First(); e != nullptr; e = BDoubleChainedArray<BMIDIInEvent>::Next(e))
        if (e->eventId == eventId)
            return e;
    return nullptr;
}

// ---- parameters ---------------------------------------------------------------------------------

void BEngine::setNoteEventPar(BNoteEvent& event, int par, int value, int index) noexcept
{
    // Volume, pan, tune and release velocity go to the event and to its present voices; the other
    // parameters change the event alone. An unknown parameter is ignored.
    switch (par) {
    case kEventPar0:
    case kEventPar0 + 1:
    case kEventPar0 + 2:
    case kEventPar3:
        event.customPars[par] = value;
        break;
    case kEventParVolume: {
        const float factor = volumeFactor(value);
        // Kept because the voices need the old share divided out before event.volume is
        // overwritten. With an old volume of 0.5, a voice at 0.25 and a new factor of 1.0, the
        // voice becomes 0.25 / 0.5 * 1.0 = 0.5. From an old volume of 0 the zone's part cannot be
        // recovered, so the voice takes the factor alone.
        const float old = event.volume;
        // A voice's volume also carries its zone's gain: only the event's share is replaced.
        forEachVoiceOf(event, [&](BVoice& v) { v.volume = old > 0.0f ? v.volume / old * factor : factor; });
        event.volume = factor;
        break;
    }
    case kEventParPan: {
        const float pan = clampPan(static_cast<float>(value) / 1000.0f);
        // The difference must be taken before event.pan changes. A value of 500 means 0.5; with
        // the event at -0.2 the shift is 0.7, and a voice at 0.1 moves to 0.8.
        const float delta = pan - event.pan;
        // As with the volume, the zone's pan stays in the voice.
        forEachVoiceOf(event, [&](BVoice& v) { v.pan = clampPan(v.pan + delta); });
        event.pan = pan;
        break;
    }
    case kEventParTune: {
        const float factor = tuneFactor(value);
        // Unlike volume and pan, tune replaces the voice's factor outright, so nothing of its
        // earlier value remains.
        forEachVoiceOf(event, [&](BVoice& v) { v.tuneFactor = factor; });
        event.tune = std::min(factor, kMaxEventTune);
        break;
    }
    case kEventParNote:
        // Saves the note only on the first change, while initialNote is still negative; later
        // changes keep that first note.
        if (event.initialNote < 0)
            event.initialNote = event.note;
        event.note = value;
        break;
    case kEventParVelocity:
        event.velocity = value;
        break;
    case kEventParAllowGroup: {
        // The set holds the disallowed groups, so the sense is inverted: allowing clears a bit.
        // Index -1 addresses all groups at once, and any other index outside the range is ignored.
        const bool allow = value >= 1;
        if (index == -1) {
            if (allow)
                event.disallowedGroups.reset();
            else
                event.disallowedGroups.set();
        } else if (index >= 0 && index < BNoteEvent::kNumGroups) {
            event.disallowedGroups.set(static_cast<std::size_t>(index), !allow);
        }
        break;
    }
    case kEventParRelVolume: {
        const float factor = volumeFactor(value);
        // Event and voices are multiplied by the same factor, which preserves the ratio that an
        // absolute volume change later divides out.
        event.volume *= factor;
        forEachVoiceOf(event, [&](BVoice& v) { v.volume *= factor; });
        break;
    }
    case kEventParRelPan: {
        const float delta = static_cast<float>(value) / 1000.0f;
        // Event and voices are clamped separately, each from its own position: adding 0.3 takes an
        // event at 0.9 to 1.0 and a voice at 0 to 0.3.
        event.pan = clampPan(event.pan + delta);
        forEachVoiceOf(event, [&](BVoice& v) { v.pan = clampPan(v.pan + delta); });
        break;
    }
    case kEventParRelTune: {
        const float factor = tuneFactor(value);
        // The limit applies to the event's stored factor only; the voices are multiplied without
        // it.
        event.tune = std::min(event.tune * factor, kMaxEventTune);
        forEachVoiceOf(event, [&](BVoice& v) { v.tuneFactor *= factor; });
        break;
    }
    case kEventParSys1: event.par18 = value; break;
    case kEventParSys2: event.par19 = value; break;
    case kEventParSys3: event.par20 = value; break;
    case kEventParRelVelocity:
        // The release velocity is held in up to three places, the event, its release event if
        // there is one, and each voice, and all are brought to the same value.
        event.releaseVelocity = value;
        if (event.releaseEvent != nullptr)
            event.releaseEvent->releaseVelocity = value;
        forEachVoiceOf(event, [&](BVoice& v) { v.releaseVelocity = value; });
        break;
    case kEventParCustom:
        // An index outside the custom parameters is ignored here and reads as 0 in
        // getNoteEventPar.
        if (index >= 0 && index < BNoteEvent::kNumCustomPars)
            event.customPars[index] = value;
        break;
    default:
        break;
    }
}

int BEngine::getNoteEventPar(const BNoteEvent& event, int par, int index) const noexcept
{
    // Reads come from the event, except play position and zone id, which are taken from its first
    // voice. An unknown parameter reads as 0.
    switch (par) {
    case kEventPar0:
    case kEventPar0 + 1:
    case kEventPar0 + 2:
    case kEventPar3:
        return event.customPars[par];
    // Converts back to script units: a volume of 2.0 reads as 6000.
    case kEventParVolume: return logarithmicValue(event.volume, kMilliDecibelsPerNeper);
    // The cast drops the fraction towards zero, whereas volume and tune are rounded.
    case kEventParPan: return static_cast<int>(event.pan * 1000.0f);
    case kEventParTune: return logarithmicValue(event.tune, kMilliCentsPerNeper);
    case kEventParNote: return event.note;
    case kEventParSource: return event.source;
    case kEventParVelocity: return event.velocity;
    case kEventParAllowGroup:
        // An index outside the groups, -1 included, reads as allowed.
        if (index < 0 || index >= BNoteEvent::kNumGroups)
            return 1;
        return event.disallowedGroups.test(static_cast<std::size_t>(index)) ? 0 : 1;
    case kEventParMIDIChannel: return event.channel;
    case kEventParSys1: return event.par18;
    case kEventParSys2: return event.par19;
    case kEventParSys3: return event.par20;
    case kEventParRelVelocity: return event.releaseVelocity;
    case kEventParCustom:
        return index >= 0 && index < BNoteEvent::kNumCustomPars ? event.customPars[index] : 0;
    case kEventParPlayPos: {
        const BVoice* v = event.firstVoice;
        if (v == nullptr)
            return 0;
        // The position is converted to microseconds with the sample's own rate, or the engine's
        // rate if the sample is absent or has none: 22,050 frames at 44,100 Hz give 500,000.
        const double rate = v->sample != nullptr && v->sample->sampleRate > 0 ? v->sample->sampleRate
                                                                              : static_cast<double>(sampleRate);
        if (!(rate > 0.0))
            return 0;
        // Playback coordinates already count from the end for a voice that plays backwards.
        return static_cast<int>(v->playbackPosition.AsDouble() / rate * 1000000.0);
    }
    case kEventParZoneId: {
        const BVoice* v = event.firstVoice;
        // -1 stands for an event without a voice or a voice without a zone.
        return v != nullptr && v->zone != nullptr ? v->zone->uniqueID : -1;
    }
    default:
        return 0;
    }
}

// A negative program index selects the MIDI events. Otherwise an address from 0 up is the id of
// one held note, found through the cache, and a negative address is resolved by
// ForEachAddressedEvent and may reach several notes.
bool BEngine::setEventPar(int address, int programIdx, int par, int value, int index) noexcept
{
    if (programIdx < 0) {
        BMIDIInEvent* e = findMIDIEvent(address);
        if (e == nullptr)
            return false;
        switch (par) {
        case kEventPar0:
        case kEventPar0 + 1:
        case kEventPar0 + 2:
        case kEventPar3: e->customPars[par] = value; break;
        case kEventParMIDIChannel: e->channel = value; break;
        case kEventParMIDICommand: e->status = value; break;
        case kEventParMIDIByte1: e->data1 = value; break;
        case kEventParMIDIByte2: e->data2 = value; break;
        default: break;
        }
        // True reports that the event was found, even if the switch had no use for the parameter.
        return true;
    }
    if (address >= 0) {
        BNoteEvent* e = findProgramNoteEvent(address, programIdx);
        if (e == nullptr)
            return false;
        setNoteEventPar(*e, par, value, index);
        return true;
    }
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return false;
    // Succeeds when at least one event was addressed.
    return ForEachAddressedEvent(*program, address, [&](BNoteEvent& e) { setNoteEventPar(e, par, value, index); }) > 0;
}

// A missing event and an unknown parameter both read as 0, so the result alone does not tell them
// from a stored 0.
int BEngine::getEventPar(int eventId, int programIdx, int par, int index) noexcept
{
    if (programIdx < 0) {
        const BMIDIInEvent* e = findMIDIEvent(eventId);
        if (e == nullptr)
            return 0;
        switch (par) {
        case kEventPar0:
        case kEventPar0 + 1:
        case kEventPar0 + 2:
        case kEventPar3: return e->customPars[par];
        case kEventParMIDIChannel: return e->channel;
        case kEventParMIDICommand: return e->status;
        case kEventParMIDIByte1: return e->data1;
        case kEventParMIDIByte2: return e->data2;
        default: return 0;
        }
    }
    // A read needs one definite event, so the negative addresses setEventPar accepts yield 0 here.
    if (eventId < 0)
        return 0;
    const BNoteEvent* e = findProgramNoteEvent(eventId, programIdx);
    return e != nullptr ? getNoteEventPar(*e, par, index) : 0;
}

// ---- event lists and status ---------------------------------------------------------------------

void BEngine::getEventIds(int* cells, int numCells, int programIdx) const noexcept
{
    if (cells == nullptr || numCells <= 0)
        return;
    // Both loops ask for two free cells, one for the id and one for the closing 0. With 4 cells at
    // most 3 ids are written and the 0 goes into the last; with 1 cell only the 0 is written.
    // Cells after the 0 keep their old contents.
    int n = 0;
    if (programIdx < 0) {
        for (const BMIDIInEvent* e = midiInEvents.First(); e != nullptr && n + 2 <= numCells;
             e = BDoubleChainedArray<BMIDIInEvent>::Next(e))
            cells[n++] = e->eventId;
    } else if (const BProgram* program = GetProgram(programIdx)) {
        for (const BNoteEvent* e = program->heldNotesHead; e != nullptr && n + 2 <= numCells; e = e->programNext)
            cells[n++] = e->eventId;
    }
    cells[n] = 0;
}

// Returns 1 for a held note, 2 for a controller event, 3 for a UI control or UI update event, 4
// for a MIDI event and 0 if the id is in none of the lists. The lists are searched in that order
// and the first match decides.
int BEngine::ScriptGetEventStatus(int programIdx, int eventId) const noexcept
{
    if (const BProgram* program = programIdx >= 0 ? GetProgram(programIdx) : nullptr)
        for (const BNoteEvent* e = program->heldNotesHead; e != nullptr; e = e->programNext)
            if (e->eventId == eventId)
                return 1;
    // The controller and UI lists are searched by id alone, without comparing the program.
    for (const BControllerEvent* e = controllerEvents.First(); e != nullptr;
         e = BDoubleChainedArray<BControllerEvent>::Next(e))
        if (e->eventId == eventId)
            return 2;
    for (const BUIControlEvent* e = uiControlEvents.First(); e != nullptr;
         e = BDoubleChainedArray<BUIControlEvent>::Next(e))
        if (e->eventId == eventId)
            return 3;
    for (const BUIUpdateEvent* e = uiUpdateEvents.First(); e != nullptr; e = BDoubleChainedArray<BUIUpdateEvent>::Next(e))
        if (e->eventId == eventId)
            return 3;
    // MIDI events are considered for program index -1 exactly, not for other negative values.
    if (programIdx == -1 && findMIDIEvent(eventId) != nullptr)
        return 4;
    return 0;
}

// ---- ignoring, flags, marks and kill priorities -----------------------------------------------

bool BEngine::ScriptIgnoreEvent(int address, int programIdx, int slot) noexcept
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return false;
    // Keeps the low 16 bits of the slot, so the mark is never negative: slot 2 gives 2 and slot -1
    // gives 65535.
    const auto mark = static_cast<std::int32_t>(static_cast<std::uint16_t>(slot));
    return ForEachAddressedEvent(*program, address, [&](BNoteEvent& e) { e.ignoreMark = mark; }) > 0;
}

void BEngine::ScriptDontUseMachineMode(int address, int programIdx) noexcept
{
    // The bit is added without disturbing the event's other flags, so repeating the call changes
    // nothing.
    if (BProgram* program = GetProgram(programIdx))
        ForEachAddressedEvent(*program, address, [](BNoteEvent& e) { e.flags |= BNoteEvent::kNoPlaybackMachine; });
}

void BEngine::ScriptEventWillNeverTerminate(int address, int programIdx) noexcept
{
    if (BProgram* program = GetProgram(programIdx))
        ForEachAddressedEvent(*program, address, [](BNoteEvent& e) { e.flags |= BNoteEvent::kNeverTerminates; });
}

void BEngine::SetFeatureBit(int address, int programIdx, int mask, bool clear) noexcept
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    // Sets or clears just the bits in the mask: marks 5 with mask 4 become 1 when cleared, and
    // marks 1 with mask 4 become 5 when set.
    const auto change = [mask, clear](std::int32_t& marks) { marks = clear ? (marks & ~mask) : (marks | mask); };
    // A positive address goes through the voices and from each to its event. An event with several
    // voices is changed several times, which has no further effect because setting or clearing the
    // same bits again gives the same word.
    if (address > 0) {
        const int voices = ForEachAddressedVoice(*program, address, [&](BVoice& v) {
            change(v.marks);
            if (v.noteEvent != nullptr)
                change(v.noteEvent->marks);
        });
        // With no voice to lead to the event, the event is addressed directly; otherwise its marks
        // would stay unchanged.
        if (voices == 0)
            ForEachAddressedEvent(*program, address, [&](BNoteEvent& e) { change(e.marks); });
        return;
    }
    // Each record is matched on its own mark word before it changes, so a mark set or cleared
    // here never changes which later records the mask matches.
    ForEachAddressedVoice(*program, address, [&](BVoice& v) { change(v.marks); });
    ForEachAddressedEvent(*program, address, [&](BNoteEvent& e) { change(e.marks); });
}

void BEngine::SetVoiceKillPrio(int address, int programIdx, int priority) noexcept
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    // The priority is written to the events and to the voices separately, as each keeps its own
    // copy.
    ForEachAddressedEvent(*program, address, [&](BNoteEvent& e) { e.voiceFlag = priority; });
    ForEachAddressedVoice(*program, address, [&](BVoice& v) { v.voiceFlag = priority; });
}

// ---- fades ----------------------------------------------------------------------------------------

void BEngine::ScriptFadeOut(int address, int programIdx, int time, bool stop, float fadeMs) noexcept
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    // The event records the fade as well as the voices. A positive fadeOut stands for a fade-out
    // here, while ScriptFadeIn stores the time negated.
    ForEachAddressedEvent(*program, address, [&](BNoteEvent& e) {
        // The flag is written both ways, so a later fade-out without stop cancels the ending an
        // earlier one asked for.
        if (stop)
            e.flags |= BNoteEvent::kEndVoicesAfterFade;
        else
            e.flags &= static_cast<std::uint8_t>(~BNoteEvent::kEndVoicesAfterFade);
        e.fadeOut = fadeMs;
    });
    ForEachAddressedVoice(*program, address, [&](BVoice& v) {
        // A voice already ending is left alone; putting it into a fade state would take it out of
        // its ending.
        if (v.state == BVoice::kEnding)
            return;
        v.state = BVoice::kFadingOut;
        // A negative start offset counts as none.
        v.fadeStartOffset = std::max(time, 0);
        v.fadeMs = fadeMs;
        // Restarts the ramp, so a fade that replaces a running one does not continue at the old
        // position.
        v.fadePosition = 0;
        v.fadeStopRequested = true;
        v.stopPosition = -1;
        v.endAfterFade = stop;
        // A fade of 0 therefore becomes 1 ms for a voice with rendered blocks, while the event
        // keeps the 0 it was given.
        if (fadeMs < 1.0f) {
            // As in voice stealing: a step from sound to silence would click, so a sounding
            // voice fades over 1 ms; one that has not sounded yet is silent at once.
            if (v.renderedBlocks > 0)
                v.fadeMs = 1.0f;
            else
                v.fadeGain = 0.0f;
        }
    });
}

void BEngine::ScriptFadeIn(int address, int programIdx, float fadeMs) noexcept
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    // The sign marks the direction: a 50 ms fade-in is stored as -50.
    ForEachAddressedEvent(*program, address, [&](BNoteEvent& e) { e.fadeOut = -fadeMs; });
    ForEachAddressedVoice(*program, address, [&](BVoice& v) {
        if (v.state == BVoice::kEnding)
            return;
        v.state = BVoice::kFadingIn;
        // Voices fade in over at least 1 ms: 0.2 becomes 1.0, while 50 stays 50.
        v.fadeMs = std::max(1.0f, fadeMs);
        v.fadePosition = 0;
        v.fadeStopRequested = true;
        v.fadeStartOffset = 0;
        // Undoes the end request of an earlier fade-out, so a voice caught in the middle of one
        // rises again instead of ending after the fade.
        v.endAfterFade = false;
        // A voice that has not sounded starts from silence; one that sounds rises from the gain
        // it has, without a step.
        if (v.renderedBlocks == 0)
            v.fadeGain = 0.0f;
    });
}

// ---- output routing -------------------------------------------------------------------------------

int BEngine::NumActiveOutputChannels() const noexcept
{
    // Without a bank no output is active, and SetVoiceOutput then sends any target from 0 to 127
    // to output 0.
    if (bank == nullptr)
        return 0;
    int n = 0;
    // Counts partitions, not channels, and stops at the first one without channels: partitions of
    // 2, 2, 0 and 2 channels give 2. The index is tested before the array is read.
    while (n < BOutputConfiguration::kMaxPartitions && bank->outputConfiguration.partitions[n].numChannels > 0)
        ++n;
    return n;
}

void BEngine::ScriptSetVoiceOutput(int address, int programIdx, int output) noexcept
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    ForEachAddressedEvent(*program, address, [&](BNoteEvent& e) { e.outputOverride = output; });
    // The event's value n routes its voices to output n - 1 (as the dispatch of a new voice
    // reads it); -1 is the group's own routing.
    const int voiceOutput = output >= 0 ? output - 1 : output;
    // The event keeps the unshifted value while the voices get the shifted one: 3 reaches them as
    // 2, and both 0 and -1 reach them as -1.
    ForEachAddressedVoice(*program, address, [&](BVoice& v) { SetVoiceOutput(&v, voiceOutput); });
}

// Stores the voice's output, corrected if necessary, and then moves its start back by the latency
// the chosen path skips.
void BEngine::SetVoiceOutput(BVoice* voice, int output) noexcept
{
    if (voice == nullptr)
        return;
    // Targets 128 to 1023 become 0, as do those up to 127 that lie beyond the active outputs: with
    // two active outputs, 1 stays and 5 becomes 0. Negative targets and those from 1024 up pass
    // unchanged.
    int target = output;
    if (target >= 128 && target <= 1023)
        target = 0;
    else if (target >= 0 && target <= 127 && target >= NumActiveOutputChannels())
        target = 0;
    voice->output = target;
    const BProgram* program = voice->program != nullptr ? voice->program : GetProgram(voice->programIdx);
    // The output has already been stored; without a program only the delay is left out.
    if (program == nullptr)
        return;
    // A voice that leaves the instrument's buses before they delay their outputs waits for them.
    const int busLatency = std::max(0, BLatencyCompensation::MaxInsertLatency(*program));
    std::int64_t delay = 0;
    // Target -1 waits for the insert buses alone. A direct output also waits for the main bus and
    // the master bus's own latency: with 64, 32 and 128 frames the delays are 64 and 224. Any
    // other target gets no delay.
    if (target == -1) {
        delay = busLatency;
    } else if (target >= 0 && target <= 127) {
        const BInsertBus* master = program->GetMasterFXBus();
        delay = static_cast<std::int64_t>(busLatency) + BLatencyCompensation::MainBusLatency(*program) +
                (master != nullptr ? master->GetLatency() : 0);
    }
    // The sum is formed in 64 bits and capped at the largest 32-bit frame; wrapping round would
    // turn a late start into an early one.
    if (delay > 0)
        voice->startFrame = static_cast<std::uint32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(voice->startFrame) + delay, UINT32_MAX));
}

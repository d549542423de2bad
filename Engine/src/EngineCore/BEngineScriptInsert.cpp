// The engine side of the script statements that create events or end waits: note-offs,
// controller, RPN and NRPN events, MIDI events of the multi scripts and their redirection, CC
// delivery requests, stopped waits, release-trigger counters, and the conversion of a time by
// the pitch an event plays at. Audio thread (controller events through a synced job).

#include "Engine/EngineCore/BEngine.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BReleaseEvent.h"
#include "Engine/EngineCore/BWaitEvent.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BNoteOnLookupTable.h"
#include "Engine/Voice/BVoice.h"
#include "ScriptEventAddressing.h"
#include "gp/SharedAudioObjectBase.h"

#include <cmath>
#include <cstdint>

namespace {

// BOptions::midiOutMode: which events that scripts create are echoed to the MIDI output.
constexpr int kMidiOutScriptControllers = 1 << 1;
// Bit 2, value 4. ScriptInsertNoteOff tests it once for each release event it creates.
constexpr int kMidiOutScriptNotes = 1 << 2;

// 14 bits, the range of two 7-bit halves: 127 * 128 + 127 = 16383.
constexpr int kMaxParameterNumber = 16383;

// time / ratio + 0.5, truncated; time itself for a ratio that cannot divide.
std::int32_t dividedByRatio(std::int32_t time, double ratio) noexcept
{
    // Written as a negated comparison so that NaN fails it too, along with zero and negative
    // ratios.
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return time;
    // Adding 0.5 before truncation rounds a time of 0 or more to the nearest frame: 1000 at ratio
    // 1.5 gives 667.17, so 667.
    const double t = static_cast<double>(time) / ratio + 0.5;
    // A cast of a double outside the int32 range is undefined behaviour, so both ends are cut off
    // first. A time of 3000000 at ratio 0.001 would be 3e9 and comes back as INT32_MAX.
    if (!(t > -2147483648.0))
        return INT32_MIN;
    if (!(t < 2147483647.0))
        return INT32_MAX;
    return static_cast<std::int32_t>(t);
}

} // namespace

// Waits are changed in place, not taken out of the list. The walk does not stop at the first
// match, so each wait of the callback run becomes due.
void BEngine::ScriptTerminateWait(int callbackRunId, int mode) noexcept
{
    if (callbackRunId < 0)
        return;
    for (BWaitEvent* w = waitEvents.First(); w != nullptr; w = BDoubleChainedArray<BWaitEvent>::Next(w)) {
        if (w->callbackRunId != callbackRunId)
            continue;
        // Due in the next pass. Beats -1 is this engine's mark of a wait measured in time: a
        // beat count of 0 would not fall due while no tempo is known.
        w->time = 0;
        w->beats = -1.0;
        // Any other mode leaves waitsAllowed as it was.
        if (mode == 1)
            w->waitsAllowed = false;
    }
}

// Both counters get the same moment, once in milliseconds and once in frames, and both are stored
// negated. 22050 frames at 44100 Hz become -500 ms and -22050 frames.
void BEngine::ScriptResetRlsTrigCounter(int programIdx, int note, std::int32_t frames) noexcept
{
    (void)programIdx; // the counters are the engine's, one per key
    if (note < 0 || note >= 128)
        return;
    // The fallback keeps the division below from dividing by zero while no sample rate is set.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // The product is taken in float: as a 32-bit integer, frames * 1000 would overflow above
    // 2147483 frames.
    releaseTriggerCounters[note] = -(static_cast<float>(frames) * 1000.0f / rate);
    releaseTriggerFrames[note] = -frames;
}

// Walks the held notes of the program and gives each addressed note a release event, unless it has
// one already. The note and its release event point at each other afterwards.
void BEngine::ScriptInsertNoteOff(std::int32_t address, int programIdx, int origin, std::int32_t time,
                                  bool fromReleaseCallback, int slot, bool noCallback) noexcept
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    for (BNoteEvent* n = program->heldNotesHead; n != nullptr;) {
        BNoteEvent* next = n->programNext;
        // A negative origin switches the source test off, so notes of any source can match.
        if (!script_events::Matches(address, n->eventId, n->marks) || (origin >= 0 && n->source != origin)) {
            n = next;
            continue;
        }
        n->ignoreMark = -1;
        // A note keeps its first release event: a second note-off neither replaces nor moves it. A
        // time before the note was received creates none either.
        if (n->releaseEvent == nullptr && time >= n->receivedTime) {
            // When no event is to be had, n->releaseEvent stays null, so a later note-off can
            // still release the note.
            if (BReleaseEvent* r = InsertReleaseEvent()) {
                r->time = time < 0 ? 0 : time;
                r->toMidiOut = (BOptions::midiOutMode & kMidiOutScriptNotes) != 0;
                r->channel = n->channel;
                r->group = -1;
                r->note = n->note;
                r->releaseVelocity = n->releaseVelocity;
                r->noteEvent = n;
                r->scriptFlag = noCallback;
                n->releaseEvent = r;
            }
        }
        // Stands outside the test above on purpose of its effect: a note that already had its
        // release event is marked as well.
        if (fromReleaseCallback) {
            n->flags |= BNoteEvent::kReleasedByScript;
            n->scriptSlot = slot;
        }
        // A positive address stands for one event, so the first match ends the walk. Other
        // addresses can match several notes and go through the whole list.
        if (address > 0)
            break;
        n = next;
    }
}

bool BEngine::ScriptInsertMIDIEvent(int slot, int channel, int command, int byte1, int byte2,
                                    std::int32_t time) noexcept
{
    BMIDIInEvent* e = midiInEvents.Insert(nullptr);
    if (e == nullptr)
        return false;
    *e = BMIDIInEvent{};
    // The slot has just been reset to defaults, so a field that is not set here holds its default
    // and nothing from an earlier use.
    e->isNew = true;
    e->eventId = NextEventId();
    e->time = time < 0 ? 0 : time;
    e->channel = channel;
    e->status = command;
    e->data1 = byte1;
    e->data2 = byte2;
    e->scriptSlot = slot;
    e->source = -1;
    // -1 means no target chosen yet; ScriptRedirectMIDI later overwrites the program, but not the
    // group.
    e->targetProgram = -1;
    e->targetGroup = -1;
    return true;
}

// An eventId of -1 redirects every event in the list. Any other id must match exactly, and the
// result tells whether at least one event did.
bool BEngine::ScriptRedirectMIDI(std::int32_t eventId, int targetProgram) noexcept
{
    bool found = false;
    for (BMIDIInEvent* e = midiInEvents.First(); e != nullptr; e = BDoubleChainedArray<BMIDIInEvent>::Next(e)) {
        if (eventId != -1 && e->eventId != eventId)
            continue;
        e->targetProgram = targetProgram;
        found = true;
        // An id other than -1 and 0 names a single event, so the search ends here. With 0 the walk
        // goes on and redirects each event whose id is 0.
        if (eventId != -1 && eventId != 0)
            break;
    }
    return found;
}

bool BEngine::ScriptInsertControllerEvent(int channel, int programIdx, int origin, int slot, int type, int number,
                                          int value, std::int32_t time)
{
    bool result = false;
    // The job refers to this call's arguments and to result by reference, so it has to be finished
    // before RunSyncedJob returns.
    RunSyncedJob(GetJobManager(), [&] {
        result = ScriptInsertControllerEventImpl(channel, programIdx, origin, slot, type, number, value, time);
    });
    return result;
}

// Turns type, number and value into two data bytes first and takes a list slot only afterwards, so
// a refused request leaves the list untouched.
bool BEngine::ScriptInsertControllerEventImpl(int channel, int programIdx, int origin, int slot, int type,
                                              int number, int value, std::int32_t time) noexcept
{
    int byte1 = 0;
    int byte2 = 0;
    switch (type) {
    case BControllerEvent::kPitchBend:
        // The bend is signed around 0 and is split into 7 low bits and a high part shifted up by
        // 64. 0 gives 0 and 64, -8192 gives 0 and 0, 8191 gives 127 and 127.
        byte1 = value & 127;
        byte2 = ((value >> 7) + 64) & 511;
        break;
    case BControllerEvent::kChannelPressure:
        // Pressure has a single data byte; number is ignored and byte2 stays 0.
        byte1 = value;
        break;
    case BControllerEvent::kController:
        if (number < 0 || number >= EngineConfig::kNumControllers)
            return false;
        byte1 = number;
        byte2 = value;
        break;
    case BControllerEvent::kRPN:
    case BControllerEvent::kNRPN:
        if (number < 0 || number > kMaxParameterNumber)
            return false;
        byte1 = number;
        byte2 = value;
        break;
    default:
        return false;
    }
    BControllerEvent* e = controllerEvents.Insert(nullptr);
    if (e == nullptr)
        return false;
    *e = BControllerEvent{};
    e->isNew = true;
    e->eventId = NextEventId();
    e->time = time < 0 ? 0 : time;
    e->toMidiOut = (BOptions::midiOutMode & kMidiOutScriptControllers) != 0;
    e->channel = channel;
    e->program = programIdx;
    e->source = origin;
    e->scriptSlot = slot;
    e->status = type;
    // The meaning of the next two fields depends on the type: for pitch bend, number holds the low
    // 7 bits and value the high part; for channel pressure, number holds the pressure itself.
    e->number = byte1;
    e->value = byte2;
    return true;
}

// Each controller has its own list of requests, and a program stands in it at most once. False
// therefore also means that the request was already there.
bool BEngine::ScriptInsertCCDeliveryRequest(int programIdx, int controller) noexcept
{
    if (controller < 0 || controller >= EngineConfig::kNumControllers || programIdx < 0 ||
        programIdx >= kNumProgramIndexes)
        return false;
    auto& requests = ccDeliveryRequests[controller];
    for (const CCDeliveryRequest* r = requests.First(); r != nullptr; r = BDoubleChainedArray<CCDeliveryRequest>::Next(r))
        if (r->program == programIdx)
            return false;
    CCDeliveryRequest* r = requests.AppendFromSearchStart();
    if (r == nullptr)
        return false;
    r->program = programIdx;
    return true;
}

// Divides the time by the playback ratio of the event, taken from a sounding voice or else worked
// out from the held note. The return value tells whether the event was found, not whether the time
// was changed.
bool BEngine::ScriptChangeTimeWithPitch(std::int32_t eventId, int programIdx, std::int32_t time,
                                        std::int32_t& result) noexcept
{
    // Set before any exit, so the caller gets a usable time even when the function returns false.
    result = time;
    if (eventId < 0)
        return false;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return false;
    for (const BVoice* v = program->firstVoice; v != nullptr; v = v->programNext) {
        // A finished voice plays the event no more.
        if (v->eventId != eventId || v->stopRequest)
            continue;
        // Until its first block the voice has no fetched ratio: its start ratio and tune stand in.
        const double ratio = v->renderedBlocks > 0 ? static_cast<double>(v->pitchRatio)
                                                   : static_cast<double>(v->pitchFactor) * v->tuneFactor;
        // The first running voice of the event decides, even if others play at another pitch. At
        // ratio 2, an octave up, 44100 frames become 22050.
        result = dividedByRatio(time, ratio);
        return true;
    }
    // No running voice has the event, so its held note is used, provided it belongs to this
    // program.
    const BNoteEvent* note = FindKeyDownNoteEvent(eventId);
    if (note == nullptr || note->program != programIdx)
        return false;
    // From here on the event is known: whatever is lacking for a ratio, the answer is true with
    // the time unchanged.
    if (note->note < 0 || note->note >= BNoteOnLookupTable::kNumKeys)
        return true;
    int zoneIdx = -1;
    {
        OV::GP::SharedAudioObjectUse<BNoteOnLookupTable> table(program->noteOnLookupTable);
        if (!table)
            return true;
        // Only the first zone of the key is used. Its index is copied out, so the table is needed
        // no longer than this block.
        BNoteOnLookupTable::ZoneRun zones = table->KeyRun(note->note);
        if (!zones.Next(zoneIdx))
            return true;
    }
    const BZone* zone = program->GetZone(zoneIdx);
    const BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
    const BGroup* group = zone != nullptr ? program->GetGroup(zone->groupIdx) : nullptr;
    if (sample == nullptr || group == nullptr || !(sampleRate > 0.0f))
        return true;
    // The sample rate quotient belongs to the pitch: a 48000 Hz sample in a 44100 Hz engine counts
    // as about 1.088.
    double ratio = static_cast<double>(program->tune) * group->tune * zone->zoneTune *
                   (static_cast<double>(sample->sampleRate) / sampleRate) * sample->speedFactor * BOptions::masterTune;
    // 12 semitones double the ratio: note 72 on a root key of 60 gives 2. Without key tracking the
    // note does not affect the ratio.
    if (group->keyTracking)
        ratio *= std::exp2((note->note - zone->rootKey) / 12.0);
    result = dividedByRatio(time, ratio);
    return true;
}

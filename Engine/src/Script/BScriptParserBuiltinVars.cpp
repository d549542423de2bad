// The built-in variables and arrays of the script language ($EVENT_NOTE, %CC, %KEY_DOWN ...):
// what each reads of the current event, of the engine's channel, key and transport state and
// of the script's own run state. Runs on the thread of the running callback; reads only state
// that this thread writes during a block, allocates nothing and takes no lock.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BAsyncOutEvent.h"
#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BListenerEvent.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BUIControlEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "gp/Timer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The built-in variable indexes: the identifier scanner's number - 941.
enum Builtin : int {
    kCC = 0,
    kCCTouched = 1,
    kEventNote = 2,
    kEventVelocity = 3,
    kCCNum = 4,
    kEventId = 5,
    kEventPar = 6,
    kGroupsAffected = 7,
    kSlotsAffected = 8,
    kGroupsSelected = 9,
    kNoteHeld = 10,
    kKeyDown = 11,
    kKeyDownOct = 12,
    kNoteDuration = 13,
    kDistanceBarStart = 14,
    kDurationBar = 15,
    kSignatureNum = 16,
    kSignatureDenom = 17,
    kDurationQuarter = 18,
    kDurationEighth = 19,
    kDurationSixteenth = 20,
    kDurationQuarterTriplet = 21,
    kDurationEighthTriplet = 22,
    kDurationSixteenthTriplet = 23,
    kSongPosition = 24,
    kBarStartPosition = 25,
    kSignalType = 26,
    kCallbackId = 27,
    kCallbackType = 28,
    kTransportActive = 29,
    kTransportRunning = 30,
    kEngineUptime = 31,
    kMIDIChannel = 32,
    kMIDICommand = 33,
    kMIDIByte1 = 34,
    kMIDIByte2 = 35,
    kRPNAddress = 36,
    kRPNValue = 37,
    kSlotType = 38,
    kNumGroups = 39,
    kNumZones = 40,
    kNumOutputChannels = 41,
    kRefGroupIdx = 42,
    kRefSlotIdx = 43,
    kPlayedVoicesTotal = 44,
    kPlayedVoicesInst = 45,
    kTspTimer = 46,
    kCurrentScriptSlot = 47,
    kPolyAt = 48,
    kPolyAtNum = 49,
    kAsyncId = 50,
    kAsyncExitStatus = 51,
    kControlParIdx = 52,
    kMouseEventType = 53,
    kMouseOverControl = 55,
    kDndItemsAudio = 56,
    kDndItemsMidi = 57,
    kDndItemsArray = 58,
    kUserZoneIds = 59,
};

// The names of the built-in arrays, for the out-of-bounds warning.
const char* builtinArrayName(int id) noexcept
{
    switch (id) {
    case kCC:
        return "%CC";
    case kCCTouched:
        return "%CC_TOUCHED";
    case kEventPar:
        return "%EVENT_PAR";
    case kGroupsAffected:
        return "%GROUPS_AFFECTED";
    case kSlotsAffected:
        return "%SLOTS_AFFECTED";
    case kGroupsSelected:
        return "%GROUPS_SELECTED";
    case kKeyDown:
        return "%KEY_DOWN";
    case kKeyDownOct:
        return "%KEY_DOWN_OCT";
    case kNoteDuration:
        return "%NOTE_DURATION";
    case kSlotType:
        return "%SLOT_TYPE";
    case kPolyAt:
        return "%POLY_AT";
    case kDndItemsAudio:
        return "!OV_DND_ITEMS_AUDIO";
    case kDndItemsMidi:
        return "!OV_DND_ITEMS_MIDI";
    case kDndItemsArray:
        return "!OV_DND_ITEMS_ARRAY";
    case kUserZoneIds:
        return "%OV_USER_ZONE_IDS";
    default:
        return "";
    }
}

// Script ticks: 960 to the quarter note, as wait_ticks counts them.
constexpr double kTicksPerQuarter = 960.0;
constexpr double kMicrosecondsPerMinute = 60.0e6;

// Saturating conversions: a script integer never takes an undefined value from a double.
int toInt(double value) noexcept
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT_MAX;
    if (value <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(value);
}

int roundToInt(double value) noexcept
{
    return toInt(value < 0.0 ? value - 0.5 : value + 0.5);
}

bool isNoteCallback(int kind) noexcept
{
    return kind == 1 || kind == 2;
}

bool isControllerCallback(int kind) noexcept
{
    return kind == 3 || kind == 4 || kind == 10 || kind == 11;
}

// The position of the current event on the song's beat line (quarter notes); the transport's
// block start while it stands still.
double beatsAt(const BEngine& engine, const BEvent* event) noexcept
{
    double beats = engine.transport.startPosition;
    const double rate = engine.sampleRate;
    const double tempo = engine.transport.tempo;
    if (engine.transport.playing && event != nullptr && rate > 0.0 && tempo > 0.0)
        beats += static_cast<double>(event->time) / 1024.0 * tempo / (rate * 60.0);
    return beats;
}

// Quarter notes per bar of the master clock's meter; 4/4 while it reports none.
double quartersPerBar(const BEngine& engine) noexcept
{
    const double numerator = engine.masterBeatsPerBar;
    const double unit = engine.masterBeatUnit;
    if (numerator <= 0.0 || unit <= 0.0)
        return 4.0;
    return numerator * 4.0 / unit;
}

// A duration of `quarters` quarter notes at the transport's tempo, in microseconds.
int quarterMicroseconds(const BEngine* engine, double quarters) noexcept
{
    if (engine == nullptr || !(engine->transport.tempo > 0.0f))
        return 0;
    return toInt(quarters * kMicrosecondsPerMinute / engine->transport.tempo);
}

// Event parameter `par` of an event as get_event_par reads it (element 0 of parameter 10).
int eventParameter(const BEvent* event, int callbackKind, int par) noexcept
{
    if (event == nullptr)
        return 0;
    if (isNoteCallback(callbackKind)) {
        const auto* note = static_cast<const BNoteEvent*>(event);
        switch (par) {
        case 0:
        case 1:
        case 2:
        case 3:
            return note->customPars[par];
        case 4:
            return roundToInt(std::log(static_cast<double>(note->volume)) * 8656.17);
        case 5:
            return toInt(static_cast<double>(note->pan) * 1000.0);
        case 6:
            return roundToInt(std::log(static_cast<double>(note->tune)) * 1731234.0);
        case 7:
            return note->note;
        case 8:
            return note->source;
        case 9:
            return note->velocity;
        case 10:
            return note->disallowedGroups.test(0) ? 0 : 1;
        case 11:
            return note->channel;
        default:
            return 0;
        }
    }
    if (callbackKind == 9) {
        const auto* midi = static_cast<const BMIDIInEvent*>(event);
        switch (par) {
        case 0:
        case 1:
        case 2:
        case 3:
            return midi->customPars[par];
        case 11:
            return midi->channel;
        case 12:
            return midi->status;
        case 13:
            return midi->data1;
        case 14:
            return midi->data2;
        default:
            return 0;
        }
    }
    return 0;
}

} // namespace

std::uint64_t BScriptParser::CurrentTimerTicks() noexcept
{
    return OV::GP::Timer::getCurrentTicks();
}

void BScriptParser::ResetTspTimer() noexcept
{
    m_tspTimerOrigin = CurrentTimerTicks();
}

void BScriptParser::SetNumGroupsAffected(int count) noexcept
{
    m_numGroupsAffected = std::clamp(count, 0, GetGroupsBufferCount());
}

int BScriptParser::GetNumGroupsAffected() const noexcept
{
    // The per-group buffer may have shrunk with the instrument's groups since it was filled.
    return std::min(m_numGroupsAffected, GetGroupsBufferCount());
}

void BScriptParser::SetSlotsAffected(const int* slots, int count) noexcept
{
    m_numSlotsAffected = slots != nullptr ? std::clamp(count, 0, kMaxSlotsAffected) : 0;
    if (m_numSlotsAffected > 0)
        std::memcpy(m_slotsAffected, slots, sizeof(int) * static_cast<std::size_t>(m_numSlotsAffected));
}

void BScriptParser::SetUserZoneIds(const int* ids, int count) noexcept
{
    m_numUserZoneIds = ids != nullptr ? std::clamp(count, 0, kMaxUserZones) : 0;
    if (m_numUserZoneIds > 0)
        std::memcpy(m_userZoneIds, ids, sizeof(int) * static_cast<std::size_t>(m_numUserZoneIds));
}

int BScriptParser::currentMIDIChannel() const noexcept
{
    if (m_currentEvent != nullptr && m_currentEvent->channel >= 0 && m_currentEvent->channel < BEngine::kNumMIDIChannels)
        return m_currentEvent->channel;
    // Without an event on a channel: the channel the script's slot listens to (0: all, read as
    // the first).
    const BEngine* engine = GetEngine();
    const int program = GetProgramIdx();
    if (engine != nullptr && engine->GetBank() != nullptr && program >= 0 && program < BEngine::kNumProgramIndexes) {
        const int setting = engine->GetBank()->midiChannels[program / BEngine::kProgramsPerSlot] - 1;
        if (setting >= 0 && setting < BEngine::kNumMIDIChannels)
            return setting;
    }
    return 0;
}

int BScriptParser::GetSizeBuiltinArray(int id)
{
    switch (id) {
    case kCC:
    case kCCTouched:
        return kBuiltinArrayBuffer;
    case kEventPar:
        return 16;
    case kGroupsAffected:
        return GetNumGroupsAffected();
    case kSlotsAffected:
        return m_numSlotsAffected;
    case kGroupsSelected: {
        const BEngine* engine = GetEngine();
        const BProgram* program = engine != nullptr ? engine->GetProgram(GetProgramIdx()) : nullptr;
        return program != nullptr ? program->GetNumGroups() : 0;
    }
    case kKeyDown:
    case kNoteDuration:
    case kPolyAt:
        return 128;
    case kKeyDownOct:
        return 12;
    case kSlotType:
        return BEngine::kNumSlots;
    case kDndItemsAudio:
    case kDndItemsMidi:
    case kDndItemsArray:
        return 0; // the engine keeps no dropped items
    case kUserZoneIds:
        return m_numUserZoneIds;
    default:
        return -1;
    }
}

void BScriptParser::readBuiltinArray(int id, int first, int count, int* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = evalBuiltinVariable(id, first + i, 0);
}

int BScriptParser::evalBuiltinVariable(int id, int index, int line)
{
    const int size = GetSizeBuiltinArray(id);
    if (size >= 0 && (index < 0 || index >= size)) {
        if (line > 0)
            SetRunLine(line);
        arrayOutOfBoundsWarning(builtinArrayName(id), size, index, true);
        return 0;
    }

    const BEngine* engine = GetEngine();
    const BEvent* event = m_currentEvent;
    const int kind = m_currentEventKind;
    const auto* note = isNoteCallback(kind) ? static_cast<const BNoteEvent*>(event) : nullptr;
    const auto* controller = isControllerCallback(kind) ? static_cast<const BControllerEvent*>(event) : nullptr;
    const auto* midi = kind == 9 ? static_cast<const BMIDIInEvent*>(event) : nullptr;
    const BProgram* program = engine != nullptr ? engine->GetProgram(GetProgramIdx()) : nullptr;

    switch (id) {
    case kCC:
    case kCCTouched: {
        if (engine == nullptr)
            return 0;
        const BEngine::MIDIChannelState& state = engine->midiChannelState[currentMIDIChannel()];
        if (id == kCC) {
            if (index == 128)
                return state.pitchBend;
            if (index == 129)
                return state.pressure;
            return state.controllers[index];
        }
        if (index == 128)
            return state.pitchBendTouched ? 1 : 0;
        if (index == 129)
            return state.pressureTouched ? 1 : 0;
        return (state.touchedControllers[index >> 6] >> (index & 63) & 1) != 0 ? 1 : 0;
    }
    case kEventNote:
        return note != nullptr ? note->note : 0;
    case kEventVelocity:
        return note != nullptr ? note->velocity : 0;
    case kCCNum:
        if (kind != 3 || controller == nullptr)
            return -1;
        if (controller->status == BControllerEvent::kPitchBend)
            return 128;
        if (controller->status == BControllerEvent::kChannelPressure)
            return 129;
        return controller->number;
    case kEventId:
        return event != nullptr ? event->eventId : 0;
    case kEventPar:
        return eventParameter(event, kind, index);
    case kGroupsAffected:
        return GetGroupsBuffer()[index];
    case kSlotsAffected:
        return m_slotsAffected[index];
    case kGroupsSelected: {
        const BGroup* group = program != nullptr ? program->GetGroup(index) : nullptr;
        return group != nullptr && group->selectedForEdit ? 1 : 0;
    }
    case kNoteHeld: {
        if (note == nullptr)
            return 0;
        const int key = note->initialNote >= 0 ? note->initialNote : note->note;
        return IsKeyDown(key) ? 1 : 0;
    }
    case kKeyDown:
        return IsKeyDown(index) ? 1 : 0;
    case kKeyDownOct:
        for (int key = index; key < 128; key += 12)
            if (IsKeyDown(key))
                return 1;
        return 0;
    case kNoteDuration: {
        if (engine == nullptr || !IsKeyDown(index) || !(engine->sampleRate > 0.0f))
            return 0;
        // The key's age at the block start plus the event's offset into the block.
        double frames = engine->noteAge[index];
        if (event != nullptr)
            frames += static_cast<double>(event->time) / 1024.0;
        return toInt(std::max(frames, 0.0) * 1.0e6 / engine->sampleRate);
    }
    case kDistanceBarStart: {
        if (engine == nullptr)
            return 0;
        const double bar = quartersPerBar(*engine);
        const double beats = beatsAt(*engine, event);
        return quarterMicroseconds(engine, beats - std::floor(beats / bar) * bar);
    }
    case kDurationBar:
        return engine != nullptr ? quarterMicroseconds(engine, quartersPerBar(*engine)) : 0;
    case kSignatureNum:
        return engine != nullptr ? static_cast<int>(engine->masterBeatsPerBar) : 4;
    case kSignatureDenom:
        return engine != nullptr ? static_cast<int>(engine->masterBeatUnit) : 4;
    case kDurationQuarter:
        return quarterMicroseconds(engine, 1.0);
    case kDurationEighth:
        return quarterMicroseconds(engine, 0.5);
    case kDurationSixteenth:
        return quarterMicroseconds(engine, 0.25);
    case kDurationQuarterTriplet:
        return quarterMicroseconds(engine, 2.0 / 3.0);
    case kDurationEighthTriplet:
        return quarterMicroseconds(engine, 1.0 / 3.0);
    case kDurationSixteenthTriplet:
        return quarterMicroseconds(engine, 1.0 / 6.0);
    case kSongPosition:
        return engine != nullptr ? toInt(std::floor(beatsAt(*engine, event) * kTicksPerQuarter)) : 0;
    case kBarStartPosition: {
        if (engine == nullptr)
            return 0;
        const double bar = quartersPerBar(*engine);
        return toInt(std::floor(beatsAt(*engine, event) / bar) * bar * kTicksPerQuarter);
    }
    case kSignalType:
        return kind == 12 && event != nullptr ? static_cast<const BListenerEvent*>(event)->signalType : 0;
    case kCallbackId:
        return m_callbackRunId;
    case kCallbackType:
        return GetCurrentCallbackKind();
    case kTransportActive:
        // A host transport drives the engine once the host reported a tempo.
        return engine != nullptr && engine->songTempo.load(std::memory_order_relaxed) > 0.0f ? 1 : 0;
    case kTransportRunning:
        return engine != nullptr && engine->transport.playing ? 1 : 0;
    case kEngineUptime: {
        if (engine == nullptr || !(engine->sampleRate > 0.0f))
            return 0;
        double frames = static_cast<double>(engine->subBlockFramePosition);
        if (event != nullptr)
            frames += static_cast<double>(event->time) / 1024.0;
        return toInt(frames * 1000.0 / engine->sampleRate);
    }
    case kMIDIChannel:
        return event != nullptr ? event->channel : -1;
    case kMIDICommand:
        return midi != nullptr ? midi->status : 0;
    case kMIDIByte1:
        return midi != nullptr ? midi->data1 : 0;
    case kMIDIByte2:
        return midi != nullptr ? midi->data2 : 0;
    case kRPNAddress:
        return (kind == 10 || kind == 11) && controller != nullptr ? controller->number : -1;
    case kRPNValue:
        return (kind == 10 || kind == 11) && controller != nullptr ? controller->value : 0;
    case kSlotType: {
        const BProgramContainer* container = engine != nullptr ? engine->GetContainer(index) : nullptr;
        return container != nullptr ? container->kind : BProgramContainer::kEmpty;
    }
    case kNumGroups:
        return program != nullptr ? program->GetNumGroups() : 0;
    case kNumZones:
        return program != nullptr ? program->GetNumZones() : 0;
    case kNumOutputChannels:
        return engine != nullptr && engine->GetBank() != nullptr
                   ? engine->GetBank()->outputConfiguration.GetNumOutputPartitions(true)
                   : 0;
    case kRefGroupIdx:
        return program != nullptr ? program->uiInfo.activeGroupIdx : -1;
    case kRefSlotIdx: {
        const int edited = engine != nullptr && engine->GetBank() != nullptr ? engine->GetBank()->uiInfo.editedProgramIdx : -1;
        return edited >= 0 ? edited / BEngine::kProgramsPerSlot : -1;
    }
    case kPlayedVoicesTotal:
        return engine != nullptr ? engine->numPlayingVoices : 0;
    case kPlayedVoicesInst: {
        const int p = GetProgramIdx();
        return engine != nullptr && p >= 0 && p < BEngine::kNumProgramIndexes ? engine->programPlayingVoices[p] : 0;
    }
    case kTspTimer: {
        const std::uint64_t elapsed = CurrentTimerTicks() - m_tspTimerOrigin;
        // A free-running microsecond counter: it wraps like the 32-bit value it is read as.
        return static_cast<int>(static_cast<std::uint32_t>(OV::GP::Timer::convertTicksToUS(elapsed)));
    }
    case kCurrentScriptSlot:
        return GetSlot();
    case kPolyAt:
        return engine != nullptr ? engine->midiChannelState[currentMIDIChannel()].polyPressure[index] : 0;
    case kPolyAtNum:
        return kind == 4 && controller != nullptr && controller->status == BControllerEvent::kPolyPressure
                   ? controller->number
                   : -1;
    case kAsyncId:
        return kind == 13 && event != nullptr ? static_cast<const BAsyncOutEvent*>(event)->asyncId : -1;
    case kAsyncExitStatus:
        return kind == 13 && event != nullptr ? static_cast<const BAsyncOutEvent*>(event)->result : 0;
    case kControlParIdx:
        return kind == 6 && event != nullptr ? static_cast<const BUIControlEvent*>(event)->index : -1;
    case kMouseEventType:
        return kind == 6 && event != nullptr ? static_cast<const BUIControlEvent*>(event)->value1 : 0;
    case kMouseOverControl:
        return -1; // the engine does not track the control under the mouse
    case kUserZoneIds:
        return m_userZoneIds[index];
    default:
        // Index 54 names nothing; the drag-and-drop lists are text.
        return 0;
    }
}

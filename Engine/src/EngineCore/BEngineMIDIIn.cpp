// MIDI intake: a due MIDI-in event passes the multi scripts and fans out to the instrument slots
// that accept it as note, release and controller events. Audio thread only.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/Voice/BLatencyCompensation.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Script/BScriptParser.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kPolyPressure = 0xA0;
constexpr int kController = 0xB0;
constexpr int kProgramChange = 0xC0;
constexpr int kChannelPressure = 0xD0;
constexpr int kPitchBend = 0xE0;
// A note-on of velocity 0 is a note-off; it carries no release velocity of its own.
constexpr int kNoteOnOffReleaseVelocity = 100;
// BOptions::midiOutMode: which created events are echoed to the MIDI output.
constexpr int kMidiOutControllers = 1 << 3;
constexpr int kMidiOutNotes = 1 << 4;

bool settingAccepts(int setting, int channel) noexcept { return setting == 0 || setting - 1 == channel; }

bool slotSuspended(const BProgramContainer& container) noexcept
{
    return container.suspendCount.load(std::memory_order_acquire) > 0;
}

// Calls fn(program, channel) for every instrument the address reaches. By channel: slots in
// ascending order, each with its single or current bank instrument, accepting on the slot's
// setting or on a channel one of the instrument's groups listens to; the channel is the
// address's. By program index: that instrument alone, without channel test; the channel is the
// slot's setting - 1.
template <class Fn>
void routeToInstruments(const BEngine& engine, const BEngine::EventAddress& address, Fn&& fn)
{
    const BBank* bank = engine.GetBank();
    if (bank == nullptr)
        return;
    if (address.program >= 0) {
        if (address.program >= BEngine::kNumProgramIndexes)
            return;
        const int slot = address.program / BEngine::kProgramsPerSlot;
        const BProgramContainer* container = engine.GetContainer(slot);
        BProgram* program = engine.GetProgram(address.program);
        if (container == nullptr || program == nullptr || slotSuspended(*container))
            return;
        fn(*program, bank->midiChannels[slot] - 1);
        return;
    }
    for (int slot = 0; slot < BEngine::kNumSlots; ++slot) {
        const BProgramContainer* container = engine.GetContainer(slot);
        if (container == nullptr || slotSuspended(*container))
            continue;
        const int programIdx = engine.ExternalNoteProgram(slot);
        BProgram* program = programIdx >= 0 ? engine.GetProgram(programIdx) : nullptr;
        if (program == nullptr)
            continue; // empty slot, or a bank whose current position holds nothing
        std::uint64_t bit = 0;
        const bool groupListens = BEngine::MIDIChannelBit(address.channel, bit) && (program->midiChannelMask & bit) != 0;
        if (!settingAccepts(bank->midiChannels[slot], address.channel) && !groupListens)
            continue;
        fn(*program, address.channel);
    }
}

// The keyboard display follows one instrument, or all while none is chosen.
bool keyboardShows(const BBank* bank, int programIdx) noexcept
{
    return bank != nullptr && (bank->keyboardProgramIdx == -1 || bank->keyboardProgramIdx == programIdx);
}

// A controller event appended to the queue with its creation values; null when the pool is full.
BControllerEvent* insertControllerEvent(BEngine& engine) noexcept
{
    BControllerEvent* e = engine.controllerEvents.Insert(nullptr);
    if (e == nullptr)
        return nullptr;
    *e = BControllerEvent{};
    e->isNew = true;
    e->eventId = engine.NextEventId();
    return e;
}

} // namespace

void BProgram::insertToList(BNoteEvent* note) noexcept
{
    note->programPrev = nullptr;
    note->programNext = heldNotesHead;
    if (heldNotesHead != nullptr)
        heldNotesHead->programPrev = note;
    heldNotesHead = note;
    ++numHeldNotes;
}

std::int32_t BEngine::LatencyCompensatedTime(const BProgram& program, std::int64_t time) const noexcept
{
    const std::int64_t delay = static_cast<std::int64_t>(instrumentLatency) - BLatencyCompensation::TotalLatency(program);
    const std::int64_t t = delay * 1024 + time;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, 0, std::numeric_limits<std::int32_t>::max()));
}

bool BEngine::MIDIIn(BMIDIInEvent* event)
{
    if (event == nullptr || suspendCount.load(std::memory_order_acquire) > 0)
        return true;
    if (bank != nullptr) {
        for (int s = event->scriptSlot + 1; s < BBank::kNumScriptSlots; ++s) {
            if (s < 0)
                continue;
            if (BScriptParser* parser = bank->scriptParsers[s]; parser != nullptr && !bank->scriptPars[s].bypass)
                parser->RunCallback(BScriptParser::kOnMIDI, event);
            if (event->ignoreMark >= 0)
                return true;
        }
    }
    if (event->ignoreMark >= 0)
        return true;

    const EventAddress address{event->channel, event->targetProgram, event->targetGroup, event->isSoft};
    switch (event->status) {
    case kNoteOff:
        ExternalNoteOff(address, event->data1, event->data2, event->time);
        break;
    case kNoteOn:
        if (event->data2 > 0)
            ExternalNoteOn(address, event->data1, event->data2, event->time, event->customPars[0],
                           event->customPars[1], event->customPars[2], event->customPars[3]);
        else
            ExternalNoteOff(address, event->data1, kNoteOnOffReleaseVelocity, event->time);
        break;
    case kController: {
        ExternalExtModulation(address, event->status, event->data1, event->data2, event->time);
        // Instruments that asked for this controller and did not take it by channel get it
        // addressed to them; each request is served once.
        if (event->data1 < 0 || event->data1 >= EngineConfig::kNumControllers)
            break;
        auto& requests = ccDeliveryRequests[event->data1];
        for (CCDeliveryRequest* r = requests.First(); r != nullptr;) {
            CCDeliveryRequest* next = BDoubleChainedArray<CCDeliveryRequest>::Next(r);
            const int program = r->program;
            requests.Remove(r);
            ExternalExtModulation({-1, program, -1, 0}, kController, event->data1, event->data2, event->time);
            r = next;
        }
        break;
    }
    case kPolyPressure:
    case kChannelPressure:
    case kPitchBend:
    case kStatusRPN:
    case kStatusNRPN:
        ExternalExtModulation(address, event->status, event->data1, event->data2, event->time);
        break;
    case kProgramChange:
        ProgramChange(event->channel, event->data1);
        break;
    default:
        break;
    }
    return true;
}

void BEngine::ExternalNoteOn(EventAddress address, int note, int velocity, int time, int par0, int par1, int par2,
                             int par3)
{
    routeToInstruments(*this, address, [&](BProgram& program, int channel) {
        BProgram::MIDISniffer& sniffer = program.midiSniffer;
        if (sniffer.noteCount < sniffer.noteLimit) {
            sniffer.previousNote = sniffer.latestNote;
            sniffer.previousVelocity = sniffer.latestVelocity;
            sniffer.latestNote = note;
            sniffer.latestVelocity = velocity;
            ++sniffer.noteCount;
        }
        if (note >= 0 && note < 128 && keyboardShows(bank, program.programIdx)) {
            KeyState& key = address.isSoft == 1 ? playedKeyState[note] : incomingKeyState[note];
            key.velocity = static_cast<std::uint8_t>(velocity);
            key.released = 0;
        }
        BNoteEvent* e = InsertNoteEvent();
        if (e == nullptr)
            return; // a full pool skips the instrument
        e->toMidiOut = (BOptions::midiOutMode & kMidiOutNotes) != 0;
        e->channel = channel;
        e->group = address.group;
        e->eventId = NextEventId();
        e->program = program.programIdx;
        e->isSoft = address.isSoft;
        e->note = note;
        e->velocity = velocity;
        e->receivedTime = time;
        e->customPars[0] = par0;
        e->customPars[1] = par1;
        e->customPars[2] = par2;
        e->customPars[3] = par3;
        e->disallowedGroups.reset();
        e->time = LatencyCompensatedTime(program, time);
        program.insertToList(e);
    });
}

void BEngine::ExternalNoteOff(EventAddress address, int note, int velocity, int time)
{
    for (BNoteEvent* e = noteEvents.First(); e != nullptr; e = BDoubleChainedArray<BNoteEvent>::Next(e)) {
        const int matchingNote = e->initialNote >= 0 ? e->initialNote : e->note;
        if (matchingNote != note)
            continue;
        if (address.program < 0) {
            if (e->channel != address.channel)
                continue;
        } else if (e->program != address.program || (address.group != -1 && address.group != e->group)) {
            continue;
        }
        if (e->scriptSlot >= 0 || e->releaseEvent != nullptr)
            continue;
        const BProgramContainer* container = GetContainer(e->program / kProgramsPerSlot);
        const BProgram* program = GetProgram(e->program);
        if (container == nullptr || program == nullptr || slotSuspended(*container))
            continue;
        if (note >= 0 && note < 128 && keyboardShows(bank, e->program))
            incomingKeyState[note].released = 1;
        BReleaseEvent* release = InsertReleaseEvent();
        if (release == nullptr)
            return;
        release->toMidiOut = (BOptions::midiOutMode & kMidiOutNotes) != 0;
        release->channel = e->channel;
        release->group = address.group;
        release->note = note;
        release->releaseVelocity = velocity;
        release->noteEvent = e;
        release->scriptFlag = false;
        release->time = LatencyCompensatedTime(*program, time);
        e->releaseEvent = release;
        e->releaseVelocity = velocity;
    }
}

void BEngine::ExternalExtModulation(EventAddress address, int status, int data1, int data2, int time)
{
    routeToInstruments(*this, address, [&](BProgram& program, int channel) {
        // The request is consumed only by a controller the instrument actually takes; one that
        // arrives on a channel it does not accept leaves it for MIDIIn to serve.
        if (status == kController && data1 >= 0 && data1 < EngineConfig::kNumControllers) {
            auto& requests = ccDeliveryRequests[data1];
            for (CCDeliveryRequest* r = requests.First(); r != nullptr; r = BDoubleChainedArray<CCDeliveryRequest>::Next(r)) {
                if (r->program == program.programIdx) {
                    requests.Remove(r);
                    break;
                }
            }
        }
        if (status == kPolyPressure && (data1 < program.lowKey || data1 > program.highKey))
            return;
        BControllerEvent* e = insertControllerEvent(*this);
        if (e == nullptr)
            return;
        e->toMidiOut = (BOptions::midiOutMode & kMidiOutControllers) != 0;
        // An omni slot addressed by program index reports channel 0.
        e->channel = std::max(channel, 0);
        e->group = address.group;
        e->program = program.programIdx;
        e->status = status;
        e->number = data1;
        e->value = data2;
        e->time = LatencyCompensatedTime(program, time);
    });
}

void BEngine::IO_MIDISnifferArm(int programIdx, int noteLimit)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    program->midiSniffer.noteLimit = std::max(noteLimit, 0);
    program->midiSniffer.noteCount = 0;
    program->midiSniffer.controllerNumber = -1;
}

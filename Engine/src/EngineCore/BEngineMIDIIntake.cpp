// MIDI intake: the raw messages of a host block, coalesced per channel, become MIDI-in events,
// and each sub-block hands the due ones to MIDIIn. Audio thread only.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/EngineCore/BMIDIInEvent.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Raw messages pass through three stages that share midiIntake and the midiInEvents queue.
// ReceiveMIDI overwrites the stored pitch bend, pressure and controller values of a channel, so
// only the latest survives, but queues notes and other messages on arrival. CommitReceivedMIDI
// turns what is still pending into events, and RunMIDIInEvents then dispatches those due in the
// sub-block. A commit therefore has to come after the messages it collects and before the run
// meant to play them. While the engine is suspended, intake drops messages and the other two
// stages leave pending values and queued events where they are.
constexpr int kNumPorts = 4;
constexpr int kController = 0xB0;
constexpr int kChannelPressure = 0xD0;
constexpr int kPitchBend = 0xE0;
constexpr int kTimeUnitsPerFrame = 1024;

// Parameter-number and data-entry controllers.
constexpr int kDataEntryMSB = 6;
constexpr int kDataEntryLSB = 38;
constexpr int kNRPNLSB = 98;
constexpr int kNRPNMSB = 99;
constexpr int kRPNLSB = 100;
constexpr int kRPNMSB = 101;

// Negative times become 0 and late ones stop at 2147483647, a little under 2097152 frames, instead
// of wrapping in the 32-bit field.
std::int32_t eventTime(std::int64_t time) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(time, 0, std::numeric_limits<std::int32_t>::max()));
}

// The bit must be 0 to 127: number 101 lands in word 1, bit 37.
bool testBit(const std::uint64_t (&set)[2], int bit) noexcept { return (set[bit >> 6] >> (bit & 63)) & 1u; }
void setBit(std::uint64_t (&set)[2], int bit) noexcept { set[bit >> 6] |= std::uint64_t{1} << (bit & 63); }

// A MIDI-in event appended to the queue with its creation values; false when the pool is full.
bool queueMIDIIn(BEngine& engine, int status, int channel, int data1, int data2, std::int64_t time, int program,
                 int group) noexcept
{
    BMIDIInEvent* e = engine.midiInEvents.Insert(nullptr);
    if (e == nullptr)
        return false;
    // Records are reused as they were left.
    *e = BMIDIInEvent{};
    e->isNew = true;
    e->toMidiOut = false;
    e->eventId = engine.NextEventId();
    e->time = eventTime(time);
    e->channel = channel;
    e->status = status;
    e->data1 = data1;
    e->data2 = data2;
    e->targetProgram = program;
    e->targetGroup = group;
    return true;
}

} // namespace

void BEngine::ReceiveMIDI(int status, int data1, int data2, int port, std::int64_t time, int program, int group)
{
    if (suspendCount.load(std::memory_order_acquire) > 0)
        return;
    if (time < 0)
        time = 0;
    if (port < 0 || port >= kNumPorts)
        return;
    // Each port owns 16 consecutive indexes, so port 1 with status 0x93 gives channel 19; the port
    // check above bounds the index to 63.
    const int channel = port * 16 + (status & 0x0F);
    const int type = status & 0xF0;
    MIDIIntakeChannel& in = midiIntake[channel];
    data1 &= 0x7F;
    data2 &= 0x7F;

    switch (type) {
    case kPitchBend:
        // The stored bend is centred: data bytes 0 and 64 give 0, and the range is -8192 to 8191.
        // CommitReceivedMIDI splits it back into the two bytes.
        in.pitchBend = static_cast<std::int16_t>(data2 * 128 + data1 - 8192);
        in.pitchBendPending = true;
        in.pitchBendTime = time;
        return;
    case kChannelPressure:
        in.pressure = static_cast<std::uint16_t>(data1);
        in.pressurePending = true;
        in.pressureTime = time;
        return;
    case kController:
        break;
    default:
        queueMIDIIn(*this, type, channel, data1, data2, time, program, group);
        return;
    }

    const int controller = data1;
    const int value = data2;
    // This happens for parameter-number and data-entry controllers too, so they also go out as
    // plain controller events at the commit.
    in.controllerValues[controller] = static_cast<std::uint8_t>(value);
    setBit(in.controllersPending, controller);
    in.controllerTimes[controller] = time;

    // The number as a 14-bit field; from -1 the untouched half reads as all ones.
    const int number = in.parameterNumber;
    switch (controller) {
    case kNRPNLSB:
    case kRPNLSB:
        // Resending the number already selected does not raise the flag, so the data entries that
        // follow keep coalescing.
        if ((number & 0x7F) != value)
            in.parameterChanged = true;
        // From -1, a low half of 5 gives 16261; a high half of 0 then gives 5.
        in.parameterNumber = static_cast<std::int16_t>((number & 0x3F80) | value);
        in.parameterIsNRPN = controller == kNRPNLSB;
        return;
    case kNRPNMSB:
    case kRPNMSB:
        if ((number >> 7) != value)
            in.parameterChanged = true;
        in.parameterNumber = static_cast<std::int16_t>((value << 7) | (number & 0x7F));
        in.parameterIsNRPN = controller == kNRPNMSB;
        return;
    case kDataEntryMSB:
        // Each half keeps the other: from 0, a high half of 2 gives 256, and a low half of 10 then
        // gives 266.
        in.dataEntry = static_cast<std::int16_t>((value << 7) | (in.dataEntry & 0x7F));
        break;
    case kDataEntryLSB:
        in.dataEntry = static_cast<std::int16_t>((in.dataEntry & 0x3F80) | value);
        break;
    default:
        return;
    }
    in.dataEntryPending = true;
    in.dataEntryTime = time;
    // The first data entry after a new parameter number goes out at once, so it never merges
    // with the values of the parameter before.
    if (in.parameterChanged) {
        if (in.parameterNumber >= 0)
            queueMIDIIn(*this, in.parameterIsNRPN ? kStatusNRPN : kStatusRPN, channel, in.parameterNumber,
                        in.dataEntry, time, program, group);
        // This value has been sent, so the commit must not send it again; later entries for the
        // same number become pending as usual.
        in.dataEntryPending = false;
        in.parameterChanged = false;
    }
}

void BEngine::CommitReceivedMIDI(int program, int group)
{
    if (suspendCount.load(std::memory_order_acquire) > 0)
        return;
    for (int channel = 0; channel < kNumMIDIChannels; ++channel) {
        MIDIIntakeChannel& in = midiIntake[channel];
        if (in.pitchBendPending) {
            const int value = in.pitchBend;
            // Bend -1 becomes data bytes 127 and 63; adding 8192 before the division keeps the
            // dividend from being negative.
            queueMIDIIn(*this, kPitchBend, channel, value & 0x7F, ((value + 8192) / 128) & 0x7F, in.pitchBendTime,
                        program, group);
            in.pitchBendPending = false;
        }
        if (in.pressurePending) {
            queueMIDIIn(*this, kChannelPressure, channel, in.pressure, 0, in.pressureTime, program, group);
            in.pressurePending = false;
        }
        if (in.dataEntryPending) {
            // Without a selected number the entry is dropped, not saved for a number that arrives
            // later.
            if (in.parameterNumber >= 0)
                queueMIDIIn(*this, in.parameterIsNRPN ? kStatusNRPN : kStatusRPN, channel, in.parameterNumber,
                            in.dataEntry, in.dataEntryTime, program, group);
            in.dataEntryPending = false;
        }
        if ((in.controllersPending[0] | in.controllersPending[1]) != 0) {
            // Controllers go out in ascending number, not in arrival order, though each keeps the
            // time of its last value.
            for (int controller = 0; controller < EngineConfig::kNumControllers; ++controller)
                if (testBit(in.controllersPending, controller))
                    queueMIDIIn(*this, kController, channel, controller, in.controllerValues[controller],
                                in.controllerTimes[controller], program, group);
            in.controllersPending[0] = in.controllersPending[1] = 0;
        }
    }
}

void BEngine::RunMIDIInEvents(int frames)
{
    ++midiInRuns;
    if (suspendCount.load(std::memory_order_acquire) > 0)
        return;
    // Event times count from the start of this sub-block, so 64 frames give a limit of 65536.
    const std::int64_t limit = static_cast<std::int64_t>(std::max(frames, 0)) * kTimeUnitsPerFrame;
    bool firstPass = true;
    do {
        // Cleared before the walk, so that a change made by MIDIIn during it brings another pass.
        midiInEvents.modified = false;
        for (BMIDIInEvent* e = midiInEvents.First(); e != nullptr;) {
            // Later passes visit only what the earlier ones inserted.
            if (!firstPass && !e->isNew) {
                e = BDoubleChainedArray<BMIDIInEvent>::Next(e);
                continue;
            }
            e->isNew = false;
            if (e->time >= limit) {
                // Rebases the time to the start of the next sub-block.
                e->time = static_cast<std::int32_t>(std::max<std::int64_t>(e->time - limit, 0));
                e = BDoubleChainedArray<BMIDIInEvent>::Next(e);
                continue;
            }
            // An event kept by its hold count comes up again in later runs; the flag stops it from
            // being dispatched or echoed twice.
            if (!e->handled) {
                MIDIIn(e);
                // Tested after MIDIIn, so a change made to the event during that call counts. The
                // output status has room for 4 channel bits, so channel 19 is sent as 3.
                if (e->toMidiOut)
                    SendMIDI(e->status | (e->channel & 0x0F), e->data1, e->data2,
                             static_cast<unsigned int>(e->time / kTimeUnitsPerFrame + subBlockFramePosition));
                e->handled = true;
            }
            // Read after MIDIIn, so events inserted behind this one are reached in the same pass,
            // and before Remove, while the record is still linked.
            BMIDIInEvent* next = BDoubleChainedArray<BMIDIInEvent>::Next(e);
            if (e->holdCount == 0)
                midiInEvents.Remove(e);
            e = next;
        }
        firstPass = false;
    } while (midiInEvents.modified);
}

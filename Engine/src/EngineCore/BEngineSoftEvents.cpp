// The on-screen keyboard's soft-event table: control threads queue messages in it, the audio
// thread turns them into MIDI-in events after each sub-block.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"

#include <cstdint>

namespace {

constexpr std::int32_t kFree = -1;
constexpr std::int32_t kWriting = -2;
constexpr int kPitchBendNumber = 128;
constexpr int kModWheelNumber = 129;
constexpr int kProgramChangeNumber = 130;

} // namespace

void BEngine::IO_InsertSoftEvent(int programIdx, int number, int value, bool onlyThisProgram, int channel)
{
    if (number < 0)
        return;
    if (channel < 0) {
        channel = 0;
        if (bank != nullptr && programIdx >= 0 && programIdx < kNumProgramIndexes) {
            const int setting = bank->midiChannels[programIdx / kProgramsPerSlot];
            channel = setting > 0 ? setting - 1 : 0;
        }
    }
    for (SoftEvent& entry : softEvents) {
        std::int32_t expected = kFree;
        // Claiming the entry first keeps two control threads off the same one.
        if (!entry.number.compare_exchange_strong(expected, kWriting, std::memory_order_acquire))
            continue;
        entry.channel = channel;
        entry.value = value;
        entry.targetProgram = onlyThisProgram ? programIdx : -1;
        entry.number.store(number, std::memory_order_release);
        softEventsQueued.fetch_add(1, std::memory_order_release);
        return;
    }
}

void BEngine::HandleSoftEvents()
{
    // Nothing queued: the table is not walked. An entry published but not yet counted is seen
    // by the next block's walk.
    if (softEventsQueued.load(std::memory_order_acquire) == 0)
        return;
    int freed = 0;
    for (SoftEvent& entry : softEvents) {
        const std::int32_t number = entry.number.load(std::memory_order_acquire);
        if (number < 0)
            continue;
        if (BMIDIInEvent* ev = midiInEvents.Insert(nullptr)) {
            static_cast<BEvent&>(*ev) = BEvent{};
            ev->isNew = true;
            ev->time = 0;
            ev->channel = entry.channel;
            ev->isSoft = 1;
            ev->targetProgram = entry.targetProgram;
            ev->targetGroup = -1;
            ev->toMidiOut = (BOptions::midiOutMode & 1) != 0;
            ev->eventId = NextEventId();
            for (auto& par : ev->customPars)
                par = 0;
            const int value = entry.value;
            if (number < kPitchBendNumber) {
                ev->status = value > 0 ? 0x90 : 0x80;
                ev->data1 = number;
                ev->data2 = value > 0 ? value : -value;
            } else if (number == kPitchBendNumber) {
                ev->status = 0xE0;
                ev->data1 = value & 0x7F;
                ev->data2 = ((value + 8192) / 128) & 0x7F;
            } else if (number == kModWheelNumber) {
                ev->status = 0xB0;
                ev->data1 = 1;
                ev->data2 = value;
            } else if (number == kProgramChangeNumber) {
                ev->status = 0xC0;
                ev->data1 = value;
                ev->data2 = 0;
            } else {
                // No message for other numbers: the record goes back unused.
                midiInEvents.Remove(ev);
            }
        }
        entry.number.store(kFree, std::memory_order_release);
        ++freed;
    }
    softEventsQueued.fetch_sub(freed, std::memory_order_release);
}

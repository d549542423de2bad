#pragma once
// BEvent: the header every timed event record of the engine begins with (MIDI-in, note,
// controller events...). Records live in the engine's pre-allocated pools and are created and
// consumed on the audio thread.

#include <cstdint>

struct BEvent {
    // Due time from the start of the current block, in 1/1024 frame; never negative.
    std::int32_t time = 0;
    bool isNew = false;
    bool toMidiOut = false;
    // Port x 16 + MIDI channel (0..63), -1 none.
    std::int32_t channel = -1;
    // Target group, -1 all groups.
    std::int32_t group = -1;
    std::int32_t eventId = 0;
    // Slot x 128 + instrument, -1 not bound to one program.
    std::int32_t program = -1;
    std::int32_t scriptSlot = -1;
    std::int32_t isSoft = 0;
    // Script slot that generated the event, -1 from outside.
    std::int32_t source = -1;
    std::int32_t ignoreMark = -1;
    bool handled = false;
    std::int32_t holdCount = 0;
};

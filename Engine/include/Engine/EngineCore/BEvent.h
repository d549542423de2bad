#pragma once
// BEvent: the header every timed event record of the engine begins with (MIDI-in, note,
// controller events...); wait, release and sorted-queue records carry their own layout. Records
// live in the engine's pre-allocated pools (BDoubleChainedArray) and are created and consumed on
// the audio thread. After a pool's Alloc a record holds the values given here; creators set the
// fields they define.

#include <cstdint>

struct BEvent {
    // The queue kinds. They tag the entries of the sorted queue and select a queue in
    // BEngine::IO_GetNumEventsPending, so the numbers are fixed.
    enum eType : std::int32_t {
        kRelease = 1,
        kWait = 2,
        kNote = 4,
        kController = 5,
        kUIControl = 6,
        kUIUpdate = 7,
        kPGSChanged = 8,
        kListener = 10,
        kAsyncOut = 11,
        kAudioInit = 12,
    };

    // Due time from the start of the current block, in 1/1024 frame; never negative.
    std::int32_t time = 0;
    // Set by the creator; the merge clears it when it takes the event into the sorted queue.
    bool isNew = false;
    bool toMidiOut = false;
    // Port x 16 + MIDI channel (0..63), -1 none.
    std::int32_t channel = -1;
    // Target group, -1 all groups.
    std::int32_t group = -1;
    std::int32_t eventId = 0;
    // Slot x 128 + instrument, -1 not bound to one program.
    std::int32_t program = -1;
    // Script slot that created the event or whose callback processed it last, -1 none; the key
    // for equal times in the sorted queue.
    std::int32_t scriptSlot = -1;
    // 1 for events from the on-screen keyboard's soft-event table.
    std::int32_t isSoft = 0;
    // Script slot that generated the event, -1 from outside.
    std::int32_t source = -1;
    // -1 not ignored; 0 or more once a script ignored the event.
    std::int32_t ignoreMark = -1;
    bool handled = false;
    // While nonzero a handled event stays in its queue.
    std::int32_t holdCount = 0;
};

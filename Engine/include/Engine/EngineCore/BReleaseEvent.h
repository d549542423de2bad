#pragma once
// BReleaseEvent: a due note-off, with or without the note event it releases. Lives in the
// engine's release queue; created and consumed on the audio thread. No common event header.

#include <cstdint>

class BNoteEvent;

struct BReleaseEvent {
    // 1/1024 frame from the block start, never negative.
    std::int32_t time = 0;
    bool isNew = false;
    bool toMidiOut = false;
    std::int32_t channel = -1;
    std::int32_t group = -1;
    std::int32_t note = -1;
    std::int32_t releaseVelocity = 0;
    // The note it releases; null for a release without note.
    BNoteEvent* noteEvent = nullptr;
    // The flag of the script statement that created the release; 0 for releases from outside.
    bool scriptFlag = false;
};

#pragma once
// BNoteEvent: one note from note-on to the end of its last voice. Lives in the engine's note
// queue while voices or holds keep it; created and consumed on the audio thread. Event
// parameters that scripts read and write are noted by number.

#include "Engine/EngineCore/BEvent.h"

#include <bitset>
#include <cstdint>

struct BReleaseEvent;
struct BVoice;

class BNoteEvent : public BEvent {
public:
    static constexpr int kNumGroups = 4096;
    static constexpr int kNumCustomPars = 16;

    enum Flag : std::uint8_t {
        kNoteOffDone = 1 << 0,
        kSounding = 1 << 1,
        kReleasedByScript = 1 << 2,   // from a release callback
        kEndVoicesAfterFade = 1 << 3,
        kNoPlaybackMachine = 1 << 4,  // copied into every voice
        kNeverTerminates = 1 << 5,
        kStatusMask = 0x3F,
    };

    std::uint8_t flags = 0;
    std::int32_t note = -1;               // parameter 7
    std::int32_t velocity = -1;           // parameter 9
    std::int32_t releaseVelocity = -1;    // parameter 27; also written into the release and voices
    // The note before a script first changed it; note-offs match on it while it is set.
    std::int32_t initialNote = -1;
    // The time as received, before latency compensation (may be negative); a script note-off is
    // created only at or after it.
    std::int32_t receivedTime = 0;
    // The note whose callback created this one, 0 from outside.
    std::int32_t parentId = 0;
    // The note whose release also releases this one, 0 none.
    std::int32_t syncReleaseId = 0;
    // Bit g set: group g may not play the note (parameter 10). Set by the creator, not by the
    // creation operation.
    std::bitset<kNumGroups> disallowedGroups;
    // Mark bits; scripts address every note sharing a bit. Copied into the voices.
    std::int32_t marks = 0;
    // 0 none; below 0 the voices fade in over its magnitude, above 0 they fade out.
    float fadeOut = 0.0f;
    // Sample-start offset in microseconds, 0 none.
    std::int32_t sampleOffset = 0;
    float volume = 1.0f;                  // parameter 4
    float tune = 1.0f;                    // parameter 6, at most 65536
    float pan = 0.0f;                     // parameter 5, -1..1
    std::int32_t par18 = 0;
    std::int32_t par19 = 0;
    std::int32_t par20 = 0;
    // Parameters 0..3 (indexes 0..3) and parameter 28 with an index 0..15.
    std::int32_t customPars[kNumCustomPars] = {};
    // -1 the group's routing; n >= 0 routes the voices to output n - 1.
    std::int32_t outputOverride = -1;
    // The record's pool index, stored by note-on processing; selects the note's entry in the
    // scripts' polyphonic variables.
    std::int32_t poolSlot = -1;
    // Voices started and not yet ended; the event stays queued while positive.
    std::int32_t voiceCount = 0;
    std::int32_t voiceFlag = 1; // kill priority (set_kill_priority, 1..1000), copied into the voices
    BReleaseEvent* releaseEvent = nullptr;
    // The owning program's list of its note events, newest first.
    BNoteEvent* programPrev = nullptr;
    BNoteEvent* programNext = nullptr;
    // The voices started for the note chain on from this one.
    BVoice* firstVoice = nullptr;
};

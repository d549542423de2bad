#pragma once
// BMIDIInEvent: one incoming MIDI message queued for BEngine::MIDIIn. Audio thread.

#include "Engine/EngineCore/BEvent.h"

#include <cstdint>

class BMIDIInEvent : public BEvent {
public:
    // Message type (0x80 note-off .. 0xE0 pitch bend), 256 RPN, 257 NRPN.
    std::int32_t status = -1;
    std::int32_t data1 = -1;
    std::int32_t data2 = -1;
    // -1 routes by channel to every slot that accepts it.
    std::int32_t targetProgram = -1;
    // -1 all groups.
    std::int32_t targetGroup = -1;
    // Event parameters 0..3, copied into the note event of a note-on.
    std::int32_t customPars[4] = {};
};

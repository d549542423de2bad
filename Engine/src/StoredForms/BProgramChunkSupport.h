#pragma once
// Pieces shared by the instrument chunk's writer and readers: the ids of the list chunks, the
// stored counts and the sustain-pedal codes. Loading or saving thread only.

#include "Engine/Serialization/BSerError.h"

#include <cstdint>

namespace BProgramChunk {

constexpr std::uint16_t kVoiceGroupListId = 0x32;
constexpr std::uint16_t kGroupListId = 0x33;
constexpr std::uint16_t kZoneListId = 0x34;
// Only the first five script slots are stored; the other three are rebuilt by the scripts.
constexpr int kNumStoredScripts = 5;
constexpr int kNumVoiceGroups = 128;
// Smallest stored group or zone chunk: chunk header, object-body header, three section lengths.
constexpr std::uint32_t kMinStructuredChunkBytes = 6 + 3 + 12;

// Sustain-pedal mode: stored codes 0, 1, 2 stand for the modes 0, 1, 3.
inline std::int32_t Cc64ToStored(std::int32_t mode)
{
    switch (mode) {
    case 0:
    case 1:
        return mode;
    case 3:
        return 2;
    default:
        throw SER::BWrongValue();
    }
}
inline std::int32_t Cc64FromStored(std::int32_t code)
{
    static constexpr std::int32_t kModes[] = {0, 1, 3};
    if (code < 0 || code > 2)
        throw SER::BWrongValue();
    return kModes[code];
}

} // namespace BProgramChunk

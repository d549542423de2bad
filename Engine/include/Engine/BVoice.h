#pragma once
// BVoice: one playing voice: what it plays (instrument, group, zone, sample) and how (note,
// interpolation kernels, pitch). Records live in the engine's voice pool; set up by voice start
// and used by voice rendering, both on the audio thread.

#include <cstdint>

class BProgram;
class BGroup;
class BZone;
class BSample;
struct BWindowedSinc;

struct BVoice {
    BProgram* program = nullptr;
    std::int32_t programIdx = -1;
    BGroup* group = nullptr;
    std::int32_t groupIdx = -1;
    BZone* zone = nullptr;
    std::int32_t zoneIdx = -1;
    std::int32_t note = -1;
    std::int32_t velocity = -1;
    BSample* sample = nullptr;
    // Windowed-sinc kernels for playback faster / not faster than recorded; null for the
    // default interpolation.
    const BWindowedSinc* interpUp = nullptr;
    const BWindowedSinc* interpDown = nullptr;
    std::int32_t voiceGroup = -1;
    // Key-tracking part of the pitch: 2^((note - root key) / 12), 1 without key tracking.
    float pitchFactor = 1.0f;
};

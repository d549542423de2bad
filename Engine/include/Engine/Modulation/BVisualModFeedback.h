#pragma once
// BVisualModFeedback: what the modulators of the voice that the group editor watches show
// there: the last control value each modulator slot produced in the block, and the value every
// modulation key was left with. The engine keeps two and alternates them, so the editor reads
// one while the renderer fills the other.

#include <cstdint>

struct BVisualModFeedback {
    static constexpr int kNumSlots = 48;
    static constexpr int kNumKeys = 3600; // as BModBufferManager's keys

    // The first value a modulator wrote into a key in its block; the display counts countdown
    // down and stops showing the value at 0.
    struct KeyValue {
        float value = 0.0f;
        std::uint16_t countdown = 0;
    };

    float lastValue[kNumSlots] = {};
    // Bit m: slot m wrote its value in the block this record was filled in.
    std::uint64_t written = 0;
    KeyValue keys[kNumKeys];
};

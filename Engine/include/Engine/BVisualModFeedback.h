#pragma once
// BVisualModFeedback: what the modulators of the voice that the group editor watches show
// there: the last control value each modulator slot produced in the block. The engine keeps two
// and alternates them, so the editor reads one while the renderer fills the other.

#include <cstdint>

struct BVisualModFeedback {
    static constexpr int kNumSlots = 48;
    float lastValue[kNumSlots] = {};
    // Bit m: slot m wrote its value in the block this record was filled in.
    std::uint64_t written = 0;
};

#pragma once
// BParFXSendLevels: the levels of the send-levels effect (type 12): 8 send-effect levels, 16
// insert-bus side-chain levels and 1 instrument side-chain level, then a 16-bit version. Part of
// its BParFX (and of a group's send block); edited on the control thread.

#include <cstdint>

struct BParFXSendLevels {
    static constexpr int kNumSends = 8;
    static constexpr int kNumBusLevels = 16;
    static constexpr int kNumLevels = kNumSends + kNumBusLevels + 1;
    static constexpr std::uint16_t kVersion = 81;

    BParFXSendLevels() noexcept { ResetParameters(); }
    // Every level at its property default (tags 287..294 and 304..320), version 81.
    void ResetParameters() noexcept;

    float levels[kNumLevels];
    std::uint16_t version;
};

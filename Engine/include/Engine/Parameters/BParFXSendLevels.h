#pragma once
// BParFXSendLevels: the levels of the send-levels effect (type 12): 8 send-effect levels, 16
// insert-bus side-chain levels and 1 instrument side-chain level, then a 16-bit version. Part of
// its BParFX (and of a group's send block); edited on the control thread. Stored as a plain
// chunk whose version 0x50 holds the send levels only.

#include "Engine/StoredForms/BParFXChunk.h"

#include <cstdint>

struct BPrsVTag;
struct BT2PrsVTagList;
template <class T>
class BChainedList;

struct BParFXSendLevels : BParFXChunk<0x17, 0x51, false> {
    static constexpr int kNumSends = 8;
    static constexpr int kNumBusLevels = 16;
    static constexpr int kNumLevels = kNumSends + kNumBusLevels + 1;
    static constexpr std::uint16_t kVersion = 81;

    BParFXSendLevels() noexcept { ResetParameters(); }
    // Every level at its property default (tags 287..294 and 304..320), version 81.
    void ResetParameters() noexcept;
    // Version-1 "delay", "chorus", "flanger", "phaser", "reverb" into send levels 0..4 (1.0 when
    // absent); the other levels stay. Returns the tags recognised.
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
    // [control] Version-2 "level_0" .. "level_7" into the send levels; returns the tags recognised.
    int PrsSetValues(const BT2PrsVTagList* tags);
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    // Whether all 25 levels agree within 1e-6 (the version is not compared).
    bool LevelsMatch(const BParFXSendLevels& other) const noexcept
    {
        for (int i = 0; i < kNumLevels; ++i) {
            const float diff = levels[i] - other.levels[i];
            if (!(static_cast<double>(diff < 0.0f ? -diff : diff) < 1e-6))
                return false;
        }
        return true;
    }

    float levels[kNumLevels];
    std::uint16_t version;
};

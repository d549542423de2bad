#pragma once
// BParGroupDynamics: a group's dynamics table of 64 values, stored only while the group says so.
// Owned by value by BGroup; control thread only.

#include "Engine/Serialization/BSerializable.h"

#include <cstdint>

struct BParGroupDynamics : public SER::BSerializable {
    static constexpr std::uint16_t kChunkId = 0x4a;
    static constexpr std::uint16_t kStructVersion = 0x10;
    static constexpr int kNumValues = 64;

    // Chunk body: the 64 values, index 0 first, unchecked.
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    float values[kNumValues] = {};
};

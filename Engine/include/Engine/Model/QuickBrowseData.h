#pragma once
// QuickBrowseData: the quick-browse value of a zone or of an instrument's editor information,
// carried unchanged through the chunk tree. A value type owned by its zone or instrument; control
// thread only.

#include "Engine/Serialization/BSerializable.h"

#include <cstdint>

struct QuickBrowseData : public SER::BSerializable {
    // Chunk body
    static constexpr std::uint16_t kChunkId = 0x4e;
    static constexpr std::uint16_t kStructVersion = 0x01;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    std::int32_t value = 0;
};

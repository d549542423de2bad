#pragma once
// BGroupCompleteSer: one group of an instrument with all its zones, as one object: the group's
// body, then a BZoneArraySer body of the instrument's zones of that group in zone order. Group
// files and group exchange write and read it. Reading goes into the read context's current group
// of its current instrument. Lives for one pass on the loading or saving thread.

#include "Engine/StoredForms/BZoneArraySer.h"
#include "Engine/Serialization/BSerializable.h"

#include <cstdint>

class BGroupCompleteSer : public SER::BSerializable {
public:
    static constexpr std::uint16_t kChunkId = 0x2F;
    static constexpr std::uint16_t kStructVersion = 0x10;

    // Not stored; set before writing.
    void init(int programIndex, int groupIndex) noexcept
    {
        m_programIndex = programIndex;
        m_groupIndex = groupIndex;
    }

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // A missing instrument or group is refused with SER::BWrongValue.
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // The group keeps its solo and mute state; its MIDI channel and output too when the read
    // context loads into an existing instrument. No current group: SER::BWrongValue.
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    // Zones left without a sample (not user zones) go; the group's automation is purged, its
    // routing-given flag cleared and its templates rebuilt.
    void postRead(std::uint16_t version, SER::ReadContext& context) override;

private:
    int m_programIndex = -1;
    int m_groupIndex = -1;
};

#pragma once
// BZoneArraySer: a selection of zones of one instrument as one object: a u32 count and the
// zones' bodies. Used by zone exchange and by BGroupCompleteSer. Writing names the zones by
// index into the instrument of the program index given to init; reading adds each zone to the
// read context's current group of its current instrument. Lives for one pass on the loading or
// saving thread; the zone index list is borrowed.

#include "Engine/Serialization/BSerializable.h"
#include "gp/CharSequence.h"

#include <cstdint>

class BZoneArraySer : public SER::BSerializable {
public:
    static constexpr std::uint16_t kChunkId = 0x2E;
    static constexpr std::uint16_t kStructVersion = 0x10;

    // programIndex and zones are not stored; zones must outlive the object.
    void init(int programIndex, ov::array_ref<const int> zones) noexcept
    {
        m_programIndex = programIndex;
        m_zones = zones;
    }

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // A zone index outside the instrument, or a missing instrument, is refused with
    // SER::BWrongValue before anything is written.
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // A zone the instrument cannot add (limit reached, no current group) ends the read with
    // SER::BWrongValue.
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;

    int programIndex() const noexcept { return m_programIndex; }

private:
    int m_programIndex = -1;
    ov::array_ref<const int> m_zones;
};

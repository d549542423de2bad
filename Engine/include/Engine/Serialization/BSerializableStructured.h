#pragma once
// SER::BSerializableStructured: a stored class whose data is three length-prefixed sections,
// private values, public values and children, always in that order. Readers ignore the section
// lengths; the first-instrument scan uses them to skip sections. Base of the multi, the slot
// container, the instrument, the group, the zone, the insert bus and the structured parameter
// blocks. Loading or saving thread only.

#include "Engine/Serialization/BSerializable.h"

namespace SER {

class BSerializableStructured : public BSerializable {
public:
    bool isDataStructured() const override { return true; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, ReadContext& context) final;
    void doWrite(OV::GP::Stream& stream, WriteContext& context) const final;

    virtual void doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, ReadContext& context) = 0;
    virtual void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, ReadContext& context) = 0;
    virtual void doReadChildren(OV::GP::Stream& stream, std::uint16_t version, ReadContext& context) = 0;
    virtual void doWritePubPars(OV::GP::Stream& stream, WriteContext& context) const = 0;
    virtual void doWritePrivPars(OV::GP::Stream& stream, WriteContext& context) const = 0;
    virtual void doWriteChildren(OV::GP::Stream& stream, WriteContext& context) const = 0;
};

} // namespace SER

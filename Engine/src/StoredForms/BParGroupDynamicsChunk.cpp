/*
 * Reads and writes the elements of values as a bare run of 32-bit floats with no stored count,
 * accepting only kStructVersion when reading.
 */
#include "Engine/Parameters/BParGroupDynamics.h"

#include "Engine/Serialization/BSerError.h"
#include "gp/Stream.h"

void BParGroupDynamics::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    for (float& value : values)
        value = stream.readF32();
}

void BParGroupDynamics::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const
{
    for (float value : values)
        stream.writeF32(value);
}

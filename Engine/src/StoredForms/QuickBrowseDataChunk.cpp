/*
 * Stores one signed 32-bit value, and on reading refuses data of another structure version before
 * touching the stream.
 */
#include "Engine/Model/QuickBrowseData.h"

#include "Engine/Serialization/BSerError.h"
#include "gp/Stream.h"

void QuickBrowseData::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    value = stream.readS32();
}

void QuickBrowseData::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const
{
    stream.writeS32(value);
}

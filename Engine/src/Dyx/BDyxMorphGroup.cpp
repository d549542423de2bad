/*
 * Writes and reads a morph group as untagged fields in one fixed order, so doRead must follow
 * doWrite field by field.
 */
#include "Engine/Dyx/BDyxMorphGroup.h"

#include "Engine/Serialization/BSerError.h"
#include "gp/Stream.h"

void BDyxMorphGroup::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const
{
    stream.writeS32(id);
    stream.writeWString(name);
    stream.writeF32(smoothing);
    stream.writeF32(left);
    stream.writeF32(right);
    stream.writeBoolean(tonal);
    stream.writeS16(rootKeyShift);
}

void BDyxMorphGroup::doRead(OV::GP::Stream& stream, std::uint16_t storedVersion, SER::ReadContext&)
{
    // Checked before the first read, so a refused version leaves the group unchanged.
    if (storedVersion != kStructVersion)
        throw SER::BUnknownVersion();
    id = stream.readS32();
    name = stream.readWString();
    smoothing = stream.readF32();
    left = stream.readF32();
    right = stream.readF32();
    tonal = stream.readBoolean();
    rootKeyShift = stream.readS16();
}

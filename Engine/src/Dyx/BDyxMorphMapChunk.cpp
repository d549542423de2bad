/*
 * Writes and reads a morph map's type, id, name and counted list of group ids, in that order on
 * both sides.
 */
#include "Engine/Dyx/BDyxMorphMap.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/SerArray.h"
#include "gp/Stream.h"

void BDyxMorphMap::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const
{
    // Tested before anything is written, so a bad type leaves no partial body in the stream.
    if (type != typeVelocity && type != typeAutomation)
        throw SER::BWrongValue();
    stream.writeS32(type);
    stream.writeS32(id);
    stream.writeWString(name);
    stream.writeU32(kNumMorphGroups);
    for (std::int32_t g : morphGroups)
        stream.writeS32(g);
}

void BDyxMorphMap::doRead(OV::GP::Stream& stream, std::uint16_t storedVersion, SER::ReadContext&)
{
    if (storedVersion != kStructVersion)
        throw SER::BUnknownVersion();
    // Held in a local until checked, so a wrong type does not alter the map.
    const std::int32_t storedType = stream.readS32();
    if (storedType != typeVelocity && storedType != typeAutomation)
        throw SER::BWrongValue();
    type = storedType;
    id = stream.readS32();
    name = stream.readWString();
    const std::uint32_t count = SER::ARRAY::ReadCount(stream, sizeof(std::int32_t));
    // With 70 stored ids all 70 are read and the first 64 kept. A shorter list leaves the
    // remaining slots at their current values.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t g = stream.readS32();
        // Ids past the 64 the map holds are consumed so that the body ends where it was written.
        if (i < kNumMorphGroups)
            morphGroups[i] = g;
    }
}

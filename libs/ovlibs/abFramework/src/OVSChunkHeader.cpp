/*
 * Loads and stores a chunk header as two 32-bit words, in the same order both ways.
 */
#include "abFramework/OVSChunkHeader.h"

#include "gp/Stream.h"

namespace OV::AB {

void OVSChunkHeader::read(OV::GP::Stream& stream)
{
    first = stream.readU32();
    second = stream.readU32();
}

void OVSChunkHeader::write(OV::GP::Stream& stream) const
{
    stream.writeU32(first);
    stream.writeU32(second);
}

} // namespace OV::AB

/*
 * Stores a voice limit as a plain run of fields without tags, so doRead and doWrite have to name
 * the same fields in the same order and widths. The version check comes before the first field,
 * since a different layout would shift every value after it.
 */
#include "Engine/Voice/BVoiceLimit.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace {

// A damaged unit count must fail before the string is sized by it.
std::string ReadName(OV::GP::Stream& stream)
{
    SER::CheckReadable(stream);
    OV::GP::IStorage* storage = stream.getStorage();
    const std::int64_t start = storage->getPos64();
    const std::uint32_t units = stream.readU32();
    SER::CheckCount(stream, units, sizeof(char16_t));
    // The count was only looked at: readWString reads the length again itself, so the position
    // goes back in front of it.
    storage->seek64(start, OV::GP::IStorage::eSeekBegin);
    return stream.readWString();
}

} // namespace

void BVoiceLimit::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    name = ReadName(stream);
    killMode = stream.readS16();
    preferReleased = stream.readBoolean();
    maxNumVoices = stream.readS32();
    msFadeTime = stream.readS32();
    exclusionGroup = stream.readS32();
}

void BVoiceLimit::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const
{
    stream.writeWString(name);
    stream.writeS16(killMode);
    stream.writeBoolean(preferReleased);
    stream.writeS32(maxNumVoices);
    stream.writeS32(msFadeTime);
    stream.writeS32(exclusionGroup);
}

// Format detection of picture files and the stream record of the picture properties.
#include "uia/Picture.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::UIA {

namespace {

constexpr std::uint32_t kPropertiesVersion = 1;

void seekBack(GP::Stream& stream, std::int64_t position)
{
    // readDetect passes -1 for a stream without storage; the seek is then skipped, and the next
    // reader starts wherever the last one stopped.
    if (position >= 0)
        stream.getStorage()->seek64(position, GP::IStorage::eSeekBegin);
}

} // namespace

// The first reader to succeed ends the search. TGA goes last, as the format has no leading
// signature to tell it by; if it fails too, the stream is not rewound.
bool Picture::readDetect(GP::Stream& stream, std::int32_t orientation, bool detectAlpha)
{
    GP::IStorage* const storage = stream.getStorage();
    const std::int64_t position = storage != nullptr ? storage->getPos64() : -1;
    if (readPNG(stream, orientation, detectAlpha))
        return true;
    seekBack(stream, position);
    if (readJPG(stream, orientation, detectAlpha))
        return true;
    seekBack(stream, position);
    return readTGA(stream, orientation, detectAlpha);
}

bool PictureProperties::read(GP::Stream& stream)
{
    (void)stream.readU32(); // the record version, not checked
    m_alphaChannel = stream.readBoolean();
    m_orientation = static_cast<eOrientation>(stream.readU32());
    m_numAnimations = stream.readU32();
    m_resizeFlags = stream.readU32();
    m_fixedTop = stream.readS32();
    m_fixedBottom = stream.readS32();
    m_fixedLeft = stream.readS32();
    m_fixedRight = stream.readS32();
    // Called once all fields are set, so it never sees a mix of old and new values.
    propertiesChanged();
    return true;
}

bool PictureProperties::write(GP::Stream& stream) const
{
    // The record has no field tags: read() takes values purely by position, so order and widths
    // here must match it exactly.
    stream.writeU32(kPropertiesVersion);
    stream.writeBoolean(m_alphaChannel);
    stream.writeU32(m_orientation);
    stream.writeU32(m_numAnimations);
    stream.writeU32(m_resizeFlags);
    stream.writeS32(m_fixedTop);
    stream.writeS32(m_fixedBottom);
    stream.writeS32(m_fixedLeft);
    stream.writeS32(m_fixedRight);
    return true;
}

} // namespace OV::UIA

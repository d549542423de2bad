/*
 * Fills its rectangle with one colour that is stored in the control's record as version 1, after
 * the base class data.
 */
#include "qgl/Controls/ShadeAreaControl.h"

#include "gp/Stream.h"
#include "qgl/Lib.h"
#include "uia/Picture.h"

namespace OV::QGL {

ShadeAreaControl::ShadeAreaControl()
{
    setFormLayer(4);
}

ShadeAreaControl::~ShadeAreaControl() = default;

Control* ShadeAreaControl::createControl()
{
    return new ShadeAreaControl;
}

bool ShadeAreaControl::isTransparent() const
{
    // The top byte of the colour decides: 0xFF000000 gives 0xFF and counts as opaque, 0x80000000
    // gives 0x80 and counts as transparent.
    return (m_uColor >> 24) < 0xFF;
}

void ShadeAreaControl::onDraw(UIA::Picture& picture)
{
    const GP::Rect& r = getPosition();
    picture.fillArea(r.left, r.top, r.right - r.left, r.bottom - r.top, m_uColor);
}

bool ShadeAreaControl::read(GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    // Newer versions are reported, while version 0 fails without a report.
    if (version > 1) {
        Lib::reportInvalidVersion("Invalid ShadeArea control resource version!");
        return false;
    }
    if (version != 1)
        return false;
    m_uColor = stream.readU32();
    return Lib::isStreamGood(stream);
}

bool ShadeAreaControl::write(GP::Stream& stream)
{
    if (!Control::write(stream))
        return false;
    stream.writeU32(1);
    stream.writeU32(m_uColor);
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL

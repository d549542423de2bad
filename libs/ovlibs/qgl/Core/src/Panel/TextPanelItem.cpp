/*
 * Joins a panel background and a text into one item and keeps the text away from the panel's edges
 * by four borders. Reading and writing pass through both parts in a fixed order and then handle
 * the borders. Text is drawn in the rectangle that the borders leave.
 */
#include "qgl/PanelItemText.h"

#include "RecordVersion.h"

namespace OV::QGL::DETAIL {


TextPanelItem::~TextPanelItem() = default;

bool TextPanelItem::read(GP::Stream& stream)
{
    const std::uint32_t version = stream.readU32();
    if (version > kVersion)
        return rejectRecordVersion("Invalid TextPanel Item resource version!");
    // Fields came in steps: version 0 has nothing more, version 1 adds the panel and text records,
    // version 2 the borders. Fields an older record lacks keep their present values.
    if (version >= 1) {
        if (!PanelItem::read(stream) || !TextItem::read(stream))
            return false;
    }
    if (version >= 2) {
        // The stored order is left, right, top, bottom, unlike that of a rectangle, and must match
        // write().
        m_textBorderLeft = Lib::recordCoordinate(static_cast<std::int32_t>(stream.readU32()));
        m_textBorderRight = Lib::recordCoordinate(static_cast<std::int32_t>(stream.readU32()));
        m_textBorderTop = Lib::recordCoordinate(static_cast<std::int32_t>(stream.readU32()));
        m_textBorderBottom = Lib::recordCoordinate(static_cast<std::int32_t>(stream.readU32()));
    }
    return isStreamGood(stream);
}

bool TextPanelItem::write(GP::Stream& stream) const
{
    stream.writeU32(kVersion);
    PanelItem::write(stream);
    TextItem::write(stream);
    stream.writeU32(static_cast<std::uint32_t>(m_textBorderLeft));
    stream.writeU32(static_cast<std::uint32_t>(m_textBorderRight));
    stream.writeU32(static_cast<std::uint32_t>(m_textBorderTop));
    stream.writeU32(static_cast<std::uint32_t>(m_textBorderBottom));
    return isStreamGood(stream);
}

void TextPanelItem::drawText(UIA::Picture& picture, const GP::Rect& rect, const GP::Rect&, const char* text,
                             bool selected, std::uint32_t offset)
{
    // The extra offset moves just the left edge. A panel from 0 to 100 with borders of 5 and an
    // offset of 10 leaves the text 15 to 95.
    const GP::Rect inner{rect.left + m_textBorderLeft + static_cast<std::int32_t>(offset), rect.top + m_textBorderTop,
                         rect.right - m_textBorderRight, rect.bottom - m_textBorderBottom};
    // Borders larger than the panel turn the rectangle inside out, and then no text is drawn.
    if (inner.right < inner.left || inner.bottom < inner.top)
        return;
    TextItem::draw(picture, inner, text, selected);
}

// Copies settings and resource IDs, not loaded fonts or pictures.
void TextPanelItem::setTextPanelPropertiesFrom(const TextPanelItem& other)
{
    // The qualified call picks the ordinary font, even where a derived class would return the font
    // of its current state.
    FontRef& own = TextItem::getFontRef();
    if (own.getID() != other.getFontRef().getID())
        own.setID(other.getFontRef().getID());
    setHorzAlignment(other.getHorzAlignment());
    setVertAlignment(other.getVertAlignment());
    setText(other.getText());
    setCropString(other.getCropString());
    setCropMode(other.getCropMode());
    m_drawMode = other.m_drawMode;
    if (m_picture.getID() != other.m_picture.getID())
        m_picture.setID(other.m_picture.getID());
    m_colour = other.m_colour;
    m_textBorderLeft = other.m_textBorderLeft;
    m_textBorderRight = other.m_textBorderRight;
    m_textBorderTop = other.m_textBorderTop;
    m_textBorderBottom = other.m_textBorderBottom;
}

} // namespace OV::QGL::DETAIL

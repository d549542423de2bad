/*
 * Adds selected and disabled looks to a text panel, each with its own font and a fill colour that
 * goes either under or over the content. startDraw() sets the state for one drawing, getFontRef()
 * and the draw mode follow it in between, and endDraw() puts everything back. The two calls must
 * come in pairs: after a fill, a second startDraw() would save eDrawNothing as the mode to
 * restore.
 */
#include "qgl/PanelItemSelectable.h"

#include "RecordVersion.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

namespace {

void fill(UIA::Picture& picture, const GP::Rect& r, std::uint32_t colour)
{
    picture.fillArea(r.left, r.top, r.right - r.left, r.bottom - r.top, colour);
}
} // namespace

SelectableTextPanelItem::~SelectableTextPanelItem() = default;

bool SelectableTextPanelItem::read(GP::Stream& stream)
{
    // The base record comes first and has its own version number; the one read next covers just
    // the fields of this class.
    if (!TextPanelItem::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    if (version > kSelectableVersion)
        return rejectRecordVersion("Invalid SelTextPanel Item resource version!");
    // A version 0 record ends after its number, and the members keep the values they had.
    if (version >= 1) {
        m_selectedFont.readRecord(stream);
        m_disabledFont.readRecord(stream);
        m_selectedColour = stream.readU32();
        m_disabledColour = stream.readU32();
        m_selectedColourAfter = stream.readBoolean();
        m_disabledColourAfter = stream.readBoolean();
    }
    return isStreamGood(stream);
}

bool SelectableTextPanelItem::write(GP::Stream& stream) const
{
    if (!TextPanelItem::write(stream))
        return false;
    stream.writeU32(kSelectableVersion);
    m_selectedFont.writeRecord(stream);
    m_disabledFont.writeRecord(stream);
    stream.writeU32(m_selectedColour);
    stream.writeU32(m_disabledColour);
    stream.writeBoolean(m_selectedColourAfter);
    stream.writeBoolean(m_disabledColourAfter);
    return isStreamGood(stream);
}

// A state font counts only once it is loaded; until then the text uses the ordinary font.
const TextItem::FontRef& SelectableTextPanelItem::getFontRef() const
{
    if (m_selected && m_selectedFont.isLoaded())
        return m_selectedFont;
    if (m_disabled && m_disabledFont.isLoaded())
        return m_disabledFont;
    return TextPanelItem::getFontRef();
}

TextItem::FontRef& SelectableTextPanelItem::getFontRef()
{
    if (m_selected && m_selectedFont.isLoaded())
        return m_selectedFont;
    if (m_disabled && m_disabledFont.isLoaded())
        return m_disabledFont;
    return TextPanelItem::getFontRef();
}

bool SelectableTextPanelItem::init(PictureManager* pictures, FontManager* fonts, bool flag)
{
    // The missing picture manager is remembered rather than reported at once, so the current font
    // still gets loaded before the call fails.
    bool pictureFailed = false;
    if (m_picture.getID() != 0 && !m_picture.isLoaded()) {
        if (pictures == nullptr)
            pictureFailed = true;
        else
            m_picture.alloc(pictures, flag);
    }
    // A state font is returned here only when already loaded, so an unloaded reference at this
    // point is the ordinary font.
    FontRef& current = getFontRef();
    if (current.getID() != 0 && !current.isLoaded()) {
        if (fonts == nullptr)
            return false;
        current.alloc(fonts, flag);
    }
    if (pictureFailed)
        return false;
    for (FontRef* ref : {&m_selectedFont, &m_disabledFont}) {
        if (ref->getID() != 0 && !ref->isLoaded()) {
            if (fonts == nullptr)
                return false;
            ref->alloc(fonts, flag);
        }
    }
    return true;
}

std::uint32_t SelectableTextPanelItem::panelFrames() const noexcept
{
    return m_picture.get() != nullptr ? m_picture.get()->getNumAnimations() : 0;
}

void SelectableTextPanelItem::startDraw(UIA::Picture& picture, const GP::Rect&, const GP::Rect& update, bool selected,
                                        bool disabled)
{
    m_disabled = disabled;
    // Disabled wins over selected, so the two flags are never set together by this method.
    m_selected = selected && !disabled;
    m_drawState = m_disabled ? 2 : (m_selected ? 1 : 0);
    m_savedDrawMode = static_cast<std::int32_t>(m_drawMode);
    const std::uint32_t frames = panelFrames();
    // A selected panel gets its colour only without a picture, a disabled one also with a
    // single-frame picture. With one frame, selection therefore adds no fill but disabling does.
    if (m_selected && frames == 0 && !m_selectedColourAfter) {
        fill(picture, update, m_selectedColour);
        // With the fill already painted, the panel's own background is switched off so that it
        // cannot cover the colour.
        m_drawMode = eDrawNothing;
    }
    if (m_disabled && frames <= 1 && !m_disabledColourAfter) {
        fill(picture, update, m_disabledColour);
        m_drawMode = eDrawNothing;
    }
}

void SelectableTextPanelItem::endDraw(UIA::Picture& picture, const GP::Rect&, const GP::Rect& update)
{
    m_drawMode = static_cast<eDrawMode>(m_savedDrawMode);
    const std::uint32_t frames = panelFrames();
    if (m_selected && frames == 0 && m_selectedColourAfter)
        fill(picture, update, m_selectedColour);
    if (m_disabled && frames <= 1 && m_disabledColourAfter)
        fill(picture, update, m_disabledColour);
    // Clearing the flags makes getFontRef() return the ordinary font again outside a drawing.
    m_selected = false;
    m_disabled = false;
    m_drawState = 0;
}

} // namespace OV::QGL::DETAIL

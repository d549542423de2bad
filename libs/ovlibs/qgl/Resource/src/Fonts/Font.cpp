#include "qgl/Font.h"

#include <memory>

#include "RecordVersion.h"
#include "qgl/FontBasic.h"
#include "qgl/FontManager.h"
#include "qgl/FontPicture.h"
#include "qgl/TrueTypeFont.h"
#include "qgl/TrueTypeFontData.h"
#include "uia/Picture.h"

namespace OV::QGL {


Font::~Font()
{
    resetResources();
    m_pictureManager = nullptr;
}

std::uint32_t Font::sizeKey(std::int32_t height, std::uint32_t dataID) noexcept
{
    if (height < 1 || height > 255 || dataID > 0xFFFFFFu)
        return 0;
    return (static_cast<std::uint32_t>(height) << 24) | dataID;
}

DETAIL::BasicFont* Font::makeTrueTypeFont(std::uint32_t dataID)
{
    const std::uint32_t key = sizeKey(m_fontHeight, dataID);
    if (key == 0 || m_fontManager == nullptr || m_fontManager->getSizedFontDataManager() == nullptr)
        return nullptr;
    auto font = std::make_unique<DETAIL::TrueTypeFont>();
    if (!font->create(*m_fontManager->getSizedFontDataManager(), key, m_fontHeight))
        return nullptr;
    return font.release();
}

void Font::applySpacingAndHinting()
{
    for (DETAIL::BasicFont* glyphs : {m_standardGlyphFont, m_selectionGlyphFont}) {
        if (glyphs == nullptr)
            continue;
        glyphs->setLetterSpacing(static_cast<std::int32_t>(m_letterSpacing));
        glyphs->setHintingMode(static_cast<std::int32_t>(m_hintingMode));
    }
}

bool Font::init(PictureManager* pictures, FontManager* fonts)
{
    const bool hadPictureManager = m_pictureManager != nullptr;
    resetResources();
    m_pictureManager = pictures;
    m_fontManager = fonts;

    bool ok = true;
    switch (m_mode) {
    case eModePicture: {
        auto pictureFont = [&](PictureRef& ref) -> DETAIL::BasicFont* {
            ref.alloc(m_pictureManager, false);
            if (!ref.isLoaded())
                return nullptr;
            auto glyphs = std::make_unique<DETAIL::PictureFont>();
            glyphs->create(*ref.get());
            return glyphs.release();
        };
        m_standardGlyphFont = pictureFont(m_standardFontPicture);
        m_selectionGlyphFont = pictureFont(m_selectionFontPicture);
        break;
    }
    case eModeSystem:
        break;
    case eModeTrueType:
        if (m_fontResourceID == 0)
            break;
        m_standardGlyphFont = makeTrueTypeFont(m_fontResourceID);
        if (m_selectionFontResourceID != 0)
            m_selectionGlyphFont = makeTrueTypeFont(m_selectionFontResourceID);
        ok = m_standardGlyphFont != nullptr;
        break;
    default:
        ok = false;
        break;
    }
    if (ok && m_cursorPicture.getID() != 0 && !m_cursorPicture.isLoaded()) {
        if (m_pictureManager == nullptr)
            ok = false;
        else
            m_cursorPicture.alloc(m_pictureManager, false);
    }
    if (ok) {
        applySpacingAndHinting();
        return true;
    }
    resetResources();
    if (!hadPictureManager) {
        m_pictureManager = nullptr;
        m_fontManager = nullptr;
    }
    return false;
}

void Font::resetResources()
{
    if (m_pictureManager != nullptr) {
        m_standardFontPicture.release(m_pictureManager);
        m_selectionFontPicture.release(m_pictureManager);
        m_cursorPicture.release(m_pictureManager);
    }
    if (m_mode == eModeTrueType && m_fontManager != nullptr) {
        if (DETAIL::SizedFontDataManager* sizes = m_fontManager->getSizedFontDataManager()) {
            if (m_standardGlyphFont != nullptr)
                sizes->releaseResource(sizeKey(m_fontHeight, m_fontResourceID));
            if (m_selectionGlyphFont != nullptr)
                sizes->releaseResource(sizeKey(m_fontHeight, m_selectionFontResourceID));
        }
    }
    delete m_standardGlyphFont;
    delete m_selectionGlyphFont;
    m_standardGlyphFont = nullptr;
    m_selectionGlyphFont = nullptr;
}

bool Font::read(GP::Stream& stream)
{
    resetResources();
    m_pictureManager = nullptr;
    const std::uint32_t version = stream.readU32();
    if (version > kVersion)
        return DETAIL::rejectRecordVersion("Invalid Font resource version!");
    m_mode = static_cast<eMode>(stream.readU32());
    m_standardFontPicture.readRecord(stream);
    m_selectionFontPicture.readRecord(stream);
    m_cursorPicture.readRecord(stream);
    m_selectionBackgroundColour = stream.readU32();
    m_cursorColour = stream.readU32();
    if (version >= 2 && m_mode == eModeTrueType) {
        m_fontResourceID = stream.readU32();
        m_fontHeight = stream.readS32();
        m_textColour = stream.readU32();
        m_selectedTextColour = stream.readU32();
    }
    if (version >= 3) {
        m_letterSpacing = static_cast<eLetterSpacing>(stream.readU32());
        m_hintingMode = static_cast<eHintingMode>(stream.readU32());
    }
    return DETAIL::isStreamGood(stream);
}

bool Font::write(GP::Stream& stream) const
{
    stream.writeU32(kVersion);
    stream.writeU32(m_mode);
    m_standardFontPicture.writeRecord(stream);
    m_selectionFontPicture.writeRecord(stream);
    m_cursorPicture.writeRecord(stream);
    stream.writeU32(m_selectionBackgroundColour);
    stream.writeU32(m_cursorColour);
    if (m_mode == eModeTrueType) {
        stream.writeU32(m_fontResourceID);
        stream.writeS32(m_fontHeight);
        stream.writeU32(m_textColour);
        stream.writeU32(m_selectedTextColour);
    }
    stream.writeU32(m_letterSpacing);
    stream.writeU32(m_hintingMode);
    return DETAIL::isStreamGood(stream);
}

std::int32_t Font::getStringWidth(const char* text, std::int32_t length) const
{
    return m_standardGlyphFont != nullptr ? m_standardGlyphFont->getStringWidth(text, length) : 0;
}

std::int32_t Font::getStringWidthU32(const char32_t* begin, const char32_t* end) const
{
    return m_standardGlyphFont != nullptr ? m_standardGlyphFont->getStringWidthU32(begin, end) : 0;
}

std::int32_t Font::getCharPos(const char* text, std::int32_t x, bool before) const
{
    return m_standardGlyphFont != nullptr ? m_standardGlyphFont->getCharPos(text, x, before) : 0;
}

std::int32_t Font::getCharHeight() const
{
    return m_standardGlyphFont != nullptr ? m_standardGlyphFont->getCharHeight() : 0;
}

void Font::draw(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                const char* text)
{
    if (m_standardGlyphFont != nullptr)
        m_standardGlyphFont->draw(picture, x, y, width, height, m_textColour, text);
}

void Font::drawSelectionBG(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height)
{
    if (m_selectionBackgroundColour > 0x00FFFFFFu)
        picture.fillArea(x, y, width, height, m_selectionBackgroundColour);
}

void Font::drawSelected(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height, const char* text)
{
    if (m_selectionGlyphFont != nullptr) {
        m_selectionGlyphFont->draw(picture, x, y, width, height, m_selectedTextColour, text);
        return;
    }
    if (m_standardGlyphFont == nullptr)
        return;
    drawSelectionBG(picture, x, y, width, height);
    const std::uint32_t colour = m_selectedTextColour > 0x00FFFFFFu ? m_selectedTextColour : m_textColour;
    m_standardGlyphFont->draw(picture, x, y, width, height, colour, text);
}

void Font::drawCursor(UIA::Picture& picture, std::int32_t x, std::int32_t y)
{
    if (m_cursorPicture.isLoaded()) {
        picture.putPicture(x, y, *m_cursorPicture.get(), 0);
        return;
    }
    picture.drawLineV(x, y, getCharHeight(), m_cursorColour);
}

void Font::setMode(eMode mode)
{
    if (mode == m_mode)
        return;
    resetResources();
    m_mode = mode;
    init(m_pictureManager, m_fontManager);
}

void Font::setStandardFontPictureID(std::uint32_t id)
{
    if (id == m_standardFontPicture.getID())
        return;
    m_standardFontPicture.release(m_pictureManager);
    m_standardFontPicture.setID(id);
    if (m_pictureManager == nullptr || m_standardFontPicture.isLoaded())
        return;
    // In mode 0 init acquires the picture along with building the glyph font.
    if (m_mode == eModePicture)
        init(m_pictureManager, m_fontManager);
    else
        m_standardFontPicture.alloc(m_pictureManager, false);
}

void Font::setSelectionFontPictureID(std::uint32_t id)
{
    if (id == m_selectionFontPicture.getID())
        return;
    m_selectionFontPicture.release(m_pictureManager);
    m_selectionFontPicture.setID(id);
    if (m_pictureManager == nullptr || m_selectionFontPicture.isLoaded())
        return;
    if (m_mode == eModePicture)
        init(m_pictureManager, m_fontManager);
    else
        m_selectionFontPicture.alloc(m_pictureManager, false);
}

void Font::setCursorPictureID(std::uint32_t id)
{
    if (id == m_cursorPicture.getID())
        return;
    m_cursorPicture.release(m_pictureManager);
    m_cursorPicture.setID(id);
    if (m_pictureManager == nullptr || m_cursorPicture.isLoaded())
        return;
    if (m_mode == eModePicture)
        init(m_pictureManager, m_fontManager);
    else
        m_cursorPicture.alloc(m_pictureManager, false);
}

void Font::setFontResourceID(std::uint32_t standard, std::uint32_t selection)
{
    if (standard == m_fontResourceID && selection == m_selectionFontResourceID)
        return;
    if (m_mode == eModeTrueType && m_pictureManager != nullptr) {
        resetResources();
        m_fontResourceID = standard;
        m_selectionFontResourceID = selection;
        init(m_pictureManager, m_fontManager);
        return;
    }
    m_fontResourceID = standard;
    m_selectionFontResourceID = selection;
}

void Font::setFontHeight(std::int32_t height)
{
    if (height == m_fontHeight)
        return;
    if (m_mode == eModeTrueType) {
        resetResources();
        m_fontHeight = height;
        init(m_pictureManager, m_fontManager);
        return;
    }
    m_fontHeight = height;
}

void Font::setLetterSpacing(eLetterSpacing spacing)
{
    m_letterSpacing = spacing;
    applySpacingAndHinting();
}

void Font::setDontTranslateStandardFont()
{
    if (m_standardGlyphFont != nullptr)
        m_standardGlyphFont->setDontTranslate(true);
}

void Font::setDontTranslateSelectionFont()
{
    if (m_selectionGlyphFont != nullptr)
        m_selectionGlyphFont->setDontTranslate(true);
}

} // namespace OV::QGL

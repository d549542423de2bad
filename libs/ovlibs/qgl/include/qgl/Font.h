#pragma once
// OV::QGL::Font: what text is measured and drawn with. A shared resource of a FontManager, made
// from an "FNT " record: up to two glyph fonts (standard and selection; picture fonts in mode 0,
// TrueType fonts in mode 2), a cursor picture and the colours. The font owns its glyph fonts and
// holds its pictures and TrueType size data by reference through the managers given to init.
// Main thread only.

#include <cstdint>

#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"

namespace OV::UIA {
class Picture;
}

namespace OV::QGL {

class FontManager;

namespace DETAIL {
class BasicFont;
}

class Font {
public:
    enum eMode : std::uint32_t {
        eModePicture = 0,
        eModeSystem = 1, // no system fonts here: such a font has no glyph font
        eModeTrueType = 2,
    };
    // Advance rule and kerning of TrueType glyphs (a = advance / 64).
    enum eLetterSpacing : std::uint32_t {
        eSpacingTight = 0,   // nearest(a - 0.5)
        eSpacingNearest = 1, // nearest(a)
        eSpacingWide = 2,    // nearest(a + 0.5)
        eSpacingDefault = 3, // truncated with kerning when hinting and kerning are enabled, else nearest(a)
    };
    enum eHintingMode : std::uint32_t {
        eHintingNone = 0,
        eHintingNoAutohint = 1,
        eHintingForceAutohint = 2,
        eHintingDefault = 3,
    };
    using PictureRef = DETAIL::ResourceRef<UIA::Picture, PictureManager>;

    // The highest "FNT " version read.
    static constexpr std::uint32_t kVersion = 3;

    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    virtual ~Font();

    // Builds the glyph fonts and acquires the pictures; false when the mode's glyph font (or the
    // cursor picture's manager) is missing.
    bool init(PictureManager* pictures, FontManager* fonts);
    // Releases everything, forgets the picture manager and reads the record; init must follow.
    // False for a record above kVersion (reported once) or a stream that failed.
    bool read(GP::Stream& stream);
    // The record at kVersion; the TrueType fields only in mode 2, as read expects them.
    bool write(GP::Stream& stream) const;
    void resetResources();

    std::int32_t getStringWidth(const char* text, std::int32_t length) const;
    std::int32_t getStringWidthU32(const char32_t* begin, const char32_t* end) const;
    std::int32_t getCharPos(const char* text, std::int32_t x, bool before) const;
    std::int32_t getCharHeight() const;
    void draw(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              const char* text);
    void drawSelectionBG(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height);
    void drawSelected(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      const char* text);
    void drawCursor(UIA::Picture& picture, std::int32_t x, std::int32_t y);

    // Setters act only on a change.
    void setMode(eMode mode);
    void setStandardFontPictureID(std::uint32_t id);
    void setSelectionFontPictureID(std::uint32_t id);
    void setCursorPictureID(std::uint32_t id);
    void setFontResourceID(std::uint32_t standard, std::uint32_t selection);
    void setFontHeight(std::int32_t height);
    void setLetterSpacing(eLetterSpacing spacing);
    void setDontTranslateStandardFont();
    void setDontTranslateSelectionFont();

    // Plain stores, for building records (the resource compiler, tests).
    void setHintingMode(eHintingMode mode) noexcept { m_hintingMode = mode; }
    void setTextColour(std::uint32_t colour) noexcept { m_textColour = colour; }
    void setSelectedTextColour(std::uint32_t colour) noexcept { m_selectedTextColour = colour; }
    void setSelectionBackgroundColour(std::uint32_t colour) noexcept { m_selectionBackgroundColour = colour; }
    void setCursorColour(std::uint32_t colour) noexcept { m_cursorColour = colour; }

    eMode getMode() const noexcept { return m_mode; }
    PictureManager* getPictureManager() const noexcept { return m_pictureManager; }
    FontManager* getFontManager() const noexcept { return m_fontManager; }
    const PictureRef& getStandardFontPicture() const noexcept { return m_standardFontPicture; }
    const PictureRef& getSelectionFontPicture() const noexcept { return m_selectionFontPicture; }
    const PictureRef& getCursorPicture() const noexcept { return m_cursorPicture; }
    std::uint32_t getFontResourceID() const noexcept { return m_fontResourceID; }
    std::uint32_t getSelectionFontResourceID() const noexcept { return m_selectionFontResourceID; }
    std::int32_t getFontHeight() const noexcept { return m_fontHeight; }
    eLetterSpacing getLetterSpacing() const noexcept { return m_letterSpacing; }
    eHintingMode getHintingMode() const noexcept { return m_hintingMode; }
    std::uint32_t getTextColour() const noexcept { return m_textColour; }
    std::uint32_t getSelectedTextColour() const noexcept { return m_selectedTextColour; }
    std::uint32_t getSelectionBackgroundColour() const noexcept { return m_selectionBackgroundColour; }
    std::uint32_t getCursorColour() const noexcept { return m_cursorColour; }
    DETAIL::BasicFont* getStandardGlyphFont() const noexcept { return m_standardGlyphFont; }
    DETAIL::BasicFont* getSelectionGlyphFont() const noexcept { return m_selectionGlyphFont; }

    // The size-data key of a TrueType glyph font: (height << 24) | data id. Zero when the height
    // is outside 1..255 or the id needs more than 24 bits, where the key would wrap onto another
    // font's.
    static std::uint32_t sizeKey(std::int32_t height, std::uint32_t dataID) noexcept;

private:
    DETAIL::BasicFont* makeTrueTypeFont(std::uint32_t dataID);
    void applySpacingAndHinting();

    eMode m_mode = eModePicture;
    PictureManager* m_pictureManager = nullptr;
    FontManager* m_fontManager = nullptr;
    PictureRef m_standardFontPicture;
    PictureRef m_selectionFontPicture;
    std::uint32_t m_fontResourceID = 1;
    std::uint32_t m_selectionFontResourceID = 0;
    std::int32_t m_fontHeight = 10;
    eLetterSpacing m_letterSpacing = eSpacingDefault;
    eHintingMode m_hintingMode = eHintingDefault;
    std::uint32_t m_textColour = 0xFF000000u;
    std::uint32_t m_selectedTextColour = 0x00000000u;
    std::uint32_t m_selectionBackgroundColour = 0xFFFFFFFFu;
    std::uint32_t m_cursorColour = 0xFF000000u;
    PictureRef m_cursorPicture;
    DETAIL::BasicFont* m_standardGlyphFont = nullptr;
    DETAIL::BasicFont* m_selectionGlyphFont = nullptr;
};

} // namespace OV::QGL

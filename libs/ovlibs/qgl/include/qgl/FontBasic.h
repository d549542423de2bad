#pragma once
// OV::QGL::DETAIL::BasicFont: the text layout shared by every glyph font (picture fonts and
// TrueType fonts). It walks UTF-8 (or UTF-32) text code point by code point, adding kerning and
// advances, and asks the derived font to measure and draw single characters. Text stops at a zero
// character or a line feed. Owned by its Font; main thread only.

#include <cstdint>

namespace OV::UIA {
class Picture;
}

namespace OV::QGL::DETAIL {

class BasicFont {
public:
    BasicFont() = default;
    BasicFont(const BasicFont&) = delete;
    BasicFont& operator=(const BasicFont&) = delete;
    virtual ~BasicFont();

    // The advance of one character; the fixed char width in the base.
    virtual std::int32_t getCharWidthFor(char32_t ch) const;
    virtual std::int32_t getKerningDelta(char32_t left, char32_t right) const;
    // Draws one character with its cell's top-left corner at (x, y); nothing in the base.
    virtual void drawChar(char32_t ch, UIA::Picture& picture, std::int32_t x, std::int32_t y, std::uint32_t colour);

    // Draws the first line of the text clipped to (x, y, x + width, y + height) and to the
    // picture's own clip; the clip state is restored afterwards.
    void draw(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              std::uint32_t colour, const char* text);
    void drawU32(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                 std::uint32_t colour, const char32_t* begin, const char32_t* end);
    // A negative length measures up to the terminating zero or the first line feed; a positive
    // one until that many bytes are consumed or a line feed comes.
    std::int32_t getStringWidth(const char* text, std::int32_t length) const;
    std::int32_t getStringWidthU32(const char32_t* begin, const char32_t* end) const;
    // The byte offset of the character under x; with `before` false the right half of a character
    // counts as after it.
    std::int32_t getCharPos(const char* text, std::int32_t x, bool before) const;
    // The same over a range of characters: an index into the range.
    std::int32_t getCharPosU32(const char32_t* begin, const char32_t* end, std::int32_t x, bool before) const;

    std::int32_t getCharHeight() const noexcept { return m_charHeight; }
    std::int32_t getFixedCharWidth() const noexcept { return m_fixedCharWidth; }
    bool isFixedWidth() const noexcept { return m_fixedWidth; }
    bool getDontTranslate() const noexcept { return m_dontTranslate; }
    void setDontTranslate(bool mark) noexcept { m_dontTranslate = mark; }
    std::int32_t getLetterSpacing() const noexcept { return m_letterSpacing; }
    void setLetterSpacing(std::int32_t spacing) noexcept { m_letterSpacing = spacing; }
    std::int32_t getHintingMode() const noexcept { return m_hintingMode; }
    void setHintingMode(std::int32_t mode) noexcept { m_hintingMode = mode; }

protected:
    // Pen advance of one character as the layout applies it.
    std::int32_t advanceOf(char32_t ch) const { return m_fixedWidth ? m_fixedCharWidth : getCharWidthFor(ch); }

    std::int32_t m_charHeight = 0;
    std::int32_t m_fixedCharWidth = 0;
    bool m_fixedWidth = true;
    bool m_dontTranslate = false;
    std::int32_t m_letterSpacing = 3;
    std::int32_t m_hintingMode = 3;
};

} // namespace OV::QGL::DETAIL

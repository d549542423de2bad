#pragma once
// OV::QGL::DETAIL::TrueTypeFont: a glyph font over one sized FreeType face. It measures with the
// letter-spacing rule and draws by blending each glyph's coverage in the text colour. The size data
// is borrowed: the owning Font releases it by size key. Main thread only.

#include <cstdint>

#include "qgl/FontBasic.h"

namespace OV::QGL::DETAIL {

class SizedFontData;
class SizedFontDataManager;
struct CharBitmap;

class TrueTypeFont : public BasicFont {
public:
    TrueTypeFont() = default;
    ~TrueTypeFont() override;

    // Takes one reference on the size key; false (and nothing held) when the face cannot be had or
    // the height is below 1.
    bool create(SizedFontDataManager& sizes, std::uint32_t key, std::int32_t fontHeight);

    std::int32_t getCharWidthFor(char32_t ch) const override;
    std::int32_t getKerningDelta(char32_t left, char32_t right) const override;
    void drawChar(char32_t ch, UIA::Picture& picture, std::int32_t x, std::int32_t y, std::uint32_t colour) override;

    std::int32_t getPixelSize() const noexcept { return m_pixelSize; }
    SizedFontData* getSizedFontData() const noexcept { return m_sizedFontData; }

    // The advance in pixels of a 26.6 advance under a letter-spacing value and the switch.
    static std::int32_t advancePixels(std::int32_t advance26_6, std::int32_t letterSpacing, bool hintingAndKerning,
                                      std::int32_t fixedCharWidth) noexcept;
    // Blends one glyph with its pen at (x, y) (baseline at y + pixelSize).
    static void blendGlyph(UIA::Picture& picture, const CharBitmap& glyph, std::int32_t x, std::int32_t y,
                           std::int32_t pixelSize, std::uint32_t colour) noexcept;

private:
    std::int32_t m_pixelSize = 0;
    SizedFontData* m_sizedFontData = nullptr;
};

} // namespace OV::QGL::DETAIL

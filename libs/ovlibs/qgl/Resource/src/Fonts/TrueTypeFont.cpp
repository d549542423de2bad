#include "qgl/TrueTypeFont.h"

#include <algorithm>

#include "Fonts/FontSwitch.h"
#include "qgl/TrueTypeFontData.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

namespace {

// The integer nearest to n / 64, ties to even; exact, whatever the floating-point environment.
std::int32_t nearest26_6(std::int32_t n) noexcept
{
    const std::int32_t q = n >> 6; // floor
    const std::int32_t r = n - q * 64;
    if (r > 32)
        return q + 1;
    if (r < 32)
        return q;
    return q + (q & 1);
}

} // namespace

TrueTypeFont::~TrueTypeFont() = default;

bool TrueTypeFont::create(SizedFontDataManager& sizes, std::uint32_t key, std::int32_t fontHeight)
{
    SizedFontData* data = sizes.allocResource(key, false);
    if (data == nullptr)
        return false;
    if (fontHeight < 1) {
        sizes.releaseResource(key);
        return false;
    }
    m_fixedWidth = false;
    m_sizedFontData = data;
    m_charHeight = nearest26_6(data->getLineHeight26_6());
    m_pixelSize = fontHeight;
    return true;
}

std::int32_t TrueTypeFont::advancePixels(std::int32_t advance, std::int32_t letterSpacing, bool hintingAndKerning,
                                         std::int32_t fixedCharWidth) noexcept
{
    switch (letterSpacing) {
    case 0:
        return nearest26_6(advance - 32);
    case 1:
        return nearest26_6(advance);
    case 2:
        return nearest26_6(advance + 32);
    case 3:
        return hintingAndKerning ? (advance >> 6) : nearest26_6(advance);
    default:
        return fixedCharWidth;
    }
}

std::int32_t TrueTypeFont::getCharWidthFor(char32_t ch) const
{
    const CharBitmap* glyph =
        m_sizedFontData != nullptr ? m_sizedFontData->getCharBitmap(ch, static_cast<std::uint32_t>(m_hintingMode))
                                   : nullptr;
    if (glyph == nullptr)
        return m_fixedCharWidth;
    return advancePixels(glyph->advance, m_letterSpacing, fontHintingAndKerningEnabled(), m_fixedCharWidth);
}

std::int32_t TrueTypeFont::getKerningDelta(char32_t left, char32_t right) const
{
    if (m_sizedFontData == nullptr || m_letterSpacing != 3 || !fontHintingAndKerningEnabled())
        return 0;
    return m_sizedFontData->getKerning(left, right) >> 6;
}

void TrueTypeFont::drawChar(char32_t ch, UIA::Picture& picture, std::int32_t x, std::int32_t y, std::uint32_t colour)
{
    if (ch == 9 || ch == 13 || m_sizedFontData == nullptr)
        return;
    const CharBitmap* glyph = m_sizedFontData->getCharBitmap(ch, static_cast<std::uint32_t>(m_hintingMode));
    if (glyph != nullptr)
        blendGlyph(picture, *glyph, x, y, m_pixelSize, colour);
}

void TrueTypeFont::blendGlyph(UIA::Picture& picture, const CharBitmap& glyph, std::int32_t x, std::int32_t y,
                              std::int32_t pixelSize, std::uint32_t colour) noexcept
{
    if (glyph.coverage == nullptr)
        return;
    const std::int64_t top = std::int64_t(y) + pixelSize - glyph.top;
    const std::int64_t left = std::int64_t(x) + glyph.left;
    const GP::Rect area = picture.drawableArea();
    const std::int64_t r0 = std::max<std::int64_t>(0, area.top - top);
    const std::int64_t r1 = std::min<std::int64_t>(glyph.rows, area.bottom - top);
    const std::int64_t c0 = std::max<std::int64_t>(0, area.left - left);
    const std::int64_t c1 = std::min<std::int64_t>(glyph.width, area.right - left);
    if (r0 >= r1 || c0 >= c1)
        return;
    const std::uint32_t cR = (colour >> 16) & 0xFF;
    const std::uint32_t cG = (colour >> 8) & 0xFF;
    const std::uint32_t cB = colour & 0xFF;
    const bool legacy = picture.getUseLegacyAlphaCompositing();
    for (std::int64_t r = r0; r < r1; ++r) {
        const std::uint8_t* coverage = glyph.coverage + r * glyph.pitch + c0;
        std::uint32_t* row =
            picture.pixelAddress(static_cast<std::int32_t>(left + c0), static_cast<std::int32_t>(top + r));
        for (std::int64_t c = 0; c < c1 - c0; ++c) {
            const std::uint32_t v = coverage[c];
            if (v == 0)
                continue;
            const std::uint32_t d = row[c];
            const std::uint32_t dR = (d >> 16) & 0xFF;
            const std::uint32_t dG = (d >> 8) & 0xFF;
            const std::uint32_t dB = d & 0xFF;
            if (legacy) {
                const std::uint32_t keep = 256 - v;
                row[c] = (v << 24) | (((dR * keep + cR * v) >> 8) << 16) | (((dG * keep + cG * v) >> 8) << 8) |
                         ((dB * keep + cB * v) >> 8);
                continue;
            }
            const std::uint32_t dA = d >> 24;
            const std::uint32_t f = (255 - v) * dA;
            const std::uint32_t outA = (f + 127) / 255 + v;
            auto channel = [&](std::uint32_t cC, std::uint32_t dC) {
                return std::min<std::uint32_t>(255, (cC * v + (dC * f + 127) / 255 + outA / 2) / outA);
            };
            row[c] = (std::min<std::uint32_t>(255, outA) << 24) | (channel(cR, dR) << 16) | (channel(cG, dG) << 8) |
                     channel(cB, dB);
        }
    }
}

} // namespace OV::QGL::DETAIL

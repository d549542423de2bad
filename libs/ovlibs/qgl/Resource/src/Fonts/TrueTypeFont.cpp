#include "qgl/TrueTypeFont.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// n / d, exact while n * d stays below 2^32 (d from 1 to 510): with the reciprocal ceil(2^32 / d)
// the error n * (m * d - 2^32) / 2^32 stays below n * d / 2^32 < 1 of a step of 1 / d. The blend's
// largest case, (255 * 254 * 254 + 127) / 255, has n * d just under 2^32.
struct Reciprocals {
    std::uint64_t of[511]{};
    constexpr Reciprocals()
    {
        for (std::uint64_t d = 1; d < 511; ++d)
            of[d] = ((std::uint64_t(1) << 32) + d - 1) / d;
    }
};
constexpr Reciprocals kReciprocals;

inline std::uint32_t divide(std::uint32_t n, std::uint32_t d) noexcept
{
    return static_cast<std::uint32_t>((std::uint64_t(n) * kReciprocals.of[d]) >> 32);
}

// Legacy blend of one glyph row: each channel (d * (256 - v) + c * v) >> 8, alpha v, and pixels
// of coverage 0 unchanged. Four pixels at a time in 16-bit lanes where SSE2 exists: with d and c
// at most 255 the sum stays below 65281, so the 16-bit products and sums are exact.
void blendRowLegacy(const std::uint8_t* __restrict coverage, std::uint32_t* __restrict row, std::int32_t count,
                    std::uint32_t colour) noexcept
{
    std::int32_t c = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
    // The colour's channels twice (two pixels per half), its alpha lane 0.
    const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour & 0x00FFFFFFu)), zero);
    const __m128i full = _mm_set1_epi16(256);
    for (; c + 4 <= count; c += 4) {
        std::uint32_t v4;
        std::memcpy(&v4, coverage + c, 4);
        if (v4 == 0)
            continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        // Coverage per pixel in 32-bit lanes, then spread over the four 16-bit lanes of a pixel.
        const __m128i v32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v4)), zero), zero);
        const __m128i v16lo = _mm_shufflelo_epi16(_mm_shufflehi_epi16(_mm_unpacklo_epi32(v32, v32), 0xA0), 0xA0);
        const __m128i v16hi = _mm_shufflelo_epi16(_mm_shufflehi_epi16(_mm_unpackhi_epi32(v32, v32), 0xA0), 0xA0);
        const __m128i dlo = _mm_unpacklo_epi8(d, zero);
        const __m128i dhi = _mm_unpackhi_epi8(d, zero);
        const __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(dlo, _mm_sub_epi16(full, v16lo)), _mm_mullo_epi16(colour16, v16lo)), 8);
        const __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(dhi, _mm_sub_epi16(full, v16hi)), _mm_mullo_epi16(colour16, v16hi)), 8);
        const __m128i rgb = _mm_and_si128(_mm_packus_epi16(lo, hi), rgbMask);
        // Alpha: the coverage, or the destination's where the coverage is 0.
        const __m128i uncovered = _mm_cmpeq_epi32(v32, zero);
        const __m128i alpha = _mm_or_si128(_mm_and_si128(uncovered, _mm_andnot_si128(rgbMask, d)),
                                           _mm_andnot_si128(uncovered, _mm_slli_epi32(v32, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + c), _mm_or_si128(rgb, alpha));
    }
#endif
    const std::uint32_t cR = (colour >> 16) & 0xFF;
    const std::uint32_t cG = (colour >> 8) & 0xFF;
    const std::uint32_t cB = colour & 0xFF;
    for (; c < count; ++c) {
        const std::uint32_t v = coverage[c];
        if (v == 0)
            continue;
        const std::uint32_t d = row[c];
        const std::uint32_t keep = 256 - v;
        row[c] = (v << 24) | (((((d >> 16) & 0xFF) * keep + cR * v) >> 8) << 16) |
                 (((((d >> 8) & 0xFF) * keep + cG * v) >> 8) << 8) | (((d & 0xFF) * keep + cB * v) >> 8);
    }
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
    const std::int64_t count = c1 - c0;
    if (picture.getUseLegacyAlphaCompositing()) {
        for (std::int64_t r = r0; r < r1; ++r)
            blendRowLegacy(glyph.coverage + r * glyph.pitch + c0,
                           picture.pixelAddress(static_cast<std::int32_t>(left + c0), static_cast<std::int32_t>(top + r)),
                           static_cast<std::int32_t>(count), colour);
        return;
    }
    for (std::int64_t r = r0; r < r1; ++r) {
        const std::uint8_t* coverage = glyph.coverage + r * glyph.pitch + c0;
        std::uint32_t* row =
            picture.pixelAddress(static_cast<std::int32_t>(left + c0), static_cast<std::int32_t>(top + r));
        for (std::int64_t c = 0; c < count; ++c) {
            const std::uint32_t v = coverage[c];
            if (v == 0)
                continue;
            const std::uint32_t d = row[c];
            if ((d >> 24) == 0xFF) {
                // Over an opaque pixel the rule reduces exactly to (c * v + d * (255 - v) + 127) / 255
                // with alpha 255: F / 255 is d's weight 255 - v, and outA is 255.
                const std::uint32_t keep = 255 - v;
                row[c] = 0xFF000000u | (((cR * v + ((d >> 16) & 0xFF) * keep + 127) / 255) << 16) |
                         (((cG * v + ((d >> 8) & 0xFF) * keep + 127) / 255) << 8) |
                         ((cB * v + (d & 0xFF) * keep + 127) / 255);
                continue;
            }
            const std::uint32_t f = (255 - v) * (d >> 24);
            const std::uint32_t outA = divide(f + 127, 255) + v;
            const std::uint32_t half = outA / 2;
            auto channel = [&](std::uint32_t cC, std::uint32_t dC) {
                return std::min<std::uint32_t>(255, divide(cC * v + divide(dC * f + 127, 255) + half, outA));
            };
            row[c] = (std::min<std::uint32_t>(255, outA) << 24) | (channel(cR, (d >> 16) & 0xFF) << 16) |
                     (channel(cG, (d >> 8) & 0xFF) << 8) | channel(cB, d & 0xFF);
        }
    }
}

} // namespace OV::QGL::DETAIL

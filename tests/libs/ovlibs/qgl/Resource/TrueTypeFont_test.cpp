// TrueType font data, sized faces and glyphs over DejaVu Sans as "TTFd": sharing of faces, size
// keys, the glyph cache, advances and the coverage blend. Expected pixels come from each glyph's
// own coverage bitmap through the blend rule, never from pinned coverage bytes.

#include <gtest/gtest.h>

#include "QglResources.h"
#include "qgl/Font.h"
#include "qgl/FontBasic.h"
#include "qgl/FontManager.h"
#include "qgl/Lib.h"
#include "qgl/PictureManager.h"
#include "qgl/TrueTypeFont.h"
#include "qgl/TrueTypeFontData.h"

using namespace OV;
using OV::QGL::Font;
using OV::QGL::DETAIL::CharBitmap;
using OV::QGL::DETAIL::SizedFontData;
using OV::QGL::DETAIL::TrueTypeFont;

namespace {

// The fixture registers the font file under this id, and the tests build their size keys from it.
constexpr std::uint32_t kFontData = 3;

// A TrueType font record as the resource compiler writes one.
void writeTrueTypeFont(GP::Stream& s, std::uint32_t dataID, std::int32_t height, std::uint32_t colour)
{
    Font font;
    font.setMode(Font::eModeTrueType);
    font.setFontResourceID(dataID, 0);
    font.setFontHeight(height);
    font.setTextColour(colour);
    // A failed assertion returns only from this helper, though it still marks the running test as
    // failed.
    ASSERT_TRUE(font.write(s));
}

class TrueTypeTest : public ::testing::Test {
protected:
    // Both managers start without a table. Entries for fonts, sizes and font data come into being
    // when a test first asks for them.
    TrueTypeTest() : fonts(&pictures)
    {
        resources.addDejaVu(kFontData);
        pictures.init(0);
        fonts.init(0);
    }
    ~TrueTypeTest() override
    {
        // The switch is static and outlives the fixture. Resetting it here covers a test that an
        // assertion ends while the switch is on.
        QGL::Lib::s_fontHintingAndKerningEnabled = false;
        // The font manager was given the address of the picture manager, so it is shut down first.
        fonts.deInit();
        pictures.deInit();
    }

    // The resources member is declared first, so the module and the map exist before the managers
    // and remain until both are destroyed.
    qgltest::Resources resources;
    QGL::PictureManager pictures;
    QGL::FontManager fonts;
};

// Each pixel of the glyph's box from the rule, over the given background.
void expectBlended(const UIA::Picture& picture, const CharBitmap& glyph, int x, int y, int pixelSize,
                   std::uint32_t colour, std::uint32_t background, bool legacy)
{
    for (int r = 0; r < glyph.rows; ++r) {
        for (int c = 0; c < glyph.width; ++c) {
            const int px = x + glyph.left + c;
            // The baseline lies pixelSize rows below y, and top counts upwards from it. With y =
            // 2, pixelSize = 14 and top = 8, the first glyph row lands on row 8.
            const int py = y + pixelSize - glyph.top + r;
            if (px < 0 || py < 0 || px >= picture.getWidth() || py >= picture.getHeight())
                continue;
            // Rows are pitch bytes apart, which may be more than the width.
            const std::uint32_t v = glyph.coverage[r * glyph.pitch + c];
            std::uint32_t expected = background;
            // Zero coverage must leave the pixel exactly as it was, its alpha included.
            if (v != 0) {
                expected = 0;
                const std::uint32_t dA = background >> 24;
                // f is the share of the destination that still shows through. For v = 100 over
                // alpha 128, f = 155 * 128 = 19840 and outA = 19967 / 255 + 100 = 178.
                const std::uint32_t f = (255 - v) * dA;
                const std::uint32_t outA = (f + 127) / 255 + v;
                for (int shift : {16, 8, 0}) {
                    const std::uint32_t cC = (colour >> shift) & 0xFF;
                    const std::uint32_t dC = (background >> shift) & 0xFF;
                    // The legacy rule ignores the destination alpha and divides by 256, so full
                    // coverage of 255 over 0 gives 65025 >> 8 = 254. The other rule weights the
                    // destination by its alpha and divides by outA, where adding outA / 2 rounds
                    // to nearest. The alpha byte of the text colour enters neither.
                    const std::uint32_t out = legacy ? (dC * (256 - v) + cC * v) >> 8
                                                     : std::min<std::uint32_t>(255, (cC * v + (dC * f + 127) / 255 + outA / 2) / outA);
                    expected |= out << shift;
                }
                // In legacy mode the coverage itself becomes the alpha, so even an opaque
                // destination ends up with alpha v.
                expected |= (legacy ? v : std::min<std::uint32_t>(255, outA)) << 24;
            }
            ASSERT_EQ(*picture.pixelAddress(px, py), expected) << "pixel " << px << "," << py << " v=" << v;
        }
    }
}

} // namespace

TEST_F(TrueTypeTest, FontsOfOneDataAndHeightShareOneFace)
{
    resources.addWritten("FNT ", 1, [](GP::Stream& s) { writeTrueTypeFont(s, kFontData, 12, 0xFF000000); });
    // The two records differ only in colour, which is no part of the size key, so they must end up
    // with the same face.
    resources.addWritten("FNT ", 2, [](GP::Stream& s) { writeTrueTypeFont(s, kFontData, 12, 0xFFFF0000); });
    Font* a = fonts.allocResource(1, false);
    Font* b = fonts.allocResource(2, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->getStandardGlyphFont(), nullptr);
    // The casts hold because both records were written in TrueType mode.
    auto* glyphsA = static_cast<TrueTypeFont*>(a->getStandardGlyphFont());
    auto* glyphsB = static_cast<TrueTypeFont*>(b->getStandardGlyphFont());
    EXPECT_EQ(glyphsA->getSizedFontData(), glyphsB->getSizedFontData());
    EXPECT_GT(a->getCharHeight(), 0);
    EXPECT_GT(a->getStringWidth("Hello", -1), 0);

    auto& sizes = *fonts.getSizedFontDataManager();
    auto& data = *fonts.getFontDataManager();
    const std::uint32_t key = Font::sizeKey(12, kFontData);
    // Two fonts hold the sized face, but only that one face holds the font data, hence counts of 2
    // and 1.
    EXPECT_EQ(sizes.findEntry(key)->getRefCount(), 2);
    EXPECT_EQ(data.findEntry(kFontData)->getRefCount(), 1);

    // Font 2 still holds the face after this, so it can go on measuring. Releasing font 2 takes
    // the last reference, and the release passes on from the face to the font data.
    EXPECT_TRUE(fonts.releaseResource(1));
    EXPECT_NE(sizes.findEntry(key)->getResource(), nullptr);
    EXPECT_GT(b->getStringWidth("Hello", -1), 0);
    EXPECT_TRUE(fonts.releaseResource(2));
    EXPECT_EQ(sizes.findEntry(key)->getResource(), nullptr);
    EXPECT_EQ(data.findEntry(kFontData)->getResource(), nullptr);
    EXPECT_EQ(data.findEntry(kFontData)->getRefCount(), 0);
}

TEST_F(TrueTypeTest, HeightsAndIdsOutsideTheSizeKeyGiveNoGlyphFont)
{
    struct Row {
        std::int32_t height;
        std::uint32_t dataID;
    };
    // 256 << 24 wraps to 0 and 0x1000003 spills into the height byte: neither may reach the size
    // data of another font.
    for (const Row row : {Row{0, kFontData}, Row{-3, kFontData}, Row{256, kFontData}, Row{268, kFontData},
                          Row{12, 0x1000000u | kFontData}}) {
        // Height 268 is the subtle case: 268 << 24 keeps only 12 << 24 in 32 bits, which would be
        // the valid key of height 12.
        Font font;
        font.setMode(Font::eModeTrueType);
        font.setFontResourceID(row.dataID, 0);
        font.setFontHeight(row.height);
        EXPECT_FALSE(font.init(&pictures, &fonts)) << row.height << " " << row.dataID;
        EXPECT_EQ(font.getStandardGlyphFont(), nullptr);
        // A font whose init failed can still be asked for a width and answers 0.
        EXPECT_EQ(font.getStringWidth("abc", -1), 0);
        for (const auto& [key, entry] : fonts.getSizedFontDataManager()->getEntries())
            EXPECT_EQ(entry->getRefCount(), 0) << std::hex << key;
        // Zero is the result for a height or id outside the range. The largest valid pair, 255 and
        // 0xFFFFFF, fills all 32 bits.
        EXPECT_EQ(Font::sizeKey(row.height, row.dataID), 0u);
    }
    EXPECT_EQ(Font::sizeKey(255, 0xFFFFFF), 0xFFFFFFFFu);
}

TEST_F(TrueTypeTest, MissingOrBrokenFontDataGivesNoGlyphFont)
{
    resources.add("TTFd", 8, qgltest::Bytes{0, 1, 0, 0, 9, 9, 9});
    // Id 7 is not in the map, and id 8 holds seven bytes that are no font.
    for (std::uint32_t id : {7u, 8u}) {
        Font font;
        font.setMode(Font::eModeTrueType);
        font.setFontResourceID(id, 0);
        EXPECT_FALSE(font.init(&pictures, &fonts)) << id;
        EXPECT_EQ(font.getCharHeight(), 0);
        // The failed lookup still leaves an entry, which is why findEntry can be followed without
        // a check, but no reference may remain on it.
        EXPECT_EQ(fonts.getFontDataManager()->findEntry(id)->getRefCount(), 0);
    }
}

TEST_F(TrueTypeTest, GlyphCacheKeysOnCodePointAndMode)
{
    // The face is taken directly from its manager, with no font around it, so the test gives the
    // reference back itself at the end.
    auto* face = fonts.getSizedFontDataManager()->allocResource(Font::sizeKey(12, kFontData), false);
    ASSERT_NE(face, nullptr);
    CharBitmap* a1 = face->getCharBitmap(U'A', 1);
    ASSERT_NE(a1, nullptr);
    // Keyed as ch | (mode << 16), U+10041 in mode 0 would have met the cached 'A' of mode 1.
    CharBitmap* high = face->getCharBitmap(0x10041, 0);
    EXPECT_NE(high, a1);
    // One entry per pair of code point and mode: asking again for 'A' in mode 1 below returns the
    // stored bitmap instead of making another.
    EXPECT_EQ(face->getCacheSize(), 2u);
    EXPECT_EQ(face->getCharBitmap(U'A', 1), a1);
    EXPECT_NE(face->getCharBitmap(U'A', 0), a1); // another mode is another entry
    fonts.getSizedFontDataManager()->releaseResource(Font::sizeKey(12, kFontData));
}

TEST(TrueTypeAdvance, LetterSpacingRules)
{
    struct Row {
        std::int32_t advance;
        std::int32_t spacing;
        bool hinting;
        std::int32_t pixels;
    };
    // Advances are in 64ths of a pixel, so 448 is 7. Spacing 0 takes off half a pixel before
    // rounding, 1 rounds as is, and 2 adds half a pixel. Spacing 3 truncates with hinting on and
    // rounds with it off: 500 is 7.81 and gives 7 or 8. Ties go to the even number, so 6.5 becomes
    // 6 and 7.5 becomes 8.
    for (const Row row : {
             Row{448, 0, false, 6}, // an exact 7: nearest(6.5) = 6
             Row{448, 1, false, 7},
             Row{448, 2, false, 8}, // nearest(7.5) = 8
             Row{448, 3, false, 7},
             Row{470, 3, true, 7},  // truncated
             Row{500, 3, true, 7},
             Row{500, 3, false, 8}, // nearest(7.81)
             Row{480, 3, false, 8}, // nearest(7.5), ties to even
             Row{416, 1, false, 6}, // nearest(6.5)
             Row{500, 9, false, 5}, // other values: the fixed char width
         })
        EXPECT_EQ(TrueTypeFont::advancePixels(row.advance, row.spacing, row.hinting, 5), row.pixels)
            << row.advance << " " << row.spacing << " " << row.hinting;
}

TEST_F(TrueTypeTest, AdvancesAndKerningFollowTheSwitch)
{
    TrueTypeFont glyphs;
    ASSERT_TRUE(glyphs.create(*fonts.getSizedFontDataManager(), Font::sizeKey(12, kFontData), 12));
    SizedFontData& face = *glyphs.getSizedFontData();
    for (bool on : {false, true}) {
        // The switch changes after the glyph font was created, so widths and kerning have to read
        // it at each call.
        QGL::Lib::s_fontHintingAndKerningEnabled = on;
        for (std::int32_t spacing : {0, 1, 2, 3}) {
            glyphs.setLetterSpacing(spacing);
            for (char32_t ch : {U'A', U'V', U'i', U'W', U'.'}) {
                const CharBitmap* glyph = face.getCharBitmap(ch, 3);
                ASSERT_NE(glyph, nullptr);
                // The fixed width can be 0 here because spacings 0 to 3 do not use it.
                EXPECT_EQ(glyphs.getCharWidthFor(ch), TrueTypeFont::advancePixels(glyph->advance, spacing, on, 0));
            }
            // Kerning applies only to spacing 3 with the switch on. The shift turns 64ths into
            // whole pixels and rounds down, so -50 becomes -1, where a division by 64 would give
            // 0.
            const std::int32_t kerning = (spacing == 3 && on) ? face.getKerning(U'A', U'V') >> 6 : 0;
            EXPECT_EQ(glyphs.getKerningDelta(U'A', U'V'), kerning);
        }
    }
    QGL::Lib::s_fontHintingAndKerningEnabled = false;
    fonts.getSizedFontDataManager()->releaseResource(Font::sizeKey(12, kFontData));
}

TEST_F(TrueTypeTest, GlyphsBlendTheirCoverageInTheTextColour)
{
    TrueTypeFont glyphs;
    ASSERT_TRUE(glyphs.create(*fonts.getSizedFontDataManager(), Font::sizeKey(14, kFontData), 14));
    // The expected pixels come from the mode 3 bitmap, so drawChar has to draw from that mode as
    // well. The letter g reaches below the baseline, which puts the vertical offset to use.
    const CharBitmap* glyph = glyphs.getSizedFontData()->getCharBitmap(U'g', 3);
    ASSERT_NE(glyph, nullptr);
    // An empty bitmap would let expectBlended pass without comparing a single pixel.
    ASSERT_GT(glyph->rows * glyph->width, 0);
    struct Row {
        bool legacy;
        std::uint32_t background;
        std::uint32_t colour;
    };
    // The second row gives the text colour alpha 0, yet the glyph must still appear. In the last
    // row the background is fully transparent, so f is 0, outA equals v, and each touched pixel
    // takes the pure text colour.
    for (const Row row : {Row{true, 0xFF204060u, 0xFFC08010u}, Row{false, 0xFF204060u, 0x00C08010u},
                          Row{false, 0x80204060u, 0xFFC08010u}, Row{false, 0x00000000u, 0xFF00FF00u}}) {
        UIA::Picture picture;
        picture.setSize(30, 30, true);
        picture.clear(row.background);
        picture.setUseLegacyAlphaCompositing(row.legacy);
        glyphs.drawChar(U'g', picture, 3, 2, row.colour);
        expectBlended(picture, *glyph, 3, 2, 14, row.colour, row.background, row.legacy);
    }
}

TEST_F(TrueTypeTest, DrawingKeepsToTheClipAndSkipsTabsAndReturns)
{
    TrueTypeFont glyphs;
    ASSERT_TRUE(glyphs.create(*fonts.getSizedFontDataManager(), Font::sizeKey(14, kFontData), 14));
    const std::uint32_t background = 0xFF101010u;

    // A tab draws nothing but moves the pen by its own width.
    UIA::Picture withTab, plain;
    for (UIA::Picture* p : {&withTab, &plain}) {
        p->setSize(60, 24, true);
        p->clear(background);
        p->setUseLegacyAlphaCompositing(true);
    }
    glyphs.draw(withTab, 0, 0, 60, 24, 0xFFFFFFFF, "\tH\r");
    // Drawing the H alone at the width of a tab gives the same picture only if the tab moves the
    // pen and the trailing return leaves no pixels.
    glyphs.drawChar(U'H', plain, glyphs.getCharWidthFor(U'\t'), 0, 0xFFFFFFFF);
    // The whole buffers are compared, 4 bytes a pixel, so a stray pixel anywhere fails the test.
    EXPECT_EQ(0, std::memcmp(withTab.getData(), plain.getData(), 60 * 24 * 4));

    // The text rectangle clips; pixels outside it stay.
    UIA::Picture clipped;
    clipped.setSize(40, 24, true);
    clipped.clear(background);
    clipped.setUseLegacyAlphaCompositing(true);
    clipped.setClipRect({0, 0, 40, 24});
    // The rectangle is 6 wide from x = 2, so only columns 2 to 7 may change, and four Ms need more
    // room than that.
    glyphs.draw(clipped, 2, 0, 6, 24, 0xFFFFFFFF, "MMMM");
    int touched = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool changed = *clipped.pixelAddress(x, y) != background;
            touched += changed;
            if (changed) {
                EXPECT_TRUE(x >= 2 && x < 8) << x << "," << y;
            }
        }
    // Without this, a draw that painted nothing would pass the clipping check.
    EXPECT_GT(touched, 0);
    EXPECT_TRUE(clipped.isClipping());
    // Drawing narrows the clip to the text rectangle for a while, so the caller's own clip must be
    // back afterwards.
    EXPECT_EQ(clipped.getClipRect(), (GP::Rect{0, 0, 40, 24}));
    fonts.getSizedFontDataManager()->releaseResource(Font::sizeKey(14, kFontData));
}

TEST(TrueTypeBlend, EveryCoverageOverEveryDestinationAlpha)
{
    // One glyph row whose coverage runs through 0..255, blended over rows of every destination
    // alpha; each pixel against the rule, for both compositing modes and a few channel pairs.
    CharBitmap row;
    row.width = 256;
    row.rows = 1;
    row.pitch = 256;
    // With top and pixel size both 1, the target row is y + 1 - 1, so the blend at y = a writes
    // exactly row a.
    row.top = 1;
    row.coverage = new std::uint8_t[256];
    for (int i = 0; i < 256; ++i)
        row.coverage[i] = std::uint8_t(i);
    for (bool legacy : {true, false}) {
        // The first pair sets 255 against 0 in every channel, in both directions. The second uses
        // values next to the middle and the ends, with a text alpha of 0.
        for (const auto& [colour, channels] : {std::pair{0xFFFF00FFu, 0x00FF00u}, std::pair{0x00808001u, 0x7F01FEu}}) {
            UIA::Picture picture;
            picture.setSize(256, 256, true);
            picture.setUseLegacyAlphaCompositing(legacy);
            for (int a = 0; a < 256; ++a)
                for (int x = 0; x < 256; ++x)
                    *picture.pixelAddress(x, a) = std::uint32_t(a) << 24 | channels;
            for (int a = 0; a < 256; ++a)
                TrueTypeFont::blendGlyph(picture, row, 0, a, 1, colour);
            for (int a = 0; a < 256; ++a) {
                for (std::uint32_t v = 0; v < 256; ++v) {
                    const std::uint32_t d = std::uint32_t(a) << 24 | channels;
                    std::uint32_t expected = d;
                    // Coverage 0 has to be kept apart: over alpha 0 it makes outA 0, which the
                    // non-legacy rule would divide by.
                    if (v != 0) {
                        const std::uint32_t f = (255 - v) * std::uint32_t(a);
                        // Over an opaque destination this is always 255, since (255 - v) * 255
                        // divides evenly and adding v restores the full value.
                        const std::uint32_t outA = (f + 127) / 255 + v;
                        expected = (legacy ? v : std::min<std::uint32_t>(255, outA)) << 24;
                        for (int shift : {16, 8, 0}) {
                            const std::uint32_t cC = (colour >> shift) & 0xFF, dC = (d >> shift) & 0xFF;
                            expected |= (legacy ? (dC * (256 - v) + cC * v) >> 8
                                                : std::min<std::uint32_t>(255, (cC * v + (dC * f + 127) / 255 + outA / 2) / outA))
                                        << shift;
                        }
                    }
                    // The comparison covers 65536 pixels for each mode and colour pair, and the
                    // assertion stops at the first mismatch instead of reporting thousands.
                    ASSERT_EQ(*picture.pixelAddress(int(v), a), expected) << legacy << " a=" << a << " v=" << v;
                }
            }
        }
    }
}

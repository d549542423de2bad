// Fonts: the "FNT " record, picture fonts cut from their pictures, the shared text layout
// (measuring, positions, drawing limits) and the selection and cursor drawing.

#include <gtest/gtest.h>

#include "PictureFonts.h"
#include "qgl/Font.h"
#include "qgl/FontBasic.h"
#include "qgl/FontManager.h"
#include "qgl/FontPicture.h"
#include "qgl/PictureManager.h"
#include "qgl/TrueTypeFontData.h"

using namespace OV;
using OV::QGL::Font;
using qgltest::Bytes;
using qgltest::charAt;

namespace {

// The constructor and destructor take the place of SetUp and TearDown. The font manager is given
// the picture manager's address and picture fonts hold references to pictures, so the picture
// manager starts first and is shut down last.
class FontTest : public ::testing::Test {
protected:
    FontTest() : fonts(&pictures)
    {
        pictures.init(0);
        fonts.init(0);
    }
    ~FontTest() override
    {
        fonts.deInit();
        pictures.deInit();
    }

    // Declared first and so destroyed last: the added resources outlive both managers.
    qgltest::Resources resources;
    QGL::PictureManager pictures;
    QGL::FontManager fonts;
};

// The fill is opaque black, and the drawing tests compare with 0xFF000000 to show that a pixel was
// left untouched. A different default would break those checks.
struct Canvas : UIA::Picture {
    Canvas(int width, int height, std::uint32_t colour = 0xFF000000u)
    {
        setSize(width, height, true);
        clear(colour);
    }
};

} // namespace

TEST(FontRecord, WrittenAndReadBack)
{
    Font font;
    // TrueType mode is needed here, since the font resource id and the height are stored only in
    // that mode. The values differ from field to field, so two fields swapped by the reader or
    // writer show up.
    font.setMode(Font::eModeTrueType);
    font.setFontResourceID(77, 0);
    font.setFontHeight(17);
    font.setTextColour(0xFF112233);
    font.setSelectedTextColour(0xFF445566);
    font.setSelectionBackgroundColour(0x80FFFFFF);
    font.setCursorColour(0xFF00FF00);
    font.setLetterSpacing(Font::eSpacingWide);
    font.setHintingMode(Font::eHintingForceAutohint);
    font.setStandardFontPictureID(5);
    font.setCursorPictureID(6);
    Bytes bytes = qgltest::written([&](GP::Stream& s) { EXPECT_TRUE(font.write(s)); });

    Font back;
    qgltest::InStream in(bytes);
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back.getMode(), Font::eModeTrueType);
    EXPECT_EQ(back.getFontResourceID(), 77u);
    EXPECT_EQ(back.getFontHeight(), 17);
    EXPECT_EQ(back.getTextColour(), 0xFF112233u);
    EXPECT_EQ(back.getSelectedTextColour(), 0xFF445566u);
    EXPECT_EQ(back.getSelectionBackgroundColour(), 0x80FFFFFFu);
    EXPECT_EQ(back.getCursorColour(), 0xFF00FF00u);
    EXPECT_EQ(back.getLetterSpacing(), Font::eSpacingWide);
    EXPECT_EQ(back.getHintingMode(), Font::eHintingForceAutohint);
    EXPECT_EQ(back.getStandardFontPicture().getID(), 5u);
    EXPECT_EQ(back.getCursorPicture().getID(), 6u);
    EXPECT_EQ(in.getMemoryStorage().getPos64(), std::int64_t(bytes.size()));
}

TEST(FontRecord, OlderVersionsKeepDefaultsAndNewerOnesAreRefused)
{
    struct Row {
        std::uint32_t version;
        std::uint32_t mode;
        // The count includes the mode word. Version 2 with mode 2 has 9 + 4 = 13 words and version
        // 3 with mode 0 has 9 + 2 = 11, while version 1 stays at 9 even with mode 2.
        std::size_t words; // after the version
        bool ok;
    };
    // Words: mode, 3 references (2 each), 2 colours = 9; TrueType fields 4 more; v3 adds 2.
    for (const Row row : {Row{1, 2, 9, true}, Row{2, 0, 9, true}, Row{2, 2, 13, true}, Row{3, 0, 11, true},
                          Row{4, 0, 11, false}, Row{0xFFFFFFFF, 2, 15, false}}) {
        Bytes bytes = qgltest::written([&](GP::Stream& s) {
            s.writeU32(row.version);
            s.writeU32(row.mode);
            // Starts at 1 because the mode is word 0. Word 9 is the first after the nine common
            // ones, so rows of 9 words carry no 42.
            for (std::size_t i = 1; i < row.words; ++i)
                s.writeU32(i == 9 ? 42 : 0); // the font resource id, when read
        });
        Font font;
        qgltest::InStream in(bytes);
        // The refused rows hold as many words as a version 3 record of their mode, so only the
        // version can be the cause. 0xFFFFFFFF would pass as an old version if it were compared as
        // a signed -1.
        EXPECT_EQ(font.read(in), row.ok) << row.version;
        if (!row.ok)
            continue;
        EXPECT_EQ(in.getMemoryStorage().getPos64(), std::int64_t(bytes.size())) << row.version;
        const bool trueTypeFields = row.version >= 2 && row.mode == 2;
        // The defaults are 1 for the id, 10 for the height and 3 for the spacing, and they stay
        // when the record lacks the field. Where the height is stored, its word is 0 and replaces
        // the 10.
        EXPECT_EQ(font.getFontResourceID(), trueTypeFields ? 42u : 1u) << row.version;
        EXPECT_EQ(font.getFontHeight(), trueTypeFields ? 0 : 10) << row.version;
        // Mode 0 version 3: the 42 lands in the letter spacing.
        const std::uint32_t spacing = row.version >= 3 ? (trueTypeFields ? 0u : 42u) : 3u;
        EXPECT_EQ(font.getLetterSpacing(), spacing) << row.version;
    }
    // A short record reads as failed.
    Bytes shortRecord = qgltest::written([](GP::Stream& s) {
        s.writeU32(3);
        s.writeU32(0);
    });
    Font font;
    qgltest::InStream in(shortRecord);
    EXPECT_FALSE(font.read(in));
}

TEST_F(FontTest, MarkerRowDecidesProportionalOrFixedWidth)
{
    std::vector<int> widths(256, 3);
    widths['a'] = 5;
    widths['b'] = 2;
    resources.add("XTGA", 10, qgltest::proportionalFontPicture(widths, 7));
    // 255 and 257 nonzero pixels in the top row: fixed width over the whole picture.
    resources.add("XTGA", 11, qgltest::tgaPicture(256 * 3, 7, [](int x, int y) {
                      return y == 0 ? (x < 255 ? 0xFFFFFFFFu : 0u) : qgltest::cellColour(std::uint32_t(x / 3) + 0x100);
                  }));
    resources.add("XTGA", 12, qgltest::tgaPicture(256 * 3, 7, [](int x, int y) {
                      return y == 0 ? (x < 257 ? 0xFFFFFFFFu : 0u) : qgltest::cellColour(std::uint32_t(x / 3) + 0x100);
                  }));
    UIA::Picture* proportional = pictures.allocResource(10, false);
    ASSERT_NE(proportional, nullptr);
    QGL::DETAIL::PictureFont font;
    font.create(*proportional);
    EXPECT_FALSE(font.isFixedWidth());
    EXPECT_EQ(font.getCharHeight(), 7);
    EXPECT_EQ(font.getCharWidthFor(U'a'), 5);
    EXPECT_EQ(font.getCharWidthFor(U'b'), 2);
    // Cell positions are running sums: 97 cells of 3 pixels come before 'a', so 'a' starts at 291
    // and 'b' at 296.
    EXPECT_EQ(font.getCellX('b'), 3 * 'a' + 5);
    EXPECT_EQ(font.getFixedCharWidth(), 5);
    // The picture has 256 cells, so a code point above U+00FF takes the metrics of '?'.
    EXPECT_EQ(font.getCharWidthFor(U'\u0100'), font.getCharWidthFor(U'?'));

    for (std::uint32_t id : {11u, 12u}) {
        UIA::Picture* picture = pictures.allocResource(id, false);
        ASSERT_NE(picture, nullptr);
        QGL::DETAIL::PictureFont fixed;
        fixed.create(*picture);
        EXPECT_TRUE(fixed.isFixedWidth()) << id;
        EXPECT_EQ(fixed.getCharHeight(), 7);
        EXPECT_EQ(fixed.getFixedCharWidth(), 3);
        EXPECT_EQ(picture->getNumAnimations(), 256u);
        EXPECT_TRUE(picture->isHorizontalAnimation());
    }
}

TEST_F(FontTest, MeasuringPositionsAndDrawingLimits)
{
    std::vector<int> widths(256, 4);
    widths['a'] = 3;
    widths['b'] = 5;
    widths['?'] = 7;
    resources.add("XTGA", 10, qgltest::proportionalFontPicture(widths, 6));
    resources.add("FNT ", 1, qgltest::pictureFontRecord(10, 0, 0));
    Font* font = fonts.allocResource(1, false);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->getStandardGlyphFont(), nullptr);
    EXPECT_EQ(font->getCharHeight(), 6);

    // A count of -1 measures the whole string. The result is the widest line: "ab" gives 3 + 5 and
    // "cd" gives 4 + 4, where adding the lines up would give 16.
    EXPECT_EQ(font->getStringWidth("ab\ncd", -1), 8);
    EXPECT_EQ(font->getStringWidth("abcd", 2), 8);
    EXPECT_EQ(font->getStringWidth("abcd", 0), 0);
    EXPECT_EQ(font->getStringWidth("a\xC4\x80", -1), 3 + 7); // U+0100 measures as '?'
    // The literal is split because a hex escape takes in every hex digit that follows, and the 'a'
    // would become part of it.
    EXPECT_EQ(font->getStringWidth("\xFF" "a", -1), 7 + 3);   // a stray byte counts as one character

    struct Row {
        int x;
        // When true, the answer is the character under x; when false, it is the nearest gap
        // between characters. At x = 2 the point is past the middle of the 3-pixel 'a', so false
        // gives 1, the gap after it, and true gives 0. For false, x outside the text clamps to 0
        // or to the length 2.
        bool before;
        int offset;
    };
    // "ab": a covers 0..2, b 3..7.
    for (const Row row : {Row{0, false, 0}, Row{-4, false, 0}, Row{1, false, 0}, Row{2, false, 1}, Row{2, true, 0},
                          Row{6, false, 2}, Row{6, true, 1}, Row{4, false, 1}, Row{50, false, 2}})
        EXPECT_EQ(font->getCharPos("ab", row.x, row.before), row.offset) << row.x << " " << row.before;

    // Drawing stops before the first character whose pen reaches the width.
    Canvas picture(40, 8);
    // The pens fall at 0, 3, 8 and 11. With a width of 8 the third one is already at the limit, so
    // pixel 8 stays black.
    font->draw(picture, 0, 0, 8, 8, "abab");
    EXPECT_EQ(charAt(*picture.pixelAddress(0, 0)), 'a');
    EXPECT_EQ(charAt(*picture.pixelAddress(3, 0)), 'b');
    EXPECT_EQ(*picture.pixelAddress(8, 0), 0xFF000000u);
    Canvas cut(40, 8);
    font->draw(cut, 0, 0, 5, 8, "abab"); // b is cut by the clip; the next a is not started
    EXPECT_EQ(charAt(*cut.pixelAddress(4, 0)), 'b');
    EXPECT_EQ(*cut.pixelAddress(5, 0), 0xFF000000u);
    // The clip that cut the 'b' has to be lifted again, or later drawing into the same picture
    // would be cut too.
    EXPECT_FALSE(cut.isClipping());

    Canvas wide(40, 8);
    font->draw(wide, 0, 0, 40, 8, "\xC4\x80");
    EXPECT_EQ(charAt(*wide.pixelAddress(0, 0)), '?');
}

TEST_F(FontTest, SelectionAndCursorDrawing)
{
    resources.add("XTGA", 10, qgltest::fixedFontPicture(2, 4));
    resources.add("XTGA", 11, qgltest::fixedFontPicture(3, 4));
    resources.add("XTGA", 12, qgltest::tgaPicture(1, 3, [](int, int) { return 0xFF00FF00u; }));
    // The arguments after the id are the standard, selection and cursor pictures, with 0 for none,
    // then the selection background colour. Font 1 has a selection font, font 2 a cursor picture
    // and font 3 no picture at all.
    resources.add("FNT ", 1, qgltest::pictureFontRecord(10, 11, 0, 0xFFFF0000u));
    resources.add("FNT ", 2, qgltest::pictureFontRecord(10, 0, 12, 0xFFFF0000u));
    resources.add("FNT ", 3, qgltest::pictureFontRecord(0, 0, 0, 0xFFFF0000u));

    Font* withSelection = fonts.allocResource(1, false);
    ASSERT_NE(withSelection, nullptr);
    ASSERT_NE(withSelection->getSelectionGlyphFont(), nullptr);
    Canvas picture(20, 6);
    withSelection->drawSelected(picture, 0, 0, 20, 6, "x");
    // Column 2 lies outside a 2-pixel glyph of the standard font, so a hit there shows which font
    // was used.
    EXPECT_EQ(charAt(*picture.pixelAddress(2, 0)), 'x'); // the 3-pixel selection font
    EXPECT_EQ(*picture.pixelAddress(10, 5), 0xFF000000u); // no background fill

    Font* plain = fonts.allocResource(2, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getSelectionGlyphFont(), nullptr);
    Canvas selected(20, 6);
    plain->drawSelected(selected, 0, 0, 20, 6, "x");
    EXPECT_EQ(charAt(*selected.pixelAddress(1, 0)), 'x');
    // Without a selection font the area is filled with the background colour and the standard
    // glyph stands on top. This pixel is away from the glyph but inside the 20 by 6 area.
    EXPECT_EQ(*selected.pixelAddress(10, 5), 0xFFFF0000u);

    Canvas cursor(20, 6);
    plain->drawCursor(cursor, 4, 1);
    // Drawn at y = 1, the cursor picture of 3 rows covers rows 1 to 3 and leaves row 4 black.
    EXPECT_EQ(*cursor.pixelAddress(4, 3), 0xFF00FF00u);
    EXPECT_EQ(*cursor.pixelAddress(4, 4), 0xFF000000u);

    // Without cursor picture and glyph fonts the cursor line has length 0.
    Font* empty = fonts.allocResource(3, false);
    ASSERT_NE(empty, nullptr);
    Canvas none(20, 6);
    empty->drawCursor(none, 4, 1);
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(*none.pixelAddress(4, y), 0xFF000000u);
    EXPECT_EQ(empty->getStringWidth("abc", -1), 0);

    EXPECT_EQ(fonts.allocResource(9, false), nullptr); // no "FNT " 9
    // The failed request leaves an entry behind, which must not stay counted as in use.
    EXPECT_EQ(fonts.findEntry(9)->getRefCount(), 0);
}

TEST_F(FontTest, SettersRebuildTheGlyphFonts)
{
    resources.add("XTGA", 10, qgltest::fixedFontPicture(2, 4));
    resources.add("XTGA", 11, qgltest::fixedFontPicture(3, 5));
    resources.addDejaVu(4);
    Font font;
    ASSERT_TRUE(font.init(&pictures, &fonts));
    EXPECT_EQ(font.getStandardGlyphFont(), nullptr);
    font.setStandardFontPictureID(10);
    ASSERT_NE(font.getStandardGlyphFont(), nullptr);
    EXPECT_EQ(font.getStringWidth("abc", -1), 6);
    font.setStandardFontPictureID(11);
    EXPECT_EQ(font.getStringWidth("abc", -1), 9);
    // Changing the picture must give back the reference to the old one, or it would stay counted
    // with no font using it.
    EXPECT_EQ(pictures.findEntry(10)->getRefCount(), 0);
    EXPECT_EQ(pictures.findEntry(11)->getRefCount(), 1);

    font.setFontResourceID(4, 0);
    font.setMode(Font::eModeTrueType);
    ASSERT_NE(font.getStandardGlyphFont(), nullptr);
    EXPECT_EQ(pictures.findEntry(11)->getRefCount(), 0); // mode 2 holds no glyph pictures
    const std::int32_t small = font.getCharHeight();
    font.setFontHeight(30);
    EXPECT_GT(font.getCharHeight(), small);
    // Sized font data is found by a key of height and resource id. The default height 10 was in
    // use until the change to 30, which has to release the old size.
    EXPECT_EQ(fonts.getSizedFontDataManager()->findEntry(Font::sizeKey(10, 4))->getRefCount(), 0);

    // System mode has no glyph font, so leaving TrueType mode must release the data for height 30
    // too.
    font.setMode(Font::eModeSystem);
    EXPECT_EQ(font.getStandardGlyphFont(), nullptr);
    EXPECT_EQ(fonts.getSizedFontDataManager()->findEntry(Font::sizeKey(30, 4))->getRefCount(), 0);
}

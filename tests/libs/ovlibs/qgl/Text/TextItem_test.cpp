// Text items: their record, text and crop settings, the crop rules (append, prepend, middle,
// paths with folder aliases) and drawing with alignment, measured with a fixed-width picture font
// of 4-pixel cells whose pixels name the character drawn there.

#include <gtest/gtest.h>

#include "../Resource/PictureFonts.h"
#include "qgl/FontManager.h"
#include "qgl/PictureManager.h"
#include "qgl/TextItem.h"

using namespace OV;
using OV::QGL::DETAIL::TextItem;
using qgltest::Bytes;
using qgltest::charAt;

namespace {

// Builds a text record by hand, so that old and too new versions can be tested. The 1 and 2 before
// the text are the horizontal and vertical alignment, read back as centre and end. The text comes
// last, which lets a test cut it short.
Bytes textRecord(std::uint32_t version, std::uint32_t fontID, const std::string& text)
{
    return qgltest::written([&](GP::Stream& s) {
        s.writeU32(version);
        s.writeU32(1);
        s.writeU32(fontID);
        s.writeU32(1);
        s.writeU32(2);
        s.writeString(text);
    });
}

class TextItemTest : public ::testing::Test {
protected:
    TextItemTest() : fonts(&pictures)
    {
        resources.add("XTGA", 50, qgltest::fixedFontPicture(4, 8));
        resources.add("FNT ", 1, qgltest::pictureFontRecord(50, 0, 0));
        pictures.init(0);
        fonts.init(0);
        item.setFontID(1, &fonts, false);
    }
    ~TextItemTest() override
    {
        // The item gives its font back while the font manager is still running, and the fonts go
        // before the pictures they were made from.
        item.deInit(&fonts);
        fonts.deInit();
        pictures.deInit();
    }

    // Sets both the mode and the crop string on each call, so no table row depends on the one
    // before it. Nothing is drawn: the result is the text that fits the width in pixels.
    std::string crop(QGL::eCropMode mode, const std::string& text, int width, const std::string& cropString = "...")
    {
        item.setCropMode(mode);
        item.setCropString(cropString);
        return item.cropString(GP::CharSequence<char>(text), width);
    }

    qgltest::Resources resources;
    QGL::PictureManager pictures;
    QGL::FontManager fonts;
    TextItem item;
};

struct Canvas : UIA::Picture {
    Canvas(int width, int height)
    {
        setSize(width, height, true);
        clear(0xFF000000u);
    }
    // The characters of one pixel row, one per 4-pixel cell ('_' for none).
    std::string row(int y) const
    {
        std::string out;
        // One pixel per cell is enough, since the pixels of a cell name its character. This holds
        // for text that starts at a multiple of 4; a canvas 40 pixels wide gives 10 characters.
        for (int x = 0; x < getWidth(); x += 4) {
            const int ch = charAt(*pixelAddress(x, y));
            out.push_back(ch < 0 ? '_' : char(ch));
        }
        return out;
    }
};

} // namespace

TEST(TextItemRecord, VersionsEncodingsAndLineFeeds)
{
    struct Row {
        std::uint32_t version;
        std::string stored;
        std::string text;
        std::uint32_t lines;
    };
    // A stored backslash and n become one line feed, and the line count is the number of feeds
    // plus one, or 0 for empty text. In versions 0 and 1 the byte E9 is a Latin-1 character and
    // turns into the UTF-8 pair C3 A9; version 2 text is UTF-8 already.
    for (const Row& row : {
             Row{2, "a\\nb", "a\nb", 2},
             Row{2, "a\\nb\\n\\nc", "a\nb\n\nc", 4},
             Row{2, "end\\", "end\\", 1},   // a lone trailing backslash stays
             Row{2, "x\\\\ny", "x\\\ny", 2}, // left to right, no overlap
             Row{0, "caf\xE9", "caf\xC3\xA9", 1},
             Row{1, "\xE9", "\xC3\xA9", 1},
             Row{2, "caf\xC3\xA9", "caf\xC3\xA9", 1},
             Row{2, "", "", 0},
         }) {
        Bytes bytes = textRecord(row.version, 9, row.stored);
        TextItem item;
        qgltest::InStream in(bytes);
        ASSERT_TRUE(item.read(in)) << row.stored;
        EXPECT_EQ(item.getText(), row.text) << row.stored;
        EXPECT_EQ(item.getNumLines(), row.lines) << row.stored;
        EXPECT_EQ(item.getFontID(), 9u);
        EXPECT_EQ(item.getHorzAlignment(), QGL::eAlignCenter);
        EXPECT_EQ(item.getVertAlignment(), QGL::eAlignEnd);
    }

    // Here the text holds a real line feed instead of the two-character form, and it must come
    // back as the same single character.
    TextItem item;
    item.setText("two\nlines");
    item.setFontID(4, nullptr, false);
    item.setHorzAlignment(QGL::eAlignEnd);
    Bytes bytes = qgltest::written([&](GP::Stream& s) { EXPECT_TRUE(item.write(s)); });
    TextItem back;
    qgltest::InStream in(bytes);
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back.getText(), "two\nlines");
    EXPECT_EQ(back.getFontID(), 4u);
    EXPECT_EQ(back.getHorzAlignment(), QGL::eAlignEnd);

    // The second value has its top bit set. Compared as a signed number it would be negative and
    // slip under the ceiling.
    for (std::uint32_t version : {3u, 0x80000000u}) {
        Bytes newer = textRecord(version, 9, "x");
        TextItem refused;
        qgltest::InStream newerIn(newer);
        EXPECT_FALSE(refused.read(newerIn)) << version;
    }
    Bytes cut = textRecord(2, 9, "abc");
    // The missing two bytes belong to the text at the end of the record. The read has to report
    // failure and not settle for a shorter text.
    cut.resize(cut.size() - 2);
    TextItem shortItem;
    qgltest::InStream cutIn(cut);
    EXPECT_FALSE(shortItem.read(cutIn));
}

TEST(TextItemSettings, TextAndCropStringResults)
{
    TextItem item;
    EXPECT_EQ(item.getNumLines(), 0u);
    // The setters return whether the value changed. A trailing line feed opens a second, empty
    // line, hence the count of 2.
    EXPECT_TRUE(item.setText("a\n"));
    EXPECT_EQ(item.getNumLines(), 2u);
    EXPECT_FALSE(item.setText(std::string("a\n")));
    EXPECT_EQ(item.getNumLines(), 2u);
    // A null text is taken as empty. It counts as a change because "a\n" was set before.
    EXPECT_TRUE(item.setText(nullptr));
    EXPECT_EQ(item.getNumLines(), 0u);

    // The crop string is empty at first, so setting it to empty changes nothing. Cropping is on
    // while this string is not empty; there is no separate switch.
    EXPECT_FALSE(item.setCropString(""));
    EXPECT_FALSE(item.isCropping());
    EXPECT_TRUE(item.setCropString("..."));
    EXPECT_TRUE(item.isCropping());
    EXPECT_FALSE(item.setCropString("..."));
    EXPECT_TRUE(item.setCropString("~"));
    EXPECT_TRUE(item.setCropString(""));
    EXPECT_FALSE(item.isCropping());
    EXPECT_EQ(item.getCropString(), "");
    EXPECT_TRUE(item.setCropMode(QGL::eCropMiddle));
    EXPECT_FALSE(item.setCropMode(QGL::eCropMiddle));
    // Start is the alignment of a new item, so this call changes nothing.
    EXPECT_FALSE(item.setHorzAlignment(QGL::eAlignStart));
}

TEST_F(TextItemTest, FontIdAndInit)
{
    ASSERT_NE(item.getFontRef().get(), nullptr);
    EXPECT_EQ(fonts.findEntry(1)->getRefCount(), 1);
    EXPECT_FALSE(item.setFontID(1, &fonts, false)); // held already
    // The id did change, so the result is true even though font 2 cannot be loaded. Success here
    // does not mean that a font is held.
    EXPECT_TRUE(item.setFontID(2, &fonts, false));  // no "FNT " 2: released 1, none held
    EXPECT_EQ(fonts.findEntry(1)->getRefCount(), 0);
    EXPECT_EQ(item.getFontRef().get(), nullptr);
    // The result is false because no font could be fetched, yet the id 1 is stored: the later init
    // loads that font without being told the id again.
    EXPECT_FALSE(item.setFontID(1, nullptr, false));
    EXPECT_FALSE(item.init(nullptr, false));
    // A held font keeps its id while no manager can take it back.
    ASSERT_TRUE(item.init(&fonts, false));
    EXPECT_FALSE(item.setFontID(2, nullptr, false));
    EXPECT_EQ(item.getFontID(), 1u);
    // deInit gives the font back and keeps the id, which is why init can be called again right
    // after it.
    item.deInit(&fonts);
    EXPECT_TRUE(item.init(&fonts, false));
    EXPECT_NE(item.getFontRef().get(), nullptr);
    item.deInit(&fonts);
    EXPECT_EQ(item.getFontRef().get(), nullptr);
    EXPECT_EQ(fonts.findEntry(1)->getRefCount(), 0);
    EXPECT_TRUE(item.init(&fonts, false));
}

// The crop string "..." takes 12 pixels. Append at width 20 leaves 8, two characters, and at 23
// the spare 3 pixels are not enough for a third. Prepend at 20 has to drop 32 + 12 - 20 = 24
// pixels, six characters, and keeps "gh".
TEST_F(TextItemTest, CropRules)
{
    using QGL::eCropMode;
    // For the middle mode, width 24 leaves 24 - 12 = 12 pixels. Half of that, 6, holds one
    // character for the head; the tail gets the 8 pixels still free and so holds two, giving
    // "a...gh". A rounding remainder thus goes to the tail.
    struct Row {
        eCropMode mode;
        std::string text;
        int width; // cells are 4 pixels
        std::string expected;
    };
    // Path cropping starts from the first and last parts, "V:...:ee", 32 pixels. At width 60 it
    // adds "dd" on the right (44), is still more than 10 short, and adds "aa" on the left (56). At
    // 52 it stops at 44, since 8 pixels are left. At 16 even the shortest form is too wide.
    for (const Row& row : {
             Row{QGL::eCropAppend, "abcdefgh", 32, "abcdefgh"}, // fits: unchanged
             Row{QGL::eCropAppend, "abcdefgh", 20, "ab..."},
             Row{QGL::eCropAppend, "abcdefgh", 23, "ab..."},
             Row{QGL::eCropAppend, "abcdefgh", 14, "..."},
             Row{QGL::eCropAppend, "abcdefgh", 8, "..."}, // the crop string alone, even when too wide
             Row{QGL::eCropAppend, "ab\ncdefghijk", 8, "ab\ncdefghijk"}, // the first line decides
             Row{QGL::eCropAppend, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 16, "\xC3\xA9..."}, // whole code points
             Row{QGL::eCropPrepend, "abcdefgh", 20, "...gh"},
             Row{QGL::eCropPrepend, "abcdefgh", 16, "...h"},
             Row{QGL::eCropPrepend, "abcdefgh", 12, "..."},
             Row{QGL::eCropPrepend, "abcdefgh", 10, "fgh"}, // crop string too wide: drop at most the excess (22)
             Row{QGL::eCropMiddle, "abcdefgh", 20, "a...h"},
             Row{QGL::eCropMiddle, "abcdefgh", 24, "a...gh"},
             Row{QGL::eCropMiddle, "abcdefgh", 12, "..."}, // half 0: empty head, empty tail
             Row{QGL::eCropMiddle, "abcdefgh", 8, "..."},  // too wide: the append rule
             Row{static_cast<eCropMode>(9), "abcdefgh", 20, "ab..."},
             Row{QGL::eCropFileName, "V:abcdefgh", 28, "...efgh"}, // one separator: prepend
             Row{QGL::eCropFileName, "V:aa:bb:cc:dd:ee", 40, "V:...:ee"},
             Row{QGL::eCropFileName, "V:aa:bb:cc:dd:ee", 60, "V:aa:...:dd:ee"}, // widened right, then left
             Row{QGL::eCropFileName, "V:aa:bb:cc:dd:ee", 52, "V:...:dd:ee"}, // within 10 pixels: done
             Row{QGL::eCropFileName, "V:aa:bb:cc:dd:ee:", 40, "V:...:ee:"}, // a final separator is skipped
             Row{QGL::eCropFileNameTrimmed, "V:aa:bb:cc:dd:ee:", 64, "V:aa:bb:cc:dd:ee"},
             Row{QGL::eCropFileNameTrimmed, "V:aa:bb:cc:dd:ee:", 40, "V:...:ee"},
             Row{QGL::eCropFileName, "V:aa:bb:cc:dd:ee", 16, "...e"}, // no candidate fits: prepend
         })
        EXPECT_EQ(crop(row.mode, row.text, row.width), row.expected)
            << int(row.mode) << " " << row.text << " " << row.width;
}

TEST_F(TextItemTest, AliasesMatchWholeFolders)
{
    // The table is static and shared by all text items. The keys drop the final separator, and the
    // alias is the last folder name in brackets.
    TextItem::setSymbolicFolders({"V:home:ann:", "V:home:ann:Documents:", "V:Applications:", "W"});
    const auto& table = TextItem::getSymbolicFolders();
    EXPECT_EQ(table.size(), 3u); // "W" has no separator
    EXPECT_EQ(table.at("V:home:ann"), "[ann]");
    struct Row {
        std::string text;
        int width;
        std::string expected;
    };
    // Each text is a little too wide for its width, so cropping has to act: the first is 22 * 4 =
    // 88 pixels against 80. Both "V:home:ann" and its Documents folder match that path, and the
    // longer one wins.
    for (const Row& row : {
             Row{"V:home:ann:Documents:a", 80, "[Documents]:a"},
             Row{"V:home:ann:Music:abcdefgh", 90, "[ann]:Music:abcdefgh"},
             Row{"V:home:ann:x:y", 50, "[ann]:x:y"},
             // "V:home:ann" is a textual prefix but not a folder of this path.
             Row{"V:home:ann2:x", 50, "V:...:ann2:x"},
             Row{"V:home:ann", 36, "[ann]"},
         })
        EXPECT_EQ(crop(QGL::eCropFileNameAliased, row.text, row.width), row.expected) << row.text;
    // The trimmed mode drops the final separator as well, which leaves 9 characters or 36 pixels.
    EXPECT_EQ(crop(QGL::eCropFileNameAliasedTrimmed, "V:home:ann:x:y:", 50), "[ann]:x:y");
    // Without aliases the same text crops as a plain path.
    EXPECT_EQ(crop(QGL::eCropFileName, "V:home:ann:x:y", 50), "V:...:x:y");
    // Without this reset the aliases would stay in the static table and change the results of
    // tests that run later.
    TextItem::setSymbolicFolders({});
}

TEST_F(TextItemTest, DrawingAlignsAndCrops)
{
    {
        Canvas picture(40, 8);
        // One item serves the blocks below, and its alignment, text and crop settings carry over
        // from block to block, so their order matters. Here three characters end at the right
        // edge: (40 - 12) / 4 = cell 7.
        item.setText("abc");
        item.setHorzAlignment(QGL::eAlignEnd);
        item.draw(picture, {0, 0, 40, 8}, nullptr, false);
        EXPECT_EQ(picture.row(0), "_______abc");
    }
    {
        Canvas picture(40, 8);
        item.setHorzAlignment(QGL::eAlignCenter);
        // The given text replaces "abc" for this call. Centring uses the 8 pixels of "ab": (40 -
        // 8) / 2 = 16, which is cell 4. Rows 0 and 7 are the top and bottom of the glyph cell.
        item.draw(picture, {0, 0, 40, 8}, "ab\ncd", false); // a given text is one line
        EXPECT_EQ(picture.row(0), "____ab____");
        EXPECT_EQ(picture.row(7), "____ab____");
    }
    {
        // Vertical centre with more lines than fit: the middle lines straddle the centre.
        Canvas picture(40, 8);
        item.setHorzAlignment(QGL::eAlignStart);
        item.setVertAlignment(QGL::eAlignCenter);
        item.setText("ab\ncd\nef");
        item.draw(picture, {0, 0, 40, 8}, nullptr, false);
        EXPECT_EQ(picture.row(0), "cd________"); // line 2 starts at (8 - 24) / 2 + 8 = 0
        // Two lines need 16 pixels in a height of 8, so the first covers rows -4 to 3 and the
        // second rows 4 to 11. Rows 3 and 4 therefore show different lines, each cut by the
        // rectangle.
        item.setText("ab\ncd");
        Canvas two(40, 8);
        item.draw(two, {0, 0, 40, 8}, nullptr, false);
        EXPECT_EQ(two.row(3), "ab________"); // offset (8 - 16) / 2 = -4
        EXPECT_EQ(two.row(4), "cd________");
    }
    {
        Canvas picture(40, 8);
        item.setVertAlignment(QGL::eAlignStart);
        item.setCropMode(QGL::eCropAppend);
        item.setCropString("..");
        item.setText("abcdefghijkl");
        // The rectangle is narrower than the canvas, so the cells past 24 pixels show any overrun.
        // The crop string takes 8 of the 24 pixels and leaves room for four letters.
        item.draw(picture, {0, 0, 24, 8}, nullptr, false);
        EXPECT_EQ(picture.row(0), "abcd..____");
        item.setText("abcdef\nxyz");
        Canvas lines(40, 16);
        // Drawing crops line by line: "abcdef" needs 24 of 20 pixels and is shortened, while "xyz"
        // fits and stays whole. The second line starts one cell height down, at row 8.
        item.draw(lines, {0, 0, 20, 16}, nullptr, false);
        EXPECT_EQ(lines.row(0), "abc.._____");
        EXPECT_EQ(lines.row(8), "xyz_______");
        // An empty crop string turns cropping off although the mode is still append, so the text
        // is cut at 20 pixels, five cells, with no mark.
        item.setCropString("");
        Canvas uncropped(40, 8);
        item.draw(uncropped, {0, 0, 20, 8}, "abcdefgh", false);
        EXPECT_EQ(uncropped.row(0), "abcde_____"); // the font clips at the rectangle
    }
    {
        Canvas picture(40, 8);
        // Unlike null, an empty text does not fall back to the item's own, which is still
        // "abcdef\nxyz" from the block before.
        item.draw(picture, {0, 0, 40, 8}, "", false);
        // This item has text but never got a font, so drawing leaves the canvas as it was. Both
        // cases share one canvas and one check.
        TextItem noFont;
        noFont.setText("abc");
        noFont.draw(picture, {0, 0, 40, 8}, nullptr, false);
        EXPECT_EQ(picture.row(0), "__________");
    }
}

// Panel items: their records, the four draw modes over pictures from the picture manager, size
// fitting and opacity, text inside borders, and the selected and disabled looks of selectable
// items. Picture pixels encode frame and position, so a drawn pixel tells where it came from.

#include <gtest/gtest.h>

#include "../Resource/PictureFonts.h"
#include "qgl/FontManager.h"
#include "qgl/PanelItem.h"
#include "qgl/PanelItemSelectable.h"
#include "qgl/PanelItemText.h"
#include "qgl/PictureManager.h"

using namespace OV;
using OV::QGL::DETAIL::PanelItem;
using OV::QGL::DETAIL::SelectableTextPanelItem;
using OV::QGL::DETAIL::TextPanelItem;
using qgltest::Bytes;

namespace {

// No frame pixel can equal this value, because framePixel puts at least 1 in the red byte. A test
// that finds it knows that nothing was drawn there.
constexpr std::uint32_t kBackground = 0xFF000000u;

// Frame f, pixel (x, y) of a vertically stacked 4 x 4 frame picture.
std::uint32_t framePixel(int frame, int x, int y)
{
    // The frame goes into red plus one, the row into green and the column into blue, so frame 2 at
    // (3, 3) is 0xFF030303 and frame 0 at (0, 0) is 0xFF010000, still distinct from the
    // background.
    return 0xFF000000u | std::uint32_t(frame + 1) << 16 | std::uint32_t(y) << 8 | std::uint32_t(x);
}

// Builds the body of the "PM  " resource that the fixture registers: the entry count comes from
// the vector, then each id is followed by its properties, with the number of stacked frames as the
// one property set.
Bytes pictureTable(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& framesById)
{
    return qgltest::written([&](GP::Stream& s) {
        s.writeU32(3);
        s.writeS32(static_cast<std::int32_t>(framesById.size()));
        for (const auto& [id, frames] : framesById) {
            s.writeU32(id);
            UIA::PictureProperties properties;
            properties.setNumAnimations(frames);
            properties.write(s);
        }
    });
}

// The size has to be set before the clear, so that there are pixels to fill. Starting from a known
// colour lets the tests check where drawing stopped as well as where it happened.
struct Canvas : UIA::Picture {
    Canvas(int width = 20, int height = 20)
    {
        setSize(width, height, true);
        clear(kBackground);
    }
    std::uint32_t at(int x, int y) const { return *pixelAddress(x, y); }
};

// Pictures 1, 2 and 3 have as many frames as their id says, so a test picks a frame count by
// picking an id. Fonts 1 and 2 use pictures 50 and 51, with cells 4 and 2 pixels wide.
class PanelTest : public ::testing::Test {
protected:
    PanelTest() : fonts(&pictures)
    {
        // The loop value is both the resource id and the frame count. The sheet is 4 pixels wide
        // and 4 * frames high: sheet row 9 of picture 3 gives frame 9 / 4 = 2 and row 9 % 4 = 1.
        for (std::uint32_t frames : {1u, 2u, 3u})
            resources.add("XTGA", frames, qgltest::tgaPicture(4, 4 * int(frames), [](int x, int y) {
                              return framePixel(y / 4, x, y % 4);
                          }));
        // These frame counts must agree with the sheets built above, since a sheet 12 pixels high
        // does not itself tell that it holds three frames of 4.
        resources.add("PM  ", 1, pictureTable({{1, 1}, {2, 2}, {3, 3}}));
        resources.add("XTGA", 50, qgltest::fixedFontPicture(4, 8));
        resources.add("XTGA", 51, qgltest::fixedFontPicture(2, 8));
        resources.add("FNT ", 1, qgltest::pictureFontRecord(50, 0, 0));
        resources.add("FNT ", 2, qgltest::pictureFontRecord(51, 0, 0));
        // The 1 is the id of the "PM  " record added above. The resources have to be registered
        // before the managers start using them.
        pictures.init(1);
        fonts.init(0);
    }
    ~PanelTest() override
    {
        // Teardown runs in the reverse order of the set-up, because the font manager was built on
        // the picture manager and must let go of its pictures first.
        fonts.deInit();
        pictures.deInit();
    }

    // Declaration order matters: members are built from top to bottom and destroyed from bottom to
    // top, so the resources outlive both managers and the picture manager outlives the font
    // manager that points to it.
    qgltest::Resources resources;
    QGL::PictureManager pictures;
    QGL::FontManager fonts;
};

// Writes one item and reads the bytes into another. A failed ASSERT here leaves this helper only,
// so the calling test still goes on to its own checks.
template <class Item>
void roundTrip(const Item& item, Item& back)
{
    Bytes bytes = qgltest::written([&](GP::Stream& s) { EXPECT_TRUE(item.write(s)); });
    qgltest::InStream in(bytes);
    ASSERT_TRUE(back.read(in));
    // The reader must end exactly at the last byte. Without this check a field that is written but
    // never read would go unnoticed.
    EXPECT_EQ(in.getMemoryStorage().getPos64(), std::int64_t(bytes.size()));
}

} // namespace

TEST(PanelItemRecords, WrittenAndReadBack)
{
    // The ids and borders are all different numbers, so two fields swapped between write and read
    // would show up as a wrong value.
    SelectableTextPanelItem item;
    item.setDrawMode(QGL::eDrawStretched);
    item.setColour(0x80123456);
    item.getPictureRef().setID(7);
    item.setText("row");
    // No manager is passed, so no font is loaded. The id is stored all the same, and the id is
    // what the record carries.
    item.setFontID(3, nullptr, false);
    item.setTextBorderLeft(2);
    item.setTextBorderRight(3);
    item.setTextBorderTop(4);
    item.setTextBorderBottom(5);
    item.getSelectedFontRef().setID(8);
    item.getDisabledFontRef().setID(9);
    item.setSelectedColour(0xFF0000FF);
    item.setDisabledColour(0xFF00FF00);
    // Just one of the two "after" flags is set; the other keeps its default of false. Swapping
    // them in the record would fail both checks at the end.
    item.setDisabledColourAfter(true);

    SelectableTextPanelItem back;
    roundTrip(item, back);
    EXPECT_EQ(back.getDrawMode(), QGL::eDrawStretched);
    EXPECT_EQ(back.getColour(), 0x80123456u);
    EXPECT_EQ(back.getPictureID(), 7u);
    EXPECT_EQ(back.getText(), "row");
    EXPECT_EQ(back.getFontID(), 3u);
    EXPECT_EQ(back.getTextBorderLeft(), 2);
    EXPECT_EQ(back.getTextBorderRight(), 3);
    EXPECT_EQ(back.getTextBorderTop(), 4);
    EXPECT_EQ(back.getTextBorderBottom(), 5);
    EXPECT_EQ(back.getSelectedFontRef().getID(), 8u);
    EXPECT_EQ(back.getDisabledFontRef().getID(), 9u);
    EXPECT_EQ(back.getSelectedColour(), 0xFF0000FFu);
    EXPECT_EQ(back.getDisabledColour(), 0xFF00FF00u);
    EXPECT_FALSE(back.getSelectedColourAfter());
    EXPECT_TRUE(back.getDisabledColourAfter());
}

TEST(PanelItemRecords, OlderTextPanelVersionsKeepWhatTheyLack)
{
    PanelItem panel;
    panel.setDrawMode(QGL::eDrawColour);
    QGL::DETAIL::TextItem text;
    text.setText("hi");
    // The panel record followed by the text record is the whole content of a version 1 text panel.
    // There are no borders in it.
    const Bytes body = qgltest::written([&](GP::Stream& s) {
        panel.write(s);
        text.write(s);
    });
    // Version 0 is the bare version number with nothing behind it, while version 1 adds the body.
    // Reading either must succeed and consume no fields that the version does not have.
    for (std::uint32_t version : {0u, 1u}) {
        Bytes bytes = qgltest::written([&](GP::Stream& s) {
            s.writeU32(version);
            if (version == 1)
                s.writeRaw(body.data(), body.size());
        });
        TextPanelItem item;
        // Set before the read, so that 6 afterwards proves the border was left alone and not reset
        // to a default.
        item.setTextBorderLeft(6);
        qgltest::InStream in(bytes);
        ASSERT_TRUE(item.read(in)) << version;
        EXPECT_EQ(item.getTextBorderLeft(), 6);
        EXPECT_EQ(item.getText(), version == 1 ? "hi" : "");
        EXPECT_EQ(item.getDrawMode(), version == 1 ? QGL::eDrawColour : QGL::eDrawNothing);
    }
}

TEST(PanelItemRecords, VersionsAboveTheCeilingAreRefused)
{
    const Bytes panel = qgltest::written([](GP::Stream& s) { PanelItem().write(s); });
    const Bytes textPanel = qgltest::written([](GP::Stream& s) { TextPanelItem().write(s); });
    // The bytes are taken by value, so each case patches its own copy and the two valid records
    // stay usable for the next one.
    auto withVersion = [](Bytes bytes, std::size_t at, std::uint8_t version) {
        bytes[at] = version;
        return bytes;
    };
    {
        Bytes bytes = withVersion(panel, 0, 2);
        PanelItem item;
        qgltest::InStream in(bytes);
        EXPECT_FALSE(item.read(in));
    }
    {
        Bytes bytes = withVersion(textPanel, 0, 3);
        TextPanelItem item;
        qgltest::InStream in(bytes);
        EXPECT_FALSE(item.read(in));
    }
    {
        // The text panel's own version fills bytes 0 to 3 and stays valid here, so the refusal has
        // to come from the nested panel read and be passed on by the outer one.
        Bytes bytes = withVersion(textPanel, 4, 2); // the panel record inside
        TextPanelItem item;
        qgltest::InStream in(bytes);
        EXPECT_FALSE(item.read(in));
    }
    {
        Bytes bytes = qgltest::written([](GP::Stream& s) { SelectableTextPanelItem().write(s); });
        // The selectable item writes its text panel record first. For a default item that is as
        // long as the one written above, so this index is the first byte of the selectable part's
        // own version.
        bytes[textPanel.size()] = 2;
        SelectableTextPanelItem item;
        qgltest::InStream in(bytes);
        EXPECT_FALSE(item.read(in));
    }
}

TEST_F(PanelTest, DrawModes)
{
    PanelItem item;
    ASSERT_TRUE(item.setPictureID(3, &pictures, false));
    ASSERT_NE(item.getPicture(), nullptr);
    // The corners are left, top, right and bottom, with right and bottom exclusive. That makes the
    // panel 4 x 4, the size of one frame, so panel pixel (x, y) shows frame pixel (x - 2, y - 3).
    const GP::Rect rect{2, 3, 6, 7};
    {
        Canvas canvas;
        item.draw(canvas, rect, 1, rect); // mode 0: nothing
        EXPECT_EQ(canvas.at(2, 3), kBackground);
        item.setDrawMode(QGL::eDrawColour);
        item.setColour(0xFF445566);
        item.draw(canvas, rect, 0, {3, 4, 5, 5});
        EXPECT_EQ(canvas.at(3, 4), 0xFF445566u);
        EXPECT_EQ(canvas.at(2, 3), kBackground); // only the update rectangle
    }
    {
        Canvas canvas;
        item.setDrawMode(QGL::eDrawPicture);
        item.draw(canvas, rect, 2, rect);
        EXPECT_EQ(canvas.at(2, 3), framePixel(2, 0, 0));
        EXPECT_EQ(canvas.at(5, 6), framePixel(2, 3, 3));
    }
    {
        Canvas canvas;
        // The update rectangle is a single row of two pixels. Canvas (4, 4) less the panel origin
        // (2, 3) gives frame pixel (2, 1): the source is offset with the clip and does not restart
        // at the frame's corner.
        item.draw(canvas, rect, 1, {4, 4, 6, 5}); // a part of the frame, at its place
        EXPECT_EQ(canvas.at(4, 4), framePixel(1, 2, 1));
        EXPECT_EQ(canvas.at(5, 4), framePixel(1, 3, 1));
        EXPECT_EQ(canvas.at(3, 4), kBackground);
        EXPECT_EQ(canvas.at(4, 5), kBackground);
    }
    {
        Canvas canvas;
        // The panel has the size of a frame, so stretching is one to one here and the expected
        // pixels can still be named exactly.
        item.setDrawMode(QGL::eDrawStretched);
        item.draw(canvas, rect, 5, rect); // beyond 3 frames: frame 0
        EXPECT_EQ(canvas.at(2, 3), framePixel(0, 0, 0));
        EXPECT_EQ(canvas.at(5, 6), framePixel(0, 3, 3));
        Canvas part;
        // The clip ends at x = 4, so column 3 is drawn and column 4 is not, although both belong
        // to the panel.
        item.draw(part, rect, 1, {2, 3, 4, 4});
        EXPECT_EQ(part.at(3, 3), framePixel(1, 1, 0));
        EXPECT_EQ(part.at(4, 3), kBackground);
    }
    // Releasing drops the pointer but keeps the id. The mode is still stretched, so the missing
    // picture is what stops the next draw.
    item.releasePicture(&pictures);
    EXPECT_EQ(item.getPicture(), nullptr);
    EXPECT_EQ(item.getPictureID(), 3u);
    Canvas canvas;
    item.draw(canvas, rect, 0, rect); // no picture: nothing
    EXPECT_EQ(canvas.at(2, 3), kBackground);
}

TEST_F(PanelTest, PictureIdSizeAndOpacity)
{
    PanelItem item;
    EXPECT_FALSE(item.setPictureID(2, nullptr, false));
    // The result is true when a new picture was obtained. Asking for the held id again gives false
    // and takes no second reference, which the count of 1 confirms.
    EXPECT_TRUE(item.setPictureID(2, &pictures, false));
    EXPECT_FALSE(item.setPictureID(2, &pictures, false)); // still held
    EXPECT_EQ(pictures.findEntry(2)->getRefCount(), 1);
    EXPECT_FALSE(item.setPictureID(3, nullptr, false)); // held: the id stays with its picture
    EXPECT_EQ(item.getPictureID(), 2u);
    // With a manager at hand the old picture is given back before the new one is kept, so the
    // count of picture 2 drops to 0.
    EXPECT_TRUE(item.setPictureID(3, &pictures, false));
    EXPECT_EQ(pictures.findEntry(2)->getRefCount(), 0);

    struct Row {
        QGL::eDrawMode mode;
        bool horzResizable;
        GP::Rect expected;
    };
    // The rectangle starts 29 x 29. The picture modes cut it to one frame of 4 x 4, not to the
    // 12-pixel sheet, which gives 1 + 4 = 5 for right and bottom. A horizontally resizable picture
    // keeps its width, but in stretched mode only.
    for (const Row& row : {Row{QGL::eDrawNothing, false, {1, 1, 30, 30}}, Row{QGL::eDrawColour, false, {1, 1, 30, 30}},
                           Row{QGL::eDrawPicture, true, {1, 1, 5, 5}}, Row{QGL::eDrawStretched, false, {1, 1, 5, 5}},
                           Row{QGL::eDrawStretched, true, {1, 1, 30, 5}}}) {
        item.setDrawMode(row.mode);
        pictures.findEntry(3)->setHorzResizable(row.horzResizable);
        // adjustSize changes the rectangle in place, so each row needs a new one.
        GP::Rect rect{1, 1, 30, 30};
        item.adjustSize(rect);
        EXPECT_EQ(rect, row.expected) << int(row.mode) << row.horzResizable;
    }

    struct Opacity {
        QGL::eDrawMode mode;
        std::uint32_t colour;
        bool alpha;
        bool opaque;
    };
    // In colour mode the alpha byte must be 0xFF; 0xFE is already not opaque. The picture modes
    // ignore the colour, as the 0 shows, and go by the picture's alpha flag. An unknown mode
    // counts as not opaque.
    for (const Opacity& row : {Opacity{QGL::eDrawNothing, 0xFFFFFFFF, false, false},
                               Opacity{QGL::eDrawColour, 0xFFFFFFFF, false, true},
                               Opacity{QGL::eDrawColour, 0xFEFFFFFF, false, false},
                               Opacity{QGL::eDrawPicture, 0, false, true}, Opacity{QGL::eDrawStretched, 0, true, false},
                               Opacity{static_cast<QGL::eDrawMode>(7), 0xFFFFFFFF, false, false}}) {
        item.setDrawMode(row.mode);
        item.setColour(row.colour);
        pictures.findEntry(3)->setAlphaChannel(row.alpha);
        EXPECT_EQ(item.isOpaque(), row.opaque) << int(row.mode) << " " << std::hex << row.colour;
    }
    item.releasePicture(&pictures);
    item.setDrawMode(QGL::eDrawPicture);
    EXPECT_FALSE(item.isOpaque());
}

TEST_F(PanelTest, TextInsideTheBorders)
{
    TextPanelItem item;
    item.setFontID(1, &fonts, false);
    item.setText("ab");
    item.setTextBorderLeft(4);
    item.setTextBorderTop(2);
    Canvas canvas(40, 20);
    // The null text selects the item's own. Drawing starts at x = 4 (left border) + 4 (last
    // argument) = 8 and y = 2; the next cell starts at 12, and the 8-pixel glyphs end at row 9.
    item.drawText(canvas, {0, 0, 40, 20}, {0, 0, 40, 20}, nullptr, false, 4);
    EXPECT_EQ(qgltest::charAt(canvas.at(8, 2)), 'a');
    EXPECT_EQ(qgltest::charAt(canvas.at(12, 9)), 'b');
    EXPECT_EQ(canvas.at(8, 1), kBackground);
    EXPECT_EQ(canvas.at(7, 2), kBackground);

    // The right border reaches past the left edge: no text at all.
    item.setTextBorderRight(40);
    Canvas none(40, 20);
    item.drawText(none, {0, 0, 40, 20}, {0, 0, 40, 20}, "ab", false, 0);
    // Row 5 lies within the text's rows 2 to 9, so a character drawn anywhere on the line would
    // cross it.
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(none.at(x, 5), kBackground) << x;
    item.deInit(&fonts);

    TextPanelItem copy;
    copy.setTextPanelPropertiesFrom(item);
    EXPECT_EQ(copy.getText(), "ab");
    EXPECT_EQ(copy.getFontID(), 1u);
    EXPECT_EQ(copy.getTextBorderRight(), 40);
    EXPECT_EQ(copy.getFontRef().get(), nullptr); // ids only
}

TEST_F(PanelTest, SelectedAndDisabledRows)
{
    struct Row {
        std::uint32_t picture; // frames; 0 for none
        bool selected;
        bool disabled;
        bool after;
        std::int32_t state;
        std::uint32_t fill; // expected at the update rectangle after endDraw, before the panel
    };
    // The test never sets the disabled colour, so this value is the default of a new item. The
    // selected colour is set explicitly in the loop.
    const std::uint32_t sel = 0xFF0000FFu, dis = 0xFF7D7D7Du;
    for (const Row& row : {
             // A picture with more than one frame suppresses the fill in the disabled state too,
             // although state 2 lies beyond the two frames, 0 and 1. With one frame or no picture
             // the colour has to show the state.
             Row{2, true, false, false, 1, kBackground}, // a 2-frame picture shows the selection itself
             Row{0, true, false, false, 1, sel},         // no picture: filled behind the text
             Row{0, true, false, true, 1, sel},          // or over the drawn row
             Row{1, false, true, false, 2, dis},
             Row{2, false, true, false, 2, kBackground},
             Row{1, true, true, false, 2, dis}, // selected and disabled: disabled
             Row{0, false, false, false, 0, kBackground},
         }) {
        SelectableTextPanelItem item;
        item.setDrawMode(QGL::eDrawPicture);
        item.setSelectedColour(sel);
        item.setSelectedColourAfter(row.after);
        item.setDisabledColourAfter(row.after);
        if (row.picture != 0)
            item.getPictureRef().setID(row.picture);
        ASSERT_TRUE(item.init(&pictures, &fonts, false));
        Canvas canvas;
        const GP::Rect rect{0, 0, 4, 4};
        // The panel itself is not drawn between startDraw and endDraw, so the pixel checked later
        // can only come from the state fill.
        item.startDraw(canvas, rect, rect, row.selected, row.disabled);
        EXPECT_EQ(item.getDrawState(), row.state);
        // When the fill goes behind the text, startDraw switches the mode to nothing so that the
        // panel will not paint over it. With "after" the mode stays, since the panel is to be
        // drawn first and filled over at the end.
        const bool filledBefore = row.fill != kBackground && !row.after;
        EXPECT_EQ(item.getDrawMode(), filledBefore ? QGL::eDrawNothing : QGL::eDrawPicture);
        // endDraw must follow each startDraw: it restores the saved draw mode and resets the
        // state, and the item would otherwise keep the look of this row.
        item.endDraw(canvas, rect, rect);
        EXPECT_EQ(canvas.at(1, 1), row.fill) << row.picture << row.selected << row.disabled << row.after;
        EXPECT_EQ(item.getDrawMode(), QGL::eDrawPicture);
        EXPECT_EQ(item.getDrawState(), 0);
        EXPECT_FALSE(item.isSelected());
        item.releasePicture(&pictures);
    }
}

TEST_F(PanelTest, SelectableFontsAndInit)
{
    SelectableTextPanelItem item;
    item.setFontID(1, nullptr, false);
    item.getDisabledFontRef().setID(2);
    // The item has a font id but no manager to load it from, so init fails. The id survives, and
    // the next call succeeds.
    EXPECT_FALSE(item.init(&pictures, nullptr, false));
    ASSERT_TRUE(item.init(&pictures, &fonts, false));
    // The qualified call reaches the item's own font directly. The plain getFontRef depends on the
    // draw state and may return the selected or disabled font.
    QGL::Font* own = item.TextItem::getFontRef().get();
    ASSERT_NE(own, nullptr);
    Canvas canvas;
    const GP::Rect rect{0, 0, 4, 4};
    // The selected font id is 0: a selected row keeps the item's own font.
    item.startDraw(canvas, rect, rect, true, false);
    EXPECT_EQ(item.getFontRef().get(), own);
    item.endDraw(canvas, rect, rect);
    // The disabled font has a non-zero id, and init has loaded it, so it replaces the item's own
    // font until endDraw.
    item.startDraw(canvas, rect, rect, false, true);
    EXPECT_EQ(item.getFontRef().getID(), 2u);
    EXPECT_NE(item.getFontRef().get(), nullptr);
    item.endDraw(canvas, rect, rect);
    EXPECT_EQ(item.getFontRef().get(), own);

    SelectableTextPanelItem picture;
    picture.getPictureRef().setID(1);
    EXPECT_FALSE(picture.init(nullptr, &fonts, false));
    // The item's own font and the disabled font are separate references. Both are given back
    // before the fixture shuts the managers down.
    item.deInit(&fonts);
    item.getDisabledFontRef().release(&fonts);
}

// Labels, level monitors, scopes and shade areas: what they draw, when they redraw, and their
// records written and read back (older versions, and versions their readers do not know).

#include "ControlTestSupport.h"

#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/LevelMonitorControl.h"
#include "qgl/Controls/ScopeControl.h"
#include "qgl/Controls/SelectorControl.h"
#include "qgl/Controls/ShadeAreaControl.h"
#include "qgl/Controls/SwitchControl.h"

#include <functional>

namespace QGLTest {
namespace {

using OV::QGL::LabelControl;
using OV::QGL::LevelMonitorControl;
using OV::QGL::ScopeControl;
using OV::QGL::ShadeAreaControl;

// Background colour of the canvases; a pixel still holding it after onDraw was not painted, which
// is how the tests check edges, gaps and blank controls.
constexpr std::uint32_t kCanvas = 0xFF0A0B0C;

// The label and shade area tests and the picture reference test at the end use this fixture too;
// its helpers serve the level monitor only.
class SimpleDisplays : public FormFixture {
protected:
    // A level monitor read from a version-3 record and put on the form.
    LevelMonitorControl* levelMonitor(std::uint32_t pictureId, std::uint32_t maxLevel, std::uint32_t overlays)
    {
        RecordStream record;
        // Word order of version 3: version, picture reference (two words, the second being the
        // id), maximum, overlays. Version 2 stores the overlays before the maximum, so the two
        // layouts cannot share one record. The 1 x 1 rectangle is deliberately unlike a frame's
        // size, so fitting to the picture shows in getPosition().
        record.header({10, 20, 11, 21}).u32(3).u32(1).u32(pictureId).u32(maxLevel).u32(overlays);
        auto* monitor = new LevelMonitorControl;
        EXPECT_TRUE(monitor->read(record.rewound()));
        // Tests that want a picture register it before calling this helper, so that it can be
        // found by its id when the monitor joins the form.
        m_form->addControl(monitor);
        return monitor;
    }

    // Ten 8 x 6 frames; the last (overlay) frame is transparent on its left half.
    void addMeterPicture(std::uint32_t id)
    {
        OV::UIA::Picture* picture = addPicture(id, 8, 6, 10, true);
        // Frames are stacked top to bottom in one 8 pixel wide bitmap. Frame 9 starts at row 9 x 6
        // = 54, that is at pixel 54 x 8 = 432, and x stops at 4 to clear just the left half.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 4; ++x)
                picture->getData()[(9 * 6 + y) * 8 + x] = 0x00000000;
    }
};

// The frame a level shows: level x level frames / maximum, limited to the last level frame; the
// overlay (the first frame after the level frames) always lies on top.
TEST_F(SimpleDisplays, LevelMonitorShowsTheLevelFrameUnderTheOverlay)
{
    addPicture(5, 8, 6, 10);
    // Ten frames, two of them overlays: eight level frames.
    LevelMonitorControl* monitor = levelMonitor(5, 255, 2);
    ASSERT_EQ(monitor->getLevelFrameCount(), 8u);
    ASSERT_EQ(monitor->getOverlayFrameCount(), 2u);
    // Left and top stay as recorded; right and bottom follow from the frame: 10 + 8 = 18 and 20 +
    // 6 = 26.
    EXPECT_EQ(monitor->getPosition(), (Rect{10, 20, 18, 26})) << "fitted to the frame size";
    struct Row {
        std::uint32_t level;
        std::uint32_t frame;
    };
    // An opaque picture: the overlay (frame 8) covers the level frame.
    for (const Row& row : {Row{0, 0}, Row{128, 4}, Row{255, 7}, Row{1000, 7}}) {
        monitor->setLevel(row.level);
        EXPECT_EQ(monitor->getLevelFrameIndex(), row.frame) << "level " << row.level;
        auto target = canvas(40, 40, kCanvas);
        monitor->onDraw(*target);
        // The overlay hides the level frame completely here, so the pixel cannot tell which level
        // frame lies below; getLevelFrameIndex() covers that part.
        EXPECT_EQ(pixel(*target, 10, 20), frameColour(8)) << "overlay on top at level " << row.level;
        EXPECT_EQ(pixel(*target, 9, 20), kCanvas);
    }
}

TEST_F(SimpleDisplays, LevelMonitorOverlayLetsTheLevelFrameThrough)
{
    // The overlay must have clear pixels in this test, otherwise the choice of level frame would
    // not reach the canvas.
    addMeterPicture(5);
    // Nine level frames, overlay frame 9 (left half transparent).
    LevelMonitorControl* monitor = levelMonitor(5, 9, 1);
    // Nine level frames and maximum 9 make level and frame number equal: 3 x 9 / 9 = 3.
    monitor->setLevel(3);
    ASSERT_EQ(monitor->getLevelFrameIndex(), 3u);
    auto target = canvas(40, 40, kCanvas);
    monitor->onDraw(*target);
    // The same two frames put by hand, and the result had another level frame been chosen.
    auto expected = canvas(40, 40, kCanvas);
    // Level frame first, overlay second: in the reverse order the level frame would cover the
    // overlay.
    expected->putPicture(10, 20, *monitor->getPicture(), 3);
    expected->putPicture(10, 20, *monitor->getPicture(), 9);
    auto other = canvas(40, 40, kCanvas);
    other->putPicture(10, 20, *monitor->getPicture(), 4);
    other->putPicture(10, 20, *monitor->getPicture(), 9);
    // Guards the comparison below: if frames 3 and 4 looked alike through the overlay, a monitor
    // drawing the wrong one would still pass. Pixel (11, 22) is (1, 2) within the frame, in the
    // clear left half.
    ASSERT_NE(pixel(*expected, 11, 22), pixel(*other, 11, 22)) << "the clear half shows the level frame";
    // Comparing the whole canvas also catches pixels painted outside the 8 x 6 frame.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(pixel(*target, x, y), pixel(*expected, x, y)) << x << "," << y;
    // The clear pixels let the form show through, so the monitor has to report itself transparent;
    // with a fully opaque picture it does not.
    EXPECT_TRUE(monitor->isTransparent());
}

// A record may carry a maximum level of 0; the monitor then shows its first frame instead of
// dividing by zero.
TEST_F(SimpleDisplays, LevelMonitorOfMaximumZeroShowsFrameZero)
{
    addPicture(5, 8, 6, 10);
    LevelMonitorControl* monitor = levelMonitor(5, 0, 2);
    // The index must be 0 for a level above the maximum too, right up to the largest 32-bit value.
    for (std::uint32_t level : {0u, 1u, 128u, 0xFFFFFFFFu}) {
        monitor->setLevel(level);
        EXPECT_EQ(monitor->getLevelFrameIndex(), 0u) << "level " << level;
    }
    auto target = canvas(40, 40, kCanvas);
    monitor->onDraw(*target);
    // The overlay does not depend on the level, so frame 10 - 2 = 8 is still drawn on top.
    EXPECT_EQ(pixel(*target, 10, 20), frameColour(8));
}

// The overlay count is limited to the frames the picture has: 7 becomes 3, which leaves 3 - 3 = 0
// level frames. Subtracting the recorded 7 from 3 in unsigned arithmetic would wrap to a huge
// count instead. The first overlay frame is then frame 0, and no level frame lies under it.
TEST_F(SimpleDisplays, LevelMonitorWithMoreOverlaysThanFramesDrawsFrameZeroAsOverlay)
{
    addPicture(5, 8, 6, 3);
    LevelMonitorControl* monitor = levelMonitor(5, 255, 7);
    EXPECT_EQ(monitor->getLevelFrameCount(), 0u);
    EXPECT_EQ(monitor->getOverlayFrameCount(), 3u);
    monitor->setLevel(200);
    auto target = canvas(40, 40, kCanvas);
    monitor->onDraw(*target);
    EXPECT_EQ(pixel(*target, 12, 22), frameColour(0));
    EXPECT_FALSE(monitor->isTransparent());
}

TEST_F(SimpleDisplays, LevelMonitorRedrawsOnlyWhenTheFrameChanges)
{
    addPicture(5, 8, 6, 10);
    LevelMonitorControl* monitor = levelMonitor(5, 255, 2);
    // Brings the monitor to frame 4 before the table starts, so that its first row really repeats
    // the current level.
    monitor->setLevel(128);
    struct Row {
        std::uint32_t level;
        bool invalidates;
    };
    // 128 and 130 both show frame 4; 160 shows frame 5.
    for (const Row& row : {Row{128, false}, Row{130, false}, Row{160, true}, Row{0, true}}) {
        // Clears what earlier calls marked, so the check sees the effect of this one setLevel()
        // only.
        monitor->resetInvalidAspects();
        monitor->setLevel(row.level);
        EXPECT_EQ(monitor->getInvalidAspects() != 0, row.invalidates) << "level " << row.level;
    }
}

TEST_F(SimpleDisplays, LevelMonitorWithoutPictureIsBlankAndTransparent)
{
    // No picture with id 77 is registered in this test, so the reference leads nowhere.
    LevelMonitorControl* monitor = levelMonitor(77, 255, 2);
    monitor->setLevel(200);
    auto target = canvas(40, 40, kCanvas);
    monitor->onDraw(*target);
    EXPECT_EQ(pixel(*target, 10, 20), kCanvas);
    // A monitor that paints nothing must not claim to cover what lies behind it.
    EXPECT_TRUE(monitor->isTransparent());
    EXPECT_EQ(monitor->getLevelFrameCount(), 0u);
}

TEST_F(SimpleDisplays, LevelMonitorRecords)
{
    // Version 2: reference, three ignored words, overlays, maximum, one ignored word.
    RecordStream v2;
    // The ignored words have values of their own, so a reader that skips too few or too many ends
    // up with a wrong overlay count or maximum.
    v2.header({0, 0, 5, 5}).u32(2).u32(1).u32(9).u32(0xAA).u32(0xBB).u32(0xCC).u32(3).u32(99).u32(0xDD);
    LevelMonitorControl old;
    ASSERT_TRUE(old.read(v2.rewound()));
    EXPECT_EQ(old.getPictureID(), 9u);
    // There is no form and hence no picture here, and the count comes back as recorded; the limit
    // to the picture's frames applies once a picture is there.
    EXPECT_EQ(old.getOverlayFrameCount(), 3u);
    EXPECT_EQ(old.getMaxLevel(), 99u);

    // What was read from the old layout must survive writing and reading again, although the old
    // record stores its fields in another order.
    RecordStream written;
    ASSERT_TRUE(old.write(written.stream()));
    LevelMonitorControl copy;
    ASSERT_TRUE(copy.read(written.rewound()));
    EXPECT_EQ(copy.getPictureID(), 9u);
    EXPECT_EQ(copy.getOverlayFrameCount(), 3u);
    EXPECT_EQ(copy.getMaxLevel(), 99u);
    EXPECT_EQ(copy.getPosition(), (Rect{0, 0, 5, 5}));

    // Versions the reader does not know fail; one above its ceiling fails too (reported, not fatal).
    for (std::uint32_t version : {0u, 1u, 4u, 100u}) {
        RecordStream bad;
        // Apart from the version number this is a complete version 3 record, so a failure can be
        // put down to the version.
        bad.header({0, 0, 5, 5}).u32(version).u32(1).u32(9).u32(255).u32(2);
        LevelMonitorControl control;
        EXPECT_FALSE(control.read(bad.rewound())) << "version " << version;
    }
    RecordStream truncated;
    // The data ends inside the picture reference: its id, the maximum and the overlays are absent.
    // The reader has to report this and not accept a half-filled monitor.
    truncated.header({0, 0, 5, 5}).u32(3).u32(1);
    LevelMonitorControl control;
    EXPECT_FALSE(control.read(truncated.rewound()));
}

// --- scope ------------------------------------------------------------------------------------

class Scopes : public FormFixture {
protected:
    // Builds a version 4 record, whose order is line colour, second colour, mode, panel. The
    // parameters come in a different order, with the mode first. The panel's draw mode is 0, so
    // the canvas stays visible behind the curve.
    ScopeControl* scope(const Rect& r, std::uint32_t mode, std::uint32_t line, std::uint32_t second)
    {
        RecordStream record;
        record.header(r).u32(4).u32(line).u32(second).u32(mode).panel(0, 0, 0);
        auto* control = new ScopeControl;
        EXPECT_TRUE(control->read(record.rewound()));
        // The values are allocated and filled at onInit, so tests that need their own values write
        // them after this helper returns.
        m_form->addControl(control);
        return control;
    }
};

// The two colours differ from each other and from the canvas, so one pixel tells whether a bar,
// the line or nothing was drawn there last.
constexpr std::uint32_t kLine = 0xFFFF0000;
constexpr std::uint32_t kSecond = 0xFF00FF00;

TEST_F(Scopes, StartsAsAHorizontalLineAtHalfHeight)
{
    ScopeControl* control = scope({10, 20, 110, 60}, 0, kLine, kSecond);
    ASSERT_EQ(control->getValueCount(), 100);
    auto target = canvas(200, 100, kCanvas);
    control->onDraw(*target);
    // Values count upwards from the bottom row. The height is 40, so the starting value is 20 and
    // its row is bottom - 1 - value = 39.
    const int row = 60 - 1 - 20;
    int drawn = 0;
    // Scans the full canvas width, so line pixels to the left or right of the scope would raise
    // the count. Columns 10 to 108 are drawn; 109, the end of the last pair, is not.
    for (int x = 0; x < 200; ++x)
        drawn += pixel(*target, x, row) == kLine;
    // Every pair of neighbouring columns draws from its left point (the line's end is not drawn).
    EXPECT_EQ(drawn, 99);
    EXPECT_EQ(pixel(*target, 10, row), kLine);
    EXPECT_EQ(pixel(*target, 108, row), kLine);
    EXPECT_EQ(pixel(*target, 10, row - 1), kCanvas);
    EXPECT_EQ(pixel(*target, 10, row + 1), kCanvas);
}

// A damaged record can give a scope any width; its values stay one per column a window can have
// instead of gigabytes allocated and filled at onInit.
TEST_F(Scopes, HugeWidthKeepsItsValuesBounded)
{
    // The true width is 4,000,000,000, more than a signed 32-bit integer holds, so a plain right -
    // left in int would overflow. The value count stops at 65536 instead, and the values still
    // start at half the height, 40 / 2 = 20.
    ScopeControl* control = scope({-2000000000, 0, 2000000000, 40}, 0, kLine, kSecond);
    EXPECT_EQ(control->getValueCount(), 1 << 16);
    EXPECT_EQ(control->getValues()[0], 20);
    // Right lies left of left, which would give a width of -40; it counts as no values. Drawing
    // must cope with the empty list, and row 19 is where the starting line would have been (40 - 1
    // - 20).
    ScopeControl* inverted = scope({50, 0, 10, 40}, 0, kLine, kSecond);
    EXPECT_EQ(inverted->getValueCount(), 0);
    auto target = canvas(60, 40, kCanvas);
    inverted->onDraw(*target);
    EXPECT_EQ(pixel(*target, 20, 19), kCanvas);
}

TEST_F(Scopes, AGapInterruptsTheLine)
{
    ScopeControl* control = scope({0, 0, 10, 20}, 0, kLine, kSecond);
    // getValues() gives access to the scope's own values: what is written here is what the next
    // onDraw shows. A value of -1 marks a gap.
    std::int32_t* v = control->getValues();
    // Columns: 5 5 -1 7 -1 3 3 3 3 3; a single valid value between gaps is one pixel.
    const std::int32_t values[10] = {5, 5, -1, 7, -1, 3, 3, 3, 3, 3};
    // The scope is 10 wide and so has exactly 10 values; copying more would write past their end.
    std::copy(values, values + 10, v);
    auto target = canvas(10, 20, kCanvas);
    control->onDraw(*target);
    // Turns a value into its canvas row for this scope of height 20 at the top edge: 5 is row 14,
    // 7 is row 12, 3 is row 16.
    const auto y = [](int value) { return 20 - 1 - value; };
    EXPECT_EQ(pixel(*target, 0, y(5)), kLine);
    // The line from column 0 to column 1 leaves out its end point, and column 1 has no valid
    // neighbour to start another line to. It therefore needs a pixel of its own.
    EXPECT_EQ(pixel(*target, 1, y(5)), kLine) << "a value before a gap is one pixel";
    for (int row = 0; row < 20; ++row)
        EXPECT_EQ(pixel(*target, 2, row), kCanvas) << "the gap column, row " << row;
    EXPECT_EQ(pixel(*target, 3, y(7)), kLine) << "a value between gaps is one pixel";
    // One pixel in the whole column proves that no stroke runs from 7 towards the gaps on either
    // side, as it would if -1 were drawn like an ordinary value.
    int column3 = 0;
    for (int row = 0; row < 20; ++row)
        column3 += pixel(*target, 3, row) == kLine;
    EXPECT_EQ(column3, 1);
    EXPECT_EQ(pixel(*target, 5, y(3)), kLine);
}

TEST_F(Scopes, BarsAndMiddleBars)
{
    struct Row {
        const char* name;
        std::uint32_t mode;
        std::int32_t value;
        // Rows of column 0 expected in the line colour (inclusive); the value's own point is
        // drawn over by the line in the second colour in mode 3.
        int firstLine, lastLine;
    };
    // Height 20: bars from the bottom row up; middle bars around row 10.
    const Row rows[] = {
        {"bar 3", 1, 3, 16, 19},
        {"bar 0 draws nothing", 1, 0, -1, -1},
        {"bar above the height is limited", 1, 50, 0, 19},
        {"middle above", 3, 14, 5, 9},
        {"middle below", 3, 6, 10, 13},
        {"middle equal", 3, 10, -1, -1},
    };
    for (const Row& row : rows) {
        ScopeControl* control = scope({0, 0, 2, 20}, row.mode, kLine, kSecond);
        control->getValues()[0] = row.value;
        // The gap in column 1 reduces the line to a single pixel in column 0, so at most one row
        // of the bar is covered by it.
        control->getValues()[1] = -1;
        auto target = canvas(2, 20, kCanvas);
        control->onDraw(*target);
        // The value is limited to the top row just as the bar is: 50 counts as 19 and gives row 0.
        const int point = 20 - 1 - std::min(row.value, 19);
        for (int y = 0; y < 20; ++y) {
            const std::uint32_t p = pixel(*target, 0, y);
            // In mode 3 the line is drawn after the bar, so the second colour wins at the value's
            // row, even for value 10, which has no bar. Mode 1 draws no line, and there that row
            // belongs to the bar.
            if (row.mode == 3 && y == point)
                EXPECT_EQ(p, kSecond) << row.name << ", row " << y;
            else
                EXPECT_EQ(p, y >= row.firstLine && y <= row.lastLine ? kLine : kCanvas) << row.name << ", row " << y;
        }
        // Takes this row's scope off the form before the next is added; the control pointer must
        // not be used after this.
        m_form->removeAllControls();
    }
}

// Value 4 lies at row 20 - 1 - 4 = 15, and the bars fill rows 15 to 19. The line replaces the bar
// colour at row 15 in columns 0 to 2. Its end point in column 3 is not drawn, so the bar shows
// there.
TEST_F(Scopes, BarsAndLineDrawTheLineInTheSecondColour)
{
    ScopeControl* control = scope({0, 0, 4, 20}, 2, kLine, kSecond);
    std::fill_n(control->getValues(), 4, 4);
    auto target = canvas(4, 20, kCanvas);
    control->onDraw(*target);
    EXPECT_EQ(pixel(*target, 0, 15), kSecond) << "line over the bar top";
    EXPECT_EQ(pixel(*target, 0, 17), kLine);
    EXPECT_EQ(pixel(*target, 3, 15), kLine) << "the last column has the bar only";
}

TEST_F(Scopes, Records)
{
    struct Row {
        const char* name;
        std::uint32_t version;
        bool readsPanel;
        std::uint32_t line, second, mode, drawMode;
    };
    // What each version lacks gets a default. Version 1 has no colours, and both become
    // 0xFFFFFFFF. Version 2 has one, used for both. Version 3 keeps the default second colour and
    // has a flag in place of the mode, where true means mode 1. Without a panel in the record the
    // draw mode is 0.
    const Row rows[] = {
        {"version 1", 1, false, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
        {"version 2", 2, false, 0xFF112233, 0xFF112233, 0, 0},
        {"version 3", 3, true, 0xFF112233, 0xFFFFFFFF, 1, 1},
        {"version 4", 4, true, 0xFF112233, 0xFF445566, 3, 1},
    };
    for (const Row& row : rows) {
        RecordStream record;
        // The fields must be appended in the order the reader takes them: line colour, then second
        // colour and mode (version 4) or the flag (version 3), then the panel.
        record.header({0, 0, 8, 8}).u32(row.version);
        if (row.version >= 2)
            record.u32(0xFF112233);
        if (row.version == 4)
            record.u32(0xFF445566).u32(3);
        if (row.version == 3)
            record.b(true);
        if (row.readsPanel)
            record.panel(1, 0xFF808080, 0);
        ScopeControl control;
        ASSERT_TRUE(control.read(record.rewound())) << row.name;
        EXPECT_EQ(control.getLineColor(), row.line) << row.name;
        EXPECT_EQ(control.getSecondColor(), row.second) << row.name;
        EXPECT_EQ(control.getDisplayMode(), std::int32_t(row.mode)) << row.name;
        EXPECT_EQ(std::uint32_t(control.getPanelItem().getDrawMode()), row.drawMode) << row.name;

        // Reading back the written record must give the same settings whichever version they came
        // from, including defaults filled in for an older record.
        RecordStream written;
        ASSERT_TRUE(control.write(written.stream()));
        ScopeControl copy;
        ASSERT_TRUE(copy.read(written.rewound())) << row.name;
        EXPECT_EQ(copy.getLineColor(), row.line);
        EXPECT_EQ(copy.getSecondColor(), row.second);
        EXPECT_EQ(copy.getDisplayMode(), std::int32_t(row.mode));
        EXPECT_EQ(copy.getPanelItem().getDrawMode(), control.getPanelItem().getDrawMode());
        EXPECT_EQ(copy.getPanelItem().getColour(), control.getPanelItem().getColour());
    }
    // The numbers just below and just above the known versions 1 to 4, in front of an otherwise
    // complete version 4 record.
    for (std::uint32_t version : {0u, 5u}) {
        RecordStream bad;
        bad.header({0, 0, 8, 8}).u32(version).u32(1).u32(2).u32(0).panel(0, 0, 0);
        ScopeControl control;
        EXPECT_FALSE(control.read(bad.rewound())) << "version " << version;
    }
}

// --- shade area -------------------------------------------------------------------------------

TEST_F(SimpleDisplays, ShadeAreaFillsItsRectangle)
{
    struct Row {
        std::uint32_t colour;
        bool transparent;
    };
    // The top byte of the colour is its alpha, and only 0xFF counts as opaque: 0xFE is almost
    // solid but still lets a little through. The other bytes do not matter.
    for (const Row& row : {Row{0x80000000, true}, Row{0xFF000000, false}, Row{0xFE123456, true}, Row{0xFF123456, false}}) {
        RecordStream record;
        record.header({2, 3, 6, 5}).u32(1).u32(row.colour);
        ShadeAreaControl shade;
        ASSERT_TRUE(shade.read(record.rewound()));
        EXPECT_EQ(shade.isTransparent(), row.transparent) << std::hex << row.colour;
    }
    // A new shade area, never read from a record, shows the defaults: layer 4 and an opaque
    // colour.
    ShadeAreaControl shade;
    EXPECT_EQ(shade.getFormLayer(), 4u);
    EXPECT_EQ(shade.getColor(), 0xFF800000u);
    shade.setPosition({2, 3, 6, 5});
    auto target = canvas(8, 8, kCanvas);
    shade.onDraw(*target);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Right and bottom are exclusive, so {2, 3, 6, 5} covers columns 2 to 5 and rows 3 to
            // 4, eight pixels.
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(pixel(*target, x, y), inside ? 0xFF800000u : kCanvas) << x << "," << y;
        }
}

TEST_F(SimpleDisplays, ShadeAreaRecords)
{
    ShadeAreaControl shade;
    // Differs from the default in every byte, alpha included, so a field lost in writing or
    // reading shows up.
    shade.setColor(0x7F010203);
    shade.setPosition({1, 2, 3, 4});
    RecordStream written;
    ASSERT_TRUE(shade.write(written.stream()));
    ShadeAreaControl copy;
    ASSERT_TRUE(copy.read(written.rewound()));
    EXPECT_EQ(copy.getColor(), 0x7F010203u);
    EXPECT_EQ(copy.getPosition(), (Rect{1, 2, 3, 4}));
    for (std::uint32_t version : {0u, 2u}) {
        RecordStream bad;
        bad.header({0, 0, 1, 1}).u32(version).u32(0xFF000000);
        ShadeAreaControl control;
        EXPECT_FALSE(control.read(bad.rewound())) << "version " << version;
        // A refused record must leave the colour as it was: the default, not the 0xFF000000 that
        // follows the version.
        EXPECT_EQ(control.getColor(), 0xFF800000u);
    }
}

// --- label ------------------------------------------------------------------------------------

TEST_F(SimpleDisplays, LabelDrawsItsPanel)
{
    auto* label = new LabelControl;
    EXPECT_EQ(label->getFormLayer(), 0u);
    label->setPosition({4, 4, 14, 9});
    m_form->addControl(label);
    EXPECT_FALSE(label->isTransparent()) << "an opaque colour panel";
    auto target = canvas(20, 20, kCanvas);
    label->onDraw(*target);
    // The first and the last pixel inside {4, 4, 14, 9}; column 14 is already outside, as the
    // right edge is exclusive.
    EXPECT_EQ(pixel(*target, 4, 4), 0xFFB0B0B0u);
    EXPECT_EQ(pixel(*target, 13, 8), 0xFFB0B0B0u);
    EXPECT_EQ(pixel(*target, 14, 8), kCanvas);

    // A picture panel takes the frame's size and shows the picture index's frame.
    addPicture(3, 6, 4, 3);
    label->setDrawMode(OV::QGL::eDrawPicture);
    label->setPictureID(3);
    ASSERT_NE(label->getPicture(), nullptr);
    // The 10 x 5 label takes the 6 x 4 frame's size and keeps its top left corner: 4 + 6 = 10 and
    // 4 + 4 = 8.
    EXPECT_EQ(label->getPosition(), (Rect{4, 4, 10, 8}));
    label->setPictureIndex(2);
    // A fresh canvas is needed because the first one still holds the colour panel. Pixel (10, 5)
    // was inside the old rectangle, so finding the canvas colour there shows that drawing follows
    // the new size.
    target = canvas(20, 20, kCanvas);
    label->onDraw(*target);
    EXPECT_EQ(pixel(*target, 5, 5), frameColour(2));
    EXPECT_EQ(pixel(*target, 10, 5), kCanvas);
    EXPECT_FALSE(label->isTransparent());

    // The earlier changes have marked the label for redrawing; without the reset the check for 0
    // would fail because of them.
    label->resetInvalidAspects();
    label->setPictureIndex(2);
    EXPECT_EQ(label->getInvalidAspects(), 0u) << "an unchanged index does not redraw";
}

TEST_F(SimpleDisplays, LabelRecords)
{
    // A text panel record: version 2, panel, text item (version 2, font reference, alignments,
    // text), four borders.
    const auto textPanel = [](RecordStream& r) {
        // The order is fixed by the reader. The borders are 3, 4, 5 and 6 so that a mix-up shows;
        // the bottom one comes last and is checked as 6 below.
        r.u32(2).panel(1, 0xFF202020, 0).u32(2).u32(1).u32(0).u32(1).u32(2).str("Level").u32(3).u32(4).u32(5).u32(6);
    };
    RecordStream v1;
    v1.header({0, 0, 30, 10}).u32(1);
    textPanel(v1);
    LabelControl old;
    ASSERT_TRUE(old.read(v1.rewound()));
    // Version 1 ends after the text panel and has no picture index, so the index stays 0.
    EXPECT_EQ(old.getPictureIndex(), 0u);
    EXPECT_EQ(old.getText(), "Level");

    RecordStream v2;
    v2.header({0, 0, 30, 10}).u32(2);
    textPanel(v2);
    // Version 2 is the version 1 layout with the picture index appended.
    v2.u32(7);
    LabelControl label;
    ASSERT_TRUE(label.read(v2.rewound()));
    EXPECT_EQ(label.getPictureIndex(), 7u);
    RecordStream written;
    ASSERT_TRUE(label.write(written.stream()));
    LabelControl copy;
    ASSERT_TRUE(copy.read(written.rewound()));
    EXPECT_EQ(copy.getPictureIndex(), 7u);
    EXPECT_EQ(copy.getText(), "Level");
    EXPECT_EQ(copy.getTextPanelItem().getTextBorderBottom(), 6);
    EXPECT_EQ(copy.getTextPanelItem().getColour(), 0xFF202020u);
    EXPECT_EQ(copy.getTextPanelItem().getHorzAlignment(), OV::QGL::eAlignCenter);

    RecordStream v3;
    v3.header({0, 0, 30, 10}).u32(3);
    textPanel(v3);
    LabelControl newer;
    EXPECT_FALSE(newer.read(v3.rewound()));
}

} // namespace
} // namespace QGLTest

namespace QGLTest {
namespace {

// Every stock control takes one reference on each of its pictures while it is on the form and
// gives it back when it leaves.
TEST_F(SimpleDisplays, ControlsGiveTheirPicturesBack)
{
    struct Row {
        const char* name;
        // Makes a new control at each call; it is handed to the form straight away, and the test
        // does not delete it.
        std::function<OV::QGL::Control*()> make;
        std::vector<std::uint32_t> pictures;
    };
    const Row rows[] = {
        {"label", [] {
             auto* c = new LabelControl;
             c->setDrawMode(OV::QGL::eDrawPicture);
             c->setPictureID(1); // no form yet: only the id
             return c;
         }, {1}},
        {"level monitor", [] {
             RecordStream r;
             r.header({0, 0, 4, 4}).u32(3).u32(1).u32(2).u32(255).u32(1);
             auto* c = new LevelMonitorControl;
             c->read(r.rewound());
             return c;
         }, {2}},
        {"scope", [] {
             RecordStream r;
             // A scope has a picture only through its panel: the first argument is the panel's
             // draw mode, the last the picture's id.
             r.header({0, 0, 4, 4}).u32(4).u32(0).u32(0).u32(0).panel(2, 0, 3);
             auto* c = new ScopeControl;
             c->read(r.rewound());
             return c;
         }, {3}},
        {"switch", [] {
             auto* c = new OV::QGL::SwitchControl;
             c->setPictureID(4);
             return c;
         }, {4}},
        {"selector", [] {
             auto* c = new OV::QGL::SelectorControl;
             c->setPictureID(5);
             // The selector holds two pictures, its own and its background's, and each must be
             // counted and released separately.
             c->getBackground().getPictureRef().setID(6);
             return c;
         }, {5, 6}},
    };
    // All six ids must be registered before the first control is added, because the loop below
    // uses the result of findEntry() without a null check. Each id belongs to one control only, so
    // a wrong count points to its owner.
    for (std::uint32_t id = 1; id <= 6; ++id)
        addPicture(id, 4, 4, 2);
    OV::QGL::PictureManager* pictures = m_form->getPictureManager();
    for (const Row& row : rows) {
        m_form->addControl(row.make());
        for (std::uint32_t id : row.pictures)
            EXPECT_EQ(pictures->findEntry(id)->getRefCount(), 1) << row.name << ", picture " << id;
        m_form->removeAllControls();
        // The entry stays registered when its count falls to 0, so it can still be looked up here.
        // A control that forgot to release would leave 1, and one that released twice would not
        // end at 0 either.
        for (std::uint32_t id : row.pictures)
            EXPECT_EQ(pictures->findEntry(id)->getRefCount(), 0) << row.name << ", picture " << id;
    }
}

} // namespace
} // namespace QGLTest

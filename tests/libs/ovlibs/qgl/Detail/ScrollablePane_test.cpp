// The scrollable pane: bar visibility and geometry from content and owner sizes, button
// placement, handle sizes, origin limits, scroll steps, the record, drawing, and the input side
// (presses, handle drags, the repeat timer, the wheel and zoom hand-over), through a small owner
// that records what the pane asks of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Resource/QglResources.h"
#include "qgl/Events.h"
#include "qgl/ScrollablePane.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

using namespace OV;
using OV::QGL::DETAIL::ScrollablePane;
using qgltest::Bytes;

namespace {

// Holds the owner rectangle so that it exists before the pane binds it.
struct OwnerRect {
    GP::Rect m_rect;
};

// The pane's requests are answered from plain fields and noted in a log, so a test can check their
// exact order. The helpers at the end wrap coordinates into event data and send them straight to
// the pane's input handler.
class Owner : private OwnerRect, public ScrollablePane {
public:
    // Nothing is laid out here. A test has to call recalcLayout, or a setter that does so, before
    // it reads bar positions.
    explicit Owner(GP::Rect rect, int totalW = 0, int totalH = 0)
        : OwnerRect{rect}, ScrollablePane(m_rect), totalWidth(totalW), totalHeight(totalH)
    {
    }
    void setMouseCapture() override { log.push_back("capture"), captured = true; }
    bool hasMouseCapture() const override { return captured; }
    bool releaseMouseCapture() override
    {
        log.push_back("release");
        captured = false;
        return true;
    }
    // No real timer is started; a test plays the repeat timer by calling tick().
    void setTimer(unsigned int id, unsigned int period) override
    {
        log.push_back("timer " + std::to_string(id) + "," + std::to_string(period));
    }
    void deleteTimer(unsigned int id) override { log.push_back("kill " + std::to_string(id)); }
    // Asked again by the pane when it lays out, so a test may change the two totals and
    // recalculate.
    void getTotalSize(int& w, int& h) const override
    {
        w = totalWidth;
        h = totalHeight;
    }
    // The count shows which setters took effect and how often they asked for a redraw.
    void invalidateScrollablePane() override { ++invalidations; }
    // Just the id is kept, so no picture has to exist.
    bool setPanelItemPictureID(QGL::DETAIL::PanelItem& item, unsigned int id) override
    {
        item.getPictureRef().setID(id);
        return true;
    }
    // The amounts are stored without changing the content size, so zooming has no feedback on the
    // pane.
    bool zoomRequestVert(float amount) override
    {
        zoomAmounts.push_back(amount);
        return true;
    }
    void finishZoom() override { log.push_back("finishZoom"); }
    bool zoomOutVert() override
    {
        log.push_back("zoomOutVert");
        return true;
    }
    // The mode is logged as its number, which is why the tests look for texts such as "start 6".
    void onStartScrolling(eWorkMode mode) override { log.push_back("start " + std::to_string(mode)); }
    void onEndScrolling() override { log.push_back("end"); }

    // The pane works on a reference to m_rect and sees the new value at once, but its bars stay
    // where they were until the layout is recalculated.
    void setRect(GP::Rect r)
    {
        m_rect = r;
        recalcLayout();
    }
    // Fresh event data stands for a press; releaseAt has to set the action explicitly.
    bool press(int x, int y, std::uint32_t modifiers = 0)
    {
        UIA::MouseButtonEventData d;
        d.x = x, d.y = y, d.modifiers = modifiers;
        return handleScrollablePaneEvent(UIA::EventId::kMouseButton, &d);
    }
    bool releaseAt(int x, int y)
    {
        UIA::MouseButtonEventData d;
        d.x = x, d.y = y, d.action = UIA::MouseButtonEventData::kRelease;
        return handleScrollablePaneEvent(UIA::EventId::kMouseButton, &d);
    }
    bool moveTo(int x, int y, std::uint32_t modifiers = 0)
    {
        UIA::MouseMoveEventData d;
        d.x = x, d.y = y, d.modifiers = modifiers;
        return handleScrollablePaneEvent(UIA::EventId::kMouseMove, &d);
    }
    bool wheel(int delta, std::uint32_t axis, std::uint32_t modifiers = 0)
    {
        UIA::MouseWheelEventData d;
        d.delta = delta, d.axis = axis, d.modifiers = modifiers;
        return handleScrollablePaneEvent(UIA::EventId::kMouseWheel, &d);
    }
    void tick()
    {
        UIA::EventData none;
        handleScrollablePaneEvent(UIA::EventId::kTimer, &none);
    }

    int totalWidth;
    int totalHeight;
    bool captured = false;
    int invalidations = 0;
    std::vector<std::string> log;
    std::vector<float> zoomAmounts;
};

int height(const GP::Rect& r)
{
    return r.bottom - r.top;
}

} // namespace

TEST(ScrollablePane, BarsShowWhenTheContentDoesNotFit)
{
    struct Case {
        const char* name;
        int totalW, totalH;
        ScrollablePane::eScrollBarVisibility visibility;
        bool horz, vert;
        GP::Rect work;
    };
    // A bar takes 12 pixels. With a total of 500 by 395 the width brings up the horizontal bar,
    // leaving 388 rows; 395 would have fitted into 400 but not into 388, so the vertical bar
    // follows. With 300 rows it does not. Content of exactly the pane's size counts as fitting.
    const Case cases[] = {
        {"wide only", 500, 300, ScrollablePane::eAuto, true, false, {0, 0, 400, 388}},
        {"wide, then too high", 500, 395, ScrollablePane::eAuto, true, true, {0, 0, 388, 388}},
        {"fits", 400, 400, ScrollablePane::eAuto, false, false, {0, 0, 400, 400}},
        {"never", 900, 900, ScrollablePane::eNever, false, false, {0, 0, 400, 400}},
        {"always", 0, 0, ScrollablePane::eAlways, true, true, {0, 0, 388, 388}},
    };
    for (const Case& c : cases) {
        Owner pane({0, 0, 400, 400}, c.totalW, c.totalH);
        pane.setVertScrollbarVisibility(c.visibility);
        pane.setHorzScrollbarVisibility(c.visibility);
        pane.recalcLayout();
        EXPECT_EQ(pane.isHorzScrollbarShown(), c.horz) << c.name;
        EXPECT_EQ(pane.isVertScrollbarShown(), c.vert) << c.name;
        EXPECT_EQ(pane.getWorkArea(), c.work) << c.name;
    }
}

TEST(ScrollablePane, TracksButtonsAndCornerFollowLayoutAndBorders)
{
    // Vertical bar only, from 0 to 200, 12-pixel buttons, distance 3.
    struct Case {
        const char* name;
        ScrollablePane::eLayout layout;
        std::uint32_t nav;
        GP::Rect track, zisu, zosd;
    };
    // For "zoom", counting up from 200: the last button takes 188 to 200, a gap of 3 and the next
    // button 173 to 185, and another gap ends the track at 170. In the "no buttons" case the
    // rectangles stay at the origin with their plain size, as they are not placed.
    const Case cases[] = {
        {"zoom", ScrollablePane::eZoom, 0, {88, 0, 100, 170}, {88, 173, 100, 185}, {88, 188, 100, 200}},
        {"arrows at both ends", ScrollablePane::eArrows, 0, {88, 15, 100, 185}, {88, 0, 100, 12}, {88, 188, 100, 200}},
        {"arrows at the start", ScrollablePane::eArrows, 1, {88, 30, 100, 200}, {88, 0, 100, 12}, {88, 15, 100, 27}},
        {"arrows at the end", ScrollablePane::eArrows, 2, {88, 0, 100, 170}, {88, 173, 100, 185}, {88, 188, 100, 200}},
        {"no buttons", ScrollablePane::eNoButtons, 0, {88, 0, 100, 200}, {0, 0, 12, 12}, {0, 0, 12, 12}},
    };
    for (const Case& c : cases) {
        Owner pane({0, 0, 100, 200});
        // Without borders the track reaches the pane's edges, which keeps the expected numbers
        // free of insets.
        pane.setSBBordersAll(0);
        pane.setHorzScrollbarVisibility(ScrollablePane::eNever);
        pane.setVertScrollbarVisibility(ScrollablePane::eAlways);
        pane.setNavButtonsPosition(c.nav);
        pane.setLayout(c.layout);
        EXPECT_EQ(pane.vertTrack().rect, c.track) << c.name;
        EXPECT_EQ(pane.zisuButton().rect, c.zisu) << c.name;
        EXPECT_EQ(pane.zosdButton().rect, c.zosd) << c.name;
    }

    Owner both({0, 0, 100, 200});
    both.setSBBordersAll(0);
    both.setVertScrollbarVisibility(ScrollablePane::eAlways);
    both.setLayout(ScrollablePane::eZoomAndArrows);
    both.setHorzScrollbarVisibility(ScrollablePane::eAlways);
    EXPECT_EQ(both.extraUpArrow().rect, (GP::Rect{88, 0, 100, 12}));
    EXPECT_EQ(both.zosdButton().rect, (GP::Rect{88, 176, 100, 188})); // above the horizontal bar
    // The horizontal bar ends the usable height at 188. The two zoom buttons with their gap take
    // 12 + 3 + 12, so the arrow ends directly at 161; with its 12 rows and a gap of 3 the track
    // ends at 146.
    EXPECT_EQ(both.extraDownArrow().rect, (GP::Rect{88, 149, 100, 161}));
    EXPECT_EQ(both.vertTrack().rect, (GP::Rect{88, 15, 100, 146}));
    EXPECT_EQ(both.cornerArea().rect, (GP::Rect{88, 188, 100, 200}));

    // Corner mode 2 with one bar keeps room for the corner.
    Owner corner({0, 0, 100, 200}, 0, 500);
    corner.setSBBordersAll(0);
    corner.setBottomRightAreaMode(2);
    corner.recalcLayout();
    // 200 less the 12 rows of the corner, although the horizontal bar is not shown.
    EXPECT_EQ(corner.vertTrack().rect, (GP::Rect{88, 0, 100, 188}));
}

TEST(ScrollablePane, HandleSizeFollowsTheVisibleShareOfTheContent)
{
    struct Case {
        int paneHeight, totalHeight, originY;
        int top, bottom;
    };
    // Inset track (no buttons, borders 3, offset 2): rows 5 .. pane height - 5.
    const Case cases[] = {
        {200, 100, 0, 5, 195},   // fits: the handle fills the inset track
        {200, 400, 0, 5, 100},   // twice the work height: half
        {200, 400, -200, 100, 195},
        {200, 100000, 0, 5, 9},  // never below the minimum of 4
        {11, 100000, 0, 5, 5},   // the inset track is shorter than the minimum: size 0
    };
    for (const Case& c : cases) {
        // The total width of 0 keeps the horizontal bar away, so the work height equals the pane
        // height. For 200 rows the inset track has 190: content of 400 gives 190 * 200 / 400 = 95,
        // hence 5 to 100, and at the far end 100 to 195.
        Owner pane({0, 0, 50, c.paneHeight}, 0, c.totalHeight);
        pane.setVertScrollbarVisibility(ScrollablePane::eAlways);
        pane.setOrigin({0, c.originY}, false);
        pane.recalcLayout();
        EXPECT_EQ(pane.vertHandle().rect.top, c.top) << c.totalHeight << " " << c.originY;
        EXPECT_EQ(pane.vertHandle().rect.bottom, c.bottom) << c.totalHeight << " " << c.originY;
    }
}

TEST(ScrollablePane, OriginStaysWithinTheContent)
{
    Owner pane({0, 0, 100, 100}, 300, 300);
    pane.recalcLayout();
    // The vertical value of 10 would pull the content below the top edge and is cut to 0, while
    // -50 is within range.
    pane.setOrigin({-50, 10}, false);
    EXPECT_EQ(pane.getOrigin(), (GP::Point{-50, 0}));
    // With true the limit is not applied and the same value is kept.
    pane.setOrigin({-50, 10}, true);
    EXPECT_EQ(pane.getOrigin(), (GP::Point{-50, 10}));
    pane.setOrigin({-1000, -1000}, false);
    // Both bars are shown, leaving 88 pixels each way, so the lowest origin is 88 - 300 = -212.
    EXPECT_EQ(pane.getOrigin(), (GP::Point{88 - 300, 88 - 300}));
    // The content shrinks: the next layout pulls the origin back.
    pane.totalWidth = 150;
    pane.totalHeight = 50;
    pane.recalcLayout();
    // At 50 rows the vertical bar is gone and the full width of 100 is back, so x moves from -212
    // to -50. The height fits, which forces y to 0.
    EXPECT_EQ(pane.getOrigin(), (GP::Point{100 - 150, 0}));
}

TEST(ScrollablePane, SettersIgnoreNegativeValuesExceptTheWorkAreaBorders)
{
    Owner pane({0, 0, 100, 100});
    pane.setPaneBordersAll(-1);
    EXPECT_EQ(pane.getPaneBorderLeft(), 0);
    EXPECT_EQ(pane.invalidations, 0);
    // These borders may be negative. Setting the four of them together asks for a single redraw.
    pane.setWorkAreaBordersAll(-1);
    EXPECT_EQ(pane.getWorkAreaBorderLeft(), -1);
    EXPECT_EQ(pane.invalidations, 1);
    pane.setSBBorderTop(-4);
    // The refused value leaves the default of 3 in place.
    EXPECT_EQ(pane.getSBBorderTop(), 3);
    pane.setScrollbarFGColor(0xFF00FF00u); // stores only
    EXPECT_EQ(pane.invalidations, 1);
    // The foreground colour is passed on to the button items, even though no redraw is requested.
    EXPECT_EQ(pane.zisuButton().item.getColour(), 0xFF00FF00u);
}

TEST(ScrollablePane, ScrollStepIsComputedOncePerMode)
{
    Owner pane({0, 0, 100, 100}, 1000, 1000);
    pane.recalcLayout();
    pane.setScrollStepSize(ScrollablePane::ePageDown);
    // A page is the work height: 100 less the 12 of the horizontal bar, negative because the
    // content moves up.
    EXPECT_EQ(pane.getScrollStepSize(ScrollablePane::ePageDown), (GP::Point{0, -88}));
    pane.setRect({0, 0, 100, 300});
    pane.setScrollStepSize(ScrollablePane::ePageDown);
    // The pane is now 300 high, yet the step stays at -88: asking for the mode already set does
    // not compute it again.
    EXPECT_EQ(pane.getScrollStepSize(ScrollablePane::ePageDown), (GP::Point{0, -88}));
    // A different mode does compute a new step, here one column of 10 pixels.
    pane.setScrollStepSize(ScrollablePane::eColumnRight);
    EXPECT_EQ(pane.getScrollStepSize(ScrollablePane::eColumnRight), (GP::Point{-10, 0}));
}

TEST(ScrollablePane, RecordRoundTripsAndOtherVersionsAreRefused)
{
    Owner source({0, 0, 10, 10});
    // The values set here differ from one another, so fields written or read in the wrong order do
    // not go unnoticed.
    source.setLayout(ScrollablePane::eZoom);
    source.setSBWorkAreaDist(5);
    source.setPaneBorderTop(7);
    source.setWorkAreaBorderRight(2);
    source.setScrollbarWidthAndRecalc(16);
    source.setVertScrollbarVisibility(ScrollablePane::eAlways);
    Bytes bytes = qgltest::written([&](GP::Stream& s) { EXPECT_TRUE(source.write(s)); });

    Owner copy({0, 0, 10, 10});
    qgltest::InStream in(bytes);
    ASSERT_TRUE(copy.read(in));
    EXPECT_EQ(copy.getLayout(), ScrollablePane::eZoom);
    EXPECT_EQ(copy.getPaneBorderTop(), 7);
    EXPECT_EQ(copy.getScrollbarWidth(), 16);
    // Writing the copy again and comparing the bytes also covers the fields that are not checked
    // one by one above.
    EXPECT_EQ(qgltest::written([&](GP::Stream& s) { copy.write(s); }), bytes);

    for (std::uint32_t version : {0u, 2u}) {
        Bytes other = bytes;
        // The record starts with its version, so changing the first byte is enough to have it
        // refused. The pane then keeps its default layout.
        other[0] = std::uint8_t(version);
        Owner refused({0, 0, 10, 10});
        qgltest::InStream otherIn(other);
        EXPECT_FALSE(refused.read(otherIn));
        EXPECT_EQ(refused.getLayout(), ScrollablePane::eNoButtons);
    }
    // A record that ends early makes read report failure.
    Bytes cut(bytes.begin(), bytes.begin() + 40);
    qgltest::InStream cutIn(cut);
    Owner partial({0, 0, 10, 10});
    EXPECT_FALSE(partial.read(cutIn));
}

namespace {

// The canvas starts opaque black, and a pixel of another value counts as drawn.
struct Canvas : UIA::Picture {
    Canvas(int w, int h)
    {
        setSize(w, h, true);
        clear(0xFF000000u);
    }
    std::uint32_t at(int x, int y) const { return *pixelAddress(x, y); }
    // Each row ends in a line break, so a canvas 10 wide gives 11 characters per row; the
    // substring check on the minus sign depends on that.
    std::string rows() const
    {
        std::string out;
        for (int y = 0; y < getHeight(); ++y) {
            for (int x = 0; x < getWidth(); ++x)
                out += at(x, y) == 0xFF000000u ? '.' : '#';
            out += '\n';
        }
        return out;
    }
};

} // namespace

TEST(ScrollablePane, FramesAndZoomGlyphsDrawTheirPixels)
{
    Canvas small(3, 3);
    ScrollablePane::drawFrame(small, {0, 0, 3, 3}, 0xFFFFFFFFu);
    // The four corner pixels of a frame are left out, so at 3 by 3 one pixel remains on each side.
    EXPECT_EQ(small.rows(), ".#.\n#.#\n.#.\n");
    Canvas thin(3, 10);
    ScrollablePane::drawFrame(thin, {0, 0, 1, 10}, 0xFFFFFFFFu);
    // A rectangle one pixel wide is too thin for a frame and nothing is drawn.
    EXPECT_EQ(thin.rows().find('#'), std::string::npos);

    Owner pane({0, 0, 10, 10});
    Canvas plus(10, 10);
    pane.drawZoomInButton(plus, {0, 0, 10, 10}, 0xFFFFFFFFu, false);
    EXPECT_EQ(plus.rows(), ".########.\n"
                           "#........#\n"
                           "#........#\n"
                           "#...##...#\n"
                           "#..####..#\n"
                           "#..####..#\n"
                           "#...##...#\n"
                           "#........#\n"
                           "#........#\n"
                           ".########.\n");
    Canvas minus(10, 10);
    pane.drawZoomOutButton(minus, {0, 0, 10, 10}, 0xFFFFFFFFu, false);
    // Position 44 is the start of row 4 and 33 characters are three rows: the two rows of the bar,
    // then an empty one where the plus sign still has its stem.
    EXPECT_EQ(minus.rows().substr(44, 33), "#..####..#\n#..####..#\n#........#\n");
}

TEST(ScrollablePane, DrawingCoversTheBarsInTheUpdateRegionOnly)
{
    Owner pane({0, 0, 40, 40}, 100, 100);
    pane.setSBBordersAll(0);
    // Has the bar background filled with a colour, so that sampled points on the track differ from
    // the black canvas.
    pane.setScrollbarBGDrawMode(QGL::eDrawColour);
    // Both bars are needed for 100 by 100 in 40 by 40. They take the last 12 pixels, 28 to 40,
    // which is where the sampled points at 34 lie.
    pane.recalcLayout();
    Canvas canvas(40, 40);
    // The regions used in this test are created and released between this call and deInit at the
    // end.
    GP::Region::init();
    pane.drawScrollablePane(canvas, GP::Region(GP::Rect{0, 0, 40, 20}));
    EXPECT_NE(canvas.at(34, 10), 0xFF000000u); // vertical bar, inside the update
    EXPECT_EQ(canvas.at(34, 25), 0xFF000000u); // vertical bar, outside it
    EXPECT_EQ(canvas.at(10, 34), 0xFF000000u); // horizontal bar, outside it
    EXPECT_EQ(canvas.at(10, 10), 0xFF000000u); // content is the owner's
    // The clipping used to stay inside the update region has to be taken off the canvas again.
    EXPECT_FALSE(canvas.isClipping());
    pane.drawScrollablePane(canvas, GP::Region(GP::Rect{0, 0, 40, 40}));
    EXPECT_NE(canvas.at(34, 34), 0xFF000000u); // the corner with both bars
    GP::Region::deInit();
}

TEST(ScrollablePaneInput, HandleHitAreaAndPagingByTrackClicks)
{
    // Content ten times the work height: handle 4 pixels tall at the top of the inset track.
    Owner pane({0, 0, 50, 206}, 0, 20600);
    pane.setVertScrollbarVisibility(ScrollablePane::eAlways);
    // The middle of the content, so there is room to page both up and down.
    pane.setOrigin({0, -10300}, false);
    pane.recalcLayout();
    const GP::Rect handle = pane.vertHandle().rect;
    ASSERT_LT(height(handle), 16);
    // A handle shorter than 16 pixels is grabbed through an area of 16 rows centred on it; this is
    // the row just past that area.
    const int hitBottom = (handle.top + handle.bottom + 16) / 2;
    struct Case {
        int y;
        ScrollablePane::eWorkMode mode;
    };
    // The first and the last row of the area start a drag, and the row above it pages up. Clicks
    // below it page down.
    const Case cases[] = {
        {hitBottom - 16, ScrollablePane::eDragVert},
        {hitBottom - 1, ScrollablePane::eDragVert},
        {hitBottom - 17, ScrollablePane::ePageUp},
        {hitBottom + 1, ScrollablePane::ePageDown},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(pane.press(45, c.y)) << c.y;
        EXPECT_EQ(pane.getWorkMode(), c.mode) << c.y;
        // Ends the work mode before the next case; the origin is then put back because paging has
        // moved it.
        pane.releaseAt(45, c.y);
        pane.setOrigin({0, -10300}, false);
    }
}

TEST(ScrollablePaneInput, HeldArrowRepeatsOnTheTenthTickThenEveryTick)
{
    Owner pane({0, 0, 50, 100}, 0, 10000);
    pane.setVertScrollbarVisibility(ScrollablePane::eAlways);
    pane.setLayout(ScrollablePane::eArrows);
    // In the arrow layout this button is the down arrow.
    const GP::Rect down = pane.zosdButton().rect;
    ASSERT_TRUE(pane.press(down.left + 1, down.top + 1));
    // The press itself scrolls by one step of 10, before the first tick.
    EXPECT_EQ(pane.getOrigin().y, -10);
    std::vector<int> origins;
    for (int i = 0; i < 12; ++i) {
        pane.tick();
        origins.push_back(pane.getOrigin().y);
    }
    // Nine ticks pass without movement, the tenth scrolls, and from then on each tick adds a step.
    EXPECT_EQ(origins, (std::vector<int>{-10, -10, -10, -10, -10, -10, -10, -10, -10, -20, -30, -40}));
    // The release is accepted far away from the arrow, since the pane holds the mouse capture.
    EXPECT_TRUE(pane.releaseAt(0, 0));
    pane.tick();
    EXPECT_EQ(pane.getOrigin().y, -40);
    // The owner hears of the start before capture and timer are requested. At the end the capture
    // goes first, then the timer, and the end notice comes last.
    EXPECT_EQ(pane.log, (std::vector<std::string>{"start 6", "capture", "timer 0,1", "release", "kill 0", "end"}));
}

TEST(ScrollablePaneInput, PagingStopsWhenTheHandleReachesTheClick)
{
    Owner pane({0, 0, 50, 106}, 0, 1000);
    pane.setVertScrollbarVisibility(ScrollablePane::eAlways);
    pane.recalcLayout();
    ASSERT_TRUE(pane.press(45, 60));
    // Enough ticks to outlast the initial delay and the pages needed to get there, so the handle
    // has come to rest.
    for (int i = 0; i < 40; ++i)
        pane.tick();
    const int y = pane.getOrigin().y;
    EXPECT_GE(pane.vertHandle().rect.bottom, 60);
    EXPECT_LT(pane.vertHandle().rect.top, 60);
    pane.tick();
    // The handle now covers the clicked row, so a further tick must not page past it, even though
    // the button is still held.
    EXPECT_EQ(pane.getOrigin().y, y);
}

TEST(ScrollablePaneInput, HandleDragsScaleByContentAndShiftRefines)
{
    Owner pane({0, 0, 50, 100}, 0, 200);
    pane.setVertScrollbarVisibility(ScrollablePane::eAlways);
    pane.recalcLayout();
    const int y = pane.vertHandle().rect.top + 5;
    ASSERT_TRUE(pane.press(45, y));
    pane.moveTo(45, y + 10);
    // 10 pixels of handle movement times 200 / 100, content height over pane height, scroll the
    // content by 20.
    EXPECT_EQ(pane.getOrigin().y, -20);
    // The change of modifier makes the current point the new start of the drag. Without that, the
    // origin would jump as the distance so far was scaled anew.
    pane.moveTo(45, y + 10, UIA::Modifier::kShift); // re-anchors
    EXPECT_EQ(pane.getOrigin().y, -20);
    pane.moveTo(45, y + 20, UIA::Modifier::kShift);
    // With shift a pixel counts a tenth: 10 pixels give 2 instead of 20, on top of the -20 reached
    // before.
    EXPECT_EQ(pane.getOrigin().y, -22);
    pane.releaseAt(45, y + 20);
    EXPECT_EQ(pane.log.back(), "end");
}

TEST(ScrollablePaneInput, CommandDragsAndZoomButtonsHandOverToTheOwner)
{
    Owner pane({0, 0, 50, 200}, 0, 400);
    pane.setSBBordersAll(0);
    pane.setVertScrollbarVisibility(ScrollablePane::eAlways);
    pane.recalcLayout();
    const int y = pane.vertHandle().rect.top + 5;
    // The command key turns a drag of the handle into a zoom request instead of scrolling; the
    // origin check below confirms that the content has not moved.
    ASSERT_TRUE(pane.press(45, y, UIA::Modifier::kCommand));
    pane.moveTo(45, y - 50);
    pane.moveTo(45, y - 50, UIA::Modifier::kShift);
    pane.releaseAt(0, 0);
    ASSERT_EQ(pane.zoomAmounts.size(), 2u);
    // 50 pixels upwards over a pane height of 200 give 0.25.
    EXPECT_FLOAT_EQ(pane.zoomAmounts[0], 0.25f);
    // The pointer has not moved since the last event, so the amount is measured from the press: 50
    // / 200 again, divided by 20 for shift.
    EXPECT_FLOAT_EQ(pane.zoomAmounts[1], 0.0125f);
    EXPECT_EQ(pane.log.back(), "finishZoom");
    EXPECT_EQ(pane.getOrigin().y, 0);

    pane.setLayout(ScrollablePane::eZoom);
    const GP::Rect out = pane.zosdButton().rect;
    ASSERT_TRUE(pane.press(out.left, out.top));
    EXPECT_TRUE(pane.releaseAt(-100, -100)); // released outside: still zooms
    EXPECT_EQ(pane.log.back(), "zoomOutVert");
}

TEST(ScrollablePaneInput, WheelStepsByLinesPagesOrColumns)
{
    struct Case {
        const char* name;
        std::uint32_t wheelMode;
        std::uint32_t axis;
        std::uint32_t modifiers;
        GP::Point origin;
    };
    // Three notches of one line are 3 * 10 = 30, so -100 becomes -70. With the command key a notch
    // is a page, and three pages run past the top and stop at 0. Wheel mode 2 sends the vertical
    // wheel to the other direction.
    const Case cases[] = {
        {"lines", 1, UIA::MouseWheelEventData::kVertical, 0, {-100, -70}},
        {"page", 1, UIA::MouseWheelEventData::kVertical, UIA::Modifier::kCommand, {-100, 0}},
        {"swapped", 2, UIA::MouseWheelEventData::kVertical, 0, {-70, -100}},
        {"horizontal", 1, UIA::MouseWheelEventData::kHorizontal, 0, {-70, -100}},
    };
    for (const Case& c : cases) {
        Owner pane({0, 0, 100, 100}, 1000, 1000);
        // The layout has to be known before the origin is set, because the limits come from it.
        pane.recalcLayout();
        pane.setOrigin({-100, -100}, false);
        pane.setWheelMode(c.wheelMode);
        EXPECT_TRUE(pane.wheel(3, c.axis, c.modifiers)) << c.name;
        EXPECT_EQ(pane.getOrigin(), c.origin) << c.name;
        EXPECT_TRUE(pane.log.empty()) << c.name; // no capture, no timer
    }
    Owner off({0, 0, 100, 100}, 1000, 1000);
    off.setWheelMode(0);
    // In mode 0 the pane does not take the event, which leaves it to the owner.
    EXPECT_FALSE(off.wheel(3, UIA::MouseWheelEventData::kVertical));
}

TEST(ScrollablePaneInput, CornerPressIsTakenOnlyWithBothBarsAndCancelEndsLikeARelease)
{
    Owner pane({0, 0, 100, 100}, 1000, 1000);
    pane.recalcLayout();
    const GP::Rect corner = pane.cornerArea().rect;
    EXPECT_TRUE(pane.press(corner.right - 1, corner.bottom - 1));
    Owner one({0, 0, 100, 100}, 0, 1000);
    one.recalcLayout();
    // The same point without a horizontal bar is no corner, and the press is not taken.
    EXPECT_FALSE(one.press(corner.right - 1, corner.bottom - 1));
    EXPECT_FALSE(pane.press(5, 5)); // the content area belongs to the owner

    // Starts paging on the vertical bar, so that there is a running mode for the cancel event to
    // end.
    ASSERT_TRUE(pane.press(95, 60));
    UIA::EventData none;
    EXPECT_TRUE(pane.handleScrollablePaneEvent(QGL::QGLEvent::kCancel, &none));
    EXPECT_EQ(pane.getWorkMode(), ScrollablePane::eIdle);
    EXPECT_EQ(pane.log.back(), "end");
}

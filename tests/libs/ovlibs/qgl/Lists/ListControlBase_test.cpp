// The column list base on a real form: grid geometry, hit testing, column widths, the event order
// of mouse and key selection, header sorting, the edit state, drop targets and what is drawn.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "../Controls/ControlTestSupport.h"
#include "ListEvents.h"
#include "qgl/Lists/ListControlBase.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

using namespace OV::QGL;
using OV::GP::Point;
using OV::GP::Rect;
using Base = OV::QGL::DETAIL::ListControlBase;

namespace {

using Heard = QGLTest::ListHeard;

class Probe : public Base {
public:
    Probe(int rows, int cols) : rows(rows), cols(cols), selected(std::size_t(rows), false)
    {
        addEventListener(&ear);
    }
    int getNumRows() const override { return rows; }
    int getNumCols() const override { return cols; }
    void setRowSelected(int row, bool on) override { selected[std::size_t(row)] = on; }
    bool getRowSelected(int row) const override
    {
        return row >= 0 && row < rows && selected[std::size_t(row)];
    }
    bool isColumnSortable(int c) const override { return sortable.count(c) != 0; }
    bool isMultipleSelectionAllowed() const override { return multiple; }
    bool isCellDragSource(int, int) const override { return dragSource; }
    bool onEvent(std::uint32_t eventId, void* eventData) override
    {
        timers += eventId == OV::UIA::EventId::kTimer ? 1 : 0;
        return Base::onEvent(eventId, eventData);
    }
    void drawListRow(OV::UIA::Picture& picture, int row, int first, int last) override
    {
        drawnRows.push_back(row);
        Base::drawListRow(picture, row, first, last);
    }
    void drawListCell(OV::UIA::Picture& picture, int row, int col, const Rect& r) override
    {
        drawnCells.emplace_back(row, col);
        picture.fillArea(r.left, r.top, r.right - r.left, r.bottom - r.top, 0xFF00FF00u);
    }
    struct Ear : ControlListener {
        explicit Ear(Probe& p) : probe(p) {}
        bool onControlEvent(std::uint32_t, std::uint32_t id, ControlEventData* data) override
        {
            if (id >= 100101 && id <= 100114) {
                auto* d = static_cast<ListControlEventData*>(data);
                probe.heard.push_back({id, d->getRow(), d->getCol()});
            }
            return probe.answer;
        }
        Probe& probe;
    };
    void setCurrent(int row, int col)
    {
        m_iCurrentRow = row;
        m_iCurrentCol = col;
    }
    std::vector<std::uint32_t> ids() const { return QGLTest::idsOf(heard); }
    std::vector<int> selectedRows() const
    {
        std::vector<int> out;
        for (int i = 0; i < rows; ++i)
            if (selected[std::size_t(i)])
                out.push_back(i);
        return out;
    }

    int rows;
    int cols;
    std::vector<bool> selected;
    std::set<int> sortable;
    bool multiple = true;
    bool dragSource = false;
    bool answer = false;
    int timers = 0;
    std::vector<Heard> heard;
    std::vector<int> drawnRows;
    std::vector<std::pair<int, int>> drawnCells;
    Ear ear{*this};
};

class ListBase : public QGLTest::FormFixture {
protected:
    Probe* add(int rows, int cols, Rect where = {0, 0, 320, 200})
    {
        auto* list = new Probe(rows, cols);
        list->setID(7);
        list->setPosition(where);
        m_form->addControl(list);
        list->setEnable(true);
        list->setVisible(true);
        list->heard.clear();
        return list;
    }
    static bool press(Probe& list, Point p, std::uint32_t modifiers = 0,
                      std::uint32_t action = OV::UIA::MouseButtonEventData::kPress)
    {
        OV::UIA::MouseButtonEventData down;
        down.x = p.x;
        down.y = p.y;
        down.modifiers = modifiers;
        down.action = action;
        return list.onMouseButton(&down);
    }
    static void click(Probe& list, Point p, std::uint32_t modifiers = 0)
    {
        press(list, p, modifiers);
        OV::UIA::MouseButtonEventData up;
        up.x = p.x;
        up.y = p.y;
        up.modifiers = modifiers;
        up.action = OV::UIA::MouseButtonEventData::kRelease;
        list.onMouseButton(&up);
    }
    // The form point at the middle of a body cell.
    static Point cellPoint(const Probe& list, int row, int col)
    {
        const Rect r = list.getCellPos(row, col);
        const Point o = list.getOrigin();
        return {list.getPosition().left + o.x + (r.left + r.right) / 2,
                list.getPosition().top + o.y + (r.top + r.bottom) / 2};
    }
    static bool key(Probe& list, std::uint32_t code)
    {
        OV::UIA::KeyEventData k;
        k.key = code;
        return list.onKeyDown(&k);
    }
};

TEST_F(ListBase, GridStartsSizesAndTotals)
{
    Probe* list = add(10, 4);
    EXPECT_EQ(list->getColumnStart(2), 210);
    EXPECT_EQ(list->getRowStart(3), 75);
    list->setColumnWidth(0, 50);
    EXPECT_EQ(list->getColumnStart(2), 160);
    int w = 0;
    int h = 0;
    list->getTotalSize(w, h);
    EXPECT_EQ(w, 50 + 5 + 3 * 105 - 5);
    EXPECT_EQ(h, 10 * 25 - 5);

    struct Case {
        int minimum;
        int asked;
        int stored;
    };
    for (const Case c : {Case{0, 3, 10}, Case{0, 100, 100}, Case{40, 20, 40}, Case{0, 250, 250}}) {
        if (c.minimum != 0)
            list->setMinColumnWidth(1, c.minimum);
        list->heard.clear();
        list->setColumnWidth(1, c.asked);
        EXPECT_EQ(list->getColumnWidth(1), c.stored) << c.asked;
        EXPECT_EQ(list->heard, (std::vector<Heard>{{100112, -1, 1}}));
    }
}

TEST_F(ListBase, RowHeightsOfVanishedRowsAreForgotten)
{
    Probe* list = add(10, 2);
    list->setRowHeight(8, 40);
    EXPECT_EQ(list->getRowHeight(8), 40);
    list->rows = 5;
    list->onNumRowsChanged();
    list->rows = 10;
    EXPECT_EQ(list->getRowHeight(8), 20);
}

TEST_F(ListBase, HitTestingHeaderBodyAndOutside)
{
    Probe* list = add(3, 2);
    const Rect work = list->getWorkArea();
    const Rect header = list->getCellPos(-1, 1);
    const Rect row0 = list->getCellPos(0, 1);
    EXPECT_EQ(header.left, row0.left);
    EXPECT_EQ(header.right, row0.right);
    EXPECT_LE(header.bottom, work.top - list->getPosition().top);

    struct Case {
        Point p;
        std::pair<int, int> cell;
    };
    const int top = work.top;
    const int l = work.left;
    for (const Case& c : {Case{{l + 1, top - 20}, {-1, 0}}, Case{{l + 110, top - 10}, {-1, 1}},
                          Case{{l + 1, top + 1}, {0, 0}}, Case{{l + 120, top + 60}, {2, 1}},
                          Case{{l + 1, top + 140}, {5, 0}}, Case{{l + 1, work.bottom + 3}, {-1, -1}}}) {
        const auto got = list->getCellUnderPoint(c.p);
        EXPECT_EQ(got, c.cell) << c.p.x << "," << c.p.y;
    }
}

TEST_F(ListBase, PlainClickDeselectsInRowOrderBeforeSelecting)
{
    Probe* list = add(6, 2);
    list->selected = {true, false, true, false, true, false};
    list->heard.clear();
    click(*list, cellPoint(*list, 3, 0));
    EXPECT_EQ(list->heard, (std::vector<Heard>{{100101, 3, 0},
                                               {100108, 0, 0},
                                               {100108, 2, 0},
                                               {100108, 4, 0},
                                               {100107, 3, 0},
                                               {100114, 3, 0}}));
    EXPECT_EQ(list->selectedRows(), std::vector<int>{3});
}

TEST_F(ListBase, ModifierClicksExtendAndToggle)
{
    const std::uint32_t shift = OV::UIA::Modifier::kShift;
    const std::uint32_t command = OV::UIA::Modifier::kCommand;
    struct Case {
        bool multiple;
        std::vector<bool> before;
        std::uint32_t modifiers;
        std::vector<int> after;
    };
    for (const Case& c : {
             Case{true, {false, false, false, false, false, false, false}, shift, {2, 3, 4, 5}},
             Case{true, {false, false, false, false, false, false, true}, shift, {2, 3, 4, 5}},
             Case{true, {false, false, false, false, false, false, true}, shift | command, {2, 3, 4, 5, 6}},
             Case{true, {false, false, false, false, false, false, true}, command, {2, 5, 6}},
             Case{false, {false, false, false, false, false, false, false}, shift, {5}},
             Case{false, {false, false, false, false, false, false, false}, command, {5}},
         }) {
        m_form->removeControl(7);
        Probe* list = add(7, 1);
        list->multiple = c.multiple;
        click(*list, cellPoint(*list, 2, 0));
        for (std::size_t i = 0; i < c.before.size(); ++i)
            if (c.before[i])
                list->selected[i] = true;
        click(*list, cellPoint(*list, 5, 0), c.modifiers);
        EXPECT_EQ(list->selectedRows(), c.after) << c.modifiers << " multiple " << c.multiple;
    }
}

TEST_F(ListBase, ClickOnSelectedRowOpensAnEditOfThatCellAlone)
{
    struct Case {
        bool dragSource;
        std::uint32_t action;
        std::vector<bool> before;
        bool openAtPress;
    };
    using M = OV::UIA::MouseButtonEventData;
    for (const Case& c : {Case{false, M::kPress, {true, true, false, false}, true},
                          Case{true, M::kPress, {true, true, false, false}, false},
                          Case{false, M::kDoubleClick, {false, false, false, false}, true},
                          Case{false, M::kPress, {false, false, false, false}, false}}) {
        m_form->removeControl(7);
        Probe* list = add(4, 2);
        list->dragSource = c.dragSource;
        list->selected = c.before;
        press(*list, cellPoint(*list, 1, 1), 0, c.action);
        EXPECT_EQ(list->isInEditMode(), c.openAtPress) << c.dragSource << " " << c.action;
        OV::UIA::MouseButtonEventData up;
        const Point p = cellPoint(*list, 1, 1);
        up.x = p.x;
        up.y = p.y;
        up.action = M::kRelease;
        list->onMouseButton(&up);
        const bool wasSelected = c.before[1];
        EXPECT_EQ(list->isInEditMode(), c.openAtPress || wasSelected) << c.dragSource << " " << c.action;
        EXPECT_EQ(list->selectedRows(), std::vector<int>{1});
        if (list->isInEditMode()) {
            EXPECT_EQ(list->getEditRow(), 1);
            EXPECT_EQ(list->getEditColumn(), 1);
        }
    }

    m_form->removeControl(7);
    Probe* list = add(4, 2);
    list->selected = {false, true, false, false};
    ASSERT_TRUE(list->startEditMode(1, 0));
    list->heard.clear();
    list->endEditMode(true);
    EXPECT_FALSE(list->isInEditMode());
    EXPECT_EQ(list->heard, (std::vector<Heard>{{100111, 1, 0}}));
    list->selected = {true, true, false, false};
    list->heard.clear();
    EXPECT_FALSE(list->startEditMode(0, 0)) << "two rows selected";
    EXPECT_EQ(list->heard, (std::vector<Heard>{{100109, 0, 0}}));
}

TEST_F(ListBase, HeaderClicksSortAndShortenTheOrder)
{
    Probe* list = add(3, 3);
    list->sortable = {0, 1};
    const Rect work = list->getWorkArea();
    const Point h0{work.left + 40, work.top - 10};
    const Point h1{work.left + 140, work.top - 10};
    const Point h2{work.left + 250, work.top - 10};
    using Order = Base::SortOrder;
    click(*list, h0);
    EXPECT_EQ(list->getSortOrder(), (Order{{0, Base::eSortAscending}}));
    click(*list, h0);
    EXPECT_EQ(list->getSortOrder(), (Order{{0, Base::eSortDescending}}));
    click(*list, h1);
    EXPECT_EQ(list->getSortOrder(), (Order{{1, Base::eSortAscending}, {0, Base::eSortDescending}}));
    list->heard.clear();
    click(*list, h2);
    EXPECT_TRUE(list->heard.empty()) << "not sortable";
    list->cols = 1;
    list->sortColumn(0, Base::eSortAscending);
    EXPECT_EQ(list->getSortOrder(), (Order{{0, Base::eSortAscending}}));
}

TEST_F(ListBase, KeysMoveTheCurrentCell)
{
    Probe* list = add(30, 2);
    list->setSelected(true);
    namespace K = OV::UIA::KeyCode;
    list->setCurrent(0, 0);
    EXPECT_TRUE(key(*list, K::kUp));
    EXPECT_TRUE(key(*list, K::kLeft));
    EXPECT_EQ(list->getCurrentCell(), (std::pair<int, int>{0, 0}));
    EXPECT_TRUE(key(*list, K::kDown));
    EXPECT_EQ(list->getCurrentCell(), (std::pair<int, int>{1, 0}));
    EXPECT_TRUE(key(*list, K::kEnd));
    EXPECT_EQ(list->getCurrentCell(), (std::pair<int, int>{29, 0}));
    EXPECT_TRUE(key(*list, K::kHome));
    const int visible = list->getWorkArea().bottom - list->getWorkArea().top;
    EXPECT_TRUE(key(*list, K::kPageDown));
    EXPECT_EQ(list->getCurrentCell().first, visible / 25);
    list->setCurrent(-1, -1);
    EXPECT_FALSE(key(*list, K::kReturn));
    EXPECT_FALSE(key(*list, 'q'));
    list->setSelected(false);
    EXPECT_FALSE(key(*list, K::kDown));
}

TEST_F(ListBase, DropTargetsMoveBelowTheMiddleOfARow)
{
    Probe* list = add(6, 2);
    struct Case {
        std::pair<int, int> cell;
        int yInRow;
        bool ok;
        std::pair<int, int> target;
    };
    for (const Case& c : {Case{{4, 1}, 15, true, {5, 1}}, Case{{4, 1}, 5, true, {4, 1}},
                          Case{{5, 0}, 15, true, {6, 0}}, Case{{9, 0}, 0, true, {6, 0}},
                          Case{{-1, 0}, 0, false, {-1, 0}}}) {
        std::pair<int, int> cell = c.cell;
        const int top = c.cell.first >= 0 ? list->getCellPos(c.cell.first, 0).top : 0;
        EXPECT_EQ(list->calcDragDropTargetCell(cell, {10, top + c.yInRow}), c.ok);
        if (c.ok) {
            EXPECT_EQ(cell, c.target) << c.cell.first;
        }
    }
}

TEST_F(ListBase, DrawingSkipsTheEditedCellAndDrawsTheDropLine)
{
    Probe* list = add(3, 2);
    list->selected = {false, true, false};
    ASSERT_TRUE(list->startEditMode(1, 1));
    OV::UIA::Picture picture;
    picture.setSize(400, 300, true);
    picture.clear(0xFF000000u);
    list->setDropIndicator(3, 1);
    list->onDraw(picture, OV::GP::Region(list->getPosition()));
    EXPECT_EQ(list->drawnRows, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list->drawnCells, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}}));
    const Rect last = list->getCellPos(2, 0);
    const Point at{list->getPosition().left + last.left + 5, list->getPosition().top + last.bottom - 1};
    EXPECT_NE(pixel(picture, at.x, at.y), 0xFF00FF00u) << "the drop line covers the last row's bottom";

    list->rows = 0;
    list->selected.clear();
    list->drawnRows.clear();
    list->setDrawRowsBeyondData(true);
    list->setDropIndicator(0, 0);
    list->onDraw(picture, OV::GP::Region(list->getPosition()));
    EXPECT_FALSE(list->drawnRows.empty());
    EXPECT_EQ(list->drawnRows.front(), 0);
}

TEST_F(ListBase, OptimalSizeCountsTheHeaderBandTwice)
{
    Probe* list = add(4, 2);
    list->setVertScrollbarVisibility(DETAIL::ScrollablePane::eNever);
    list->setHorzScrollbarVisibility(DETAIL::ScrollablePane::eNever);
    list->setToOptimalSize({1000, 1000});
    const Rect r = list->getPosition();
    EXPECT_EQ(r.bottom - r.top, (4 * 25 - 5) + list->getEffPaneBorderTop() + list->getEffPaneBorderBottom() + 25);
    EXPECT_EQ(r.right - r.left, (2 * 105 - 5) + list->getEffPaneBorderLeft() + list->getEffPaneBorderRight());
}

} // namespace

namespace {

TEST_F(ListBase, DragOverScrollsNearTheEdgesAndLeavingResets)
{
    Probe* list = add(40, 2, {0, 0, 320, 200});
    list->answer = true;
    struct Case {
        Point at;
        Point steps;
    };
    for (const Case& c : {Case{{100, 190}, {0, -10}}, Case{{100, 100}, {0, 0}}, Case{{5, 100}, {15, 0}},
                          Case{{100, 30}, {0, 10}}}) {
        OV::UIA::DragDropRequestEventData request;
        request.x = c.at.x;
        request.y = c.at.y;
        EXPECT_TRUE(list->onEvent(OV::UIA::EventId::kDragRequest, &request));
        EXPECT_EQ(list->getScrollSteps(), c.steps) << c.at.x << "," << c.at.y;
    }
    list->onEvent(OV::UIA::EventId::kDragLeft, nullptr);
    EXPECT_EQ(list->getScrollSteps(), (Point{0, 0}));
}

TEST_F(ListBase, HeaderDividerNearAColumnsRightEdge)
{
    Probe* list = add(3, 3);
    const Rect work = list->getWorkArea();
    struct Case {
        int x;
        int mode;
        int column;
    };
    for (const Case& c : {Case{99, 1, 0}, Case{104, 1, 0}, Case{107, 1, 0}, Case{150, 0, -1}, Case{206, 1, 1}}) {
        OV::UIA::MouseMoveEventData move;
        move.x = work.left + c.x;
        move.y = work.top - 10;
        list->onMouseMove(&move);
        EXPECT_EQ(list->getDividerMode(), c.mode) << c.x;
        if (c.mode == 1) {
            EXPECT_EQ(list->getDividerColumn(), c.column) << c.x;
        }
    }
}

// An open edit is left before 100109 goes out, so the "already the open edit cell" refusal meets
// only an edit opened meanwhile, by a listener of 100109: the outer request then changes nothing.
TEST_F(ListBase, EditRequestRefusedWhenAListenerOpenedThatCellMeanwhile)
{
    Probe* list = add(4, 2);
    list->selected = {false, true, false, false};
    struct Opener : ControlListener {
        bool onControlEvent(std::uint32_t, std::uint32_t id, ControlEventData*) override
        {
            if (id == 100109 && !busy) {
                busy = true;
                opened = list->startEditMode(1, 0);
            }
            return false;
        }
        Probe* list = nullptr;
        bool busy = false;
        bool opened = false;
    } opener;
    opener.list = list;
    list->addEventListener(&opener);
    EXPECT_FALSE(list->startEditMode(1, 0));
    EXPECT_TRUE(opener.opened);
    EXPECT_TRUE(list->isInEditMode());
    EXPECT_EQ(list->getEditRow(), 1);
    EXPECT_EQ(list->getEditColumn(), 0);

    // Asked again with no listener at work, the open edit is left and the same cell opens anew.
    opener.busy = true;
    list->heard.clear();
    EXPECT_TRUE(list->startEditMode(1, 0));
    EXPECT_EQ(list->ids(), (std::vector<std::uint32_t>{100109}));
    list->removeEventListener(&opener);
}

// A list taken off its form in the middle of a held scroll-bar press leaves no timer behind: the
// pane's repeat timer shares id 0 with the sub-form's own registration, and both must go. Removed
// (deleted) it would be a use after free under ASan; detached, it hears no further ticks.
TEST_F(ListBase, LeavingTheFormDuringAScrollBarPressStopsItsTimers)
{
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "removed" : "detached");
        Probe* list = add(200, 2);
        const Rect work = list->getWorkArea();
        OV::UIA::MouseButtonEventData down;
        down.x = work.right + 4; // the vertical bar, below its handle
        down.y = work.bottom - 40;
        m_form->sendEvent(OV::UIA::EventId::kMouseButton, &down);
        ASSERT_EQ(list->getWorkMode(), DETAIL::ScrollablePane::ePageDown);
        OV::UIA::TimerEventData tick;
        m_form->sendEvent(OV::UIA::EventId::kTimer, &tick);
        ASSERT_GT(list->timers, 0);

        std::unique_ptr<Control> kept;
        if (destroy)
            m_form->removeControl(7);
        else
            kept.reset(m_form->detachControl(7));
        const int heard = destroy ? 0 : list->timers;
        for (int i = 0; i < 24; ++i)
            m_form->sendEvent(OV::UIA::EventId::kTimer, &tick);
        if (destroy)
            continue;
        EXPECT_EQ(list->timers, heard);
        // Put back, it hears the form's ticks again but the abandoned press steps no more.
        EXPECT_EQ(list->getWorkMode(), DETAIL::ScrollablePane::eIdle);
        m_form->addControl(kept.release());
        const Point origin = list->getOrigin();
        for (int i = 0; i < 24; ++i)
            m_form->sendEvent(OV::UIA::EventId::kTimer, &tick);
        EXPECT_GT(list->timers, heard);
        EXPECT_EQ(list->getOrigin(), origin);
    }
}

} // namespace

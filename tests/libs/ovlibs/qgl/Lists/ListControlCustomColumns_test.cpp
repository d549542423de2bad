// The custom-column list as its users see it: settings texts, hiding, showing and moving columns
// with the width events they fire, the sort following its data column, cells asked by data
// column, header drags through the process's drag layer and the drop marker they draw.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../Controls/ControlTestSupport.h"
#include "qgl/Lists/ListControlCustomColumns.h"
#include "uia/DragDrop.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"
#include "uia/ProcessDragDrop.h"

using namespace OV::QGL;
using OV::GP::Point;
using OV::GP::Rect;
using Custom = DETAIL::ListControlCustomColumns;
using Base = DETAIL::ListControlBase;

namespace {

// Rows whose cells read "r<row>c<data column>" under headers "H<data column>".
class Columns : public Custom {
public:
    Columns(int columns, int rows) : Custom(columns), m_selected(std::size_t(rows), false)
    {
        for (int c = 0; c < columns; ++c)
            m_headers.push_back("H" + std::to_string(c));
    }
    int getNumRows() const override { return int(m_selected.size()); }
    void setRowSelected(int row, bool selected) override { m_selected[std::size_t(row)] = selected; }
    bool getRowSelected(int row) const override
    {
        return row >= 0 && row < getNumRows() && m_selected[std::size_t(row)];
    }
    void getCellValue(int row, int column, AlphaNumericalValue& value) override
    {
        askedColumns.push_back(column);
        value.setString("r" + std::to_string(row) + "c" + std::to_string(column));
    }
    const std::string& getHeaderText(int column) override { return m_headers[std::size_t(column)]; }
    eCellType getCellType(int) const override { return eCellDisplay; }
    void onSortRequest(const SortOrder& order) override { sortRequests.push_back(order); }

    std::vector<int> widths() const
    {
        std::vector<int> out;
        for (int v = 0; v < getNumCols(); ++v)
            out.push_back(getColumnWidth(v));
        return out;
    }
    std::string settings() const
    {
        std::string text;
        getSettings(text);
        return text;
    }

    std::vector<int> askedColumns;
    std::vector<SortOrder> sortRequests;

private:
    std::vector<bool> m_selected;
    std::vector<std::string> m_headers;
};

class Ear : public ControlListener {
public:
    bool onControlEvent(std::uint32_t, std::uint32_t id, ControlEventData* data) override
    {
        const auto* d = static_cast<Base::ListControlEventData*>(data);
        heard.emplace_back(id, d->getCol());
        return false;
    }
    int count(std::uint32_t id) const
    {
        int n = 0;
        for (const auto& [heardId, col] : heard)
            n += heardId == id ? 1 : 0;
        return n;
    }
    std::vector<int> widthColumns() const
    {
        std::vector<int> out;
        for (const auto& [id, col] : heard)
            if (id == Base::kEventColumnWidth)
                out.push_back(col);
        return out;
    }
    std::vector<std::pair<std::uint32_t, int>> heard;
};

class CustomColumns : public QGLTest::FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        OV::UIA::setDragDropDelegate(std::make_unique<OV::UIA::ProcessDragDropDelegate>());
    }
    void TearDown() override
    {
        OV::UIA::setDragDropDelegate(nullptr);
        FormFixture::TearDown();
    }
    Columns* add(int columns, int rows = 3, Rect where = {0, 0, 360, 200})
    {
        auto* list = new Columns(columns, rows);
        list->setID(m_nextID++);
        list->setPosition(where);
        m_form->addControl(list);
        list->addEventListener(&ear);
        return list;
    }
    // The form point in the middle of a cell; row -1 is the header.
    static Point cellPoint(const Columns& list, int row, int col)
    {
        const Rect r = list.getCellPos(row, col);
        const Point o = list.getOrigin();
        return {list.getPosition().left + o.x + (r.left + r.right) / 2,
                list.getPosition().top + (row >= 0 ? o.y : 0) + (r.top + r.bottom) / 2};
    }
    static bool dragOver(Columns& list, Point p)
    {
        OV::UIA::DragDropRequestEventData request;
        request.x = p.x;
        request.y = p.y;
        request.m_allowedEffects = OV::UIA::DropEffect::kMove;
        const bool handled = list.onEvent(OV::UIA::EventId::kDragRequest, &request);
        lastEffect = request.m_dropEffect & ~OV::UIA::DropEffect::kObserverAdded;
        return handled;
    }
    static bool drop(Columns& list, Point p)
    {
        OV::UIA::DragDropReceiveEventData data;
        data.x = p.x;
        data.y = p.y;
        return list.onEvent(OV::UIA::EventId::kDrop, &data);
    }
    // A press on the header cell and a move away from it, as the user starts a header drag.
    static void dragHeader(Columns& list, int col)
    {
        const Point at = cellPoint(list, -1, col);
        OV::UIA::MouseButtonEventData press;
        press.x = at.x;
        press.y = at.y;
        list.onEvent(OV::UIA::EventId::kMouseButton, &press);
        OV::UIA::MouseMoveEventData move;
        move.x = at.x + 6;
        move.y = at.y;
        list.onEvent(OV::UIA::EventId::kMouseMove, &move);
    }

    static inline std::uint32_t lastEffect = 0;
    std::uint32_t m_nextID = 20;
    Ear ear;
};

TEST_F(CustomColumns, SettingsTextsOfArrangements)
{
    struct Case {
        const char* name;
        int columns;
        std::function<void(Columns&)> arrange;
        std::string text;
        std::vector<std::int32_t> view;
    };
    const Case cases[] = {
        {"new list", 4, [](Columns&) {}, "4 0 100 1 100 2 100 3 100 ", {0, 1, 2, 3}},
        {"hidden column keeps its place", 3, [](Columns& l) { l.enableColumn(1, false); }, "3 0 100 1 -100 2 100 ",
         {0, 2}},
        {"shown again between the same neighbours", 3,
         [](Columns& l) {
             l.enableColumn(1, false);
             l.enableColumn(1, true);
         },
         "3 0 100 1 100 2 100 ", {0, 1, 2}},
        {"moved and resized", 3,
         [](Columns& l) {
             l.moveColumn(0, 3);
             l.setColumnWidth(0, 55);
         },
         "3 1 55 2 100 0 100 ", {1, 2, 0}},
        {"the last shown column stays", 1, [](Columns& l) { l.enableColumn(0, false); }, "1 0 100 ", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Columns* list = add(c.columns);
        c.arrange(*list);
        EXPECT_EQ(list->settings(), c.text);
        EXPECT_EQ(list->getViewColumns(), c.view);
        EXPECT_EQ(list->getNumCols(), int(c.view.size()));
        for (int v = 0; v < list->getNumCols(); ++v)
            EXPECT_EQ(list->getViewColumn(list->getDataColumn(v)), v);
    }
}

TEST_F(CustomColumns, MovesReorderColumnsWithTheirWidths)
{
    struct Case {
        int from;
        int to;
        std::vector<std::int32_t> view;
        std::vector<int> widths;
        int widthEvents;
    };
    // P, Q, R are data columns 0, 1, 2 at widths 50, 60, 70.
    const Case cases[] = {
        {0, 3, {1, 2, 0}, {60, 70, 50}, 3}, {0, 2, {1, 0, 2}, {60, 50, 70}, 2}, {2, 0, {2, 0, 1}, {70, 50, 60}, 3},
        {0, 1, {0, 1, 2}, {50, 60, 70}, 1}, {1, 1, {0, 1, 2}, {50, 60, 70}, 0}, {-1, 0, {0, 1, 2}, {50, 60, 70}, 0},
        {0, 4, {0, 1, 2}, {50, 60, 70}, 0}, {3, 0, {0, 1, 2}, {50, 60, 70}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "moveColumn(" << c.from << ", " << c.to << ")");
        Columns* list = add(3);
        for (int v = 0; v < 3; ++v)
            list->setColumnWidth(v, 50 + 10 * v);
        ear.heard.clear();
        list->moveColumn(c.from, c.to);
        EXPECT_EQ(list->getViewColumns(), c.view);
        EXPECT_EQ(list->widths(), c.widths);
        EXPECT_EQ(ear.count(Base::kEventColumnWidth), c.widthEvents);
    }
}

TEST_F(CustomColumns, HidingAndShowingShiftTheWidths)
{
    Columns* list = add(3);
    for (int v = 0; v < 3; ++v)
        list->setColumnWidth(v, 50 + 10 * v);
    ear.heard.clear();
    list->enableColumn(1, false);
    EXPECT_EQ(list->widths(), (std::vector<int>{50, 70}));
    EXPECT_EQ(ear.widthColumns(), (std::vector<int>{1}));
    EXPECT_FALSE(list->isColumnEnabled(1));
    ear.heard.clear();
    list->enableColumn(1, true);
    EXPECT_EQ(list->widths(), (std::vector<int>{50, 60, 70}));
    EXPECT_EQ(ear.widthColumns(), (std::vector<int>{2, 1}));

    ear.heard.clear();
    list->enableColumn(1, true);
    list->enableColumn(7, false);
    EXPECT_TRUE(ear.heard.empty()) << "nothing to change, nothing fired";
}

TEST_F(CustomColumns, AppliedTextsAndTheTextsThatCountAsEmpty)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::int32_t> view;
        std::vector<int> widthEvents;
    };
    const Case cases[] = {
        {"written by the list", "3 2 120 1 -80 0 100 ", {2, 0}, {0, 1}},
        {"empty", "", {0, 1, 2}, {}},
        {"written for fewer columns", "2 1 90 0 -40 ", {1, 2}, {0}},
        {"written for more columns", "5 2 80 1 81 0 82 3 83 4 84 ", {2, 1, 0}, {0, 1, 2}},
        {"a column twice", "3 0 100 0 100 1 100 ", {0, 1, 2}, {}},
        {"a column out of range", "2 5 100 0 100 ", {0, 1, 2}, {}},
        {"a zero width", "3 0 0 1 100 2 100 ", {0, 1, 2}, {}},
        {"every column hidden", "3 0 -10 1 -10 2 -10 ", {0, 1, 2}, {}},
        {"fewer pairs than its count", "3 1 100 ", {0, 1, 2}, {}},
        {"no number", "columns", {0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Columns* list = add(3);
        list->enableColumn(2, false);
        list->moveColumn(1, 0);
        list->sortRequests.clear();
        ear.heard.clear();
        list->setSettings(c.text);
        EXPECT_EQ(list->getViewColumns(), c.view);
        EXPECT_EQ(ear.widthColumns(), c.widthEvents);
        EXPECT_EQ(list->sortRequests.size(), 1u) << "the sort is asked for again, also when empty";
    }
    Columns* list = add(3);
    list->setSettings("3 2 120 1 -80 0 100 ");
    EXPECT_EQ(list->widths(), (std::vector<int>{120, 100}));
    EXPECT_EQ(list->settings(), "3 2 120 1 -80 0 100 ");
    list->enableColumn(1, true);
    EXPECT_EQ(list->getViewColumns(), (std::vector<std::int32_t>{2, 1, 0}));
    EXPECT_EQ(list->widths(), (std::vector<int>{120, 80, 100}));
}

TEST_F(CustomColumns, TheSortStaysOnItsDataColumn)
{
    struct Case {
        const char* name;
        std::function<void(Columns&)> change;
        Base::SortOrder expected;
    };
    const Case cases[] = {
        {"hiding a column before it", [](Columns& l) { l.enableColumn(0, false); }, {{1, Base::eSortAscending}}},
        {"hiding its column", [](Columns& l) { l.enableColumn(2, false); }, {}},
        {"moving its column to the front", [](Columns& l) { l.moveColumn(2, 0); }, {{0, Base::eSortAscending}}},
        {"a settings text", [](Columns& l) { l.setSettings("3 2 100 0 100 1 100 "); }, {{0, Base::eSortAscending}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Columns* list = add(3);
        list->sortColumn(2, Base::eSortAscending);
        list->sortRequests.clear();
        c.change(*list);
        EXPECT_EQ(list->getSortOrder(), c.expected);
        ASSERT_FALSE(list->sortRequests.empty());
        EXPECT_EQ(list->sortRequests.back(), c.expected);
    }
}

TEST_F(CustomColumns, CellsAndHeadersAreAskedByDataColumn)
{
    Columns* list = add(3);
    list->moveColumn(0, 3);
    auto picture = canvas(360, 200, 0xFF000000u);
    list->askedColumns.clear();
    list->drawListCell(*picture, 1, 0, list->getCellPos(1, 0));
    EXPECT_EQ(list->askedColumns, (std::vector<int>{1}));
    std::string text;
    list->getCellValueAsString(1, list->getDataColumn(2), text);
    EXPECT_EQ(text, "r1c0");
    EXPECT_EQ(list->getDataColumn(3), -1);
    EXPECT_EQ(list->getViewColumn(3), -1);
}

TEST_F(CustomColumns, DragsStartOnHeadersAndBodyCells)
{
    Columns* list = add(3, 2);
    struct Case {
        const char* name;
        Point at;
        bool expected;
    };
    const Case cases[] = {
        {"header cell", cellPoint(*list, -1, 1), true},
        {"body cell", cellPoint(*list, 1, 2), true},
        {"below the rows", cellPoint(*list, 5, 0), false},
        {"outside", {500, 500}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list->canDragStart(c.at), c.expected) << c.name;
}

TEST_F(CustomColumns, HeaderDragMovesTheColumnBeforeTheOneDroppedOn)
{
    Columns* list = add(3);
    list->enableDragSource(true);
    auto* drags = OV::UIA::ProcessDragDropDelegate::current();
    ASSERT_NE(drags, nullptr);
    ear.heard.clear();
    dragHeader(*list, 0);
    ASSERT_TRUE(drags->isDragging());
    EXPECT_EQ(ear.count(Base::kEventDragStart), 0) << "the list takes its header drags itself";

    EXPECT_TRUE(dragOver(*list, cellPoint(*list, 1, 2)));
    EXPECT_EQ(lastEffect, OV::UIA::DropEffect::kMove);
    EXPECT_EQ(list->getDropColumn(), 2);
    EXPECT_TRUE(dragOver(*list, {-30, 40})) << "off the columns the marker goes to the first";
    EXPECT_EQ(list->getDropColumn(), 0);
    EXPECT_TRUE(dragOver(*list, cellPoint(*list, 0, 2)));
    EXPECT_TRUE(drop(*list, cellPoint(*list, 0, 0))) << "the place is the last drag-over's";
    EXPECT_EQ(list->getViewColumns(), (std::vector<std::int32_t>{1, 0, 2}));
    EXPECT_EQ(list->getDropColumn(), -1);
    drags->cancel();

    // The drag leaving takes the marker away.
    dragHeader(*list, 2);
    ASSERT_TRUE(drags->isDragging());
    dragOver(*list, cellPoint(*list, 0, 0));
    EXPECT_TRUE(list->onEvent(OV::UIA::EventId::kDragLeft, nullptr));
    EXPECT_EQ(list->getDropColumn(), -1);
    drags->cancel();
}

TEST_F(CustomColumns, AnotherListsHeaderDragGoesTheDefaultWay)
{
    Columns* source = add(3, 3, {0, 0, 360, 90});
    Columns* target = add(3, 3, {0, 100, 360, 190});
    source->enableDragSource(true);
    target->enableDropTarget(true);
    dragHeader(*source, 0);
    ASSERT_TRUE(OV::UIA::ProcessDragDropDelegate::current()->isDragging());
    ear.heard.clear();
    dragOver(*target, cellPoint(*target, 0, 1));
    EXPECT_EQ(target->getDropColumn(), -1);
    EXPECT_EQ(ear.count(Base::kEventDragOver), 1) << "as any drag over a list";
    drop(*target, cellPoint(*target, 0, 1));
    EXPECT_EQ(target->getViewColumns(), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(source->getViewColumns(), (std::vector<std::int32_t>{0, 1, 2}));
    OV::UIA::ProcessDragDropDelegate::current()->cancel();
}

TEST_F(CustomColumns, HeaderDragScrollsNearTheSides)
{
    Columns* list = add(3);
    list->enableDragSource(true);
    dragHeader(*list, 1);
    struct Case {
        int x;
        int step;
    };
    const Case cases[] = {{4, 16}, {0, 20}, {355, -15}, {180, 0}};
    for (const Case& c : cases) {
        dragOver(*list, {c.x, 50});
        EXPECT_EQ(list->getScrollSteps().x, c.step) << "x " << c.x;
    }
    dragOver(*list, {400, 50});
    EXPECT_EQ(list->getScrollSteps().x, 0);
    OV::UIA::ProcessDragDropDelegate::current()->cancel();
}

TEST_F(CustomColumns, DropMarkerIsABarLeftOfTheDropColumn)
{
    Columns* list = add(3);
    list->setDropIndicatorColour(0xFFFF0000u);
    list->enableDragSource(true);
    dragHeader(*list, 0);
    dragOver(*list, cellPoint(*list, 0, 1));
    ASSERT_EQ(list->getDropColumn(), 1);
    auto picture = canvas(360, 200, 0xFF000000u);
    OV::GP::Region region(Rect{0, 0, 360, 200});
    list->onDraw(*picture, region);
    const int x = list->getCellLeftTop(0, 1).x;
    for (int dx : {-2, -1, 0})
        EXPECT_EQ(pixel(*picture, x + dx, 150), 0xFFFF0000u) << dx;
    EXPECT_NE(pixel(*picture, x + 1, 150), 0xFFFF0000u);
    EXPECT_NE(pixel(*picture, x - 3, 150), 0xFFFF0000u);
    EXPECT_EQ(pixel(*picture, x, 0), 0xFFFF0000u) << "as high as the list";
    OV::UIA::ProcessDragDropDelegate::current()->cancel();
}

TEST_F(CustomColumns, TheDragFormatIsOneForTheProcess)
{
    const auto first = Custom::tDragFormat::getFormatHandle();
    EXPECT_NE(first, OV::UIA::DragDropFormat{0});
    EXPECT_EQ(Custom::tDragFormat::getFormatHandle(), first);
    EXPECT_EQ(OV::UIA::DNDDelegate::registerDNDFormat("private.qgl.ListControlCustomColumns"), first);
    Custom::tDragFormat data(nullptr, 2);
    EXPECT_EQ(data.getFormat(), first);
}

} // namespace

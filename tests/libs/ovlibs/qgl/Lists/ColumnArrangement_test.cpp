// Column arrangements over a host that keeps widths as the list base does (default 100, at least
// 10) and logs every width it is given: hiding, showing, moving, the settings text both ways and
// texts from stored preferences that do not describe the list.

#include <gtest/gtest.h>

#include "qgl/Lists/ColumnArrangement.h"

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using SortOrder = std::list<std::pair<int, int>>;
using Arrangement = OV::QGL::DETAIL::ColumnArrangement<SortOrder>;

// Widths are keyed by view position, not by data column, and stored sparsely: a position without
// an entry has width 100. The log gets one entry per setter call, even when the width stays the
// same, so the tests can count writes as well as compare results.
class Host : public Arrangement::Host {
public:
    std::int32_t arrangedColumnWidth(std::int32_t v) const override
    {
        const auto it = widths.find(v);
        return it != widths.end() ? it->second : 100;
    }
    void setArrangedColumnWidth(std::int32_t v, std::int32_t width) override
    {
        // The clamp comes before the comparison, so the map holds exactly what the getter later
        // returns: 3 is kept as 10, while 100 removes the entry instead of adding one.
        width = std::max(width, 10);
        if (width == 100)
            widths.erase(v);
        else
            widths[v] = width;
        widthEvents.push_back(v);
    }
    // Handed out by reference, and the only way the arrangement can change the host's order,
    // because the request callback below merely logs what it is given.
    SortOrder& arrangedSortOrder() override { return sort; }
    void onArrangedSortRequest(const SortOrder& order) override { sortRequests.push_back(order); }
    void onArrangedColumnsChanged(bool) override { ++columnsChanged; }

    std::map<int, int> widths;
    std::vector<int> widthEvents;
    SortOrder sort;
    std::vector<SortOrder> sortRequests;
    int columnsChanged = 0;
};

std::string settings(const Arrangement& a)
{
    std::string out;
    a.getSettings(out);
    return out;
}

} // namespace

TEST(ColumnArrangement, SettingsTextOfNewAndHiddenColumns)
{
    Host host;
    Arrangement four(host, 4);
    // The text is the column count, then a pair of data column and width for each column in order,
    // with a space after every number including the last.
    EXPECT_EQ(settings(four), "4 0 100 1 100 2 100 3 100 ");

    Host h3;
    Arrangement three(h3, 3);
    three.enableColumn(1, false);
    EXPECT_EQ(three.getViewColumns(), (std::vector<std::int32_t>{0, 2}));
    // A hidden column keeps its place in the text with its width negated, so showing it again
    // brings back both position and width.
    EXPECT_EQ(settings(three), "3 0 100 1 -100 2 100 ");
    three.enableColumn(1, true);
    EXPECT_EQ(three.getViewColumns(), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(settings(three), "3 0 100 1 100 2 100 ");

    // Refused: the state already reached, the last shown column, no such column.
    h3.widthEvents.clear();
    three.enableColumn(1, true);
    three.enableColumn(7, false);
    EXPECT_TRUE(h3.widthEvents.empty());
    Host h1;
    Arrangement one(h1, 1);
    one.enableColumn(0, false);
    EXPECT_EQ(one.getNumCols(), 1);
}

TEST(ColumnArrangement, MovesReorderViewAndHideInfo)
{
    struct Case {
        // The target is a gap counted before the column is taken out: with three columns, 3 means
        // behind the last one, 0 to 2 puts column 0 between 1 and 2, and 0 to 1 leaves the order
        // alone.
        int from, to;
        std::vector<std::int32_t> order;
        std::size_t widthEvents;
    };
    // Widths are rewritten for the positions a move spans: 0 to 2 writes two, 2 to 0 writes three.
    // Moving 0 to 1 still writes once, whereas 1 to 1 and positions out of range write nothing.
    const Case cases[] = {
        {0, 3, {1, 2, 0}, 3}, {0, 2, {1, 0, 2}, 2}, {2, 0, {2, 0, 1}, 3}, {0, 1, {0, 1, 2}, 1},
        {1, 1, {0, 1, 2}, 0}, {-1, 1, {0, 1, 2}, 0}, {0, 4, {0, 1, 2}, 0}, {3, 0, {0, 1, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        Host host;
        // Each width encodes its data column, so after 0 to 3 the order 1, 2, 0 must show widths
        // 60, 70, 50 by position.
        host.widths = {{0, 50}, {1, 60}, {2, 70}};
        Arrangement a(host, 3);
        a.moveColumn(c.from, c.to);
        EXPECT_EQ(a.getViewColumns(), c.order);
        EXPECT_EQ(host.widthEvents.size(), c.widthEvents);
        for (std::size_t v = 0; v < c.order.size(); ++v)
            EXPECT_EQ(host.arrangedColumnWidth(std::int32_t(v)), 50 + 10 * c.order[v]); // widths travel along
    }
}

TEST(ColumnArrangement, HiddenColumnsKeepTheirNeighboursThroughMoves)
{
    Host host;
    Arrangement a(host, 4); // 0 1 2 3
    a.enableColumn(1, false); // view 0 2 3
    a.moveColumn(0, 3);       // view 2 3 0
    EXPECT_EQ(a.getViewColumns(), (std::vector<std::int32_t>{2, 3, 0}));
    // Hidden column 1 stood just before column 2 and stays there when column 0 leaves for the end,
    // so it reappears at view position 0 and not at its old position 1.
    EXPECT_EQ(settings(a), "4 1 -100 2 100 3 100 0 100 ");
    a.enableColumn(1, true);
    EXPECT_EQ(a.getViewColumns(), (std::vector<std::int32_t>{1, 2, 3, 0}));
}

TEST(ColumnArrangement, SortOrderFollowsItsDataColumn)
{
    struct Case {
        const char* name;
        void (*change)(Arrangement&);
        SortOrder expected;
    };
    // The first number of a sort entry is a view position. With data column 2 sorted, hiding
    // column 0 shifts the entry from 2 to 1, and hiding column 2 itself drops it.
    const Case cases[] = {
        {"hide before it", [](Arrangement& a) { a.enableColumn(0, false); }, {{1, 1}}},
        {"hide it", [](Arrangement& a) { a.enableColumn(2, false); }, {}},
        {"move it first", [](Arrangement& a) { a.moveColumn(2, 0); }, {{0, 1}}},
        {"settings reorder", [](Arrangement& a) { a.setSettings("3 2 100 0 100 1 100 "); }, {{0, 1}}},
        {"empty settings", [](Arrangement& a) { a.setSettings(""); }, {{2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        Arrangement a(host, 3);
        host.sort = {{2, 1}};
        c.change(a);
        EXPECT_EQ(host.sort, c.expected);
        // A request is expected even when the order ends up unchanged or empty. The assertion must
        // stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(host.sortRequests.empty());
        EXPECT_EQ(host.sortRequests.back(), c.expected);
    }
}

TEST(ColumnArrangement, SettingsTextsAreAppliedOnlyWhenTheyDescribeTheList)
{
    struct Case {
        const char* name;
        std::string text;
        std::string result;
        std::vector<int> widthEvents;
    };
    // The logged positions count shown columns only, so the round trip with column 1 hidden writes
    // 0 and 1. Columns the text leaves out are appended at width 100 without a write: "1 2 70 "
    // gives 2, 0, 1 and logs just 0. A refused text writes nothing. The lowest 32-bit integer has
    // no positive counterpart, so that hidden width is held as 2147483647.
    const Case cases[] = {
        {"round trip", "3 2 120 1 -80 0 100 ", "3 2 120 1 -80 0 100 ", {0, 1}},
        {"fewer columns append the rest", "2 1 90 0 -50 ", "3 1 90 0 -50 2 100 ", {0}},
        {"more columns read as far as the list", "5 0 100 1 100 2 30 3 100 4 100 ", "3 0 100 1 100 2 30 ", {0, 1, 2}},
        {"empty", "", "3 0 100 1 100 2 100 ", {}},
        {"garbage", "x 1 2", "3 0 100 1 100 2 100 ", {}},
        {"width zero", "3 0 100 1 0 2 100 ", "3 0 100 1 100 2 100 ", {}},
        {"column twice", "3 0 100 0 100 2 100 ", "3 0 100 1 100 2 100 ", {}},
        {"column out of range", "3 0 100 9 100 2 100 ", "3 0 100 1 100 2 100 ", {}},
        {"negative column", "3 -1 100 1 100 2 100 ", "3 0 100 1 100 2 100 ", {}},
        {"every column hidden", "3 0 -100 1 -100 2 -100 ", "3 0 100 1 100 2 100 ", {}},
        {"fewer pairs than the count", "3 0 100 1 100 ", "3 0 100 1 100 2 100 ", {}},
        {"named column not in the prefix", "1 2 70 ", "3 2 70 0 100 1 100 ", {0}},
        {"huge hidden width", "2 0 100 1 -2147483648 ", "3 0 100 1 -2147483647 2 100 ", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        Arrangement a(host, 3);
        a.setSettings(c.text);
        EXPECT_EQ(settings(a), c.result);
        EXPECT_EQ(host.widthEvents, c.widthEvents);
        EXPECT_GE(a.getNumCols(), 1);
    }
}

// The grid of a column list: starts, hit lookups and totals over uniform sizes with sparse
// exceptions, and the width bounds.

#include <gtest/gtest.h>

#include "qgl/Lists/ListGeometry.h"

#include <map>

using OV::QGL::DETAIL::ListAxis;
using OV::QGL::DETAIL::ListGeometry;

TEST(ListGeometry, StartsLookupsAndTotals)
{
    struct Case {
        const char* name;
        std::int32_t uniform;
        std::int32_t spacing;
        std::map<std::int32_t, std::int32_t> entries;
        std::int32_t item;
        std::int32_t start;
    };
    const Case cases[] = {
        {"column 2 by default", 100, 5, {}, 2, 210},
        {"row 3 by default", 20, 5, {}, 3, 75},
        {"a narrow first column", 100, 5, {{0, 50}}, 2, 160},
        {"an entry after the item counts not", 100, 5, {{4, 10}}, 2, 210},
        {"two entries", 20, 2, {{1, 40}, {2, 5}}, 4, 93},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListAxis axis(c.uniform);
        for (const auto& [item, size] : c.entries)
            axis.setSize(item, size);
        EXPECT_EQ(axis.getStart(c.item, c.spacing), c.start);
        const std::int32_t size = axis.getSize(c.item);
        // The item's own pixels and its trailing spacing find it; the next pixel the next item.
        for (std::int32_t x : {c.start, c.start + size - 1, c.start + size + c.spacing - 1})
            EXPECT_EQ(axis.getItemAt(x, c.spacing), c.item) << x;
        EXPECT_EQ(axis.getItemAt(c.start + size + c.spacing, c.spacing), c.item + 1);
        EXPECT_EQ(axis.getItemAt(c.start - 1, c.spacing), c.item - 1);
        EXPECT_EQ(axis.getTotal(c.item, c.spacing), c.item == 0 ? 0 : c.start - c.spacing);
    }
    ListAxis rows(20);
    EXPECT_EQ(rows.getItemAt(-1, 5), -1);
    EXPECT_EQ(rows.getItemAt(10000, 5), 400); // not clamped to any count
    EXPECT_EQ(rows.getTotal(0, 5), 0);
}

TEST(ListGeometry, SizesAndBounds)
{
    ListGeometry geometry;
    struct Case {
        std::int32_t minimum; // -1 none
        std::int32_t width;
        std::int32_t bound;
    };
    const Case cases[] = {{-1, 3, 10}, {-1, 100, 100}, {40, 20, 40}, {5, 7, 10}, {40, 50, 50}};
    for (const Case& c : cases) {
        ListGeometry g;
        if (c.minimum >= 0)
            g.setMinColumnWidth(1, c.minimum);
        EXPECT_EQ(g.boundColWidth(1, c.width), c.bound) << c.minimum << " " << c.width;
    }
    ListAxis& columns = geometry.columns();
    columns.setSize(2, 10);
    columns.setSize(3, 100); // the uniform width stores nothing
    EXPECT_EQ(columns.getEntries().size(), 1u);
    columns.setSize(2, 100);
    EXPECT_TRUE(columns.getEntries().empty());

    ListAxis& rows = geometry.rows();
    rows.setSize(1, 30);
    rows.setSize(7, 40);
    rows.truncate(5); // rows from 5 on are gone; a later row 7 has the standard height
    EXPECT_EQ(rows.getSize(7), 20);
    EXPECT_EQ(rows.getSize(1), 30);
}

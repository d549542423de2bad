// List cell values, rows and the row store: text forms of numbers, integer reads of texts, the
// case-blind order against the exact equality, resizing with and without the rows, columns and
// headers, user data, and the multi-column order of rows.

#include <gtest/gtest.h>

#include "qgl/Lists/ListData.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using OV::QGL::AlphaNumericalValue;
using OV::QGL::Value;
using OV::QGL::DETAIL::ListControlBase;
using OV::QGL::DETAIL::ListData;
using OV::QGL::DETAIL::ListRow;
using OV::QGL::DETAIL::Sorter;

namespace {

// Test double for the row store: both overrides only count calls, so a test can take a count, act,
// and compare. That shows whether a refused write still invalidates and whether clearing the rows
// ends an edit first.
class Data : public ListData {
public:
    void doInvalidate() override { ++invalidations; }
    // Counts committing ends alone; a call with false leaves the number as it was, so a rise in
    // ends proves that commit was true.
    void endEditMode(bool commit) override { ends += commit ? 1 : 0; }
    int invalidations = 0;
    int ends = 0;
};

AlphaNumericalValue number(const Value& v)
{
    AlphaNumericalValue value;
    value.setNumber(v);
    return value;
}

AlphaNumericalValue text(const std::string& s)
{
    return AlphaNumericalValue(s);
}

} // namespace

// Integer reads round halves to the even neighbour: 2.5 gives 2, while 3.5 gives 4 and 1.5 gives
// 2. A text is read from its leading digits after blanks, so " 42ab" gives 42 and "ab42" gives 0.
// One byte outside ASCII makes the whole text read 0, even with digits in front. A kind that is
// not handled, such as 9, yields an empty text and 0.
TEST(ListValues, TextFormsAndIntegers)
{
    struct Case {
        const char* name;
        AlphaNumericalValue value;
        std::string text;
        int integer;
    };
    const Case cases[] = {
        {"float", number(Value(0.25f)), "0.250000", 0},
        {"float half to even", number(Value(2.5f)), "2.500000", 2},
        {"float half up to even", number(Value(3.5f)), "3.500000", 4},
        {"double", number(Value::fromDouble(1.5)), "1.500000", 2},
        {"integer", AlphaNumericalValue(-3, OV::QGL::eInt), "-3", -3},
        {"note", AlphaNumericalValue(60, OV::QGL::eNote), "60", 60},
        {"text kept exactly", text(" Mixed Case "), " Mixed Case ", 0},
        {"digits then letters", text(" 42ab"), " 42ab", 42},
        {"outside ASCII", text("42\xc3\xa9"), "42\xc3\xa9", 0},
        {"no number", text("ab42"), "ab42", 0},
        {"other kind", AlphaNumericalValue(7, OV::QGL::eValueMode(9)), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.getString(), c.text);
        EXPECT_EQ(c.value.getInt(), c.integer);
    }
}

// Two values may be neither less, greater nor equal: "ABC" and "abc" tie in the order yet differ
// under ==. Code that sorts or searches must therefore not take a tie for equality. NaN and values
// of kind 8 also answer false to all three questions.
TEST(ListValues, OrderIgnoresCaseEqualityDoesNot)
{
    struct Case {
        AlphaNumericalValue a, b;
        bool less, greater, equal;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {text("apple"), text("Banana"), true, false, false},
        {text("ABC"), text("abc"), false, false, false},
        {text("abc"), text("abc"), false, false, true},
        {text("ab"), text("abc"), true, false, false},
        {AlphaNumericalValue(-2, OV::QGL::eInt), AlphaNumericalValue(1, OV::QGL::eInt), true, false, false},
        {number(Value(nan)), number(Value(1.0f)), false, false, false},
        {number(Value::fromDouble(2.0)), number(Value::fromDouble(2.0)), false, false, true},
        {AlphaNumericalValue(1, OV::QGL::eValueMode(8)), AlphaNumericalValue(2, OV::QGL::eValueMode(8)), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.getString() + " vs " + c.b.getString());
        EXPECT_EQ(c.a < c.b, c.less);
        // The operands are swapped here, so a tie shows as false both ways and a one-sided order
        // as true in just one of them.
        EXPECT_EQ(c.b < c.a, c.greater);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

// Without keep, a new count replaces the rows by blank ones, but an unchanged count leaves them
// alone: {false, 5} still reads r0 to r4. With keep, shrinking to 2 drops the tail, and growing to
// 7 appends two blank rows after r4.
TEST(ListData, ResizeKeepsOrReplacesRows)
{
    struct Case {
        bool keep;
        int count;
        std::vector<std::string> first;
    };
    const Case cases[] = {{false, 2, {"", ""}}, {true, 2, {"r0", "r1"}}, {true, 7, {"r0", "r1", "r2", "r3", "r4", "", ""}},
                          {false, 5, {"r0", "r1", "r2", "r3", "r4"}}, {true, 5, {"r0", "r1", "r2", "r3", "r4"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.keep << " " << c.count);
        // A fresh store for each case, since resize alters it and each expectation assumes the
        // five rows r0 to r4 as the start.
        Data data;
        data.setNumCols(2);
        for (int r = 0; r < 5; ++r) {
            data.addEntry();
            data.setString(r, 0, ("r" + std::to_string(r)).c_str(), nullptr);
        }
        data.resize(c.count, c.keep);
        // Fatal on a mismatch, because the loop below dereferences getEntry(r), which is null for
        // a row that does not exist.
        ASSERT_EQ(data.getNumEntries(), c.count);
        for (int r = 0; r < c.count; ++r) {
            EXPECT_EQ(data.getString(r, 0), c.first[std::size_t(r)]);
            // Blank rows must have a cell for both columns too; an empty string from getString
            // alone would not show that.
            EXPECT_EQ(data.getEntry(r)->m_cells.size(), 2u);
        }
    }
}

TEST(ListData, ColumnsHeadersCellTypesAndUserData)
{
    Data data;
    data.setNumCols(2);
    data.addEntry();
    data.addEntry();
    // Naming column 5 of a two-column list widens it to 6 columns. The skipped columns 2 to 4 get
    // empty headers, and the two rows already present grow to 6 cells.
    data.setDispHeader(5, "Six");
    EXPECT_EQ(data.getNumColumns(), 6);
    for (int c = 2; c < 5; ++c)
        EXPECT_EQ(data.getHeader(c), "");
    EXPECT_EQ(data.getHeader(5), "Six");
    EXPECT_EQ(data.getEntry(1)->m_cells.size(), 6u);
    EXPECT_EQ(data.getColumnCellType(4), ListControlBase::eCellDisplay);

    struct Case {
        int mode;
        ListControlBase::eCellType type;
    };
    // The edit mode belongs to the column, and a cell takes over the resulting type only when it
    // is next written. Changing the mode alone leaves existing cells with their old type.
    for (const Case& c : {Case{0, ListControlBase::eCellDisplay}, Case{1, ListControlBase::eCellTextEdit},
                          Case{7, ListControlBase::eCellValueEdit}}) {
        data.setString(0, 1, "before", nullptr);
        data.setEditMode(1, c.mode);
        EXPECT_EQ(data.getColumnCellType(1), c.type);
        EXPECT_EQ(data.getEntry(0)->m_cells[1].m_eCellType, ListControlBase::eCellDisplay); // written before
        data.setString(0, 1, "after", nullptr);
        EXPECT_EQ(data.getEntry(0)->m_cells[1].m_eCellType, c.type);
        // Puts the column back to display. Otherwise the next turn's "before" write would stamp
        // this turn's type on the cell, and the check that it is still eCellDisplay would fail.
        data.setEditMode(1, 0);
        data.setString(0, 1, "reset", nullptr);
    }

    // The earlier writes may have invalidated already, so the refused ones are measured against
    // this count and not against 0.
    const int invalidations = data.invalidations;
    // Rows 0 and 1 exist; -1 and 2 are the nearest indices outside them on either side.
    EXPECT_FALSE(data.setString(-1, 0, "x", nullptr));
    EXPECT_FALSE(data.setString(2, 0, "x", nullptr));
    EXPECT_EQ(data.invalidations, invalidations);
    EXPECT_EQ(data.getEntry(-1), nullptr);
    EXPECT_EQ(data.getEntry(2), nullptr);

    EXPECT_TRUE(data.setUserDataInt(1, 5));
    // The integer and pointer forms share one storage: 5 comes back as a pointer of that value,
    // which is compared but must not be dereferenced.
    EXPECT_EQ(data.getUserDataPtr(1), reinterpret_cast<void*>(5));

    const int ends = data.ends;
    data.clear();
    EXPECT_EQ(data.getNumEntries(), 0);
    EXPECT_GT(data.ends, ends); // an edit is committed before rows go
}

TEST(ListData, SortsByEveryKeyInTurn)
{
    Data data;
    data.setNumCols(2);
    // The names form two pairs that differ only in case, b/B and A/a. The first key ties on them,
    // so the number has to decide.
    const std::vector<std::pair<std::string, int>> rows{{"b", 2}, {"A", 1}, {"c", 3}, {"a", 9}, {"B", 0}};
    for (const auto& [name, n] : rows) {
        const int r = data.addEntry();
        data.setString(r, 0, name.c_str(), nullptr);
        data.getEntry(r)->m_cells[1].setNumber(Value(n, OV::QGL::eInt));
    }
    struct Case {
        const char* name;
        ListControlBase::SortOrder order;
        std::vector<std::string> firstColumn;
        std::vector<int> secondColumn;
    };
    // In the first case "c" leads, then "B" with 0 goes before "b" with 2, and "A" with 1 before
    // "a" with 9. Descending numbers in the second case turn both pairs round.
    const Case cases[] = {
        {"text descending then number", {{0, ListControlBase::eSortDescending}, {1, ListControlBase::eSortAscending}},
         {"c", "B", "b", "A", "a"}, {3, 0, 2, 1, 9}},
        {"text ascending then number descending", {{0, ListControlBase::eSortAscending}, {1, ListControlBase::eSortDescending}},
         {"a", "A", "b", "B", "c"}, {9, 1, 2, 0, 3}},
        {"number", {{1, ListControlBase::eSortAscending}}, {"B", "A", "b", "c", "a"}, {0, 1, 2, 3, 9}},
        {"a key beyond the columns is skipped", {{7, ListControlBase::eSortAscending}, {1, ListControlBase::eSortDescending}},
         {"a", "c", "b", "A", "B"}, {9, 3, 2, 1, 0}},
    };
    // The rows are not reset, so each case sorts what the last one left. That is sound because the
    // numbers are distinct and column 1 is a key in every case, which leaves one possible order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const ListRow*> before;
        for (const auto& row : data.getRows())
            before.push_back(row.get());
        std::sort(data.getRows().begin(), data.getRows().end(), Sorter(&c.order));
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(data.getString(r, 0), c.firstColumn[std::size_t(r)]);
            EXPECT_EQ(data.getEntry(r)->getValue(1).getInt(), c.secondColumn[std::size_t(r)]);
        }
        // Handles moved, rows not copied.
        std::vector<const ListRow*> after;
        for (const auto& row : data.getRows())
            after.push_back(row.get());
        // The sort has changed the sequence, so both address lists are put in address order first;
        // they then match only if the same row objects are still there.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
    }
    // With no keys no row goes before another, so the sorter has to answer false.
    const ListControlBase::SortOrder none;
    EXPECT_FALSE(Sorter(&none)(data.getRows()[0], data.getRows()[1]));
}

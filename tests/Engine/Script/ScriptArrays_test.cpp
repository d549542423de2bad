/*
 * Compares, sorts and reads script arrays on a parser that has no engine. The fixture's helpers
 * declare variables and write their cells directly, so a test starts from known values without
 * compiling a script. Array comparisons, array sorts and element reads then run inside a
 * platform::RealtimeScope, while declarations and expected values are prepared outside it.
 * Warnings go to a log that counts them and keeps the last text, and tests clear it where a count
 * must cover one step alone.
 */
#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"

#include "platform/RealtimeScope.h"

#include "../ScriptWarningLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using WarningLog = tessora::test::ScriptWarningLog;

class ScriptArraysTest : public ::testing::Test {
protected:
    // The parser keeps the log's address. Tests may clear the log by assignment, which leaves it
    // in place, but must not replace the object.
    void SetUp() override { parser.SetDebugMessageSink(&WarningLog::Sink, &log); }

    // Declares the array with as many cells as there are values and fills them past the script
    // language. An id below the first user id would mean that the declaration failed.
    int declareArray(const char* name, const std::vector<int>& values)
    {
        const int id = parser.DeclareVar(name, script_var::kIntegerArray, static_cast<int>(values.size()), true);
        EXPECT_GE(id, BScriptParser::kFirstUserVariableId) << name;
        std::copy(values.begin(), values.end(), cells(id).begin());
        return id;
    }
    int declareRealArray(const char* name, const std::vector<double>& values)
    {
        const int id = parser.DeclareVar(name, script_var::kRealArray, static_cast<int>(values.size()), true);
        EXPECT_GE(id, BScriptParser::kFirstUserVariableId) << name;
        std::copy(values.begin(), values.end(), realCells(id).begin());
        return id;
    }
    int declareTable(const char* name, const std::vector<int>& values)
    {
        // The cast relies on having asked for a table. On failure -1 is returned, an id that
        // belongs to no variable.
        auto* table = static_cast<BScriptParser::UITableControl*>(
            parser.createControlPointer(name, script_ui::kTable, static_cast<int>(values.size()), true));
        EXPECT_NE(table, nullptr) << name;
        if (table == nullptr)
            return -1;
        EXPECT_EQ(table->columns, static_cast<int>(values.size()));
        std::copy(values.begin(), values.end(), table->values.begin());
        return table->variableId;
    }
    // The cast is unchecked, so the id must come from declareArray(); a table or a reference is
    // another type. The returned reference lets a test change cells behind the parser's back.
    RT_MEM::Vector<int>& cells(int id)
    {
        return static_cast<BScriptParser::VariableArray*>(parser.GetVariable(id))->cells;
    }
    RT_MEM::Vector<double>& realCells(int id)
    {
        return static_cast<BScriptParser::VariableRealArray*>(parser.GetVariable(id))->cells;
    }
    bool compare(int a, int b)
    {
        // Covers just the call under test, so the allocations of the test around it stay out of
        // the scope.
        platform::RealtimeScope realtime;
        return parser.CompareArrays(a, b);
    }

    BScriptParser parser{nullptr};
    WarningLog log;
};

// Ids of the parser's own arrays, which exist without being declared.
constexpr int kKeyDownId = 11;
constexpr int kGroupsAffectedId = 7;
constexpr int kUserZoneIdsId = 59;

TEST_F(ScriptArraysTest, ArraysAndTablesCompareByTheirCells)
{
    struct Row {
        const char* what;
        std::vector<int> first;
        bool secondIsTable;
        std::vector<int> second;
        bool equal;
        const char* warning; // null: none
    };
    const Row rows[] = {
        {"equal arrays", {4, -2, 9}, false, {4, -2, 9}, true, nullptr},
        {"last cell differs", {4, -2, 9}, false, {4, -2, 8}, false, nullptr},
        {"first cell differs", {INT_MIN, 0}, false, {INT_MAX, 0}, false, nullptr},
        {"one cell each", {7}, false, {7}, true, nullptr},
        {"array against an equal table", {1, 2, 3, 4}, true, {1, 2, 3, 4}, true, nullptr},
        {"array against a different table", {1, 2, 3, 4}, true, {1, 2, 3, 5}, false, nullptr},
        {"5 cells against a table of 6 steps", {0, 0, 0, 0, 0}, true, {0, 0, 0, 0, 0, 0}, false, "array sizes don't match"},
        {"arrays of different sizes", {1, 2}, false, {1, 2, 3}, false, "array sizes don't match"},
    };
    int n = 0;
    for (const Row& row : rows) {
        // The parser lives through the whole loop, so each row needs names of its own: %a0 and
        // %b0, then %a1 and %b1.
        const std::string suffix = std::to_string(n++);
        const int a = declareArray(("%a" + suffix).c_str(), row.first);
        const int b = row.secondIsTable ? declareTable(("%t" + suffix).c_str(), row.second)
                                        : declareArray(("%b" + suffix).c_str(), row.second);
        // Cleared after the declarations, so the count covers the two comparisons below and
        // nothing else.
        log = WarningLog{};
        EXPECT_EQ(compare(a, b), row.equal) << row.what;
        EXPECT_EQ(compare(b, a), row.equal) << row.what << " (swapped)";
        if (row.warning == nullptr) {
            EXPECT_EQ(log.count, 0) << row.what;
        } else {
            // One warning for each order of the operands.
            EXPECT_EQ(log.count, 2) << row.what;
            EXPECT_STREQ(log.last, row.warning) << row.what;
        }
    }
}

TEST_F(ScriptArraysTest, MillionCellArraysCompareWholeWithoutTheBuiltinLimit)
{
    std::vector<int> values(1000000);
    // The factor is odd, so the low 32 bits differ for any two of the million indices. No two
    // cells are alike, and a comparison of the wrong cells would fail.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>(i * 2654435761u);
    const int a = declareArray("%big_a", values);
    const int b = declareArray("%big_b", values);
    EXPECT_TRUE(compare(a, b));
    // Flips one bit in the last cell, which a comparison that stops early would miss.
    cells(b).back() ^= 1;
    EXPECT_FALSE(compare(a, b));
    EXPECT_EQ(log.count, 0);
}

TEST_F(ScriptArraysTest, ReferencesAreFollowedToTheArray)
{
    const int a = declareArray("%a", {5, 6, 7});
    const int b = declareArray("%b", {5, 6, 7});
    // A reference is declared with its target's position among the user variables, hence the
    // subtraction of the first user id. The second reference points to the first, so two steps
    // have to be followed.
    const int ref = parser.DeclareVar("%ref", script_var::kReference, a - BScriptParser::kFirstUserVariableId, true);
    const int refRef = parser.DeclareVar("%refref", script_var::kReference, ref - BScriptParser::kFirstUserVariableId, true);
    ASSERT_GE(refRef, BScriptParser::kFirstUserVariableId);
    EXPECT_TRUE(compare(refRef, b));
    // The change is made in the target after the references were declared, so they must read the
    // array itself and not a copy.
    cells(a)[1] = 0;
    EXPECT_FALSE(compare(refRef, b));
}

TEST_F(ScriptArraysTest, OperandsThatAreNoIntegerArraysNeverCompareEqual)
{
    const int a = declareArray("%a", {1});
    // The integer and the real array hold 1 like the single cell of %a, so it is their type and
    // not their value that makes them unequal.
    const int integer = parser.DeclareVar("$x", script_var::kInteger, 1, true);
    const int reals = declareRealArray("?r", {1.0});
    for (int other : {integer, reals, 56 /* a built-in text array */, 4 /* $CC_NUM */, 60, -1, 40000}) {
        EXPECT_FALSE(compare(a, other)) << other;
        EXPECT_FALSE(compare(other, a)) << other;
    }
    // A wrong kind of operand is refused silently, unlike two integer arrays of different sizes.
    EXPECT_EQ(log.count, 0);
}

TEST_F(ScriptArraysTest, KeyDownComparesWithAnArrayMirroringTheHeldKeys)
{
    // One cell per key, 1 while it is held. Keys 0 and 127 test both ends of the array.
    std::vector<int> mirror(128, 0);
    for (int key : {0, 36, 60, 127}) {
        parser.SetKeyDown(key, true);
        mirror[static_cast<std::size_t>(key)] = 1;
    }
    const int a = declareArray("%held", mirror);
    EXPECT_TRUE(compare(kKeyDownId, a));
    EXPECT_TRUE(compare(a, kKeyDownId));
    // The mirror still has 0 at cell 64, so the arrays now differ in exactly one place.
    parser.SetKeyDown(64, true);
    EXPECT_FALSE(compare(kKeyDownId, a));
    EXPECT_TRUE(compare(kKeyDownId, kKeyDownId));
    EXPECT_EQ(log.count, 0);
}

TEST_F(ScriptArraysTest, ManyAffectedGroupsCompareTheirFirst128Values)
{
    std::vector<int> groups(200);
    for (int i = 0; i < 200; ++i)
        groups[static_cast<std::size_t>(i)] = i * 3;
    // The parser works on the vector's own storage from here on, so groups must not be resized or
    // destroyed until the buffer is taken back. Null is returned because none was installed
    // before.
    EXPECT_EQ(parser.ChangeNumGroupsBuffer(groups.data(), 200), nullptr);
    // The number of groups in use is set apart from the size of the buffer.
    parser.SetNumGroupsAffected(200);

    std::vector<int> values = groups;
    for (std::size_t i = 128; i < values.size(); ++i)
        values[i] = -1; // beyond the compared part
    const int a = declareArray("%groups", values);
    EXPECT_TRUE(compare(kGroupsAffectedId, a));
    EXPECT_EQ(log.count, 1);
    EXPECT_STREQ(log.last, "array too big to compare entirely. Using 1st 128 values");

    // Index 127 is the last one compared; a change there must count, while the cells from 128 on
    // did not.
    cells(a)[127] = -1;
    EXPECT_FALSE(compare(a, kGroupsAffectedId));

    // Up to 128 groups are compared whole, without the warning.
    log = WarningLog{};
    // The buffer still has 200 entries, but the array's size follows the number in use.
    parser.SetNumGroupsAffected(128);
    const int whole = declareArray("%first128", std::vector<int>(groups.begin(), groups.begin() + 128));
    EXPECT_TRUE(compare(kGroupsAffectedId, whole));
    EXPECT_EQ(log.count, 0);
    // Takes the buffer back before the local vector goes away, since the parser lives longer than
    // the test body.
    parser.ChangeNumGroupsBuffer(nullptr, 0);
}

// The user zone ids are read through a working array of 130 values; a longer list is compared
// chunk by chunk instead of being written past the array's end.
TEST_F(ScriptArraysTest, UserZoneIdsBeyondTheWorkingArrayCompareWhole)
{
    std::vector<int> ids(300);
    for (int i = 0; i < 300; ++i)
        ids[static_cast<std::size_t>(i)] = 1000 + i;
    parser.SetUserZoneIds(ids.data(), 300);
    EXPECT_EQ(parser.GetSizeBuiltinArray(kUserZoneIdsId), 300);

    const int a = declareArray("%zones", ids);
    EXPECT_TRUE(compare(kUserZoneIdsId, a));
    EXPECT_TRUE(compare(kUserZoneIdsId, kUserZoneIdsId));
    // A list of 300 needs at least three fillings of a 130-value array, and index 250 lies beyond
    // the first, so the later chunks must be compared too.
    cells(a)[250] = 0;
    EXPECT_FALSE(compare(kUserZoneIdsId, a));
    EXPECT_EQ(log.count, 0);

    // The array holds exactly the first 130 ids. A match of one full working array must not pass
    // for equality.
    const int shorter = declareArray("%fewer", std::vector<int>(ids.begin(), ids.begin() + 130));
    EXPECT_FALSE(compare(shorter, kUserZoneIdsId));
    EXPECT_STREQ(log.last, "array sizes don't match");
}

TEST(ScriptArraySort, IntegerCellsSortInBothDirections)
{
    struct Row {
        std::vector<int> cells;
        bool descending;
        std::vector<int> sorted;
    };
    // The rows with INT_MIN and INT_MAX would come out wrong if cells were ordered by subtracting
    // them, as the difference does not fit an int. The repeated -5 must survive as two cells.
    const Row rows[] = {
        {{3, 1, 2}, false, {1, 2, 3}},
        {{3, 1, 2}, true, {3, 2, 1}},
        {{INT_MAX, -5, INT_MIN, 0, -5}, false, {INT_MIN, -5, -5, 0, INT_MAX}},
        {{INT_MAX, -5, INT_MIN, 0, -5}, true, {INT_MAX, 0, -5, -5, INT_MIN}},
        {{42}, true, {42}},
    };
    for (const Row& row : rows) {
        RT_MEM::Vector<int> cells(row.cells.begin(), row.cells.end());
        {
            platform::RealtimeScope realtime;
            BScriptParser::SortArray(cells, row.descending);
        }
        // Comparing both ranges by their ends also catches a changed number of cells.
        EXPECT_TRUE(std::equal(cells.begin(), cells.end(), row.sorted.begin(), row.sorted.end()))
            << (row.descending ? "descending" : "ascending") << ", first " << row.cells.front();
    }
}

// A NaN is unordered against everything; sorting it with plain comparisons is undefined (and can
// run past the cells). NaNs gather at the end, the numbers are sorted before them.
TEST(ScriptArraySort, RealCellsWithNaNSortUnderAStrictWeakOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::vector<double> cells;
        bool descending;
        std::vector<double> numbers; // then NaNs up to the size
    };
    // The direction turns the numbers round but not the NaNs, which stay behind them either way.
    // Infinities count as numbers and take their usual place.
    const Row rows[] = {
        {{2.5, nan, -1.0, nan, 0.0}, false, {-1.0, 0.0, 2.5}},
        {{2.5, nan, -1.0, nan, 0.0}, true, {2.5, 0.0, -1.0}},
        {{nan, nan}, false, {}},
        {{inf, nan, -inf, 1.0}, false, {-inf, 1.0, inf}},
        {{inf, nan, -inf, 1.0}, true, {inf, 1.0, -inf}},
    };
    for (const Row& row : rows) {
        RT_MEM::Vector<double> cells(row.cells.begin(), row.cells.end());
        {
            platform::RealtimeScope realtime;
            BScriptParser::SortArray(cells, row.descending);
        }
        ASSERT_EQ(cells.size(), row.cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // A NaN is not equal even to itself, so the cells behind the numbers are tested with
            // isnan() instead of being compared.
            if (i < row.numbers.size())
                EXPECT_EQ(cells[i], row.numbers[i]) << i;
            else
                EXPECT_TRUE(std::isnan(cells[i])) << i;
        }
    }

    // Many NaNs among many numbers: every number kept, in order, NaNs behind.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    RT_MEM::Vector<double> big(100000);
    std::size_t nans = 0;
    for (double& c : big) {
        // Makes about one cell in five a NaN, some 20,000 of the 100,000.
        const bool isNan = random() % 5 == 0;
        c = isNan ? nan : value(random);
        nans += isNan ? 1 : 0;
    }
    // The expected order comes from std::sort, which needs a consistent ordering, so the NaNs are
    // left out first.
    std::vector<double> numbers;
    for (double c : big)
        if (!std::isnan(c))
            numbers.push_back(c);
    std::sort(numbers.begin(), numbers.end(), std::greater<double>());
    {
        platform::RealtimeScope realtime;
        BScriptParser::SortArray(big, true);
    }
    EXPECT_TRUE(std::equal(numbers.begin(), numbers.end(), big.begin()));
    EXPECT_TRUE(std::all_of(big.begin() + static_cast<std::ptrdiff_t>(numbers.size()), big.end(),
                            [](double c) { return std::isnan(c); }));
    EXPECT_EQ(big.size() - numbers.size(), nans);
}

TEST(ScriptArraySort, QSortCallbackOrdersWithoutOverflow)
{
    struct Row {
        int a, b, result;
    };
    // Subtracting would overflow in the rows with the extremes: INT_MIN minus 1 could wrap to a
    // positive number and turn the order round.
    const Row rows[] = {{1, 2, -1}, {2, 1, 1}, {5, 5, 0}, {INT_MIN, INT_MAX, -1}, {INT_MAX, INT_MIN, 1}, {INT_MIN, 1, -1}};
    for (const Row& row : rows)
        EXPECT_EQ(BScriptParser::QSortCallback(&row.a, &row.b), row.result) << row.a << " vs " << row.b;
}

TEST_F(ScriptArraysTest, UserVariablesAndElementsRead)
{
    const int integer = parser.DeclareVar("$count", script_var::kInteger, 17, true);
    const int constant = parser.DeclareVar("$LIMIT", script_var::kIntegerConstant, -4, true);
    const int array = declareArray("%steps", {10, 20, 30, 40, 50});
    const int table = declareTable("%curve", {7, 8, 9});
    auto* knob = parser.createControlPointer("$cutoff", script_ui::kKnob, 0, true);
    ASSERT_NE(knob, nullptr);
    knob->value = 640;
    const int real = parser.DeclareVar("~gain", script_var::kReal, 0, true);
    // DeclareVar() is given a whole number, so the real value is stored in the variable directly.
    static_cast<BScriptParser::VariableReal*>(parser.GetVariable(real))->value = 2.5;

    struct Row {
        const char* what;
        int id;
        int index;
        int value;
    };
    // A variable without an integer value and an id that does not exist both read as 0 with no
    // warning. This differs from a bad index into a real array, tested next.
    const Row rows[] = {
        {"integer (index ignored)", integer, 3, 17},
        {"integer constant", constant, 0, -4},
        {"array element", array, 4, 50},
        {"table column", table, 2, 9},
        {"knob value", knob->variableId, 0, 640},
        {"real (no integer value)", real, 0, 0},
        {"unknown user id", 40000, 0, 0},
        {"negative id", -3, 0, 0},
    };
    {
        platform::RealtimeScope realtime;
        for (const Row& row : rows)
            EXPECT_EQ(parser.EvalVariable(row.id, row.index, 3), row.value) << row.what;
    }
    EXPECT_EQ(log.count, 0);
}

TEST_F(ScriptArraysTest, ElementsOutsideTheirArrayReadZeroWithTheReadingWarning)
{
    const int array = declareArray("%steps", {10, 20, 30, 40, 50});
    const int table = declareTable("%curve", {7, 8, 9});
    const int reals = declareRealArray("?levels", {0.5, 1.5});
    auto* pad = static_cast<BScriptParser::UIXYControl*>(parser.createControlPointer("?pad", script_ui::kXY, 32, true));
    ASSERT_NE(pad, nullptr);
    pad->values[31] = 0.75;

    struct Row {
        int id;
        int index;
        bool real;
        const char* debugText;
    };
    // The brackets inside the quoted name give the array's size, and the second pair gives the
    // index that failed: the row for -1 still says "%steps[5]". Each index just past the end
    // equals the size.
    const Row rows[] = {
        {array, 5, false, "Array  \"%steps[5]\"  is out of bounds: index [5] is invalid. Default value 0 is used!"},
        {array, -1, false, "Array  \"%steps[5]\"  is out of bounds: index [-1] is invalid. Default value 0 is used!"},
        {table, 3, false, "Array  \"%curve[3]\"  is out of bounds: index [3] is invalid. Default value 0 is used!"},
        {reals, 2, true, "Array  \"?levels[2]\"  is out of bounds: index [2] is invalid. Default value 0 is used!"},
        {pad->variableId, 32, true, "Array  \"?pad[32]\"  is out of bounds: index [32] is invalid. Default value 0 is used!"},
    };
    for (const Row& row : rows) {
        log = WarningLog{};
        {
            platform::RealtimeScope realtime;
            if (row.real)
                EXPECT_EQ(parser.EvalRealVariable(row.id, row.index), 0.0) << row.debugText;
            else
                EXPECT_EQ(parser.EvalVariable(row.id, row.index, 12), 0) << row.debugText;
        }
        EXPECT_EQ(log.count, 1);
        EXPECT_STREQ(log.last, row.debugText);
    }
    char status[BScriptParser::kStatusTextSize];
    parser.CopyStatusText(status, sizeof status);
    EXPECT_STREQ(status, "SCRIPT WARNING (Line: 12, Script: -1): array index out of bounds (using default value 0)!");

    // The last valid index of each real array still reads its value.
    platform::RealtimeScope realtime;
    EXPECT_EQ(parser.EvalRealVariable(reals, 1), 1.5);
    EXPECT_EQ(parser.EvalRealVariable(pad->variableId, 31), 0.75);
}

TEST_F(ScriptArraysTest, RealVariablesRead)
{
    const int real = parser.DeclareVar("~gain", script_var::kReal, 0, true);
    static_cast<BScriptParser::VariableReal*>(parser.GetVariable(real))->value = -0.125;
    const int constant = parser.DeclareVar("~RATIO", script_var::kRealConstant, 0, true);
    static_cast<BScriptParser::VariableReal*>(parser.GetVariable(constant))->value = 1.5;
    const int integer = parser.DeclareVar("$n", script_var::kInteger, 9, true);
    // Reads through the alias must give the value of ~gain, found by its position among the user
    // variables.
    const int ref = parser.DeclareVar("~alias", script_var::kReference, real - BScriptParser::kFirstUserVariableId, true);

    platform::RealtimeScope realtime;
    EXPECT_EQ(parser.EvalRealVariable(real, 0), -0.125);
    EXPECT_EQ(parser.EvalRealVariable(constant, 7), 1.5);
    EXPECT_EQ(parser.EvalRealVariable(ref, 0), -0.125);
    EXPECT_EQ(parser.EvalRealVariable(integer, 0), 0.0);
    EXPECT_EQ(parser.EvalRealVariable(2, 0), 0.0); // built-in ids have no real value
    EXPECT_EQ(parser.EvalRealVariable(40000, 0), 0.0);
    EXPECT_EQ(log.count, 0);
}

TEST_F(ScriptArraysTest, PolyphonicVariablesReadTheCurrentNotesValue)
{
    const int poly = parser.DeclareVar("$voiceStep", script_var::kPolyphonic, 3, true);
    auto* variable = static_cast<BScriptParser::VariablePoly*>(parser.GetVariable(poly));
    // Each slot gets its own value, so the number read tells which slot was used; 11 marks slot 0.
    variable->values[0] = 11;
    variable->values[77] = 22;
    variable->values[BScriptParser::kNumPolySlots - 1] = 33;
    BNoteEvent note;
    platform::RealtimeScope realtime;
    // Slot 77 in callback kind 1 reads 22, and the last slot in kind 2 reads 33. A slot one past
    // the end, a slot of -1 and a callback of kind 3 fall back to slot 0 and read 11.
    for (const auto& [slot, kind, value] : {std::tuple{77, 1, 22}, std::tuple{BScriptParser::kNumPolySlots - 1, 2, 33},
                                            std::tuple{BScriptParser::kNumPolySlots, 1, 11}, std::tuple{-1, 1, 11},
                                            std::tuple{77, 3, 11} /* no note event in a controller callback */}) {
        note.poolSlot = slot;
        parser.SetCurrentEvent(&note, kind);
        EXPECT_EQ(parser.EvalVariable(poly, 0, 1), value) << slot << " in callback " << kind;
    }
    // With no event at all, slot 0 is read as well. This also removes the address of the local
    // note, which the parser outlives.
    parser.SetCurrentEvent(nullptr, 0);
    EXPECT_EQ(parser.EvalVariable(poly, 0, 1), 11);
}

} // namespace

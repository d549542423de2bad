// Persistent script variables: the marks and their refusals, the stored line of every kind, the
// assignment of lines (malformed ones included) and the pending lines of a starting script, and
// the savers that take a running script's values into its slot before they write it.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BSnapshot.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Serialization/WriteContext.h"

#include "../EngineTestFixture.h"
#include "../MultiTestPool.h"
#include "../ScriptControlTestSupport.h"
#include "../ScriptWarningLog.h"
#include "ScriptTrees.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using V = BScriptParser::VariableBase;
using tessora::test::ScriptWarningLog;

constexpr int kInit = MPrsCallback::kInit;
constexpr int kNote = MPrsCallback::kNote;

// A script compiling its init callback on an engine's script pool, its messages collected.
class ScriptPersistence : public ::testing::Test {
protected:
    // Runs before the first fixture object is built. SetUp would be too late, because the engine
    // is a member and is constructed before SetUp is called.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override
    {
        // The tests call the parser directly, without a script text, so they must state which
        // callback is being compiled; marking is accepted only in init.
        parser.SetCurrentCallbackKind(kInit);
        parser.SetDebugMessageSink(&ScriptWarningLog::Sink, &warnings);
    }

    // Declares a variable and marks it with `mode` (0: not marked).
    V& declare(const char* name, int kind, int valueOrSize = 0, int mode = V::kPersistent)
    {
        // The kinds used here are 0 integer, 1 real, 3 polyphonic, 4 integer array, 5 real array,
        // 6 string, 7 string array, and 28 and 29 for integer and real constants. The number that
        // follows is a start value for an integer and the number of cells for an array.
        const int id = parser.DeclareVar(name, kind, valueOrSize, false);
        EXPECT_GE(id, BScriptParser::kFirstUserVariableId) << name;
        if (mode != 0)
            parser.MakePersistent(name, mode);
        // Tests keep such references while they declare more variables, so they depend on a
        // variable staying at its address as the table grows.
        return *parser.GetVariable(id);
    }
    // `Control` has to be the class that belongs to `type`. `size` gives a table its steps and a
    // pad its number of values; the other kinds leave it at 0.
    template <class Control>
    Control& control(const char* name, int type, int size = 0, int mode = V::kPersistent)
    {
        auto* made = tessora::test::DeclareScriptControl<Control>(parser, name, type, size);
        EXPECT_NE(made, nullptr) << name;
        if (mode != 0)
            parser.MakePersistent(name, mode);
        return *made;
    }
    // The cast is unchecked: the name must be declared, and T must be the class of its kind.
    template <class T>
    T& var(const char* name)
    {
        return *static_cast<T*>(parser.GetVariable(parser.LookupVariable(name)));
    }
    std::vector<std::string> exported(bool snapshot = false)
    {
        // The list starts with a line that belongs to no variable. Expected lists never contain
        // it, so each comparison also shows that an export replaces the list instead of adding to
        // it.
        std::vector<BString> lines{BString("stale")};
        parser.ExportPersistentVariables(lines, snapshot);
        std::vector<std::string> texts;
        for (const BString& line : lines)
            texts.emplace_back(line.c_str() != nullptr ? line.c_str() : "<null>");
        return texts;
    }
    // The line passes through c_str(), so it ends at the first zero byte: a value of 'a', zero,
    // 'b' reaches the parser as "a".
    void assign(const std::string& line) { parser.AssignPersistentVar(BString(line.c_str())); }
    // Copied into a standard vector, because the variable's own container may use another
    // allocator and would then not compare with the literals.
    std::vector<int> cells(const char* name)
    {
        const auto& c = var<BScriptParser::VariableArray>(name).cells;
        return std::vector<int>(c.begin(), c.end());
    }
    std::vector<double> realCells(const char* name)
    {
        const auto& c = var<BScriptParser::VariableRealArray>(name).cells;
        return std::vector<double>(c.begin(), c.end());
    }
    std::vector<std::string> elements(const char* name)
    {
        std::vector<std::string> out;
        for (const RT_MEM::String& e : var<BScriptParser::VariableStringArray>(name).cells)
            out.emplace_back(e.view());
        return out;
    }
    // Runs code as the init callback's run would see it.
    void inRunOf(int callbackKind) { ScriptRunTestAccess::BeginRun(parser, callbackKind, nullptr, 1); }

    // Must stay above the parser: members are built in order and destroyed in reverse, so the
    // parser never outlives the engine it points to.
    BEngine engine;
    BScriptParser parser{&engine};
    ScriptWarningLog warnings;
};

// ---- marks ----

TEST_F(ScriptPersistence, MarksAreRefusedWithTheirCompileErrors)
{
    // Declared without a mark, so that every marking attempt below is the one under test.
    declare("$plain", 0, 0, 0);
    declare("%voice", 3, 0, 0);
    declare("$LIMIT", 28, 10, 0);
    declare("~PI2", 29, 6, 0);
    struct Row {
        const char* name;
        const char* error;
    };
    const Row rows[] = {
        {"$missing", "variable \"$missing\" was not declared"},
        {"$EVENT_NOTE", "builtin variable \"$EVENT_NOTE\" cannot be made persistent"},
        {"$LIMIT", "constant variable \"$LIMIT\" cannot be made persistent"},
        {"~PI2", "constant variable \"~PI2\" cannot be made persistent"},
        {"%voice", "polyphonic variable \"%voice\" cannot be made persistent"},
    };
    for (const Row& row : rows) {
        // Emptied for each row, so that the text compared is exactly one message.
        parser.ClearMessages();
        parser.MakePersistent(row.name, V::kPersistent);
        EXPECT_EQ(parser.GetErrorText(), std::string("ERROR (line 0): ") + row.error) << row.name;
    }
    EXPECT_EQ(var<V>("%voice").persistence, V::kNotPersistent);

    parser.ClearMessages();
    // Switches the compiled callback to show that even a markable variable is refused outside
    // init, then goes back for the remaining cases.
    parser.SetCurrentCallbackKind(kNote);
    parser.MakePersistent("$plain", V::kPersistent);
    EXPECT_EQ(parser.GetErrorText(), "ERROR (line 0): make_persistent() is not allowed in this callback type!");
    parser.SetCurrentCallbackKind(kInit);
    parser.MakePersistent("$plain", 0);
    parser.MakePersistent("$plain", 3);
    EXPECT_EQ(var<V>("$plain").persistence, V::kNotPersistent) << "only modes 1 and 2 mark";
    parser.MakePersistent("$PLAIN", V::kInstrumentPersistent);
    EXPECT_EQ(var<V>("$plain").persistence, V::kInstrumentPersistent) << "names compare without case";
}

TEST_F(ScriptPersistence, AReferenceMarksTheVariableItStandsFor)
{
    V& target = declare("$target", 0, 5, 0);
    // Kind 2 is a reference. Its target is passed as the variable id less 32768, so a target with
    // id 32770 would be given as 2.
    const int ref = parser.DeclareVar("$alias", 2, parser.LookupVariable("$target") - 32768, false);
    ASSERT_GE(ref, BScriptParser::kFirstUserVariableId);
    parser.MakePersistent("$alias", V::kPersistent);
    EXPECT_EQ(target.persistence, V::kPersistent);
    EXPECT_EQ(exported(), (std::vector<std::string>{"$target 5"})) << "the reference itself writes no line";
}

// ---- the stored line of each kind ----

TEST_F(ScriptPersistence, EachKindWritesItsLineInTableOrder)
{
    // The order of these declarations is the order of the lines expected below; a variable in
    // another place moves its line too.
    static_cast<BScriptParser::Variable&>(declare("$count", 0)).value = -42;
    // Reals are written with six significant digits, in exponent form when very large or small:
    // 0.1234567 becomes 0.123457 and 1234567 becomes 1.23457e+06. The stored value can therefore
    // differ slightly from the running one.
    static_cast<BScriptParser::VariableReal&>(declare("~small", 1)).value = 0.1234567;
    static_cast<BScriptParser::VariableReal&>(declare("~big", 1)).value = 1234567.0;
    static_cast<BScriptParser::VariableReal&>(declare("~tiny", 1)).value = 0.00001;
    // The sign of a NaN is written as well, giving "-nan".
    static_cast<BScriptParser::VariableReal&>(declare("~nan", 1)).value = -std::numeric_limits<double>::quiet_NaN();
    static_cast<BScriptParser::VariableReal&>(declare("~inf", 1)).value = -std::numeric_limits<double>::infinity();
    declare("$skipped", 0, 9, 0);
    auto& same = static_cast<BScriptParser::VariableArray&>(declare("%same", 4, 10));
    // Equal cells at the end of an array are written once: ten times 7 gives "7", and 1 2 3 3 3
    // gives "1 2 3".
    std::fill(same.cells.begin(), same.cells.end(), 7);
    auto& steps = static_cast<BScriptParser::VariableArray&>(declare("%steps", 4, 5));
    steps.cells = {1, 2, 3, 3, 3};
    auto& middle = static_cast<BScriptParser::VariableArray&>(declare("%middle", 4, 5));
    // Only the run at the end is shortened. The cells 0 0 5 0 0 become "0 0 5 0": the leading
    // zeros hold the position of the 5, and one last zero stands for the rest.
    middle.cells[2] = 5;
    auto& reals = static_cast<BScriptParser::VariableRealArray&>(declare("?reals", 5, 4));
    reals.cells = {0.5, 2.0, 2.0, 2.0};
    // A string that was never assigned still gets a line, its name and a space with nothing after
    // it.
    declare("@never", 6);
    static_cast<BScriptParser::VariableString&>(declare("@text", 6)).text = "two words";
    // Each element ends with a line feed, so the empty middle one appears as two line feeds in a
    // row and keeps its place.
    auto& texts = static_cast<BScriptParser::VariableStringArray&>(declare("!texts", 7, 3));
    texts.cells[0] = "a";
    texts.cells[2] = "c";

    EXPECT_EQ(exported(), (std::vector<std::string>{
                              "$count -42", "~small 0.123457", "~big 1.23457e+06", "~tiny 1e-05", "~nan -nan",
                              "~inf -inf", "%same 7", "%steps 1 2 3", "%middle 0 0 5 0", "?reals 0.5 2", "@never ",
                              "@text two words", "!texts a\n\nc\n"}));
}

TEST_F(ScriptPersistence, ControlsWriteTheirValuesByKind)
{
    using P = BScriptParser;
    control<P::UIButtonControl>("$button", script_ui::kButton).value = 1;
    control<P::UIMenuControl>("$menu", script_ui::kMenu).value = 3;
    // Knobs come from a helper of their own that does not mark them, so the mark is set
    // separately.
    tessora::test::DeclareKnob(parser, "$knob", 0, 100)->value = 64;
    parser.MakePersistent("$knob", V::kPersistent);
    auto& table = control<P::UITableControl>("%table", script_ui::kTable, 4);
    table.values = {};
    table.values[1] = -5;
    table.values[3] = 9;
    // Lies in the value storage but past the 4 declared steps, so 77 must not appear in the line.
    table.values[4] = 77; // beyond the table's steps
    control<P::UITextEditControl>("@edit", script_ui::kTextEdit).text = "hello there";
    control<P::UITextEditControl>("@empty", script_ui::kTextEdit);
    auto& xy = control<P::UIXYControl>("?pad", script_ui::kXY, 4);
    xy.values[0] = 0.25;
    xy.values[1] = 1.0;
    xy.values[2] = 0.1234567;
    // Labels, panels and file selectors can be marked without an error, but they write no line, so
    // the expected list ends with the pad.
    control<P::UILabelControl>("$label", script_ui::kLabel);
    control<P::UIPanelControl>("$panel", script_ui::kPanel);
    control<P::UIFileSelectorControl>("$files", script_ui::kFileSelector);

    EXPECT_EQ(exported(), (std::vector<std::string>{"$button 1", "$menu 3", "$knob 64", "%table 0 -5 0 9",
                                                    "@edit hello there", "@empty ", "?pad 0.25 1 0.123457 0"}));
}

TEST_F(ScriptPersistence, SnapshotsLeaveOutInstrumentOnlyVariables)
{
    static_cast<BScriptParser::Variable&>(declare("$everywhere", 0, 1, V::kPersistent)).value = 1;
    // The mark of mode 2 keeps a value with the instrument: it is exported for the instrument and
    // skipped when a snapshot is asked for.
    static_cast<BScriptParser::Variable&>(declare("$instrument", 0, 2, V::kInstrumentPersistent)).value = 2;
    EXPECT_EQ(exported(false), (std::vector<std::string>{"$everywhere 1", "$instrument 2"}));
    EXPECT_EQ(exported(true), (std::vector<std::string>{"$everywhere 1"}));
}

// ---- assigning lines ----

TEST_F(ScriptPersistence, ExportedLinesReadBackUnchanged)
{
    using P = BScriptParser;
    // The most negative integer is the edge case for reading back, since its magnitude 2147483648
    // does not fit a positive int.
    static_cast<P::Variable&>(declare("$count", 0)).value = std::numeric_limits<int>::min();
    static_cast<P::VariableReal&>(declare("~small", 1)).value = 0.1234567;
    static_cast<P::VariableReal&>(declare("~nan", 1)).value = std::numeric_limits<double>::quiet_NaN();
    auto& same = static_cast<P::VariableArray&>(declare("%same", 4, 10));
    std::fill(same.cells.begin(), same.cells.end(), 7);
    static_cast<P::VariableArray&>(declare("%middle", 4, 5)).cells[2] = 5;
    // Written as "-1.5 1e-300"; reading has to fill the third cell again from the last number.
    static_cast<P::VariableRealArray&>(declare("?reals", 5, 3)).cells = {-1.5, 1e-300, 1e-300};
    // The spaces at both ends belong to the value, because only the first space after the name is
    // a separator.
    static_cast<P::VariableString&>(declare("@text", 6)).text = " spaced  out ";
    auto& texts = static_cast<P::VariableStringArray&>(declare("!texts", 7, 3));
    texts.cells[0] = "a";
    texts.cells[2] = "c";
    auto& table = control<P::UITableControl>("%table", script_ui::kTable, 3);
    table.values[0] = 4;
    table.values[2] = -4;
    auto& xy = control<P::UIXYControl>("?pad", script_ui::kXY, 2);
    xy.values = {0.5, 0.75};

    const std::vector<std::string> saved = exported();
    // Everything is wiped between saving and assigning, so the values checked below can only come
    // from the lines.
    for (int i = 0; i < parser.GetNumVariables(); ++i)
        parser.GetVariableEntry(i)->resetValue();
    // The table and the pad are cleared directly through the references held above.
    table.values = {};
    xy.values = {};
    for (const std::string& line : saved)
        assign(line);

    EXPECT_EQ(var<P::Variable>("$count").value, std::numeric_limits<int>::min());
    // Not the original 0.1234567: the digits beyond the sixth were lost when the line was written.
    EXPECT_DOUBLE_EQ(var<P::VariableReal>("~small").value, 0.123457);
    EXPECT_TRUE(std::isnan(var<P::VariableReal>("~nan").value));
    EXPECT_EQ(cells("%same"), std::vector<int>(10, 7));
    EXPECT_EQ(cells("%middle"), (std::vector<int>{0, 0, 5, 0, 0}));
    EXPECT_EQ(realCells("?reals"), (std::vector<double>{-1.5, 1e-300, 1e-300}));
    EXPECT_STREQ(var<P::VariableString>("@text").text.c_str(), " spaced  out ");
    EXPECT_EQ(elements("!texts"), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(table.values[0], 4);
    EXPECT_EQ(table.values[2], -4);
    EXPECT_EQ(xy.values[0], 0.5);
    EXPECT_EQ(xy.values[1], 0.75);
    // Precision is lost only once. Exporting the values just read gives the same lines again, so
    // repeated saving and loading does not drift.
    EXPECT_EQ(exported(), saved);
}

// Integers and reals take a value only from a text that is a number as a whole; anything else
// leaves them as they were.
TEST_F(ScriptPersistence, NumbersTakeOnlyWholeNumbers)
{
    using P = BScriptParser;
    auto& count = static_cast<P::Variable&>(declare("$count", 0));
    auto& real = static_cast<P::VariableReal&>(declare("~real", 1));
    struct Row {
        const char* value;
        // The two flags are separate because the kinds accept different texts: "2147483648" is one
        // too large for an integer but fine as a real, and "1.5e3" is a number only for a real.
        bool integerTaken;
        int integer;
        bool realTaken;
        double real;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Whole means nothing before or after the number, so a space or a carriage return is enough
    // for refusal. "INF" is taken by a real, yet "1e999", which overflows to infinity, is refused.
    const Row rows[] = {
        {"12", true, 12, true, 12.0},
        {"+7", true, 7, true, 7.0},
        {"-2147483648", true, std::numeric_limits<int>::min(), true, -2147483648.0},
        {"2147483648", false, 0, true, 2147483648.0},
        {"-99999999999999999999999", false, 0, true, -1e23},
        {"1.5e3", false, 0, true, 1500.0},
        {"INF", false, 0, true, inf},
        {"-Infinity", false, 0, true, -inf},
        {"1e999", false, 0, false, 0.0},
        {"12 ", false, 0, false, 0.0},
        {"12\r", false, 0, false, 0.0},
        {" 12", false, 0, false, 0.0},
        {"+-1", false, 0, false, 0.0},
        {"0x10", false, 0, false, 0.0},
        {"abc", false, 0, false, 0.0},
        {"", false, 0, false, 0.0},
    };
    for (const Row& row : rows) {
        // Reset for every row to -1, a value no accepted row produces, so a kept value and a taken
        // one cannot be confused.
        count.value = -1;
        real.value = -1.0;
        assign(std::string("$count ") + row.value);
        assign(std::string("~real ") + row.value);
        EXPECT_EQ(count.value, row.integerTaken ? row.integer : -1) << '"' << row.value << '"';
        EXPECT_EQ(real.value, row.realTaken ? row.real : -1.0) << '"' << row.value << '"';
    }
    real.value = 1.0;
    // Tested apart from the table because a NaN is unequal to itself and EXPECT_EQ could never
    // succeed.
    assign("~real nan");
    EXPECT_TRUE(std::isnan(real.value));
    count.value = 3;
    assign("$count");
    EXPECT_EQ(count.value, 3) << "a line without a space has an empty value";
    assign("$COUNT 4");
    EXPECT_EQ(count.value, 4) << "the line's name is looked up without regard to case";
}

TEST_F(ScriptPersistence, IntegerListsConvertLeadingDigitsOfCutTokens)
{
    declare("%a", 4, 4);
    struct Row {
        const char* value;
        std::vector<int> cells;
    };
    // Tokens are split at spaces and each gives its leading digits, or 0 if it has none: "12abc x"
    // is 12, 0. The last number fills the remaining cells, an empty value zeroes the array, and
    // numbers beyond the fourth are dropped. In the last row the token is cut after the 7, the x
    // is the skipped character, and 8 begins the next token.
    const Row rows[] = {
        {"1 2", {1, 2, 2, 2}},
        {"  5   -6  ", {5, -6, -6, -6}},
        {"", {0, 0, 0, 0}},
        {"12abc x +3 \t-4", {12, 0, 3, -4}},
        {"1\r 2\r", {1, 2, 2, 2}},
        {"1 2 3 4 5 6", {1, 2, 3, 4}},
        // Beyond 32 bits the value saturates.
        {"99999999999 -99999999999", {2147483647, -2147483648, -2147483648, -2147483648}},
        // 19 characters, one skipped, then the next 19: "1234567890123456789", "1234".
        {"12345678901234567890001234", {2147483647, 1234, 1234, 1234}},
        {"0000000000000000007x8", {7, 8, 8, 8}},
    };
    for (const Row& row : rows) {
        // The array is not reset between rows. It need not be, since each line sets all four
        // cells.
        assign(std::string("%a ") + row.value);
        EXPECT_EQ(cells("%a"), row.cells) << '"' << row.value << '"';
    }
}

TEST_F(ScriptPersistence, RealArraysTakeWholeNumbersOrNothing)
{
    declare("?r", 5, 3);
    assign("?r 1.5 -2");
    EXPECT_EQ(realCells("?r"), (std::vector<double>{1.5, -2.0, -2.0}));
    // All or nothing: the 4 is a valid number, but the bad token after it means that not even the
    // first cell changes.
    assign("?r 4 oops");
    EXPECT_EQ(realCells("?r"), (std::vector<double>{1.5, -2.0, -2.0})) << "a token that is no number";
    // Reading ends once the three cells have their numbers, so the text behind them is not checked
    // and cannot cause a refusal.
    assign("?r 1 2 3 junk-beyond-the-cells");
    EXPECT_EQ(realCells("?r"), (std::vector<double>{1.0, 2.0, 3.0}));
    // An empty value is no error here; it zeroes the array, as with integer lists.
    assign("?r ");
    EXPECT_EQ(realCells("?r"), (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST_F(ScriptPersistence, StringsTakeTheWholeTextAndArraysTheirPieces)
{
    declare("@s", 6);
    // The first space ends the name and the second is already part of the text. The trailing space
    // and carriage return are kept too.
    assign("@s  two  spaces \r");
    EXPECT_STREQ(var<BScriptParser::VariableString>("@s").text.c_str(), " two  spaces \r");
    assign("@s");
    EXPECT_STREQ(var<BScriptParser::VariableString>("@s").text.c_str(), "");

    auto& texts = static_cast<BScriptParser::VariableStringArray&>(declare("!t", 7, 4));
    // A recognizable old text shows which elements a line leaves alone.
    for (RT_MEM::String& cell : texts.cells)
        cell = "old";
    // Three pieces for four elements: the last keeps "old". Numeric arrays differ, as they repeat
    // their last number into the rest.
    assign("!t x\n\n a long element beyond the inline size of a string\n");
    EXPECT_EQ(elements("!t"),
              (std::vector<std::string>{"x", "", " a long element beyond the inline size of a string", "old"}));
    // The fifth piece has no element to go to and is dropped; the array does not grow.
    assign("!t 1\n2\n3\n4\n5\n");
    EXPECT_EQ(elements("!t"), (std::vector<std::string>{"1", "2", "3", "4"}));
    // A final piece counts even without its line feed, and the elements after it stay as they
    // were.
    assign("!t last without a line feed");
    EXPECT_EQ(elements("!t")[0], "last without a line feed");
    EXPECT_EQ(elements("!t")[1], "2");
}

TEST_F(ScriptPersistence, ControlsAreClampedIntoWhatTheyCanShow)
{
    using P = BScriptParser;
    auto& button = control<P::UIButtonControl>("$button", script_ui::kButton);
    auto& sw = control<P::UISwitchControl>("$switch", script_ui::kSwitch);
    auto& menu = control<P::UIMenuControl>("$menu", script_ui::kMenu);
    // Clamping has to order the two ends first: with 100 down to 0, 500 becomes 100 and -3 becomes
    // 0.
    auto& knob = *tessora::test::DeclareKnob(parser, "$knob", 100, 0); // a range given downwards
    auto& slider = *tessora::test::DeclareSlider(parser, "$slider", -10, 10);
    auto& edit = control<P::UIValueEditControl>("$edit", script_ui::kValueEdit);
    // Gives the edit field the range 1 to 16, so even the value 0 is raised to 1.
    edit.initControl(1, 16, 1);
    struct Row {
        const char* value;
        int button, sw, menu, knob, slider, edit;
    };
    // Controls use leading digits, unlike plain integers: "12x" is 12, and "x" is 0, which the
    // edit field raises to 1. Buttons and switches end at 0 or 1, so 500 gives 1 and -3 gives 0.
    // The menu is the one kind not clamped, so it shows the value saturated to 32 bits in the last
    // row.
    const Row rows[] = {
        {"0", 0, 0, 0, 0, 0, 1},
        {"1", 1, 1, 1, 1, 1, 1},
        {"2", 1, 1, 2, 2, 2, 2},
        {"-3", 0, 0, -3, 0, -3, 1},
        {"500", 1, 1, 500, 100, 10, 16},
        {"12x", 1, 1, 12, 12, 10, 12},
        {"x", 0, 0, 0, 0, 0, 1},
        {"-99999999999", 0, 0, std::numeric_limits<int>::min(), 0, -10, 1},
    };
    for (const Row& row : rows) {
        for (const char* name : {"$button ", "$switch ", "$menu ", "$knob ", "$slider ", "$edit "})
            assign(std::string(name) + row.value);
        EXPECT_EQ(button.value, row.button) << row.value;
        EXPECT_EQ(sw.value, row.sw) << row.value;
        EXPECT_EQ(menu.value, row.menu) << row.value;
        EXPECT_EQ(knob.value, row.knob) << row.value;
        EXPECT_EQ(slider.value, row.slider) << row.value;
        EXPECT_EQ(edit.value, row.edit) << row.value;
    }
}

TEST_F(ScriptPersistence, TablesTextEditsAndPadsTakeTheirParts)
{
    using P = BScriptParser;
    auto& table = control<P::UITableControl>("%table", script_ui::kTable, 4);
    // Nines everywhere make the cells that a short line does not reach stand out.
    table.values.fill(9);
    assign("%table 1 2");
    EXPECT_EQ(table.values[0], 1);
    EXPECT_EQ(table.values[1], 2);
    EXPECT_EQ(table.values[2], 9) << "a table keeps the cells the line does not reach";
    std::string many = "%table";
    // 130 numbers for a table with 4 steps. Assignment goes by the value storage and not by the
    // steps, whereas writing a line stops at the steps.
    for (int i = 0; i < 130; ++i)
        many += " " + std::to_string(i);
    assign(many);
    EXPECT_EQ(table.values[127], 127) << "every value cell, beyond the table's steps";

    auto& text = control<P::UITextEditControl>("@edit", script_ui::kTextEdit);
    assign("@edit some text ");
    EXPECT_EQ(text.text, "some text ");

    auto& xy = control<P::UIXYControl>("?pad", script_ui::kXY, 3);
    assign("?pad 0.25 0.5 0.75 0.9");
    EXPECT_EQ(xy.values[0], 0.25);
    EXPECT_EQ(xy.values[2], 0.75);
    EXPECT_EQ(xy.values[3], 0.0) << "only the pad's own values";
    // The valid 0.1 is not stored either: one bad value refuses the whole line, here as for real
    // arrays.
    assign("?pad 0.1 nan");
    EXPECT_EQ(xy.values[0], 0.25) << "a value that is no finite number leaves the pad as it was";
    assign("?pad 0.1 x");
    EXPECT_EQ(xy.values[0], 0.25);
    // Finite numbers out of range are accepted and clamped, -2 to 0 and 7 to 1, where NaN is
    // refused.
    assign("?pad -2 7");
    EXPECT_EQ(xy.values[0], 0.0) << "cursor values stay in 0..1";
    EXPECT_EQ(xy.values[1], 1.0);
}

TEST_F(ScriptPersistence, LinesOfOtherNamesAreIgnored)
{
    auto& count = static_cast<BScriptParser::Variable&>(declare("$count", 0, 5));
    control<BScriptParser::UILabelControl>("$label", script_ui::kLabel);
    // The name is all that comes before the first space. " $count 3" therefore has an empty name,
    // and "$count\n 3" one that ends in a line feed, so neither finds $count. Builtin variables
    // and labels are found but take no value.
    for (const char* line : {"$EVENT_NOTE 3", "$nobody 3", " $count 3", "", "$label 3", "$count\n 3"})
        assign(line);
    // A string object without any text must be ignored like an empty line.
    parser.AssignPersistentVar(BString());
    EXPECT_EQ(count.value, 5);
}

// Whatever a stored line holds, every variable keeps a value of its kind: sizes stay, control
// values stay in range.
TEST_F(ScriptPersistence, AnyLineLeavesEveryVariableValid)
{
    using P = BScriptParser;
    declare("%a", 4, 3);
    declare("?r", 5, 2);
    declare("!t", 7, 2);
    declare("@s", 6);
    auto& knob = *tessora::test::DeclareKnob(parser, "$knob", -5, 5);
    auto& xy = control<P::UIXYControl>("?pad", script_ui::kXY, 2);
    auto& button = control<P::UIButtonControl>("$button", script_ui::kButton);
    // Very long digit runs, carriage returns and line feeds alone, non-finite words, reals that
    // overflow or underflow, integers just past 64 bits, and nothing but spaces. Each goes to
    // every kind of variable, whether it suits it or not.
    const std::string values[] = {
        std::string(5000, '9'),
        "-" + std::string(40, '9') + " " + std::string(45, '1'),
        "nan inf -inf infinity NAN",
        "1e308 1e309 -1e-400",
        "\r\r\n\n\r",
        std::string("a\0b", 3),
        "18446744073709551616 -9223372036854775809",
        std::string(300, ' '),
    };
    for (const std::string& value : values) {
        for (const char* name : {"%a ", "?r ", "!t ", "@s ", "$knob ", "?pad ", "$button "})
            assign(name + value);
        EXPECT_EQ(cells("%a").size(), 3u);
        EXPECT_EQ(realCells("?r").size(), 2u);
        EXPECT_EQ(elements("!t").size(), 2u);
        EXPECT_NE(var<P::VariableString>("@s").text.c_str(), nullptr);
        EXPECT_GE(knob.value, -5);
        EXPECT_LE(knob.value, 5);
        // The comparison also excludes NaN, for which both conditions would be false.
        EXPECT_TRUE(xy.values[0] >= 0.0 && xy.values[0] <= 1.0);
        EXPECT_TRUE(button.value == 0 || button.value == 1);
        EXPECT_FALSE(exported().empty());
    }
}

// ---- the pending lines of a starting script ----

TEST_F(ScriptPersistence, ReadPersistentVarTakesItsLineOnce)
{
    auto& a = static_cast<BScriptParser::Variable&>(declare("$a", 0, 1));
    auto& b = static_cast<BScriptParser::Variable&>(declare("$b", 0, 2));
    declare("$c", 0, 3);
    auto& lines = parser.PendingPersistenceLines();
    // "$A 99" differs from "$a 10" only in case and serves to show that lines are matched more
    // strictly than variable names.
    lines = {BString("$a 10"), BString("$A 99"), BString("$b 20"), BString("$c 30")};
    inRunOf(kInit);

    // Takes the first line and leaves "$c 30", "$A 99", "$b 20". The order of the remaining lines
    // is not kept, so nothing may rely on it after a read.
    parser.ReadPersistentVar("$a");
    EXPECT_EQ(a.value, 10);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_STREQ(lines[0].c_str(), "$c 30") << "the last line moves into the gap";
    parser.ReadPersistentVar("$a");
    EXPECT_EQ(a.value, 10) << "the second read finds no line: \"$A\" is another name part";
    EXPECT_EQ(lines.size(), 3u);

    // The variable is found, since names ignore case, and so there is no warning. The line "$b 20"
    // does not match "$B" exactly, so it stays in the list and the value stays 2.
    parser.ReadPersistentVar("$B");
    EXPECT_EQ(b.value, 2) << "lines are matched by their exact name";
    EXPECT_EQ(warnings.count, 0);

    parser.ReadPersistentVar("$nobody");
    EXPECT_STREQ(warnings.last, "variable \"$nobody\" was not declared");
    // In a note callback the read is refused with a warning, although a matching line is waiting,
    // and that line is not used up.
    inRunOf(kNote);
    parser.ReadPersistentVar("$b");
    EXPECT_STREQ(warnings.last, "read_persistent_var() is not allowed in this callback type!");
    EXPECT_EQ(b.value, 2);
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(ScriptPersistence, PendingLinesAreAllAssignedAndDropped)
{
    auto& a = static_cast<BScriptParser::Variable&>(declare("$a", 0, 1));
    // Two lines for one variable: both are assigned and the later one wins. The line for "$gone"
    // finds no variable and is dropped with the rest instead of being kept for later.
    parser.PendingPersistenceLines() = {BString("$a 10"), BString("$gone 5"), BString("$a 11")};
    parser.SetPersistentVariables();
    EXPECT_EQ(a.value, 11) << "in order";
    EXPECT_TRUE(parser.PendingPersistenceLines().empty());
}

// ---- the savers ----

// An instrument whose slot 1 runs a script with one persistent variable of each mode, and whose
// slot 3 holds values for a script that never compiled.
class ScriptPersistenceSavers : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        running = makeRunningScript();
        // The program takes over the parser; `running` is only a second pointer to it.
        ASSERT_TRUE(program->SetScriptParser(1, running));
        // A slot's stored list is replaced only if the slot has source text and its parser has a
        // script, so this slot gets both, along with an old line that must disappear.
        program->scriptPars[1].source = "on init\nend on";
        program->scriptPars[1].persistentVariables = {BString("stale")};
        // This parser never receives a text, although its slot has source. It has no values to
        // offer, and taking its empty list would lose "$kept 1".
        ASSERT_TRUE(program->SetScriptParser(3, new BScriptParser(engine.get())));
        program->scriptPars[3].source = "on init\nend on";
        program->scriptPars[3].persistentVariables = {BString("$kept 1")};
    }
    // Builds what a compiled script would leave behind by calling the parser directly: a text,
    // $all with 7 in mode 1, and $instr with 8 in mode 2.
    BScriptParser* makeRunningScript()
    {
        auto* parser = new BScriptParser(engine.get());
        parser->SetScriptText("on init\nend on");
        // Marks are accepted only while init is the callback being compiled; the kind goes back to
        // 0 once both are set.
        parser->SetCurrentCallbackKind(kInit);
        parser->DeclareVar("$all", 0, 7, false);
        parser->DeclareVar("$instr", 0, 8, false);
        parser->MakePersistent("$all", V::kPersistent);
        parser->MakePersistent("$instr", V::kInstrumentPersistent);
        parser->SetCurrentCallbackKind(0);
        return parser;
    }
    static std::vector<std::string> texts(const std::vector<BString>& lines)
    {
        std::vector<std::string> out;
        for (const BString& line : lines)
            out.emplace_back(line.c_str());
        return out;
    }
    SER::WriteContext context{nullptr, BFileName(), 0, 0, 0};
    BScriptParser* running = nullptr;
};

TEST_F(ScriptPersistenceSavers, InstrumentsAndSnapshotsTakeTheRunningValues)
{
    program->preWrite(context);
    EXPECT_EQ(texts(program->scriptPars[1].persistentVariables), (std::vector<std::string>{"$all 7", "$instr 8"}));
    EXPECT_EQ(texts(program->scriptPars[3].persistentVariables), (std::vector<std::string>{"$kept 1"}));
    program->postWrite();

    // The snapshot's preWrite works on the lists of the same program, not on copies, so afterwards
    // the slot itself lacks $instr until the next instrument save fills it again.
    BSnapshot snapshot(program);
    snapshot.preWrite(context);
    EXPECT_EQ(texts(program->scriptPars[1].persistentVariables), (std::vector<std::string>{"$all 7"}));
    EXPECT_EQ(texts(program->scriptPars[3].persistentVariables), (std::vector<std::string>{"$kept 1"}));

    // The parser still holds its values, but a slot with empty source is passed over, so a list
    // set by hand survives.
    program->scriptPars[1].source = "";
    program->scriptPars[1].persistentVariables = {BString("edited away")};
    program->preWrite(context);
    EXPECT_EQ(texts(program->scriptPars[1].persistentVariables), (std::vector<std::string>{"edited away"}))
        << "a slot without source text keeps its list";
    program->postWrite();
}

TEST_F(ScriptPersistenceSavers, TheMultiTakesItsStoredBlocksRunningValues)
{
    BBank& multi = *engine->GetBank();
    // Block 0 is inside the stored range 0 to 4 and block 5 is the first one past it.
    for (int s : {0, 5}) {
        // The bank holds its parsers as plain owning pointers, so the old one is deleted before
        // its place is reused; deleting null does nothing.
        delete multi.scriptParsers[s];
        multi.scriptParsers[s] = makeRunningScript();
        multi.scriptPars[s].source = "on init\nend on";
        multi.scriptPars[s].persistentVariables = {BString("stale")};
    }
    multi.preWrite(context);
    EXPECT_EQ(texts(multi.scriptPars[0].persistentVariables), (std::vector<std::string>{"$all 7", "$instr 8"}));
    EXPECT_EQ(texts(multi.scriptPars[5].persistentVariables), (std::vector<std::string>{"stale"}))
        << "the multi stores only its first five blocks";
}

} // namespace

// Script variables: declaration by kind with its refusals and clamps, the case-insensitive name
// look-up, reference chains, the reset of each class, value reads, and the replacement of an
// array's object through the engine's job manager while a real audio thread runs blocks.

#include "Engine/Script/ScriptVariables.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "gp/InplaceFunction.h"
#include "platform/RealtimeScope.h"
#include "../AudioThreadRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessora::test::AudioThreadRunner;
using V = BScriptParser::VariableBase;

// Callback kinds as SetCurrentCallbackKind takes them: while 5 is set an unforced DeclareVar is
// accepted, while 1 is set it returns -1 unless its last argument is true.
constexpr int kInit = 5;
constexpr int kNote = 1;

// A parser compiling its init callback, without an engine (the general heap backs its storage).
struct ParserInInit {
    // The constructor body runs after the parser member is built, although that member is declared
    // below it, so the kind is set on a complete parser before a test declares anything.
    ParserInInit() { parser.SetCurrentCallbackKind(kInit); }
    BScriptParser parser{nullptr};
};

// The third argument of DeclareVar changes meaning with the kind: a start value for integers,
// constants and controls, the initial value for kind 3, and the cell count for the array kinds 4,
// 5 and 7.
TEST(ScriptVariables, EachKindGetsItsClassAndStartValue)
{
    ParserInInit p;
    BScriptParser& parser = p.parser;
    struct Row {
        const char* name;
        int kind;
        int valueOrSize;
    };
    const Row rows[] = {
        {"$int", 0, 7},   {"~real", 1, 3},      {"%poly", 3, 11},    {"%ints", 4, 5},
        {"?reals", 5, 4}, {"@text", 6, 0},      {"!texts", 7, 3},    {"$const", 28, 42},
        {"~rconst", 29, 2}, {"$knob", 14, 9},   {"$odd", 27, 13},
    };
    for (const Row& row : rows) {
        const int id = parser.DeclareVar(row.name, row.kind, row.valueOrSize, false);
        // Ends the test on a refusal (-1), so the object pointer fetched from this id is not
        // dereferenced for a variable that was never made.
        ASSERT_GE(id, BScriptParser::kFirstUserVariableId) << row.name;
        V* v = parser.GetVariable(id);
        ASSERT_NE(v, nullptr) << row.name;
        EXPECT_EQ(v->kind, row.kind) << row.name;
        EXPECT_STREQ(v->name.c_str(), row.name);
        EXPECT_EQ(v->persistence, V::kNotPersistent);
        // The dynamic_cast in a case proves which class was created. The static_cast after it
        // relies on that result, because a static_cast to the wrong class would be undefined
        // behaviour.
        switch (row.kind) {
        case 1:
        case 29:
            ASSERT_NE(dynamic_cast<BScriptParser::VariableReal*>(v), nullptr) << row.name;
            break;
        // This case has its own braces because it initialises a local, and C++ does not let a
        // switch jump past an initialisation into a later label of the same scope.
        case 3: {
            auto* poly = dynamic_cast<BScriptParser::VariablePoly*>(v);
            ASSERT_NE(poly, nullptr);
            EXPECT_EQ(poly->initialValue, 11);
            break;
        }
        case 4:
            ASSERT_NE(dynamic_cast<BScriptParser::VariableArray*>(v), nullptr);
            EXPECT_EQ(static_cast<BScriptParser::VariableArray*>(v)->cells.size(), 5u);
            break;
        case 5:
            ASSERT_NE(dynamic_cast<BScriptParser::VariableRealArray*>(v), nullptr);
            EXPECT_EQ(static_cast<BScriptParser::VariableRealArray*>(v)->cells.size(), 4u);
            break;
        case 6:
            ASSERT_NE(dynamic_cast<BScriptParser::VariableString*>(v), nullptr);
            EXPECT_STREQ(static_cast<BScriptParser::VariableString*>(v)->text.c_str(), "");
            break;
        case 7:
            ASSERT_NE(dynamic_cast<BScriptParser::VariableStringArray*>(v), nullptr);
            EXPECT_EQ(static_cast<BScriptParser::VariableStringArray*>(v)->cells.size(), 3u);
            break;
        // Kinds 0, 14, 27 and 28 all end here: they share the plain integer class, so "$odd" with
        // kind 27 and value 13 must read back 13 just as "$int" reads back 7.
        default: // integers, integer constants, controls and any other kind
            ASSERT_NE(dynamic_cast<BScriptParser::Variable*>(v), nullptr) << row.name;
            EXPECT_EQ(static_cast<BScriptParser::Variable*>(v)->value, row.valueOrSize) << row.name;
        }
    }
    // One table entry per row shows that a declaration adds no extra entries. With 11 rows "$odd"
    // has index 10, hence the id offset of 10 below.
    EXPECT_EQ(parser.GetNumVariables(), static_cast<int>(std::size(rows)));
    EXPECT_EQ(parser.LookupVariable("$odd"), BScriptParser::kFirstUserVariableId + 10) << "ids follow the table";
    EXPECT_EQ(parser.GetNumErrors(), 0);
}

// Two outcomes are kept apart: a duplicate name is refused with -1, while a bad array size is
// still declared with the nearest permitted size. Both add exactly one error.
TEST(ScriptVariables, RefusalsAndClampsReportTheirMessages)
{
    ParserInInit p;
    BScriptParser& parser = p.parser;
    // The entry that the first row collides with; the two names differ only in case.
    ASSERT_GE(parser.DeclareVar("$Counter", 0, 0, false), 0);

    struct Row {
        const char* name;
        int kind;
        int size;
        bool declared;
        int cells; // for arrays: the size used
        // Null means that the declaration must leave the error count as it was.
        const char* message;
    };
    // Sizes 0 and -5 are raised to 1 and 1000001 is lowered to 1000000, each with a message. The
    // last two rows sit exactly on the limits 1 and 1000000 and must pass without one.
    const Row rows[] = {
        {"$COUNTER", 0, 0, false, 0, "variable name already declared!"},
        {"%empty", 4, 0, true, 1, "array must have at least 1 cell"},
        {"%negative", 4, -5, true, 1, "array must have at least 1 cell"},
        {"?huge", 5, 1000001, true, 1000000, "array variables may not have more than 1000000 cells"},
        {"!one", 7, 1, true, 1, nullptr},
        {"%most", 4, 1000000, true, 1000000, nullptr},
    };
    for (const Row& row : rows) {
        // The error count is not reset between declarations, so each row is measured against the
        // count just before its own call.
        const int errorsBefore = parser.GetNumErrors();
        const int id = parser.DeclareVar(row.name, row.kind, row.size, false);
        EXPECT_EQ(id >= 0, row.declared) << row.name;
        if (row.message != nullptr) {
            EXPECT_EQ(parser.GetNumErrors(), errorsBefore + 1) << row.name;
            EXPECT_NE(parser.GetErrorText().find(row.message), std::string::npos) << parser.GetErrorText();
        } else {
            EXPECT_EQ(parser.GetNumErrors(), errorsBefore) << row.name;
        }
        // A refused row has no object behind its id, so there are no cells to measure.
        if (!row.declared)
            continue;
        const V* v = parser.GetVariable(id);
        std::size_t cells = 0;
        // The array classes each have their own cells member, so the size has to be read through
        // the class that belongs to the row's kind.
        if (row.kind == 4)
            cells = static_cast<const BScriptParser::VariableArray*>(v)->cells.size();
        else if (row.kind == 5)
            cells = static_cast<const BScriptParser::VariableRealArray*>(v)->cells.size();
        else
            cells = static_cast<const BScriptParser::VariableStringArray*>(v)->cells.size();
        EXPECT_EQ(cells, static_cast<std::size_t>(row.cells)) << row.name;
    }
}

TEST(ScriptVariables, DeclarationsOutsideTheInitCallbackNeedForce)
{
    BScriptParser parser(nullptr);
    parser.SetCurrentCallbackKind(kNote);
    EXPECT_EQ(parser.DeclareVar("$late", 0, 0, false), -1);
    EXPECT_EQ(parser.GetNumErrors(), 0) << "refused without a message";
    EXPECT_EQ(parser.LookupVariable("$late"), -1);
    // The forced declaration gets the very first user id, which shows that the refused call before
    // it took neither an id nor the name.
    EXPECT_EQ(parser.DeclareVar("$late", 0, 0, true), BScriptParser::kFirstUserVariableId);
}

TEST(ScriptVariables, NamesAreFoundWithoutRegardToCaseAndOnlyUpToTheLengthLimit)
{
    ParserInInit p;
    BScriptParser& parser = p.parser;
    const int id = parser.DeclareVar("$MixedCase_Name", 0, 0, false);
    // The leading "$" counts towards the limit: one sign plus kMaxVariableNameLength - 1 letters
    // is exactly the longest name, and the next string is one character over it.
    const std::string longest = "$" + std::string(BScriptParser::kMaxVariableNameLength - 1, 'a');
    const std::string tooLong = "$" + std::string(BScriptParser::kMaxVariableNameLength, 'b');
    const int longestId = parser.DeclareVar(longest.c_str(), 0, 0, false);
    ASSERT_GE(longestId, 0);
    // A name that is also the beginning of an earlier one. It must get its own entry, since the
    // look-up compares whole names and not prefixes.
    const int prefixId = parser.DeclareVar("$mixed", 0, 0, false);
    ASSERT_GE(prefixId, 0);

    struct Row {
        const char* name;
        int id;
    };
    // The near misses are one character short, one character long, or start with another type
    // sign. They give -1 like the empty and null names, so a caller may pass either of those
    // without a check.
    const Row rows[] = {
        {"$MixedCase_Name", id}, {"$mixedcase_name", id}, {"$MIXEDCASE_NAME", id}, {"$MixedCase_Nam", -1},
        {"$MixedCase_Names", -1}, {"$mixed", prefixId}, {"$MIXED", prefixId}, {"%MixedCase_Name", -1},
        {"", -1}, {nullptr, -1}, {longest.c_str(), longestId}, {tooLong.c_str(), -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parser.LookupVariable(row.name), row.id) << (row.name != nullptr ? row.name : "null");

    EXPECT_EQ(parser.DeclareVar(tooLong.c_str(), 0, 0, false), -1) << "it could never be found again";
    EXPECT_EQ(parser.GetVariable(BScriptParser::kFirstUserVariableId - 1), nullptr);
    EXPECT_EQ(parser.GetVariable(0), nullptr) << "built-ins are not table entries";
    EXPECT_EQ(parser.GetVariable(BScriptParser::kFirstUserVariableId + 99), nullptr);
}

TEST(ScriptVariables, ReferencesLeadToTheVariableTheyStandForAndLoopsToNothing)
{
    ParserInInit p;
    BScriptParser& parser = p.parser;
    // A reference (kind 2) stores a table index, not an id, so kFirstUserVariableId is subtracted
    // before the value is handed on. "%cells" has index 0, "%ref1" index 1 and "%ref2" index 2.
    const int array = parser.DeclareVar("%cells", 4, 3, false) - BScriptParser::kFirstUserVariableId;
    const int ref1 = parser.DeclareVar("%ref1", 2, array, false);
    const int ref2 = parser.DeclareVar("%ref2", 2, ref1 - BScriptParser::kFirstUserVariableId, false);
    // GetVariable follows the whole chain: %ref2 leads to index 1, which leads to index 0, so the
    // result is the array itself with kind 4.
    V* target = parser.GetVariable(ref2);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->kind, 4);
    static_cast<BScriptParser::VariableArray*>(target)->cells[2] = 17;
    int value = 0;
    EXPECT_TRUE(parser.GetVariableValue(ref2, 2, value));
    EXPECT_EQ(value, 17);
    // GetVariableEntry takes the table index and does not follow references, so it is the way to
    // see the reference itself.
    EXPECT_EQ(parser.GetVariableEntry(ref2 - BScriptParser::kFirstUserVariableId)->kind, 2) << "the entry stays a reference";

    // A chain back to itself, and one out of the table, stand for nothing.
    const int selfIndex = parser.GetNumVariables();
    // The number of variables is the index that the next declaration gets. With three entries
    // present, $loopA becomes 3 and points at 4, which does not exist yet; $loopB then becomes 4
    // and points back at 3.
    const int loop = parser.DeclareVar("$loopA", 2, selfIndex + 1, false);
    parser.DeclareVar("$loopB", 2, selfIndex, false);
    const int outside = parser.DeclareVar("$outside", 2, 1000, false);
    EXPECT_EQ(parser.GetVariable(loop), nullptr);
    EXPECT_EQ(parser.GetVariable(outside), nullptr);
    // Reading a value goes the same way as GetVariable, so a loop makes the read fail instead of
    // running on without end.
    EXPECT_FALSE(parser.GetVariableValue(loop, -1, value));
}

TEST(ScriptVariables, ValuesReadByIdAndByName)
{
    ParserInInit p;
    BScriptParser& parser = p.parser;
    const int i = parser.DeclareVar("$i", 0, -4, false);
    const int c = parser.DeclareVar("$c", 28, 99, false);
    const int poly = parser.DeclareVar("%poly", 3, 0, false);
    const int ints = parser.DeclareVar("%ints", 4, 3, false);
    const int real = parser.DeclareVar("~r", 1, 0, false);
    const int reals = parser.DeclareVar("?rs", 5, 2, false);
    const int text = parser.DeclareVar("@s", 6, 0, false);
    const int texts = parser.DeclareVar("!ss", 7, 2, false);
    // The values are written straight into the objects, so the checks below test the reading side
    // alone.
    static_cast<BScriptParser::VariablePoly*>(parser.GetVariable(poly))->values[8191] = 5;
    static_cast<BScriptParser::VariableArray*>(parser.GetVariable(ints))->cells[1] = 8;
    static_cast<BScriptParser::VariableReal*>(parser.GetVariable(real))->value = 2.5;
    static_cast<BScriptParser::VariableRealArray*>(parser.GetVariable(reals))->cells[1] = -1.25;
    static_cast<BScriptParser::VariableString*>(parser.GetVariable(text))->text = "hello";
    static_cast<BScriptParser::VariableStringArray*>(parser.GetVariable(texts))->cells[1] = "second element";

    struct IntRow {
        int id;
        int index;
        bool read;
        int value;
    };
    // A scalar takes no notice of the index, so $i gives -4 for both -1 and 3. Poly slots run from
    // 0 to 8191 and array cells from 0 to size - 1; for these -1 is refused, as are variables of
    // real or text kind and the built-in id 0.
    const IntRow intRows[] = {
        {i, -1, true, -4},   {i, 3, true, -4},     {c, -1, true, 99},    {poly, 8191, true, 5},
        {poly, 8192, false, 0}, {poly, -1, false, 0}, {ints, 1, true, 8}, {ints, 3, false, 0},
        {ints, -1, false, 0}, {real, -1, false, 0}, {text, -1, false, 0}, {0, -1, false, 0},
    };
    for (const IntRow& row : intRows) {
        int value = 12345;
        EXPECT_EQ(parser.GetVariableValue(row.id, row.index, value), row.read) << row.id << "[" << row.index << "]";
        // After a failed read by id the output is not checked, so callers should go by the
        // returned flag. The reads by name below have a stricter rule.
        if (row.read) {
            EXPECT_EQ(value, row.value);
        }
    }
    RT_MEM::String out;
    EXPECT_TRUE(parser.GetVariableValue(text, -1, out));
    EXPECT_EQ(out, "hello");
    EXPECT_TRUE(parser.GetVariableValue(texts, 1, out));
    EXPECT_EQ(out, "second element");
    // An array needs a valid index in the string overload too: -1 does not stand for the whole
    // array, and 2 is one past the last of two cells.
    EXPECT_FALSE(parser.GetVariableValue(texts, -1, out));
    EXPECT_FALSE(parser.GetVariableValue(texts, 2, out));
    EXPECT_FALSE(parser.GetVariableValue(i, -1, out));

    int iv = 7;
    // The reads by name fold case as LookupVariable does, and index 55 has no effect on a scalar.
    EXPECT_TRUE(parser.GetVariableValueI("$I", 55, iv));
    EXPECT_EQ(iv, -4);
    EXPECT_TRUE(parser.GetVariableValueI("%INTS", 1, iv));
    EXPECT_EQ(iv, 8);
    // iv still holds 8 from the read above, so the 0 expected next can only come from the failing
    // call itself.
    EXPECT_FALSE(parser.GetVariableValueI("%ints", 3, iv));
    EXPECT_EQ(iv, 0) << "a failed read gives 0";
    // A poly variable is readable by id with a slot number, but the read by name refuses it even
    // for slot 0.
    EXPECT_FALSE(parser.GetVariableValueI("%poly", 0, iv));
    EXPECT_FALSE(parser.GetVariableValueI("$unknown", 0, iv));
    double dv = 1.0;
    EXPECT_TRUE(parser.GetVariableValueD("~R", 0, dv));
    EXPECT_EQ(dv, 2.5);
    EXPECT_TRUE(parser.GetVariableValueD("?rs", 1, dv));
    EXPECT_EQ(dv, -1.25);
    EXPECT_FALSE(parser.GetVariableValueD("?rs", 2, dv));
    EXPECT_EQ(dv, 0.0);
    EXPECT_FALSE(parser.GetVariableValueD("$i", 0, dv));
    std::string sv = "old";
    EXPECT_TRUE(parser.GetVariableValueS("@S", 9, sv));
    EXPECT_EQ(sv, "hello");
    EXPECT_TRUE(parser.GetVariableValueS("!ss", 1, sv));
    EXPECT_EQ(sv, "second element");
    // sv holds the text of the read before, so the empty string expected next shows that a failed
    // read clears the output.
    EXPECT_FALSE(parser.GetVariableValueS("!ss", -1, sv));
    EXPECT_EQ(sv, "");
    EXPECT_FALSE(parser.GetVariableValueS("$i", 0, sv));
}

TEST(ScriptVariables, ControlValuesAreReadFromTheirRecords)
{
    ParserInInit p;
    BScriptParser& parser = p.parser;
    // createControlPointer returns the common record type, and the cast has to match the type
    // constant passed in. The last argument is the column count for the table (3) and the number
    // of values for the XY pad (4).
    auto* knob = static_cast<BScriptParser::UIKnobControl*>(parser.createControlPointer("$Volume", script_ui::kKnob, 0));
    auto* table = static_cast<BScriptParser::UITableControl*>(parser.createControlPointer("%steps", script_ui::kTable, 3));
    auto* pad = static_cast<BScriptParser::UIXYControl*>(parser.createControlPointer("?pad", script_ui::kXY, 4));
    auto* edit = parser.createControlPointer("@edit", script_ui::kTextEdit, 0);
    auto* panel = parser.createControlPointer("$panel", script_ui::kPanel, 0);
    // All five records are checked together before the first one is written to.
    ASSERT_TRUE(knob && table && pad && edit && panel);
    knob->value = 250;
    table->values[2] = -7;
    table->values[3] = 9; // beyond the table's 3 columns
    pad->values[3] = 0.75;
    edit->text = "typed text";
    panel->value = 3;

    int value = 0;
    EXPECT_TRUE(parser.GetVariableValue(knob->variableId, -1, value));
    EXPECT_EQ(value, 250);
    EXPECT_TRUE(parser.GetVariableValue(table->variableId, 2, value));
    EXPECT_EQ(value, -7);
    // The record does hold a 9 at this place, yet the read is refused: the bound is the declared
    // column count and not the room in the record.
    EXPECT_FALSE(parser.GetVariableValue(table->variableId, 3, value));
    EXPECT_FALSE(parser.GetVariableValue(table->variableId, -1, value)) << "a whole table is not one value";
    EXPECT_FALSE(parser.GetVariableValue(pad->variableId, 0, value)) << "XY values are reals";
    // A panel is refused when read by id but gives its 3 when read by name below, so the two ways
    // of reading do not accept the same controls.
    EXPECT_FALSE(parser.GetVariableValue(panel->variableId, -1, value));
    RT_MEM::String text;
    EXPECT_TRUE(parser.GetVariableValue(edit->variableId, -1, text));
    EXPECT_EQ(text, "typed text");

    EXPECT_TRUE(parser.GetVariableValueI("$VOLUME", 0, value));
    EXPECT_EQ(value, 250);
    EXPECT_TRUE(parser.GetVariableValueI("$panel", 0, value)) << "any declared control gives its value";
    EXPECT_EQ(value, 3);
    double real = 0.0;
    EXPECT_TRUE(parser.GetVariableValueD("?pad", 3, real));
    EXPECT_EQ(real, 0.75);
    EXPECT_FALSE(parser.GetVariableValueD("?pad", 4, real)) << "beyond the pad's 4 values";
    std::string s;
    // Index 5 does not matter here, since a text edit holds a single text.
    EXPECT_TRUE(parser.GetVariableValueS("@EDIT", 5, s));
    EXPECT_EQ(s, "typed text");
}

TEST(ScriptVariables, ClearingDeletesEveryVariableAndFreesTheNames)
{
    ParserInInit p;
    BScriptParser& parser = p.parser;
    parser.DeclareVar("$a", 0, 1, false);
    parser.DeclareVar("!b", 7, 10, false);
    parser.ClearVariables();
    EXPECT_EQ(parser.GetNumVariables(), 0);
    EXPECT_EQ(parser.LookupVariable("$a"), -1);
    // "$A" would collide with the old "$a" if the name map had kept it, so this covers the names
    // as well as the numbering.
    EXPECT_EQ(parser.DeclareVar("$A", 0, 1, false), BScriptParser::kFirstUserVariableId) << "numbering starts again";
}

TEST(ScriptVariables, TheSwapJobFitsItsInPlaceHolderOf24Bytes)
{
    using Callable = SyncedThreadingJobManager::SyncedThreadingJob::Callable;
    using Holder = ov::detail::function_holder<script_var::SwapInArray, void>;
    // Checked at compile time, so a swap job that outgrows the in-place storage stops the build
    // instead of failing in a running engine.
    static_assert(Callable::fits<script_var::SwapInArray> && Callable::fits<script_var::SwapInStringArray>);
    EXPECT_EQ(sizeof(Holder), 24u);
    EXPECT_EQ(sizeof(ov::detail::function_holder<script_var::SwapInStringArray, void>), 24u);

    // Starts as null so that the effect of invoke() is visible: afterwards the slot must hold the
    // replacement pointer.
    BScriptParser::VariableBase* slot = nullptr;
    ParserInInit p;
    auto* replacement = p.parser.GetVariable(p.parser.DeclareVar("%a", 4, 1, false));
    const Holder source(script_var::SwapInArray{&slot, replacement});
    // Raw bytes in which the holder is constructed in place. A plain char array has no alignment
    // guarantee for pointers, hence the alignas.
    alignas(8) unsigned char destination[Callable::storage_ptr::capacity];
    // placement_clone returns the number of bytes it used, or 0 if the given capacity is too
    // small. 23 is one byte short of the holder's size and 24 is an exact fit.
    EXPECT_EQ(Callable::storage_ptr::placement_clone<Holder>(&source, destination, 23), 0u) << "too small: refused";
    ASSERT_EQ(Callable::storage_ptr::placement_clone<Holder>(&source, destination, 24), 24u);
    // std::launder is needed because the address comes from the byte array and not from the
    // construction of the holder that now lives there.
    auto* clone = std::launder(reinterpret_cast<Holder*>(destination));
    clone->invoke();
    EXPECT_EQ(slot, replacement);
    // The byte array does not know that it contains an object, so the destructor has to be called
    // by hand.
    clone->~Holder();
}

// ---- on a real engine: the script pool, the audio thread and its job manager ----

class ScriptVariablesEngine : public ::testing::Test {
protected:
    ScriptVariablesEngine() { parser.SetCurrentCallbackKind(kInit); }
    BEngine engine;
    // Declared after the engine on purpose: members are destroyed in reverse order, so the parser
    // hands its storage back while the engine's script pool still exists.
    BScriptParser parser{&engine};
};

TEST_F(ScriptVariablesEngine, BuiltInVariablesComeFirstThenTheScriptsOwnNames)
{
    const int markUser = parser.DeclareVar("$Mark_1", 0, 0, false);
    // Accepted although a built-in has the same letters, because built-in names are compared with
    // their case; only the script's own names are folded.
    const int lowerBuiltin = parser.DeclareVar("%cc_touched", 4, 2, false);
    ASSERT_GE(markUser, BScriptParser::kFirstUserVariableId);
    ASSERT_GE(lowerBuiltin, BScriptParser::kFirstUserVariableId);
    struct Row {
        const char* name;
        int id;
    };
    // The built-ins take the low ids from 0 upwards. The last three rows check a constant's name
    // and near misses of built-in names, none of which may be found.
    const Row rows[] = {
        {"%CC", 0},
        {"%CC_TOUCHED", 1},
        {"$EVENT_NOTE", 2},
        {"%OV_USER_ZONE_IDS", 59},
        {"%cc_touched", lowerBuiltin}, // built-in names are upper case: this one is the script's
        {"$Mark_1", markUser},
        {"$MARK_1", markUser}, // a constant, not a variable: the script's name, case-folded
        {"$MARK_28", -1},
        {"$EVENT_NOTEX", -1},
        {"%CC_TOUCHE", -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parser.LookupVariable(row.name), row.id) << row.name;

    const int errors = parser.GetNumErrors();
    // The exact upper-case spelling does collide, and gives the same refusal and message as a
    // clash between two script names.
    EXPECT_EQ(parser.DeclareVar("%CC_TOUCHED", 4, 2, false), -1);
    EXPECT_EQ(parser.GetNumErrors(), errors + 1);
    EXPECT_NE(parser.GetErrorText().find("variable name already declared!"), std::string::npos);
}

TEST_F(ScriptVariablesEngine, StorageComesFromTheScriptPool)
{
    BPoolMem* pool = engine.GetScriptPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(parser.GetScriptPool(), pool);
    EXPECT_NE(pool, BPoolMem::globalPoolMem) << "the engine's spin-locked pool, not the process-wide mutex pool";
    const std::uint64_t before = pool->GetBytesInUse();
    const int texts = parser.DeclareVar("!texts", 7, 100, false);
    const int ints = parser.DeclareVar("%ints", 4, 1000, false);
    // 100 string objects and 1000 integers are only the lower bound. The variable objects and
    // their names need room as well, so the growth must be strictly greater.
    EXPECT_GT(pool->GetBytesInUse(), before + 100 * sizeof(RT_MEM::String) + 1000 * sizeof(int));
    auto* strings = static_cast<BScriptParser::VariableStringArray*>(parser.GetVariable(texts));
    EXPECT_EQ(strings->elementPool, pool);
    EXPECT_EQ(strings->cells.get_allocator().pool(), pool);
    // The elements carry the pool themselves, not just the array around them, so a long text
    // assigned to an element later is drawn from the same pool.
    EXPECT_EQ(strings->cells[0].pool(), pool);
    EXPECT_EQ(static_cast<BScriptParser::VariableArray*>(parser.GetVariable(ints))->cells.get_allocator().pool(), pool);
    EXPECT_EQ(strings->name.GetPool(), pool);
    parser.ClearVariables();
    // Equality with the count from before the declarations means that names, objects, cells and
    // strings were all released.
    EXPECT_EQ(pool->GetBytesInUse(), before) << "everything went back";
}

TEST_F(ScriptVariablesEngine, ReadsWritesAndResetsAllocateNothingOnTheAudioThread)
{
    const int poly = parser.DeclareVar("%poly", 3, 21, false);
    const int ints = parser.DeclareVar("%ints", 4, 4, false);
    const int reals = parser.DeclareVar("?reals", 5, 4, false);
    const int texts = parser.DeclareVar("!texts", 7, 3, false);
    const int text = parser.DeclareVar("@text", 6, 0, false);
    // Declared before the realtime scope begins, as are all the variables here, because declaring
    // takes storage. Inside the scope the reference is only resolved.
    const int ref = parser.DeclareVar("!ref", 2, texts - BScriptParser::kFirstUserVariableId, false);
    const std::string longText(60, 'x');
    RT_MEM::String out(engine.GetScriptPool());
    {
        // Marks this thread as realtime up to the closing brace. The std::string and the output
        // string are built before it, so the block contains only the operations under test.
        platform::RealtimeScope realtime;
        auto* p = static_cast<BScriptParser::VariablePoly*>(parser.GetVariable(poly));
        for (int slot = 0; slot < BScriptParser::kNumPolySlots; ++slot)
            p->values[slot] = slot + 1;
        auto* a = static_cast<BScriptParser::VariableArray*>(parser.GetVariable(ints));
        a->cells[3] = 9;
        static_cast<BScriptParser::VariableRealArray*>(parser.GetVariable(reals))->cells[0] = 0.5;
        auto* s = static_cast<BScriptParser::VariableStringArray*>(parser.GetVariable(ref));
        s->cells[0] = longText; // through the reference, from the script pool
        s->cells[2] = "short";
        static_cast<BScriptParser::VariableString*>(parser.GetVariable(text))->text = longText.c_str();
        EXPECT_TRUE(parser.GetVariableValue(text, -1, out));
        EXPECT_EQ(out.view(), longText);
        // Overwrites the output with the same long text, this time read from the array element
        // through the reference, so the check after the block applies to this second read.
        EXPECT_TRUE(parser.GetVariableValue(ref, 0, out));
        // The reference is not in the list: GetVariable would resolve it to "!texts", which is
        // reset here already.
        for (int id : {poly, ints, reals, texts, text})
            parser.GetVariable(id)->resetValue();
    }
    // Both source variables have been reset by now, so this text must be the output's own copy.
    EXPECT_EQ(out.view(), longText);
    auto* p = static_cast<BScriptParser::VariablePoly*>(parser.GetVariable(poly));
    // ASSERT ends the test at the first wrong slot, which avoids thousands of identical failure
    // reports.
    for (int slot = 0; slot < BScriptParser::kNumPolySlots; ++slot)
        ASSERT_EQ(p->values[slot], 0) << slot;
    EXPECT_EQ(p->initialValue, 21) << "the declared initial value stays";
    const auto& ic = static_cast<BScriptParser::VariableArray*>(parser.GetVariable(ints))->cells;
    // Copied into a plain std::vector because the cells use a pool allocator, which makes them a
    // different type that cannot be compared directly.
    EXPECT_EQ(std::vector<int>(ic.begin(), ic.end()), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(static_cast<BScriptParser::VariableRealArray*>(parser.GetVariable(reals))->cells[0], 0.0);
    const auto& sc = static_cast<BScriptParser::VariableStringArray*>(parser.GetVariable(texts))->cells;
    ASSERT_EQ(sc.size(), 3u) << "the size stays";
    for (const RT_MEM::String& e : sc) {
        EXPECT_TRUE(e.empty());
        EXPECT_FALSE(e.usesBuffer()) << "the long element's buffer went back";
    }
    EXPECT_STREQ(static_cast<BScriptParser::VariableString*>(parser.GetVariable(text))->text.c_str(), "");
}

TEST_F(ScriptVariablesEngine, ArrayReplacementRunsAsAJobOnTheAudioThread)
{
    const int ints = parser.DeclareVar("%Values", 4, 4, false);
    const int texts = parser.DeclareVar("!Names", 7, 3, false);
    // The audio callback reads through this reference, so the test also covers a reference that
    // must lead to the new object after the swap.
    const int alias = parser.DeclareVar("%alias", 2, ints - BScriptParser::kFirstUserVariableId, false);
    static_cast<BScriptParser::VariableArray*>(parser.GetVariable(ints))->cells[3] = 44;
    parser.GetVariable(ints)->persistence = V::kPersistent;
    static_cast<BScriptParser::VariableStringArray*>(parser.GetVariable(texts))->cells[2] = "kept element";

    // The audio thread reads the array in every block; it must never see it half replaced.
    std::atomic<int> badReads{0};
    // The variable is looked up afresh in each block, because a pointer kept from an earlier block
    // could refer to the object that was replaced.
    AudioThreadRunner audio(engine, [&] {
        const V* v = parser.GetVariable(alias);
        const auto& cells = static_cast<const BScriptParser::VariableArray*>(v)->cells;
        // Cell 0 may be 0 (before the first replacement) or 1 (after it, and again after the
        // second). Cell 3 must be 44 throughout, and the size 4, so a mix of old and new contents
        // is counted as a bad read.
        if (cells.size() != 4 || (cells[0] != 0 && cells[0] != 1) || cells[3] != 44)
            badReads.fetch_add(1);
    });
    const std::uint32_t queuedBefore = engine.GetJobManager()->QueuedJobs();
    // Kept for the comparison of addresses only. It must not be dereferenced after the
    // replacement.
    const V* oldInts = parser.GetVariable(ints);

    // Three values for four cells: the first three are set and cell 3 is carried over from the old
    // object, which gives 1, 2, 3, 44.
    EXPECT_TRUE(parser.setArrayValues("%VALUES", {1, 2, 3}));
    EXPECT_GT(engine.GetJobManager()->QueuedJobs(), queuedBefore) << "the swap waited for the audio thread";
    const V* newInts = parser.GetVariable(ints);
    EXPECT_NE(newInts, oldInts);
    std::vector<int> read;
    ASSERT_TRUE(parser.getArrayValues("%values", read));
    EXPECT_EQ(read, (std::vector<int>{1, 2, 3, 44})) << "cells beyond the values keep theirs";
    EXPECT_STREQ(newInts->name.c_str(), "%Values");
    EXPECT_STREQ(newInts->lowerName.c_str(), "%values");
    EXPECT_EQ(newInts->kind, 4);
    EXPECT_EQ(newInts->persistence, V::kPersistent) << "the replacement keeps the persistence mode";
    EXPECT_EQ(parser.LookupVariable("%values"), ints) << "the name map points at the new object's name";

    // Six values for four cells: 99 and 100 are dropped. The values keep 1 in cell 0 and 44 in
    // cell 3 because the audio callback is still checking them.
    EXPECT_TRUE(parser.setArrayValues("%values", {1, 5, 6, 44, 99, 100}));
    ASSERT_TRUE(parser.getArrayValues("%values", read));
    EXPECT_EQ(read, (std::vector<int>{1, 5, 6, 44})) << "the declared size stays";

    // These strings are built without naming a pool, and one is 40 characters long, which gives
    // the pool check on the replaced elements below its point.
    const std::vector<RT_MEM::String> names{RT_MEM::String("first"), RT_MEM::String(std::string(40, 'n').c_str())};
    EXPECT_TRUE(parser.setStringArrayValues("!names", names));
    std::vector<RT_MEM::String> readNames;
    ASSERT_TRUE(parser.getStringArrayValues("!NAMES", readNames));
    ASSERT_EQ(readNames.size(), 3u);
    EXPECT_EQ(readNames[0], "first");
    EXPECT_EQ(readNames[1], std::string(40, 'n'));
    // Only two names were passed, so the third element has to be copied from the old array.
    EXPECT_EQ(readNames[2], "kept element");
    const auto* replaced = static_cast<const BScriptParser::VariableStringArray*>(parser.GetVariable(texts));
    EXPECT_EQ(replaced->cells[1].pool(), engine.GetScriptPool()) << "the new elements use the script pool";
    // The audio thread is stopped before the counter is read, so no block can add to it after the
    // check.
    audio.Stop();
    EXPECT_EQ(badReads.load(), 0);

    // Names that name no array of the kind change nothing.
    EXPECT_FALSE(parser.setArrayValues("!names", {1}));
    EXPECT_FALSE(parser.setStringArrayValues("%values", names));
    EXPECT_FALSE(parser.setArrayValues("%missing", {1}));
    EXPECT_FALSE(parser.getArrayValues("%missing", read));
    EXPECT_FALSE(parser.getStringArrayValues("%values", readNames));
}

TEST_F(ScriptVariablesEngine, ArrayReplacementWithoutAudioRunsAtOnce)
{
    const int ints = parser.DeclareVar("%v", 4, 2, false);
    // No audio thread is running to take a job from the queue, so the swap has to be done by the
    // time this call returns. The read right after it must already give 4.
    EXPECT_TRUE(parser.setArrayValues("%v", {3, 4}));
    int value = 0;
    EXPECT_TRUE(parser.GetVariableValue(ints, 1, value));
    EXPECT_EQ(value, 4);
}

} // namespace

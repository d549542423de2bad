// Declarations on a script of a real engine: the variables each form makes, array sizes and
// initializer lists, the refusals, UI controls with their statement and limits, and that every
// size, initializer and argument node a declaration consumes or refuses is freed exactly once.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"

#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using P = BScriptParser;
using CB = MPrsCallback;

// Runs of the counting destructors below, shared by both node types and by all tests here.
// SetUpInstrument zeroes it, and a test zeroes it again before a measured call, because nodes
// freed by earlier declarations would otherwise be counted too.
int g_destroyed = 0;

// Stands in for a grammar node where a test has to see it die. The parser deletes it through the
// base type, which works because the base destructor is virtual. A leaked node leaves the count
// too low and a node freed twice makes it too high, so comparing for equality catches both.
struct CountedExpression : MPrsExpression {
    ~CountedExpression() override { ++g_destroyed; }
};
struct CountedReal : MPrsRealExpr {
    ~CountedReal() override { ++g_destroyed; }
};

// The init callback of an instrument script (program 0, slot 2), compiling the line before 21:
// a declaration's rule ends on its newline, after which the scanner counts line 21.
class ScriptDeclarations : public tessora::test::OneInstrumentEngineTest {
protected:
    // The false given to BeginParse selects a parse that really builds, in contrast to the
    // syntax-only true in the last entry-point test. The callback kind has to be init, since
    // declarations in another callback are refused.
    void SetUpInstrument() override
    {
        parser = std::make_unique<BScriptParser>(engine.get());
        parser->SetEnvironment(0, 2);
        parser->BeginParse(false);
        parser->SetCurrentLine(21);
        parser->SetCurrentCallbackKind(CB::kInit);
        g_destroyed = 0;
    }
    // The parser was built on the engine's raw pointer, so it goes here, in the hook. Left to the
    // unique_ptr, it would live until the fixture object itself is destroyed, after gtest's
    // TearDown.
    void TearDownInstrument() override
    {
        parser->DiscardParse();
        parser.reset();
    }

    // The new node is put on the parser's node list, and the returned pointer owns nothing. The
    // declaration that receives it takes it off that list and frees it, or moves it into a
    // statement, so a test must not delete it.
    MPrsExpression* Int(int value)
    {
        auto* e = new CountedExpression();
        e->kind = MPrsExpression::kConstant;
        e->value = value;
        parser->AppendNode(e);
        return e;
    }
    // A value that is not constant, used to provoke the refusals of sizes and initializers. The id
    // is the one DeclareVar returned for an existing variable.
    MPrsExpression* Var(int id)
    {
        auto* e = new CountedExpression();
        e->kind = P::kExprVariable;
        e->value = id;
        parser->AppendNode(e);
        return e;
    }
    // An initializer list as the grammar builds it.
    MPrsExpression* Ints(std::initializer_list<int> values)
    {
        // Appending to null starts the list, so an empty set of values yields null, the same as a
        // declaration written without an initializer. The append adds no counted node of its own:
        // Ints({12, 13}) accounts for exactly two destructions.
        MPrsExpression* list = nullptr;
        for (int v : values)
            list = MPrsAppendExpression(parser.get(), list, Int(v));
        return list;
    }
    // The counterpart of Int for the real declarations. Real nodes keep their number in another
    // field, constant, and have their own kind enumeration.
    MPrsRealExpr* Real(double value)
    {
        auto* r = new CountedReal();
        r->kind = MPrsRealExpr::kConstant;
        r->constant = value;
        parser->AppendNode(r);
        return r;
    }
    MPrsRealExpr* Reals(std::initializer_list<double> values)
    {
        MPrsRealExpr* list = nullptr;
        for (double v : values)
            list = MPrsAppendRealExpression(parser.get(), list, Real(v));
        return list;
    }
    // Tests for absence compare the result with null, so the id that LookupVariable gives for an
    // undeclared name has to come out of GetVariable as null.
    P::VariableBase* Find(const char* name) const { return parser->GetVariable(parser->LookupVariable(name)); }
    std::vector<int> Cells(const char* name) const
    {
        std::vector<int> cells;
        parser->getArrayValues(name, cells);
        return cells;
    }
    // The latest error, not a collection: tests declare twice without clearing and expect the
    // second message alone. GetFirstErrorText gives the earliest one instead.
    std::string Errors() const { return parser->GetErrorText(); }
    P::UIControl* Control(const char* name) const { return parser->getControlById(parser->LookupVariable(name)); }

    std::unique_ptr<BScriptParser> parser;
};

// ---- integer family -----------------------------------------------------------------------------

TEST_F(ScriptDeclarations, EachIntegerFormDeclaresItsKind)
{
    parser->MakeStatementDecl("$counter", 105, nullptr, Ints({4}));
    parser->MakeStatementDecl("$plain", 105, nullptr, nullptr);
    parser->MakeStatementDecl("$voice", 112, nullptr, Ints({9}));
    // A constant takes the first value, 12. The surplus 13 raises no error, but its node still has
    // to be freed.
    parser->MakeStatementDecl("$LIMIT", 99, nullptr, Ints({12, 13}));
    parser->MakeStatementDecl("@title", 115, nullptr, nullptr);
    parser->MakeStatementDecl("!names", 83, Int(3), nullptr);
    EXPECT_EQ(parser->GetNumErrors(), 0) << Errors();
    // One node for $counter, one for $voice, two for $LIMIT and the size of !names make five.
    EXPECT_EQ(g_destroyed, 5) << "every size and initializer node is consumed";
    EXPECT_TRUE(parser->IsNodeListEmpty());

    struct Row {
        const char* name;
        int kind;
        int value; // integers and constants
    };
    const Row rows[] = {{"$counter", 0, 4}, {"$plain", 0, 0}, {"$voice", 3, 0}, {"$LIMIT", 28, 12},
                        {"@title", 6, 0},   {"!names", 7, 0}};
    for (const Row& row : rows) {
        const P::VariableBase* v = Find(row.name);
        ASSERT_NE(v, nullptr) << row.name;
        EXPECT_EQ(v->kind, row.kind) << row.name;
        // The cast fits just these two kinds. The other variables have types of their own, such as
        // the polyphonic one, which keeps its 9 in initialValue and is checked separately below.
        if (row.kind == 0 || row.kind == 28) {
            EXPECT_EQ(static_cast<const P::Variable*>(v)->value, row.value) << row.name;
        }
    }
    EXPECT_EQ(static_cast<const P::VariablePoly*>(Find("$voice"))->initialValue, 9);
    EXPECT_EQ(static_cast<const P::VariableStringArray*>(Find("!names"))->cells.size(), 3u);
    // A declared constant folds where it is used.
    MPrsExpression* use = parser->MakeFromID("$limit", nullptr, false);
    // The name was declared as "$LIMIT" and used as "$limit", so this also shows that lookup
    // ignores case. The use yields a plain constant node with the value 12 instead of a reference
    // to the variable.
    EXPECT_EQ(use->kind, MPrsExpression::kConstant);
    EXPECT_EQ(use->value, 12);
}

TEST_F(ScriptDeclarations, ArrayInitializersFillInOrderAndTheLastValueRepeats)
{
    struct Row {
        const char* name;
        int size;
        std::vector<int> initializers;
        std::vector<int> cells;
        bool warns;
    };
    const std::vector<Row> rows = {
        {"%five", 5, {1, 2}, {1, 2, 2, 2, 2}, false},
        {"%bare", 3, {}, {0, 0, 0}, false},
        {"%over", 2, {1, 2, 3}, {1, 2}, true},
        {"%wide", 128, {-1}, std::vector<int>(128, -1), false},
        {"%exact", 3, {7, 8, 9}, {7, 8, 9}, false},
    };
    for (const Row& row : rows) {
        // Both the error count and the first warning outlast a declaration. Without clearing, the
        // warning of %over would still be reported for %wide and %exact.
        parser->ClearMessages();
        g_destroyed = 0;
        MPrsExpression* list = nullptr;
        for (int v : row.initializers)
            list = MPrsAppendExpression(parser.get(), list, Int(v));
        parser->MakeStatementDecl(row.name, 97, Int(row.size), list);
        EXPECT_EQ(Cells(row.name), row.cells) << row.name;
        // The added one is the size node. For %over that makes 3 + 1 = 4, so the initializer that
        // is ignored is freed like those that are stored.
        EXPECT_EQ(g_destroyed, static_cast<int>(row.initializers.size()) + 1) << row.name;
        EXPECT_EQ(parser->GetNumErrors(), 0) << row.name;
        // The two line numbers differ on purpose: the prefix carries the scanner's current line,
        // 21, while the message text names the line of the declaration, one less, 20.
        const std::string warning =
            row.warns ? "WARNING (line 21): SCRIPT WARNING: too many array initializers (will be ignored)! Line: 20, Program: 0"
                      : "";
        EXPECT_EQ(parser->GetFirstWarningText(), warning) << row.name;
    }
    EXPECT_TRUE(parser->IsNodeListEmpty());
}

TEST_F(ScriptDeclarations, TheTooManyWarningComesOncePerDeclaration)
{
    int warnings = 0;
    // The sink is a plain function pointer, so the lambda captures nothing and reaches the counter
    // through the context argument. Filtering on type and text keeps other messages out of the
    // count.
    parser->SetDebugMessageSink(
        [](void* context, const BScriptParser&, int type, int, const char* text) {
            if (type == 3 && std::string(text).find("too many array initializers") != std::string::npos)
                ++*static_cast<int*>(context);
        },
        &warnings);
    // Three of the five values are surplus, yet one warning is expected. The real array below adds
    // exactly one more, which makes two.
    parser->MakeStatementDecl("%two", 97, Int(2), Ints({1, 2, 3, 4, 5}));
    EXPECT_EQ(warnings, 1);
    parser->MakeStatementRealDecl("?two", 65, Int(1), Reals({1.0, 2.0, 3.0}));
    EXPECT_EQ(warnings, 2);
    // Without warnings the declaration is made all the same.
    parser->SetLogSwitch(P::kLogWarning, false);
    // With warnings switched off the sink is not called, so the count stays at two, while the
    // array still gets its single cell from the first value.
    parser->MakeStatementDecl("%quiet", 97, Int(1), Ints({1, 2}));
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(Cells("%quiet"), std::vector<int>{1});
}

TEST_F(ScriptDeclarations, ArraySizesOutsideTheLimitsAreClamped)
{
    // A bad size is an error but not a refusal: the array exists afterwards with the nearest
    // permitted size, here one cell.
    parser->MakeStatementDecl("%none", 97, Int(0), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 21): array must have at least 1 cell");
    EXPECT_EQ(Cells("%none").size(), 1u);
    // One more than the limit. The array gets 1000000 cells, and the 3 found in the last one shows
    // that the initializer is repeated up to the clamped size.
    parser->MakeStatementDecl("%huge", 97, Int(1000001), Ints({3}));
    EXPECT_EQ(Errors(), "ERROR (line 21): array variables may not have more than 1000000 cells");
    const std::vector<int> huge = Cells("%huge");
    // This has to be an ASSERT, because calling back() on an empty vector would be undefined.
    ASSERT_EQ(huge.size(), 1000000u);
    EXPECT_EQ(huge.back(), 3);
    parser->MakeStatementDecl("!negative", 83, Int(-4), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 21): array must have at least 1 cell");
}

TEST_F(ScriptDeclarations, RefusedDeclarationsDeclareNothingAndFreeTheirNodes)
{
    // Serves two purposes: its id feeds Var with something that is not constant, and its name is
    // the one the "twice" row declares again in upper case.
    const int existing = parser->DeclareVar("$existing", 0, 0, false);
    struct Row {
        const char* what;
        int callback;
        const char* name;
        int code;
        bool constantSize;
        bool constantInitializer;
        const char* message;
    };
    const Row rows[] = {
        {"in note", CB::kNote, "%a", 97, true, true, "variables may only be declared inside an init callback!"},
        {"in a function", CB::kFunction, "$f", 105, true, true, "variables may only be declared inside an init callback!"},
        {"variable size", CB::kInit, "%b", 97, false, true, "constant value expected for array size!"},
        {"variable initializer", CB::kInit, "%c", 97, true, false, "constant value(s) expected for variable initializer(s)!"},
        {"twice", CB::kInit, "$EXISTING", 105, true, true, "variable \"$EXISTING\" has been declared already"},
        {"built-in variable", CB::kInit, "$EVENT_NOTE", 105, true, true, "built-in variable \"$EVENT_NOTE\" cannot be declared"},
        {"built-in array", CB::kInit, "%CC", 97, true, true, "built-in variable \"%CC\" cannot be declared"},
        {"built-in constant", CB::kInit, "$ALL_GROUPS", 99, true, true, "built-in variable \"$ALL_GROUPS\" cannot be declared"},
    };
    for (const Row& row : rows) {
        g_destroyed = 0;
        const int before = parser->GetNumVariables();
        // The kind stays set after the loop, which is why it is chosen anew for each row and again
        // before the real declarations below.
        parser->SetCurrentCallbackKind(row.callback);
        MPrsExpression* size = row.code == 97 ? (row.constantSize ? Int(4) : Var(existing)) : nullptr;
        // The first initializer is constant in all rows. In the "variable initializer" row the
        // offending node comes second, so a check that looked at the head of the list alone would
        // miss it.
        MPrsExpression* initializers = MPrsAppendExpression(parser.get(), Int(1), row.constantInitializer ? Int(2) : Var(existing));
        parser->MakeStatementDecl(row.name, row.code, size, initializers);
        EXPECT_EQ(Errors(), std::string("ERROR (line 21): ") + row.message) << row.what;
        EXPECT_EQ(parser->GetNumVariables(), before) << row.what;
        // Two initializers, plus the size for the array rows, make three. A refused declaration
        // therefore frees what it was given just as a successful one does.
        EXPECT_EQ(g_destroyed, size != nullptr ? 3 : 2) << row.what;
        EXPECT_TRUE(parser->IsNodeListEmpty()) << row.what;
    }
    parser->SetCurrentCallbackKind(CB::kNote);
    parser->MakeStatementRealDecl("~r", 102, nullptr, Reals({1.0}));
    EXPECT_EQ(Errors(), "ERROR (line 21): variables may only be declared inside an init callback!");
    parser->SetCurrentCallbackKind(CB::kInit);
    // Built by hand because Real makes constants only. It is not a counted node's value that is
    // refused here but its kind, kVariable.
    auto* variable = new CountedReal();
    variable->kind = MPrsRealExpr::kVariable;
    variable->varId = existing;
    parser->AppendNode(variable);
    g_destroyed = 0;
    parser->MakeStatementRealDecl("~r", 102, nullptr, MPrsAppendRealExpression(parser.get(), Real(1.0), variable));
    EXPECT_EQ(Errors(), "ERROR (line 21): constant value(s) expected for variable initializer(s)!");
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_TRUE(parser->IsNodeListEmpty());
    EXPECT_EQ(Find("~r"), nullptr);
}

// ---- real family --------------------------------------------------------------------------------

TEST_F(ScriptDeclarations, RealFormsAndTheConstantWithoutValue)
{
    parser->MakeStatementRealDecl("~gain", 102, nullptr, Reals({0.25}));
    parser->MakeStatementRealDecl("~zero", 102, nullptr, nullptr);
    parser->MakeStatementRealDecl("~PI2", 99, nullptr, Reals({6.5, 1.0}));
    // A constant without a value is accepted, but becomes an ordinary real variable: kind 1 with
    // 0.0, not kind 29 like ~PI2.
    parser->MakeStatementRealDecl("~UNSET", 99, nullptr, nullptr);
    parser->MakeStatementRealDecl("?curve", 65, Int(4), Reals({0.5, -1.5}));
    parser->MakeStatementRealDecl("?flat", 65, Int(2), nullptr);
    EXPECT_EQ(parser->GetNumErrors(), 0) << Errors();
    EXPECT_TRUE(parser->IsNodeListEmpty());

    struct Row {
        const char* name;
        int kind;
        double value;
    };
    const Row rows[] = {{"~gain", 1, 0.25}, {"~zero", 1, 0.0}, {"~PI2", 29, 6.5}, {"~UNSET", 1, 0.0}};
    for (const Row& row : rows) {
        const P::VariableBase* v = Find(row.name);
        ASSERT_NE(v, nullptr) << row.name;
        EXPECT_EQ(v->kind, row.kind) << row.name;
        EXPECT_EQ(static_cast<const P::VariableReal*>(v)->value, row.value) << row.name;
    }
    const auto& curve = static_cast<const P::VariableRealArray*>(Find("?curve"))->cells;
    // The numbers in this test are exact in binary, so comparing with == is sound. Two
    // initializers for four cells give 0.5, -1.5 and then -1.5 twice more.
    EXPECT_EQ(std::vector<double>(curve.begin(), curve.end()), (std::vector<double>{0.5, -1.5, -1.5, -1.5}));
    const auto& flat = static_cast<const P::VariableRealArray*>(Find("?flat"))->cells;
    EXPECT_EQ(std::vector<double>(flat.begin(), flat.end()), (std::vector<double>{0.0, 0.0}));
}

// ---- UI controls --------------------------------------------------------------------------------

TEST_F(ScriptDeclarations, ControlCodesMakeTheirTypesAndOneInitStatement)
{
    struct Row {
        int code;
        const char* name;
        int type;
    };
    // These codes are a separate set from those of the plain declarations, though numbers recur:
    // 97 makes an array there and type 12 here, 83 a string array there and type 17 here.
    const Row rows[] = {
        {98, "$button", 10}, {119, "$wave", 11},  {97, "$table3d", 12}, {109, "$menu", 13}, {107, "$knob", 14},
        {75, "$edit", 15},   {84, "%tab", 16},    {83, "$slider", 17},  {87, "$switch", 18}, {120, "@text", 19},
        {102, "$file", 20},  {88, "?pad", 21},    {68, "$mouse", 22},   {112, "$panel", 23}, {80, "$label", 25},
        {76, "$meter", 26},
    };
    for (const Row& row : rows) {
        g_destroyed = 0;
        MPrsExpression* a1 = Int(1);
        MPrsExpression* a2 = Int(2);
        MPrsExpression* a3 = Int(3);
        const bool sized = row.type == 16 || row.type == 21;
        MPrsStatement* s = parser->MakeStatementUIControlDecl(row.name, sized ? Int(4) : nullptr, row.code, a1, a2, a3);
        ASSERT_NE(s, nullptr) << row.name;
        EXPECT_EQ(s->kind, 4u);
        EXPECT_EQ(s->line, 21u);
        EXPECT_EQ(s->varId, parser->LookupVariable(row.name)) << row.name;
        // The statement takes over the very nodes it was given, so they must still be alive. That
        // is why the count below covers the size alone, and is zero for controls without one.
        EXPECT_EQ(s->op1, a1);
        EXPECT_EQ(s->op2, a2);
        EXPECT_EQ(s->op3, a3);
        EXPECT_EQ(g_destroyed, sized ? 1 : 0) << "the size node is consumed";
        const P::VariableBase* v = Find(row.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->kind, row.type) << row.name;
        const P::UIControl* control = Control(row.name);
        ASSERT_NE(control, nullptr) << row.name;
        EXPECT_EQ(control->type, row.type);
        // The control's own name leaves out the leading type character, whereas the variable is
        // looked up with it.
        EXPECT_EQ(control->name, row.name + 1);
    }
    EXPECT_EQ(parser->GetNumErrors(), 0) << Errors();
    EXPECT_EQ(static_cast<const P::UITableControl*>(Control("%tab"))->columns, 4);
    EXPECT_EQ(static_cast<const P::UIXYControl*>(Control("?pad"))->count, 4);
}

TEST_F(ScriptDeclarations, ControlSizesAndNames)
{
    struct Row {
        const char* name;
        int code;
        int size;
        int stored; // columns or cursor values
        const char* message;
    };
    // Table sizes are clamped to the nearer limit, 1 to 2 and 200 to 128. The XY pad differs: 40
    // is over its maximum of 32 but falls back to 2, not to 32. A pad size of 1 is accepted as it
    // is.
    const Row rows[] = {
        {"%small", 84, 1, 2, "UI table size must be >= 2 !!"},
        {"%large", 84, 200, 128, "UI table size must be <= 128 !!"},
        {"?pad", 88, 40, 2, "The maximum size of the XY-Pad array is 32 !!"},
        {"?one", 88, 1, 1, nullptr},
    };
    for (const Row& row : rows) {
        parser->ClearMessages();
        // A wrong size reports an error and still yields a statement, so a null result cannot be
        // used to detect it.
        ASSERT_NE(parser->MakeStatementUIControlDecl(row.name, Int(row.size), row.code, nullptr, nullptr, nullptr), nullptr);
        const P::UIControl* control = Control(row.name);
        ASSERT_NE(control, nullptr);
        const int stored = row.code == 84 ? static_cast<const P::UITableControl*>(control)->columns
                                          : static_cast<const P::UIXYControl*>(control)->count;
        EXPECT_EQ(stored, row.stored) << row.name;
        EXPECT_EQ(Errors(), row.message != nullptr ? std::string("ERROR (line 21): ") + row.message : std::string());
    }

    // A name of one character is no control; a "/" becomes "_" in the variable's name.
    g_destroyed = 0;
    EXPECT_EQ(parser->MakeStatementUIControlDecl("$", Int(3), 107, Int(0), Int(1), Int(2)), nullptr);
    EXPECT_EQ(g_destroyed, 4);
    MPrsStatement* slashed = parser->MakeStatementUIControlDecl("$a/b", nullptr, 107, nullptr, nullptr, nullptr);
    ASSERT_NE(slashed, nullptr);
    EXPECT_EQ(slashed->varId, parser->LookupVariable("$a_b"));
    // Unknown codes build nothing.
    EXPECT_EQ(parser->MakeStatementUIControlDecl("$odd", nullptr, 1, Int(0), nullptr, nullptr), nullptr);
    EXPECT_EQ(Find("$odd"), nullptr);
    // A name declared already.
    parser->ClearMessages();
    g_destroyed = 0;
    // "$A/B" becomes "$A_B", which equals the existing "$a_b" when case is ignored. The clash
    // shows up only if the name is compared after the slash has been replaced.
    EXPECT_EQ(parser->MakeStatementUIControlDecl("$A/B", nullptr, 98, Int(0), nullptr, nullptr), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 21): variable name already declared!");
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ScriptDeclarations, ControlLimits)
{
    char name[32];
    for (int i = 0; i < 512; ++i) {
        std::snprintf(name, sizeof name, "$knob%d", i);
        ASSERT_NE(parser->MakeStatementUIControlDecl(name, nullptr, 107, nullptr, nullptr, nullptr), nullptr) << i;
    }
    g_destroyed = 0;
    EXPECT_EQ(parser->MakeStatementUIControlDecl("$knob512", nullptr, 107, Int(0), Int(1), Int(2)), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 21): too many controls of this type!");
    EXPECT_EQ(g_destroyed, 3);
    // The limit is kept per type: with 512 controls of code 107 in place, a control of another
    // type is still accepted.
    EXPECT_NE(parser->MakeStatementUIControlDecl("$slider", nullptr, 83, nullptr, nullptr, nullptr), nullptr);

    for (int i = 0; i < 3; ++i) {
        std::snprintf(name, sizeof name, "$file%d", i);
        ASSERT_NE(parser->MakeStatementUIControlDecl(name, nullptr, 102, nullptr, nullptr, nullptr), nullptr);
    }
    parser->ClearMessages();
    EXPECT_EQ(parser->MakeStatementUIControlDecl("$file3", nullptr, 102, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 21): Only up to three ui_file_selector control are allowed per script!");
    EXPECT_EQ(Find("$file3"), nullptr);
    EXPECT_NE(parser->MakeStatementUIControlDecl("$after", nullptr, 98, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ScriptDeclarations, ControlsOutsideInitAreRefused)
{
    parser->SetCurrentCallbackKind(CB::kNote);
    g_destroyed = 0;
    EXPECT_EQ(parser->MakeStatementUIControlDecl("$knob", Int(1), 107, Int(0), Int(1), Int(2)), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 21): UI controls may only be declared inside an init callback!");
    // The size and the three arguments. No statement exists to take the arguments over, so the
    // refusal has to free them as well.
    EXPECT_EQ(g_destroyed, 4);
    EXPECT_EQ(Find("$knob"), nullptr);
}

// ---- entry points -------------------------------------------------------------------------------

TEST_F(ScriptDeclarations, EntryPointsBuildNothingInSyntaxOnlyMode)
{
    char name[] = "$x";
    // Null is the normal result of a plain declaration and says nothing about success, so the
    // variable itself is looked up next.
    EXPECT_EQ(MPrsMakeStatementDecl(parser.get(), 105, name, nullptr, nullptr), nullptr) << "declarations give null";
    EXPECT_NE(Find("$x"), nullptr);
    char control[] = "$k";
    EXPECT_NE(MPrsMakeStatementUIControlDecl(parser.get(), 107, control, nullptr, nullptr, nullptr, nullptr), nullptr);

    parser->BeginParse(true);
    // Init is set again so that the nulls below come from the syntax-only mode and not from the
    // refusal outside init.
    parser->SetCurrentCallbackKind(CB::kInit);
    char other[] = "$y";
    EXPECT_EQ(MPrsMakeStatementDecl(parser.get(), 105, other, nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementRealDecl(parser.get(), 102, other, nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementUIControlDecl(parser.get(), 107, other, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Find("$y"), nullptr);
}

} // namespace

// ---- through the compiler -----------------------------------------------------------------------

namespace {

TEST_F(ScriptDeclarations, CompiledDeclarations)
{
    const char* text = "on init\n"
                       "  declare %five[5] := (1, 2)\n"
                       "  declare %two[2] := (1, 2, 3)\n"
                       "  declare const $N := 2 * 3\n"
                       "  declare ?curve[3] := (0.5, 1.5)\n"
                       "  declare ui_knob $k(0, 100, 1)\n"
                       "  declare ui_table %tab[200](2, 2, 100)\n"
                       "end on\n"
                       "on note\n"
                       "  declare $late\n"
                       "end on\n";
    // Zero does not mean the script is free of errors: both deliberate ones are found in the
    // messages afterwards.
    ASSERT_EQ(parser->ReadScript(text, false, false), 0);
    EXPECT_EQ(Cells("%five"), (std::vector<int>{1, 2, 2, 2, 2}));
    EXPECT_EQ(Cells("%two"), (std::vector<int>{1, 2}));
    EXPECT_NE(parser->GetFirstWarningText().find("too many array initializers (will be ignored)! Line: 3, Program: 0"),
              std::string::npos)
        << parser->GetFirstWarningText();
    ASSERT_NE(Find("$N"), nullptr);
    EXPECT_EQ(static_cast<const P::Variable*>(Find("$N"))->value, 6);
    ASSERT_NE(Find("?curve"), nullptr) << parser->GetFirstErrorText();
    const auto& curve = static_cast<const P::VariableRealArray*>(Find("?curve"))->cells;
    EXPECT_EQ(std::vector<double>(curve.begin(), curve.end()), (std::vector<double>{0.5, 1.5, 1.5}));
    ASSERT_NE(Control("%tab"), nullptr);
    EXPECT_EQ(static_cast<const P::UITableControl*>(Control("%tab"))->columns, 128);

    // The table comes before $late in the text, so its message is the first error, and the refusal
    // in the note callback is the latest one.
    EXPECT_NE(parser->GetFirstErrorText().find("UI table size must be <= 128 !!"), std::string::npos)
        << parser->GetFirstErrorText();
    EXPECT_NE(parser->GetErrorText().find("variables may only be declared inside an init callback!"), std::string::npos)
        << parser->GetErrorText();
    EXPECT_EQ(Find("$late"), nullptr);

    // The control declarations are the init callback's statements, in order.
    const MPrsCallback* init = parser->GetFirstCallback(CB::kInit);
    ASSERT_NE(init, nullptr);
    // The body is a linked list. The four plain declarations before the controls leave no
    // statement, so it starts with the knob, goes on to the table and ends there.
    const MPrsStatement* knob = init->body;
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->kind, 4u);
    EXPECT_EQ(knob->varId, parser->LookupVariable("$k"));
    ASSERT_NE(knob->op2, nullptr);
    EXPECT_EQ(knob->op2->value, 100);
    ASSERT_NE(knob->next, nullptr);
    EXPECT_EQ(knob->next->varId, parser->LookupVariable("%tab"));
    EXPECT_EQ(knob->next->op3->value, 100);
    EXPECT_EQ(knob->next->next, nullptr);
}

} // namespace

// The statement builders on a script of a real engine: the kinds and operand slots the
// interpreter dispatches on, the refusals by callback and kind of script, the watch messages
// after assignments, control flow and case branches, the compile-time statements, and that the
// operands of every refused statement are freed exactly once.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/VariableWatchingRegister.h"

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "ScriptTrees.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using P = BScriptParser;
using CB = MPrsCallback;

// Global because the destructors that count have no way to reach the fixture. Tests set it back to
// zero just before the step they measure, so operands freed earlier do not blur the count.
int g_destroyed = 0;

// Operands whose destruction is counted: a refused operand must go exactly once.
struct CountedExpression : MPrsExpression {
    // The override matters: the parser deletes nodes through their base type, and the virtual
    // destructor is what brings such a delete here.
    ~CountedExpression() override { ++g_destroyed; }
};
struct CountedStatement : MPrsStatement {
    ~CountedStatement() override { ++g_destroyed; }
};
struct CountedString : MPrsStringExpr {
    ~CountedString() override { ++g_destroyed; }
};
struct CountedReal : MPrsRealExpr {
    ~CountedReal() override { ++g_destroyed; }
};

// An instrument script in slot 1 of program 0, compiling line 12 of a note callback.
class ScriptStatementBuilders : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        parser = std::make_unique<BScriptParser>(engine.get());
        parser->SetEnvironment(0, 1);
        parser->BeginParse(false);
        parser->SetCurrentLine(12);
        parser->SetCurrentCallbackKind(CB::kNote);
        g_destroyed = 0;
    }
    void TearDownInstrument() override
    {
        // Drops the nodes that are still held, while the parser is alive to do it; a test may
        // therefore end with built trees that it never freed.
        parser->DiscardParse();
        parser.reset();
    }

    // The node is put on the parser's node list, as the grammar's operands are. A builder then
    // takes it into a statement or frees it, so a test must not delete it, nor use the pointer
    // after a refusal.
    MPrsExpression* Int(int value)
    {
        auto* e = new CountedExpression();
        e->kind = MPrsExpression::kConstant;
        e->value = value;
        parser->AppendNode(e);
        return e;
    }
    // A non-constant operand: a read of the variable.
    MPrsExpression* Var(int id)
    {
        auto* e = new CountedExpression();
        e->kind = P::kExprVariable;
        e->value = id;
        parser->AppendNode(e);
        return e;
    }
    MPrsStringExpr* Text(const char* text)
    {
        auto* s = new CountedString();
        s->kind = MPrsStringExpr::kLiteral;
        s->SetText(text);
        parser->AppendNode(s);
        return s;
    }
    MPrsRealExpr* Real(double value)
    {
        auto* r = new CountedReal();
        r->kind = MPrsRealExpr::kConstant;
        r->constant = value;
        parser->AppendNode(r);
        return r;
    }
    // A stand-alone statement to serve as a body. Kind 69 is what the exit form builds, so it
    // needs no operands.
    MPrsStatement* Body()
    {
        auto* s = new CountedStatement();
        s->kind = 69;
        parser->AppendNode(s);
        return s;
    }
    // The meaning of value depends on the kind: the tests pass a constant's value, an array's
    // size, or for a reference the position of its target among the user variables. The result is
    // the variable's id, which statements carry in varId.
    int Declare(const char* name, int kind, int value = 0) { return parser->DeclareVar(name, kind, value, true); }
    // This is the text of the latest error, not a collection: the refusal loops compare it whole
    // after each row without clearing anything between rows.
    std::string Errors() const { return parser->GetErrorText(); }
    // Searches for a part of the latest error, so callers can leave out the line prefix.
    bool Refused(const char* message) const { return Errors().find(message) != std::string::npos; }
    void Debugger(bool attached)
    {
        // The flag is captured by value, because the engine keeps the function and calls it after
        // this method has returned.
        engine->scriptDebugging.isDebugging = [attached] { return attached; };
    }

    // Held by pointer so that it can be made once the engine exists and destroyed in the teardown
    // step.
    std::unique_ptr<BScriptParser> parser;
};

// ---- the general builder ------------------------------------------------------------------------

struct FormRow {
    const char* name;
    // The statement code that the grammar passes. Codes and kinds are numbered separately: code 45
    // builds kind 67, and code 119 builds kind 79 while code 79 is a different statement.
    int code;
    int callback;
    // Selects a multi script, which the test sets up by passing -1 as the program.
    bool multi;
    unsigned kind;       // 0: refused
    const char* message; // the refusal
};

// The fixture is already a GoogleTest test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second test base.
class ScriptStatementForms : public ScriptStatementBuilders, public ::testing::WithParamInterface<FormRow> {};

TEST_P(ScriptStatementForms, KindOrRefusalByCallbackAndScript)
{
    const FormRow& row = GetParam();
    parser->SetEnvironment(row.multi ? -1 : 0, 1);
    parser->SetCurrentCallbackKind(row.callback);
    // Both operands are supplied even to forms that take one or none, so that a refusal has two
    // nodes to free whatever the form.
    MPrsExpression* e1 = Int(1);
    MPrsExpression* e2 = Int(2);
    MPrsStatement* s = parser->MakeStatement(row.code, nullptr, e1, e2);
    if (row.kind == 0) {
        EXPECT_EQ(s, nullptr);
        // The whole text is compared, which also pins the line number and shows that no other
        // message replaced the expected one.
        EXPECT_EQ(Errors(), std::string("ERROR (line 12): ") + row.message);
        EXPECT_EQ(g_destroyed, 2) << "both operands freed";
        // Destroying the operands is not enough: they must also leave the node list, or the later
        // discard would meet freed nodes.
        EXPECT_TRUE(parser->IsNodeListEmpty());
        return;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, row.kind);
    EXPECT_EQ(s->line, 12u);
    // None of the forms in this table names a variable, and -1 marks that.
    EXPECT_EQ(s->varId, -1);
    EXPECT_EQ(parser->GetNumErrors(), 0) << Errors();
}

constexpr int kInit = CB::kInit;
constexpr int kNote = CB::kNote;

// Rows of one code show which condition decides. Code 112 is refused in a multi script even from a
// UI control callback, refused in init of an instrument script, and accepted as kind 98 in the
// persistence callback. A function body counts as a callback of its own: wait and exit are
// accepted there, change_note is not.
INSTANTIATE_TEST_SUITE_P(
    Restrictions, ScriptStatementForms,
    ::testing::Values(
        FormRow{"IgnoreEventInInit", 45, kInit, false, 0, "ignore_event is not allowed in this callback type!"},
        FormRow{"IgnoreEventInRelease", 45, CB::kRelease, false, 67, nullptr},
        FormRow{"SetControllerMulti", 46, CB::kUIControl, true, 0, "set_controller() is not allowed in a multi script!"},
        FormRow{"SetController", 46, CB::kController, false, 92, nullptr},
        FormRow{"WaitAsyncInInit", 57, kInit, false, 0, "wait_async is not allowed in an init callback!"},
        FormRow{"IgnoreControllerInNote", 59, kNote, false, 0, "ignore_controller is not allowed in this callback type!"},
        FormRow{"IgnoreControllerMulti", 59, CB::kPolyAt, true, 0, "ignore_controller is not allowed in a multi script!"},
        FormRow{"IgnoreController", 59, CB::kPolyAt, false, 91, nullptr},
        FormRow{"AllowGroupInController", 64, CB::kController, false, 0, "allow_group is not allowed in this callback type!"},
        FormRow{"AllowGroup", 64, kNote, false, 65, nullptr},
        FormRow{"ChangeNoteInRelease", 78, CB::kRelease, false, 0, "change_note is only allowed in an on note callback!"},
        FormRow{"ChangeNoteInFunction", 78, CB::kFunction, false, 0, "change_note is only allowed in an on note callback!"},
        FormRow{"SetUIHeightPxInNote", 81, kNote, false, 0, "set_ui_height_px() is only allowed in the init callback!"},
        FormRow{"ResetEngineInstrument", 82, CB::kUIControl, false, 0, "reset_engine() is only allowed in a multi script!"},
        FormRow{"ResetEngineMultiInit", 82, kInit, true, 0, "reset_engine() is not allowed in this callback type!"},
        FormRow{"ResetEngineMulti", 82, CB::kUIControl, true, 97, nullptr},
        FormRow{"StopWaitInInit", 84, kInit, false, 0, "stop_wait is not allowed in an init callback!"},
        FormRow{"UnloadSlotInstrument", 85, CB::kUIControl, false, 0, "unload_slot() is only allowed in a multi script!"},
        FormRow{"ChangeVeloInRelease", 86, CB::kRelease, false, 0, "change_velo is only allowed in an on note callback!"},
        FormRow{"WaitTicksInInit", 87, kInit, false, 0, "wait_ticks is not allowed in an init callback!"},
        FormRow{"NoteOffInInit", 88, kInit, false, 0, "note_off is not allowed in an init callback!"},
        FormRow{"FsNavigateMulti", 90, CB::kUIControl, true, 0, "fs_navigate() is only allowed in an instrument script!"},
        FormRow{"FsNavigateInNote", 90, kNote, false, 0, "fs_navigate() is only allowed in an UI control callback!"},
        FormRow{"FsNavigateInPGS", 90, CB::kPGSChanged, false, 99, nullptr},
        FormRow{"MachineModeInRelease", 92, CB::kRelease, false, 0, "dont_use_machine_mode is not allowed in this callback type!"},
        FormRow{"ExitInInit", 101, kInit, false, 0, "exit is not allowed in an init callback!"},
        FormRow{"ExitInFunction", 101, CB::kFunction, false, 69, nullptr},
        FormRow{"IgnoreMidiInNote", 109, kNote, false, 0, "ignore_midi is not allowed in this callback type!"},
        FormRow{"IgnoreMidi", 109, CB::kMidiIn, true, 103, nullptr},
        FormRow{"SetNrpnMulti", 110, kNote, true, 0, "set_nrpn() is not allowed in a multi script!"},
        FormRow{"SkinOffsetMulti", 111, kInit, true, 0, "set_skin_offset() is not allowed in a multi script!"},
        FormRow{"PurgeGroupMulti", 112, CB::kUIControl, true, 0, "purge_group() is not allowed in a multi script!"},
        FormRow{"PurgeGroupInInit", 112, kInit, false, 0,
                "purge_group() is only allowed in an UI control or persistence_changed callback!"},
        FormRow{"PurgeGroupPersistence", 112, CB::kPersistenceChanged, false, 98, nullptr},
        FormRow{"SetUIHeightInNote", 113, kNote, false, 0, "set_ui_height() is only allowed in the init callback!"},
        FormRow{"SetUIHeight", 113, kInit, false, 112, nullptr},
        FormRow{"SetRpnMulti", 114, kNote, true, 0, "set_rpn() is not allowed in a multi script!"},
        FormRow{"WaitInInit", 119, kInit, false, 0, "wait is not allowed in an init callback!"},
        FormRow{"WaitInFunction", 119, CB::kFunction, false, 79, nullptr},
        FormRow{"CCDeliveryMulti", 121, kInit, true, 0, "cc_delivery_request() is only allowed in an instrument script!"},
        FormRow{"DisallowGroupInInit", 126, kInit, false, 0, "disallow_group is not allowed in this callback type!"},
        FormRow{"WillNeverTerminateInInit", 39, kInit, true, 102, nullptr},
        FormRow{"ResetTspTimer", 115, kInit, true, 116, nullptr},
        FormRow{"MfGetPrevAt", 120, kInit, true, 121, nullptr},
        FormRow{"MfGetBufferSize", 50, kNote, false, 149, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptStatementBuilders, OperandsGoToTheirSlots)
{
    struct Row {
        int code;
        unsigned kind;
        int op1;   // the constant in operand 1, 0 for none
        int op2;   // the same for operand 2
        // Kept and freed operands add up to two in each row, so an operand can neither leak nor be
        // stored and freed at once.
        int freed; // operands the form has no slot for
    };
    // Expression 1 holds 1, expression 2 holds 2.
    const Row rows[] = {
        {83, 83, 1, 2, 0},  // set_event_mark: 1, 2
        {119, 79, 2, 0, 1}, // wait: 2 as 1
        {57, 80, 2, 0, 1},  // wait_async
        {87, 81, 2, 0, 1},  // wait_ticks
        {64, 65, 1, 0, 1},  // allow_group: 1
        {101, 69, 0, 0, 2}, // exit: none
        {66, 118, 1, 0, 1}, // mf_get_next
        {89, 145, 1, 2, 0}, // mf_set_length
        {54, 143, 0, 0, 2}, // mf_reset
        {75, 144, 1, 0, 1}, // mf_set_pos
    };
    for (const Row& row : rows) {
        g_destroyed = 0;
        MPrsStatement* s = parser->MakeStatement(row.code, nullptr, Int(1), Int(2));
        ASSERT_NE(s, nullptr) << row.code;
        EXPECT_EQ(s->kind, row.kind) << row.code;
        // Zero can stand for an empty slot because neither constant is zero.
        EXPECT_EQ(s->op1 != nullptr ? s->op1->value : 0, row.op1) << row.code;
        EXPECT_EQ(s->op2 != nullptr ? s->op2->value : 0, row.op2) << row.code;
        // Unlike after a refusal, the statement exists here, and the operands it has no room for
        // must still be freed at once.
        EXPECT_EQ(g_destroyed, row.freed) << row.code;
    }
    EXPECT_EQ(parser->GetNumErrors(), 0) << Errors();
}

TEST_F(ScriptStatementBuilders, NoteOffMarksTheFormWithoutCallback)
{
    MPrsStatement* plain = parser->MakeStatement(88, nullptr, Int(5), nullptr);
    // The second expression only selects the variant: it ends up as low = 1 in the statement and
    // does not fill operand 2.
    MPrsStatement* noCallback = parser->MakeStatement(88, nullptr, Int(5), Int(1));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(noCallback, nullptr);
    EXPECT_EQ(plain->kind, 88u);
    EXPECT_EQ(plain->low, 0);
    EXPECT_EQ(noCallback->low, 1);
    EXPECT_EQ(noCallback->op1->value, 5);
    EXPECT_EQ(noCallback->op2, nullptr);
    EXPECT_EQ(g_destroyed, 1) << "the flag expression is not kept";
}

TEST_F(ScriptStatementBuilders, UnknownCodesBuildNothingSilentlyAndFreeTheirOperands)
{
    // These codes belong to no form of this builder. The result is null as for a refusal, but
    // without an error, so a null result alone does not mean that the script was wrong.
    for (int code : {108, 0, 40, 127}) {
        g_destroyed = 0;
        EXPECT_EQ(parser->MakeStatement(code, nullptr, Int(1), Int(2)), nullptr) << code;
        EXPECT_EQ(g_destroyed, 2) << code;
    }
    EXPECT_EQ(parser->GetNumErrors(), 0);
    EXPECT_TRUE(parser->IsNodeListEmpty());
}

TEST_F(ScriptStatementBuilders, CallsResolveTheFunctionAndAreRefusedInInit)
{
    MPrsCallback* function = parser->MakeFunctionDecl("tick");
    // The pointer returned by the finalizing step is the one kept, since the call is later
    // expected to resolve to exactly this object. The function is also appended before the first
    // call is built.
    function = parser->FinalizeFunctionDecl(function, nullptr);
    parser->AppendCallback(function);

    MPrsStatement* call = parser->MakeStatement(70, "tick", nullptr, nullptr);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->kind, 70u);
    EXPECT_EQ(call->calledFunction, function);

    // A name that matches no declared function yields no statement, rather than a call with an
    // empty target.
    EXPECT_EQ(parser->MakeStatement(70, "tock", nullptr, nullptr), nullptr);
    EXPECT_TRUE(Refused("called function was not declared!"));
    parser->SetCurrentCallbackKind(kInit);
    // The function does exist, so this refusal comes from the callback kind alone.
    EXPECT_EQ(parser->MakeStatement(70, "tick", nullptr, nullptr), nullptr);
    EXPECT_TRUE(Refused("function call is not allowed in an init callback!"));
}

TEST_F(ScriptStatementBuilders, ReadPersistentVarNamesAUserVariableInInit)
{
    parser->SetCurrentCallbackKind(kInit);
    const int id = Declare("$kept", script_var::kInteger);
    // The name is given in capitals on purpose: the lookup must still find the variable declared
    // as $kept.
    MPrsStatement* s = parser->MakeStatement(118, "$KEPT", nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 108u);
    EXPECT_EQ(s->varId, id);

    // A built-in variable is refused with the same message as an unknown name, because only the
    // script's own variables qualify here.
    EXPECT_EQ(parser->MakeStatement(118, "$EVENT_NOTE", nullptr, nullptr), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 12): variable \"$EVENT_NOTE\" was not declared");
    parser->SetCurrentCallbackKind(kNote);
    // The variable is still declared; only the callback has changed since the accepted call.
    EXPECT_EQ(parser->MakeStatement(118, "$kept", nullptr, nullptr), nullptr);
    EXPECT_TRUE(Refused("read_persistent_var() is not allowed in this callback type!"));
}

TEST_F(ScriptStatementBuilders, PersistenceMarksBuildNoStatement)
{
    parser->SetCurrentCallbackKind(kInit);
    Declare("$kept", script_var::kInteger);
    // Null is the normal result for codes 80 and 122. The test asks that no statement comes back
    // and that no node is left behind.
    EXPECT_EQ(parser->MakeStatement(80, "$kept", nullptr, nullptr), nullptr);
    EXPECT_EQ(parser->MakeStatement(122, "$kept", nullptr, nullptr), nullptr);
    EXPECT_TRUE(parser->IsNodeListEmpty());
}

// ---- assignments --------------------------------------------------------------------------------

TEST_F(ScriptStatementBuilders, AssignmentsAndTheirRelatives)
{
    // The variables are declared as if in init and used as if in a note callback, the order a real
    // script has.
    parser->SetCurrentCallbackKind(kInit);
    const int counter = Declare("$counter", script_var::kInteger);
    const int cells = Declare("%cells", script_var::kIntegerArray, 4);
    parser->SetCurrentCallbackKind(kNote);

    MPrsStatement* assign = parser->MakeAssignStatement(97, "$counter", nullptr, Int(7));
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->kind, 1u);
    EXPECT_EQ(assign->varId, counter);
    // Without an index the assigned value sits in operand 1. With an index, as in the next
    // statement, the index takes operand 1 and the value moves to operand 2, so code that reads
    // these slots must know which form it has.
    EXPECT_EQ(assign->op1->value, 7);
    EXPECT_EQ(assign->op2, nullptr);

    MPrsStatement* element = parser->MakeAssignStatement(97, "%CELLS", Int(2), Int(9));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->varId, cells) << "names are found without regard to case";
    EXPECT_EQ(element->op1->value, 2);
    EXPECT_EQ(element->op2->value, 9);

    // Increment and decrement have no value to store, so operand 1 stays empty for a plain
    // variable and holds the index for an array element.
    MPrsStatement* inc = parser->MakeAssignStatement(105, "$counter", nullptr, nullptr);
    ASSERT_NE(inc, nullptr);
    EXPECT_EQ(inc->kind, 76u);
    EXPECT_EQ(inc->op1, nullptr);
    MPrsStatement* dec = parser->MakeAssignStatement(100, "%cells", Int(3), nullptr);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->kind, 77u);
    EXPECT_EQ(dec->op1->value, 3);

    MPrsStatement* sort = parser->MakeAssignStatement(79, "%cells", nullptr, Int(1));
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->kind, 89u);
    // The array is sorted as a whole, so there is no index and the argument takes operand 1.
    EXPECT_EQ(sort->op1->value, 1);
    MPrsStatement* ids = parser->MakeAssignStatement(69, "%cells", nullptr, nullptr);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->kind, 90u);
    EXPECT_EQ(parser->GetNumErrors(), 0) << Errors();

    // The entry point sends the five codes here.
    MPrsStatement* viaEntry = MPrsMakeStatement(parser.get(), 105, const_cast<char*>("$counter"), nullptr, nullptr);
    ASSERT_NE(viaEntry, nullptr);
    // Code 105 is an increment only on this path; MakeStatementBinary gives the same number
    // another meaning.
    EXPECT_EQ(viaEntry->kind, 76u);
}

TEST_F(ScriptStatementBuilders, AssignmentRefusals)
{
    parser->SetCurrentCallbackKind(kInit);
    Declare("$LIMIT", script_var::kIntegerConstant, 3);
    Declare("~ratio", script_var::kRealConstant, 1);
    Declare("%cells", script_var::kIntegerArray, 4);
    // The id is kept because the reference below needs its target as a distance from the first
    // user variable id.
    const int target = Declare("$target", script_var::kIntegerConstant, 1);
    // A reference standing for the constant is a constant too.
    Declare("$alias", script_var::kReference, target - P::kFirstUserVariableId);

    struct Row {
        int code;
        const char* name;
        int callback;
        const char* message;
    };
    // The rows cover separate reasons to refuse: unknown name, constant, constant behind a
    // reference, built-in variable, and callback kind. The third row reports the name as written,
    // $alias, and not the constant it stands for.
    const Row rows[] = {
        {97, "$nowhere", kNote, "variable \"$nowhere\" was not declared"},
        {97, "$LIMIT", kNote, "constant variable \"$LIMIT\" cannot be assigned"},
        {105, "$alias", kNote, "constant variable \"$alias\" cannot be assigned"},
        {97, "$OV_MOUSE_OVER_CONTROL", kNote, "Built-In variable cannot be used here."},
        {97, "%OV_USER_ZONE_IDS", kNote, "Built-In variable cannot be used here."},
        {69, "%cells", kInit, "get_event_ids() is not allowed in the init callback!"},
    };
    for (const Row& row : rows) {
        g_destroyed = 0;
        parser->SetCurrentCallbackKind(row.callback);
        // An index and a value are passed in each row, even for plain variables, so that two
        // operands must be freed every time.
        EXPECT_EQ(parser->MakeAssignStatement(row.code, row.name, Int(1), Int(2)), nullptr) << row.name;
        EXPECT_EQ(parser->GetLastErrorLine(), 12);
        EXPECT_EQ(Errors(), std::string("ERROR (line 12): ") + row.message);
        EXPECT_EQ(g_destroyed, 2) << row.name;
    }
    EXPECT_TRUE(parser->IsNodeListEmpty());

    EXPECT_EQ(parser->MakeStatementRealAssignment("~ratio", nullptr, Real(2.0)), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 12): constant variable \"~ratio\" cannot be assigned");
    // The integer constant goes through the builder for reals here, and still no statement may
    // result.
    EXPECT_EQ(parser->MakeStatementRealAssignment("$LIMIT", nullptr, Real(2.0)), nullptr);
    EXPECT_EQ(parser->MakeStatementStrAssignment("@none", Int(0), Text("x")), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 12): variable \"@none\" was not declared");
    // The real and string operands and the index of the three refused statements must have left
    // the node list too.
    EXPECT_TRUE(parser->IsNodeListEmpty());
}

TEST_F(ScriptStatementBuilders, BuiltInVariablesOtherThanTheUnassignableOnesAreNamed)
{
    // A built-in name resolves without any declaration, and its id is fixed, so the test can name
    // the number.
    MPrsStatement* s = parser->MakeAssignStatement(97, "%EVENT_PAR", Int(0), Int(1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->varId, 6);
}

TEST_F(ScriptStatementBuilders, RealAndStringAssignments)
{
    parser->SetCurrentCallbackKind(kInit);
    const int ratio = Declare("~ratio", script_var::kReal);
    const int reals = Declare("?reals", script_var::kRealArray, 3);
    const int names = Declare("!names", script_var::kStringArray, 3);
    parser->SetCurrentCallbackKind(kNote);

    // The pointer is kept to check that the statement holds this very node and not a copy of it.
    MPrsRealExpr* half = Real(0.5);
    MPrsStatement* r = parser->MakeStatementRealAssignment("~ratio", nullptr, half);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 2u);
    EXPECT_EQ(r->varId, ratio);
    EXPECT_EQ(r->real, half);
    // Reals and strings have slots of their own, so operand 1 is left for the index. This differs
    // from integer assignments, where the value uses operand 1 when there is no index.
    EXPECT_EQ(r->op1, nullptr);
    MPrsStatement* element = parser->MakeStatementRealAssignment("?reals", Int(2), Real(1.0));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->varId, reals);
    EXPECT_EQ(element->op1->value, 2);

    MPrsStringExpr* text = Text("bass");
    MPrsStatement* s = parser->MakeStatementStrAssignment("!names", Int(1), text);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 3u);
    EXPECT_EQ(s->varId, names);
    EXPECT_EQ(s->op1->value, 1);
    EXPECT_EQ(s->str, text);
    EXPECT_EQ(parser->GetNumErrors(), 0) << Errors();
}

TEST_F(ScriptStatementBuilders, WatchedAssignmentsAreFollowedByTheirWatchMessage)
{
    parser->SetCurrentCallbackKind(kInit);
    const int watched = Declare("$watched", script_var::kInteger);
    const int cells = Declare("%cells", script_var::kIntegerArray, 4);
    const int quiet = Declare("$quiet", script_var::kInteger);
    parser->GetVariableWatchingRegister().insertVar(watched);
    // Only element 2 of the array is registered, while $watched is registered as a whole variable.
    parser->GetVariableWatchingRegister().insertArrayIndex(cells, 2);
    parser->SetCurrentCallbackKind(kNote);

    Debugger(false);
    // The variable is registered, but without a debugger attached no message is added. The
    // decision falls while the statement is built, so attaching one later does not change
    // statements already made.
    MPrsStatement* noDebugger = parser->MakeAssignStatement(97, "$watched", nullptr, Int(1));
    ASSERT_NE(noDebugger, nullptr);
    EXPECT_EQ(noDebugger->next, nullptr);

    Debugger(true);
    MPrsStatement* assign = parser->MakeAssignStatement(97, "$watched", nullptr, Int(1));
    ASSERT_NE(assign, nullptr);
    ASSERT_NE(assign->next, nullptr);
    // The message is a statement of its own, chained right behind the assignment. The builder thus
    // returns a list of two, and code that links its result must not overwrite next.
    EXPECT_EQ(assign->next->kind, 161u);
    EXPECT_EQ(assign->next->varId, watched);
    EXPECT_EQ(assign->next->line, 12u);
    // A plain variable has no element to report, so the index stays null.
    EXPECT_EQ(assign->next->watchIndex, nullptr);

    MPrsExpression* index = Int(2);
    // An increment changes the value as well and gets the same message as an assignment.
    MPrsStatement* element = parser->MakeAssignStatement(105, "%cells", index, nullptr);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->next, nullptr);
    EXPECT_EQ(element->next->watchIndex, index) << "the index is shared with the assignment";

    // With the debugger still attached, an unregistered variable gets no message: both conditions
    // are needed.
    EXPECT_EQ(parser->MakeAssignStatement(97, "$quiet", nullptr, Int(1))->next, nullptr);
    (void)quiet;

    // disable_logging(0) in init switches the messages off until the next compile.
    parser->SetCurrentCallbackKind(kInit);
    parser->DisableLogging(Int(0));
    parser->SetCurrentCallbackKind(kNote);
    EXPECT_EQ(parser->MakeAssignStatement(97, "$watched", nullptr, Int(1))->next, nullptr);
    EXPECT_EQ(parser->GetNumErrors(), 0) << Errors();

    // The shared index is freed once, with its assignment.
    g_destroyed = 0;
    parser->DiscardParse();
    // Only a lower bound, since other operands built in this test are freed by the same call.
    EXPECT_GE(g_destroyed, 1);
}

// ---- control flow -------------------------------------------------------------------------------

TEST_F(ScriptStatementBuilders, IfWhileAndSelect)
{
    MPrsExpression* condition = Int(1);
    MPrsStatement* then = Body();
    MPrsStatement* otherwise = Body();
    // In this builder 105 makes an if, 104 a while and 115 a select. The same numbers mean other
    // statements in MakeStatement and MakeAssignStatement, so a code must be read together with
    // its builder.
    MPrsStatement* s = parser->MakeStatementBinary(105, condition, then, otherwise);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 60u);
    EXPECT_EQ(s->op1, condition);
    EXPECT_EQ(s->body, then);
    EXPECT_EQ(s->elseBody, otherwise);

    // Contrast with the empty loop at the end of this test, which is dropped.
    MPrsStatement* empty = parser->MakeStatementBinary(105, Int(0), nullptr, nullptr);
    ASSERT_NE(empty, nullptr) << "an if with empty branches is kept";

    MPrsStatement* loop = Body();
    MPrsStatement* w = parser->MakeStatementBinary(104, Int(1), loop, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->kind, 61u);
    EXPECT_EQ(w->body, loop);

    // A branch without statements is valid and still gets a node, so the select has something to
    // hold.
    MPrsStatement* branches = parser->MakeStatementCaseBranch(Int(1), nullptr, nullptr);
    MPrsStatement* select = parser->MakeStatementBinary(115, Int(3), branches, nullptr);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->kind, 62u);
    // The select keeps its branches as a list in body, the slot that holds the statements of an if
    // or a while.
    EXPECT_EQ(select->body, branches);

    g_destroyed = 0;
    // The null result is not an error here, so the caller has to accept a missing statement
    // without treating the script as broken.
    EXPECT_EQ(parser->MakeStatementBinary(104, Int(1), nullptr, nullptr), nullptr);
    EXPECT_EQ(g_destroyed, 1) << "the empty loop's condition goes with it";
    EXPECT_EQ(parser->GetNumErrors(), 0) << "an empty loop reports nothing";
}

TEST_F(ScriptStatementBuilders, CaseBranchesTakeConstantBoundsInOrder)
{
    struct Row {
        int first;
        int second;
        bool single;
        int low;
        int high;
    };
    // Bounds written as 10 to 5 are stored as 5 to 10. A single value fills both ends, so -3 gives
    // -3 to -3; the 0 in that row is a filler that the loop never passes on.
    const Row rows[] = {{10, 5, false, 5, 10}, {5, 10, false, 5, 10}, {-3, 0, true, -3, -3}, {7, 7, false, 7, 7}};
    for (const Row& row : rows) {
        g_destroyed = 0;
        MPrsStatement* body = Body();
        MPrsStatement* c = parser->MakeStatementCaseBranch(Int(row.first), row.single ? nullptr : Int(row.second), body);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, 63u);
        EXPECT_EQ(c->low, row.low);
        EXPECT_EQ(c->high, row.high);
        EXPECT_EQ(c->body, body);
        // The bounds are stored as plain numbers in low and high, so no expression is left for the
        // interpreter to evaluate in a branch.
        EXPECT_EQ(c->op1, nullptr);
        EXPECT_EQ(g_destroyed, row.single ? 1 : 2) << "the bounds are consumed";
    }

    parser->SetCurrentCallbackKind(kInit);
    const int variable = Declare("$v", script_var::kInteger);
    g_destroyed = 0;
    // One variable bound is enough to refuse the branch, even though the other is constant. The
    // three nodes freed are the two bounds and the body.
    EXPECT_EQ(parser->MakeStatementCaseBranch(Int(1), Var(variable), Body()), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 12): case branch needs constant value(s)!");
    EXPECT_EQ(g_destroyed, 3) << "bounds and the refused branch's statements are freed";
    // A missing first bound is refused as well, and the second must still be freed: that takes the
    // running count from 3 to 4.
    EXPECT_EQ(parser->MakeStatementCaseBranch(nullptr, Int(4), nullptr), nullptr);
    EXPECT_EQ(g_destroyed, 4);
}

// What the builders make is what the interpreter runs.
TEST_F(ScriptStatementBuilders, BuiltTreesRun)
{
    parser->SetCurrentCallbackKind(kInit);
    const int x = Declare("$x", script_var::kInteger);
    const int y = Declare("$y", script_var::kInteger);
    parser->SetCurrentCallbackKind(kNote);
    // The helper builds on the same parser, so its nodes and those of the builders can be joined
    // in one tree.
    tessora::test::ScriptTrees t(*parser);

    // Trace: $x starts at 0 and is incremented to 1, the loop raises it to 4, and the select then
    // tests 4. The branch 0 to 2 does not match; the branch written 5 to 3 does and sets $y to 40.
    MPrsStatement* inc = parser->MakeAssignStatement(105, "$x", nullptr, nullptr);
    MPrsStatement* branches = parser->AppendStatement(
        parser->MakeStatementCaseBranch(Int(0), Int(2), parser->MakeAssignStatement(97, "$y", nullptr, Int(20))),
        parser->MakeStatementCaseBranch(Int(5), Int(3), parser->MakeAssignStatement(97, "$y", nullptr, Int(40))));
    MPrsStatement* select = parser->MakeStatementBinary(115, t.Var(x), branches, nullptr);
    MPrsStatement* loop =
        parser->MakeStatementBinary(104, t.Less(t.Var(x), Int(4)), parser->MakeAssignStatement(105, "$x", nullptr, nullptr), nullptr);
    // Order decides the result: with the select ahead of the loop, $x would be 1 and the first
    // branch would set $y to 20.
    MPrsStatement* body = parser->AppendStatement(parser->AppendStatement(inc, loop), select);
    // The finished tree goes through this step before it is run, so it has to come after the last
    // statement is linked.
    t.Linearize(body);

    BNoteEvent note{};
    ScriptRunTestAccess::BeginRun(*parser, P::kOnNote, &note, 1);
    // The run goes through the audioSide wrapper; building the tree and reading the results stay
    // outside it.
    EXPECT_TRUE(audioSide([&] { return parser->RunStatementList(body, nullptr); }));
    EXPECT_EQ(t.ValueOf(x), 4);
    EXPECT_EQ(t.ValueOf(y), 40) << "the branch written 5 to 3 covers 3..5";
}

// ---- compile-time statements --------------------------------------------------------------------

TEST_F(ScriptStatementBuilders, MessageAndScriptTitle)
{
    MPrsStringExpr* text = Text("hello");
    MPrsStatement* message = parser->MakeStatementMessage(text);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->kind, 64u);
    // The statement keeps the string node itself, so the text stays alive as long as the
    // statement.
    EXPECT_EQ(message->str, text);

    g_destroyed = 0;
    // The callback is still the note callback from the setup, which is what gets the title
    // refused.
    EXPECT_EQ(parser->MakeStatementSetScriptTitle(Text("Title")), nullptr);
    EXPECT_EQ(Errors(), "ERROR (line 12): set_script_title() is only allowed in the init callback!");
    EXPECT_EQ(g_destroyed, 1);
    parser->SetCurrentCallbackKind(kInit);
    // Unlike the persistence marks, an accepted title does leave a statement, of kind 115, with
    // the text attached.
    MPrsStatement* title = parser->MakeStatementSetScriptTitle(Text("Title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->kind, 115u);
    EXPECT_STREQ(title->str->text, "Title");
}

TEST_F(ScriptStatementBuilders, DisableLoggingTurnsOneSwitchOff)
{
    struct Row {
        int callback;
        bool constant;
        int type;
        // A null message doubles as the marker for rows that must succeed.
        const char* message; // null: switch `type` goes off
    };
    // Valid types are 0 to 2, and the rows try the neighbours 3 and -1 on both sides. In the row
    // with constant false the type is unused: a variable is passed, and the argument is refused
    // for not being a constant. Switch 0 is covered by the watch message test above.
    const Row rows[] = {
        {kNote, true, 1, "disable_logging() is only allowed in the init callback!"},
        {kInit, false, 1, "disable_logging() expected log type argument!"},
        {kInit, true, 3, "disable_logging() invalid log type argument!"},
        {kInit, true, -1, "disable_logging() invalid log type argument!"},
        {kInit, true, 1, nullptr},
        {kInit, true, 2, nullptr},
    };
    parser->SetCurrentCallbackKind(kInit);
    const int variable = Declare("$v", script_var::kInteger);
    for (const Row& row : rows) {
        // Clears the errors of the rows before, since the accepted rows check for a count of zero.
        parser->ClearMessages();
        // A switch turned off by an earlier row would stay off, so each row starts with the three
        // of them on.
        parser->SetLogSwitch(0, true);
        parser->SetLogSwitch(1, true);
        parser->SetLogSwitch(2, true);
        g_destroyed = 0;
        parser->SetCurrentCallbackKind(row.callback);
        parser->DisableLogging(row.constant ? Int(row.type) : Var(variable));
        // Holds for accepted and refused calls alike: the number is read at once and the node is
        // freed.
        EXPECT_EQ(g_destroyed, 1) << "the argument joins no tree";
        if (row.message != nullptr) {
            EXPECT_EQ(Errors(), std::string("ERROR (line 12): ") + row.message);
            // A refused call must leave the switches as they were, including the one it named.
            for (int type = 0; type < 3; ++type)
                EXPECT_TRUE(parser->IsLogSwitchOn(type));
            continue;
        }
        EXPECT_EQ(parser->GetNumErrors(), 0);
        // Checks the other two switches as well, so a call that turned off more than its own type
        // would fail.
        for (int type = 0; type < 3; ++type)
            EXPECT_EQ(parser->IsLogSwitchOn(type), type != row.type) << row.type;
    }
}

// ---- entry points -------------------------------------------------------------------------------

TEST_F(ScriptStatementBuilders, SyntaxOnlyBuildsNothing)
{
    // Starts the parse again in syntax-only mode, where the grammar's actions run but make no
    // nodes. The entry points must then accept null for operands that a real build would need.
    parser->BeginParse(true);
    parser->SetCurrentCallbackKind(kNote);
    // A writable array, because the entry point takes the name as a plain char pointer.
    char name[] = "$x";
    EXPECT_EQ(MPrsMakeStatement(parser.get(), 101, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatement(parser.get(), 97, name, nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementBinary(parser.get(), 105, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementCaseBranch(parser.get(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementMessage(parser.get(), nullptr), nullptr);
    MPrsDisableLogging(parser.get(), nullptr);
    EXPECT_TRUE(parser->IsNodeListEmpty());
    // The name $x was never declared, which would be an error in a normal parse.
    EXPECT_EQ(parser->GetNumErrors(), 0) << "nothing is judged either";
}

} // namespace

// ---- through the compiler -----------------------------------------------------------------------

namespace {

TEST_F(ScriptStatementBuilders, CompiledStatements)
{
    // The script holds three faults in this order: a variable as case value, an assignment to the
    // constant $K, and change_note in a release callback. The reversed case bounds and the empty
    // loop are legal and must add no error.
    const char* text = "on init\n"
                       "  declare $x\n"
                       "  declare %c[3]\n"
                       "  declare const $K := 1\n"
                       "end on\n"
                       "on note\n"
                       "  select ($x)\n"
                       "    case 10 to 5\n"
                       "      $x := 1\n"
                       "    case $x\n"
                       "      $x := 2\n"
                       "  end select\n"
                       "  while ($x < 0)\n"
                       "  end while\n"
                       "  ignore_event($EVENT_ID)\n"
                       "  inc(%c[1])\n"
                       "  $K := 2\n"
                       "end on\n"
                       "on release\n"
                       "  change_note($EVENT_ID, 60)\n"
                       "  wait(1000)\n"
                       "end on\n";
    // The return value is 0 although errors are expected, so it does not tell whether the script
    // is free of them; the error count does.
    ASSERT_EQ(parser->ReadScript(text, false, false), 0);
    // First and latest error are kept apart, and together they pin both ends of the sequence: the
    // case value comes first and change_note last.
    const std::string errors = parser->GetFirstErrorText();
    EXPECT_EQ(parser->GetNumErrors(), 3) << errors << " / " << parser->GetErrorText();
    EXPECT_NE(errors.find("case branch needs constant value(s)!"), std::string::npos) << errors;
    EXPECT_NE(parser->GetErrorText().find("change_note is only allowed in an on note callback!"), std::string::npos)
        << parser->GetErrorText();

    const MPrsCallback* note = parser->GetFirstCallback(CB::kNote);
    ASSERT_NE(note, nullptr);
    const MPrsStatement* select = note->body;
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->kind, 62u);
    ASSERT_NE(select->body, nullptr);
    // Written as "case 10 to 5", so the ordering of bounds is seen to work through the grammar
    // too.
    EXPECT_EQ(select->body->low, 5);
    EXPECT_EQ(select->body->high, 10);
    EXPECT_EQ(select->body->next, nullptr) << "the refused branch is not in the list";
    // The empty loop is gone; the constant's assignment is refused.
    const MPrsStatement* ignore = select->next;
    ASSERT_NE(ignore, nullptr);
    EXPECT_EQ(ignore->kind, 67u);
    ASSERT_NE(ignore->next, nullptr);
    EXPECT_EQ(ignore->next->kind, 76u);
    EXPECT_EQ(ignore->next->varId, parser->LookupVariable("%c"));
    EXPECT_EQ(ignore->next->op1->value, 1);
    // The list ends with the increment, so the refused assignment to $K left no node behind it.
    EXPECT_EQ(ignore->next->next, nullptr);

    const MPrsCallback* release = parser->GetFirstCallback(CB::kRelease);
    ASSERT_NE(release, nullptr);
    ASSERT_NE(release->body, nullptr);
    // change_note comes first in the text but was refused, which makes wait the first statement of
    // the release body. The body survives an error in one of its statements.
    EXPECT_EQ(release->body->kind, 79u);
    // The duration reaches operand 1 through the grammar, in agreement with the slot table above.
    EXPECT_EQ(release->body->op1->value, 1000);
}

} // namespace

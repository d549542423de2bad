/*
 * Drives the parser's entry points for callbacks and functions directly, without script text: a
 * header is made, its body completed, and the result registered. One parser per test carries the
 * state under test: its callback lists, its node list, its messages, the current line and the kind
 * of the callback being read. A refused header comes back as null, and that null still has to pass
 * through completion, which frees the body and closes the callback. Later tests cover the binding
 * between callbacks and UI controls, the resolution of function calls, the syntax-only mode and
 * the clean-up after a syntax error.
 */
#include "Engine/Script/BScriptParser.h"

#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/VariableWatchingRegister.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Codes as MPrsMakeCallback takes them. A code is not the kind stored in the callback: 110 becomes
// kind 1 and 105 becomes kind 5, as the table in the first test lists.
constexpr int kNote = 110;
constexpr int kInit = 105;
constexpr int kUIControl = 117;
constexpr int kMidiIn = 109;
constexpr int kPersistenceChanged = 83;

// Destructor calls since SetUp. It lives outside the fixture because a statement has no way back
// to the test that made it.
int g_destroyed = 0;

// The destructor overrides a virtual one, so a deletion through an MPrsStatement pointer is
// counted too.
struct CountedStatement : MPrsStatement {
    ~CountedStatement() override { ++g_destroyed; }
};

class ScriptCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parser.SetEnvironment(0, 0); // an instrument script
        parser.SetCurrentLine(7);
        g_destroyed = 0;
    }
    // Runs before the fixture's members are destroyed, so the callbacks go while the parser and
    // its control records still exist.
    void TearDown() override { parser.ResetCallbackLists(); }

    // The tests never delete what this returns: AppendNode enters the node in the parser's list,
    // and from then on the parser frees it, for example with a refused body.
    MPrsStatement* Statement(std::uint32_t kind = 0)
    {
        auto* statement = new CountedStatement();
        statement->kind = kind;
        parser.AppendNode(statement);
        return statement;
    }
    // Header, body and registration as the grammar runs them.
    MPrsCallback* Callback(int code, const char* control = nullptr, MPrsStatement* body = nullptr)
    {
        // The result may be null and is passed on unchecked: completion must still run to free the
        // body and end the callback, and registration accepts null. The caller then gets null
        // back.
        MPrsCallback* callback = MPrsMakeCallback(&parser, code, control);
        callback = MPrsFinalizeCallback(&parser, callback, body);
        MPrsAppendCallback(&parser, callback);
        return callback;
    }
    MPrsCallback* Function(const char* name, MPrsStatement* body = nullptr)
    {
        // A name the scanner did not give out stays the caller's: the entry point only reads it.
        std::string scanned(name);
        // The buffer dies when this helper returns, yet tests read the function's name afterwards,
        // so the declaration must hold its own copy of the text.
        MPrsCallback* function = MPrsMakeFunctionDecl(&parser, scanned.data());
        function = MPrsFinalizeFunctionDecl(&parser, function, body);
        MPrsAppendCallback(&parser, function);
        return function;
    }
    BScriptParser::UIControl* Control(const char* name, int type)
    {
        return parser.createControlPointer(name, type, 0, true);
    }
    // An empty string stands for "no error", which keeps the comparisons with an expected text
    // simple.
    std::string LastError() const { return parser.GetNumErrors() > 0 ? parser.GetErrorText() : std::string(); }

    // No engine is attached, which suffices here because the tests build callbacks but never run
    // one.
    BScriptParser parser{nullptr};
};

// Takes 13 codes through an instrument script and a multi script, 26 headers in all. Code 117 is
// left out because a UI control callback also needs the name of a control.
TEST_F(ScriptCallbacksTest, CallbackKindsAndWhereTheyAreAllowed)
{
    struct Row {
        int code;
        int kind;
        bool instrument;
        bool multi;
    };
    const Row rows[] = {
        {110, 1, true, false},  {114, 2, true, false}, {99, 3, true, false},  {97, 4, true, false},
        {105, 5, true, true},   {112, 7, true, true},  {103, 8, true, false}, {109, 9, false, true},
        {82, 10, true, false},  {78, 11, true, false}, {116, 12, true, false}, {65, 13, true, true},
        {83, 14, true, true},
    };
    for (const Row& row : rows) {
        for (const bool multi : {false, true}) {
            // Both the zero error count and the exact text checked below would otherwise see what
            // the previous pass left behind.
            parser.ResetCallbackLists();
            parser.ClearMessages();
            // A first argument of -1 makes the parser treat the text as a multi script; 0 makes it
            // an instrument script.
            parser.SetEnvironment(multi ? -1 : 0, 0);
            EXPECT_EQ(BScriptParser::CallbackKindFromCode(row.code), row.kind);
            MPrsCallback* callback = MPrsMakeCallback(&parser, row.code, nullptr);
            // Picks the column for the current environment. Code 109 has instrument false and
            // multi true, so it is refused in the first pass and accepted in the second; code 105
            // is accepted in both.
            if (multi ? row.multi : row.instrument) {
                ASSERT_NE(callback, nullptr) << row.code << " multi " << multi;
                EXPECT_EQ(callback->kind, row.kind);
                EXPECT_EQ(callback->controlVarId, -1);
                EXPECT_EQ(callback->line, 7u);
                EXPECT_EQ(parser.GetCurrentCallbackKind(), row.kind);
                EXPECT_EQ(parser.GetNumErrors(), 0);
            } else {
                EXPECT_EQ(callback, nullptr) << row.code << " multi " << multi;
                EXPECT_EQ(LastError(), "ERROR (line 7): callback type not allowed in this context");
            }
            // The header was neither completed nor registered, so the parse is discarded to keep
            // it out of the next pass.
            parser.DiscardParse();
        }
    }
    // A code that names no callback: nothing, without a message.
    parser.ClearMessages();
    EXPECT_EQ(MPrsMakeCallback(&parser, 120, nullptr), nullptr);
    EXPECT_EQ(BScriptParser::CallbackKindFromCode(120), -1);
    EXPECT_EQ(parser.GetNumErrors(), 0);
}

TEST_F(ScriptCallbacksTest, ASecondCallbackOfAKindIsRefusedButKeepsItsKind)
{
    MPrsCallback* note = Callback(kNote);
    ASSERT_NE(note, nullptr);
    // Completion has put the kind back to 0; a nonzero kind means that a callback is still open.
    EXPECT_EQ(parser.GetCurrentCallbackKind(), 0);
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kNote), note);

    parser.SetCurrentLine(12);
    EXPECT_EQ(MPrsMakeCallback(&parser, kNote, nullptr), nullptr);
    EXPECT_EQ(LastError(), "ERROR (line 12): callback already defined");
    // The refused header's body is still judged as a note callback's.
    EXPECT_EQ(parser.GetCurrentCallbackKind(), MPrsCallback::kNote);
    // Completing the refused header frees its body and ends the callback.
    MPrsStatement* orphan = Statement();
    // Two statements are chained so that the count of 2 below proves that the whole chain is freed
    // and not just its head.
    orphan->next = Statement();
    EXPECT_EQ(MPrsFinalizeCallback(&parser, nullptr, orphan), nullptr);
    EXPECT_EQ(parser.GetCurrentCallbackKind(), 0);
    EXPECT_EQ(g_destroyed, 2);
    // Registering the null must add nothing: the first note callback stays alone in its list.
    MPrsAppendCallback(&parser, nullptr);
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kNote)->NextInList(), nullptr);
}

TEST_F(ScriptCallbacksTest, InitAndPersistenceChangedSetTheirFlags)
{
    EXPECT_FALSE(parser.HasInitCallback());
    Callback(kInit);
    EXPECT_TRUE(parser.HasInitCallback());
    EXPECT_FALSE(parser.HasPersistenceChangedCallback());
    Callback(kPersistenceChanged);
    EXPECT_TRUE(parser.HasPersistenceChangedCallback());
    // A new parse clears both flags. The argument false asks for a full parse; true selects the
    // syntax-only mode tested further down.
    parser.BeginParse(false);
    EXPECT_FALSE(parser.HasInitCallback());
    EXPECT_FALSE(parser.HasPersistenceChangedCallback());
}

TEST_F(ScriptCallbacksTest, UIControlCallbacksNameADeclaredControl)
{
    BScriptParser::UIControl* knob = Control("$volume", script_ui::kKnob);
    BScriptParser::UIControl* menu = Control("$choice", script_ui::kMenu);
    // The record is not kept because a label serves no callback: the table below expects its name
    // to be refused.
    Control("$caption", script_ui::kLabel);
    BScriptParser::UIControl* panel = Control("$frame", script_ui::kPanel);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(panel, nullptr);
    // The id returned for a declared variable is at least 32768 here, so the check also proves
    // that the declaration worked.
    ASSERT_GE(parser.DeclareVar("$plain", 0, 0, true), 32768);

    struct Row {
        const char* name;
        const char* error; // null: accepted
    };
    // A plain variable and a label get the same message, which differs from the one for an
    // undeclared name. "$CHOICE" is accepted for the control "$choice", so control names match
    // regardless of case, unlike function names.
    for (const Row& row : {Row{"$undeclared", "ERROR (line 7): variable \"$undeclared\" was not declared"},
                           Row{"$ENGINE_UPTIME", "ERROR (line 7): variable \"$ENGINE_UPTIME\" was not declared"},
                           Row{"$plain", "ERROR (line 7): variable \"$plain\" is no UI control"},
                           Row{"$caption", "ERROR (line 7): variable \"$caption\" is no UI control"},
                           Row{"$volume", nullptr}, Row{"$CHOICE", nullptr}, Row{"$frame", nullptr}}) {
        parser.ClearMessages();
        MPrsCallback* callback = Callback(kUIControl, row.name);
        if (row.error != nullptr) {
            EXPECT_EQ(callback, nullptr) << row.name;
            EXPECT_EQ(LastError(), row.error);
        } else {
            ASSERT_NE(callback, nullptr) << row.name;
            EXPECT_EQ(parser.GetNumErrors(), 0) << LastError();
            EXPECT_EQ(callback->controlVarId, parser.LookupVariable(row.name));
        }
    }
    // One callback per served control, in order; the panel's binds no record.
    MPrsCallback* first = parser.GetFirstCallback(MPrsCallback::kUIControl);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->NextInList(), nullptr);
    EXPECT_EQ(knob->uiCallback, first);
    EXPECT_EQ(menu->uiCallback, first->NextInList());
    EXPECT_EQ(panel->uiCallback, nullptr);
    // Three of the seven names were accepted. That the third entry is also the last shows that the
    // four refused ones registered nothing.
    EXPECT_EQ(first->NextInList()->NextInList(), parser.GetLastCallback(MPrsCallback::kUIControl));

    // A later callback for the same control takes its place in the record.
    MPrsCallback* again = Callback(kUIControl, "$volume");
    EXPECT_EQ(knob->uiCallback, again);

    // Freeing the callbacks leaves no control pointing at them.
    parser.ResetCallbackLists();
    EXPECT_EQ(knob->uiCallback, nullptr);
    EXPECT_EQ(menu->uiCallback, nullptr);
}

// As with a duplicate note callback, the kind is set although the header yields null, so the body
// that follows can still be judged as that of a UI control callback.
TEST_F(ScriptCallbacksTest, ARefusedUIControlHeaderStillSetsTheKind)
{
    EXPECT_EQ(MPrsMakeCallback(&parser, kUIControl, "$missing"), nullptr);
    EXPECT_EQ(parser.GetCurrentCallbackKind(), MPrsCallback::kUIControl);
}

TEST_F(ScriptCallbacksTest, AWatchedControlsCallbackFirstReportsItsValue)
{
    Control("$watched", script_ui::kSlider);
    Control("$quiet", script_ui::kSlider);
    const int watched = parser.LookupVariable("$watched");
    // The variable has to be watched before the callback is built, because the extra statement is
    // put in front of the body during that step.
    parser.GetVariableWatchingRegister().insertVar(watched);

    MPrsStatement* body = Statement();
    parser.SetCurrentLine(20);
    MPrsCallback* callback = Callback(kUIControl, "$watched", body);
    ASSERT_NE(callback, nullptr);
    MPrsStatement* message = callback->body;
    ASSERT_NE(message, body);
    EXPECT_EQ(message->kind, MPrsStatement::kWatchMessage);
    EXPECT_EQ(message->varId, watched);
    EXPECT_EQ(message->line, 20u);
    EXPECT_EQ(message->next, body);
    EXPECT_EQ(body->continuation, nullptr); // the callback's last statement

    // The counterpart: for an unwatched control the body stays as it was, with no statement in
    // front.
    MPrsStatement* quietBody = Statement();
    EXPECT_EQ(Callback(kUIControl, "$quiet", quietBody)->body, quietBody);
}

TEST_F(ScriptCallbacksTest, CompletingACallbackLinearisesItsBody)
{
    MPrsCallback* callback = MPrsMakeCallback(&parser, kNote, nullptr);
    MPrsStatement* loop = Statement(MPrsStatement::kWhile);
    MPrsStatement* inner = Statement();
    MPrsStatement* last = Statement();
    loop->body = inner;
    loop->next = last;
    EXPECT_EQ(MPrsFinalizeCallback(&parser, callback, loop), callback);
    EXPECT_EQ(callback->body, loop);
    // The last statement in a while body continues at the loop itself, so the condition is tested
    // again before control can reach the statement after it. A null continuation, as for the last
    // statement, ends the callback.
    EXPECT_EQ(inner->continuation, loop);
    EXPECT_EQ(last->continuation, nullptr);
    MPrsAppendCallback(&parser, callback);
    EXPECT_EQ(callback->ownerList != nullptr, true);
}

TEST_F(ScriptCallbacksTest, FunctionNamesAreDistinctAndCaseSensitive)
{
    MPrsCallback* f = Function("adjust");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "adjust");
    EXPECT_EQ(f->kind, MPrsCallback::kFunction);
    EXPECT_EQ(f->line, 7u);
    EXPECT_NE(Function("Adjust"), nullptr);
    EXPECT_EQ(parser.GetNumErrors(), 0);

    parser.SetCurrentLine(30);
    MPrsStatement* body = Statement();
    // The name is taken by the first declaration, so null is returned and the body handed over is
    // destroyed during completion.
    EXPECT_EQ(Function("adjust", body), nullptr);
    EXPECT_EQ(LastError(), "ERROR (line 30): function <adjust> was already declared!");
    EXPECT_EQ(g_destroyed, 1); // the refused function's body went with it

    // Declaring a function leaves the callback kind alone; completing it linearises its body.
    parser.SetCurrentCallbackKind(0);
    MPrsStatement* ifStatement = Statement(MPrsStatement::kIf);
    MPrsStatement* then = Statement();
    ifStatement->body = then;
    MPrsCallback* g = Function("g", ifStatement);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->body, ifStatement);
    // Unlike a while body, an if body does not lead back to its statement. Nothing follows this
    // if, so its body ends the function.
    EXPECT_EQ(then->continuation, nullptr);
    EXPECT_EQ(parser.GetCurrentCallbackKind(), 0);
}

TEST_F(ScriptCallbacksTest, CallsResolveToFunctionsDefinedBefore)
{
    // A call inside the function's own body, before the function is registered, is unresolved.
    std::string name = "rec";
    MPrsCallback* rec = MPrsMakeFunctionDecl(&parser, name.data());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(parser.ResolveFunctionCall("rec"), nullptr);
    EXPECT_EQ(LastError(), "ERROR (line 7): called function was not declared!");
    // Registration is what makes the name resolvable; the same call that failed above succeeds
    // after this line.
    MPrsAppendCallback(&parser, MPrsFinalizeFunctionDecl(&parser, rec, nullptr));

    parser.ClearMessages();
    EXPECT_EQ(parser.ResolveFunctionCall("rec"), rec);
    EXPECT_EQ(parser.ResolveFunctionCall("later"), nullptr);
    EXPECT_EQ(LastError(), "ERROR (line 7): called function was not declared!");
    EXPECT_EQ(parser.ResolveFunctionCall("REC"), nullptr);

    MPrsCallback* init = MPrsMakeCallback(&parser, kInit, nullptr);
    ASSERT_NE(init, nullptr);
    // The open init header has set the current kind, and that alone bars the call, although the
    // function is declared.
    EXPECT_EQ(parser.ResolveFunctionCall("rec"), nullptr);
    // Earlier messages were not cleared, so this also shows that the error text is that of the
    // newest error.
    EXPECT_EQ(LastError(), "ERROR (line 7): function call is not allowed in an init callback!");
    // Completing init returns the kind to 0, which is why the next call resolves again.
    MPrsAppendCallback(&parser, MPrsFinalizeCallback(&parser, init, nullptr));
    EXPECT_EQ(parser.ResolveFunctionCall("rec"), rec);
}

// The nulls here come from the mode and not from a refusal: no error is counted, and the callback
// kind stays 0, whereas a refused UI control header sets it.
TEST_F(ScriptCallbacksTest, SyntaxOnlyModeMakesNoCallbacks)
{
    Control("$knob", script_ui::kKnob);
    parser.BeginParse(true);
    EXPECT_EQ(MPrsMakeCallback(&parser, kNote, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeCallback(&parser, kUIControl, "$knob"), nullptr);
    std::string name = "f";
    EXPECT_EQ(MPrsMakeFunctionDecl(&parser, name.data()), nullptr);
    EXPECT_EQ(parser.GetCurrentCallbackKind(), 0);
    EXPECT_EQ(parser.GetNumErrors(), 0);
    EXPECT_TRUE(parser.IsNodeListEmpty());
}

TEST_F(ScriptCallbacksTest, ASyntaxErrorInTheThirdCallbackDiscardsEverything)
{
    BScriptParser::UIControl* knob = Control("$knob", script_ui::kKnob);
    Callback(kInit, nullptr, Statement());
    Callback(kUIControl, "$knob", Statement());
    ASSERT_EQ(knob->uiCallback, parser.GetFirstCallback(MPrsCallback::kUIControl));
    // The third callback is half read: its header and a statement with an operand.
    MPrsMakeCallback(&parser, kNote, nullptr);
    MPrsStatement* partial = Statement();
    partial->op1 = new MPrsExpression();
    // The operand is entered separately although the statement already points to it, so the
    // discard meets it both in the node list and through op1.
    parser.AppendNode(partial->op1);

    parser.SetCurrentLine(41);
    parser.ParseError("syntax error");
    EXPECT_EQ(LastError(), "ERROR (line 41): syntax error");
    EXPECT_TRUE(parser.IsNodeListEmpty());
    // The discard also reaches the two callbacks that were already complete and registered, not
    // just the half-read one.
    for (int kind = 0; kind < MPrsCallback::kNumKinds; ++kind)
        EXPECT_EQ(parser.GetFirstCallback(kind), nullptr) << kind;
    EXPECT_EQ(knob->uiCallback, nullptr);
}

// The -1 is what makes this callback legal; with the fixture's 0 the same code is refused, as the
// first test shows.
TEST_F(ScriptCallbacksTest, MultiScriptsTakeMidiIn)
{
    parser.SetEnvironment(-1, 3);
    EXPECT_NE(Callback(kMidiIn), nullptr);
    EXPECT_EQ(parser.GetNumErrors(), 0);
}

} // namespace

// The builders of the built-in functions, called through their grammar entry points as the
// grammar's actions call them: the kinds and operand slots they build, where each built-in is
// refused and with which message, the named-variable checks, program-global storage and the
// compile-time built-ins. Refused operands stay in the node list, which the fixture frees as a
// failed parse does (the sanitizer build checks that nothing leaks or is freed twice).

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/VariableWatchingRegister.h"

#include "../../../Engine/src/Script/MIDIScanner.h"
#include "../EngineTestFixture.h"
#include "../ScriptWarningLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace {

using P = BScriptParser;
using CB = MPrsCallback;

// Script() puts each build on this line, and Err() has the same 7 written into its text. Changing
// one means changing the other, or every expected refusal stops matching.
constexpr int kLine = 7;

// One built-in in one place: the kind it builds there, or its refusal.
struct Row {
    // Used as the trace label that tells which row failed. It is never passed to a builder, so it
    // may carry notes such as "multi init".
    const char* name;
    int callback;
    bool multi;
    // Deferred on purpose. Operands and statement must be made after CheckRows has put the parser
    // into the row's place, because the builders decide at call time whether the current callback
    // and script type allow them.
    std::function<MPrsStatement*()> build;
    unsigned kind;         // 0: refused
    // Must be set whenever kind is 0: CheckRows then turns it into a std::string, which is
    // undefined for a null pointer. It is a borrowed pointer, so text that is not a literal has to
    // outlive the rows.
    const char* error;     // the refusal's text
};

// Fixture that drives one parser by hand. Script() chooses the place (instrument or multi,
// callback, syntax only), I(), S() and N() make operands and names for it, and Error() and
// warnings show what was reported. Nodes belong to the parser's node list, so tests keep raw
// pointers and never delete them.
class ScriptBuiltinBuilders : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        parser = std::make_unique<P>(engine.get());
        // The sink keeps the address of the warnings member. Script() therefore resets that object
        // by assignment and never replaces it.
        parser->SetDebugMessageSink(&tessora::test::ScriptWarningLog::Sink, &warnings);
        Script(false, CB::kNote);
    }
    void TearDownInstrument() override
    {
        // DiscardParse comes first so that nodes left from the last build are freed while the
        // parser still exists. Resetting the parser here also ends its life before the warnings
        // object it reports to, which as a later member would otherwise be destroyed first.
        parser->DiscardParse();
        parser.reset();
    }

    // The parser compiles the body of `callback` in an instrument script (slot 1 of program 0)
    // or a multi script; the messages of earlier builds are forgotten.
    void Script(bool multi, int callback, bool syntaxOnly = false)
    {
        // The program index tells the two script types apart: -1 stands for the multi script, 0
        // for the instrument script of program 0. The slot is 1 in both cases.
        parser->SetEnvironment(multi ? -1 : 0, 1);
        parser->BeginParse(syntaxOnly);
        parser->SetCurrentCallbackKind(callback);
        parser->SetCurrentLine(kLine);
        // Errors pile up in the parser until they are cleared. Without this a row that builds
        // cleanly would still see the refusal of the row before it and fail its empty-message
        // check.
        parser->ClearMessages();
        warnings = {};
    }
    P* p() const { return parser.get(); }
    // Gives a constant node, or null while a script is only read. Each call makes a new node, so
    // tests can tell two operands apart by address even when their values are equal.
    MPrsExpression* I(int value) { return MPrsMakeFromIntVal(p(), value); }
    // A string literal as the scanner hands it over (a heap copy the action frees).
    MPrsStringExpr* S(const char* text)
    {
        // One byte more than strlen for the terminator: "loop.wav" has 8 characters and takes 9
        // bytes. It must come from new[], as the action takes over the buffer and the fixture does
        // not free it.
        char* literal = new char[std::strlen(text) + 1];
        std::strcpy(literal, text);
        // Code 115 gives a node whose text is the literal. The four null arguments are operands
        // that a literal does not have.
        return MPrsMakeStringExpr(p(), 115, literal, nullptr, nullptr, nullptr, nullptr);
    }
    // Names are copied so that no entry point sees a string literal; the scanner does not hold
    // them, so releasing them leaves them alone.
    char* N(const char* name)
    {
        // A deque leaves existing elements where they are when it grows at the end. In a vector
        // the strings would move, and the short ones, which usually keep their characters inside
        // the object, would leave earlier pointers dangling. The copy also lets callers pass the
        // c_str() of a temporary.
        names.emplace_back(name);
        return names.back().data();
    }
    // A name as the engine's scanner hands it to an action: pending until released. The names
    // come from one text, scanned on as they are asked for (others met on the way go back).
    char* Scanned(const char* text)
    {
        // The scanner belongs to the engine, so its position in the text lasts from call to call.
        // Asking for $knob and then %values takes both from one repetition of the text; asking for
        // %values twice skips the $knob in between.
        MIDIScanner& scanner = *engine->GetScriptScanner();
        // An empty scanText means the scanner has not been given its text yet. The text is built
        // once and then left unchanged, so the pointer handed over stays good for the rest of the
        // test.
        if (scanText.empty()) {
            // 300 repetitions leave ample room. The release test has 13 actions that use one
            // repetition in each of 3 places, and array_equal, which uses three in each, so 39 + 9
            // = 48 are consumed. An action added there draws on the same supply.
            for (int i = 0; i < 300; ++i)
                scanText += "$knob %values ";
            scanner.SetText(scanText.c_str());
        }
        MIDITokenValue value{};
        while (scanner.DoScan(&value) != 0) {
            // The matching name is returned while still pending, so the action that receives it
            // has to release it.
            if (std::strcmp(value.str, text) == 0)
                return value.str;
            // Names passed over must go back at once, or Pending() would count them and the
            // release test could not expect exactly one outstanding name.
            scanner.ReleaseString(value.str);
        }
        // Reached when the text is used up. Callers should assert on the result before handing it
        // to an action.
        return nullptr;
    }
    std::size_t Pending() const { return engine->GetScriptScanner()->NumPendingStrings(); }
    // Returns what DeclareVar gives as the variable's id. The default size of 4 suits the arrays
    // declared below; the plain integer passes 0.
    int Declare(const char* name, int kind, int size = 4) { return parser->DeclareVar(name, kind, size, true); }
    // createControl may return no id. That becomes -1, the same mark the id members of the derived
    // fixture start with.
    int Control(const char* name, int type) { return parser->createControl(name, type, 4, true).value_or(-1); }
    // Empty when there is no error. If several were raised since the last clear, the tests count
    // on getting the newest: the watch test raises an unknown-variable error, then a
    // built-in-variable error without clearing, and expects the second text.
    std::string Error() const { return parser->GetNumErrors() > 0 ? parser->GetErrorText() : std::string(); }
    static std::string Err(const std::string& text) { return "ERROR (line 7): " + text; }
    // Each row in its place: the kind at the current line without a message, or the refusal.
    template <std::size_t N>
    void CheckRows(const Row (&rows)[N])
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Set up afresh for each row, before build() runs. This fixes the place that the
            // builder checks and drops the messages and warnings of the previous row.
            Script(row.multi, row.callback);
            MPrsStatement* s = row.build();
            if (row.kind == 0) {
                EXPECT_EQ(s, nullptr);
                // The whole text is compared, including the line prefix, so a changed word in a
                // message breaks its row here. There is no node to look at after a refusal, hence
                // the continue.
                EXPECT_EQ(Error(), Err(row.error));
                continue;
            }
            // A null node here leaves CheckRows and skips the remaining rows, since the checks
            // below would dereference it. The EXPECT checks only record the failure and carry on.
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->kind, row.kind);
            EXPECT_EQ(s->line, static_cast<std::uint32_t>(kLine));
            // A node alone is not enough: a builder that returned one and also reported an error
            // would fail here.
            EXPECT_EQ(Error(), "");
        }
    }

    std::unique_ptr<P> parser;
    tessora::test::ScriptWarningLog warnings;
    std::deque<std::string> names; // stable addresses
    // The text behind Scanned(). Do not change it once it has been handed to the scanner.
    std::string scanText;
};

TEST_F(ScriptBuiltinBuilders, ShapeBuildersBuildTheirKindsWhereAllowed)
{
    // A code has meaning only together with its entry point. 97 builds kind 155 through the
    // one-operand builder, 157 through the two-operand one and 153 through the one that also takes
    // a string. The set_ui_width_px rows also fix the order of checks: in a multi script outside
    // init the refusal names the init callback, so the callback is checked before the script type.
    const Row rows[] = {
        {"set_key_pressed_support", CB::kNote, false, [this] { return MPrsMakeStatement_1par(p(), 97, I(1)); }, 155, nullptr},
        {"set_key_pressed_support multi", CB::kNote, true, [this] { return MPrsMakeStatement_1par(p(), 97, I(1)); }, 0,
         "set_key_pressed_support() is not allowed in the Multiscript!"},
        {"remove_keyrange multi", CB::kNote, true, [this] { return MPrsMakeStatement_1par(p(), 98, I(1)); }, 0,
         "remove_keyrange() is not allowed in the Multiscript!"},
        {"get_key_color", CB::kInit, false, [this] { return MPrsMakeStatement_1par(p(), 99, I(1)); }, 151, nullptr},
        {"set_snapshot_type in init", CB::kInit, false, [this] { return MPrsMakeStatement_1par(p(), 100, I(1)); }, 158,
         nullptr},
        {"set_snapshot_type outside init", CB::kNote, false, [this] { return MPrsMakeStatement_1par(p(), 100, I(1)); }, 0,
         "set_snapshot_type() is not allowed here!"},
        {"set_snapshot_type multi init", CB::kInit, true, [this] { return MPrsMakeStatement_1par(p(), 100, I(1)); }, 0,
         "set_snapshot_type() is not allowed here!"},
        {"set_num_user_zones", CB::kInit, false, [this] { return MPrsMakeStatement_1par(p(), 101, I(1)); }, 164, nullptr},
        {"set_num_user_zones in function", CB::kFunction, false,
         [this] { return MPrsMakeStatement_1par(p(), 101, I(1)); }, 0, "set_num_user_zones() is not allowed here!"},
        {"mf_set_num_export_areas", CB::kInit, false, [this] { return MPrsMakeStatement_1par(p(), 102, I(1)); }, 178,
         nullptr},
        {"mf_copy_export_area multi", CB::kNote, true, [this] { return MPrsMakeStatement_1par(p(), 103, I(1)); }, 0,
         "mf_copy_export_area() is not allowed here!"},
        {"get_key_triggerstate", CB::kNote, false, [this] { return MPrsMakeStatement_1par(p(), 116, I(1)); }, 152, nullptr},
        {"set_ui_width_px", CB::kInit, false, [this] { return MPrsMakeStatement_1par(p(), 119, I(700)); }, 114, nullptr},
        {"set_ui_width_px outside init", CB::kUIControl, true, [this] { return MPrsMakeStatement_1par(p(), 119, I(700)); },
         0, "set_ui_width_px() is only allowed in the instrument init callback!"},
        {"set_ui_width_px multi init", CB::kInit, true, [this] { return MPrsMakeStatement_1par(p(), 119, I(700)); }, 0,
         "set_ui_width_px() is not allowed in the Multiscript!"},
        {"get_key_type", CB::kNote, false, [this] { return MPrsMakeStatement_1par(p(), 121, I(1)); }, 150, nullptr},
        {"get_group_par", CB::kNote, false, [this] { return MPrsMakeStatement_2par(p(), 97, I(1), I(2)); }, 157, nullptr},
        {"set_voice_limit", CB::kNote, false, [this] { return MPrsMakeStatement_2par(p(), 98, I(1), I(2)); }, 159, nullptr},
        {"set_voice_limit multi", CB::kNote, true, [this] { return MPrsMakeStatement_2par(p(), 98, I(1), I(2)); }, 0,
         "set_voice_limit() is not allowed in the Multiscript!"},
        {"get_zone_par multi", CB::kNote, true, [this] { return MPrsMakeStatement_2par(p(), 99, I(1), I(2)); }, 0,
         "get_zone_par() is not allowed in the Multiscript!"},
        {"mf_set_event_par multi", CB::kNote, true, [this] { return MPrsMakeStatement_3par(p(), 65, I(1), I(2), I(3)); },
         138, nullptr},
        {"mf_set_mark", CB::kInit, true, [this] { return MPrsMakeStatement_3par(p(), 66, I(1), I(2), I(3)); }, 141, nullptr},
        {"set_touchstrip_par", CB::kNote, false, [this] { return MPrsMakeStatement_3par(p(), 67, I(1), I(2), I(3)); }, 156,
         nullptr},
        {"set_zone_par multi", CB::kNote, true, [this] { return MPrsMakeStatement_3par(p(), 68, I(1), I(2), I(3)); }, 0,
         "set_zone_par() is not allowed in the Multiscript!"},
        {"get_loop_par", CB::kNote, false, [this] { return MPrsMakeStatement_3par(p(), 70, I(1), I(2), I(3)); }, 176,
         nullptr},
        {"set_loop_par", CB::kNote, false, [this] { return MPrsMakeStatement_4par(p(), 65, I(1), I(2), I(3), I(4)); },
         175, nullptr},
        {"set_loop_par multi", CB::kNote, true,
         [this] { return MPrsMakeStatement_4par(p(), 65, I(1), I(2), I(3), I(4)); }, 0,
         "set_loop_par() is not allowed in the Multiscript!"},
        {"set_keyrange", CB::kInit, false, [this] { return MPrsMakeStatement_2par1str(p(), 97, I(1), I(2), S("k")); },
         153, nullptr},
        {"set_sample multi", CB::kNote, true,
         [this] { return MPrsMakeStatement_2par1str(p(), 98, I(1), nullptr, S("f")); }, 0,
         "set_sample() is not allowed in the Multiscript!"},
    };
    CheckRows(rows);
}

// Slots are compared by node address, not by value, so two swapped operands are noticed. The tests
// run in the note callback of an instrument script, where set_voice_limit, set_sample and
// set_loop_par are all allowed.
TEST_F(ScriptBuiltinBuilders, ShapeBuildersPlaceTheOperandsInArgumentOrder)
{
    MPrsExpression* a = I(1);
    MPrsExpression* b = I(2);
    MPrsStatement* s = MPrsMakeStatement_2par(p(), 98, a, b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->op1, a);
    EXPECT_EQ(s->op2, b);
    // -1 means that the statement names no variable. Built-ins that take a name store its id here
    // instead.
    EXPECT_EQ(s->varId, -1);

    MPrsStringExpr* file = S("loop.wav");
    MPrsExpression* zone = I(3);
    // The string comes last in the call but goes to str, not to an operand slot. The missing
    // second integer stays null in op2 and is not filled by anything else.
    s = MPrsMakeStatement_2par1str(p(), 98, zone, nullptr, file); // set_sample
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 172u);
    EXPECT_EQ(s->op1, zone);
    EXPECT_EQ(s->op2, nullptr);
    EXPECT_EQ(s->str, file);

    MPrsExpression* ops[4] = {I(1), I(2), I(3), I(4)};
    s = MPrsMakeStatement_4par(p(), 65, ops[0], ops[1], ops[2], ops[3]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->op1, ops[0]);
    EXPECT_EQ(s->op4, ops[3]);
    // Four operands fill op1 to op4. The fifth slot has to stay null, as it belongs to statements
    // with five, such as set_engine_par.
    EXPECT_EQ(s->op5, nullptr);
}

// Each code lies outside the set its builder knows, often right beside it: the three-operand
// builder knows 65 to 68 and 70, so 69 is a gap, and the four-operand builder knows 65, so 66 is
// one too many. The result is null, as for a refusal, but no error is raised.
TEST_F(ScriptBuiltinBuilders, UnknownCodesBuildNothingWithoutAMessage)
{
    EXPECT_EQ(MPrsMakeStatement_1par(p(), 1, I(1)), nullptr);
    EXPECT_EQ(MPrsMakeStatement_2par(p(), 100, I(1), I(2)), nullptr);
    EXPECT_EQ(MPrsMakeStatement_3par(p(), 69, I(1), I(2), I(3)), nullptr);
    EXPECT_EQ(MPrsMakeStatement_4par(p(), 66, I(1), I(2), I(3), I(4)), nullptr);
    EXPECT_EQ(MPrsMakeStatement_2par1str(p(), 99, I(1), I(2), S("x")), nullptr);
    EXPECT_EQ(MPrsMakeExpr_1par(p(), 98, I(1)), nullptr);
    EXPECT_EQ(MPrsMakeStatementChangeVPT(p(), 100, I(1), I(2), I(3)), nullptr);
    EXPECT_EQ(MPrsMakeStatementFileHandling(p(), S("f"), 6, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementFiveInt(p(), 50, nullptr, I(1), I(2), I(3), I(4), I(5)), nullptr);
    EXPECT_EQ(MPrsMakeStatementListenerCommand(p(), 97, I(1), I(2)), nullptr);
    EXPECT_EQ(MPrsMakeStatementSetKeyPar(p(), 98, I(1), I(2)), nullptr);
    EXPECT_EQ(MPrsMakeStatementGetMenuItemPar(p(), I(1), I(2), 2), nullptr);
    EXPECT_EQ(MPrsMakeStatementSetMenuItemPar(p(), I(1), I(2), I(3), nullptr, 3), nullptr);
    EXPECT_EQ(MPrsMakeStatementArrayToFile(p(), 120, N("%a"), I(0)), nullptr);
    EXPECT_EQ(MPrsMakeStatementGetStringExpr3(p(), 98, I(1), I(2), I(3)), nullptr);
    EXPECT_EQ(MPrsMakeZoneInfo(p(), 49, I(1)), nullptr);
    // One check covers all the calls above, because nothing clears the messages in between.
    EXPECT_EQ(parser->GetNumErrors(), 0);
}

// These built-ins give an expression node directly, with the operand in left, instead of a
// statement that has to be wrapped to be used as a value.
TEST_F(ScriptBuiltinBuilders, ValueBuiltinsOfOneOperandAreExpressions)
{
    const struct {
        int code;
        unsigned kind;
        const char* refusal;
    } cases[] = {
        {97, P::kExprVoiceLimit, "get_voice_limit() is not allowed in the Multiscript!"},
        {101, P::kExprKeyRangeMinNote, "get_keyrange_min_note() is not allowed in the Multiscript!"},
        {102, P::kExprKeyRangeMaxNote, "get_keyrange_max_note() is not allowed in the Multiscript!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case is built twice, first in an instrument script where it must succeed, then in a
        // multi script where the same call must be refused. The second Script() call is what
        // changes the outcome.
        Script(false, CB::kNote);
        MPrsExpression* operand = I(5);
        MPrsExpression* e = MPrsMakeExpr_1par(p(), c.code, operand);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(e->left, operand);
        Script(true, CB::kNote);
        EXPECT_EQ(MPrsMakeExpr_1par(p(), c.code, I(5)), nullptr);
        EXPECT_EQ(Error(), Err(c.refusal));
    }
}

TEST_F(ScriptBuiltinBuilders, DedicatedBuildersAndTheirRestrictions)
{
    // The texts are matched in full, also where built-ins share one: load_next_patch is refused
    // with the text that names load_patch(), and the three change_ built-ins have a single text
    // between them. Some pairs mirror each other: get_engine_par is refused in a multi script and
    // get_engine_par_m in an instrument script, each pointing to the other script type.
    const Row rows[] = {
        {"play_note", CB::kNote, false, [this] { return MPrsMakeStatementPlayNote(p(), I(60), I(100), I(0), I(-1)); },
         78, nullptr},
        {"play_note init", CB::kInit, false,
         [this] { return MPrsMakeStatementPlayNote(p(), I(60), I(100), I(0), I(-1)); }, 0,
         "play_note is not allowed in this callback type!"},
        {"play_note multi", CB::kMidiIn, true,
         [this] { return MPrsMakeStatementPlayNote(p(), I(60), I(100), I(0), I(-1)); }, 0,
         "play_note is not allowed in this callback type!"},
        {"change_tune", CB::kNote, false, [this] { return MPrsMakeStatementChangeVPT(p(), 116, I(1), I(2), I(0)); }, 71,
         nullptr},
        {"change_vol", CB::kRelease, false, [this] { return MPrsMakeStatementChangeVPT(p(), 118, I(1), I(2), I(0)); },
         73, nullptr},
        {"change_pan", CB::kNote, false, [this] { return MPrsMakeStatementChangeVPT(p(), 112, I(1), I(2), I(0)); }, 72,
         nullptr},
        {"change_pan init", CB::kInit, false, [this] { return MPrsMakeStatementChangeVPT(p(), 112, I(1), I(2), I(0)); },
         0, "change_tune / change_volume / change_pan is not allowed in this callback type!"},
        {"change_tune multi", CB::kMidiIn, true,
         [this] { return MPrsMakeStatementChangeVPT(p(), 116, I(1), I(2), I(0)); }, 0,
         "change_tune / change_volume / change_pan is not allowed in this callback type!"},
        {"set_midi", CB::kMidiIn, true, [this] { return MPrsMakeStatementSetMIDI(p(), I(0), I(144), I(60), I(100)); },
         104, nullptr},
        {"set_midi instrument", CB::kNote, false,
         [this] { return MPrsMakeStatementSetMIDI(p(), I(0), I(144), I(60), I(100)); }, 0,
         "set_midi() is only allowed in a multi script!"},
        {"set_midi init", CB::kInit, true, [this] { return MPrsMakeStatementSetMIDI(p(), I(0), I(144), I(60), I(100)); },
         0, "set_midi() is not allowed in this callback type!"},
        {"redirect_midi", CB::kMidiIn, true, [this] { return MPrsMakeStatementRedirectMIDI(p(), I(0), I(1), I(2)); },
         105, nullptr},
        {"redirect_midi instrument", CB::kNote, false,
         [this] { return MPrsMakeStatementRedirectMIDI(p(), I(0), I(1), I(2)); }, 0,
         "redirect_midi() is only allowed in a multi script!"},
        {"redirect_output", CB::kNote, false, [this] { return MPrsMakeStatementRedirectOutput(p(), I(0), I(1), I(2)); },
         106, nullptr},
        {"redirect_output multi", CB::kMidiIn, true,
         [this] { return MPrsMakeStatementRedirectOutput(p(), I(0), I(1), I(2)); }, 0,
         "redirect_output() is only allowed in an instrument script!"},
        {"redirect_output init", CB::kInit, false,
         [this] { return MPrsMakeStatementRedirectOutput(p(), I(0), I(1), I(2)); }, 0,
         "redirect_output() is not allowed in this callback type!"},
        {"get_engine_par", CB::kInit, false,
         [this] { return MPrsMakeStatementGetEnginePar(p(), I(1), I(2), I(3), I(4)); }, 56, nullptr},
        {"get_engine_par multi", CB::kInit, true,
         [this] { return MPrsMakeStatementGetEnginePar(p(), I(1), I(2), I(3), I(4)); }, 0,
         "get_engine_par() may only be called from a instrument script!"},
        {"get_engine_par_m", CB::kInit, true,
         [this] { return MPrsMakeStatementGetEngineParM(p(), I(1), I(2), I(3), I(4)); }, 58, nullptr},
        {"get_engine_par_m instrument", CB::kInit, false,
         [this] { return MPrsMakeStatementGetEngineParM(p(), I(1), I(2), I(3), I(4)); }, 0,
         "get_engine_par_m() may only be called from a multi script!"},
        {"set_engine_par", CB::kUIControl, false,
         [this] { return MPrsMakeStatementSetEnginePar(p(), I(1), I(2), I(3), I(4), I(5), 0); }, 55, nullptr},
        {"set_engine_par multi", CB::kInit, true,
         [this] { return MPrsMakeStatementSetEnginePar(p(), I(1), I(2), I(3), I(4), I(5), 0); }, 0,
         "set_engine_par() may only be called from a instrument script!"},
        {"set_engine_par_m", CB::kInit, true,
         [this] { return MPrsMakeStatementSetEngineParM(p(), I(1), I(2), I(3), I(4), I(5), 0); }, 57, nullptr},
        {"set_engine_par_m instrument", CB::kInit, false,
         [this] { return MPrsMakeStatementSetEngineParM(p(), I(1), I(2), I(3), I(4), I(5), 0); }, 0,
         "set_engine_par_m() may only be called from a multi script!"},
        {"get_purge_state multi", CB::kInit, true, [this] { return MPrsMakeStatementGetPurgeState(p(), I(0)); }, 0,
         "get_purge_state() may not be called from a multi script!"},
        {"is_zone_empty", CB::kNote, false, [this] { return MPrsMakeStatementIsZoneEmpty(p(), I(0)); }, 54, nullptr},
        {"is_zone_empty multi", CB::kInit, true, [this] { return MPrsMakeStatementIsZoneEmpty(p(), I(0)); }, 0,
         "IsZoneEmpty() may not be called from a multi script!"},
        {"find_zone", CB::kInit, false, [this] { return MPrsMakeStatementFindZone(p(), S("z")); }, 53, nullptr},
        {"find_zone note", CB::kNote, false, [this] { return MPrsMakeStatementFindZone(p(), S("z")); }, 0,
         "find_zone() is only allowed in the init callback!"},
        {"find_zone multi init", CB::kInit, true, [this] { return MPrsMakeStatementFindZone(p(), S("z")); }, 0,
         "find_zone() is only allowed in the init callback!"},
        {"set_event_par", CB::kInit, true, [this] { return MPrsMakeStatementSetEventPar(p(), I(1), I(2), I(3)); }, 45,
         nullptr},
        {"get_event_par", CB::kNote, false, [this] { return MPrsMakeStatementGetEventPar(p(), I(1), I(2)); }, 46, nullptr},
        {"set_event_par_arr", CB::kNote, false,
         [this] { return MPrsMakeStatementSetEventParArr(p(), I(1), I(2), I(3), I(4)); }, 47, nullptr},
        {"get_event_par_arr", CB::kNote, false,
         [this] { return MPrsMakeStatementGetEventParArr(p(), I(1), I(2), I(3)); }, 48, nullptr},
        {"set_control_par", CB::kInit, false, [this] { return MPrsMakeStatementSetControlParInt(p(), I(1), I(2), I(3)); },
         14, nullptr},
        {"set_control_par_arr", CB::kInit, false,
         [this] { return MPrsMakeStatementSetControlParArray(p(), I(1), I(2), I(3), I(4)); }, 15, nullptr},
        {"get_control_par", CB::kInit, false, [this] { return MPrsMakeStatementGetControlParInt(p(), I(1), I(2)); }, 49,
         nullptr},
        {"get_control_par_arr", CB::kInit, false,
         [this] { return MPrsMakeStatementGetControlParArray(p(), I(1), I(2), I(3)); }, 50, nullptr},
        {"get_menu_item_value", CB::kInit, false, [this] { return MPrsMakeStatementGetMenuItemPar(p(), I(1), I(2), 0); },
         51, nullptr},
        {"get_menu_item_visibility", CB::kInit, false,
         [this] { return MPrsMakeStatementGetMenuItemPar(p(), I(1), I(2), 1); }, 52, nullptr},
        {"set_menu_item_value", CB::kInit, false,
         [this] { return MPrsMakeStatementSetMenuItemPar(p(), I(1), I(2), I(3), nullptr, 0); }, 19, nullptr},
        {"set_menu_item_visibility", CB::kInit, false,
         [this] { return MPrsMakeStatementSetMenuItemPar(p(), I(1), I(2), I(3), nullptr, 1); }, 18, nullptr},
        {"set_listener", CB::kInit, false, [this] { return MPrsMakeStatementListenerCommand(p(), 115, I(1), I(2)); }, 22,
         nullptr},
        {"set_listener note", CB::kNote, false, [this] { return MPrsMakeStatementListenerCommand(p(), 115, I(1), I(2)); },
         0, "set_listener() may only be called inside an init callback!"},
        {"change_listener_par", CB::kNote, false,
         [this] { return MPrsMakeStatementListenerCommand(p(), 99, I(1), I(2)); }, 23, nullptr},
        {"set_group_dyn_par_name", CB::kInit, false,
         [this] { return MPrsMakeStatementSetGroupDynParName(p(), I(1), S("n")); }, 17, nullptr},
        {"set_group_dyn_par_name note", CB::kNote, false,
         [this] { return MPrsMakeStatementSetGroupDynParName(p(), I(1), S("n")); }, 0,
         "set_group_dyn_par_name() may only be called inside an init callback!"},
        {"set_key_type", CB::kInit, false, [this] { return MPrsMakeStatementSetKeyPar(p(), 121, I(60), I(1)); }, 10,
         nullptr},
        {"set_key_color multi", CB::kInit, true, [this] { return MPrsMakeStatementSetKeyPar(p(), 99, I(60), I(1)); }, 0,
         "set_key_color() is not allowed in the Multiscript!"},
        {"set_key_type multi", CB::kInit, true, [this] { return MPrsMakeStatementSetKeyPar(p(), 121, I(60), I(1)); }, 0,
         "set_key_type() is not allowed in the Multiscript!"},
        {"set_key_pressed", CB::kNote, false, [this] { return MPrsMakeStatementSetKeyPressed(p(), I(60), I(1)); }, 12,
         nullptr},
        {"set_key_name multi", CB::kInit, true, [this] { return MPrsMakeStatementSetKeyName(p(), I(60), S("C")); }, 0,
         "set_key_name() is not allowed in the Multiscript!"},
        {"load_ir_sample", CB::kUIControl, false,
         [this] { return MPrsMakeStatementLoadIRSample(p(), S("ir.wav"), I(0), I(1)); }, 27, nullptr},
        {"load_ir_sample multi", CB::kInit, true,
         [this] { return MPrsMakeStatementLoadIRSample(p(), S("ir.wav"), I(0), I(1)); }, 0,
         "load_ir_sample() may only be called from a instrument script!"},
        {"load_ir_sample_m", CB::kInit, true,
         [this] { return MPrsMakeStatementLoadIRSampleM(p(), S("ir.wav"), I(0), I(1), I(2)); }, 28, nullptr},
        {"load_ir_sample_m instrument", CB::kInit, false,
         [this] { return MPrsMakeStatementLoadIRSampleM(p(), S("ir.wav"), I(0), I(1), I(2)); }, 0,
         "load_ir_sample_m() may only be called from a multi script!"},
        {"load_patch", CB::kMidiIn, true, [this] { return MPrsMakeStatementLoadPatch(p(), S("a.otm"), I(0)); }, 95,
         nullptr},
        {"load_patch instrument", CB::kNote, false, [this] { return MPrsMakeStatementLoadPatch(p(), S("a.otm"), I(0)); },
         0, "load_patch() may only be called from a multi script!"},
        {"load_next_patch", CB::kMidiIn, true, [this] { return MPrsMakeStatementLoadPrevOrNextPatch(p(), I(0), I(1)); },
         96, nullptr},
        {"load_next_patch instrument", CB::kNote, false,
         [this] { return MPrsMakeStatementLoadPrevOrNextPatch(p(), I(0), I(1)); }, 0,
         "load_patch() may only be called from a multi script!"},
        {"load_midi_file", CB::kUIControl, false,
         [this] { return MPrsMakeStatementFileHandling(p(), S("a.mid"), 3, nullptr, nullptr, nullptr); }, 29, nullptr},
        {"load_midi_file multi", CB::kInit, true,
         [this] { return MPrsMakeStatementFileHandling(p(), S("a.mid"), 3, nullptr, nullptr, nullptr); }, 0,
         "load_midi_file() may only be called from a instrument script!"},
        {"save_midi_file multi", CB::kInit, true,
         [this] { return MPrsMakeStatementFileHandling(p(), S("a.mid"), 4, nullptr, nullptr, nullptr); }, 30, nullptr},
        {"mf_insert_file", CB::kNote, false,
         [this] { return MPrsMakeStatementFileHandling(p(), S("a.mid"), 5, I(0), I(1), I(2)); }, 31, nullptr},
        {"mf_insert_event", CB::kNote, false,
         [this] { return MPrsMakeStatementFiveInt(p(), 48, nullptr, I(1), I(2), I(3), I(4), I(5)); }, 147, nullptr},
        {"mf_set_export_area", CB::kInit, true,
         [this] { return MPrsMakeStatementFiveInt(p(), 49, S("x"), I(1), I(2), I(3), I(4), nullptr); }, 140, nullptr},
        {"attach_level_meter", CB::kInit, false,
         [this] { return MPrsMakeStatementAttachLevelMeter(p(), I(1), I(2), I(3), I(4), I(5)); }, 41, nullptr},
        {"get_font_id", CB::kInit, false, [this] { return MPrsMakeStatementGetFontID(p(), S("f")); }, 42, nullptr},
        {"get_font_id note", CB::kNote, false, [this] { return MPrsMakeStatementGetFontID(p(), S("f")); }, 0,
         "get_font_id is only allowed in the init callback"},
        {"fade_out", CB::kNote, false, [this] { return MPrsMakeStatementFadeOut(p(), I(1), I(2), I(3)); }, 86, nullptr},
        {"fade_in", CB::kNote, false, [this] { return MPrsMakeStatementFadeIn(p(), I(1), I(2)); }, 87, nullptr},
        {"set_ui_color", CB::kInit, false, [this] { return MPrsMakeStatementSetUIColor(p(), I(0xff)); }, 160, nullptr},
        {"set_ui_color multi", CB::kInit, true, [this] { return MPrsMakeStatementSetUIColor(p(), I(0xff)); }, 0,
         "set_ui_color() is only allowed in an instrument script!"},
    };
    CheckRows(rows);
}

// Covers what the kind alone does not show: which slot each argument lands in, and where flags,
// strings and optional operands go.
TEST_F(ScriptBuiltinBuilders, DedicatedBuildersFillTheirSlots)
{
    MPrsExpression* e[5] = {I(1), I(2), I(3), I(4), I(5)};
    // The last argument is a plain int, not a node, and is stored in low. The value 1 is used
    // because a slot left at 0 would not show that it was copied.
    MPrsStatement* s = MPrsMakeStatementSetEnginePar(p(), e[0], e[1], e[2], e[3], e[4], 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->op1, e[0]);
    EXPECT_EQ(s->op5, e[4]);
    EXPECT_EQ(s->low, 1);

    MPrsStringExpr* text = S("t");
    MPrsExpression* index = I(9);
    // The index is optional and goes to op3, while the string takes str. Without an index op3 must
    // be null, which the next call checks.
    s = MPrsMakeStatementSetControlParString(p(), I(1), I(2), text, index);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 16u);
    EXPECT_EQ(s->str, text);
    EXPECT_EQ(s->op3, index);
    s = MPrsMakeStatementSetControlParString(p(), I(1), I(2), S("t"), nullptr);
    EXPECT_EQ(s->op3, nullptr);

    MPrsStringExpr* item = S("item");
    // The mode in the last argument selects the kind, and the kinds do not follow the mode in
    // order: 0 gives 19, 1 gives 18 and 2 gives 20. In mode 2 the value is a string, so the
    // integer argument is null and op3 stays empty.
    s = MPrsMakeStatementSetMenuItemPar(p(), I(1), I(2), nullptr, item, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 20u);
    EXPECT_EQ(s->str, item);
    EXPECT_EQ(s->op3, nullptr);

    MPrsStringExpr* file = S("area.mid");
    // The operands e[0] to e[3] already belong to the first statement. Sharing them is fine
    // because nodes are freed through the parser's list and not by the statement that points to
    // them.
    s = MPrsMakeStatementFiveInt(p(), 49, file, e[0], e[1], e[2], e[3], nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->str, file);
    EXPECT_EQ(s->op4, e[3]);
    // Unlike set_engine_par above, this statement has no flag argument, so low keeps 0.
    EXPECT_EQ(s->low, 0);

    // The file of the loading statements is the string operand, the integers follow it.
    MPrsStringExpr* ir = S("hall.wav");
    MPrsExpression* slot = I(2);
    s = MPrsMakeStatementLoadIRSample(p(), ir, slot, I(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->str, ir);
    EXPECT_EQ(s->op1, slot);
}

// A null operand while really compiling is reported through the debug sink and not as an error, so
// the script would still compile. The same call in syntax-only mode gives no warning at all,
// because null operands are normal there.
TEST_F(ScriptBuiltinBuilders, SetUIColorWithoutAnArgumentOnlyWarns)
{
    Script(false, CB::kInit);
    EXPECT_EQ(MPrsMakeStatementSetUIColor(p(), nullptr), nullptr);
    EXPECT_EQ(parser->GetNumErrors(), 0);
    EXPECT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings.last, "set_ui_color() has an invalid argument");
    EXPECT_EQ(warnings.lastLine, kLine);
}

// Adds declared controls and variables of several kinds, so that built-ins taking a name can be
// tried on a fitting and an unfitting one. The ids are kept to compare with the varId of the built
// nodes. The declarations outlast later Script() calls, which the row tables depend on.
class ScriptBuiltinBuildersNamed : public ScriptBuiltinBuilders {
protected:
    void SetUpInstrument() override
    {
        // The base must run first: it creates the parser that all declarations below go to.
        ScriptBuiltinBuilders::SetUpInstrument();
        knob = Control("$knob", script_ui::kKnob);
        slider = Control("$slider", script_ui::kSlider);
        button = Control("$button", script_ui::kButton);
        label = Control("$label", script_ui::kLabel);
        menu = Control("$menu", script_ui::kMenu);
        table = Control("%table", script_ui::kTable);
        wave = Control("$wave", script_ui::kWaveForm);
        // The first character is part of the name and goes with the kind declared here: $ for a
        // single integer, % for an integer array, ! for a string array and ? for a real array.
        // Lookups need the full name with it.
        integer = Declare("$value", script_var::kInteger, 0);
        array = Declare("%values", script_var::kIntegerArray);
        strings = Declare("!names", script_var::kStringArray);
        reals = Declare("?reals", script_var::kRealArray);
        // User variables have ids from kFirstUserVariableId up, below which the built-in ones lie.
        // Checking the first and the last declaration stops the test early if declaring does not
        // work, so that no later check compares against -1.
        ASSERT_GE(knob, P::kFirstUserVariableId);
        ASSERT_GE(reals, P::kFirstUserVariableId);
    }
    int knob = -1, slider = -1, button = -1, label = -1, menu = -1, table = -1, wave = -1;
    int integer = -1, array = -1, strings = -1, reals = -1;
};

TEST_F(ScriptBuiltinBuildersNamed, ControlBuiltinsCheckTheKindOfTheNamedControl)
{
    // Kept in a named string because the row stores just the pointer from c_str(). It has to live
    // until CheckRows has finished.
    const std::string noKnob = "control \"$slider\" was not declared or variable is no knob control";
    // What counts as a fitting name differs by built-in. hide_part accepts the plain variable
    // $value but refuses the built-in $EVENT_NOTE, while set_control_help refuses $value as well.
    // set_knob_defval has two texts: an undeclared name is "no knob control", but a declared
    // button is "no knob or slider control". In the set_text builder the last argument selects
    // kind 7 for false and kind 6 for true.
    const Row rows[] = {
        {"add_menu_item", CB::kInit, false, [this] { return MPrsMakeStatementAddMenuItem(p(), N("$menu"), S("a"), I(1)); },
         5, nullptr},
        {"add_menu_item note", CB::kNote, false,
         [this] { return MPrsMakeStatementAddMenuItem(p(), N("$menu"), S("a"), I(1)); }, 0,
         "add_menu_item() may only be called inside an init callback!"},
        {"add_menu_item on knob", CB::kInit, false,
         [this] { return MPrsMakeStatementAddMenuItem(p(), N("$knob"), S("a"), I(1)); }, 0,
         "control \"$knob\" was not declared or variable is no menu control"},
        {"set_knob_label on slider", CB::kInit, false,
         [this] { return MPrsMakeStatementSetKnobLabel(p(), N("$slider"), S("a")); }, 0, noKnob.c_str()},
        {"set_knob_label", CB::kUIControl, false, [this] { return MPrsMakeStatementSetKnobLabel(p(), N("$knob"), S("a")); },
         8, nullptr},
        {"set_knob_unit", CB::kInit, false, [this] { return MPrsMakeStatementSetKnobUnit(p(), N("$knob"), I(1)); }, 9,
         nullptr},
        {"set_knob_defval on slider", CB::kInit, false,
         [this] { return MPrsMakeStatementSetKnobDefVal(p(), N("$slider"), I(1)); }, 26, nullptr},
        {"set_knob_defval on button", CB::kInit, false,
         [this] { return MPrsMakeStatementSetKnobDefVal(p(), N("$button"), I(1)); }, 0,
         "control \"$button\" was not declared or variable is no knob or slider control"},
        {"set_knob_defval undeclared", CB::kInit, false,
         [this] { return MPrsMakeStatementSetKnobDefVal(p(), N("$nothing"), I(1)); }, 0,
         "control \"$nothing\" was not declared or variable is no knob control"},
        {"hide_part on a variable", CB::kInit, false, [this] { return MPrsMakeStatementHidePart(p(), N("$value"), I(1)); },
         24, nullptr},
        {"hide_part on a built-in", CB::kInit, false,
         [this] { return MPrsMakeStatementHidePart(p(), N("$EVENT_NOTE"), I(1)); }, 0,
         "control \"$EVENT_NOTE\" was not declared or variable is no control"},
        {"set_table_steps_shown", CB::kInit, false,
         [this] { return MPrsMakeStatementSetTableStepsShown(p(), N("%table"), I(1)); }, 25, nullptr},
        {"set_table_steps_shown on array", CB::kInit, false,
         [this] { return MPrsMakeStatementSetTableStepsShown(p(), N("%values"), I(1)); }, 0,
         "control \"%values\" was not declared or variable is no table control"},
        {"set_text on button", CB::kInit, false, [this] { return MPrsMakeStatementSetText(p(), N("$button"), S("a"), false); },
         7, nullptr},
        {"set_text on menu", CB::kInit, false, [this] { return MPrsMakeStatementSetText(p(), N("$menu"), S("a"), false); },
         0, "control \"$menu\" was not declared or variable is no apropriate control"},
        {"add_text_line on label", CB::kNote, false,
         [this] { return MPrsMakeStatementSetText(p(), N("$label"), S("a"), true); }, 6, nullptr},
        {"add_text_line on button", CB::kInit, false,
         [this] { return MPrsMakeStatementSetText(p(), N("$button"), S("a"), true); }, 0,
         "control \"$button\" was not declared or variable is no apropriate control"},
        {"set_control_help", CB::kInit, false, [this] { return MPrsMakeStatementSetControlHelp(p(), N("$wave"), S("h")); },
         35, nullptr},
        {"set_control_help note", CB::kNote, false,
         [this] { return MPrsMakeStatementSetControlHelp(p(), N("$wave"), S("h")); }, 0,
         "set_control_help() may only be called inside an init callback!"},
        {"set_control_help on variable", CB::kInit, false,
         [this] { return MPrsMakeStatementSetControlHelp(p(), N("$value"), S("h")); }, 0,
         "control \"$value\" was not declared or variable is no control"},
        {"move_control", CB::kUIControl, false,
         [this] { return MPrsMakeStatementMoveControl(p(), N("$slider"), I(1), I(2)); }, 33, nullptr},
        {"move_control_px on array", CB::kInit, false,
         [this] { return MPrsMakeStatementMoveControlPx(p(), N("%values"), I(1), I(2)); }, 0,
         "control \"%values\" was not declared or variable is no control"},
        {"move_control_px", CB::kInit, false,
         [this] { return MPrsMakeStatementMoveControlPx(p(), N("%table"), I(1), I(2)); }, 34, nullptr},
        {"set_ui_wf_property", CB::kInit, false,
         [this] { return MPrsMakeStatementSetUIWFProperty(p(), N("$wave"), I(1), I(2), I(3)); }, 43, nullptr},
        {"set_ui_wf_property on knob", CB::kInit, false,
         [this] { return MPrsMakeStatementSetUIWFProperty(p(), N("$knob"), I(1), I(2), I(3)); }, 0,
         "control \"$knob\" was not declared or variable is no waveform control"},
        {"get_ui_wf_property undeclared", CB::kInit, false,
         [this] { return MPrsMakeStatementGetUIWFProperty(p(), N("$nothing"), I(1), I(2)); }, 0,
         "control \"$nothing\" was not declared or variable is no control"},
        {"attach_zone", CB::kInit, false, [this] { return MPrsMakeStatementAttachZone(p(), N("$wave"), I(1), I(2)); }, 40,
         nullptr},
    };
    CheckRows(rows);
}

TEST_F(ScriptBuiltinBuildersNamed, NamedBuiltinsStoreTheVariableAndOperands)
{
    // add_menu_item is allowed in init only, so the note callback left by the fixture would refuse
    // it.
    Script(false, CB::kInit);
    MPrsStringExpr* text = S("entry");
    MPrsExpression* value = I(3);
    MPrsStatement* s = MPrsMakeStatementAddMenuItem(p(), N("$MENU"), text, value); // names ignore case
    ASSERT_NE(s, nullptr);
    // The name is resolved while building: the node carries the id of the control declared as
    // $menu, not the text.
    EXPECT_EQ(s->varId, menu);
    EXPECT_EQ(s->str, text);
    EXPECT_EQ(s->op1, value);

    MPrsExpression* x = I(1);
    MPrsExpression* y = I(2);
    s = MPrsMakeStatementMoveControl(p(), N("$knob"), x, y);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->varId, knob);
    EXPECT_EQ(s->op1, x);
    EXPECT_EQ(s->op2, y);
}

// Saving and loading share one builder. The code chooses the direction, with 115 and 83 for save
// and 108 and 76 for load, and each direction has its own set of allowed callbacks.
TEST_F(ScriptBuiltinBuildersNamed, ArrayFileStatementsByCallbackAndOperation)
{
    struct Case {
        const char* name;
        int code;
        int callback;
        unsigned kind; // 0 refused
        const char* error;
    };
    const char* kNotHere = "the array save/load option is not allowed in this callback!";
    // Init allows loading (kind 37) but not saving, and the refused save has a text of its own
    // there. The note and function callbacks get the general text. Saving gives kind 36 in the
    // ui_control and pgs_changed callbacks.
    const Case cases[] = {
        {"save in init", 115, CB::kInit, 0, "the array save option is not allowed in the init callback!"},
        {"save upper case in init", 83, CB::kInit, 0, "the array save option is not allowed in the init callback!"},
        {"load in init", 108, CB::kInit, 37, nullptr},
        {"load upper case in init", 76, CB::kInit, 37, nullptr},
        {"load in note", 108, CB::kNote, 0, kNotHere},
        {"save in function", 115, CB::kFunction, 0, kNotHere},
        {"save in ui_control", 115, CB::kUIControl, 36, nullptr},
        {"save in pgs_changed", 83, CB::kPGSChanged, 36, nullptr},
        {"load in persistence_changed", 108, CB::kPersistenceChanged, 37, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script(false, c.callback);
        MPrsExpression* mode = I(1);
        MPrsStatement* s = MPrsMakeStatementArrayToFile(p(), c.code, N("%values"), mode);
        if (c.kind == 0) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(Error(), Err(c.error));
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, c.kind);
        EXPECT_EQ(s->varId, array);
        EXPECT_EQ(s->op1, mode);
    }

    const char* kStrNotHere =
        "the array save/load option should only be called inside an pgs, persistence_changed or UI callback!";
    // The variant with a path has kinds 38 and 39. Its refusals share one text, so saving in init
    // gets the general message here and not the special one of the variant without a path.
    const Case strCases[] = {
        {"save_str in init", 115, CB::kInit, 0, kStrNotHere},
        {"load_str in init", 76, CB::kInit, 39, nullptr},
        {"load_str in release", 108, CB::kRelease, 0, kStrNotHere},
        {"save_str in ui_control", 83, CB::kUIControl, 38, nullptr},
        {"load_str in persistence_changed", 108, CB::kPersistenceChanged, 39, nullptr},
    };
    for (const Case& c : strCases) {
        SCOPED_TRACE(c.name);
        Script(false, c.callback);
        MPrsStringExpr* path = S("values.ota");
        MPrsStatement* s = MPrsMakeStatementArrayToFileStr(p(), c.code, N("!names"), path);
        if (c.kind == 0) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(Error(), Err(c.error));
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, c.kind);
        EXPECT_EQ(s->varId, strings);
        // The path goes to str, whereas the other variant puts its mode into op1.
        EXPECT_EQ(s->str, path);
    }

    // Only integer and string arrays can go to a file.
    for (const char* name : {"?reals", "$value", "%table", "%nothing"}) {
        SCOPED_TRACE(name);
        // Both operations are allowed in this callback, so the check of the place passes and the
        // refusal must come from the array itself. A real array, a single integer and a table are
        // answered with the same text as a name that does not exist.
        Script(false, CB::kUIControl);
        EXPECT_EQ(MPrsMakeStatementArrayToFile(p(), 115, N(name), I(0)), nullptr);
        EXPECT_EQ(Error(), Err(std::string("array \"") + name + "\" was not declared"));
        EXPECT_EQ(MPrsMakeStatementArrayToFileStr(p(), 115, N(name), S("f")), nullptr);
        EXPECT_EQ(Error(), Err(std::string("array \"") + name + "\" was not declared"));
    }
}

TEST_F(ScriptBuiltinBuildersNamed, DetectionBuiltinsWriteIntoAUserVariable)
{
    using Action = MPrsStatement* (*)(BScriptParser*, MPrsExpression*, char*, MPrsExpression*);
    // The order matters: the expected kind starts at 165 for DetectPitch and goes up by one per
    // entry, ending at 171 for DetectSampleType. A new entry has to go where its kind fits the
    // sequence.
    const Action actions[] = {MPrsMakeStatementDetectPitch,          MPrsMakeStatementDetectRMS,
                              MPrsMakeStatementDetectPeak,           MPrsMakeStatementDetectLoudness,
                              MPrsMakeStatementDetectInstrumentType, MPrsMakeStatementDetectDrumType,
                              MPrsMakeStatementDetectSampleType};
    unsigned kind = 165;
    for (Action action : actions) {
        SCOPED_TRACE(kind);
        Script(false, CB::kUIControl);
        MPrsExpression* sample = I(4);
        MPrsStatement* s = action(p(), sample, N("$value"), nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, kind);
        EXPECT_EQ(s->varId, integer);
        EXPECT_EQ(s->op1, sample);
        // No index was given, so the result goes to the variable itself.
        EXPECT_EQ(s->watchIndex, nullptr);

        MPrsExpression* element = I(2);
        // With an array as target the element index is stored in watchIndex, not in op2. The
        // sample stays in op1 in both forms.
        s = action(p(), I(4), N("?reals"), element);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->varId, reals);
        EXPECT_EQ(s->watchIndex, element);

        // The result is written to the variable, so a built-in one is refused even though it
        // exists. The message is the one for an undeclared name.
        EXPECT_EQ(action(p(), I(4), N("$EVENT_NOTE"), nullptr), nullptr);
        EXPECT_EQ(Error(), Err("\"$EVENT_NOTE\" was not declared."));
        ++kind;
    }
}

// The limit is checked from both sides: 63 characters must be accepted and stored in full, 64 must
// be refused.
TEST_F(ScriptBuiltinBuilders, ProgramGlobalStorageTakesKeysUpTo63Characters)
{
    const std::string key63(63, 'k');
    const std::string key64(64, 'k');
    MPrsExpression* index = I(0);
    MPrsExpression* value = I(5);
    MPrsStatement* s = MPrsMakePGSSetKeyVal(p(), N(key63.c_str()), index, value);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 110u);
    ASSERT_NE(s->str, nullptr);
    // The key arrives as a bare name and is turned into a literal string node made by the builder,
    // which then sits in str. The index and value keep their order in op1 and op2.
    EXPECT_EQ(s->str->kind, MPrsStringExpr::kLiteral);
    EXPECT_EQ(s->str->text, key63);
    EXPECT_EQ(s->op1, index);
    EXPECT_EQ(s->op2, value);
    EXPECT_EQ(Error(), "");

    EXPECT_EQ(MPrsMakePGSSetKeyVal(p(), N(key64.c_str()), I(0), I(5)), nullptr);
    EXPECT_EQ(Error(), Err("pgs_set_key_val(): key identifier too long!"));

    MPrsStringExpr* text = S("v");
    s = MPrsMakePGSSetStrKeyVal(p(), N("K"), text);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 111u);
    EXPECT_STREQ(s->str->text, "K");
    // With a string value both string slots are in use: str holds the key and str2 the value, so
    // swapping them would store the value under the wrong name.
    EXPECT_EQ(s->str2, text);

    MPrsExpression* e = MPrsMakePGSKeyExists(p(), N("K"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprPGSKeyExists);
    EXPECT_STREQ(e->str->text, "K");
    e = MPrsMakePGSStrKeyExists(p(), N("K"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprPGSStrKeyExists);
    MPrsExpression* at = I(3);
    e = MPrsMakePGSGetKeyVal(p(), N("K"), at);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprPGSGetKeyVal);
    EXPECT_STREQ(e->str->text, "K");
    EXPECT_EQ(e->left, at);
    MPrsStringExpr* str = MPrsMakePGSGetStrKeyVal(p(), N("K"));
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(str->kind, P::kStrPGSGetStrKeyVal);
    // A string node keeps its key as a child node in left, while the integer forms above keep it
    // in str and use left for the index.
    ASSERT_NE(str->left, nullptr);
    EXPECT_STREQ(str->left->text, "K");

    const struct {
        const char* builtin;
        // True when the builder returned null. The builders return statements, expressions or
        // strings, and this wrapper lets one loop handle all three.
        std::function<bool(const char*)> refused;
    } refusals[] = {
        {"pgs_set_key_val", [this](const char* k) { return MPrsMakePGSSetKeyVal(p(), N(k), I(0), I(0)) == nullptr; }},
        {"pgs_set_str_key_val", [this](const char* k) { return MPrsMakePGSSetStrKeyVal(p(), N(k), S("v")) == nullptr; }},
        {"pgs_key_exists", [this](const char* k) { return MPrsMakePGSKeyExists(p(), N(k)) == nullptr; }},
        {"pgs_str_key_exists", [this](const char* k) { return MPrsMakePGSStrKeyExists(p(), N(k)) == nullptr; }},
        {"pgs_get_key_val", [this](const char* k) { return MPrsMakePGSGetKeyVal(p(), N(k), I(0)) == nullptr; }},
        {"pgs_get_str_key_val", [this](const char* k) { return MPrsMakePGSGetStrKeyVal(p(), N(k)) == nullptr; }},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.builtin);
        // The two reasons for refusal are tried apart: first the long key where the built-in is
        // allowed, then the short key "K" in a multi script, so that each message can have just
        // one cause.
        Script(false, CB::kNote);
        EXPECT_TRUE(r.refused(key64.c_str()));
        EXPECT_EQ(Error(), Err(std::string(r.builtin) + "(): key identifier too long!"));
        Script(true, CB::kNote);
        EXPECT_TRUE(r.refused("K"));
        EXPECT_EQ(Error(), Err(std::string(r.builtin) + "() is not allowed in the Multiscript!"));
    }
}

TEST_F(ScriptBuiltinBuilders, ProgramGlobalEntriesAreCreatedOnlyWhenCompilingForUse)
{
    Script(false, CB::kInit);
    // These act at once while the script is compiled and return no node. Without the
    // create-entries flag they leave the program untouched.
    MPrsMakePGSCreateKey(p(), N("steps"), 16);
    MPrsMakePGSCreateStrKey(p(), N("title"));
    // A compile that only validates.
    EXPECT_TRUE(program->pgsEntries.empty());
    EXPECT_TRUE(program->pgsStrEntries.empty());

    // ReadScript leaves its create-entries flag set after the parse.
    parser->ReadScript("\n", false, true);
    ASSERT_TRUE(parser->IsCreatingEntries());
    // Starting another parse leaves the flag set, as the entries created below show. The place has
    // to be chosen again after ReadScript.
    Script(false, CB::kInit);
    MPrsMakePGSCreateKey(p(), N("steps"), 16);
    MPrsMakePGSCreateStrKey(p(), N("title"));
    ASSERT_EQ(program->pgsEntries.size(), 1u);
    EXPECT_STREQ(program->pgsEntries[0].key, "steps");
    // The size argument becomes the number of values: 16 asked for, 16 stored. The entry belongs
    // to the program, so it would outlast this parser.
    EXPECT_EQ(program->pgsEntries[0].values.size(), 16u);
    ASSERT_EQ(program->pgsStrEntries.size(), 1u);
    EXPECT_STREQ(program->pgsStrEntries[0].key, "title");
    EXPECT_EQ(warnings.count, 0);

    // Warnings, not errors: the script still compiles.
    MPrsMakePGSCreateKey(p(), N(std::string(64, 'k').c_str()), 4);
    EXPECT_STREQ(warnings.last, "pgs_create_key(): key identifier too long!");
    EXPECT_EQ(warnings.lastLine, kLine);
    MPrsMakePGSCreateStrKey(p(), N(std::string(64, 'k').c_str()));
    EXPECT_STREQ(warnings.last, "pgs_create_str_key(): key identifier too long!");
    // A size of 0 is refused although the key is valid, and no empty entry is made.
    MPrsMakePGSCreateKey(p(), N("empty"), 0);
    EXPECT_STREQ(warnings.last, "pgs_create_key(): wrong parameter(s) in call");
    // One warning for each of the three calls above. The successful calls before them gave none,
    // and the sizes below confirm that no refused key was added.
    EXPECT_EQ(warnings.count, 3);
    EXPECT_EQ(parser->GetNumErrors(), 0);
    EXPECT_EQ(program->pgsEntries.size(), 1u);
    EXPECT_EQ(program->pgsStrEntries.size(), 1u);

    // In a multi script the same calls raise an error and not a warning, so there the script does
    // not compile. The flag is still set, so the unchanged sizes show that the refusal stops the
    // creation.
    Script(true, CB::kInit);
    MPrsMakePGSCreateKey(p(), N("other"), 16);
    EXPECT_EQ(Error(), Err("pgs_create_key() is not allowed in the Multiscript!"));
    MPrsMakePGSCreateStrKey(p(), N("other"));
    EXPECT_EQ(Error(), Err("pgs_create_str_key() is not allowed in the Multiscript!"));
    EXPECT_EQ(program->pgsEntries.size(), 1u);
    EXPECT_EQ(program->pgsStrEntries.size(), 1u);
}

TEST_F(ScriptBuiltinBuildersNamed, ArrayEqualTakesIntegerArraysAndTables)
{
    MPrsExpression* e = MPrsMakeArrayEqual(p(), N("%values"), N("%table"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprArrayEqual);
    // The arrays are stored as ids in value and value2, in argument order. A table control counts
    // as an integer array here, while the array save and load built-ins refuse it.
    EXPECT_EQ(e->value, array);
    EXPECT_EQ(e->value2, table);
    EXPECT_FALSE(parser->UsesAffectedGroups());

    e = MPrsMakeArrayEqual(p(), N("%values"), N("%missing"));
    ASSERT_NE(e, nullptr);
    // After a failed lookup the caller still gets a usable node, a constant 0, so the parse can go
    // on and find further errors. The failure shows in the message alone.
    EXPECT_EQ(e->kind, P::kExprConstant);
    EXPECT_EQ(e->value, 0);
    EXPECT_EQ(Error(), Err("variable \"%missing\" was not declared or is not an integer array"));

    // Cleared so that the count of 1 below covers just the next call. Both of its names are wrong,
    // and the check stops at the first.
    parser->ClearMessages();
    e = MPrsMakeArrayEqual(p(), N("!names"), N("?reals"));
    EXPECT_EQ(e->kind, P::kExprConstant);
    EXPECT_EQ(parser->GetNumErrors(), 1); // the first failing name only
    EXPECT_EQ(Error(), Err("variable \"!names\" was not declared or is not an integer array"));

    // The affected-groups array is an integer array, and reading it marks the script.
    e = MPrsMakeArrayEqual(p(), N("%GROUPS_AFFECTED"), N("%values"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprArrayEqual);
    // 7 is the id of the built-in array, below the range of user variables. The flag was false
    // after the first comparison, so it is this name that sets it.
    EXPECT_EQ(e->value, 7);
    EXPECT_TRUE(parser->UsesAffectedGroups());
}

TEST_F(ScriptBuiltinBuildersNamed, GetIdGivesTheVariableIdAsAConstant)
{
    MPrsExpression* e = MPrsMakeExpressionGetId(p(), N("$knob"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprConstant);
    // The id is known when compiling, so no lookup is left for run time: the node is a plain
    // constant with that number.
    EXPECT_EQ(e->value, knob);
    EXPECT_EQ(Error(), "");

    // Both refusals raise the same kind of error but leave different values: an unknown name gives
    // -1, while a built-in variable gives its real id, here 2. A caller has to look at the error
    // and not at the value.
    e = MPrsMakeExpressionGetId(p(), N("$missing"));
    EXPECT_EQ(e->value, -1);
    EXPECT_EQ(Error(), Err("\"$missing\" was not declared or is not allowed here."));
    e = MPrsMakeExpressionGetId(p(), N("$EVENT_NOTE"));
    EXPECT_EQ(e->kind, P::kExprConstant);
    EXPECT_EQ(e->value, 2);
    EXPECT_EQ(Error(), Err("\"$EVENT_NOTE\" was not declared or is not allowed here."));
}

TEST_F(ScriptBuiltinBuildersNamed, WatchingRegistersVariablesInInitOnly)
{
    // The register is held by the parser, and this reference stays in use across the Script()
    // calls below, which do not replace it.
    P::VariableWatchingRegister& watched = parser->GetVariableWatchingRegister();
    Script(false, CB::kNote);
    MPrsWatchVar(p(), N("$value"));
    EXPECT_EQ(Error(), Err("watch_var() is only allowed in the init callback!"));
    // A refusal must also have no effect: the variable exists and could be watched, but the
    // callback is wrong, so nothing is registered.
    EXPECT_FALSE(watched.isVarWatched(integer));

    Script(false, CB::kInit);
    MPrsWatchVar(p(), N("$missing"));
    EXPECT_EQ(Error(), Err("watch_var(): The watched variable is unknown!"));
    MPrsWatchVar(p(), N("$EVENT_NOTE"));
    EXPECT_EQ(Error(), Err("watch_var(): \"$EVENT_NOTE\" is a built-in variable and cannot be watched!"));
    parser->ClearMessages();
    MPrsWatchVar(p(), N("$value"));
    EXPECT_EQ(Error(), "");
    // A variable without elements is registered under index -1.
    EXPECT_TRUE(watched.isArrayIndexWatched(integer, -1));

    MPrsExpression* index = I(2);
    // The index is an expression that is evaluated when the script runs, so this one needs a
    // statement, while watch_var is finished at compile time. The array is nevertheless registered
    // as watched already while building.
    MPrsStatement* s = MPrsMakeStatementWatchArrayIdx(p(), N("%values"), index);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 162u);
    EXPECT_EQ(s->varId, array);
    EXPECT_EQ(s->watchIndex, index);
    EXPECT_TRUE(watched.isVarWatched(array));
    EXPECT_EQ(Error(), "");

    // Not an array: reported, yet registered and built all the same.
    s = MPrsMakeStatementWatchArrayIdx(p(), N("$knob"), I(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->varId, knob);
    EXPECT_EQ(Error(), Err("watch_array_idx(): The watched variable is not an array!"));
    EXPECT_TRUE(watched.isVarWatched(knob));

    parser->ClearMessages();
    // Real arrays, string arrays and tables all pass the array check, so none of them may raise
    // the message seen above for the knob.
    for (const char* name : {"?reals", "!names", "%table"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(MPrsMakeStatementWatchArrayIdx(p(), N(name), I(0)), nullptr);
    }
    EXPECT_EQ(Error(), "");

    Script(false, CB::kUIControl);
    EXPECT_EQ(MPrsMakeStatementWatchArrayIdx(p(), N("%values"), I(0)), nullptr);
    EXPECT_EQ(Error(), Err("watch_array_idx() is only allowed in the init callback!"));
}

// These built-ins take effect while the script is compiled and set flags on the parser or the
// program instead of giving nodes.
TEST_F(ScriptBuiltinBuilders, CompileTimeBuiltinsChangeTheScriptObject)
{
    Script(false, CB::kInit);
    // Handed over to the action like a literal from the scanner, so it comes from new[] and is not
    // freed here. 16 bytes hold "view.ocw" with its terminator, 9 in all.
    char* file = new char[16];
    std::strcpy(file, "view.ocw");
    MPrsMakeStatementLoadPerformanceView(p(), file);
    EXPECT_FALSE(parser->performanceViewLoaded) << "the instrument has no such view";
    EXPECT_EQ(Error(), Err("load_performance_view(): Couldn't read performance view file."));

    // These three act while a script is only read as well.
    Script(false, CB::kInit, true);
    // Checked first so that the change below is known to come from MPrsShowLibraryTab. This flag
    // is on the program, the two after it on the parser.
    EXPECT_FALSE(program->libPropertiesSetByScript);
    MPrsShowLibraryTab(p());
    EXPECT_TRUE(program->libPropertiesSetByScript);
    MPrsMakePerfView(p());
    EXPECT_TRUE(parser->performanceView);
    MPrsHideInstIcon(p());
    EXPECT_TRUE(parser->hideInstrumentIcon);

    parser->ClearMessages();
    file = new char[16];
    std::strcpy(file, "other.ocw");
    // The buffer is handed over again although nothing gets loaded, so the action has to free it
    // in this mode as well.
    MPrsMakeStatementLoadPerformanceView(p(), file);
    EXPECT_EQ(Error(), "") << "a script only read loads no view";
}

// While a script is only read, the actions run for the grammar's sake and must create nothing.
// Names such as $x were never declared, yet no error may appear, since nothing is looked up in
// this mode.
TEST_F(ScriptBuiltinBuilders, SyntaxOnlyModeBuildsNothing)
{
    // Operands are null while a script is only read, as the expression builders give them.
    Script(false, CB::kNote, true);
    EXPECT_EQ(MPrsMakeFromIntVal(p(), 1), nullptr);
    // The same code with real operands builds set_voice_limit in this callback, so the null result
    // is due to the mode and not to a refusal.
    EXPECT_EQ(MPrsMakeStatement_2par(p(), 98, nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementPlayNote(p(), nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementSetUIColor(p(), nullptr), nullptr);
    EXPECT_EQ(MPrsMakeExpr_1par(p(), 97, nullptr), nullptr);
    EXPECT_EQ(MPrsMakePGSSetKeyVal(p(), N("k"), nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakePGSGetStrKeyVal(p(), N("k")), nullptr);
    EXPECT_EQ(MPrsMakeStatementSetKnobLabel(p(), N("$x"), nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementDetectPitch(p(), nullptr, N("$x"), nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementArrayToFile(p(), 115, N("%x"), nullptr), nullptr);
    EXPECT_EQ(MPrsMakeArrayEqual(p(), N("%a"), N("%b")), nullptr);
    EXPECT_EQ(MPrsMakeExpressionGetId(p(), N("$x")), nullptr);
    EXPECT_EQ(MPrsMakeFunctionCall(p(), nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStringExprGEPD(p(), nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(MPrsMakeStatementWatchArrayIdx(p(), N("%x"), nullptr), nullptr);
    MPrsWatchVar(p(), N("$x"));
    MPrsMakePGSCreateKey(p(), N("k"), 4);
    // The builder gives no node but has still taken over the literal; the test does not free it,
    // so a path that forgot to would leak.
    char* literal = new char[2]{'s', '\0'};
    EXPECT_EQ(MPrsMakeStringExpr(p(), 115, literal, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(parser->GetNumErrors(), 0);
    EXPECT_EQ(warnings.count, 0);
    // Checked as well as the null results: a builder could return null and still have left a node
    // in the list.
    EXPECT_TRUE(parser->IsNodeListEmpty());
}

TEST_F(ScriptBuiltinBuilders, BuiltinsUsedAsValuesAndTheirExpressions)
{
    MPrsStatement* s = MPrsMakeStatement_2par(p(), 99, I(1), I(2)); // get_zone_par
    // Some built-ins are statements that also deliver a value. This wraps one in an expression
    // that points to it, so it can stand inside a larger expression.
    MPrsExpression* e = MPrsMakeFunctionCall(p(), s);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprStatement);
    EXPECT_EQ(e->statement, s);
    EXPECT_EQ(e->line, static_cast<std::uint32_t>(kLine));
    // A refused built-in still gives the expression, which reads 0.
    Script(true, CB::kNote);
    // The inner call returns null in a multi script and that null is passed straight on. The
    // wrapper is built with an empty statement, and evaluating it must cope with that and give 0.
    e = MPrsMakeFunctionCall(p(), MPrsMakeStatement_2par(p(), 99, I(1), I(2)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->statement, nullptr);
    EXPECT_EQ(parser->EvalExpression(e), 0);

    // Back to an instrument script, as the step before left the parser in a multi script with an
    // error.
    Script(false, CB::kNote);
    MPrsExpression* zone = I(3);
    e = MPrsMakeZoneInfo(p(), 48, zone);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprSampleLength);
    EXPECT_EQ(e->left, zone);

    MPrsStringExpr* group = S("Group 1");
    e = MPrsMakeFindGroup(p(), group);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprFindGroup);
    EXPECT_EQ(e->str, group);

    MPrsExpression* g = I(0);
    MPrsExpression* m = I(1);
    MPrsStringExpr* target = S("Cutoff");
    e = MPrsMakeFindModOrTarget(p(), g, m, target);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprFindModOrTarget);
    EXPECT_EQ(e->left, g);
    EXPECT_EQ(e->right, m);
    EXPECT_EQ(e->str, target);
    // The middle operand is optional. It stays null in right and the string does not move into its
    // place.
    e = MPrsMakeFindModOrTarget(p(), I(0), nullptr, S("LFO"));
    EXPECT_EQ(e->right, nullptr);

    const struct {
        // Takes the operand array so that builders with three and four operands fit one signature.
        std::function<MPrsStringExpr*(MPrsExpression**)> build;
        unsigned kind;
        int operands;
    } strings[] = {
        {[this](MPrsExpression** o) { return MPrsMakeStringExprGEPD(p(), o[0], o[1], o[2], o[3]); }, P::kStrEngineParDisp, 4},
        {[this](MPrsExpression** o) { return MPrsMakeStringExprGEPD_M(p(), o[0], o[1], o[2], o[3]); },
         P::kStrEngineParDispM, 4},
        {[this](MPrsExpression** o) { return MPrsMakeStatementGetStringExpr3(p(), 99, o[0], o[1], o[2]); },
         P::kStrControlParStrArr, 3},
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.kind);
        // For the three-operand builder the fourth entry is null. The op4 check below then makes
        // sure the unused slot is empty, while for the others it checks the real operand.
        MPrsExpression* o[4] = {I(1), I(2), I(3), c.operands == 4 ? I(4) : nullptr};
        MPrsStringExpr* str = c.build(o);
        ASSERT_NE(str, nullptr);
        EXPECT_EQ(str->kind, c.kind);
        EXPECT_EQ(str->op1, o[0]);
        EXPECT_EQ(str->op2, o[1]);
        EXPECT_EQ(str->op3, o[2]);
        EXPECT_EQ(str->op4, o[3]);
    }
}

// Entry points that pass their work on to the parser, checked lightly: the kind of node and, where
// it matters, the id or the folded value.
TEST_F(ScriptBuiltinBuildersNamed, ForwardedExpressionActionsBuildThroughTheParser)
{
    MPrsExpression* index = I(1);
    MPrsExpression* e = MPrsMakeFromID(p(), N("%values"), index, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, P::kExprVariable);
    EXPECT_EQ(e->value, array);
    EXPECT_EQ(e->left, index);

    // Two constant operands are folded while building: 2 and 3 with code 43 give a constant 5 and
    // no binary node.
    e = MPrsMakeBinary(p(), 43, I(2), I(3));
    EXPECT_EQ(e->kind, P::kExprConstant);
    EXPECT_EQ(e->value, 5);

    // The operand is a variable whose value is not known yet, so the conversion stays a node. The
    // next one gets the constant 2.0 and is folded to the integer constant 2.
    MPrsRealExpr* r = MPrsMakeIntToReal(p(), 97, MPrsMakeFromID(p(), N("$value"), nullptr, 0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, P::kRealFromInt);
    e = MPrsMakeRealToInt(p(), 97, MPrsMakeFromRealVal(p(), 2.0));
    EXPECT_EQ(e->kind, P::kExprConstant);
    EXPECT_EQ(e->value, 2);

    e = MPrsMakeSearch(p(), N("%values"), I(0));
    EXPECT_EQ(e->kind, P::kExprSearch);
    e = MPrsMakeArraySize(p(), N("!names"));
    EXPECT_EQ(e->kind, P::kExprArraySize);
    // The size node holds the id of the array, not its number of elements. It also accepts a
    // string array.
    EXPECT_EQ(e->value, strings);

    MPrsStringExpr* str = MPrsMakeStringExprFromID(p(), N("!names"), I(0));
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(str->kind, P::kStrVariable);
    char* literal = new char[6];
    std::strcpy(literal, "hello");
    str = MPrsMakeStringExpr(p(), 115, literal, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(str, nullptr);
    EXPECT_STREQ(str->text, "hello");
    str = MPrsMakeStatementGetStringExpr2(p(), 98, I(1), I(2));
    EXPECT_EQ(str->kind, P::kStrMenuItemStr);

    MPrsExpression* missing = MPrsMakeFromID(p(), N("$nothing"), nullptr, 0);
    // As with array_equal, an undeclared name gives a constant together with the error, so the
    // caller never has to handle null here.
    EXPECT_EQ(missing->kind, P::kExprConstant);
    EXPECT_EQ(Error(), Err("variable \"$nothing\" was not declared"));
}

// The other tests use copied names that the scanner does not know. Here the names are really
// pending in the scanner, so a path through an action that does not release its name leaves a
// count behind.
TEST_F(ScriptBuiltinBuildersNamed, EveryNameIsReleasedWhetherOrNotANodeIsBuilt)
{
    const struct {
        const char* name;
        // The results are ignored: whether a node was built does not matter here, just what
        // happens to the name.
        std::function<void(char*)> action;
    } actions[] = {
        {"set_knob_label", [this](char* n) { MPrsMakeStatementSetKnobLabel(p(), n, S("a")); }},
        {"add_menu_item", [this](char* n) { MPrsMakeStatementAddMenuItem(p(), n, S("a"), I(0)); }},
        {"save_array", [this](char* n) { MPrsMakeStatementArrayToFile(p(), 115, n, I(0)); }},
        {"unknown array code", [this](char* n) { MPrsMakeStatementArrayToFile(p(), 1, n, I(0)); }},
        {"detect_pitch", [this](char* n) { MPrsMakeStatementDetectPitch(p(), I(0), n, nullptr); }},
        {"pgs_set_key_val", [this](char* n) { MPrsMakePGSSetKeyVal(p(), n, I(0), I(0)); }},
        {"pgs_get_str_key_val", [this](char* n) { MPrsMakePGSGetStrKeyVal(p(), n); }},
        {"pgs_create_key", [this](char* n) { MPrsMakePGSCreateKey(p(), n, 2); }},
        {"watch_var", [this](char* n) { MPrsWatchVar(p(), n); }},
        {"watch_array_idx", [this](char* n) { MPrsMakeStatementWatchArrayIdx(p(), n, I(0)); }},
        {"get_ui_id", [this](char* n) { MPrsMakeExpressionGetId(p(), n); }},
        {"array_equal", [this](char* n) { MPrsMakeArrayEqual(p(), n, Scanned("%values")); }},
        {"variable", [this](char* n) { MPrsMakeFromID(p(), n, nullptr, 0); }},
        {"num_elements", [this](char* n) { MPrsMakeArraySize(p(), n); }},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        for (int place = 0; place < 3; ++place) { // built, refused (multi), only read
            // Place 0 is an instrument script, 1 a multi script and 2 an instrument script that is
            // only read. All use the init callback, as add_menu_item and the two watch built-ins
            // are refused elsewhere.
            Script(place == 1, CB::kInit, place == 2);
            // The two names send an action down different paths: set_knob_label builds for $knob
            // and refuses %values, while watch_array_idx accepts %values and reports $knob.
            for (const char* text : {"$knob", "%values"}) {
                char* name = Scanned(text);
                ASSERT_NE(name, nullptr);
                // Exactly one name may be outstanding before the action. More would mean that an
                // earlier action, or the skipping in Scanned(), left one behind, and the check
                // below would blame the wrong action.
                ASSERT_EQ(Pending(), 1u);
                a.action(name);
                EXPECT_EQ(Pending(), 0u) << text << " in place " << place;
            }
        }
    }
}

} // namespace

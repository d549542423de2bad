// The compile driver: the engine's scanner reused over many texts, the messages of each compile,
// the identifier strings it leaves behind and the conditional-compilation directives.

#include "../../../Engine/src/Script/MIDIScanner.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"

#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ScriptReadScript : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // Compiles and reports whether an init callback came out of it.
    bool Compiles(const char* text)
    {
        EXPECT_EQ(parser.ReadScript(text, false, false), 0);
        return parser.GetFirstCallback(MPrsCallback::kInit) != nullptr;
    }
    std::size_t Pending() const { return engine.GetScriptScanner()->NumPendingStrings(); }

    BEngine engine;
    BScriptParser parser{&engine};
};

TEST_F(ScriptReadScript, NullOrEmptyTextIsRefusedAfterTheFlagsAreSet)
{
    parser.SetCurrentCallbackKind(MPrsCallback::kNote);
    parser.performanceView = true;
    EXPECT_EQ(parser.ReadScript(nullptr, true, true), -1);
    EXPECT_TRUE(parser.IsSyntaxOnly());
    EXPECT_TRUE(parser.IsCreatingEntries());
    EXPECT_EQ(parser.GetCurrentCallbackKind(), 0);
    EXPECT_FALSE(parser.performanceView);

    EXPECT_EQ(parser.ReadScript("", false, false), -1);
    EXPECT_FALSE(parser.IsSyntaxOnly());
    EXPECT_FALSE(parser.IsCreatingEntries());
}

TEST_F(ScriptReadScript, ErrorsOfOneCompileAreGoneAtTheNext)
{
    EXPECT_FALSE(Compiles("on init\n\n\nstray words\nend on\n"));
    EXPECT_EQ(parser.GetFirstErrorLine(), 4) << parser.GetErrorText();
    EXPECT_EQ(parser.GetFirstErrorText().rfind("ERROR (line 4): ", 0), 0u) << parser.GetFirstErrorText();

    EXPECT_TRUE(Compiles("on init\nend on\n"));
    EXPECT_EQ(parser.GetErrorText(), "");
    EXPECT_EQ(parser.GetFirstErrorText(), "");
    EXPECT_EQ(parser.GetFirstErrorLine(), -1);
    EXPECT_EQ(parser.GetNumErrors(), 0);
}

TEST_F(ScriptReadScript, NothingOfATextIsLeftForTheNext)
{
    // Each text ends the scanner somewhere else: after an error with names still unread, inside
    // a comment, inside a literal. The next compile starts clean at line 1 all the same.
    const char* const texts[] = {
        "on init\n$a $b ~c \"literal\" d\nend on\n",
        "on init\nend on\n{ a comment never closed\n",
        "on init\nend on\n\"a literal never closed",
        "on init\n\"a literal the grammar refuses\" \"and one it never reads\"\n",
        // A function's name is consumed by its header: freed once, not again with the leftovers
        // (the address sanitizer build sees a second free).
        "function twice\nend function\non init\nend on\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        parser.ReadScript(text, false, false);
        EXPECT_EQ(Pending(), 0u) << "every identifier string is freed";
        parser.ResetCallbackLists();
        EXPECT_TRUE(Compiles("\n\non init\nend on\n"));
        EXPECT_EQ(parser.GetFirstErrorLine(), -1) << parser.GetErrorText();
        parser.ResetCallbackLists();
    }
}

TEST_F(ScriptReadScript, OperandsOfRefusedStatementsGoWithTheCompile)
{
    // A refusal is no syntax error: the compile goes on and ends normally, and the operands no
    // statement took must not outlive it (the leak checker of the sanitizer build sees them).
    // In a multi script play_note and change_vol are refused, in an instrument's init the wait.
    const char* const multi = "on init\nplay_note(1 + 12, 90, 0, -1)\nchange_vol(1, 2 * 3, 0)\nend on\n";
    EXPECT_TRUE(Compiles(multi));
    EXPECT_EQ(parser.GetFirstErrorText(), "ERROR (line 2): play_note is not allowed in this callback type!");
    EXPECT_EQ(parser.GetNumErrors(), 2);
    parser.ResetCallbackLists();

    parser.SetEnvironment(0, 0);
    EXPECT_TRUE(Compiles("on init\ndeclare $x\nwait($x + 1)\n$x := 2\nend on\n"));
    // The wait statement is built once its newline has been read: the line after it.
    EXPECT_EQ(parser.GetFirstErrorText(), "ERROR (line 4): wait is not allowed in an init callback!");
    const MPrsStatement* body = parser.GetFirstCallback(MPrsCallback::kInit)->body;
    int assignments = 0;
    for (const MPrsStatement* s = body; s != nullptr; s = s->next)
        assignments += s->kind == 1 ? 1 : 0;
    EXPECT_EQ(assignments, 1) << "the statements around a refused one stay";
}

TEST_F(ScriptReadScript, SyntaxOnlyReadBuildsNothing)
{
    EXPECT_EQ(parser.ReadScript("on init\nend on\n", true, false), 0);
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kInit), nullptr);
    EXPECT_EQ(parser.GetFirstErrorLine(), -1);
    EXPECT_EQ(parser.ReadScript("on init\nstray\nend on\n", true, false), 0);
    EXPECT_EQ(parser.GetFirstErrorLine(), 2) << "syntax errors are still reported";
}


// ---- conditional compilation ------------------------------------------------------------------

class ScriptConditions : public ScriptReadScript {
protected:
    // Compiles, runs init and answers whether the guarded assignment survived.
    bool Kept(const char* text)
    {
        parser.Reset();
        EXPECT_EQ(parser.ReadScript(text, false, false), 0);
        EXPECT_EQ(parser.GetFirstErrorLine(), -1) << parser.GetErrorText();
        parser.RunCallback(MPrsCallback::kInit, nullptr);
        int kept = -1;
        EXPECT_TRUE(parser.GetVariableValueI("$kept", -1, kept)) << text;
        return kept == 1;
    }
    BScriptParser::ConditionSet conditions;
};

TEST_F(ScriptConditions, ABlockIsKeptOrDroppedByItsNameInTheAttachedSet)
{
    const char* const useIf = "on init\ndeclare $kept := 0\nUSE_CODE_IF(X)\n$kept := 1\nEND_USE_CODE\nend on\n";
    const char* const useIfNot = "on init\ndeclare $kept := 0\nUSE_CODE_IF_NOT(X)\n$kept := 1\nEND_USE_CODE\nend on\n";
    struct Row {
        const char* name;
        const char* text;
        bool attached;
        BScriptParser::ConditionSet set;
        bool kept;
    };
    const Row rows[] = {
        {"if, no set", useIf, false, {}, true},
        {"if, set without the name", useIf, true, {"Y"}, false},
        {"if, set with the name", useIf, true, {"Y", "X"}, true},
        {"if, name of another case", useIf, true, {"x"}, false},
        {"if not, no set", useIfNot, false, {}, true},
        {"if not, set without the name", useIfNot, true, {"Y"}, true},
        {"if not, set with the name", useIfNot, true, {"X"}, false},
    };
    for (const Row& row : rows) {
        conditions = row.set;
        parser.AttachConditionSet(row.attached ? &conditions : nullptr);
        EXPECT_EQ(Kept(row.text), row.kept) << row.name;
    }
}

TEST_F(ScriptConditions, DirectivesActWhileTheTextIsRead)
{
    parser.AttachConditionSet(&conditions);
    // Set inside the block it guards: the block's own test, at its end, sees it.
    EXPECT_TRUE(Kept("on init\ndeclare $kept := 0\nUSE_CODE_IF(X)\nSET_CONDITION(X)\n$kept := 1\nEND_USE_CODE\nend on\n"));
    EXPECT_EQ(conditions, (BScriptParser::ConditionSet{"X"}));

    // Set inside a block that is dropped: it acted all the same; a second set adds nothing.
    conditions.clear();
    EXPECT_FALSE(Kept("on init\ndeclare $kept := 0\nUSE_CODE_IF(Y)\nSET_CONDITION(Z)\nSET_CONDITION(X)\n"
                      "SET_CONDITION(Z)\n$kept := 1\nEND_USE_CODE\nend on\n"));
    EXPECT_EQ(conditions, (BScriptParser::ConditionSet{"Z", "X"}));

    // Reset removes the name before the block is tested.
    EXPECT_FALSE(Kept("on init\ndeclare $kept := 0\nRESET_CONDITION(Z)\nUSE_CODE_IF(Z)\n$kept := 1\nEND_USE_CODE\n"
                      "end on\n"));
    EXPECT_EQ(conditions, (BScriptParser::ConditionSet{"X"}));
}

TEST_F(ScriptConditions, ASetIsSharedByTheScriptsCompiledAfterIt)
{
    // A user script switches a part of a later script off, as for the generated system scripts.
    parser.AttachConditionSet(&conditions);
    BScriptParser later(&engine);
    later.AttachConditionSet(&conditions);
    const char* const guarded = "on init\ndeclare $kept := 0\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n$kept := 1\n"
                                "END_USE_CODE\nend on\n";
    ASSERT_EQ(parser.ReadScript("on init\nSET_CONDITION(NO_SYS_SCRIPT_PEDAL)\nend on\n", false, false), 0);
    EXPECT_EQ(parser.GetFirstErrorLine(), -1) << parser.GetErrorText();
    ASSERT_EQ(later.ReadScript(guarded, false, false), 0);
    later.RunCallback(MPrsCallback::kInit, nullptr);
    int kept = -1;
    EXPECT_TRUE(later.GetVariableValueI("$kept", -1, kept));
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(Pending(), 0u) << "the directives release their names";
}

} // namespace

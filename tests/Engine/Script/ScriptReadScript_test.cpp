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

TEST_F(ScriptReadScript, SyntaxOnlyReadBuildsNothing)
{
    EXPECT_EQ(parser.ReadScript("on init\nend on\n", true, false), 0);
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kInit), nullptr);
    EXPECT_EQ(parser.GetFirstErrorLine(), -1);
    EXPECT_EQ(parser.ReadScript("on init\nstray\nend on\n", true, false), 0);
    EXPECT_EQ(parser.GetFirstErrorLine(), 2) << "syntax errors are still reported";
}

} // namespace

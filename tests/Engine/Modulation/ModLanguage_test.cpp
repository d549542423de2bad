// The modulation expression language through BModParser::ReadScript: which texts compile, the
// exact messages of those that do not, and the engine's shared scanner from one parse to the next.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BModParser.h"

#include "Core/BOptions.h"
#include "../MultiTestPool.h"
#include "gp/Message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One engine serves the whole suite, while the list of shown messages belongs to each test. The
// parser reports errors as message boxes, so the fixture replaces the box with a function that
// records the text.
class ModLanguageTest : public ::testing::Test {
protected:
    // The pool and the CPU count are set up before the engine is constructed, so its constructor
    // already finds both in place.
    static void SetUpTestSuite()
    {
        tessora::test::EnsureGlobalPool();
        s_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        s_engine = new BEngine();
    }
    // The engine goes first, so it still sees the CPU count it was created with; the saved value
    // is then put back for other suites.
    static void TearDownTestSuite()
    {
        delete s_engine;
        s_engine = nullptr;
        BOptions::numCPUsUsed = s_savedCPUs;
    }

    // The functor is a static that holds this fixture's pointer, so it is installed anew for each
    // test. It hands back the button it was given, which lets the parser go on without a user.
    void SetUp() override
    {
        OV::GP::Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, OV::GP::Message::eType,
                                                       OV::GP::Message::eButton button, OV::GP::Message::eIcon,
                                                       const char*) {
            shown.emplace_back(text.data(), text.size());
            return button;
        };
    }
    // Without this the static functor would keep a pointer to a destroyed fixture, and a message
    // shown later would write into freed memory.
    void TearDown() override { OV::GP::Message::s_showMessageFunctor = nullptr; }

    // Compiles `text` into `parser` and returns the messages it showed.
    std::vector<std::string> Compile(BModParser& parser, const char* text)
    {
        // Messages of an earlier parse are dropped, so the returned list belongs to this text
        // alone.
        shown.clear();
        parser.engine = s_engine;
        // ReadScript returns 0 even when the text has a syntax error; only the recorded messages
        // tell a good text from a bad one. The value -1 means that no parse took place.
        EXPECT_EQ(parser.ReadScript(text), 0);
        return shown;
    }
    // Uses a new parser for each text, so registers, table modes and callbacks of an earlier text
    // cannot affect the result. Tests that need such state to carry over call the overload that
    // takes a parser.
    std::vector<std::string> Compile(const std::string& text)
    {
        BModParser parser;
        return Compile(parser, text.c_str());
    }

    static inline BEngine* s_engine = nullptr;
    static inline int s_savedCPUs = 0;
    std::vector<std::string> shown;
};

using Messages = std::vector<std::string>;
// Comes first in every expected list for a grammar error. A second message, where there is one,
// comes from the recovery at the innermost construct that was being read.
const std::string kSyntax = "Error: syntax error";

// The body has to bring its own final line feed, because "end on" must start on a new line. For
// example, "$a 1\n" becomes "on modulate\n$a 1\nend on\n".
std::string Callback(const std::string& body)
{
    return "on modulate\n" + body + "end on\n";
}

// An empty message list means that the text has to compile.
struct Case {
    const char* name;
    std::string text;
    Messages messages;
};

// The caller passes the compile step as a function because the fixture's Compile is protected and
// cannot be reached from here. Whole lists are compared, so a missing, extra or reordered message
// fails the case, and the trace names the case that failed.
void RunCases(const std::vector<Case>& cases, const std::function<Messages(const std::string&)>& compile)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compile(c.text), c.messages) << c.text;
    }
}

TEST_F(ModLanguageTest, ValidTextsCompileWithoutMessages)
{
    // Some texts pass only because of how the scanner reads them. In the unclosed comment case the
    // malformed "$a 1" is swallowed by the comment. A continuation takes the blanks, tabs and
    // carriage return up to the line feed, so "+ 2" on the next line still belongs to the sum. An
    // "else if" opens a second if, which is why that case needs two "end if" lines.
    const std::vector<Case> cases = {
        {"empty init", "on init\nend on\n", {}},
        {"blank lines only", "\n\n\n", {}},
        {"all four callbacks between blank lines",
         "\non init\nend on\n\non modulate\nend on\non note\nend on\non release\nend on\n\n", {}},
        {"statement on the line of the callback name", "on init $a := 1\nend on\n", {}},
        {"callback defined twice", "on init\n$a := 1\nend on\non init\n$a := 2\nend on\n", {}},
        {"carriage returns are skipped", "on init\r\n$a := 1\r\nend on\r\n", {}},
        {"every register", Callback("$a := $b + $c + $d + $in + $out + $signal + $intensity\n"), {}},
        {"numbers", Callback("$a := 1 + 1. + .5 + 1.0e6 + 1.0e-5 + 1E5 + 007\n"), {}},
        {"every function",
         Callback("$out := fcubic(1) + fcinv_flip(1) + fcinv_neg(1) + frange_bi(1) + frange_uni(1) + fabs(-1)"
                  " + fconv_u2n_env_a(1) + fconv_n2u_env_a(1) + fconv_u2n_env_d(1) + fconv_n2u_env_d(1)"
                  " + ftable($c, 0.5) + vinvert()\n"),
         {}},
        {"double negation", Callback("$a := - - 2\n"), {}},
        {"negated product", Callback("$a := 2 * - 3 / (1 - -$b)\n"), {}},
        {"tables and tail", Callback("make_table($c)\n$c[1 + 2] := 0.5\nhas_tail($a - 1)\n"), {}},
        {"if on one line", Callback("if ($in < 1) $out := 1\nend if\n"), {}},
        {"else with a statement on its line", Callback("if ($in < 1)\n$out := 1\nelse $out := 2\nend if\n"), {}},
        {"empty branches", Callback("if ($a < 1)\n\nelse\n\nend if\n"), {}},
        {"nested if", Callback("if ($a < 1)\nif ($b > 2)\n$c := 1\nend if\nelse\n$c := 2\nend if\n"), {}},
        {"every comparison",
         Callback("if ($a < 1 or $a > 1 or $a >= 1 or $a <= 1 or $a = 1 or $a # 1)\nend if\n"), {}},
        {"parenthesised expression in a comparison", Callback("if ((($a + 1) < $b))\nend if\n"), {}},
        {"doubly parenthesised operand", Callback("if ((($a + 1)) < $b)\nend if\n"), {}},
        {"not of a parenthesised condition", Callback("if (not ($a < 1))\nend if\n"), {}},
        {"parenthesised conditions joined", Callback("if (($a < 1) and ($b < 2))\nend if\n"), {}},
        {"not, and, or without parentheses", Callback("if (not not $a < 1 and $b < 2 or $c < 3)\nend if\n"), {}},
        {"comment over two lines", Callback("$a := 1 {one\ntwo} + 2\n"), {}},
        {"comment in place of a statement", "on init {\n$a 1\n}\nend on\n", {}},
        {"line continuation", Callback("$out := 1 + ...   \n 2\n"), {}},
        {"continuation with tabs and a carriage return", Callback("$out := 1 ...\t\r\n+ 2\n"), {}},
        {"unclosed comment runs to the end", "on init\nend on\n{ never closed\n$a 1\n", {}},
        {"if as the statement after else",
         Callback("if ($a < 1)\nelse if ($a > 1)\n$b := 1\nend if\nend if\n"), {}},
        {"note is a keyword of its own", "on note\nif (not $a < 1)\nend if\nend on\n", {}},
    };
    RunCases(cases, [this](const std::string& text) { return Compile(text); });
}

TEST_F(ModLanguageTest, ErrorsReportSyntaxErrorThenTheInnermostRecoveryMessage)
{
    // Leaves an if open at the end of its line. A case that adds only a body then runs into the
    // "end on" from Callback, which is how 'end if' comes to be expected.
    const std::string inIf = "if ($a < 1)\n";
    // Small differences decide which message follows. "$inx" is read as the register $in with
    // letters after it, so ':=' is missing, while "$IN" is no register at all and gives the syntax
    // error alone. An exponent may have a minus or no sign, so "1e+5" breaks off after an
    // expression and a newline is expected. The last case has three broken lines but yields the
    // messages of the first one only.
    const std::vector<Case> cases = {
        {"no final line feed", "on init\nend on", {kSyntax}},
        {"statement after end on", "on init\nend on $a := 1\n", {kSyntax}},
        {"unknown callback name", "on start\nend on\n", {kSyntax}},
        {"statement outside a callback", "$a := 1\n", {kSyntax}},
        {"register followed by a number", Callback("$a 1\n"), {kSyntax, "Error: ':=' expected"}},
        {"function name without parentheses", Callback("$a := fabs 1\n"), {kSyntax, "Error: ':=' expected"}},
        {"table assignment without its bracket", Callback("$c[1 := 2\n"), {kSyntax, "Error: ':=' expected"}},
        {"register name in capitals", Callback("$IN := 1\n"), {kSyntax}},
        {"register followed by letters", Callback("$inx := 1\n"), {kSyntax, "Error: ':=' expected"}},
        {"dollar on its own", Callback("$ := 1\n"), {kSyntax}},
        {"identifier", Callback("$a := x\n"), {kSyntax, "Error: ':=' expected"}},
        {"parenthesised comparison assigned", Callback("$a := ($b < 1)\n"), {kSyntax, "Error: ':=' expected"}},
        {"ampersand after an expression", Callback("$a := 1 & 2\n"), {kSyntax, "Error: newline expected"}},
        {"semicolon after an expression", Callback("$a := 1;\n"), {kSyntax, "Error: newline expected"}},
        {"plus in an exponent", Callback("$a := 1e+5\n"), {kSyntax, "Error: newline expected"}},
        {"byte above 127", Callback("$a := 1 \xff\n"), {kSyntax, "Error: newline expected"}},
        {"closing brace without comment", Callback("$a := 1 }\n"), {kSyntax, "Error: newline expected"}},
        {"keyword in capitals", Callback("IF ($a < 1)\nend if\n"), {kSyntax}},
        {"reserved has_no_tail", Callback("has_no_tail(1)\n"), {kSyntax}},
        {"if without parenthesis", Callback("if $a < 1\nend if\n"), {kSyntax, "Error: '(' expected"}},
        {"bare register as condition", Callback("if ($a)\nend if\n"),
         {kSyntax, "Error: boolean expression expected"}},
        {"bare number as condition", Callback("if (1)\nend if\n"), {kSyntax, "Error: boolean expression expected"}},
        {"chained comparison", Callback("if ($a < $b < $c)\nend if\n"), {kSyntax, "Error: ')' expected"}},
        {"missing closing parenthesis", Callback("if ($a < 1 $b := 1\nend if\n"), {kSyntax, "Error: ')' expected"}},
        {"end if right after the condition", Callback("if ($a < 1) end if\n"),
         {kSyntax, "Error: statement(s) expected"}},
        {"body followed by end on", Callback(inIf + "$b := 1\n"), {kSyntax, "Error: 'end if' expected"}},
        {"end followed by something else", Callback(inIf + "end $b\n"), {kSyntax, "Error: 'end if' expected"}},
        {"end if followed by a statement", Callback(inIf + "end if $b := 1\n"), {kSyntax, "Error: newline expected"}},
        {"else followed by end if", Callback(inIf + "\nelse end if\n"), {kSyntax, "Error: statement(s) expected"}},
        {"else body followed by end on", Callback(inIf + "else\n$b := 1\n"), {kSyntax, "Error: 'end if' expected"}},
        {"else body followed by else", Callback(inIf + "else\nelse\nend if\n"), {kSyntax, "Error: 'end if' expected"}},
        {"end after else body followed by else", Callback(inIf + "else\nend else\n"),
         {kSyntax, "Error: 'end if' expected"}},
        {"end if after else followed by a number", Callback(inIf + "else\nend if 1\n"),
         {kSyntax, "Error: newline expected"}},
        {"malformed make_table in a callback", Callback("make_table $c\n"), {kSyntax}},
        {"malformed has_tail in a callback", Callback("has_tail(1 < 2)\n"), {kSyntax}},
        {"malformed make_table in a then branch", Callback(inIf + "make_table($c + 1)\nend if\n"),
         {kSyntax, "Error: 'else' or 'end if' expected"}},
        {"malformed has_tail in an else branch", Callback(inIf + "else\nhas_tail 1\nend if\n"),
         {kSyntax, "Error: 'end if' expected"}},
        {"error in a nested if reports the inner one", Callback(inIf + "if ($b)\nend if\nend if\n"),
         {kSyntax, "Error: boolean expression expected"}},
        {"assignment error inside an if", Callback(inIf + "$b 2\nend if\n"), {kSyntax, "Error: ':=' expected"}},
        {"only the first error is reported", Callback("$a 1\n$b 2\nif $c\n"), {kSyntax, "Error: ':=' expected"}},
    };
    RunCases(cases, [this](const std::string& text) { return Compile(text); });
}

// The parser's stack holds 200 states and grows to 1000; deeper nesting stops the parse.
TEST_F(ModLanguageTest, NestingBeyondTheStackLimitStopsWithMemoryExhausted)
{
    // Each open parenthesis stays on the parser's stack until its partner is read, so the depth
    // sets the stack use. A depth of 150 fits into 200 states, 700 needs growth from 200 to 400
    // and then 800, and 1200 passes the limit of 1000.
    const auto nested = [](int depth) {
        return Callback("$a := " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n");
    };
    // Adds a register rather than a number, because $in has no value at compile time and the sum
    // cannot be reduced to a constant.
    const auto chain = [](int operators) {
        std::string text;
        for (int i = 0; i < operators; ++i)
            text += " + $in";
        return text + "\n";
    };
    const std::vector<Case> cases = {
        {"fits the first stack", nested(150), {}},
        {"needs the stack doubled twice", nested(700), {}},
        {"parentheses past the limit", nested(1200), {"Error: memory exhausted"}},
        {"negations past the limit", Callback("$a := " + std::string(2000, '-') + "1\n"), {"Error: memory exhausted"}},
        {"nested ifs past the limit", Callback([] {
             // The 400 ifs are never closed, but the stack runs out before the parser could miss
             // an "end if", so that message does not appear. At 400 levels the limit of 1000 is
             // passed only because each open if keeps more than two states.
             std::string text;
             for (int i = 0; i < 400; ++i)
                 text += "if (1 < 2)\n";
             return text;
         }()),
         {"Error: memory exhausted"}},
        // A chain grows to the left without nesting; evaluating it recurses once per operator.
        {"a long sum", Callback("$a := 1" + chain(900)), {}},
        {"a sum too deep to evaluate", Callback("$a := 1" + chain(1500)), {"Error: memory exhausted"}},
    };
    RunCases(cases, [this](const std::string& text) { return Compile(text); });
}

TEST_F(ModLanguageTest, NullOrEmptyTextOrNoEngineIsNotParsed)
{
    // This parser has an engine, so the -1 results below come from the text alone.
    BModParser parser;
    parser.engine = s_engine;
    shown.clear();
    EXPECT_EQ(parser.ReadScript(nullptr), -1);
    EXPECT_EQ(parser.ReadScript(""), -1);
    // Without an engine there is no scanner to compile with.
    BModParser detached;
    // The text holds a syntax error on purpose: had it been parsed, a message would have been
    // recorded. The empty list below shows that the parser returned before reading it.
    EXPECT_EQ(detached.ReadScript("on init\n$a 1\nend on\n"), -1);
    EXPECT_TRUE(shown.empty());
}

// The text sits in a buffer of its exact size, so the address sanitizer catches a read past its
// NUL, also when the text ends inside a comment, a number or a keyword.
TEST_F(ModLanguageTest, ScannerStopsAtTheTerminatingNul)
{
    // The texts end in an open comment, after the "e" of an exponent that has no digits, in the
    // middle of a keyword and after a single letter. In each of them the scanner is still looking
    // for more input when it meets the NUL.
    for (const char* text : {"on init\nend on\n{ open", "on init\nend on\n1.5e", "on init\nend on\nmake_tab", "x"}) {
        SCOPED_TRACE(text);
        // Counts the NUL as well, so "x" gets a buffer of two bytes.
        const std::size_t size = std::strlen(text) + 1;
        const auto buffer = std::make_unique<char[]>(size);
        std::memcpy(buffer.get(), text, size);
        BModParser parser;
        // The messages are left unchecked, since the point here is which bytes are read.
        Compile(parser, buffer.get());
    }
}

// All parses of an engine share its scanner: a text that stops early or ends inside a comment
// must not leak into the next one.
TEST_F(ModLanguageTest, EachParseStartsAfreshOnTheSharedScanner)
{
    // The order matters, as each text checks what the one before it left behind. The open comment
    // would swallow the second text if it leaked, and the third stops at its error with a "{"
    // still to come. The text with 20000 blank lines must still reach its error at the end, and
    // the short one after it must not see any of the long one.
    const std::vector<std::pair<std::string, Messages>> sequence = {
        {"on init\nend on\n{ open comment", {}},
        {"on init\n$a := 1\nend on\n", {}},
        {"on init\n$a 1 {\n", {kSyntax, "Error: ':=' expected"}},
        {"on init\n$a := 1\nend on\n", {}},
        {std::string(20000, '\n').append("on init\n$a 1\nend on\n"), {kSyntax, "Error: ':=' expected"}},
        {"on release\nend on\n", {}},
    };
    // Each round has its own parser, so the scanner of the shared engine is what links them. The
    // trace is cut to 40 characters because one text is more than 20000 long.
    for (const auto& [text, messages] : sequence) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(Compile(text), messages);
    }
}


// Compiles, resets and runs "init", then runs `callback` with $in 0.25, $signal 5 and
// $intensity 0.5, and gives $out.
struct ValueCase {
    const char* name;
    std::string text;
    // Expected value of $out after the chosen callback has run.
    float out;
    // Picks the callback to run after init: 'm' modulate, 'n' note, 'r' release. With 'i' nothing
    // more runs and $out is what init left.
    char callback = 'm';
};

// The expression may contain line feeds and so add statements: "2\n$out := $out * 3" sets $out to
// 2 and then to 6.
std::string Modulate(const std::string& expression)
{
    return "on modulate\n$out := " + expression + "\nend on\n";
}

TEST_F(ModLanguageTest, ProgramsComputeWithTheLanguagesPrecedenceAndNames)
{
    // Each register gets a different digit, so a mix-up shows in the result: 1 + 2 * 10 + 3 * 100
    // + 4 * 1000 is 4321.
    const std::string abcd = "on init\n$a := 1\n$b := 2\n$c := 3\n$d := 4\nend on\n";
    // Both branches write $out, with 1 for true and 2 for false, so the value tells which one ran.
    const auto branch = [](const std::string& condition) {
        return "on modulate\nif (" + condition + ") $out := 1\nelse $out := 2\nend if\nend on\n";
    };
    // The operands are chosen so that a wrong precedence gives another value. 1-2-3 is -4, but
    // grouped from the right it would be 2. With $in 0.25 and $signal 5, "not $in < 1 and $signal
    // < 2" is false and gives 2; a "not" over the whole condition would give 1. "$in < 1 or
    // $signal < 2 and $intensity > 1" is true and gives 1; joining the "or" first would give 2. In
    // the table case, input -3 reads the first entry and 1 the last: -0.5 + 0.75 * 10 is 7.
    const std::vector<ValueCase> cases = {
        {"minus is left-associative", Modulate("1-2-3"), -4.0f},
        {"minus at run time", Modulate("$in-2-3"), -4.75f},
        {"division and product left to right", Modulate("1/2*3"), 1.5f},
        {"division chain", Modulate("$intensity / 2 / 5"), 0.05f},
        {"unary minus before the product", Modulate("-1*2"), -2.0f},
        {"unary minus before the sum", Modulate("-1 + 2"), 1.0f},
        {"unary minus after the product sign", Modulate("2*-3"), -6.0f},
        {"minus minus", Modulate("2 - -3 + - - 2"), 7.0f},
        {"product before sum", Modulate("1 + 2 * 3 - $in * 4"), 6.0f},
        {"parentheses", Modulate("(1 + 2) * (3 - $in * 4)"), 6.0f},
        {"registers in order", abcd + Modulate("$a + $b * 10 + $c * 100 + $d * 1000"), 4321.0f},
        {"caller's registers", Modulate("$in + $signal * 10 + $intensity * 100"), 100.25f},
        {"out read back", Modulate("2\n$out := $out * 3"), 6.0f},
        {"integer, trailing point, leading point", Modulate("1 + 2. + .5"), 3.5f},
        {"exponent", Modulate("1e5 + 2.5E-1"), 100000.25f},
        {"number beyond float does not convert", Modulate("1e99"), 0.0f},
        {"leading zeros", Modulate("007"), 7.0f},
        {"line continuation", Modulate("1 + ...   \n 2"), 3.0f},
        {"comment over lines", Modulate("1 {+ 5\n+ 6} + 2"), 3.0f},
        {"fabs", Modulate("fabs(-2)"), 2.0f},
        {"fcubic", Modulate("fcubic(-$in * 8)"), -8.0f},
        {"frange_bi", Modulate("frange_bi($in)"), -0.5f},
        {"frange_uni", Modulate("frange_uni(-$in)"), 0.375f},
        {"fcinv_flip without invert", Modulate("fcinv_flip($in)"), 0.25f},
        {"fcinv_neg without invert", Modulate("fcinv_neg($in)"), 0.25f},
        {"vinvert without invert", Modulate("vinvert()"), 1.0f},
        {"fconv_u2n_env_a", Modulate("fconv_u2n_env_a(1)"), 15000.0f},
        {"fconv_n2u_env_a", Modulate("fconv_n2u_env_a(15000)"), 1.0f},
        {"fconv_u2n_env_d", Modulate("fconv_u2n_env_d(1)"), 25000.0f},
        {"fconv_n2u_env_d", Modulate("fconv_n2u_env_d(25000)"), 1.0f},
        {"table written and read",
         "on init\nmake_table($c)\n$c[0] := -0.5\n$c[127] := 0.75\nend on\n" +
             Modulate("ftable($c, -3) + ftable($c, 1) * 10"), 7.0f},
        {"less", branch("$in < 0.5"), 1.0f},
        {"greater", branch("$in > 0.5"), 2.0f},
        {"greater or equal", branch("$in >= 0.5"), 2.0f},
        {"less or equal", branch("$in <= 0.5"), 1.0f},
        {"equal", branch("$in = 0.25"), 1.0f},
        {"not equal", branch("$in # 0.25"), 2.0f},
        {"not binds before and", branch("not $in < 1 and $signal < 2"), 2.0f},
        {"and binds before or", branch("$in < 1 or $signal < 2 and $intensity > 1"), 1.0f},
        {"or is left-associative with and inside",
         branch("$in > 1 and $signal > 1 or $intensity > 1 or $in < 1"), 1.0f},
        {"parenthesised or under and", branch("($in < 1 or $signal < 2) and $intensity > 1"), 2.0f},
        {"folded condition", branch("1 < 2 and 3 < 2"), 2.0f},
        {"nested if in else", "on modulate\nif ($in > 1)\n$out := 1\nelse if ($in > 0)\n$out := 2\n"
                              "else\n$out := 3\nend if\nend if\nend on\n", 2.0f},
        {"later definition replaces the earlier", Modulate("1") + Modulate("2"), 2.0f},
        {"init statement on the line of the name", "on init $out := 5\nend on\n", 5.0f, 'i'},
        {"note is not not and e", "on note\n$out := $signal\nend on\n", 5.0f, 'n'},
        {"release", "on release\n$out := $intensity\nend on\n", 0.5f, 'r'},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        BModParser parser;
        // Stops the test at a text that does not compile, since an error leaves no statements to
        // run.
        ASSERT_EQ(Compile(parser, c.text.c_str()), Messages{}) << c.text;
        // Reset and init come before the caller's registers are filled in, so neither can
        // overwrite $in, $signal or $intensity.
        parser.Reset();
        parser.Run(parser.initStatements);
        parser.registers[BModParser::kRegIn].value.f = 0.25f;
        parser.registers[BModParser::kRegSignal].value.f = 5.0f;
        parser.registers[BModParser::kRegIntensity].value.f = 0.5f;
        // Init has already run above, so 'i' needs no case of its own and ends in the default.
        switch (c.callback) {
        case 'm': parser.Run(parser.modulateStatements); break;
        case 'n': parser.Run(parser.noteStatements); break;
        case 'r': parser.Run(parser.releaseStatements); break;
        default: break;
        }
        // The tolerance scales with the expected value: about 0.043 for 4321, but zero for an
        // expected 0, so the 1e99 case has to give exactly 0.
        EXPECT_NEAR(parser.registers[BModParser::kRegOut].value.f, c.out, std::fabs(c.out) * 1e-5f) << c.text;
    }
}

TEST_F(ModLanguageTest, StatementsReachTheirBuilders)
{
    BModParser parser;
    ASSERT_EQ(Compile(parser, "on modulate\nhas_tail($in)\n$out := vinvert() * fcinv_neg($signal)\nend on\n"), Messages{});
    parser.Reset();
    // Set after Reset, so that Reset cannot clear it before the callback runs.
    parser.flags = BModParser::kFlagInvert;
    parser.registers[BModParser::kRegSignal].value.f = 2.0f;
    // The order 1 then 0 makes the second run take back the tail flag that the first one set. $out
    // does not depend on $in and has to be 2 both times.
    for (const float in : {1.0f, 0.0f}) {
        parser.registers[BModParser::kRegIn].value.f = in;
        parser.Run(parser.modulateStatements);
        EXPECT_EQ((parser.flags & BModParser::kFlagHasTail) != 0, in > 0.0f);
        EXPECT_EQ(parser.registers[BModParser::kRegOut].value.f, 2.0f);
    }
}

TEST_F(ModLanguageTest, AnErrorLeavesNoCallbackAndTheNextTextCompilesAgain)
{
    BModParser parser;
    // A good text comes first, so there are callbacks that the broken texts below have to remove.
    EXPECT_EQ(Compile(parser, "on init\n$out := 1\nend on\non modulate\n$out := 2\nend on\n"), Messages{});
    ASSERT_NE(parser.initStatements, nullptr);
    ASSERT_NE(parser.modulateStatements, nullptr);

    // The first text completes its note callback before the error in init, so callbacks already
    // read must be dropped too. The second lacks nothing but the final line feed.
    for (const char* broken : {"on note\n$out := 1\nend on\non init\n$a 1\nend on\n", "on init\n$out := 1\nend on"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(Compile(parser, broken).empty());
        EXPECT_EQ(parser.initStatements, nullptr);
        EXPECT_EQ(parser.modulateStatements, nullptr);
        EXPECT_EQ(parser.noteStatements, nullptr);
        EXPECT_EQ(parser.releaseStatements, nullptr);
    }

    // Uses the same parser again, to show that the failed parses left nothing behind that blocks a
    // new one.
    EXPECT_EQ(Compile(parser, "on init\n$out := 3\nend on\n"), Messages{});
    parser.Reset();
    parser.Run(parser.initStatements);
    EXPECT_EQ(parser.registers[BModParser::kRegOut].value.f, 3.0f);
}

// A register turned into a table by an earlier compile cannot be read or assigned directly: the
// builders report it and the parse goes on without the statement.
TEST_F(ModLanguageTest, DirectUseOfATableRegisterIsReportedAndTheParseGoesOn)
{
    BModParser parser;
    ASSERT_EQ(Compile(parser, "on init\nmake_table($c)\nend on\n"), Messages{});
    // The init callback has to run on this parser, because the table mode it leaves in $c is what
    // the next compile is checked against.
    parser.Reset();
    parser.Run(parser.initStatements);
    ASSERT_TRUE(parser.InTableMode(BModParser::kRegC));

    const std::string tableMode = "Error: the used register is in table mode and cannot be accessed directly";
    // Two of the four statements are refused, the assignment to $c and the sum that reads it, with
    // one message each. Access by index, as in $c[0], stays allowed in table mode.
    EXPECT_EQ(Compile(parser, "on modulate\n$c := 1\n$out := $c + 1\n$out := $out + 2\n$c[0] := 0.5\nend on\n"),
              (Messages{tableMode, tableMode}));
    ASSERT_NE(parser.modulateStatements, nullptr);
    // Starting from 1, the surviving "$out := $out + 2" gives 3, so the refused sum before it has
    // left no assignment to $out. The write to $c[0] runs after it, which shows that the parse
    // reached the last statement.
    parser.registers[BModParser::kRegOut].value.f = 1.0f;
    parser.Run(parser.modulateStatements);
    EXPECT_EQ(parser.registers[BModParser::kRegOut].value.f, 3.0f);
    EXPECT_EQ(parser.registers[BModParser::kRegC].table[0], 0.5f);
}

} // namespace

// The script grammar: which texts compile, and which message (with its line) each broken form
// reports after "syntax error". The tables read in syntax-only mode, so that only the grammar
// speaks; the tests after them compile for real and look at what remains of the parse.

#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/ScriptNodes.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The body of an init callback: its first line is line 2.
std::string Init(const std::string& body)
{
    return "on init\n" + body + "\nend on\n";
}

// Builds the full text the parser is expected to return, so that one string comparison checks line
// number and wording together.
std::string Error(int line, const std::string& text)
{
    return "ERROR (line " + std::to_string(line) + "): " + text;
}

// A negative count would turn into a huge unsigned size in the cast, so pass zero or more.
std::string BlankLines(int count)
{
    return std::string(static_cast<std::size_t>(count), '\n');
}

// GoogleTest builds a new fixture for each test, so no parser state passes from one test to
// another. Within a test, however, successive reads share the one parser.
class ScriptGrammarTest : public ::testing::Test {
protected:
    // Runs once per suite, before any fixture object exists, so the pool call comes ahead of the
    // construction of the engine member. ScriptGrammarTreeTest inherits it and gets its own run.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    // Reaches the member parser and no other; tests that make a parser of their own have to set
    // the environment themselves.
    void SetUp() override { parser.SetEnvironment(0, 0); } // an instrument script

    // Results stay in the parser and are queried afterwards. The tables call this repeatedly
    // without a reset and expect exact error counts, so they depend on the count starting anew
    // with each read.
    void Read(const std::string& text, bool syntaxOnly = true)
    {
        parser.ReadScript(text.c_str(), syntaxOnly, false);
    }
    // Asks for the first callback of each kind from 0 up to kNumKinds - 1, so a single leftover of
    // whatever kind is enough for true. Tests use it to show that a failed read left nothing
    // behind.
    bool HasAnyCallback() const
    {
        for (int kind = 0; kind < MPrsCallback::kNumKinds; ++kind)
            if (parser.GetFirstCallback(kind) != nullptr)
                return true;
        return false;
    }

    // Must stay declared before the parser: the parser is built with this engine's address, and
    // reverse destruction order lets the parser go first.
    BEngine engine;
    BScriptParser parser{&engine};
};

struct AcceptedRow {
    // Appears in the failure output, where it identifies the row, since all rows run inside one
    // test.
    const char* name;
    std::string text;
};

// The scripts use names such as $x and $knob without declaring them, which works because Read
// defaults to syntax-only mode. A row added here should therefore test form and not meaning.
TEST_F(ScriptGrammarTest, TheFormsOfTheLanguageAreAccepted)
{
    // Neighbouring string literals without a comma between them are joined into one script, so a
    // line break in a snippet needs its own \n. A stray comma would split the row's text into an
    // extra initialiser.
    const std::vector<AcceptedRow> rows = {
        {"blank lines around and between callbacks", "\n\non init\n\nend on\n\n\non note\nend on\n\n"},
        {"every callback header",
         "on note\nend on\non release\nend on\non controller\nend on\non poly_at\nend on\non init\nend on\n"
         "on ui_control ($knob)\nend on\non ui_control (%table)\nend on\non ui_control (?xy)\nend on\n"
         "on ui_control (@edit)\nend on\non ui_update\nend on\non pgs_changed\nend on\non listener\nend on\n"
         "on async_complete\nend on\non persistence_changed\nend on\non midi_in\nend on\non rpn\nend on\n"
         "on nrpn\nend on\n"},
        {"functions with and without parentheses, and calls",
         "function f\nend function\nfunction g()\n$x := 1\nend function\non init\ncall f\ncall g()\nend on\n"},
        {"assignments", Init("$x := 1\n%a[$x + 1] := -$x\n~r := ~q * ?a[2] - -~q\n?a[0] := int_to_real($x)\n"
                             "@s := @t & 5 & ~r & !a[1]\n!a[2] := @s\n@s := 5")},
        {"declarations",
         Init("declare $x\ndeclare ~r\ndeclare @s\ndeclare $y := 2 * 3\ndeclare ~q := ~r\n"
              "declare %a[3] := (1, 2, $x)\ndeclare %b[4]\ndeclare ?c[2] := (~r, -~r)\ndeclare ?d[2]\n"
              "declare !e[5]\ndeclare const $c := 7\ndeclare const ~k := ~r\ndeclare polyphonic $p := 1\n"
              "declare polyphonic $p2")},
        {"control declarations",
         Init("declare ui_button $b\ndeclare ui_text_edit @t\ndeclare ui_file_selector $f\n"
              "declare ui_mouse_area $m\ndeclare ui_waveform $w(1, 2)\ndeclare ui_wavetable $wt\n"
              "declare ui_menu $menu\ndeclare ui_knob $k(0, 100, 1)\ndeclare ui_value_edit $v(0, 10, 1)\n"
              "declare ui_label $l(1, 1)\ndeclare ui_table %t[8](2, 2, 100)\ndeclare ui_xy ?xy[4]\n"
              "declare ui_panel $p\ndeclare ui_slider $s(0, 127)\ndeclare ui_switch $sw\n"
              "declare ui_level_meter $lm")},
        {"every if form",
         Init("if (1 < 2)\n$x := 1\nend if\nif (1 < 2)\n$x := 1\nelse\n$x := 2\nend if\n"
              "if (1 < 2) else end if\nif (1 < 2)\n$x := 1\nelse end if\nif (1 < 2) else\n$x := 2\nend if\n"
              "if (1 < 2) end if")},
        {"while loops, with and without a body", Init("while ($x < 10)\n$x := $x + 1\nend while\nwhile (1 = 1) end while")},
        {"select with values and ranges",
         Init("select ($x)\n\n\ncase 1\n$y := 1\ncase 2 to 4\n$y := 2\n\ncase -1\nend select")},
        {"conditions: comparisons of integers and of reals, not, and, or, parentheses",
         Init("if (not $x = 1 and $y # 2 or ($z >= 3 .and. 4) or ~r <= ~q or (~r > ~q and not (1 > 2)))\n"
              "end if\nwhile (((1 < 2)))\nend while")},
        {"integer operators", Init("$x := -.not. 1 + 2 * 3 mod 4 / 5 .or. 6 .and. (7 - -8)")},
        {"conditional compilation",
         Init("SET_CONDITION(A) RESET_CONDITION(B)\nUSE_CODE_IF(A)\n$x := 1\nEND_USE_CODE\n"
              "USE_CODE_IF_NOT(B)\nUSE_CODE_IF(C)\n$x := 2\nEND_USE_CODE\nEND_USE_CODE")},
        {"built-ins as statements and expressions", Init("message(group_name(abs(-1)) & 2)\n$x := real_to_int(~r)")},
        {"literals", Init("@s := \"text\" & 1.5 & 2\n~r := 1.5e-3 * .5\n$x := real_to_int(1.5)\n"
                          "declare ?a[2] := (1.0, -2.5)")},
    };
    for (const AcceptedRow& row : rows) {
        // A row is read by the same parser as the rows before it, and the check below is an
        // EXPECT, so one rejected form does not hide the results of the rest.
        Read(row.text);
        EXPECT_EQ(parser.GetNumErrors(), 0) << row.name << ": " << parser.GetErrorText();
    }
}

// Expects either one error, the bare "syntax error", or two, the second being a more specific
// message on the same line.
struct ErrorRow {
    const char* name;
    std::string text;
    int line;
    // After "syntax error"; empty when that is the only message.
    const char* message;
};

// Wording is compared exactly, down to the double space in "'[' expected  (real)", so changing a
// message in the grammar means changing its row here.
TEST_F(ScriptGrammarTest, EachErrorPositionReportsItsMessageOnItsLine)
{
    // A row whose failing token is a newline reports the line after it.
    const std::vector<ErrorRow> rows = {
        // Script structure.
        {"header and end on on one line", "on init end on\n", 1, "statement(s) expected"},
        {"end without on", "on init\n$x := 1\nend\n", 4, "'end on' expected"},
        {"no newline after end on", "on init\nend on $x\n", 2, "newline expected"},
        {"a token that starts no statement", Init("$x := 1\n)"), 3, "'end on' expected"},
        {"a function inside a callback", "on init\n$x := 1\nfunction f\nend function\nend on\n", 3,
         "'end on' expected"},
        {"a statement outside any callback", "\n$x := 1\n", 2, ""},
        {"a second end on", "on init\nend on\nend on\n", 3, ""},
        {"a broken function body has no position", "function f\ncall 1\nend function\n", 2, ""},
        // A statement that breaks off where it has no error rule is reported by its construct.
        {"right after a header", "on init call 1\nend on\n", 1, "statement(s) expected"},
        {"after statements of a callback", Init("$x := 1\ncall 1"), 3, "'end on' expected"},
        {"change_tune without ( right after a header", "on init change_tune 1\nend on\n", 1, "statement(s) expected"},
        {"change_tune without ( after statements", Init("$x := 1\nchange_tune 1"), 3, "'end on' expected"},
        {"after statements of a conditional block", Init("USE_CODE_IF(A)\ncall 1\nEND_USE_CODE"), 3,
         "'end on' expected"},
        {"after statements of a then-branch", Init("if (1 < 2)\ncall 1\nend if"), 3, "'else' or 'end if' expected"},
        {"after statements of an else-branch", Init("if (1 < 2)\nelse\ncall 1\nend if"), 4, "'end if' expected"},
        {"after statements of a loop", Init("while (1 < 2)\ncall 1\nend while"), 3, "'end while' expected"},
        {"after statements of a case", Init("select (1)\ncase 1\ncall 1\nend select"), 4, "'end select' expected"},
        // Assignments.
        {"= for :=", Init("$x = 1"), 2, "':=' expected"},
        {"an operator without its right operand", Init("$x := 1 +\n$y := 2"), 3, "expression expected"},
        {"two values", Init("$x := 1 2"), 2, "newline expected"},
        {"an array without index", Init("%a := 1"), 2, "'[' expected"},
        {"an unclosed index", Init("%a[1 := 2"), 2, "']' expected"},
        {"an element without :=", Init("%a[1] 2"), 2, "':=' expected"},
        {"an element assignment with two values", Init("%a[1] := 2 3"), 2, "newline expected"},
        {"a string variable without :=", Init("@s 1"), 2, "':=' expected"},
        {"a string element assignment with two values", Init("!a[1] := @s @t"), 2, "newline expected"},
        {"a string array without index", Init("!a := @s"), 2, "'[' expected"},
        {"a real array without index", Init("?a := ~r"), 2, "'[' expected"},
        {"an unclosed real index", Init("?a[1 := ~r"), 2, "']' expected"},
        {"an integer for a real", Init("~r := 1"), 2, "':=' expected"},
        {"a real for an integer", Init("$x := 1.5"), 2, "expression expected"},
        {"a string literal for an integer", Init("$x := \"text\""), 2, "expression expected"},
        {"a real assignment with two values", Init("~r := ~q ~q"), 2, "newline expected"},
        // Declarations.
        {"declare without a variable", Init("declare 1"), 2, "variable expected"},
        {"a string initialiser", Init("declare @s := \"text\""), 2, "variable expected"},
        {"a variable declaration followed by more", Init("declare $x $y"), 2, "newline expected"},
        {"an integer initialising a real", Init("declare ~r := 1"), 2, "newline expected (real)"},
        {"an array without size", Init("declare %a 1"), 2, "'[' expected"},
        {"a real array without size", Init("declare ?a 1"), 2, "'[' expected  (real)"},
        {"an unclosed size", Init("declare %a[2 1"), 2, "']' or initializer list expected"},
        {"an unclosed initializer list", Init("declare %a[2] := (1, 2\n"), 3, "')' expected"},
        {"an unclosed real initializer list", Init("declare ?a[2] := (~x ~y)"), 2, "')' expected"},
        {"an array declaration followed by more", Init("declare %a[2] 1"), 2, "newline expected"},
        // if.
        {"if without parentheses", Init("if $x\nend if"), 2, "'(' expected"},
        {"an integer for a condition", Init("if (1)\nend if"), 2, "boolean expression expected"},
        {"comparisons do not chain", Init("if (1 < 2 < 3)\nend if"), 2, "')' expected"},
        {"an unclosed condition", Init("if (1 < 2 $x"), 2, "')' expected"},
        {"a condition followed by no statement", Init("if (1 < 2) )"), 2, "statement(s) expected"},
        {"a then-branch followed by a stray token", Init("if (1 < 2)\n$x := 1\n)"), 4,
         "'else' or 'end if' expected"},
        {"end if missing before end on", Init("if (1 < 2)\n$x := 1"), 4, "'end if' expected"},
        {"else followed by no statement", Init("if (1 < 2) else )"), 2, "statement(s) expected"},
        {"else after a then-branch followed by no statement", Init("if (1 < 2)\n$x := 1\nelse )"), 4,
         "statement(s) expected"},
        {"an else-branch followed by a stray token", Init("if (1 < 2)\nelse\n$x := 1\n)"), 5, "'end if' expected"},
        {"an else-branch closed by end while", Init("if (1 < 2)\nelse\n$x := 1\nend while"), 5,
         "'end if' expected"},
        {"no newline after end if", Init("if (1 < 2) end if $x"), 2, "newline expected"},
        // while.
        {"while without parentheses", Init("while $x\nend while"), 2, "'(' expected"},
        {"an integer for a loop condition", Init("while (1)\nend while"), 2, "boolean expression expected"},
        {"an unclosed loop condition", Init("while (1 < 2 $x"), 2, "')' expected"},
        {"a loop condition followed by no statement", Init("while (1 < 2) )"), 2, "statement(s) expected"},
        {"a loop body followed by a stray token", Init("while (1 < 2)\n$x := 1\n)"), 4, "'end while' expected"},
        {"a loop closed by end if", Init("while (1 < 2)\nend if"), 3, "'end while' expected"},
        {"no newline after end while", Init("while (1 < 2)\nend while $x"), 3, "newline expected"},
        // select.
        {"select without parentheses", Init("select 1"), 2, "'(' expected"},
        {"an unclosed select value", Init("select (1 $x"), 2, "')' expected"},
        {"a select value followed by no newline", Init("select (1) )"), 2, "statement(s) expected"},
        {"a select without case", Init("select (1)\n\n$x := 1"), 4, "statement(s) expected"},
        {"a case value followed by no statement", Init("select (1)\ncase 1 )"), 3, "statement(s) expected"},
        {"a case range followed by no statement", Init("select (1)\ncase 1 to 2 )"), 3, "statement(s) expected"},
        {"a case range without its end", Init("select (1)\ncase 1 to )"), 3, "expression expected"},
        {"branches followed by a stray token", Init("select (1)\ncase 1\n$x := 1\n)"), 5, "'end select' expected"},
        {"a select closed by end if", Init("select (1)\ncase 1\nend if"), 4, "'end select' expected"},
        {"no newline after end select", Init("select (1)\ncase 1\nend select $x"), 4, "newline expected"},
        // Expressions.
        {"an integer array without index", Init("$x := %a 1"), 2, "'[' expected"},
        {"an unclosed integer index", Init("$x := %a[1 2"), 2, "']' expected"},
        {"an unclosed parenthesis", Init("$x := (1 2"), 2, "')' expected"},
        {"a string where an integer starts", Init("$x := @s"), 2, "expression expected"},
        {"a real array without index in an expression", Init("~r := ?a 1"), 2, "'[' expected"},
        {"an unclosed real index in an expression", Init("~r := ?a[1 2"), 2, "']' expected"},
        {"an unclosed real parenthesis", Init("~r := (~q 2"), 2, "')' expected"},
        {"not without a condition", Init("if (not )"), 2, "boolean expression expected"},
        {"an operator after not", Init("if (not + 1)"), 2, "expression expected"},
        {"an unclosed condition in parentheses", Init("if ((1 < 2) $x"), 2, "')' expected"},
    };
    for (const ErrorRow& row : rows) {
        Read(row.text);
        // Copied into a std::string for the empty() tests below. The field must never be null,
        // since constructing a string from a null pointer is undefined; a row without a second
        // message uses "".
        const std::string message = row.message;
        // The exact count also catches follow-up errors: a parser that went on after the failure
        // and complained again would exceed 1 or 2.
        EXPECT_EQ(parser.GetNumErrors(), message.empty() ? 1 : 2) << row.name << ": " << parser.GetErrorText();
        // The general message has to come first, with the specific one after it, which is why the
        // two checks use different getters: GetFirstErrorText here and GetErrorText below.
        EXPECT_EQ(parser.GetFirstErrorText(), Error(row.line, "syntax error")) << row.name;
        // Without a second message there is nothing more to compare, as the count of 1 and the
        // first text already describe the result completely.
        if (!message.empty()) {
            EXPECT_EQ(parser.GetErrorText(), Error(row.line, message)) << row.name;
        }
    }
}

// The first statement of the init callback of a script compiled for real on a fresh parser.
class ScriptGrammarTreeTest : public ScriptGrammarTest {
protected:
    // A plain declaration leaves no statement in the list, so for "declare $x\n$x := 1" the result
    // is the assignment. Use the pointer before the next call, which destroys the parser that
    // built the tree.
    const MPrsStatement* Compile(const std::string& body)
    {
        // The new parser is constructed before the assignment destroys the previous one, so for a
        // moment two parsers exist on the same engine.
        fresh = std::make_unique<BScriptParser>(&engine);
        fresh->SetEnvironment(0, 0);
        // The script string is a temporary that lives until the end of this statement, long enough
        // for the read itself.
        fresh->ReadScript(Init(body).c_str(), false, false);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one. Callers check the pointer instead.
        EXPECT_EQ(fresh->GetNumErrors(), 0) << body << ": " << fresh->GetErrorText();
        const MPrsCallback* init = fresh->GetFirstCallback(MPrsCallback::kInit);
        // Null when the script produced no init callback, so callers assert on the result before
        // they follow it.
        return init != nullptr ? init->body : nullptr;
    }
    // Follows the next links of one list and does not descend into branches or loop bodies. An
    // empty list, given as null, counts 0.
    static int Count(const MPrsStatement* list)
    {
        int count = 0;
        for (; list != nullptr; list = list->next)
            ++count;
        return count;
    }
    // Held as a member so that the parser outlives Compile and its tree can be examined. As a
    // member of the derived class it is destroyed before the engine in the base.
    std::unique_ptr<BScriptParser> fresh;
};

// Grouping is read off the folded result: constants on both sides of an operator are computed
// during the parse, and another grouping would give another number.
TEST_F(ScriptGrammarTreeTest, IntegerOperatorsBindTighterAndAssociateToTheLeft)
{
    struct Row {
        const char* expression;
        int value;
    };
    // Values are chosen to tell the groupings apart. 10 - 2 - 3 is 5 from the left but 11 from the
    // right; 1 + 2 .and. 2 is 3 .and. 2 = 2, where a tighter .and. would give 3; 1 .or. 2 .and. 4
    // is 1 .or. 0 = 1, where working from the left gives 0; .not. 1 + 2 is -2 + 2 = 0, where .not.
    // over the sum gives -4.
    const std::vector<Row> rows = {
        {"10 - 2 - 3", 5},         {"8 / 2 / 2", 2},           {"2 * 3 mod 4", 2},     {"2 + 3 * 4", 14},
        {"(2 + 3) * 4", 20},       {"1 + 2 .and. 2", 2},       {"7 - 2 .or. 8", 13},   {"1 .or. 2 .and. 4", 1},
        {".not. 1 + 2", 0},        {"-2 - -3", 1},             {"- (2 + 3) * 2", -10},
    };
    for (const Row& row : rows) {
        const MPrsStatement* assignment = Compile(std::string("declare $x\n$x := ") + row.expression);
        // Fatal, since the next lines dereference the pointer; a failure here ends the test and
        // skips the remaining rows.
        ASSERT_NE(assignment, nullptr) << row.expression;
        ASSERT_NE(assignment->op1, nullptr) << row.expression;
        // Shows that the whole expression was folded into a single node, without which the value
        // below would say nothing about the grouping.
        EXPECT_EQ(assignment->op1->kind, BScriptParser::kExprConstant) << row.expression;
        EXPECT_EQ(assignment->op1->value, row.value) << row.expression;
    }
}

// Variables stand in the comparisons so that their results are not known during the parse and the
// operators remain as nodes. The expected shape is ((not ($a = 1)) and ($b < 2)) or ($c # 3).
TEST_F(ScriptGrammarTreeTest, NotTakesAWholeComparisonAndAndBindsTighterThanOr)
{
    const MPrsStatement* branch =
        Compile("declare $a\ndeclare $b\ndeclare $c\nif (not $a = 1 and $b < 2 or $c # 3)\n$a := 0\nend if");
    ASSERT_NE(branch, nullptr);
    const MPrsExpression* condition = branch->op1;
    ASSERT_NE(condition, nullptr);
    // The operator that binds loosest ends up at the root. If "and" and "or" were swapped in rank,
    // the root would be kExprAnd.
    EXPECT_EQ(condition->kind, BScriptParser::kExprOr);
    ASSERT_NE(condition->left, nullptr);
    EXPECT_EQ(condition->left->kind, BScriptParser::kExprAnd);
    ASSERT_NE(condition->left->left, nullptr);
    // Found below the "and", which shows that "not" ends before it; its own child is the complete
    // comparison $a = 1.
    EXPECT_EQ(condition->left->left->kind, BScriptParser::kExprNot);
    ASSERT_NE(condition->left->left->left, nullptr);
    EXPECT_EQ(condition->left->left->left->kind, BScriptParser::kExprEqual);
    ASSERT_NE(condition->left->right, nullptr);
    EXPECT_EQ(condition->left->right->kind, BScriptParser::kExprLess);
    ASSERT_NE(condition->right, nullptr);
    EXPECT_EQ(condition->right->kind, BScriptParser::kExprNotEqual);
}

// The sums on either side of & are folded first, 1 + 2 to 3 and 4 * 2 to 8, and the results are
// then joined from the left.
TEST_F(ScriptGrammarTreeTest, ConcatenationTakesWholeArithmeticOperands)
{
    const MPrsStatement* assignment = Compile("declare @s\n@s := \"n\" & 1 + 2 & 4 * 2");
    ASSERT_NE(assignment, nullptr);
    const MPrsStringExpr* text = assignment->str;
    ASSERT_NE(text, nullptr);
    // ("n" & 3) & 8
    EXPECT_EQ(text->kind, BScriptParser::kStrConcat);
    ASSERT_NE(text->left, nullptr);
    ASSERT_NE(text->right, nullptr);
    EXPECT_EQ(text->left->kind, BScriptParser::kStrConcat);
    ASSERT_NE(text->left->left, nullptr);
    // Compares characters and not addresses, and confirms that the quotes are not part of the
    // stored text.
    EXPECT_STREQ(text->left->left->text, "n");
    ASSERT_NE(text->left->right, nullptr);
    ASSERT_NE(text->left->right->op1, nullptr);
    // A number used as a string operand hangs on the op1 of its string node, so the integer is
    // reached one level deeper than the literal text.
    EXPECT_EQ(text->left->right->op1->value, 3);
    ASSERT_NE(text->right->op1, nullptr);
    EXPECT_EQ(text->right->op1->value, 8);
}

// Each script puts an unconditional $x := 2 after the block. A count of 2 therefore means the
// block was kept, and 1 means it was dropped; the leading declaration adds nothing.
TEST_F(ScriptGrammarTreeTest, ConditionalBlocksAreKeptOrDroppedByTheConditionSet)
{
    struct Row {
        const char* name;
        // Separates having no set from having an empty one. Without a set both the "if" and the
        // "if not" block are kept, whereas with a set the name decides.
        bool attached;
        BScriptParser::ConditionSet set;
        const char* text;
        int statements;
    };
    // In the row with the directive inside the block, the set starts empty and USE_CODE_IF_NOT(X)
    // would keep the block. SET_CONDITION(X) has already added the name when the test is made, so
    // the block is dropped and 1 statement remains.
    const std::vector<Row> rows = {
        {"if, no set attached", false, {}, "USE_CODE_IF(X)\n$x := 1\nEND_USE_CODE", 2},
        {"if not, no set attached", false, {}, "USE_CODE_IF_NOT(X)\n$x := 1\nEND_USE_CODE", 2},
        {"if, set without the name", true, {"Y"}, "USE_CODE_IF(X)\n$x := 1\nEND_USE_CODE", 1},
        {"if not, set without the name", true, {"Y"}, "USE_CODE_IF_NOT(X)\n$x := 1\nEND_USE_CODE", 2},
        {"if, set with the name", true, {"X"}, "USE_CODE_IF(X)\n$x := 1\nEND_USE_CODE", 2},
        {"if not, set with the name", true, {"X"}, "USE_CODE_IF_NOT(X)\n$x := 1\nEND_USE_CODE", 1},
        {"a directive inside the block acts before its test", true, {},
         "USE_CODE_IF_NOT(X)\nSET_CONDITION(X)\n$x := 1\nEND_USE_CODE", 1},
        {"the names are case-sensitive", true, {"x"}, "USE_CODE_IF(X)\n$x := 1\nEND_USE_CODE", 1},
    };
    // Taken by value on purpose: the parser gets a pointer to the set and directives change it,
    // which the const table does not allow.
    for (Row row : rows) {
        fresh = std::make_unique<BScriptParser>(&engine);
        fresh->SetEnvironment(0, 0);
        // Has to happen before ReadScript, because the directives act while the text is being
        // read.
        if (row.attached)
            fresh->AttachConditionSet(&row.set);
        fresh->ReadScript(Init(std::string("declare $x\n") + row.text + "\n$x := 2").c_str(), false, false);
        EXPECT_EQ(fresh->GetNumErrors(), 0) << row.name << ": " << fresh->GetErrorText();
        const MPrsCallback* init = fresh->GetFirstCallback(MPrsCallback::kInit);
        ASSERT_NE(init, nullptr) << row.name;
        EXPECT_EQ(Count(init->body), row.statements) << row.name;
        // The set belongs to this iteration's copy of the row, while the parser lives on into the
        // next iteration, so the pointer is withdrawn before the copy goes away.
        fresh->AttachConditionSet(nullptr);
    }
}

// Covers callbacks that were already complete when the error occurred, not just the one being
// read.
TEST_F(ScriptGrammarTest, ASyntaxErrorDiscardsEveryCallbackBuiltSoFar)
{
    Read("on note\nend on\nfunction f\nend function\non init\nif (1 < 2 < 3)\nend if\nend on\n", false);
    EXPECT_EQ(parser.GetFirstErrorText(), Error(6, "syntax error"));
    EXPECT_EQ(parser.GetErrorText(), Error(6, "')' expected"));
    EXPECT_FALSE(HasAnyCallback());

    // Reads on with the same parser and no reset in between, which shows that a failed script does
    // not spoil the next one.
    Read("on init\nend on\nfunction f\nend function\non note\ncall f\nend on\n", false);
    EXPECT_EQ(parser.GetNumErrors(), 0) << parser.GetErrorText();
    EXPECT_NE(parser.GetFirstCallback(MPrsCallback::kNote), nullptr);
    EXPECT_NE(parser.GetFirstCallback(MPrsCallback::kInit), nullptr);
    // Functions are kept under a callback kind of their own and fetched through the same getter,
    // so HasAnyCallback covers them too.
    ASSERT_NE(parser.GetFirstCallback(MPrsCallback::kFunction), nullptr);
    EXPECT_STREQ(parser.GetFirstCallback(MPrsCallback::kFunction)->name, "f");
}

TEST_F(ScriptGrammarTest, AHeaderIsMadeBeforeItsBodyIsRead)
{
    Read("\non init\n\n\n$x := 1\nend on\non ui_update\nend on\n", false);
    ASSERT_NE(parser.GetFirstCallback(MPrsCallback::kInit), nullptr);
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kInit)->line, 2u);
    ASSERT_NE(parser.GetFirstCallback(MPrsCallback::kUIUpdate), nullptr);
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kUIUpdate)->line, 7u);
}

TEST_F(ScriptGrammarTest, DirectivesActWhileTheTextIsRead)
{
    // Runs through these states: RESET_CONDITION(GONE) leaves KEEP, the block for GONE is dropped
    // yet still adds INNER, setting KEEP again changes nothing, and LATE is added last.
    BScriptParser::ConditionSet conditions{"KEEP", "GONE"};
    parser.AttachConditionSet(&conditions);
    // The directives inside a dropped block act all the same.
    Read(Init("RESET_CONDITION(GONE)\nUSE_CODE_IF(GONE)\nSET_CONDITION(INNER)\nEND_USE_CODE\n"
              "SET_CONDITION(KEEP) SET_CONDITION(LATE)"),
         false);
    EXPECT_EQ(parser.GetNumErrors(), 0) << parser.GetErrorText();
    EXPECT_EQ(conditions, (BScriptParser::ConditionSet{"KEEP", "INNER", "LATE"}));
    // The set is a local variable and the parser a fixture member that outlives it, so the pointer
    // is withdrawn before the function returns.
    parser.AttachConditionSet(nullptr);
}

// Brackets the limit from both sides: 4900 blank lines must still fit and 5000 must not. The reads
// are real compiles, so the surviving callbacks can be checked as well.
TEST_F(ScriptGrammarTest, TheStacksGrowToFiveThousandEntries)
{
    // Every blank line of an open statement list holds a stack entry.
    Read("on init\n" + BlankLines(4900) + "end on\n", false);
    EXPECT_EQ(parser.GetNumErrors(), 0) << parser.GetErrorText();
    EXPECT_NE(parser.GetFirstCallback(MPrsCallback::kInit), nullptr);

    // Empties the lists after the successful read, so that the HasAnyCallback check below speaks
    // for the failing script alone.
    parser.ResetCallbackLists();
    Read("on note\nend on\non init\n" + BlankLines(5000) + "end on\n", false);
    EXPECT_EQ(parser.GetNumErrors(), 1) << "no syntax error before it: " << parser.GetFirstErrorText();
    // The line is taken from the parser itself, so this check fixes the wording and the two after
    // it confine the line to a range.
    EXPECT_EQ(parser.GetErrorText(), Error(parser.GetLastErrorLine(), "memory exhausted"));
    EXPECT_GT(parser.GetLastErrorLine(), 4800);
    EXPECT_LT(parser.GetLastErrorLine(), 5004);
    // The note callback was complete before the stack ran out and is discarded all the same, as
    // after a syntax error.
    EXPECT_FALSE(HasAnyCallback());

    // Nesting holds entries too.
    std::string nested;
    // None of these is closed, so their entries pile up. 3000 levels are fewer than 5000 entries,
    // and the limit is reached because an open "if" holds more than one.
    for (int depth = 0; depth < 3000; ++depth)
        nested += "if (1 < 2)\n";
    Read(Init(nested), false);
    // Searches for the phrase without a line number, since the depth at which the stack fills
    // depends on the entries per level.
    EXPECT_NE(parser.GetErrorText().find("memory exhausted"), std::string::npos) << parser.GetErrorText();
}

} // namespace

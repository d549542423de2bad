// The script scanner: token codes, values and line counting over texts that probe its rules.

#include "../../../Engine/src/Script/MIDIScanner.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Token codes are part of the language's contract (the grammar numbers them explicitly).
enum : int {
    kEnd = 0,
    // The named codes start above the character range, because a character that belongs to no
    // longer token comes back as its own code, as '$' and '(' do in the table below.
    kString = 258,
    kIntVar = 259,
    kIntArray = 261,
    kRealVar = 262,
    kRealArray = 264,
    kInt = 265,
    kReal = 266,
    kIdent = 267,
    kStringVar = 268,
    kStringArray = 270,
    kNL = 271,
    kAssign = 272,
    kOn = 278,
    kNote = 292,
    kNoteOff = 427,
    kLoadPatch = 485,
};

// A field that the token's kind does not use keeps its default, so tokens can be compared whole
// and a stray value shows up as a difference.
struct Token {
    int code;
    std::string text; // names and literals
    std::int64_t integer = 0;
    double real = 0.0;
    int line = 0; // the scanner's line after the token
};

// Reals are compared exactly, without tolerance: the scanner must reach the very double that the
// compiler makes of the expected literal.
bool operator==(const Token& a, const Token& b)
{
    return a.code == b.code && a.text == b.text && a.integer == b.integer && a.real == b.real && a.line == b.line;
}

// GoogleTest finds this overload by argument-dependent lookup and uses it to print tokens when a
// comparison fails.
void PrintTo(const Token& t, std::ostream* os)
{
    *os << "{" << t.code << " '" << t.text << "' " << t.integer << " " << t.real << " line " << t.line << "}";
}

// The codes whose text Scan copies but does not free. kString is left out because its text has to
// be handed back through FreeLiteral.
bool IsName(int code)
{
    return code == kIntVar || code == kIntArray || code == kRealVar || code == kRealArray || code == kIdent
           || code == kStringVar || code == kStringArray;
}

// Scans the whole text, end token included. Literals are freed here; names stay pending.
std::vector<Token> Scan(MIDIScanner& scanner, const char* text)
{
    scanner.SetText(text);
    // The line is set for each text, so that expected lines count from 1 even when one scanner
    // reads several texts.
    scanner.SetLine(1);
    std::vector<Token> tokens;
    // The bound keeps a scanner that never reports the end from hanging the run; the token list
    // then fails its comparison instead.
    for (int guard = 0; guard < 10000; ++guard) {
        MIDITokenValue value{};
        value.integer = 0;
        Token t{scanner.DoScan(&value), {}};
        if (t.code == kString) {
            // The text is copied into the token first, since the literal's memory is gone after
            // the next call.
            t.text = value.str;
            MIDIScanner::FreeLiteral(value.str);
        } else if (IsName(t.code)) {
            t.text = value.str;
        } else if (t.code == kInt) {
            t.integer = value.integer;
        } else if (t.code == kReal) {
            t.real = value.real;
        }
        t.line = scanner.GetLine();
        tokens.push_back(t);
        if (t.code == kEnd)
            break;
    }
    return tokens;
}

Token N(int code, const char* text, int line = 1) { return {code, text, 0, 0.0, line}; }
Token I(std::int64_t v, int line = 1) { return {kInt, {}, v, 0.0, line}; }
Token R(double v, int line = 1) { return {kReal, {}, 0, v, line}; }
Token C(int code, int line = 1) { return {code, {}, 0, 0.0, line}; }

struct ScanCase {
    const char* name;
    const char* text;
    std::vector<Token> tokens; // without the end token
    // The line reported with the end token. It can exceed the last token's line, as when an
    // unterminated comment swallows a newline.
    int endLine = 1;
};

class ScriptScannerTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScriptScannerTable, ScansTokensValuesAndLines)
{
    const ScanCase& c = GetParam();
    MIDIScanner scanner;
    // The parameter is const, so the end token is added to a copy; this also checks that nothing
    // follows the listed tokens.
    std::vector<Token> expected = c.tokens;
    expected.push_back(C(kEnd, c.endLine));
    EXPECT_EQ(Scan(scanner, c.text), expected);
}

const ScanCase kScanCases[] = {
    {"AssignToPrefixedName", "$a:=1", {N(kIntVar, "$a"), C(kAssign), I(1)}},
    {"PrefixWithoutNameIsACharacter", "$ a", {C('$'), N(kIdent, "a")}},
    {"EveryPrefix", "$x %y ~z ?w @s !t", {N(kIntVar, "$x"), N(kIntArray, "%y"), N(kRealVar, "~z"), N(kRealArray, "?w"),
                                          N(kStringVar, "@s"), N(kStringArray, "!t")}},
    {"DigitAfterPrefix", "$1st", {N(kIntVar, "$1st")}},
    {"KeywordNeedsItsWholeText", "note_offx note_off Note note", {N(kIdent, "note_offx"), C(kNoteOff), N(kIdent, "Note"), C(kNote)}},
    {"UnderscoreAlias", "_load_patch load_patch __load_patch _note",
     {C(kLoadPatch), C(kLoadPatch), N(kIdent, "__load_patch"), N(kIdent, "_note")}},
    {"IntegerKeepsLow32Bits", "12 4294967295 4294967296 99999999999999999999999",
     {I(12), I(-1), I(0), I(-159383553)}},
    {"Hexadecimal", "12h 0FFh 10H 0FFFFFFFFh 0ffh", {I(18), I(255), I(16), I(-1), I(255)}},
    {"HexMustStartWithADigit", "FFh", {N(kIdent, "FFh")}},
    {"NoZeroXForm", "0x1F", {I(0), N(kIdent, "x1F")}},
    {"Reals", "1.5e-3 .5 1. 2.5E+2", {R(0.0015), R(0.5), R(1.0), R(250.0)}},
    {"ExponentWithoutPointIsNoReal", "1e5", {I(1), N(kIdent, "e5")}},
    {"NumberContinuation", "x := 10...   \n+ 2", {N(kIdent, "x"), C(kAssign), I(10, 2), C('+', 2), I(2, 2)}, 2},
    {"LineContinuation", "a ... \t\r\nb", {N(kIdent, "a"), N(kIdent, "b", 2)}, 2},
    {"DotsWithoutNewline", "1... b", {R(1.0), C('.'), C('.'), N(kIdent, "b")}},
    {"NewlineToken", "a\r\nb\n", {N(kIdent, "a"), C(kNL, 2), N(kIdent, "b", 2), C(kNL, 3)}, 3},
    {"SymbolicKeywordsAndCharacters", "<= >= < = # & ( ) [ ] , } \f",
     {C(273), C(274), C('<'), C('='), C('#'), C('&'), C('('), C(')'), C('['), C(']'), C(','), C('}'), C('\f')}},
    {"DotOperators", ".and. .or. .not.", {C(275), C(276), C(277)}},
    {"StringWithEscapedQuote", R"("say \"hi\"" x)", {N(kString, "say \"hi\""), N(kIdent, "x")}},
    {"LoneBackslashStays", R"("x\ y")", {N(kString, "x\\ y")}},
    {"EscapedQuoteDoesNotEndTheLiteral", R"("a\")", {}}, // still open at the end: dropped
    {"BackslashNIsTwoCharacters", R"("a\nb")", {N(kString, "a\\nb")}},
    {"NewlineInsideLiteralIsDroppedAndNotCounted", "\"ab\ncd\"\nx", {N(kString, "abcd"), C(kNL, 2), N(kIdent, "x", 2)}, 2},
    {"UnterminatedLiteralIsDropped", "x \"abc", {N(kIdent, "x")}},
    {"CommentOverThreeLines", "a { one\ntwo\nthree } b", {N(kIdent, "a"), N(kIdent, "b", 3)}, 3},
    {"CommentsDoNotNest", "{ a { b } c }", {N(kIdent, "c"), C('}')}},
    {"UnterminatedCommentIsDropped", "a { b\n", {N(kIdent, "a")}, 2},
    {"KeywordStartsStructure", "on note\n", {C(kOn), C(kNote), C(kNL, 2)}, 2},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rules, ScriptScannerTable, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptScanner, NamesStayPendingUntilReleasedLiteralsNeverAre)
{
    MIDIScanner scanner;
    scanner.SetText("$a \"lit\" b");
    MIDITokenValue a{}, lit{}, b{};
    ASSERT_EQ(scanner.DoScan(&a), kIntVar);
    ASSERT_EQ(scanner.DoScan(&lit), kString);
    ASSERT_EQ(scanner.DoScan(&b), kIdent);
    // Three strings were handed out, but only the two names count as pending; the literal belongs
    // to the caller from the start.
    EXPECT_EQ(scanner.NumPendingStrings(), 2u);

    scanner.ReleaseString(a.str);
    EXPECT_EQ(scanner.NumPendingStrings(), 1u);
    scanner.ReleaseString(lit.str); // not pending: left alone
    scanner.ReleaseString(nullptr);
    EXPECT_EQ(scanner.NumPendingStrings(), 1u);
    // Releasing one name must leave the memory of the other intact.
    EXPECT_STREQ(b.str, "b");
    MIDIScanner::FreeLiteral(lit.str);
    scanner.FreePendingStrings();
    EXPECT_EQ(scanner.NumPendingStrings(), 0u);
}

TEST(ScriptScanner, LongLiteralGrowsItsBuffer)
{
    // Past the first 512 bytes and several doublings; exact-size heap copies let ASan see overruns.
    const std::string body(5000, 'q');
    // The short literal behind the long one shows that the grown buffer starts again empty, with
    // nothing of the 5000 characters left in it.
    const std::string text = "\"" + body + "\" \"short\"";
    MIDIScanner scanner;
    const std::vector<Token> tokens = Scan(scanner, text.c_str());
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text, body);
    EXPECT_EQ(tokens[1].text, "short");
}

TEST(ScriptScanner, EachTextIsReadFreshAfterTheEnd)
{
    MIDIScanner scanner;
    EXPECT_EQ(Scan(scanner, "first { open comment"), (std::vector<Token>{N(kIdent, "first"), C(kEnd)}));
    // Ended in a comment and in a literal: the next text starts in the normal condition.
    EXPECT_EQ(Scan(scanner, "second \"open"), (std::vector<Token>{N(kIdent, "second"), C(kEnd)}));
    // The previous text ended inside an open literal, so without a reset this word would be
    // swallowed as literal text.
    EXPECT_EQ(Scan(scanner, "third"), (std::vector<Token>{N(kIdent, "third"), C(kEnd)}));
    // A text abandoned half-way does not leak into the next one.
    scanner.SetText("abandoned rest");
    MIDITokenValue v{};
    ASSERT_EQ(scanner.DoScan(&v), kIdent);
    EXPECT_EQ(Scan(scanner, "fourth"), (std::vector<Token>{N(kIdent, "fourth"), C(kEnd)}));
    // Texts longer than one read buffer are read in chunks; a token across the seam is whole.
    std::string big(32767, ' ');
    // The name starts at offset 32767, so its first letter is character 32768 and the rest lies
    // beyond that.
    big += "acrossTheSeam";
    EXPECT_EQ(Scan(scanner, big.c_str()), (std::vector<Token>{N(kIdent, "acrossTheSeam"), C(kEnd)}));
    // Scan leaves names pending, so those of the five scans and of the abandoned text are released
    // together here.
    scanner.FreePendingStrings();
}

TEST(ScriptScanner, RealsIgnoreTheLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the string returned by the query, so it is copied
    // before the locale changes.
    const std::string saved = previous != nullptr ? previous : "C";
    // A decimal comma locale where one is installed; the test holds in any locale.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    MIDIScanner scanner;
    const std::vector<Token> tokens = Scan(scanner, "3.25 1.0e999 1.0e-999");
    // Restored before the first assertion, because a failing ASSERT returns at once and would
    // leave the locale changed for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].real, 3.25);
    // 1.0e999 is beyond the range of a double and becomes infinity; 1.0e-999 is below it and
    // becomes zero. Neither stops the scan.
    EXPECT_TRUE(std::isinf(tokens[1].real));
    EXPECT_EQ(tokens[2].real, 0.0);
}

} // namespace

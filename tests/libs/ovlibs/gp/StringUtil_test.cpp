#include "gp/StringUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>

using OV::GP::StringUtil;
constexpr auto npos = StringUtil::npos;

TEST(StringUtilCase, MapsEveryCodePoint)
{
    std::string s = "Stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9 \xD0\xB4\xD0\xB0";  // Straße été да
    StringUtil::toUpper(s);
    EXPECT_EQ(s, "STRA\xC3\x9F" "E \xC3\x89T\xC3\x89 \xD0\x94\xD0\x90"); // ß has no one-letter upper form
    StringUtil::toLower(s);
    EXPECT_EQ(s, "stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9 \xD0\xB4\xD0\xB0");
}

TEST(StringUtilCase, LengthChangeRebuildsAndKeepsOutsideBytes)
{
    // U+0131 dotless i (2 bytes) upper-cases to 'I' (1 byte); U+023A (2 bytes) lower-cases to U+2C65 (3).
    std::string s = "ab\xC4\xB1" "cd\xC4\xB1";
    StringUtil::toUpperRange(s, 1, 4);
    EXPECT_EQ(s, "aBICd\xC4\xB1");

    std::string t = "X\xC8\xBAY";
    StringUtil::toLower(t);
    EXPECT_EQ(t, "x\xE2\xB1\xA5y");

    std::string u = "abc";
    StringUtil::toUpperRange(u, 5, 2);
    EXPECT_EQ(u, "abc") << "a start past the end is an empty range";
    StringUtil::toUpperRange(u, 2, npos);
    EXPECT_EQ(u, "abC");
}

TEST(StringUtilCase, IllFormedTextThrows)
{
    std::string s = "ab\xFF";
    EXPECT_THROW(StringUtil::toUpper(s), std::out_of_range);
    EXPECT_THROW(StringUtil::findPosOfSubStringNoCase("a\xC3", "x", 0), std::out_of_range);
    EXPECT_THROW(StringUtil::countMatchingCharacters("\xE2\x82", "a", 0, false), std::out_of_range);
}

TEST(StringUtilTrim, TrimsAndRemoves)
{
    std::string s = " \t\r\nab c\n \v";
    StringUtil::trimWhitespace(s, true, true, true, true);
    EXPECT_EQ(s, "ab c");

    std::string tabsKept = "\t a \t";
    StringUtil::trimWhitespace(tabsKept, true, false, true, true);
    EXPECT_EQ(tabsKept, "\t a \t");

    std::string onlyBlank = " \n\t\r ";
    StringUtil::trimWhitespace(onlyBlank, true, true, true, true);
    EXPECT_EQ(onlyBlank, "");

    std::string sides = "xxaxx";
    StringUtil::trim(sides, "x", false, true);
    EXPECT_EQ(sides, "xxa");
    StringUtil::trim(sides, "x", true, false);
    EXPECT_EQ(sides, "a");

    std::string run = "a---b";
    StringUtil::removeWhileCharacter(run, '-', 1);
    EXPECT_EQ(run, "ab");
    StringUtil::removeWhileCharacter(run, '-', 7);
    EXPECT_EQ(run, "ab");

    struct Case {
        std::string in, out;
    };
    for (const Case& c : {Case{"///", "/"}, Case{"a//", "a"}, Case{"/", "/"}, Case{"", ""}, Case{"a/b", "a/b"}}) {
        std::string x = c.in;
        StringUtil::removeLastWhileCharacter(x, '/');
        EXPECT_EQ(x, c.out) << c.in;
    }
    EXPECT_EQ(StringUtil::getWhitespaceChars(true, true), " \n\f\r\x1c\x1d\x1e\x1f\t\v");
}

TEST(StringUtilSearch, NoCaseFindAndCounting)
{
    EXPECT_EQ(StringUtil::findPosOfSubStringNoCase("x\xC3\xA9t\xC3\xA9 ETE", "\xC3\x89T", 0), 1u);
    EXPECT_EQ(StringUtil::findPosOfSubStringNoCase("abcABC", "abc", 1), 3u);
    EXPECT_EQ(StringUtil::findPosOfSubStringNoCase("abc", "", 2), 2u);
    EXPECT_EQ(StringUtil::findPosOfSubStringNoCase("abc", "x", 3), npos);
    EXPECT_EQ(StringUtil::findPosOfSubStringNoCase("abc", "", 9), npos);
    EXPECT_EQ(StringUtil::findPosOfSubStringNoCase("abc", "cd", 0), npos);

    EXPECT_EQ(StringUtil::countMatchingCharacters("Hello", "HELP", 0, false), 3u);
    EXPECT_EQ(StringUtil::countMatchingCharacters("Hello", "HELP", 0, true), 1u);
    EXPECT_EQ(StringUtil::countMatchingCharacters("x\xC3\xA9t", "\xC3\x89T", 1, false), 3u) << "counts bytes of a";
    EXPECT_EQ(StringUtil::countMatchingCharacters("ab", "ab", 2, true), 0u);
    EXPECT_EQ(StringUtil::countMatchingCharacters("ab", "", 0, true), 0u);

    EXPECT_EQ(StringUtil::countOccurences("a/b/c/", '/', 2), 2u);
    EXPECT_EQ(StringUtil::countOccurences("a/b", '/', 3), 0u);
}

TEST(StringUtilSearch, Tokens)
{
    std::string token = "stale";
    EXPECT_EQ(StringUtil::findNextToken("a,,b", ",", token, 0, false), 1u);
    EXPECT_EQ(token, "a");
    EXPECT_EQ(StringUtil::findNextToken("a,,b", ",", token, 2, false), 2u);
    EXPECT_EQ(token, "");
    EXPECT_EQ(StringUtil::findNextToken("a,,b", ",", token, 3, false), npos);
    EXPECT_EQ(token, "b");
    EXPECT_EQ(StringUtil::findNextToken("a,,b", ",", token, 2, true), npos);
    EXPECT_EQ(token, "b");
    EXPECT_EQ(StringUtil::findNextToken("a,;", ",;", token, 2, true), npos);
    EXPECT_EQ(token, "");
    EXPECT_EQ(StringUtil::findNextToken("a,b", "", token, 0, false), npos);
    EXPECT_EQ(token, "a,b");
}

TEST(StringUtilNumbers, ReadsNumbers)
{
    std::uint32_t u = 99;
    EXPECT_EQ(StringUtil::getUnsigned("12 apples", u, 0), 2u);
    EXPECT_EQ(u, 12u);
    EXPECT_EQ(StringUtil::getUnsigned("12 apples", u, 1), 2u);
    EXPECT_EQ(u, 2u);
    EXPECT_EQ(StringUtil::getUnsigned("x 7", u, 1), 3u) << "the text's size when the number ends it";
    EXPECT_EQ(u, 7u);

    u = 99;
    struct Bad {
        const char* text;
        std::size_t start;
    };
    for (const Bad& b : {Bad{"apples", 0}, Bad{"12", 2}, Bad{"12", 5}, Bad{"12 \xC3\xA9", 0}, Bad{" -5", 0}}) {
        EXPECT_EQ(StringUtil::getUnsigned(b.text, u, b.start), npos) << b.text;
        EXPECT_EQ(u, 99u) << b.text;
    }

    float f = 0;
    EXPECT_EQ(StringUtil::getFloat("v=-1.5e2;", f, 2), 8u);
    EXPECT_FLOAT_EQ(f, -150.f);
    EXPECT_EQ(StringUtil::getFloat("abc", f, 0), npos);
    EXPECT_FLOAT_EQ(f, -150.f);

    std::uint32_t h = 0;
    EXPECT_EQ(StringUtil::getHex("1fz", h, 0), 2u);
    EXPECT_EQ(h, 31u);
    EXPECT_EQ(StringUtil::getHex("#FFFFFFFF", h, 1), 8u) << "a count from the start";
    EXPECT_EQ(h, 0xFFFFFFFFu);
    h = 5;
    EXPECT_EQ(StringUtil::getHex("zz", h, 0), npos);
    EXPECT_EQ(StringUtil::getHex("ab", h, 2), npos);
    EXPECT_EQ(StringUtil::getHex("fffffffffffffffffff", h, 0), npos) << "overflow";
    EXPECT_EQ(h, 5u);
}

TEST(StringUtilNumbers, AppendHex)
{
    struct Case {
        std::uint32_t value;
        unsigned digits;
        const char* expected;
    };
    for (const Case& c : {Case{255, 4, "00FF"}, Case{65535, 2, "FFFF"}, Case{0, 0, "0"}, Case{0xDEADBEEF, 1, "DEADBEEF"}}) {
        std::string s = ">";
        StringUtil::appendHex(s, c.value, c.digits);
        EXPECT_EQ(s, std::string(">") + c.expected);
    }
}

TEST(StringUtilReplace, ReplacesEveryOccurrence)
{
    struct Case {
        const char* in;
        const char* search;
        const char* replacement;
        const char* out;
    };
    const Case cases[] = {
        {"abab", "ab", "", ""},
        {"aabb", "ab", "", "ab"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"x.y.z", ".", "::", "x::y::z"},
        {"abc", "", "q", "abc"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        StringUtil::replaceSubstring(s, c.search, c.replacement);
        EXPECT_EQ(s, c.out) << c.in << " / " << c.search;
    }

    std::string s = "a/b/c";
    StringUtil::replaceCharacter(s, '/', "//");
    EXPECT_EQ(s, "a//b//c");
    StringUtil::replaceCharacter(s, '/', "");
    EXPECT_EQ(s, "abc");
    StringUtil::replaceCharacter(s, 'b', 'B');
    EXPECT_EQ(s, "aBc");
}

TEST(StringUtilAscii, OnlySevenBitTextWithoutZeroBytes)
{
    EXPECT_FALSE(StringUtil::isAscii(""));
    EXPECT_TRUE(StringUtil::isAscii("abc~"));
    EXPECT_FALSE(StringUtil::isAscii("ab\xC3\xA9"));
    EXPECT_EQ(StringUtil::toAscii(std::string("abc\x80")), "");
    EXPECT_EQ(StringUtil::toAscii(std::string("ab\0c", 4)), "");
    EXPECT_EQ(StringUtil::toAscii(OV::GP::CharSequence<char>("abcd", 2)), "ab");
    EXPECT_EQ(StringUtil::toAscii(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(StringUtil::toAscii("xyz"), "xyz");
    EXPECT_EQ(StringUtil::fromAscii("xyz"), "xyz");
    EXPECT_EQ(StringUtil::fromAscii("\xFF"), "");
}

TEST(StringUtilUtf, DropsIllFormedInputOnly)
{
    // A broken sequence loses only its own bytes: the letter after a cut lead byte stays.
    EXPECT_EQ(StringUtil::fromUTF_filter(std::string("a\xFF" "b\xC3" "c\xE2\x82" "d\xF0\x9F\x8E")),
              "abcd");
    EXPECT_EQ(StringUtil::fromUTF_filter(std::string("\xC0\xAF\xED\xA0\x80\xC3\xA9")), "\xC3\xA9");

    const char16_t utf16[] = {u'A', 0xD800, u'B', 0xDC00, 0xD83C, 0xDFB9, 0xD800};
    EXPECT_EQ(StringUtil::fromUTF<char16_t>(utf16, 7), "AB\xF0\x9F\x8E\xB9");
    EXPECT_EQ(StringUtil::fromUTF_filter(std::u16string(utf16, 7)), "AB\xF0\x9F\x8E\xB9");

    const std::u32string utf32 = {U'a', 0x110000, 0xD800, 0x1F3B9, U'z'};
    EXPECT_EQ(StringUtil::fromUTF(utf32), "a\xF0\x9F\x8E\xB9z");
    EXPECT_EQ(StringUtil::fromUTF<char32_t>(utf32.data(), 2), "a");

    const wchar_t wide[] = {L'h', static_cast<wchar_t>(0xDFFF), L'\u00E9', 0};
    EXPECT_EQ(StringUtil::fromWide(wide), "h\xC3\xA9");
    EXPECT_EQ(StringUtil::toWide("h\xC3\xA9\xFF!"), L"h\u00E9!");
}

TEST(StringUtilUtf, AppendUtf8String)
{
    std::string s = "<";
    StringUtil::appendUTF8String(s, nullptr, 3);
    StringUtil::appendUTF8String(s, "x", 0);
    EXPECT_EQ(s, "<");
    StringUtil::appendUTF8String(s, "a\xFF" "bc", 3);
    EXPECT_EQ(s, "<ab");
    StringUtil::appendUTF8String(s, "\xFF" "z", npos);
    EXPECT_EQ(s, "<ab\xFF" "z") << "terminated text is appended as it is";
}

/*
 * Checks conversion between UTF-8, UTF-16 and UTF-32 text, comparison by code point, and the
 * in-place repair of bad bytes. The converters drop ill-formed input and carry on, while
 * replace_non_utf8_char overwrites it and keeps the length.
 */
#include "gp/UtfConvert.h"

#include <gtest/gtest.h>

#include <string>

using namespace OV::GP;

TEST(UtfConvert, FunctionObjectsDropIllFormedInput)
{
    // FF can never occur in UTF-8 and E2 82 lacks its third byte, so both go while C3 A9 stays.
    // The literal is split before "b" because b is a hex digit and would join the \x82 escape.
    const std::string bad = "a\xFF\xC3\xA9\xE2\x82" "b";
    EXPECT_EQ((details::utf_to_utf<char, char>::apply(bad)), "a\xC3\xA9" "b");
    EXPECT_EQ((details::utf_to_utf<char16_t, char>::apply(bad)), u"a\u00E9b");
    EXPECT_EQ((details::utf_to_utf<wchar_t, char>::apply("\xF0\x9F\x8E\xB9")), L"\U0001F3B9");
    const auto units = details::utf_to_utf<unsigned short, char>::apply("\xF0\x9F\x8E\xB9");
    ASSERT_EQ(units.size(), 2u);
    // U+1F3B9 less 0x10000 is 0xF3B9. Its top ten bits, 0x3C, give D83C and its low ten bits,
    // 0x3B9, give DFB9.
    EXPECT_EQ(units[0], 0xD83C);
    EXPECT_EQ(units[1], 0xDFB9);
    // 0x110000 lies past the last code point, 0x10FFFF, and 0xD800 is half of a surrogate pair.
    EXPECT_EQ((details::utf_to_utf<char, char32_t>::apply(std::u32string{U'x', 0x110000, 0xD800, U'y'})), "xy");
}

TEST(UtfConvert, CharSequenceValuesOwnTheirText)
{
    const auto v = utf_to_utf_chseqref<unsigned short, char>("h\xC3\xA9");
    EXPECT_TRUE(v.ownsText && v.converted);
    const CharSequence<unsigned short> seq = v;
    ASSERT_EQ(seq.size(), 2u);
    EXPECT_EQ(seq[1], 0xE9);
    // The sequence points into v.text, so v has to outlive seq.
    EXPECT_EQ(seq.data(), v.text.data());

    const auto w = utf_to_utf_chseqref<char, char32_t>(std::u32string(U"\u00E9!"));
    EXPECT_EQ(CharSequence<char>(w).str(), "\xC3\xA9!");
    EXPECT_TRUE((utf_to_utf_chseqref<unsigned short, char>(static_cast<const char*>(nullptr))).text.empty());
}

TEST(UtfConvert, CompareByCodePoint)
{
    struct Case {
        const char* a;
        const char* b;
        bool caseSensitive;
        int expected;
    };
    const Case cases[] = {
        {"abc", "ABC", false, 0},
        {"abc", "ABC", true, 1},
        {"ab", "abc", true, -1},
        {"abc", "ab", false, 1},
        {"b", "a", true, 1},
        {"", "", true, 0},
        {"\xC3\xA9", "\xC3\x89", false, 0},
        {"\xC3\xA9", "z", true, 1},  // by code point, not by signed byte
        {"a\xFF" "b", "ab", true, 0}, // ill-formed bytes are skipped
        {"abd", "ABC", false, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wstrcmpc(c.a, c.b, c.caseSensitive), c.expected) << c.a << " vs " << c.b;
    // A null pointer sorts like empty text, before "a".
    EXPECT_EQ(wstrcmpc<char>(nullptr, "a", true), -1);
}

TEST(UtfConvert, ReplaceNonUtf8Bytes)
{
    struct Case {
        std::string in;
        std::size_t replaced;
        std::string out;
    };
    const Case cases[] = {
        {"A\xC3" "A", 1, "A?A"},
        {"\xE2\x82\xAC", 0, "\xE2\x82\xAC"},
        {"\x80x\xF8", 2, "?x?"},
        {"ab\xE2\x82", 2, "ab??"}, // cut by the end of the range
        {"\xC0\xAF", 0, "\xC0\xAF"}, // over-long forms are not detected
    };
    for (auto c : cases) {
        std::string s = c.in;
        // The range is half open and is edited in place. The count is in bytes, not characters, so
        // the cut-off E2 82 counts as two.
        EXPECT_EQ(replace_non_utf8_char(s.data(), s.data() + s.size(), '?'), c.replaced) << c.out;
        EXPECT_EQ(s, c.out);
    }
    // Text that is already char passes through unchanged, ill-formed bytes included.
    EXPECT_EQ(wstrToUTF8(CharSequence<char>("a\xFF", 2)), "a\xFF");
}

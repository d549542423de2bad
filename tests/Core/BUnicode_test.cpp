/*
 * Tests conversions between UTF-8 and the Mac Roman or file-system form, composition of accented
 * letters, and a case-insensitive comparison, mostly through tables of input and expected output.
 * Output strings often start as "stale", so a conversion that returns without writing its result
 * is caught. The conversions treat ill-formed UTF-8 differently: composing leaves the whole text
 * as it was, converting to the code page drops the bad bytes, and reading file-system text gives
 * an empty string.
 */
#include "Core/BUnicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kEAcuteNFC = "\xC3\xA9";        // U+00E9
const std::string kEAcuteNFD = "e\xCC\x81";       // e + U+0301
const std::string kZhong = "\xE4\xB8\xAD";        // U+4E2D

TEST(BUnicodePrecompose, ComposesAndKeepsWhatItCannotRead)
{
    // The explicit length 5 in the last row keeps the embedded zero in the input; built from the
    // plain literal, the string would end at "ab" and the row would prove nothing.
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } rows[] = {
        {"decomposed", kEAcuteNFD, kEAcuteNFC},
        {"already precomposed", "caf" + kEAcuteNFC, "caf" + kEAcuteNFC},
        {"mixed", "A" + kEAcuteNFD + "B" + kEAcuteNFC, "A" + kEAcuteNFC + "B" + kEAcuteNFC},
        {"empty", "", ""},
        {"ill-formed kept whole", "a\xFF" + kEAcuteNFD, "a\xFF" + kEAcuteNFD},
        {"ASCII path", "/Lib/Samples/Kick 01~.wav", "/Lib/Samples/Kick 01~.wav"},
        {"ends at a zero", std::string("ab\0cd", 5), "ab"},
    };
    for (const auto& row : rows) {
        std::string out = "stale";
        BUnicode::ConvertToPrecomposed(out, row.in);
        EXPECT_EQ(out, row.out) << row.name;

        // Input and output are the same object here, so the function must not clear or write its
        // output before it has finished reading the input.
        std::string inPlace = row.in;
        BUnicode::ConvertToPrecomposed(inPlace, inPlace);
        EXPECT_EQ(inPlace, row.out) << row.name << " (in place)";
    }
}

TEST(BUnicodeCodePage, FromUnicode)
{
    // The flag picks the target: false gives Mac Roman, where text with no counterpart is replaced
    // as a whole by a placeholder, and true gives precomposed UTF-8. The literal "a\xFF" "b" is
    // split because b is a hex digit and would otherwise be read as part of the escape.
    const struct {
        const char* name;
        std::string in;
        bool fileSystemForm;
        std::string out;
    } rows[] = {
        {"e acute to Mac Roman", kEAcuteNFC, false, "\x8E"},
        {"decomposed e acute to Mac Roman", kEAcuteNFD, false, "\x8E"},
        {"ASCII", "Drums 01", false, "Drums 01"},
        {"not in Mac Roman", kZhong, false, "--- cannot display ---"},
        {"ill-formed bytes dropped", "a\xFF" "b", false, "ab"},
        {"empty", "", false, ""},
        {"only ill-formed", "\xFF\xFE", false, ""},
        // Linux file systems keep the bytes they are given and our names are precomposed.
        {"file-system form precomposes", kEAcuteNFD, true, kEAcuteNFC},
        {"file-system form keeps CJK", kZhong, true, kZhong},
        {"file-system form drops ill-formed", "x\xC3" "y", true, "xy"},
        {"file-system form keeps ASCII", "/Lib/Samples/Kick\t01~.wav", true, "/Lib/Samples/Kick\t01~.wav"},
        {"file-system form ends at a zero", std::string("ab\0cd", 5), true, "ab"},
    };
    for (const auto& row : rows) {
        std::string out = "stale";
        BUnicode::UnicodeToOSCodePage(out, row.in, row.fileSystemForm);
        EXPECT_EQ(out, row.out) << row.name;
    }
}

// The file-system form used to go through a buffer of two bytes per UTF-16 unit, which cannot
// hold names of three-byte characters: long CJK names came back empty.
TEST(BUnicodeCodePage, FileSystemFormKeepsLongNamesWhole)
{
    std::string name;
    for (int i = 0; i < 40; ++i)
        name += kZhong;
    // The name is 40 * 3 + 4 = 124 bytes but just 44 UTF-16 units, so two bytes per unit would
    // give room for 88.
    name += ".wav";
    std::string out;
    BUnicode::UnicodeToOSCodePage(out, name, true);
    EXPECT_EQ(out, name);
}

TEST(BUnicodeCodePage, ToUnicode)
{
    std::string out = "stale";
    BUnicode::OSCodePageToUnicode(out, "\x8E", false);
    EXPECT_EQ(out, kEAcuteNFC);

    BUnicode::OSCodePageToUnicode(out, kEAcuteNFC.c_str(), true);
    EXPECT_EQ(out, kEAcuteNFC);

    out = "stale";
    BUnicode::OSCodePageToUnicode(out, "a\xFF", true);
    EXPECT_EQ(out, "") << "ill-formed UTF-8 cannot be read";

    // The cast gives both list elements the type const char*; a bare nullptr has its own type and
    // the list would not compile. Null and empty text must both clear the output.
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        out = "stale";
        BUnicode::OSCodePageToUnicode(out, empty, false);
        EXPECT_EQ(out, "");
    }
}

TEST(BUnicodeCodePage, EveryMacRomanByteRoundTrips)
{
    // Starts at 1 because a zero byte would end the C string and leave nothing to convert.
    for (int b = 1; b < 256; ++b) {
        const char in[2] = {static_cast<char>(b), 0};
        std::string utf8;
        BUnicode::OSCodePageToUnicode(utf8, in, false);
        // Stops here when a byte has no Unicode counterpart, since the way back would then have no
        // input.
        ASSERT_FALSE(utf8.empty()) << b;
        std::string back;
        BUnicode::UnicodeToOSCodePage(back, utf8, false);
        EXPECT_EQ(back, std::string(in)) << b;
    }
}

TEST(BUnicodeCompare, CaseInsensitiveEquality)
{
    // Equal texts may differ in byte length: K is one byte and the Kelvin sign three, so lengths
    // in bytes cannot settle the answer early. The bracket and @ rows hold pairs that lie 0x20
    // apart in ASCII just as letter cases do, so folding by that bit alone would wrongly match
    // them. Null equals null but not the empty string.
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } rows[] = {
        {"Drums", "DRUMS", true},
        {"Drums", "Drum", false},
        {"abc", "abd", false},
        {"\xC3\x89mile", "\xC3\xA9MILE", true}, // non-ASCII letters need no OS locale
        {"\xC3\x9F", "SS", false},              // sharp s: different lengths
        {"Kick_01.WAV", "kick_01.wav", true},
        {"[x]", "{X}", false},                    // ASCII around the letters does not fold
        {"a@", "A`", false},
        {"kick.wav", "kick", false},
        {"kick.w", "kick.wav", false},
        {"Caf\xC3\xA9", "CAF\xC3\x89", true},   // ASCII up to a letter that is not
        {"Caf\xC3\xA9", "CAFE", false},
        {"K", "\xE2\x84\xAA", true},              // the Kelvin sign folds to k
        {"k\xE2\x84\xAA", "KK", true},
        {"", "", true},
        {nullptr, "", false},
        {"", nullptr, false},
        {nullptr, nullptr, true},
    };
    for (const auto& row : rows) {
        // Null is replaced in the message because streaming a null const char* is not allowed.
        EXPECT_EQ(BUnicode::CompareCaseInsensitive(row.a, row.b), row.equal)
            << (row.a ? row.a : "<null>") << " / " << (row.b ? row.b : "<null>");
    }
}

TEST(BUnicodeToASCIITest, HoldsTheCodePageText)
{
    const BUnicodeToASCII none(nullptr);
    // Null input stays null through c_str, while str has to return a real string and gives an
    // empty one.
    EXPECT_EQ(none.c_str(), nullptr);
    EXPECT_EQ(none.str(), "");

    const BUnicodeToASCII e(kEAcuteNFC.c_str());
    EXPECT_STREQ(e.c_str(), "\x8E");
    const BUnicodeToASCII zhong(kZhong.c_str());
    // Passes the object itself, which checks its implicit conversion to const char*.
    EXPECT_STREQ(zhong, "--- cannot display ---");
}

} // namespace

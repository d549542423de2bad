/*
 * Decodes byte strings in several encodings and compares the UTF-8 that comes out, then checks
 * where reading stops. The tests differ mainly in how bad input is treated: strict encodings give
 * an empty result, filtered ones drop the bad bytes.
 */
#include "gp/StringEncoding.h"

#include <gtest/gtest.h>

#include <string>

using OV::GP::CharSequence;
using OV::GP::StringEncoding;

namespace {

// The length is passed along so zero bytes reach the decoder, and the plain integer lets a test
// use values such as 42.
std::string decode(const std::string& bytes, std::uint32_t encoding)
{
    return StringEncoding(CharSequence<char>(bytes.data(), bytes.size()),
                          static_cast<StringEncoding::eEncoding>(encoding));
}

} // namespace

TEST(StringEncoding, ConvertsEachEncodingToUtf8)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t encoding;
        std::string expected;
    };
    // One unmapped Windows byte empties the whole result. In percent text, a malformed or cut
    // escape such as %zz or %4 stays as written, while %FF decodes to a byte that is not UTF-8 and
    // is then dropped.
    const Case cases[] = {
        {"mac roman", "caf\x8E \xDB", StringEncoding::eMacRoman, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"system is mac roman", "\xA5", StringEncoding::eSystemEncoding, "\xE2\x80\xA2"},
        {"2 reads as mac roman", "\x8E", 2, "\xC3\xA9"},
        {"windows latin-1", "caf\xE9 \x80", StringEncoding::eWindowsLatin1, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"windows latin-1 unmapped byte", "a\x8D", StringEncoding::eWindowsLatin1, ""},
        {"percent", "a%41b%zz%4", StringEncoding::ePercentEncoded, "aAb%zz%4"},
        {"percent utf-8 either case", "%c3%A9", StringEncoding::ePercentEncoded, "\xC3\xA9"},
        {"percent decoded then cleaned", "x%FFy%", StringEncoding::ePercentEncoded, "xy%"},
        {"strict utf-8", "h\xC3\xA9", StringEncoding::eUTF8, "h\xC3\xA9"},
        {"strict utf-8 refuses bad bytes", "a\xFF" "b", StringEncoding::eUTF8, ""},
        {"above 6 is strict utf-8", "a\xFF" "b", 42, ""},
        {"filtered utf-8 drops bad bytes", "a\xFF" "b", StringEncoding::eUTF8Filtered, "ab"},
        {"empty", "", StringEncoding::eMacRoman, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.bytes, c.encoding), c.expected) << c.name;
}

TEST(StringEncoding, SystemReadsStopAtZeroAndNeverPastTheView)
{
    // Mac Roman stops at the zero and gives two characters; filtered UTF-8 on the next line keeps
    // all five bytes.
    EXPECT_EQ(decode(std::string("ab\0cd", 5), StringEncoding::eMacRoman), "ab");
    EXPECT_EQ(decode(std::string("ab\0cd", 5), StringEncoding::eUTF8Filtered), std::string("ab\0cd", 5));

    // A view into a longer buffer: only its own bytes are read.
    const char buffer[] = "abcdef";
    for (auto e : {StringEncoding::eMacRoman, StringEncoding::eWindowsLatin1, StringEncoding::eUTF8})
        EXPECT_EQ(std::string(StringEncoding(CharSequence<char>(buffer, 3), e)), "abc") << e;
    // A null pointer gives an empty result even though the view claims four bytes.
    EXPECT_EQ(std::string(StringEncoding(CharSequence<char>(nullptr, 4), StringEncoding::eUTF8)), "");
}

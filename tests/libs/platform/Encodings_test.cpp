/*
 * Checks the two single-byte text tables in both directions. One test sweeps all 256 bytes of each
 * table for its general rules; the other looks up chosen bytes through tableFor and turns the
 * characters back into bytes with encodeByte.
 */
#include "platform/Encodings.h"

#include <gtest/gtest.h>

#include <set>

namespace enc = platform::encodings;

TEST(Encodings, TablesAreAsciiBelow128AndMapEachCharacterOnce)
{
    for (const auto* table : {&enc::macRoman(), &enc::windowsLatin1()}) {
        std::set<char16_t> seen;
        for (int b = 0; b < 256; ++b) {
            const char16_t u = (*table)[b];
            if (b < 0x80) {
                EXPECT_EQ(u, b);
            }
            // More than one byte may hold kUnmapped, so it stays out of the set. A real character
            // held by two bytes would have no single byte to be encoded back to.
            if (u != enc::kUnmapped) {
                EXPECT_TRUE(seen.insert(u).second) << "byte " << b << " repeats a character";
            }
        }
    }
}

TEST(Encodings, KnownBytes)
{
    struct Case {
        platform::TextEncoding encoding;
        unsigned char byte;
        char16_t unit;
    };
    const Case cases[] = {
        {platform::TextEncoding::MacRoman, 0x80, 0x00C4},   {platform::TextEncoding::MacRoman, 0xA5, 0x2022},
        {platform::TextEncoding::MacRoman, 0xCA, 0x00A0},   {platform::TextEncoding::MacRoman, 0xDB, 0x20AC},
        {platform::TextEncoding::MacRoman, 0xF0, 0xF8FF},   {platform::TextEncoding::MacRoman, 0xFF, 0x02C7},
        {platform::TextEncoding::WindowsLatin1, 0x80, 0x20AC}, {platform::TextEncoding::WindowsLatin1, 0x8A, 0x0160},
        {platform::TextEncoding::WindowsLatin1, 0x9F, 0x0178}, {platform::TextEncoding::WindowsLatin1, 0xA0, 0x00A0},
        {platform::TextEncoding::WindowsLatin1, 0xFF, 0x00FF}, {platform::TextEncoding::WindowsLatin1, 0x81, enc::kUnmapped},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((*enc::tableFor(c.encoding))[c.byte], c.unit) << int(c.byte);
        // Byte 0x81 of WindowsLatin1 has no character, so its row checks the table alone. The
        // MacRoman call after the loop shows that encoding kUnmapped gives no value.
        if (c.unit != enc::kUnmapped) {
            EXPECT_EQ(enc::encodeByte(c.encoding, c.unit), c.byte) << int(c.byte);
        }
    }
    EXPECT_EQ(enc::encodeByte(platform::TextEncoding::MacRoman, enc::kUnmapped), std::nullopt);
    EXPECT_EQ(platform::systemEncoding(), platform::TextEncoding::MacRoman);
}

/*
 * Converts between single bytes and UTF-16 units for MacRoman and WindowsLatin1. Each encoding has
 * a 256-entry table, built on first use and indexed by the byte; encodeByte searches the same
 * table backwards, so both directions agree. UTF-8 has no table, and callers have to handle the
 * null that tableFor returns for it.
 */
#include "platform/Encodings.h"

namespace platform {

TextEncoding systemEncoding() noexcept
{
    return TextEncoding::MacRoman;
}

namespace encodings {

namespace {

// Bytes 0x00-0x7F are ASCII in both encodings; only the upper half is listed.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, // F8
};

// Code page 1252: 0x80-0x9F differ from Latin-1, five of them have no character; 0xA0-0xFF are
// Latin-1 itself.
constexpr char16_t kWindowsLatin1C1[32] = {
    0x20AC, kUnmapped, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kUnmapped, 0x017D, kUnmapped, // 88
    kUnmapped, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kUnmapped, 0x017E, 0x0178, // 98
};

std::array<char16_t, 256> buildMacRoman()
{
    std::array<char16_t, 256> t{};
    for (int i = 0; i < 128; ++i) {
        t[i] = static_cast<char16_t>(i);
        // The listed half starts at byte 0x80: entry 0, 0x00C4, becomes the character of byte
        // 0x80.
        t[128 + i] = kMacRomanHigh[i];
    }
    return t;
}

std::array<char16_t, 256> buildWindowsLatin1()
{
    std::array<char16_t, 256> t{};
    // Fills the table as Latin-1, where byte and character are equal. The next loop must come
    // second, as it overwrites 0x80 to 0x9F.
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<char16_t>(i);
    for (int i = 0; i < 32; ++i)
        t[0x80 + i] = kWindowsLatin1C1[i];
    return t;
}

} // namespace

const std::array<char16_t, 256>& macRoman() noexcept
{
    // Built once, even with several threads calling, and never destroyed early, so the returned
    // reference can be kept while the program runs.
    static const std::array<char16_t, 256> table = buildMacRoman();
    return table;
}

const std::array<char16_t, 256>& windowsLatin1() noexcept
{
    static const std::array<char16_t, 256> table = buildWindowsLatin1();
    return table;
}

const std::array<char16_t, 256>* tableFor(TextEncoding encoding) noexcept
{
    switch (encoding) {
    case TextEncoding::MacRoman:
        return &macRoman();
    case TextEncoding::WindowsLatin1:
        return &windowsLatin1();
    case TextEncoding::UTF8:
        break;
    }
    return nullptr;
}

std::optional<unsigned char> encodeByte(TextEncoding encoding, char16_t unit) noexcept
{
    const auto* table = tableFor(encoding);
    // kUnmapped marks holes in the table. Without this check the search below would find it at
    // byte 0x81 of WindowsLatin1 and report a match.
    if (!table || unit == kUnmapped)
        return std::nullopt;
    // Both tables map the lower half to itself, so ASCII needs no search.
    if (unit < 0x80)
        return static_cast<unsigned char>(unit);
    // Searches the upper half: 0x20AC gives 0xDB in MacRoman and 0x80 in WindowsLatin1. A unit
    // found in neither place yields nullopt.
    for (int i = 0x80; i < 256; ++i) {
        if ((*table)[i] == unit)
            return static_cast<unsigned char>(i);
    }
    return std::nullopt;
}

} // namespace encodings
} // namespace platform

#pragma once
// StringUtil: static operations on UTF-8 text in standard strings (case mapping, trimming,
// searching, tokens, numbers, hexadecimal, ASCII checks and UTF conversions). Stateless apart
// from the case-mapping locale, which is created once; every operation is re-entrant and may be
// called from any non-real-time thread.
//
// Positions and counts are byte indices; "not found" is npos. Case mapping, no-case search and
// countMatchingCharacters throw std::out_of_range on ill-formed UTF-8; every conversion drops
// ill-formed sequences and substitutes nothing.

#include "gp/CharSequence.h"

#include <cstdint>
#include <locale>
#include <string>
#include <string_view>

namespace OV::GP {

namespace DETAIL {
// The process-wide locale for locale-aware text ("en_US.UTF-8", else "C.UTF-8", else the classic
// locale: a missing locale is never an error). Case mapping itself uses Unicode's own data, so
// its results never depend on which locales the machine has installed.
const std::locale& getUtf8Locale();
char32_t toLowerCodePoint(char32_t c);
char32_t toUpperCodePoint(char32_t c);
} // namespace DETAIL

class StringUtil {
public:
    using size_type = std::string::size_type;
    using CodePointMapping = char32_t (*)(char32_t);
    static constexpr size_type npos = std::string::npos;

    // Case mapping, in place.
    static void toLower(std::string& s);
    static void toUpper(std::string& s);
    static void toUpperRange(std::string& s, size_type start, size_type length);
    static void transformUtfStringRange(std::string& s, size_type start, size_type length, CodePointMapping map);

    // Trimming and removing, in place.
    static std::string getWhitespaceChars(bool withSeparators, bool withTabs);
    static void trim(std::string& s, std::string_view set, bool left, bool right);
    static void trimWhitespace(std::string& s, bool withSeparators, bool withTabs, bool left, bool right);
    static void removeWhileCharacter(std::string& s, char c, size_type pos);
    static void removeLastWhileCharacter(std::string& s, char c);

    // Search and counting.
    static size_type findPosOfSubString(std::string_view text, std::string_view sub, size_type start);
    static size_type findPosOfSubStringNoCase(std::string_view text, std::string_view sub, size_type start);
    static size_type countMatchingCharacters(std::string_view a, std::string_view b, size_type start, bool caseSensitive);
    static size_type countOccurences(std::string_view text, char c, size_type start);
    // The token from start up to the next delimiter; returns the delimiter's index, or npos when
    // the token runs to the end (or nothing is left). Callers continue at the result + 1.
    static size_type findNextToken(std::string_view text, std::string_view delimiters, std::string& token,
                                   size_type start, bool skipEmpty);

    // Numbers. getFloat and getUnsigned return the index just past the number; getHex returns the
    // count of bytes read from start. All return npos on failure and then leave the value alone.
    static size_type getFloat(std::string_view text, float& value, size_type start);
    static size_type getUnsigned(std::string_view text, std::uint32_t& value, size_type start);
    static size_type getHex(std::string_view text, std::uint32_t& value, size_type start);
    static void appendHex(std::string& s, std::uint32_t value, unsigned minDigits);
    // The value of one hexadecimal digit of either letter case, -1 for any other byte.
    static constexpr int hexDigitValue(char c) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Replacing, in place.
    static void replaceCharacter(std::string& s, char c, char newChar);
    static void replaceCharacter(std::string& s, char c, std::string_view replacement);
    static void replaceSubstring(std::string& s, std::string_view search, std::string_view replacement);

    // ASCII: bytes 1 to 127 only; the conversions give the empty string for anything else.
    static bool isAscii(std::string_view text);
    static std::string toAscii(const std::string& text);
    static std::string toAscii(CharSequence<char> text);
    static std::string toAscii(const char* text);
    static std::string fromAscii(std::string_view text);

    // UTF conversions to UTF-8.
    // length npos appends zero-terminated text as it is; any other length is cleaned.
    static void appendUTF8String(std::string& s, const char* text, size_type length);
    template <typename CharT>
    static std::string fromUTF_filter(const std::basic_string<CharT>& s); // char, char16_t
    template <typename CharT>
    static std::string fromUTF(const CharT* data, size_type count); // char16_t, char32_t
    template <typename CharT>
    static std::string fromUTF(const std::basic_string<CharT>& s); // char32_t
    template <typename CharT>
    static std::string fromUTF(const CharT* zeroTerminated); // wchar_t
    static std::string fromWide(const wchar_t* text);
    static std::wstring toWide(const std::string& s);
};

} // namespace OV::GP

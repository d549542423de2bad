/*
 * Helpers for strings that hold UTF-8: case mapping, trimming, searching, numbers, replacing and
 * conversion between UTF forms. Positions and lengths count bytes, even where the text is walked
 * one code point at a time. npos means "to the end" as a length and mostly "not found" or "failed"
 * as a result. Decimal numbers are parsed by DETAIL::LexicalCastHelper, which in turn relies on
 * the ASCII checks here.
 */
#include "gp/StringUtil.h"

#include "gp/LexicalCast.h"
#include "Text/Utf.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <unicode/uchar.h>

namespace OV::GP {

namespace DETAIL {

const std::locale& getUtf8Locale()
{
    // Built once, on first use. std::locale throws for a name that is not installed, which is why
    // each try is caught; the classic locale is the last resort.
    static const std::locale locale = [] {
        for (const char* name : {"en_US.UTF-8", "C.UTF-8"}) {
            try {
                return std::locale(name);
            } catch (const std::runtime_error&) {
                // Not installed here; try the next one.
            }
        }
        return std::locale::classic();
    }();
    return locale;
}

// ICU's simple (one-to-one) case mapping: the same per-character mapping a wide-character case
// facet gives, but from Unicode's data rather than the installed OS locales.
char32_t toLowerCodePoint(char32_t c)
{
    // Values that are not Unicode scalars, such as surrogates, are passed back unchanged.
    return utf::isScalar(c) ? static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))) : c;
}

char32_t toUpperCodePoint(char32_t c)
{
    // One-to-one mapping cannot expand a character, so "ß" stays "ß" instead of becoming "SS".
    return utf::isScalar(c) ? static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))) : c;
}

} // namespace DETAIL

namespace {

using size_type = StringUtil::size_type;

char32_t upperIf(char32_t c, bool caseSensitive)
{
    return caseSensitive ? c : DETAIL::toUpperCodePoint(c);
}

} // namespace

// --- case mapping ---------------------------------------------------------------------------

void StringUtil::toLower(std::string& s)
{
    transformUtfStringRange(s, 0, npos, &DETAIL::toLowerCodePoint);
}

void StringUtil::toUpper(std::string& s)
{
    transformUtfStringRange(s, 0, npos, &DETAIL::toUpperCodePoint);
}

void StringUtil::toUpperRange(std::string& s, size_type start, size_type length)
{
    transformUtfStringRange(s, start, length, &DETAIL::toUpperCodePoint);
}

// Maps in place as long as each result needs as many bytes as its source, and changes to a rebuilt
// string at the first one that does not. The map may be called twice for that character, so it
// must give the same answer each time.
void StringUtil::transformUtfStringRange(std::string& s, size_type start, size_type length, CodePointMapping map)
{
    if (!map || start >= s.size())
        return;
    // Comparing with the remaining size avoids start + length, which would wrap for npos. With
    // size 5, start 2 and npos, the end is 5.
    const size_type end = length >= s.size() - start ? s.size() : start + length;
    const char* const base = s.data();
    const char* const e = base + end;
    const char* p = base + start;

    // Mapped forms of the same UTF-8 length are written over the old bytes.
    while (p != e) {
        const char* const cpStart = p;
        const char32_t mapped = map(utf::decodeUtf8Strict(p, e));
        const auto oldLength = p - cpStart;
        // "ı" takes two bytes but its capital "I" one. For "aı" the "A" is already written; p then
        // steps back to byte 1 so that the rebuild decodes "ı" again.
        if (utf::utf8Length(mapped) != oldLength) {
            p = cpStart;
            break;
        }
        std::string bytes;
        utf::appendUtf8(bytes, mapped);
        // The size stays the same, so the string is not reallocated and base, p and e remain
        // valid.
        std::copy(bytes.begin(), bytes.end(), s.begin() + (cpStart - base));
    }
    if (p == e)
        return;

    // A length change: rebuild the rest of the range.
    std::string rebuilt;
    rebuilt.reserve(s.size() + 4);
    // These bytes were already mapped in place and must not be mapped again.
    rebuilt.append(base, p);
    while (p != e)
        utf::appendUtf8(rebuilt, map(utf::decodeUtf8Strict(p, e)));
    // Text after the range is copied unchanged. The swap has to come last because base, p and e
    // point into the old string.
    rebuilt.append(e, base + s.size());
    s.swap(rebuilt);
}

// --- trimming and removing --------------------------------------------------------------------

std::string StringUtil::getWhitespaceChars(bool withSeparators, bool withTabs)
{
    std::string set = " ";
    if (withSeparators)
        set += "\n\f\r\x1c\x1d\x1e\x1f";
    if (withTabs)
        set += "\t\v";
    return set;
}

// The set is compared byte by byte, so its members should be ASCII characters. The right side goes
// first, which leaves fewer bytes to move when the left is cut.
void StringUtil::trim(std::string& s, std::string_view set, bool left, bool right)
{
    if (s.empty() || set.empty() || (!left && !right))
        return;
    if (right) {
        // npos means that all bytes belong to the set, and the string is emptied. For " ab " the
        // last kept index is 2, so erasing starts at 3.
        const size_type last = s.find_last_not_of(set.data(), npos, set.size());
        s.erase(last == npos ? 0 : last + 1);
    }
    if (left)
        s.erase(0, std::min(s.find_first_not_of(set.data(), 0, set.size()), s.size()));
}

void StringUtil::trimWhitespace(std::string& s, bool withSeparators, bool withTabs, bool left, bool right)
{
    if (!left && !right)
        return;
    trim(s, getWhitespaceChars(withSeparators, withTabs), left, right);
}

// Removes just the run that begins exactly at pos: "a//b/" with '/' and pos 1 becomes "ab/".
void StringUtil::removeWhileCharacter(std::string& s, char c, size_type pos)
{
    if (pos >= s.size() || s[pos] != c)
        return;
    size_type end = pos;
    while (end < s.size() && s[end] == c)
        ++end;
    s.erase(pos, end - pos);
}

void StringUtil::removeLastWhileCharacter(std::string& s, char c)
{
    size_type n = s.size();
    // The first character is kept even if it matches, so "///" becomes "/".
    while (n > 1 && s[n - 1] == c)
        --n;
    s.resize(n);
}

// --- search and counting ------------------------------------------------------------------------

size_type StringUtil::findPosOfSubString(std::string_view text, std::string_view sub, size_type start)
{
    return text.find(sub, start);
}

size_type StringUtil::findPosOfSubStringNoCase(std::string_view text, std::string_view sub, size_type start)
{
    // These three tests give the results of string_view::find: an empty search text is found at
    // start, even at the very end, but not beyond it.
    if (start > text.size())
        return npos;
    if (sub.empty())
        return start;
    if (start == text.size())
        return npos;

    // Decoded and folded once for all attempts. Code points are compared rather than bytes,
    // because the two cases of a letter may differ in length.
    std::vector<char32_t> needle;
    for (const char *p = sub.data(), *e = sub.data() + sub.size(); p != e;)
        needle.push_back(DETAIL::toUpperCodePoint(utf::decodeUtf8Strict(p, e)));

    const char* const base = text.data();
    const char* const e = base + text.size();
    for (const char* at = base + start; at != e;) {
        const char* p = at;
        std::size_t matched = 0;
        while (matched < needle.size() && p != e
               && DETAIL::toUpperCodePoint(utf::decodeUtf8Strict(p, e)) == needle[matched])
            ++matched;
        if (matched == needle.size())
            return static_cast<size_type>(at - base);
        // Called only to move `at` on by one whole character, so that no attempt starts inside a
        // multi-byte sequence.
        utf::decodeUtf8Strict(at, e);
    }
    return npos;
}

// Measures how far a, from start, agrees with the beginning of b. With a "xABc", b "abd", start 1
// and case ignored, the result is 2.
size_type StringUtil::countMatchingCharacters(std::string_view a, std::string_view b, size_type start,
                                              bool caseSensitive)
{
    if (start >= a.size() || b.empty())
        return 0;
    const char* pa = a.data() + start;
    const char* const ea = a.data() + a.size();
    const char* pb = b.data();
    const char* const eb = b.data() + b.size();
    size_type count = 0;
    while (pa != ea && pb != eb) {
        const char* const cpStart = pa;
        const char32_t ca = utf::decodeUtf8Strict(pa, ea);
        const char32_t cb = utf::decodeUtf8Strict(pb, eb);
        if (upperIf(ca, caseSensitive) != upperIf(cb, caseSensitive))
            break;
        // Counts the bytes used in a, as the matching character in b may have another length when
        // case is ignored.
        count += static_cast<size_type>(pa - cpStart);
    }
    return count;
}

// Compares single bytes, so c should be an ASCII character in UTF-8 text.
size_type StringUtil::countOccurences(std::string_view text, char c, size_type start)
{
    if (start >= text.size())
        return 0;
    return static_cast<size_type>(std::count(text.begin() + start, text.end(), c));
}

// Returns the index of the delimiter that ended the token, or npos when the token reached the end
// or none was left; an empty token tells the two apart. In "a,,b" with ",", start 0 gives "a" and
// 1. From start 2, skipEmpty gives "b" and npos, otherwise the token is empty and the result 2.
size_type StringUtil::findNextToken(std::string_view text, std::string_view delimiters, std::string& token,
                                    size_type start, bool skipEmpty)
{
    token.clear();
    for (;;) {
        // Also ends the skipping when only delimiters were left.
        if (start >= text.size())
            return npos;
        // Without delimiters the whole rest is one token.
        const size_type pos = delimiters.empty() ? npos : text.find_first_of(delimiters, start);
        if (pos == start) {
            if (!skipEmpty)
                return start;
            ++start;
            continue;
        }
        token.assign(text.substr(start, pos == npos ? npos : pos - start));
        return pos;
    }
}

// --- numbers ------------------------------------------------------------------------------------

namespace {

// One number from the start index; the out value is touched only on success.
template <typename T>
size_type readNumber(std::string_view text, T& value, size_type start)
{
    // LexicalCastHelper sets its output to 0 before parsing, so a local variable shields the
    // caller's value from a failure.
    T v = 0;
    bool ok = false;
    std::size_t end = StringUtil::npos;
    DETAIL::LexicalCastHelper(CharSequence<char>(text), v, ok, end, start, false);
    if (!ok)
        return StringUtil::npos;
    value = v;
    return end;
}

} // namespace

size_type StringUtil::getFloat(std::string_view text, float& value, size_type start)
{
    return readNumber(text, value, start);
}

size_type StringUtil::getUnsigned(std::string_view text, std::uint32_t& value, size_type start)
{
    return readNumber(text, value, start);
}

size_type StringUtil::getHex(std::string_view text, std::uint32_t& value, size_type start)
{
    if (start >= text.size())
        return npos;
    const std::string rest(text.substr(start)); // strtoll needs a terminated copy
    char* endPtr = nullptr;
    // strtoll reports overflow through errno but never clears it, so an old error would look like
    // a failure here.
    errno = 0;
    const long long v = std::strtoll(rest.c_str(), &endPtr, 16);
    // An end pointer still at the beginning means that no digits were found. White space and a
    // "0x" prefix before the digits are accepted.
    if (errno != 0 || endPtr == rest.c_str())
        return npos;
    value = static_cast<std::uint32_t>(v);
    return static_cast<size_type>(endPtr - rest.c_str());
}

// minDigits pads with zeros but never shortens. For 0x2A and 4, the buffer holds "A2", two zeros
// are appended, and reading the buffer backwards adds "2A", giving "002A".
void StringUtil::appendHex(std::string& s, std::uint32_t value, unsigned minDigits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Enough for 32 bits at four bits a digit.
    char buffer[8];
    int n = 0;
    // The body runs at least once, so that 0 is written as "0".
    do {
        buffer[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    // Tested before subtracting, because the unsigned difference would wrap.
    if (minDigits > static_cast<unsigned>(n))
        s.append(minDigits - n, '0');
    while (n > 0)
        s += buffer[--n];
}

// --- replacing ----------------------------------------------------------------------------------

void StringUtil::replaceCharacter(std::string& s, char c, char newChar)
{
    std::replace(s.begin(), s.end(), c, newChar);
}

void StringUtil::replaceCharacter(std::string& s, char c, std::string_view replacement)
{
    if (s.find(c) == npos)
        return;
    // Built separately, so the replacement may contain c, or even be a view into s, which stays
    // intact until the swap.
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        if (ch == c)
            out.append(replacement);
        else
            out += ch;
    }
    s.swap(out);
}

void StringUtil::replaceSubstring(std::string& s, std::string_view search, std::string_view replacement)
{
    // An empty search text matches at every position, and the loop would not end.
    if (search.empty())
        return;
    // An empty replacement goes on at the removed occurrence, so "aabb" loses only one "ab".
    for (size_type pos = s.find(search); pos != npos; pos = s.find(search, pos)) {
        s.replace(pos, search.size(), replacement);
        // Goes on behind the inserted text, so a replacement that contains the search text is not
        // replaced again: "a" to "aa" turns "ba" into "baa".
        pos += replacement.size();
    }
}

// --- ASCII --------------------------------------------------------------------------------------

bool StringUtil::isAscii(std::string_view text)
{
    // Empty text does not count as ASCII, and neither does a zero byte. The number parsing in
    // LexicalCast uses this to refuse both.
    if (text.empty())
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 1 && b <= 127;
    });
}

// All or nothing: one byte outside 1 to 127 makes the whole result empty, with no character
// dropped or replaced singly.
std::string StringUtil::toAscii(const std::string& text)
{
    return isAscii(text) ? text : std::string();
}

std::string StringUtil::toAscii(CharSequence<char> text)
{
    return isAscii(text.view()) ? text.str() : std::string();
}

std::string StringUtil::toAscii(const char* text)
{
    return text ? toAscii(CharSequence<char>(text)) : std::string();
}

std::string StringUtil::fromAscii(std::string_view text)
{
    return isAscii(text) ? std::string(text) : std::string();
}

// --- UTF conversions ----------------------------------------------------------------------------

void StringUtil::appendUTF8String(std::string& s, const char* text, size_type length)
{
    if (!text || length == 0)
        return;
    // npos stands for zero-terminated text, whose end append finds itself.
    if (length == npos)
        s.append(text);
    else
        s += utf::cleanUtf8(text, length);
}

// The branch is chosen by the size of the character type, so wchar_t takes the UTF-16 or UTF-32
// path as the platform defines it. count is in units of CharT, not in bytes.
template <typename CharT>
std::string StringUtil::fromUTF(const CharT* data, size_type count)
{
    if constexpr (sizeof(CharT) == 1)
        return utf::cleanUtf8(reinterpret_cast<const char*>(data), data ? count : 0);
    else if constexpr (sizeof(CharT) == 2)
        return utf::utf16ToUtf8(data, count);
    else
        return utf::utf32ToUtf8(data, count);
}

template <typename CharT>
std::string StringUtil::fromUTF(const std::basic_string<CharT>& s)
{
    return fromUTF<CharT>(s.data(), s.size());
}

template <typename CharT>
std::string StringUtil::fromUTF(const CharT* zeroTerminated)
{
    // Null gives an empty string, since char_traits::length must not be called on it.
    return zeroTerminated ? fromUTF<CharT>(zeroTerminated, std::char_traits<CharT>::length(zeroTerminated))
                          : std::string();
}

template <typename CharT>
std::string StringUtil::fromUTF_filter(const std::basic_string<CharT>& s)
{
    return fromUTF<CharT>(s.data(), s.size());
}

// The template bodies are visible only in this source file, so each character type used elsewhere
// has to be instantiated here.
#define TESSORA_STRINGUTIL_INSTANTIATE(T)                                                                      \
    template std::string StringUtil::fromUTF<T>(const T*, size_type);                                        \
    template std::string StringUtil::fromUTF<T>(const std::basic_string<T>&);                                \
    template std::string StringUtil::fromUTF<T>(const T*);                                                   \
    template std::string StringUtil::fromUTF_filter<T>(const std::basic_string<T>&);

// wchar_t needs its own line, being a distinct type even where it has the size of char16_t or
// char32_t.
TESSORA_STRINGUTIL_INSTANTIATE(char)
TESSORA_STRINGUTIL_INSTANTIATE(char16_t)
TESSORA_STRINGUTIL_INSTANTIATE(char32_t)
TESSORA_STRINGUTIL_INSTANTIATE(wchar_t)
#undef TESSORA_STRINGUTIL_INSTANTIATE

std::string StringUtil::fromWide(const wchar_t* text)
{
    return fromUTF<wchar_t>(text);
}

std::wstring StringUtil::toWide(const std::string& s)
{
    // Writes one wchar_t per code point, which relies on a 32-bit wchar_t as on macOS.
    return utf::utf8ToUtf32<wchar_t>(s.data(), s.size());
}

} // namespace OV::GP

/*
 * Converts strings between UTF-8, UTF-16 and UTF-32, compares UTF-8 text, and overwrites malformed
 * bytes in place. The conversions and the comparison go through the utf helpers, which step over
 * ill-formed input instead of reporting it. The in-place repair works apart from them, on byte
 * patterns alone, and keeps the buffer's length. Nothing here holds state between calls.
 */
#include "gp/UtfConvert.h"

#include "gp/StringUtil.h"
#include "Text/Utf.h"

#include <cstring>

namespace OV::GP {

namespace details {

template <typename To, typename From, bool Skip>
std::basic_string<To> utf_to_utf<To, From, Skip>::apply(const std::basic_string<From>& s)
{
    static_assert(Skip, "only the dropping method is provided");
    // The path is chosen by character width, not by type, so wchar_t becomes UTF-16 or UTF-32
    // according to its size on the platform.
    if constexpr (sizeof(From) == 1) {
        if constexpr (sizeof(To) == 1)
            return utf::cleanUtf8(s.data(), s.size());
        else if constexpr (sizeof(To) == 2)
            return utf::utf8ToUtf16<To>(s.data(), s.size());
        else
            return utf::utf8ToUtf32<To>(s.data(), s.size());
    } else {
        static_assert(sizeof(From) == 4 && sizeof(To) == 1);
        return utf::utf32ToUtf8(s.data(), s.size());
    }
}

// The template body is visible only in this source, so a pair of types used elsewhere needs its
// line here. char16_t and unsigned short are distinct types and each need one.
template struct utf_to_utf<char, char, true>;
template struct utf_to_utf<char16_t, char, true>;
template struct utf_to_utf<wchar_t, char, true>;
template struct utf_to_utf<unsigned short, char, true>;
template struct utf_to_utf<char, char32_t, true>;

} // namespace details

std::string wstrToUTF8(CharSequence<char> text)
{
    return text.str();
}

namespace {

// The next well-formed code point of zero-terminated text, or 0 at its end.
char32_t nextCodePoint(const char*& p, const char* e)
{
    // The loop ends only because decodeUtf8 moves p forward on ill-formed input too. Zero can mark
    // the end because the caller cuts the text at its first zero byte.
    while (p != e) {
        const char32_t c = utf::decodeUtf8(p, e);
        if (c != utf::kIllFormed)
            return c;
    }
    return 0;
}

} // namespace

template <typename CharT>
int wstrcmpc(const CharT* a, const CharT* b, bool caseSensitive)
{
    static_assert(sizeof(CharT) == 1, "UTF-8 text only");
    // Null compares as empty text.
    const char* pa = a ? reinterpret_cast<const char*>(a) : "";
    const char* pb = b ? reinterpret_cast<const char*>(b) : "";
    const char* const ea = pa + std::strlen(pa);
    const char* const eb = pb + std::strlen(pb);
    // Ill-formed bytes are skipped on both sides, so texts that differ only in them compare equal.
    // A prefix sorts first: "ab" against "a" matches once, then cb is 0 and the result is 1.
    for (;;) {
        const char32_t ca = nextCodePoint(pa, ea);
        const char32_t cb = nextCodePoint(pb, eb);
        if (ca == 0)
            return cb == 0 ? 0 : -1;
        if (cb == 0)
            return 1;
        if (ca == cb)
            continue;
        if (!caseSensitive) {
            const char32_t ua = DETAIL::toUpperCodePoint(ca);
            const char32_t ub = DETAIL::toUpperCodePoint(cb);
            if (ua == ub)
                continue;
            return ua < ub ? -1 : 1;
        }
        return ca < cb ? -1 : 1;
    }
}

template int wstrcmpc<char>(const char*, const char*, bool);

std::size_t replace_non_utf8_char(char* begin, char* end, char replacement)
{
    std::size_t replaced = 0;
    char* p = begin;
    while (p && p < end) {
        const auto lead = static_cast<unsigned char>(*p);
        int trail = -1;
        if (lead < 0x80)
            trail = 0;
        else if ((lead & 0xE0) == 0xC0)
            trail = 1;
        else if ((lead & 0xF0) == 0xE0)
            trail = 2;
        else if ((lead & 0xF8) == 0xF0)
            trail = 3;
        // A sequence is kept when it fits before end and its trail bytes all look like 10xxxxxx.
        // Otherwise only one byte is replaced and the scan resumes at the next: E2 82 41 loses E2,
        // then the stray 82, keeps 41, and counts 2.
        bool whole = trail >= 0 && end - p > trail;
        for (int i = 1; whole && i <= trail; ++i)
            whole = (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80;
        if (whole) {
            p += trail + 1;
        } else {
            *p++ = replacement;
            ++replaced;
        }
    }
    return replaced;
}

} // namespace OV::GP

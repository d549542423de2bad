#pragma once
// The UTF-8 decoder and the UTF encoders shared by the string layers above and below the
// platform line. Decoding follows Unicode's well-formedness table and drops only the maximal
// ill-formed subpart, so a valid character right after a broken sequence is kept. The encoders
// take valid scalar values. Pure functions; any thread.

#include <string>

namespace platform::utf {

inline constexpr char32_t kIllFormed = 0xFFFFFFFFu;

// One code point from [p, e), advancing p. On ill-formed input p moves past the maximal
// ill-formed subpart (at least one byte) and kIllFormed is returned.
template <typename Byte>
char32_t decodeUtf8(const Byte*& p, const Byte* e) noexcept
{
    const unsigned char lead = static_cast<unsigned char>(*p++);
    if (lead < 0x80)
        return lead;
    int trail;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t c;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        c = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        c = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return kIllFormed;
    }
    for (int i = 0; i < trail; ++i) {
        if (p == e)
            return kIllFormed;
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b < lo || b > hi)
            return kIllFormed;
        lo = 0x80;
        hi = 0xBF;
        c = (c << 6) | (b & 0x3F);
        ++p;
    }
    return c;
}

inline void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

template <typename Unit>
void appendUtf16(std::basic_string<Unit>& out, char32_t c)
{
    if (c <= 0xFFFF) {
        out += static_cast<Unit>(c);
    } else {
        c -= 0x10000;
        out += static_cast<Unit>(0xD800 + (c >> 10));
        out += static_cast<Unit>(0xDC00 + (c & 0x3FF));
    }
}

} // namespace platform::utf

#pragma once
// UTF-8 walking for measuring, cropping and drawing. A malformed or truncated sequence (a stray
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a sequence cut by the
// end) counts as one U+FFFD of one byte, so every walk moves forward and stays on byte boundaries.

#include <cstddef>
#include <cstdint>

namespace OV::QGL::DETAIL {

constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at p (p < end); `length` gets its byte count.
inline char32_t decodeUtf8(const char* p, const char* end, std::size_t& length) noexcept
{
    const auto b0 = static_cast<unsigned char>(p[0]);
    length = 1;
    if (b0 < 0x80)
        return b0;
    std::size_t n = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return kReplacementChar;
    }
    if (static_cast<std::size_t>(end - p) < n)
        return kReplacementChar;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if ((b & 0xC0) != 0x80)
            return kReplacementChar;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacementChar;
    length = n;
    return cp;
}

// The boundary after the character at pos (pos < size), or size.
inline std::size_t nextCharPos(const char* text, std::size_t size, std::size_t pos) noexcept
{
    if (pos >= size)
        return size;
    std::size_t length = 1;
    decodeUtf8(text + pos, text + size, length);
    return pos + length;
}

// The boundary before pos, matching the forward walk: a valid sequence ending at pos must start
// with its lead byte, so no forward walk can pass over that byte; otherwise one byte back.
inline std::size_t prevCharPos(const char* text, std::size_t size, std::size_t pos) noexcept
{
    if (pos == 0)
        return 0;
    if (pos > size)
        return size;
    for (std::size_t back = 4; back >= 2; --back) {
        if (pos < back)
            continue;
        std::size_t length = 1;
        decodeUtf8(text + pos - back, text + size, length);
        if (length == back)
            return pos - back;
    }
    return pos - 1;
}

// How far the sequence at p may reach in a zero-terminated text: walks that stop early (at a
// width or a line feed) use it instead of the text's end, so that they cost what they walk and
// not the length of the text behind them. A sequence cut by the terminator still decodes as one
// replacement byte.
inline const char* sequenceEnd(const char* p) noexcept
{
    if (static_cast<unsigned char>(p[0]) < 0x80)
        return p + 1;
    int n = 1;
    while (n < 4 && p[n] != 0)
        ++n;
    return p + n;
}

// The end of a zero-terminated text, for walks without a byte count.
inline const char* textEnd(const char* text) noexcept
{
    const char* p = text;
    while (*p != 0)
        ++p;
    return p;
}

} // namespace OV::QGL::DETAIL

#pragma once
// UTF decoding and encoding shared by the text conversions; the UTF-8 decoder itself is the
// platform's (platform/Utf.h), shared with the system string layer. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Utf.h"

namespace OV::GP::utf {

inline bool isScalar(char32_t c) noexcept
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

inline int utf8Length(char32_t c) noexcept
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c <= 0xFFFF ? 3 : 4;
}

using platform::utf::decodeUtf8;
using platform::utf::kIllFormed;

// As decodeUtf8, but ill-formed input throws, for the operations documented to throw.
template <typename Byte>
char32_t decodeUtf8Strict(const Byte*& p, const Byte* e)
{
    const char32_t c = decodeUtf8(p, e);
    if (c == kIllFormed)
        throw std::out_of_range("Invalid UTF-8 sequence encountered while trying to encode UTF-32 character");
    return c;
}

using platform::utf::appendUtf16;
using platform::utf::appendUtf8;

// Calls sink(code point) for every well-formed code point of the UTF-8 bytes.
template <typename Sink>
void forEachUtf8(const char* data, std::size_t count, Sink&& sink)
{
    if (!data)
        return;
    const char* p = data;
    const char* e = data + count;
    while (p != e) {
        const char32_t c = decodeUtf8(p, e);
        if (c != kIllFormed)
            sink(c);
    }
}

// Calls sink for every code point of 16-bit units; unpaired surrogates are dropped alone.
template <typename Unit, typename Sink>
void forEachUtf16(const Unit* data, std::size_t count, Sink&& sink)
{
    if (!data)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t u = static_cast<std::uint16_t>(data[i]);
        if (u < 0xD800 || u > 0xDFFF) {
            sink(u);
        } else if (u <= 0xDBFF && i + 1 < count) {
            const char32_t v = static_cast<std::uint16_t>(data[i + 1]);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                sink(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
            }
        }
    }
}

// Calls sink for every Unicode scalar value of 32-bit units.
template <typename Unit, typename Sink>
void forEachUtf32(const Unit* data, std::size_t count, Sink&& sink)
{
    if (!data)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t c = static_cast<char32_t>(data[i]);
        if (isScalar(c))
            sink(c);
    }
}

inline std::string cleanUtf8(const char* data, std::size_t count)
{
    std::string out;
    out.reserve(count);
    forEachUtf8(data, count, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

template <typename Unit>
std::string utf16ToUtf8(const Unit* data, std::size_t count)
{
    std::string out;
    out.reserve(count);
    forEachUtf16(data, count, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

template <typename Unit>
std::string utf32ToUtf8(const Unit* data, std::size_t count)
{
    std::string out;
    out.reserve(count);
    forEachUtf32(data, count, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

template <typename Unit>
std::basic_string<Unit> utf8ToUtf16(const char* data, std::size_t count)
{
    std::basic_string<Unit> out;
    out.reserve(count);
    forEachUtf8(data, count, [&](char32_t c) { appendUtf16(out, c); });
    return out;
}

template <typename Unit>
std::basic_string<Unit> utf8ToUtf32(const char* data, std::size_t count)
{
    std::basic_string<Unit> out;
    out.reserve(count);
    forEachUtf8(data, count, [&](char32_t c) { out += static_cast<Unit>(c); });
    return out;
}

} // namespace OV::GP::utf

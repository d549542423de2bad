/*
 * Implements an immutable, reference-counted string that holds either single-byte text or UTF-16
 * units. The create functions pick the form once, and the readers go through length and unitAt, so
 * they need not know which one it is. The direct pointers are there only when the stored form
 * already matches the request; otherwise callers copy the text out with getCharacters or
 * getCString.
 */
#include "platform/CoreString.h"

#include "platform/Utf.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Strict UTF-8 to UTF-16 as the system's converter does it: any ill-formed sequence (over-long
// form, surrogate, value past U+10FFFF, cut sequence) fails the whole text.
bool decodeUtf8Strict(const unsigned char* p, const unsigned char* e, std::u16string& out)
{
    // The loop has no step of its own: decodeUtf8 moves p past each sequence it reads.
    while (p != e) {
        const char32_t c = utf::decodeUtf8(p, e);
        if (c == utf::kIllFormed)
            return false;
        utf::appendUtf16(out, c);
    }
    return true;
}

bool isAscii(const char* bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

CoreStringRef CoreString::createWithCharacters(const char16_t* chars, std::size_t count)
{
    auto* s = new CoreString();
    // Null or zero input gives an empty string. Surrogates are not checked here, so an unpaired
    // one is stored and makes a later getCString to UTF-8 fail.
    if (chars && count)
        s->m_units.assign(chars, count);
    return s;
}

CoreStringRef CoreString::createWithBytes(const char* bytes, std::size_t count, TextEncoding encoding)
{
    if (!bytes)
        count = 0;
    const bool ascii = isAscii(bytes, count);
    if (encoding == TextEncoding::UTF8 && !ascii) {
        std::u16string units;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes);
        if (!decodeUtf8Strict(p, p + count, units))
            return nullptr;
        auto* s = new CoreString();
        s->m_units = std::move(units);
        return s;
    }
    // UTF-8 has no table, so ASCII text in it skips this check. A byte without a character, such
    // as 0x81 in WindowsLatin1, fails the whole text.
    if (const auto* table = encodings::tableFor(encoding)) {
        for (std::size_t i = 0; i < count; ++i) {
            if ((*table)[static_cast<unsigned char>(bytes[i])] == encodings::kUnmapped)
                return nullptr;
        }
    }
    // Single-byte text (and ASCII UTF-8) keeps its bytes, like the system's compact strings.
    auto* s = new CoreString();
    s->m_holdsBytes = true;
    s->m_asciiOnly = ascii;
    // unitAt needs a table for the stored encoding and UTF8 has none. Only ASCII gets here as
    // UTF8, and MacRoman reads those bytes the same way.
    s->m_byteEncoding = encoding == TextEncoding::UTF8 ? TextEncoding::MacRoman : encoding;
    if (count)
        s->m_bytes.assign(bytes, count);
    return s;
}

std::size_t CoreString::length() const noexcept
{
    return m_holdsBytes ? m_bytes.size() : m_units.size();
}

const char16_t* CoreString::charactersPtr() const noexcept
{
    return m_holdsBytes ? nullptr : m_units.data();
}

// There is no range check: i must be below length().
char16_t CoreString::unitAt(std::size_t i) const noexcept
{
    if (!m_holdsBytes)
        return m_units[i];
    return (*encodings::tableFor(m_byteEncoding))[static_cast<unsigned char>(m_bytes[i])];
}

void CoreString::getCharacters(std::size_t start, std::size_t count, char16_t* out) const noexcept
{
    const std::size_t n = length();
    if (!out || start >= n)
        return;
    // Written as n - start so that a huge count cannot overflow: start 3 of 5 units copies at most
    // 2.
    count = std::min(count, n - start);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = unitAt(start + i);
}

const char* CoreString::cStringPtr(TextEncoding encoding) const noexcept
{
    if (!m_holdsBytes)
        return nullptr;
    // All three encodings agree on ASCII.
    if (m_asciiOnly || encoding == m_byteEncoding)
        return m_bytes.c_str();
    return nullptr;
}

bool CoreString::getCString(char* buffer, std::size_t bufferSize, TextEncoding encoding) const noexcept
{
    if (!buffer || bufferSize == 0)
        return false;
    // The function is noexcept, so a failed allocation has to be caught here or it would end the
    // process.
    try {
        std::string out;
        const std::size_t n = length();
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t u = unitAt(i);
            if (encoding != TextEncoding::UTF8) {
                const auto b = encodings::encodeByte(encoding, u);
                if (!b)
                    return false;
                out += static_cast<char>(*b);
            } else if (u < 0xD800 || u > 0xDFFF) {
                utf::appendUtf8(out, u);
            } else if (u <= 0xDBFF && i + 1 < n && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // extra step of i then skips the low half.
                utf::appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
                ++i;
            } else {
                return false;
            }
        }
        // The terminator counts too, so "abc" needs 4 bytes. Text that does not fit is refused
        // whole and the buffer stays untouched.
        if (out.size() + 1 > bufferSize)
            return false;
        std::memcpy(buffer, out.c_str(), out.size() + 1);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void CoreString::retain() const noexcept
{
    m_refs.fetch_add(1, std::memory_order_relaxed);
}

void CoreString::release() const noexcept
{
    // The last release must see the writes made by other threads before they let go, hence the
    // stronger order than in retain.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace platform

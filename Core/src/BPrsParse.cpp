#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const char* SkipBlanks(const char* s) noexcept
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v')
        ++s;
    return s;
}

// Reads up to 4 hex digits into a 16-bit value the way "%hx" does (wrapping above 0xFFFF).
const char* ScanHex16(const char* s, std::uint16_t& out, bool& ok) noexcept
{
    s = SkipBlanks(s);
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2])))
        s += 2;
    std::uint32_t v = 0;
    const char* start = s;
    while (std::isxdigit(static_cast<unsigned char>(*s))) {
        const char c = *s;
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = (v << 4) | static_cast<std::uint32_t>(d);
        ++s;
    }
    ok = s != start;
    out = static_cast<std::uint16_t>(negative ? 0u - v : v);
    return s;
}

} // namespace

namespace BPrsParse {

std::int64_t Int64(const char* s) noexcept
{
    if (s == nullptr)
        return 0;
    s = SkipBlanks(s);
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    std::uint64_t v = 0;
    bool overflow = false;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    while (*s >= '0' && *s <= '9') {
        const unsigned d = static_cast<unsigned>(*s - '0');
        if (v > (limit + 1 - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
        ++s;
    }
    if (overflow || v > limit + (negative ? 1 : 0))
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

std::int32_t Int(const char* s) noexcept
{
    const std::int64_t v = Int64(s);
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

double Double(const char* s) noexcept
{
    if (s == nullptr)
        return 0.0;
    s = SkipBlanks(s);
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    // Only plain decimal forms: from_chars would also take "inf"/"nan".
    if (!((*s >= '0' && *s <= '9') || (*s == '.' && s[1] >= '0' && s[1] <= '9')))
        return 0.0;
    double v = 0.0;
    const char* end = s + std::strlen(s);
    const auto r = std::from_chars(s, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the nearest representable extreme, as strtod does.
        const char* p = s;
        while ((*p >= '0' && *p <= '9') || *p == '.')
            ++p;
        const bool hugeExponent = (*p == 'e' || *p == 'E') && p[1] != '-';
        v = hugeExponent ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
        v = 0.0;
    }
    return negative ? -v : v;
}

float Float(const char* s) noexcept
{
    return Saturated(Double(s));
}

float Saturated(double v) noexcept
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(v))
        return 0.0f;
    if (v > kMax)
        return std::numeric_limits<float>::max();
    if (v < -kMax)
        return -std::numeric_limits<float>::max();
    return static_cast<float>(v);
}

float LinearToDb(float linear) noexcept
{
    return std::log(linear) / 0.6931472f * 6.0f;
}

bool Flag(const char* s) noexcept
{
    return s != nullptr && std::strcmp(s, "yes") == 0;
}

bool Version(const char* s, std::uint16_t& out) noexcept
{
    if (s == nullptr)
        return false;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    bool ok = false;
    const char* p = ScanHex16(s, major, ok);
    if (!ok || *p != '.')
        return false;
    ScanHex16(p + 1, minor, ok);
    if (!ok)
        return false;
    const auto v = static_cast<std::uint16_t>((major << 8) | minor);
    if (v == 0)
        return false;
    out = v;
    return true;
}

} // namespace BPrsParse

bool BPrsVTag::Is(const char* n) const noexcept
{
    return n != nullptr && std::strcmp(Name(), n) == 0;
}

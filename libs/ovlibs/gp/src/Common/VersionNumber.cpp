#include "gp/VersionNumber.h"

#include <array>
#include <limits>
#include <string_view>

namespace ov::commons {

namespace {

// -1, 0 or 1 from the first of parts 1 to 3 that differs.
int compareFirstThree(const VersionNumber& a, const VersionNumber& b) noexcept
{
    if (a.part1 != b.part1) return a.part1 < b.part1 ? -1 : 1;
    if (a.part2 != b.part2) return a.part2 < b.part2 ? -1 : 1;
    if (a.part3 != b.part3) return a.part3 < b.part3 ? -1 : 1;
    return 0;
}

// A hand-written form of the grammar
//   start     = *(' ' | '\t') number *(separator number) *separator suffix
//   separator = '.' | '-' | '_' | '/' | ' '
//   suffix    = '(' ('C' | 'R') number ')'
// Numbers are collected as each `number` succeeds; whether the whole rule matches is irrelevant,
// so parsing simply stops at the first mismatch.
class VersionParser {
public:
    explicit VersionParser(std::string_view text) : m_text(text) {}

    void run()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
        if (!number()) return;
        for (;;) {
            const std::size_t mark = m_pos;
            if (!separator() || !number()) {
                m_pos = mark; // the separator belongs to the rules that follow
                break;
            }
        }
        while (separator()) {
        }
        if (!accept('(')) return;
        if (!accept('C') && !accept('R')) return;
        number(); // collected even when the closing bracket is missing
    }

    std::uint32_t count() const noexcept { return m_count; }
    std::uint32_t at(std::size_t i) const noexcept { return m_numbers[i]; }

private:
    bool accept(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool separator()
    {
        if (m_pos >= m_text.size()) return false;
        switch (m_text[m_pos]) {
        case '.':
        case '-':
        case '_':
        case '/':
        case ' ':
            ++m_pos;
            return true;
        default:
            return false;
        }
    }

    // Fails without consuming anything when there is no digit or the value overflows 32 bits.
    bool number()
    {
        std::size_t p = m_pos;
        std::uint64_t value = 0;
        while (p < m_text.size() && m_text[p] >= '0' && m_text[p] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(m_text[p] - '0');
            if (value > std::numeric_limits<std::uint32_t>::max()) return false;
            ++p;
        }
        if (p == m_pos) return false;
        m_pos = p;
        if (m_count < m_numbers.size()) m_numbers[m_count] = static_cast<std::uint32_t>(value);
        ++m_count; // numbers past the fourth are counted but not kept
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::array<std::uint32_t, 4> m_numbers{};
    std::uint32_t m_count = 0;
};

} // namespace

bool operator==(const VersionNumber& a, const VersionNumber& b) noexcept
{
    return compareFirstThree(a, b) == 0 && (a.part4 == b.part4 || a.hasPart4 != b.hasPart4);
}

bool operator!=(const VersionNumber& a, const VersionNumber& b) noexcept { return !(a == b); }

bool operator<(const VersionNumber& a, const VersionNumber& b) noexcept
{
    if (const int c = compareFirstThree(a, b)) return c < 0;
    if (a.hasPart4 != b.hasPart4) return false;
    return a.part4 < b.part4;
}

bool operator>(const VersionNumber& a, const VersionNumber& b) noexcept { return b < a; }

bool operator<=(const VersionNumber& a, const VersionNumber& b) noexcept
{
    if (const int c = compareFirstThree(a, b)) return c < 0;
    if (a.hasPart4 != b.hasPart4) return true;
    return a.part4 <= b.part4;
}

bool operator>=(const VersionNumber& a, const VersionNumber& b) noexcept { return b <= a; }

bool isNull(const VersionNumber& v) noexcept
{
    return static_cast<std::uint32_t>(v.part1 + v.part2 + v.part3 + v.part4) == 0;
}

std::string toString(const VersionNumber& v, unsigned count)
{
    std::string s = std::to_string(v.part1);
    if (count >= 2) s += "." + std::to_string(v.part2);
    if (count >= 3) s += "." + std::to_string(v.part3);
    if (count >= 4) s += "." + std::to_string(v.part4);
    return s;
}

VersionNumber toVersionNumberFromBoostVersion(std::int32_t packed) noexcept
{
    return VersionNumber(static_cast<std::uint32_t>(packed / 10000000),
                         static_cast<std::uint32_t>((packed % 10000000) / 100000),
                         static_cast<std::uint32_t>(packed % 100000));
}

VersionNumber toVersionNumber(const std::string& text)
{
    VersionParser parser(text);
    parser.run();
    switch (parser.count()) {
    case 0: return VersionNumber();
    case 1: return VersionNumber(parser.at(0), 0, 0);
    case 2: return VersionNumber(parser.at(0), parser.at(1), 0);
    case 3: return VersionNumber(parser.at(0), parser.at(1), parser.at(2));
    default: return VersionNumber(parser.at(0), parser.at(1), parser.at(2), parser.at(3));
    }
}

} // namespace ov::commons

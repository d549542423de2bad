#pragma once
// A four-part version value (major, minor, third, build) with a flag telling whether the build
// part was given. A plain value: copied freely, used from any thread. Parsing keeps no state
// between calls, so it needs no lock.

#include <cstdint>
#include <string>

namespace ov::commons {

struct VersionNumber {
    std::uint32_t part1 = 0;
    std::uint32_t part2 = 0;
    std::uint32_t part3 = 0;
    std::uint32_t part4 = 0;
    bool hasPart4 = false;

    constexpr VersionNumber() noexcept = default;
    constexpr VersionNumber(std::uint32_t p1, std::uint32_t p2, std::uint32_t p3) noexcept
        : part1(p1), part2(p2), part3(p3)
    {
    }
    constexpr VersionNumber(std::uint32_t p1, std::uint32_t p2, std::uint32_t p3, std::uint32_t p4) noexcept
        : part1(p1), part2(p2), part3(p3), part4(p4), hasPart4(true)
    {
    }
};

// A value with a build part and one without compare on the first three parts only, so
// equality is deliberately not transitive (1.2.3 == 1.2.3.4 and 1.2.3 == 1.2.3.5).
bool operator==(const VersionNumber& a, const VersionNumber& b) noexcept;
bool operator!=(const VersionNumber& a, const VersionNumber& b) noexcept;
bool operator<(const VersionNumber& a, const VersionNumber& b) noexcept;
bool operator>(const VersionNumber& a, const VersionNumber& b) noexcept;
bool operator<=(const VersionNumber& a, const VersionNumber& b) noexcept;
bool operator>=(const VersionNumber& a, const VersionNumber& b) noexcept;

// True when the four parts add up to 0 (unsigned 32-bit arithmetic).
bool isNull(const VersionNumber& v) noexcept;

// The first `count` parts joined by "." (counts 0 and 1 give part 1 alone); the flag is ignored.
std::string toString(const VersionNumber& v, unsigned count);

// Boost-style packed number: major * 10000000 + minor * 100000 + patch.
VersionNumber toVersionNumberFromBoostVersion(std::int32_t packed) noexcept;

// Loose parse of product-file version texts ("1.2.3.4", "1-2-3", "1.2.3 (R4)"); never fails:
// text without a leading number gives 0.0.0.
VersionNumber toVersionNumber(const std::string& text);

} // namespace ov::commons

namespace OV::GP {
using VersionNumber = ov::commons::VersionNumber;
} // namespace OV::GP

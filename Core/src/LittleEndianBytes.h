#pragma once
// Little-endian loads and stores on raw header bytes, and in-place field reversal, for the
// patch-header records (their fields need not be aligned).

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace core_bytes {

inline std::uint32_t loadLE32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint16_t loadLE16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline void storeLE32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void storeLE16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

constexpr std::uint32_t reversed32(std::uint32_t v)
{
    return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

// Reverses the 32-bit fields at offsets32 and the 16-bit fields at offsets16 in place.
template <std::size_t N32, std::size_t N16>
void reverseFields(unsigned char* bytes, const std::size_t (&offsets32)[N32], const std::size_t (&offsets16)[N16])
{
    for (const std::size_t at : offsets32)
        std::reverse(bytes + at, bytes + at + 4);
    for (const std::size_t at : offsets16)
        std::reverse(bytes + at, bytes + at + 2);
}

} // namespace core_bytes

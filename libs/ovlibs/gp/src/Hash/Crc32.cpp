/*
 * Computes CRC-32 in two ways: a portable one that folds 16 bytes per step through lookup tables,
 * and one that hands the work to libdeflate. Both take the previous result, so data can be fed in
 * pieces, starting from 0. The tables are built at compile time and are read-only.
 */
#include "gp/Hash.h"

#include <array>

#include <libdeflate.h>

namespace {

using Crc32Table = std::array<std::array<std::uint32_t, 256>, 16>;

// Bit-reversed form of the polynomial, which is why the code shifts right and takes the low byte
// first.
constexpr std::uint32_t kPolynomial = 0xEDB88320u;

constexpr Crc32Table buildCrc32Lookup()
{
    Crc32Table t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? kPolynomial : 0u);
        t[0][i] = crc;
    }
    // t[n][i] is the effect of byte i followed by n zero bytes, made by pushing one more zero byte
    // through the previous table. Table n - 1 must therefore be complete first.
    for (std::size_t n = 1; n < 16; ++n)
        for (std::size_t i = 0; i < 256; ++i) t[n][i] = (t[n - 1][i] >> 8) ^ t[0][t[n - 1][i] & 0xFF];
    return t;
}

constexpr Crc32Table Crc32Lookup = buildCrc32Lookup();
static_assert(Crc32Lookup[0][1] == 0x77073096u);

// Assembling the bytes gives the same value on any host byte order and at any alignment.
inline std::uint32_t load32le(const unsigned char* p) noexcept
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

} // namespace

std::uint32_t crc32_16bytes(const void* data, std::size_t length, std::uint32_t previousCrc32) noexcept
{
    // Undoes the final inversion of the previous call, so the running register continues where it
    // stopped.
    std::uint32_t crc = ~previousCrc32;
    const auto* p = static_cast<const unsigned char*>(data);
    constexpr std::size_t kUnroll = 4;
    constexpr std::size_t kBlock = 16 * kUnroll;
    const auto& T = Crc32Lookup;

    while (length >= kBlock) {
        for (std::size_t u = 0; u < kUnroll; ++u) {
            const std::uint32_t one = load32le(p) ^ crc;
            const std::uint32_t two = load32le(p + 4);
            const std::uint32_t three = load32le(p + 8);
            const std::uint32_t four = load32le(p + 12);
            p += 16;
            // Each byte uses the table for the number of bytes behind it in the group: the first
            // byte, with 15 behind it, uses T[15] and the last uses T[0].
            crc = T[0][(four >> 24) & 0xFF] ^ T[1][(four >> 16) & 0xFF] ^ T[2][(four >> 8) & 0xFF] ^
                  T[3][four & 0xFF] ^ T[4][(three >> 24) & 0xFF] ^ T[5][(three >> 16) & 0xFF] ^
                  T[6][(three >> 8) & 0xFF] ^ T[7][three & 0xFF] ^ T[8][(two >> 24) & 0xFF] ^
                  T[9][(two >> 16) & 0xFF] ^ T[10][(two >> 8) & 0xFF] ^ T[11][two & 0xFF] ^
                  T[12][(one >> 24) & 0xFF] ^ T[13][(one >> 16) & 0xFF] ^ T[14][(one >> 8) & 0xFF] ^
                  T[15][one & 0xFF];
        }
        length -= kBlock;
    }
    while (length-- != 0) crc = (crc >> 8) ^ T[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

// libdeflate picks a carry-less-multiply kernel at run time (PCLMULQDQ/AVX on x86-64), about four
// times the table form; it chains exactly as zlib's crc32 does.
std::uint32_t crc32_fast(const void* data, std::size_t length, std::uint32_t previousCrc32) noexcept
{
    // libdeflate answers a null buffer with its start value, not the chained one.
    if (length == 0)
        return previousCrc32;
    return libdeflate_crc32(previousCrc32, data, length);
}

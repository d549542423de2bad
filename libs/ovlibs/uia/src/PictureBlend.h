#pragma once
// The per-pixel compositing rules of Picture, shared by the primitives and the combiner.
// Colours and pixels are 0xAARRGGBB words; all arithmetic is integer.

#include <algorithm>
#include <array>
#include <cstdint>

namespace OV::UIA::PICTURE_DETAIL {

inline std::uint32_t alphaOf(std::uint32_t c) noexcept { return c >> 24; }

// Legacy rule for a colour with 0 < sa < 255: weights sa and 256 - sa, result alpha 0.
inline std::uint32_t legacyBlend(std::uint32_t d, std::uint32_t c) noexcept
{
    const std::uint32_t sa = c >> 24;
    const std::uint32_t da = 256 - sa;
    const std::uint32_t r = (((c >> 16) & 0xFF) * sa + ((d >> 16) & 0xFF) * da) >> 8;
    const std::uint32_t g = (((c >> 8) & 0xFF) * sa + ((d >> 8) & 0xFF) * da) >> 8;
    const std::uint32_t b = ((c & 0xFF) * sa + (d & 0xFF) * da) >> 8;
    return (r << 16) | (g << 8) | b;
}

// Straight-alpha source-over with rounding (the standard rule for any source alpha).
inline std::uint32_t standardOver(std::uint32_t d, std::uint32_t s) noexcept
{
    const std::uint32_t sa = s >> 24;
    const std::uint32_t m = (255 - sa) * (d >> 24);
    const std::uint32_t oa = sa + (m + 127) / 255;
    if (oa == 0)
        return 0;
    const auto channel = [&](int shift) {
        const std::uint32_t sc = (s >> shift) & 0xFF;
        const std::uint32_t dc = (d >> shift) & 0xFF;
        return std::min<std::uint32_t>((sc * sa + (m * dc + 127) / 255 + oa / 2) / oa, 255);
    };
    return (std::min<std::uint32_t>(oa, 255) << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// The vector kernels compute standardOver without dividing, in 16-bit lanes:
//   m = (255 - sa) * da <= 65025, and oa = sa + round255(m) <= 255, where for p <= 65025
//   round255(p) = floor((p + 127) / 255) = ((p + 128) * 257) >> 16;
//   t = floor((m * dc + 127) / 255) = mq * dc + round255(mr * dc) with m = 255 * mq + mr, mr < 255,
//   so no product exceeds 16 bits (mq = (m * 0x8081) >> 23 = floor(m / 255) for m < 2^16);
//   x = sc * sa + t + oa / 2 <= 255 * sa + m + 127 + oa / 2 <= 255 * oa + 127 + oa / 2 < 2^16,
//   since t <= m and m <= 255 * (oa - sa) + 127;
//   and x / oa through divideByAlpha.
inline constexpr std::uint32_t round255(std::uint32_t p) noexcept { return ((p + 128) * 257) >> 16; }

// r = floor(65535 / d) (0 for d = 0): q0 = (x * r) >> 16 is floor(x / d) or one less for every
// x < 2^16: q0 <= x / d as r * d < 65536, and x / d - q0 < x * (65536 - r * d) / (65536 * d) + 1
// <= x / 65536 + 1 < 2 as 65536 - r * d <= d. The remainder x - q0 * d stays below 2 * d <= 510.
inline constexpr std::array<std::uint16_t, 256> kAlphaReciprocal = [] {
    std::array<std::uint16_t, 256> r{};
    for (std::uint32_t d = 1; d < 256; ++d)
        r[d] = std::uint16_t(65535 / d);
    return r;
}();

// floor(x / d) for x < 2^16 and 0 < d < 256 the way the kernels do it: the reciprocal's quotient,
// raised by one where the remainder exceeds d - 1 (saturated at 0, so x = 0 over d = 0 gives 0).
inline constexpr std::uint32_t divideByAlpha(std::uint32_t x, std::uint32_t d) noexcept
{
    const std::uint32_t q0 = (x * kAlphaReciprocal[d]) >> 16;
    return q0 + (x - q0 * d > (d != 0 ? d - 1 : 0) ? 1 : 0);
}

// Copy rule when either picture is legacy: 255 - pa and a shift by 8; result alpha pa.
inline void legacyCopyPixel(std::uint32_t& d, std::uint32_t p) noexcept
{
    const std::uint32_t pa = p >> 24;
    if (pa == 255) {
        d = p;
        return;
    }
    if (pa == 0)
        return;
    const std::uint32_t ia = 255 - pa;
    const std::uint32_t r = (((d >> 16) & 0xFF) * ia + ((p >> 16) & 0xFF) * pa) >> 8;
    const std::uint32_t g = (((d >> 8) & 0xFF) * ia + ((p >> 8) & 0xFF) * pa) >> 8;
    const std::uint32_t b = ((d & 0xFF) * ia + (p & 0xFF) * pa) >> 8;
    d = (pa << 24) | (r << 16) | (g << 8) | b;
}

// The legacy rule over a run for a translucent colour (0 < sa < 255), four pixels at a time.
void legacyRun(std::uint32_t* d, int count, std::uint32_t colour) noexcept;

// Standard compositing of runs goes through alphaOver in pieces of this many pixels.
inline constexpr int kPiece = 16;

} // namespace OV::UIA::PICTURE_DETAIL

#include "uia/Picture.h"

namespace OV::UIA::PICTURE_DETAIL {

// The destination in pieces of kPiece pixels, each composited with the same kPiece source pixels.
void alphaOverRepeat(const std::uint32_t* piece, std::uint32_t* destination, int count) noexcept;

// Composites a run of any length with one colour, from a stack scratch run of kPiece copies.
inline void overRun(std::uint32_t* d, int count, const std::uint32_t* scratch) noexcept
{
    alphaOverRepeat(scratch, d, count);
}

// The whole scratch run is filled, so the vector kernels may read all of it.
inline void fillScratch(std::uint32_t (&scratch)[kPiece], std::uint32_t colour) noexcept
{
    std::fill_n(scratch, kPiece, colour);
}

} // namespace OV::UIA::PICTURE_DETAIL

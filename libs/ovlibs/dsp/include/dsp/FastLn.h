#pragma once
// OV::DSP::fastLn: the natural logarithm of a positive normal float without branches or calls,
// so that loops over a block of levels vectorise: the exponent from the bits and a polynomial
// on [sqrt(1/2), sqrt(2)) (relative error within about 3e-7). Pure; any thread.

#include "dsp/SelectGreater.h"

#include <bit>
#include <cstdint>

namespace OV::DSP {

inline float fastLn(float x) noexcept
{
    const auto bits = std::bit_cast<std::int32_t>(x);
    const std::int32_t exponent = (bits >> 23) - 126;
    const float m = std::bit_cast<float>((bits & 0x007fffff) | 0x3f000000); // [0.5, 1)
    // m or 2m by a mask and the exponent's step by a flag, not by branches: a noise-like level
    // falls on either side at random.
    const bool low = m < 0.70710678f;
    const float f = selectGreater(0.70710678f, m, m * 2.0f, m) - 1.0f;
    const float e = static_cast<float>(exponent - (low ? 1 : 0));
    const float z = f * f;
    // Estrin's scheme: pairs, then pairs of pairs, for a short dependency chain.
    const float z2 = z * z;
    const float p01 = 3.3333331174e-1f + f * -2.4999993993e-1f;
    const float p23 = 2.0000714765e-1f + f * -1.6668057665e-1f;
    const float p45 = 1.4249322787e-1f + f * -1.2420140846e-1f;
    const float p67 = 1.1676998740e-1f + f * -1.1514610310e-1f;
    const float p03 = p01 + z * p23;
    const float p47 = p45 + z * p67;
    const float p = (p03 + z2 * p47) + (z2 * z2) * 7.0376836292e-2f;
    float y = p * f * z;
    y += -2.12194440e-4f * e;
    y += -0.5f * z;
    return (f + y) + 0.693359375f * e;
}

} // namespace OV::DSP

#if defined(__SSE2__)
#include <emmintrin.h>

namespace OV::DSP {

// fastLn on four lanes at once, the same operations lane by lane (so the same results).
inline __m128 fastLn4(__m128 x) noexcept
{
    const __m128i bits = _mm_castps_si128(x);
    const __m128i exponent = _mm_sub_epi32(_mm_srai_epi32(bits, 23), _mm_set1_epi32(126));
    const __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f000000)));
    const __m128 low = _mm_cmplt_ps(m, _mm_set1_ps(0.70710678f));
    const __m128 scale = _mm_or_ps(_mm_and_ps(low, _mm_set1_ps(2.0f)), _mm_andnot_ps(low, _mm_set1_ps(1.0f)));
    const __m128 f = _mm_sub_ps(_mm_mul_ps(m, scale), _mm_set1_ps(1.0f));
    // low lanes are all ones (-1 as an integer): adding them subtracts 1.
    const __m128 e = _mm_cvtepi32_ps(_mm_add_epi32(exponent, _mm_castps_si128(low)));
    const __m128 z = _mm_mul_ps(f, f);
    auto pair = [&](float c0, float c1) { return _mm_add_ps(_mm_set1_ps(c0), _mm_mul_ps(f, _mm_set1_ps(c1))); };
    const __m128 z2 = _mm_mul_ps(z, z);
    const __m128 p03 = _mm_add_ps(pair(3.3333331174e-1f, -2.4999993993e-1f),
                                  _mm_mul_ps(z, pair(2.0000714765e-1f, -1.6668057665e-1f)));
    const __m128 p47 = _mm_add_ps(pair(1.4249322787e-1f, -1.2420140846e-1f),
                                  _mm_mul_ps(z, pair(1.1676998740e-1f, -1.1514610310e-1f)));
    const __m128 p = _mm_add_ps(_mm_add_ps(p03, _mm_mul_ps(z2, p47)),
                                _mm_mul_ps(_mm_mul_ps(z2, z2), _mm_set1_ps(7.0376836292e-2f)));
    __m128 y = _mm_mul_ps(_mm_mul_ps(p, f), z);
    y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(-2.12194440e-4f), e));
    y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(-0.5f), z));
    return _mm_add_ps(_mm_add_ps(f, y), _mm_mul_ps(_mm_set1_ps(0.693359375f), e));
}


// fastLn of the low lane, the same operations (so the same results) with one-lane constants that
// the instructions read from memory: the frame-by-frame callers pay for every instruction, and a
// four-lane constant costs a load and a broadcast each time. m x 2 is the mantissa's bits plus one
// exponent step, exact; m < 0.70710678 compares positive floats, so their bits compare alike. The
// upper lanes are not meaningful.
inline __m128 fastLn1(__m128 x) noexcept
{
    constexpr std::int32_t kHalfRoot = std::bit_cast<std::int32_t>(0.70710678f);
    const __m128i bits = _mm_castps_si128(x);
    const __m128i mant = _mm_or_si128(_mm_and_si128(bits, _mm_cvtsi32_si128(0x007fffff)), _mm_cvtsi32_si128(0x3f000000));
    // All ones where m < 0.70710678.
    const __m128i low = _mm_cmpgt_epi32(_mm_cvtsi32_si128(kHalfRoot), mant);
    const __m128 f = _mm_sub_ss(_mm_castsi128_ps(_mm_add_epi32(mant, _mm_and_si128(low, _mm_cvtsi32_si128(0x00800000)))),
                                _mm_set_ss(1.0f));
    const __m128i exponent = _mm_sub_epi32(_mm_srai_epi32(bits, 23), _mm_cvtsi32_si128(126));
    const __m128 e = _mm_cvtepi32_ps(_mm_add_epi32(exponent, low));
    const __m128 z = _mm_mul_ss(f, f);
    auto pair = [&](float c0, float c1) { return _mm_add_ss(_mm_set_ss(c0), _mm_mul_ss(f, _mm_set_ss(c1))); };
    const __m128 z2 = _mm_mul_ss(z, z);
    const __m128 p03 = _mm_add_ss(pair(3.3333331174e-1f, -2.4999993993e-1f),
                                  _mm_mul_ss(z, pair(2.0000714765e-1f, -1.6668057665e-1f)));
    const __m128 p47 = _mm_add_ss(pair(1.4249322787e-1f, -1.2420140846e-1f),
                                  _mm_mul_ss(z, pair(1.1676998740e-1f, -1.1514610310e-1f)));
    const __m128 p = _mm_add_ss(_mm_add_ss(p03, _mm_mul_ss(z2, p47)),
                                _mm_mul_ss(_mm_mul_ss(z2, z2), _mm_set_ss(7.0376836292e-2f)));
    __m128 y = _mm_mul_ss(_mm_mul_ss(p, f), z);
    y = _mm_add_ss(y, _mm_mul_ss(_mm_set_ss(-2.12194440e-4f), e));
    y = _mm_add_ss(y, _mm_mul_ss(_mm_set_ss(-0.5f), z));
    return _mm_add_ss(_mm_add_ss(f, y), _mm_mul_ss(_mm_set_ss(0.693359375f), e));
}
} // namespace OV::DSP
#endif

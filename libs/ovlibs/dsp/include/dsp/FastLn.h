#pragma once
// OV::DSP::fastLn: the natural logarithm of a positive normal float without branches or calls,
// so that loops over a block of levels vectorise: the exponent from the bits and a polynomial
// on [sqrt(1/2), sqrt(2)) (relative error within about 2e-7). Pure; any thread.

#include <bit>
#include <cstdint>

namespace OV::DSP {

inline float fastLn(float x) noexcept
{
    const auto bits = std::bit_cast<std::int32_t>(x);
    const std::int32_t exponent = (bits >> 23) - 126;
    const float m = std::bit_cast<float>((bits & 0x007fffff) | 0x3f000000); // [0.5, 1)
    // Selects between constants only, so that the compiler may evaluate the line for every lane.
    const bool low = m < 0.70710678f;
    const float f = m * (low ? 2.0f : 1.0f) - 1.0f;
    const float e = static_cast<float>(exponent - (low ? 1 : 0));
    const float z = f * f;
    float p = 7.0376836292e-2f;
    p = p * f - 1.1514610310e-1f;
    p = p * f + 1.1676998740e-1f;
    p = p * f - 1.2420140846e-1f;
    p = p * f + 1.4249322787e-1f;
    p = p * f - 1.6668057665e-1f;
    p = p * f + 2.0000714765e-1f;
    p = p * f - 2.4999993993e-1f;
    p = p * f + 3.3333331174e-1f;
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
    auto step = [&](__m128 p, float c) { return _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(c)); };
    __m128 p = _mm_set1_ps(7.0376836292e-2f);
    p = step(p, -1.1514610310e-1f);
    p = step(p, 1.1676998740e-1f);
    p = step(p, -1.2420140846e-1f);
    p = step(p, 1.4249322787e-1f);
    p = step(p, -1.6668057665e-1f);
    p = step(p, 2.0000714765e-1f);
    p = step(p, -2.4999993993e-1f);
    p = step(p, 3.3333331174e-1f);
    __m128 y = _mm_mul_ps(_mm_mul_ps(p, f), z);
    y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(-2.12194440e-4f), e));
    y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(-0.5f), z));
    return _mm_add_ps(_mm_add_ps(f, y), _mm_mul_ps(_mm_set1_ps(0.693359375f), e));
}

} // namespace OV::DSP
#endif

#pragma once
// Float copies of the voice reads (block fills, unit-ratio reads). The C library's memcpy takes
// a string move from 4 KiB on, which runs several times slower than vector moves here when the
// source and the destination are not aligned alike, as a voice's reads seldom are.

#include <immintrin.h>

#include <cstddef>

namespace sample_copy {

inline void copyFloats(float* dst, const float* src, std::ptrdiff_t count) noexcept
{
    std::ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128 a = _mm_loadu_ps(src + i);
        const __m128 b = _mm_loadu_ps(src + i + 4);
        const __m128 c = _mm_loadu_ps(src + i + 8);
        const __m128 d = _mm_loadu_ps(src + i + 12);
        _mm_storeu_ps(dst + i, a);
        _mm_storeu_ps(dst + i + 4, b);
        _mm_storeu_ps(dst + i + 8, c);
        _mm_storeu_ps(dst + i + 12, d);
    }
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(dst + i, _mm_loadu_ps(src + i));
    for (; i < count; ++i)
        dst[i] = src[i];
}

} // namespace sample_copy

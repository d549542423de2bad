#pragma once
// OV::DSP::selectGreater(v, e, a, b): v > e ? a : b, without a branch. The envelope followers
// compare a noise-like level with their envelope every sample, and a branch on that comparison
// is guessed wrong about as often as right. A not-a-number in v or e gives b, as the comparison
// does.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP {

inline float selectGreater(float v, float e, float a, float b) noexcept
{
#if defined(__SSE2__)
    const __m128 m = _mm_cmpgt_ss(_mm_set_ss(v), _mm_set_ss(e));
    return _mm_cvtss_f32(_mm_or_ps(_mm_and_ps(m, _mm_set_ss(a)), _mm_andnot_ps(m, _mm_set_ss(b))));
#else
    return v > e ? a : b;
#endif
}

inline double selectGreater(double v, double e, double a, double b) noexcept
{
#if defined(__SSE2__)
    const __m128d m = _mm_cmpgt_sd(_mm_set_sd(v), _mm_set_sd(e));
    return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(m, _mm_set_sd(a)), _mm_andnot_pd(m, _mm_set_sd(b))));
#else
    return v > e ? a : b;
#endif
}

} // namespace OV::DSP

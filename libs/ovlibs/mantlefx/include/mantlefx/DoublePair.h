#pragma once
// A stereo frame (left, right) as two doubles in one SSE register: the modulation cores compute
// both channels together. Arithmetic with a scalar broadcasts it to both lanes.

#include <emmintrin.h>

namespace ov::mantlefx::dsp {

using DoublePair = double __attribute__((vector_size(16)));

inline DoublePair pairOf(double v) noexcept
{
    return DoublePair{v, v};
}
inline DoublePair pairSqrt(DoublePair v) noexcept
{
    return reinterpret_cast<DoublePair>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v)));
}
inline DoublePair pairAbs(DoublePair v) noexcept
{
    return reinterpret_cast<DoublePair>(_mm_andnot_pd(_mm_set1_pd(-0.0), reinterpret_cast<__m128d>(v)));
}
inline DoublePair pairMin(DoublePair a, DoublePair b) noexcept
{
    return reinterpret_cast<DoublePair>(_mm_min_pd(reinterpret_cast<__m128d>(a), reinterpret_cast<__m128d>(b)));
}

} // namespace ov::mantlefx::dsp

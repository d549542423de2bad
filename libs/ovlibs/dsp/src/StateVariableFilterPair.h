#pragma once
// Two StateVariableFilter ticks at once, for owners that run a left and a right section on every
// frame: the channels in two lanes (lane 0 left), each lane with tick's operations in its order,
// and every field left as tick leaves it.

#include "dsp/StateVariableFilter.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace OV::DSP::SVFPairDetail {

// in holds the two inputs in lanes 0 and 1; band and low take the two sections' outputs there. A
// new state below tiny in magnitude is stored as 0 (as the owners' scalar flush after tick).
[[gnu::always_inline]] inline void tickPair(StateVariableFilter& l, StateVariableFilter& r, __m128 in, __m128& band,
                                            __m128& low, float tiny) noexcept
{
    static_assert(offsetof(StateVariableFilter, ic2eq) == offsetof(StateVariableFilter, ic1eq) + 4 &&
                  offsetof(StateVariableFilter, a2) == offsetof(StateVariableFilter, a1) + 4 &&
                  offsetof(StateVariableFilter, lowOut) == offsetof(StateVariableFilter, bandOut) + 4 &&
                  offsetof(StateVariableFilter, error) == offsetof(StateVariableFilter, bandOut) + 8 &&
                  offsetof(StateVariableFilter, input) == offsetof(StateVariableFilter, bandOut) + 12);
    const auto pair = [](const float* a, const float* b) {
        return _mm_unpacklo_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(a))),
                               _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(b))));
    };
    // [ic1 L, ic1 R, ic2 L, ic2 R] and [a1 L, a1 R, a2 L, a2 R].
    const __m128 state = pair(&l.ic1eq, &r.ic1eq);
    const __m128 a12 = pair(&l.a1, &r.a1);
    const __m128 ic1 = state;
    const __m128 ic2 = _mm_movehl_ps(state, state);
    const __m128 a1 = a12;
    const __m128 a2 = _mm_movehl_ps(a12, a12);
    const __m128 a3 = _mm_unpacklo_ps(_mm_load_ss(&l.a3), _mm_load_ss(&r.a3));
    const __m128 error = _mm_sub_ps(in, ic2);
    band = _mm_add_ps(_mm_mul_ps(a2, error), _mm_mul_ps(a1, ic1));
    low = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a3, error), _mm_mul_ps(a2, ic1)), ic2);
    const __m128 two = _mm_set1_ps(2.0f);
    __m128 n1 = _mm_sub_ps(_mm_mul_ps(two, band), ic1);
    __m128 n2 = _mm_sub_ps(_mm_mul_ps(two, low), ic2);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 t = _mm_set1_ps(tiny);
    n1 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(n1, magnitude), t), n1);
    n2 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(n2, magnitude), t), n2);
    const __m128 states = _mm_unpacklo_ps(n1, n2); // [ic1 L, ic2 L, ic1 R, ic2 R]
    _mm_storel_pi(reinterpret_cast<__m64*>(&l.ic1eq), states);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&r.ic1eq), states);
    const __m128 bl = _mm_unpacklo_ps(band, low);
    const __m128 ei = _mm_unpacklo_ps(error, in);
    _mm_storeu_ps(&l.bandOut, _mm_movelh_ps(bl, ei));
    _mm_storeu_ps(&r.bandOut, _mm_movehl_ps(ei, bl));
}

} // namespace OV::DSP::SVFPairDetail

#endif

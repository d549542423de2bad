#pragma once
// The clipping stage the Lynsk and Brennik pedals share: one frame's stage input (in the table's
// index units) through the four-times frame, the four sub-steps read from the stage table as one
// four-lane gather. The table is the model's own member, read at every frame, so that a copy
// taken byte for byte never reads its template's table.

#include "Engine/Effect/BAmpModelTables.h"

#include <emmintrin.h>

namespace pedalshaper {

// The clamp bounds and index fraction of a prepared stage table, as four-lane constants.
struct Bounds {
    float lo = 0.0f;
    float hi = 0.0f;
    float fraction = 0.0f;

    void from(const OV::DSP::AmpTables::StageTable& table) noexcept
    {
        lo = table.lowerBound();
        hi = table.upperBound();
        fraction = table.m_fIndexFraction;
    }
};

// [audio] One frame: w enters the input history, the four interpolated sub-steps are looked up
// and decimated into the frame's output.
inline float shape(OV::DSP::AmpTables::Oversampler4x& os, const OV::DSP::AmpTables::Segment* segments,
                   const Bounds& b, float w) noexcept
{
    alignas(16) float sub[4];
    os.push(w, sub);
    const __m128 lo = _mm_set1_ps(b.lo);
    const __m128 r = _mm_add_ps(_mm_load_ps(sub), _mm_set1_ps(b.fraction));
    // max/min also send not-a-number to the lower bound, so the index stays in the table.
    const __m128 c = _mm_min_ps(_mm_max_ps(r, lo), _mm_set1_ps(b.hi));
    const __m128i i = _mm_cvttps_epi32(_mm_sub_ps(c, lo));
    const __m128 f = _mm_sub_ps(r, _mm_add_ps(_mm_cvtepi32_ps(i), lo));
    alignas(16) int idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), i);
    // Each segment is one 8-byte (value, slope) pair.
    const __m128 s01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(segments + idx[0])),
                                    reinterpret_cast<const __m64*>(segments + idx[1]));
    const __m128 s23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(segments + idx[2])),
                                    reinterpret_cast<const __m64*>(segments + idx[3]));
    const __m128 value = _mm_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 slope = _mm_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1));
    alignas(16) float y[4];
    _mm_store_ps(y, _mm_add_ps(value, _mm_mul_ps(slope, f)));
    return os.decimate(y);
}

} // namespace pedalshaper

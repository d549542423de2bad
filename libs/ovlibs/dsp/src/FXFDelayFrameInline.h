#pragma once
// The multi-mode delay's per-frame steps that its frame loops and its Tape block both run, inline.

#include "dsp/FXFDelay.h"

#include "FXFDelayFXUnitFrame.h"

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP {

[[gnu::always_inline]] inline void FXFDelay::runInsert(int i, float& left, float& right, const FrameConstants& k) noexcept
{
    FXFDelayFXUnit& u = *fxUnits[static_cast<std::size_t>(i)];
    if (k.insertPasses[i])
        return;
    if (k.insertSettled[i])
        u.processSettledInline(left, right);
    else
        u.processInline(left, right);
}

[[gnu::always_inline]] inline void FXFDelay::followInputMeters(float xL, float xR) noexcept
{
#if defined(__SSE2__)
    // The two input meters' follow in one two-lane register, lane 0 left.
    LevelMeter& ml = levelMeters[0];
    LevelMeter& mr = levelMeters[1];
    const __m128d v = _mm_set_pd(static_cast<double>(std::fabs(xR)), static_cast<double>(std::fabs(xL)));
    const __m128d e = _mm_set_pd(mr.envelope, ml.envelope);
    const __m128d up = _mm_cmpgt_pd(v, e);
    const __m128d k = _mm_or_pd(_mm_and_pd(up, _mm_set_pd(mr.attack, ml.attack)),
                                _mm_andnot_pd(up, _mm_set_pd(mr.release, ml.release)));
    const __m128d n = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(e, v), k), v);
    ml.envelope = _mm_cvtsd_f64(n);
    mr.envelope = _mm_cvtsd_f64(_mm_unpackhi_pd(n, n));
#else
    levelMeters[0].follow(std::fabs(xL));
    levelMeters[1].follow(std::fabs(xR));
#endif
}

} // namespace OV::DSP

#pragma once
// The multi-mode delay's per-frame steps that its frame loops and its Tape block both run, inline.

#include "dsp/FXFDelay.h"

#include "FXFDelayFXUnitFrame.h"

#include <array>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP {

namespace FXFDelayFrameDetail {
// A glide that neither moves nor would be sent anywhere new: its frame would change nothing
// (the thresholds are positive, so a glide on its target stays there).
inline bool glideRests(const FXFDelay::Glide<double>& g, double target) noexcept
{
    return !g.moving && g.target == target && g.current == target;
}

#if defined(__SSE2__)
// glideRests without its branches, for glides that do not move: lane 0 current == t, lane 1
// target == t. The frames ask on every frame; nothing here has a side effect.
inline __m128d glideAt(const FXFDelay::Glide<double>& g, double t) noexcept
{
    static_assert(offsetof(FXFDelay::Glide<double>, target) == offsetof(FXFDelay::Glide<double>, current) + sizeof(double));
    return _mm_cmpeq_pd(_mm_loadu_pd(&g.current), _mm_set1_pd(t));
}
#endif

// Whether a frame of the single chain finds its time glides at rest (none moves or would be sent
// anywhere new), asked before the frame moves any of them; s, the smoothed parameters. The Tape
// block asks it ahead of its first frame; processSingleChain writes it out.
[[gnu::always_inline]] inline bool
singleGlidesRest(const std::array<FXFDelay::Glide<double>, FXFDelay::kNumTimeGlides>& tg, const float* s,
                 bool compensating) noexcept
{
#if defined(__SSE2__)
    return !compensating &&
           tg[0].moving + tg[1].moving + tg[2].moving + tg[3].moving + tg[4].moving + tg[5].moving == 0 &&
           _mm_movemask_pd(_mm_and_pd(_mm_and_pd(_mm_and_pd(glideAt(tg[0], s[17]), glideAt(tg[1], s[21])),
                                                 _mm_and_pd(glideAt(tg[2], s[20]), glideAt(tg[3], s[26]))),
                                      _mm_and_pd(glideAt(tg[4], tg[4].target), glideAt(tg[5], tg[5].target)))) == 3;
#else
    return !compensating && glideRests(tg[0], s[17]) && glideRests(tg[1], s[21]) && glideRests(tg[2], s[20]) &&
           glideRests(tg[3], s[26]) && glideRests(tg[4], tg[4].target) && glideRests(tg[5], tg[5].target);
#endif
}
} // namespace FXFDelayFrameDetail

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

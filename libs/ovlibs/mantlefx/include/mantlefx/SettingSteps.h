#pragma once
// ov::mantlefx::dsp::truncClamp, truncateToInt: float-to-int conversions of the cores' settings
// that stay defined for NaN and infinite values, which a host may send.

#include <immintrin.h>

namespace ov::mantlefx::dsp {

// trunc(scale v) clamped to lo..hi; NaN gives lo, and values at or past hi (infinity too) hi. The
// ends are taken before the conversion, to which such values convert to no int.
inline int truncClamp(float scale, float v, int lo, int hi) noexcept
{
    const float q = scale * v;
    if (!(q >= static_cast<float>(lo)))
        return lo;
    if (q >= static_cast<float>(hi))
        return hi;
    return static_cast<int>(q);
}

// Truncation toward zero by the conversion instruction a cast compiles to: a NaN or a value
// beyond the int range gives INT_MIN, where the cast itself is undefined, so the per-sample
// paths keep the bits they had for such settings.
[[gnu::always_inline]] inline int truncateToInt(float y) noexcept
{
    return _mm_cvtt_ss2si(_mm_set_ss(y));
}

} // namespace ov::mantlefx::dsp

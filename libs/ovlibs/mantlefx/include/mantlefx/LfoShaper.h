#pragma once
// The LFO wave shapers of the modulation cores: phase 0..1 in, -1..1 out, double precision.
// Pure functions, any thread.

#include <cmath>

namespace ov::mantlefx::utility::lfo_shaper {

// -1 at 0, 0 at 0.25, +1 at 0.5, 0 at 0.75, -1 at 1.
inline double triangle_shaper(double phase) noexcept
{
    return 1.0 - std::fabs(2.0 - 4.0 * phase);
}

// An odd polynomial in the triangle close to sin(pi/2 x t): -1 at 0, +1 at 0.5; its value at
// t = 1 is 1 within 4e-15.
inline double sine_shaper(double phase) noexcept
{
    const double t = triangle_shaper(phase);
    const double t2 = t * t;
    return t * (1.5707963267949 + t2 * (-0.641592653589793 + t2 * 0.0707963267948966));
}

} // namespace ov::mantlefx::utility::lfo_shaper

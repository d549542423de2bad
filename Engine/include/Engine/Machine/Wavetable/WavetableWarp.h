#pragma once
// The wavetable oscillator's phase warp: one formula per warp mode, bent by an amount in [0, 1].
// The render loops evaluate it per output sample through the mode-specialised phaseShape and the
// editor's display through phaseShapping, so what is drawn is what is played.
// [audio] [control] Pure functions: no state, no allocation.

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace ov::moldari::dsp::wavetable {

enum WarpMode : std::int32_t {
    Linear = 0,
    Sync1 = 1,
    Sync2 = 2,
    Sync3 = 3,
    BendPlus = 4,
    BendMinus = 5,
    BendMinusPlus = 6,
    PWM = 7,
    AsymPlus = 8,
    AsymMinus = 9,
    AsymMinusPlus = 10,
    Flip = 11,
    Mirror = 12,
    Quantize = 13,
};

inline constexpr int kNumWarpModes = 14;

namespace warp_detail {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoOverPi = 0.63661975f;

// The split s = 0.5 + half (half = 0.5 * v formed in float) and its test against t run in
// double, as the asymmetric modes are defined.
inline float asymmetric(float t, float v) noexcept
{
    const float half = 0.5f * v;
    const double split = 0.5 + static_cast<double>(half);
    if (split > static_cast<double>(t))
        return t / (1.0f + v);
    return (t - 1.0f) / (1.0f - v) + 1.0f;
}

// fmodf(x, 1) without the call: x itself below 1 in magnitude (subnormals too, whatever the
// thread's denormal mode), else the part past trunc(x), which is exact, with the sign of x (-2
// gives -0); magnitudes from 2^23 up (all integral), infinities and NaN go to fmodf itself.
inline float fractionOf(float x) noexcept
{
    const float magnitude = std::fabs(x);
    if (magnitude < 1.0f)
        return x;
    if (!(magnitude < 8388608.0f))
        return std::fmod(x, 1.0f);
    const float whole = static_cast<float>(static_cast<std::int32_t>(x));
    return std::copysign(x - whole, x);
}

// roundf without the call: halves away from zero, the sign of x kept on a zero result.
inline float roundHalfAway(float x) noexcept
{
    if (!(std::fabs(x) < 8388608.0f))
        return x; // integral already, or not finite
    const float whole = static_cast<float>(static_cast<std::int32_t>(x));
    const float part = x - whole; // exact
    float r = whole;
    if (part >= 0.5f)
        r = whole + 1.0f;
    else if (part <= -0.5f)
        r = whole - 1.0f;
    return std::copysign(r, x);
}

// Quantize's step count 2^e (e from 16 at u = 0 to 1 at u = 1), the power in double and
// truncated. An amount far below 0 (2^76 at -4) would overflow the conversion: the count
// saturates at the largest int64 instead, as does a NaN power.
inline float quantizeSteps(float u) noexcept
{
    const float exponent = (1.0f - u) * 15.0f + 1.0f;
    const double power = std::exp2(static_cast<double>(exponent));
    const std::int64_t count = power < 9223372036854775808.0 ? static_cast<std::int64_t>(power)
                                                             : std::numeric_limits<std::int64_t>::max();
    return static_cast<float>(count);
}

// The phase on its step, 0.00001 below it; a step count of 0 (u above 1 + 1/15) makes the
// quotient NaN, which the limit turns into 0.
inline float quantizePhase(float t, float steps) noexcept
{
    const float n = roundHalfAway(t * steps);
    const float q = n / steps + (-0.00001f);
    return q >= 0.0f ? q : 0.0f;
}

// (asin(x) - x) / x^3 as a polynomial P in z = x^2 on [0, 0.25]: a degree-4 fit that minimises
// the relative error of x + x^3 P(z), at most 5.0e-9. Both branches of the arcsine below evaluate
// it, the root branch with the coefficients doubled.
inline constexpr double kArcsineTail[5] = {0.16666753928079547, 0.07495241766279569, 0.04547709926759519,
                                           0.024147599240118806, 0.04221856950628743};

// The single-precision arcsine of y = h + h, inline: below |y| = 0.5 as y + y^3 P(y^2) in
// single precision, whose added term is under a twentieth of y; above it through
// asin|y| = pi/2 - 2 asin(sqrt((1 - |y|) / 2)) in double, where (1 - |y|) / 2 = 0.5 - |h| is exact
// (|h| lies in [0.25, 0.5] there). Within one unit in the last place of the correctly rounded
// arcsine for every float, equal to it for all but about 1 in 650 of them. The library call cost
// the Bend shapes a quarter of a voice's time, most of it latency: each sample's read waits for
// its shape; the short fit and the single-precision series leave either branch about ten
// instructions shorter than a degree-6 fit in double. Every step of the series is odd in y and
// rounds symmetrically, and the root branch takes y's sign in single precision: -0 stays -0;
// |y| above 1, infinities and NaN give NaN (the root of a negative value).
inline float arcsineOfHalves(float y, float h) noexcept
{
    constexpr const double* c = kArcsineTail;
    const float m = std::fabs(h);
    if (m < 0.25f) {
        const float z = y * y;
        const float p = (((float(c[4]) * z + float(c[3])) * z + float(c[2])) * z + float(c[1])) * z + float(c[0]);
        return y + (y * z) * p;
    }
    const double z = static_cast<double>(0.5f - m);
    // The packed root of (z, 0): no merge into a register's upper half.
    const double x = _mm_cvtsd_f64(_mm_sqrt_pd(_mm_set_sd(z)));
    const double q = (((((2.0 * c[4]) * z + 2.0 * c[3]) * z + 2.0 * c[2]) * z + 2.0 * c[1]) * z + 2.0 * c[0]) * z + 2.0;
    return std::copysign(static_cast<float>(1.5707963267948966 - x * q), y);
}

// The arcsine of any y; y * 0.5 is exact wherever the root branch uses it, and below 0.25 in
// magnitude exactly where y is below 0.5.
inline float arcsine(float y) noexcept { return arcsineOfHalves(y, y * 0.5f); }

// (sin(x) - x) / x^3 as a polynomial P in z = x^2 on [0, (pi/2)^2]: a degree-4 fit that minimises
// the relative error of x + x^3 P(z), at most 3.7e-11.
inline constexpr double kSineTail[5] = {-0.1666666666298255, 0.0083333322817787075, -0.00019840992978198576,
                                        2.7530824873250711e-06, -2.3972716988802909e-08};

// The single-precision cosine of q times Scale (1 or 0.5), inline for |q| up to the float nearest
// pi, which covers every argument a phase in [0, 1] forms: sin(pi/2 - |q|) in double, where the
// difference carries q whole and the constant's error (6e-17) stays below 2e-9 of the smallest
// result (4.4e-8, at the float nearest pi/2). Within one unit in the last place of the correctly
// rounded cosine, as is the library's, and so at most a unit from the library's. With the library
// call Bend + at Best ran 3 to 4 % slower beside Linear. Beyond pi, infinities and NaN go to the
// library. The half is taken on the difference
// (pi/4 - |q|/2 is exactly half of it): as the results are at least 4.4e-8, far above the
// subnormals, this gives the halved cosine to the bit, one step shorter.
// Unit: q is known to lie in [0, pi] (pi times a phase in [0, 1]), where the magnitude and the
// library's range are the identity and never taken, so the same bits come without them.
template <int Scale2, bool Unit = false>
inline float scaledCosine(float q) noexcept
{
    static_assert(Scale2 == 2 || Scale2 == 1, "Scale2 is twice the scale");
    constexpr const double* c = kSineTail;
    constexpr double s = Scale2 == 2 ? 1.0 : 0.5;
    float m = q;
    if constexpr (!Unit) {
        m = std::fabs(q);
        if (!(m <= kPi))
            return Scale2 == 2 ? std::cos(q) : std::cos(q) * 0.5f;
    }
    const double x = 1.5707963267948966 - static_cast<double>(m);
    const double scaled = 1.5707963267948966 * s - static_cast<double>(m) * s;
    // sin(x) = x (1 + z P(z)), in pairs of terms: the pairs and the powers of z run side by side
    // instead of one step after another.
    const double z = x * x;
    const double z2 = z * z;
    const double low = c[0] * z + 1.0;
    const double mid = c[2] * z + c[1];
    const double high = c[4] * z + c[3];
    const double ratio = (mid * z2 + low) + (high * z2) * z2;
    return static_cast<float>(scaled * ratio);
}
inline float cosine(float q) noexcept { return scaledCosine<2>(q); }

inline float raisedCosine(float t) noexcept { return 1.0f - cosine(kPi * t); }

// raisedCosine(t) * 0.5 to the bit, as 0.5 - cos / 2: halving 1 - c moves no rounding, as it is 0
// or at least 2^-24.
template <bool Unit = false>
inline float halfRaisedCosine(float t) noexcept
{
    return 0.5f - scaledCosine<1, Unit>(kPi * t);
}
inline float arcSine(float t) noexcept
{
    const float h = t + (-0.5f);
    return arcsineOfHalves(h + h, h) * kTwoOverPi + 1.0f;
}

// arcSine(t) * 0.5 to the bit, one step shorter: halving the product and the 1 moves no rounding,
// as the product is 0 or at least 2^-26 in magnitude, far above the subnormals.
inline float halfArcSine(float t) noexcept
{
    const float h = t + (-0.5f);
    return arcsineOfHalves(h + h, h) * (kTwoOverPi * 0.5f) + 0.5f;
}

// Bend -+ below an amount of 0.5 (the raised cosine) and from 0.5 on (the arcsine), each with
// its own blend weight |2 (u - 0.5)|. As 2 (u - 0.5) rounds like 2u - 1, where 2u is exact, the
// weight is 1 - 2u below 0.5 and |2u - 1| from it on, to the bit for every u, NaN included: one
// constant fewer, and no sign to clear on the cosine's side.
template <bool Unit = false>
inline float bendMinusPlusLow(float t, float u) noexcept
{
    return t + (halfRaisedCosine<Unit>(t) - t) * (1.0f - (u + u));
}
inline float bendMinusPlusHigh(float t, float u) noexcept
{
    return t + (halfArcSine(t) - t) * std::fabs((u + u) - 1.0f);
}

} // namespace warp_detail

// Mode-specialised warp of phase t by amount u; a mode outside 1..13 returns t.
// Forced inline: the kernels' shape would otherwise become a call per sample once its curves
// grow (Bend -+ with both inline curves did). Unit: t is known to lie in [0, 1], as in the
// kernels; the same bits, with the checks that only other phases need left out.
template <int Mode, bool Unit = false>
[[gnu::always_inline]] inline float phaseShape(float t, float u) noexcept
{
    using namespace warp_detail;
    if constexpr (Mode == Sync1 || Mode == Sync2 || Mode == Sync3) {
        const float f = u * u * u * 15.0f + 1.0f;
        return fractionOf(f * t);
    } else if constexpr (Mode == BendPlus) {
        return t + (halfRaisedCosine<Unit>(t) - t) * u;
    } else if constexpr (Mode == BendMinus) {
        return t + (halfArcSine(t) - t) * u;
    } else if constexpr (Mode == BendMinusPlus) {
        // Each curve with a blend of its own: no value waits to merge the two branches.
        if (u < 0.5f)
            return bendMinusPlusLow<Unit>(t, u);
        return bendMinusPlusHigh(t, u);
    } else if constexpr (Mode == PWM) {
        // The cycle plays within the pulse width, compressed; after it every read is at +0. The
        // gate is a compare mask ANDed with the shaped phase: no branch, and a NaN gives +0.
        const float width = u * -0.9375f + 1.0f;
        const __m128 q = _mm_set_ss(t / width);
        return _mm_cvtss_f32(_mm_and_ps(_mm_cmplt_ss(q, _mm_set_ss(1.0f)), q));
    } else if constexpr (Mode == AsymPlus) {
        const float v = 0.9f * u;
        const float half = 0.5f * v;
        const double split = 0.5 - static_cast<double>(half);
        if (split > static_cast<double>(t))
            return t / (1.0f - v);
        return (t - 1.0f) / (1.0f + v) + 1.0f;
    } else if constexpr (Mode == AsymMinus) {
        return asymmetric(t, 0.9f * u);
    } else if constexpr (Mode == AsymMinusPlus) {
        return asymmetric(t, 0.9f * (2.0f * (u - 0.5f)));
    } else if constexpr (Mode == Flip) {
        if (u < 0.5f)
            return t < 2.0f * u ? 1.0f - t : t;
        const double c = 2.0 * (static_cast<double>(u) - 0.5);
        return c > static_cast<double>(t) ? t : 1.0f - t;
    } else if constexpr (Mode == Mirror) {
        const float l = t > 0.5f ? 1.0f - t : t;
        const float v = (u + 0.1f) * 0.8182f;
        if (0.5f * v > l)
            return l / v;
        return (l - 0.500001f) / (1.0f - v) + 1.0f;
    } else if constexpr (Mode == Quantize) {
        return quantizePhase(t, quantizeSteps(u));
    } else {
        (void)u;
        return t;
    }
}

// [audio] [control] The warped phase for any mode value.
float phaseShapping(float t, WarpMode mode, float u) noexcept;

} // namespace ov::moldari::dsp::wavetable

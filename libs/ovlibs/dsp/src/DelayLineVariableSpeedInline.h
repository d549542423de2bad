#pragma once
// The speed line's per-frame steps, inline: the line's own entry points and the delay units'
// frames both expand them, so a unit's frame moves, fills and reads its two lines without calls.

#include "dsp/CubicInterpolation.h"
#include "dsp/DelayLineVariableSpeed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace OV::DSP {

namespace DelayLineVariableSpeedDetail {
// Positions filtered per read at most: a read head jumping further filters only the last ones.
constexpr std::int32_t kMaxFilteredPerRead = 15;
constexpr double kMaxIncrement = 1073741824.0;

// Whole parts of the head positions without the library call that std::floor and std::trunc are
// on the SSE2 baseline (no rounding instruction there): below 2^52 in magnitude the conversion to
// an integer truncates exactly, and a negative fraction steps down once for the floor. The line's
// positions stay far inside that range; anything else takes the library. A -0 result may come
// out as +0, which no caller tells apart.
inline double truncated(double x) noexcept
{
    if (!(std::fabs(x) < 4503599627370496.0))
        return std::trunc(x);
    return static_cast<double>(static_cast<std::int64_t>(x));
}

inline double floored(double x) noexcept
{
    if (!(std::fabs(x) < 4503599627370496.0))
        return std::floor(x);
    const double t = static_cast<double>(static_cast<std::int64_t>(x));
    return t > x ? t - 1.0 : t;
}
} // namespace DelayLineVariableSpeedDetail

[[gnu::always_inline]] inline void DelayLineVariableSpeed::advanceInline(double inc) noexcept
{
    // Owners move the head by at most a few dozen positions; a non-finite increment stops it and
    // an absurd one is bounded so that the positions stay representable.
    if (!std::isfinite(inc))
        inc = 0.0;
    inc = std::clamp(inc, -DelayLineVariableSpeedDetail::kMaxIncrement, DelayLineVariableSpeedDetail::kMaxIncrement);
    previousIntegerPosition = integerPosition;
    previousFraction = fraction;
    increment = inc;
    const double p = position + inc;
    // Rounded down, which is truncation for every position a forward-moving head reaches, and keeps
    // the fraction in 0 ... 1 if a head ever moves back past 0.
    const double whole = DelayLineVariableSpeedDetail::floored(p);
    const auto n = static_cast<std::int64_t>(whole);
    steps = static_cast<std::int32_t>(std::clamp<std::int64_t>(n - previousIntegerPosition, INT32_MIN, INT32_MAX));
    fraction = p - whole;
    integerPosition = static_cast<std::int32_t>(n & mask);
    position = static_cast<double>(integerPosition) + fraction;
    incrementHistory[2] = incrementHistory[1];
    incrementHistory[1] = incrementHistory[0];
    incrementHistory[0] = inc;
}

[[gnu::always_inline]] inline void DelayLineVariableSpeed::writeInline(float x) noexcept
{
    inputHistory[2] = inputHistory[1];
    inputHistory[1] = inputHistory[0];
    inputHistory[0] = x;
    if (steps <= 0 || !usable())
        return;
    const float y0 = inputHistory[0], y1 = inputHistory[1], y2 = inputHistory[2];
    // y0 at t = 0 (the write head), y1 at t = -E, y2 at t = F, in line positions.
    const float e = static_cast<float>(incrementHistory[0]);
    const float f = -e - static_cast<float>(incrementHistory[1]);
    const float d0 = -e * f;
    const float d1 = (-e - f) * -e;
    const float d2 = (e + f) * f;
    float a2, a1;
    if (d0 != 0.0f && d1 != 0.0f && d2 != 0.0f) {
        const float c0 = y0 / d0;
        const float c1 = y1 / d1;
        const float c2 = y2 / d2;
        a2 = c0 + c1 + c2;
        a1 = (e - f) * c0 - f * c1 + e * c2;
    } else {
        // Two of the three inputs at one time (an increment of 0 before this one): no parabola
        // through them, the line through y0 and y1 instead, or y0 held.
        a2 = 0.0f;
        a1 = e != 0.0f ? (y0 - y1) / e : 0.0f;
    }
    // Crossing more positions than the buffer holds rewrites the same ones: only the last pass
    // stays, so only it is written.
    const std::int32_t length = mask + 1;
    const std::int32_t first = steps > length ? steps - length : 0;
    const float frac = static_cast<float>(fraction);
    float* b = buffer.data();
    for (std::int32_t j = first; j < steps; ++j) {
        const float s = frac + static_cast<float>(j);
        b[(integerPosition - j) & mask] = y0 - (a1 - a2 * s) * s; // P(-s)
    }
}

// Inline into the reads: each line reads once a frame, and the call's register saves cost
// about a tenth of the read.
[[gnu::always_inline]] inline double DelayLineVariableSpeed::prepareRead(double distance) noexcept
{
    if (!std::isfinite(distance))
        distance = 0.0;
    const double length = static_cast<double>(mask) + 1.0;
    double b = position - distance;
    if (b < 0.0)
        b += length;
    // A distance beyond the length or ahead of the write head: still inside the buffer.
    if (!(b >= 0.0 && b < length)) {
        b = std::fmod(b, length);
        if (b < 0.0)
            b += length;
        if (!(b >= 0.0 && b < length))
            b = 0.0;
    }
    // How far the read head moved since the last read; faster than one position per sample lowers
    // the filter's cutoff in proportion, down to a fifth of the Nyquist frequency.
    const double h = previousDistance - distance + increment;
    double m = 1.0 / std::fabs(h);
    if (!(m < 1.0))
        m = 1.0;
    else if (m < 0.2)
        m = 0.2;
    // Damping and factor are fixed at construction, so the same frequency gives the same
    // coefficients: at a steady speed (nearly every read) the design is skipped.
    if (const float x = static_cast<float>(m); !(x == antiAliasFilter.x))
        antiAliasFilter.setFrequency(x);

    const auto bi = static_cast<std::int32_t>(b);
    const double w = DelayLineVariableSpeedDetail::truncated(previousReadPosition + h);
    if (w > static_cast<double>(previousReadIndex)) {
        const double entered = w - static_cast<double>(previousReadIndex);
        const auto n = static_cast<std::int32_t>(std::min(entered, static_cast<double>(DelayLineVariableSpeedDetail::kMaxFilteredPerRead)));
        // The filter's tick on local copies of its state: through the fields, every buffer store
        // could alias them, and each sample would wait for its state to come back from memory.
        // The same operations in the same order; the fields get the last sample's values.
        StateVariableFilter& f = antiAliasFilter;
        const float a1 = f.a1, a2 = f.a2, a3 = f.a3;
        float ic1 = f.ic1eq, ic2 = f.ic2eq;
        float input = f.input, error = f.error, band = f.bandOut, low = f.lowOut;
        float* buf = buffer.data();
        for (std::int32_t i = 3 - n; i <= 2; ++i) {
            float& s = buf[(bi + i) & mask];
            input = s;
            error = input - ic2;
            band = a2 * error + a1 * ic1;
            low = a3 * error + a2 * ic1 + ic2;
            ic1 = 2.0f * band - ic1;
            ic2 = 2.0f * low - ic2;
            s = low;
        }
        f.input = input;
        f.error = error;
        f.bandOut = band;
        f.lowOut = low;
        f.ic1eq = ic1;
        f.ic2eq = ic2;
    }
    previousDistance = distance;
    const std::int32_t readIndex = bi & mask;
    previousReadIndex = readIndex;
    previousReadPosition = static_cast<double>(readIndex) + static_cast<double>(static_cast<float>(b - bi));
    return b;
}

[[gnu::always_inline]] inline float DelayLineVariableSpeed::readCubicInline(double distance) noexcept
{
    if (!usable())
        return 0.0f;
    const double b = prepareRead(distance);
    const auto bi = static_cast<std::int32_t>(b);
    const float d = static_cast<float>(b - bi);
    const float* buf = buffer.data();
    return cubicInterp(buf[(bi - 1) & mask], buf[bi & mask], buf[(bi + 1) & mask], buf[(bi + 2) & mask], d);
}

} // namespace OV::DSP

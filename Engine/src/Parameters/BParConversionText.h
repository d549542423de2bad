#pragma once
// Helpers shared by the static value conversions of the property table: bounded printing into
// a caller's display buffer, reading typed numbers, and the range laws several classes share.
// Stateless; callable from any thread (the cleaning buffer of BString is the calling thread's).

#include "Core/BString.h"
#include "Engine/Model/BSoundObj.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ParConv {

// Every display text fits the caller's buffer: an extreme value prints a long number, never
// past the end.
[[gnu::format(printf, 2, 3)]] inline void print(char* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, BSoundObj::kDisplayTextSize, format, args);
    va_end(args);
}

inline void word(char* text, const char* w) { std::snprintf(text, BSoundObj::kDisplayTextSize, "%s", w); }

// The leading number of an already cleaned text, as atof reads it; 0 without one. A typed "nan"
// reads as 0 too, so that no conversion stores not-a-number from user input; infinities stay and
// the range laws clamp them.
inline double leadingNumber(const char* cleaned)
{
    const double v = std::strtod(cleaned, nullptr);
    return std::isnan(v) ? 0.0 : v;
}

// The leading number of a text after BString::MakeNumInputSafe.
inline double cleanNumber(const char* text) { return leadingNumber(BString::MakeNumInputSafe(text)); }

// Integer part (toward zero) with the value limited to lo..hi first, so that not-a-number and
// huge values cannot make the float-to-integer conversion undefined. Not-a-number gives lo.
inline int truncInt(double v, int lo, int hi)
{
    if (!(v >= lo))
        return lo;
    if (v > hi)
        return hi;
    return static_cast<int>(v);
}
inline int truncInt(double v)
{
    return truncInt(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// A core's inverse can leave its range to infinity (the logarithm of 0 Hz) or not-a-number; the
// typed value then reads as the nearer end of the unity range instead.
inline float finiteUnity(float u)
{
    if (std::isnan(u))
        return 0.0f;
    if (std::isinf(u))
        return u < 0.0f ? 0.0f : 1.0f;
    return u;
}

inline float clamp(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

// Linear unipolar range lo..hi.
inline float linearToUnity(float x, float offset, float span) { return clamp((x - offset) / span, 0.0f, 1.0f); }
inline float linearFromUnity(float u, float offset, float span)
{
    if (u < 0.0f)
        return offset;
    return offset + span * std::min(u, 1.0f);
}

// Linear bipolar range lo..hi on unity -1..1.
inline float bipolarToUnity(float x, float lo, float hi)
{
    return clamp(2.0f * (x - lo) / (hi - lo) - 1.0f, -1.0f, 1.0f);
}
inline float bipolarFromUnity(float u, float lo, float hi)
{
    return lo + (hi - lo) * (clamp(u, -1.0f, 1.0f) * 0.5f + 0.5f);
}

// Exponential range exp(a) - 2 .. exp(a + b) - 2; the offset of 2 keeps the curve usable down to
// 0. A value at or below -2 has no logarithm and reads as the bottom of the range.
inline float expToUnity(float x, float a, float b)
{
    const float shifted = x + 2.0f;
    if (!(shifted > 0.0f))
        return std::isnan(x) ? x : 0.0f;
    return clamp((std::log(shifted) - a) / b, 0.0f, 1.0f);
}
inline float expFromUnity(float u, float a, float b)
{
    if (u < 0.0f)
        return std::exp(a) - 2.0f;
    return std::exp(a + b * std::min(u, 1.0f)) - 2.0f;
}

} // namespace ParConv

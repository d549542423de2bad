#pragma once
// The speed line's per-frame steps, inline: the line's own entry points and the delay units'
// frames both expand them, so a unit's frame moves, fills and reads its two lines without calls.

#include "dsp/CubicInterpolation.h"
#include "dsp/DelayLineVariableSpeed.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

inline ParabolaSpan parabolaSpan(double increment, double previousIncrement) noexcept
{
    const float e = static_cast<float>(increment);
    const float f = -e - static_cast<float>(previousIncrement);
    const float d0 = -e * f, d1 = (-e - f) * -e, d2 = (e + f) * f;
    return ParabolaSpan{e, f, d0, d1, d2, d0 != 0.0f && d1 != 0.0f && d2 != 0.0f};
}

// The write parabola's coefficients P(t) = y0 + a1 t + a2 t^2 through the last three inputs. T is
// float, or a vector of floats (vector_size, such as __m128) that writes several lines in its
// lanes with each lane's operations the float form's.
template <class T>
[[gnu::always_inline]] inline void parabolaThrough(T y0, T y1, T y2, const ParabolaSpan& span, T& a1, T& a2) noexcept
{
    const float e = span.e, f = span.f;
    if (span.throughThree()) {
        const T c0 = y0 / span.d0;
        const T c1 = y1 / span.d1;
        const T c2 = y2 / span.d2;
        a2 = c0 + c1 + c2;
        a1 = (e - f) * c0 - f * c1 + e * c2;
    } else {
        // Two of the three inputs at one time (an increment of 0 before this one): no parabola
        // through them, the line through y0 and y1 instead, or y0 held.
        a2 = T{};
        a1 = e != 0.0f ? (y0 - y1) / e : T{};
    }
}

// P(-s), the value written s positions behind the write head.
template <class T>
[[gnu::always_inline]] inline T parabolaBehind(T y0, T a1, T a2, T s) noexcept
{
    return y0 - (a1 - a2 * s) * s;
}

// StateVariableFilter::tick on local values, in lanes like parabolaThrough: through the fields,
// every buffer store could alias them, and each sample would wait for its state to come back from
// memory. The same operations in the same order; returns the low-pass output.
template <class T>
[[gnu::always_inline]] inline T filterTick(T in, T a1, T a2, T a3, T& ic1, T& ic2, T& error, T& band, T& low) noexcept
{
    error = in - ic2;
    band = a2 * error + a1 * ic1;
    low = a3 * error + a2 * ic1 + ic2;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return low;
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
    float a1, a2;
    DelayLineVariableSpeedDetail::parabolaThrough(y0, y1, y2, writeSpan(), a1, a2);
    // Crossing more positions than the buffer holds rewrites the same ones: only the last pass
    // stays, so only it is written.
    const std::int32_t length = mask + 1;
    const std::int32_t first = steps > length ? steps - length : 0;
    const float frac = static_cast<float>(fraction);
    float* b = buffer.data();
    for (std::int32_t j = first; j < steps; ++j) {
        b[(integerPosition - j) & mask] =
            DelayLineVariableSpeedDetail::parabolaBehind(y0, a1, a2, frac + static_cast<float>(j));
    }
}

[[gnu::always_inline]] inline double DelayLineVariableSpeed::readPoint(double distance) const noexcept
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
    return b;
}

// Inline into the reads: each line reads once a frame, and the call's register saves cost
// about a tenth of the read.
[[gnu::always_inline]] inline DelayLineVariableSpeed::ReadStep DelayLineVariableSpeed::moveReadHead(double distance) noexcept
{
    if (!std::isfinite(distance))
        distance = 0.0;
    const double b = readPoint(distance);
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
    std::int32_t n = 0;
    if (w > static_cast<double>(previousReadIndex)) {
        const double entered = w - static_cast<double>(previousReadIndex);
        n = static_cast<std::int32_t>(std::min(entered, static_cast<double>(DelayLineVariableSpeedDetail::kMaxFilteredPerRead)));
    }
    previousDistance = distance;
    const std::int32_t readIndex = bi & mask;
    previousReadIndex = readIndex;
    previousReadPosition = static_cast<double>(readIndex) + static_cast<double>(static_cast<float>(b - bi));
    return {b, bi, n};
}

[[gnu::always_inline]] inline double DelayLineVariableSpeed::prepareRead(double distance) noexcept
{
    const ReadStep step = moveReadHead(distance);
    if (step.entered > 0) {
        // The fields get the last sample's values.
        StateVariableFilter& f = antiAliasFilter;
        const float a1 = f.a1, a2 = f.a2, a3 = f.a3;
        float ic1 = f.ic1eq, ic2 = f.ic2eq;
        float input = f.input, error = f.error, band = f.bandOut, low = f.lowOut;
        float* buf = buffer.data();
        for (std::int32_t i = 3 - step.entered; i <= 2; ++i) {
            float& s = buf[(step.whole + i) & mask];
            input = s;
            s = DelayLineVariableSpeedDetail::filterTick(input, a1, a2, a3, ic1, ic2, error, band, low);
        }
        f.input = input;
        f.error = error;
        f.bandOut = band;
        f.lowOut = low;
        f.ic1eq = ic1;
        f.ic2eq = ic2;
    }
    return step.b;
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

namespace DelayLineVariableSpeedDetail {
// Equal bits, as a bit to and with others without a branch: the same value in every later
// operation (a +0 and a -0, equal as numbers, may not stay alike; equal NaNs are).
inline unsigned same(double a, double b) noexcept
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
inline unsigned same(float a, float b) noexcept
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
inline unsigned same(std::int32_t a, std::int32_t b) noexcept
{
    return a == b;
}
inline unsigned same(std::int64_t a, std::int64_t b) noexcept
{
    return a == b;
}
} // namespace DelayLineVariableSpeedDetail

// Keyed by the increments' bits: the same bits give the same span in every operation.
[[gnu::always_inline]] inline const DelayLineVariableSpeedDetail::ParabolaSpan& DelayLineVariableSpeed::writeSpan() noexcept
{
    return writeSpanFor(incrementHistory[0], incrementHistory[1]);
}

[[gnu::always_inline]] inline const DelayLineVariableSpeedDetail::ParabolaSpan&
DelayLineVariableSpeed::writeSpanFor(double e, double previous) noexcept
{
    using DelayLineVariableSpeedDetail::same;
    if (!(same(e, spanKey[0]) & same(previous, spanKey[1]))) {
        span = DelayLineVariableSpeedDetail::parabolaSpan(e, previous);
        spanKey[0] = e;
        spanKey[1] = previous;
    }
    return span;
}

[[gnu::always_inline]] inline bool DelayLineVariableSpeed::readsInStepWith(const DelayLineVariableSpeed& o) const noexcept
{
    using DelayLineVariableSpeedDetail::same;
    const StateVariableFilter& f = antiAliasFilter;
    const StateVariableFilter& g = o.antiAliasFilter;
    // Every field a read, an advance and the write after them take, or-ed without a branch each.
    const auto size = [](const DelayLineVariableSpeed& l) { return static_cast<std::int64_t>(l.buffer.size()); };
    return (same(interpolation, o.interpolation) & same(mask, o.mask) & same(size(*this), size(o)) &
            same(position, o.position) & same(integerPosition, o.integerPosition) & same(fraction, o.fraction) &
            same(previousDistance, o.previousDistance) & same(increment, o.increment) &
            same(previousReadPosition, o.previousReadPosition) & same(previousReadIndex, o.previousReadIndex) &
            same(incrementHistory[0], o.incrementHistory[0]) & same(incrementHistory[1], o.incrementHistory[1]) &
            same(f.x, g.x) & same(f.a1, g.a1) & same(f.a2, g.a2) & same(f.a3, g.a3) & same(f.damp, g.damp) &
            same(f.factor, g.factor)) != 0u;
}

[[gnu::always_inline]] inline bool DelayLineVariableSpeed::writesInStepWith(const DelayLineVariableSpeed& o) const noexcept
{
    using DelayLineVariableSpeedDetail::same;
    const auto size = [](const DelayLineVariableSpeed& l) { return static_cast<std::int64_t>(l.buffer.size()); };
    return (same(mask, o.mask) & same(size(*this), size(o)) & same(steps, o.steps) &
            same(integerPosition, o.integerPosition) & same(fraction, o.fraction) &
            same(incrementHistory[0], o.incrementHistory[0]) & same(incrementHistory[1], o.incrementHistory[1])) != 0u;
}

[[gnu::always_inline]] inline void DelayLineVariableSpeed::copyAdvanceTo(DelayLineVariableSpeed& o) const noexcept
{
    o.previousIntegerPosition = previousIntegerPosition;
    o.previousFraction = previousFraction;
    o.increment = increment;
    o.steps = steps;
    o.fraction = fraction;
    o.integerPosition = integerPosition;
    o.position = position;
    o.incrementHistory[2] = incrementHistory[2];
    o.incrementHistory[1] = incrementHistory[1];
    o.incrementHistory[0] = incrementHistory[0];
}

[[gnu::always_inline]] inline void DelayLineVariableSpeed::advancePairInline(DelayLineVariableSpeed& o, double inc) noexcept
{
    advanceInline(inc);
    // Every field the advance sets is a function of fields the lines share.
    copyAdvanceTo(o);
}

#if defined(__SSE2__)
namespace DelayLineVariableSpeedDetail {
// Two samples in lanes 0 and 1 (the others 0), and back.
inline __m128 pairOf(float a, float b) noexcept
{
    return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b));
}
inline float second(__m128 v) noexcept
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}
} // namespace DelayLineVariableSpeedDetail
#endif

[[gnu::always_inline]] inline void DelayLineVariableSpeed::readCubicPairInline(DelayLineVariableSpeed& o, double distance,
                                                                              float& mine, float& theirs) noexcept
{
    readCubicPairWithWrite(o, distance, mine, theirs, [] {});
}

template <class Write>
[[gnu::always_inline]] inline void DelayLineVariableSpeed::readCubicPairWithWrite(DelayLineVariableSpeed& o, double distance,
                                                                                 float& mine, float& theirs,
                                                                                 Write&& write) noexcept
{
#if defined(__SSE2__)
    using DelayLineVariableSpeedDetail::pairOf;
    using DelayLineVariableSpeedDetail::second;
    if (!usable()) {
        write();
        mine = theirs = 0.0f;
        return;
    }
    const ReadStep step = moveReadHead(distance);
    // The read touches whole - 12 ... whole + 2 at most, the write the positions its last advance
    // crossed, reach of them ending at the write head (the same head on both lines, as the read is
    // in step). Apart, the order of the two changes no sample.
    const std::int32_t reach = std::max(steps, o.steps);
    const std::int32_t gap = (integerPosition - (step.whole + 2)) & mask;
    const bool apart = reach <= gap && gap <= mask - (DelayLineVariableSpeedDetail::kMaxFilteredPerRead + 1);
    if (!apart)
        write();
    o.previousDistance = previousDistance;
    o.previousReadIndex = previousReadIndex;
    o.previousReadPosition = previousReadPosition;
    StateVariableFilter& f = antiAliasFilter;
    StateVariableFilter& g = o.antiAliasFilter;
    g.x = f.x;
    g.g = f.g;
    g.a1 = f.a1;
    g.a2 = f.a2;
    g.a3 = f.a3;
    float* bufA = buffer.data();
    float* bufB = o.buffer.data();
    if (step.entered > 0) {
        // The filtering of prepareRead on both lines, lane 0 this line's.
        const __m128 a1 = _mm_set1_ps(f.a1), a2 = _mm_set1_ps(f.a2), a3 = _mm_set1_ps(f.a3);
        __m128 ic1 = pairOf(f.ic1eq, g.ic1eq), ic2 = pairOf(f.ic2eq, g.ic2eq);
        __m128 input = pairOf(f.input, g.input), error = pairOf(f.error, g.error);
        __m128 band = pairOf(f.bandOut, g.bandOut), low = pairOf(f.lowOut, g.lowOut);
        for (std::int32_t i = 3 - step.entered; i <= 2; ++i) {
            const std::int32_t k = (step.whole + i) & mask;
            input = pairOf(bufA[k], bufB[k]);
            DelayLineVariableSpeedDetail::filterTick(input, a1, a2, a3, ic1, ic2, error, band, low);
            bufA[k] = _mm_cvtss_f32(low);
            bufB[k] = second(low);
        }
        f.input = _mm_cvtss_f32(input);
        g.input = second(input);
        f.error = _mm_cvtss_f32(error);
        g.error = second(error);
        f.bandOut = _mm_cvtss_f32(band);
        g.bandOut = second(band);
        f.lowOut = _mm_cvtss_f32(low);
        g.lowOut = second(low);
        f.ic1eq = _mm_cvtss_f32(ic1);
        g.ic1eq = second(ic1);
        f.ic2eq = _mm_cvtss_f32(ic2);
        g.ic2eq = second(ic2);
    }
    // The cubic read on both lines.
    const std::int32_t bi = step.whole;
    const __m128 d = _mm_set1_ps(static_cast<float>(step.b - bi));
    const std::int32_t km1 = (bi - 1) & mask, k0 = bi & mask, k1 = (bi + 1) & mask, k2 = (bi + 2) & mask;
    const __m128 ym1 = pairOf(bufA[km1], bufB[km1]);
    const __m128 y0 = pairOf(bufA[k0], bufB[k0]);
    const __m128 y1 = pairOf(bufA[k1], bufB[k1]);
    const __m128 y2 = pairOf(bufA[k2], bufB[k2]);
    const __m128 r = cubicInterp(ym1, y0, y1, y2, d);
    mine = _mm_cvtss_f32(r);
    theirs = second(r);
    if (apart)
        write();
#else
    write();
    mine = readCubicInline(distance);
    theirs = o.readCubicInline(distance);
#endif
}

[[gnu::always_inline]] inline void DelayLineVariableSpeed::writePairInline(DelayLineVariableSpeed& o, float x,
                                                                          float xOther) noexcept
{
#if defined(__SSE2__)
    writePairAt(o, x, xOther, writeHead());
#else
    writeInline(x);
    o.writeInline(xOther);
#endif
}

[[gnu::always_inline]] inline void DelayLineVariableSpeed::writePairAt(DelayLineVariableSpeed& o, float x, float xOther,
                                                                      const WriteHead& head) noexcept
{
    inputHistory[2] = inputHistory[1];
    inputHistory[1] = inputHistory[0];
    inputHistory[0] = x;
    o.inputHistory[2] = o.inputHistory[1];
    o.inputHistory[1] = o.inputHistory[0];
    o.inputHistory[0] = xOther;
    if (head.steps <= 0 || !usable())
        return;
    const auto& span = writeSpanFor(head.increments[0], head.increments[1]);
    const std::int32_t length = mask + 1;
    const std::int32_t first = head.steps > length ? head.steps - length : 0;
    const float frac = static_cast<float>(head.fraction);
    float* bufA = buffer.data();
    float* bufB = o.buffer.data();
#if defined(__SSE2__)
    using DelayLineVariableSpeedDetail::pairOf;
    using DelayLineVariableSpeedDetail::second;
    using DelayLineVariableSpeedDetail::parabolaBehind;
    using DelayLineVariableSpeedDetail::parabolaThrough;
    // writeInline's parabola on both lines, lane 0 this line's.
    const __m128 y0 = pairOf(inputHistory[0], o.inputHistory[0]);
    const __m128 y1 = pairOf(inputHistory[1], o.inputHistory[1]);
    const __m128 y2 = pairOf(inputHistory[2], o.inputHistory[2]);
    __m128 a1, a2;
    parabolaThrough(y0, y1, y2, span, a1, a2);
    for (std::int32_t j = first; j < head.steps; ++j) {
        const __m128 v = parabolaBehind(y0, a1, a2, _mm_set1_ps(frac + static_cast<float>(j)));
        const std::int32_t k = (head.integerPosition - j) & mask;
        bufA[k] = _mm_cvtss_f32(v);
        bufB[k] = second(v);
    }
#else
    using DelayLineVariableSpeedDetail::parabolaBehind;
    using DelayLineVariableSpeedDetail::parabolaThrough;
    const DelayLineVariableSpeed* lines[2] = {this, &o};
    float* bufs[2] = {bufA, bufB};
    for (int c = 0; c < 2; ++c) {
        const float* h = lines[c]->inputHistory;
        float a1, a2;
        parabolaThrough(h[0], h[1], h[2], span, a1, a2);
        for (std::int32_t j = first; j < head.steps; ++j)
            bufs[c][(head.integerPosition - j) & mask] = parabolaBehind(h[0], a1, a2, frac + static_cast<float>(j));
    }
#endif
}

#if defined(__SSE2__)
namespace DelayLineVariableSpeedDetail {
// Two lines' per-line state in lanes 0 and 1: the read-side filters' and the write parabola's
// inputs (y0 newest); read, a pair read's result.
struct PairLanes {
    __m128 ic1, ic2, input, error, band, low;
    __m128 y0, y1, y2;
    __m128 read;
};
} // namespace DelayLineVariableSpeedDetail

template <class Lanes>
[[gnu::always_inline]] inline bool DelayLineVariableSpeed::holdPair(const DelayLineVariableSpeed& o,
                                                                    Lanes& lanes) const noexcept
{
    using DelayLineVariableSpeedDetail::pairOf;
    const StateVariableFilter& f = antiAliasFilter;
    const StateVariableFilter& g = o.antiAliasFilter;
    lanes.ic1 = pairOf(f.ic1eq, g.ic1eq);
    lanes.ic2 = pairOf(f.ic2eq, g.ic2eq);
    lanes.input = pairOf(f.input, g.input);
    lanes.error = pairOf(f.error, g.error);
    lanes.band = pairOf(f.bandOut, g.bandOut);
    lanes.low = pairOf(f.lowOut, g.lowOut);
    lanes.y0 = pairOf(inputHistory[0], o.inputHistory[0]);
    lanes.y1 = pairOf(inputHistory[1], o.inputHistory[1]);
    lanes.y2 = pairOf(inputHistory[2], o.inputHistory[2]);
    lanes.read = _mm_setzero_ps();
    return usable();
}

template <class Lanes, class V>
[[gnu::always_inline]] inline void DelayLineVariableSpeed::writePairHeld(DelayLineVariableSpeed& o, V x,
                                                                         const WriteHead& head, Lanes& lanes) noexcept
{
    using DelayLineVariableSpeedDetail::parabolaBehind;
    using DelayLineVariableSpeedDetail::parabolaThrough;
    lanes.y2 = lanes.y1;
    lanes.y1 = lanes.y0;
    lanes.y0 = x;
    if (head.steps <= 0)
        return;
    __m128 a1, a2;
    parabolaThrough(lanes.y0, lanes.y1, lanes.y2, writeSpanFor(head.increments[0], head.increments[1]), a1, a2);
    const std::int32_t length = mask + 1;
    const std::int32_t first = head.steps > length ? head.steps - length : 0;
    const float frac = static_cast<float>(head.fraction);
    float* bufA = buffer.data();
    float* bufB = o.buffer.data();
    for (std::int32_t j = first; j < head.steps; ++j) {
        const __m128 v = parabolaBehind(lanes.y0, a1, a2, _mm_set1_ps(frac + static_cast<float>(j)));
        const std::int32_t k = (head.integerPosition - j) & mask;
        bufA[k] = _mm_cvtss_f32(v);
        bufB[k] = DelayLineVariableSpeedDetail::second(v);
    }
}

template <class Lanes>
[[gnu::always_inline]] inline void DelayLineVariableSpeed::releasePair(DelayLineVariableSpeed& o,
                                                                       const Lanes& lanes) noexcept
{
    using DelayLineVariableSpeedDetail::second;
    StateVariableFilter& f = antiAliasFilter;
    StateVariableFilter& g = o.antiAliasFilter;
    const auto put = [&f, &g](__m128 v, float StateVariableFilter::*field) {
        f.*field = _mm_cvtss_f32(v);
        g.*field = second(v);
    };
    put(lanes.ic1, &StateVariableFilter::ic1eq);
    put(lanes.ic2, &StateVariableFilter::ic2eq);
    put(lanes.input, &StateVariableFilter::input);
    put(lanes.error, &StateVariableFilter::error);
    put(lanes.band, &StateVariableFilter::bandOut);
    put(lanes.low, &StateVariableFilter::lowOut);
    g.x = f.x;
    g.g = f.g;
    g.a1 = f.a1;
    g.a2 = f.a2;
    g.a3 = f.a3;
    inputHistory[0] = _mm_cvtss_f32(lanes.y0);
    inputHistory[1] = _mm_cvtss_f32(lanes.y1);
    inputHistory[2] = _mm_cvtss_f32(lanes.y2);
    o.inputHistory[0] = second(lanes.y0);
    o.inputHistory[1] = second(lanes.y1);
    o.inputHistory[2] = second(lanes.y2);
    // The shared head, as the pair read and advance copy it.
    o.previousDistance = previousDistance;
    o.previousReadIndex = previousReadIndex;
    o.previousReadPosition = previousReadPosition;
    copyAdvanceTo(o);
}
#endif

} // namespace OV::DSP

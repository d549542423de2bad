#pragma once
// The table reads of the wavetable oscillator: a read phase turned into one value of a set of
// frames (the main tables or their quadrature partners), blended between the two mip-map levels
// of the level pair and the two frames of the frame pair, at one of four qualities: Lo-Fi (the
// stored sample at or below the read position), Medium (four-point Hermite), High and Best
// (windowed sinc, 8 and 16 taps, widened to filter what a fast read would alias).
// The kernel fills one mipMapReadIndeces per output sample (setFramePlaces, setReadPlaces) and
// hands it to the reads of its quality. Every operation is single precision, separate and in a
// fixed order (the sources build with -ffp-contract=off), so the four-lane forms give the same
// bits as the scalar ones.
// [audio] Everything here allocates nothing and takes no lock; the sinc reads write only the
// interpolator's scratch, which belongs to one oscillator.

#include "Engine/Machine/Wavetable/WavetableLevels.h"
#include "Engine/Machine/Wavetable/WindowedSinc.h"

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov::moldari::dsp::wavetable {

// The places of one output sample's reads: the frame pair and, per level of the level pair, the
// absolute index (element of a frame's array) of the sample at or below the read position, the
// fraction past it and the sinc ratio (half the level samples one phase increment spans).
struct mipMapReadIndeces {
    float frameFraction = 0.0f;
    std::uint64_t frameIndex = 0;
    std::uint64_t frameIndexNext = 0;
    std::uint64_t readIndex = 0;
    std::uint64_t readIndexNext = 0;
    float readFraction = 0.0f;
    float readFractionNext = 0.0f;
    float sincRatio = 0.0f;
    float sincRatioNext = 0.0f;
};

// The largest sinc ratio a read of level L is given: its widened window stays inside the frame's
// array (level 0 has no level before it, level 28 none after: there the 20 guard samples hold
// Best's window up to a ratio of about 2.4). Ratios that follow from the level choice stay below
// these: at most 2 on levels 0, 27 and 28, below 8/3 elsewhere.
inline constexpr std::array<float, kNumLevels> kMaxSincRatio = [] {
    std::array<float, kNumLevels> limit{};
    for (std::size_t i = 0; i < kNumLevels; ++i)
        limit[i] = i == 0 || i + 2 >= kNumLevels ? 2.25f : 8.0f / 3.0f;
    return limit;
}();

// [audio] The frame pair of a position over `frames` frames (at least one): A = trunc(x),
// B = min(A + 1, last), fraction x - A, with x = last * position. A position outside [0, 1]
// or NaN reads as the nearer end (NaN as 0), so the pair never leaves the frame list.
[[gnu::always_inline]] inline void setFramePlaces(mipMapReadIndeces& places, std::size_t frames,
                                                  float position) noexcept
{
    const std::uint64_t last = frames - 1;
    const float p = position > 0.0f ? (position < 1.0f ? position : 1.0f) : 0.0f;
    const float x = static_cast<float>(last) * p;
    const auto a = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
    places.frameIndex = a;
    places.frameIndexNext = a + 1 < last ? a + 1 : last;
    places.frameFraction = x - static_cast<float>(a);
}

// [audio] The level places of the read phase (in [0, 1]; outside or NaN it reads as the nearer
// end, NaN as 0) in both levels of the pair: index WTstartPos[L] + trunc(phase * WTsize[L]),
// the fraction past it and the ratio (WTsize[L] * phaseIncrement) * 0.5, limited by
// kMaxSincRatio. Levels of one size share the index and fraction.
[[gnu::always_inline]] inline void setReadPlaces(mipMapReadIndeces& places, float readPhase, std::uint64_t mipLevel,
                                                 std::uint64_t mipLevelNext, float phaseIncrement) noexcept
{
    const float p = readPhase > 0.0f ? (readPhase < 1.0f ? readPhase : 1.0f) : 0.0f;
    const float size = static_cast<float>(WTsize[mipLevel]);
    const float x = p * size;
    const auto i = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
    const float fraction = x - static_cast<float>(i);
    const float ratio = (size * phaseIncrement) * 0.5f;
    places.readIndex = WTstartPos[mipLevel] + i;
    places.readFraction = fraction;
    // A NaN ratio stays NaN: the sinc read takes it as unwidened.
    places.sincRatio = ratio > kMaxSincRatio[mipLevel] ? kMaxSincRatio[mipLevel] : ratio;
    if (WTsize[mipLevelNext] == WTsize[mipLevel]) {
        places.readIndexNext = WTstartPos[mipLevelNext] + i;
        places.readFractionNext = fraction;
        places.sincRatioNext = ratio > kMaxSincRatio[mipLevelNext] ? kMaxSincRatio[mipLevelNext] : ratio;
        return;
    }
    const float sizeNext = static_cast<float>(WTsize[mipLevelNext]);
    const float xNext = p * sizeNext;
    const auto iNext = static_cast<std::uint64_t>(static_cast<std::int64_t>(xNext));
    const float ratioNext = (phaseIncrement * sizeNext) * 0.5f;
    places.readIndexNext = WTstartPos[mipLevelNext] + iNext;
    places.readFractionNext = xNext - static_cast<float>(iNext);
    places.sincRatioNext = ratioNext > kMaxSincRatio[mipLevelNext] ? kMaxSincRatio[mipLevelNext] : ratioNext;
}

// [audio] x blended toward y by t: difference, times t, plus x.
[[gnu::always_inline]] inline float blend(float x, float y, float t) noexcept
{
    return x + t * (y - x);
}

// [audio] The frame pair's DC level, blended by the frame fraction alone.
[[gnu::always_inline]] inline float readFrameDC(const float* frameDC, const mipMapReadIndeces& places) noexcept
{
    return blend(frameDC[places.frameIndex], frameDC[places.frameIndexNext], places.frameFraction);
}

// [audio] Lo-Fi: the stored sample at each level's index, no interpolation between samples;
// levels blended by mipFraction, then frames by the frame fraction.
[[gnu::always_inline]] inline float readLoFi(const FrameList& table, const mipMapReadIndeces& places,
                                             float mipFraction) noexcept
{
    const float* a = table[places.frameIndex].data();
    const float* b = table[places.frameIndexNext].data();
    const float vA = blend(a[places.readIndex], a[places.readIndexNext], mipFraction);
    const float vB = blend(b[places.readIndex], b[places.readIndexNext], mipFraction);
    return blend(vA, vB, places.frameFraction);
}

// [audio] The four-point Hermite (Catmull-Rom) value between y[0] and y[1] at t, in this
// evaluation order.
[[gnu::always_inline]] inline float hermite(const float* y, float t) noexcept
{
    const float c = (y[1] - y[-1]) * 0.5f;
    const float v = y[0] - y[1];
    const float w = c + v;
    const float a = ((y[2] - y[0]) * 0.5f + w) + v;
    const float b = w + a;
    return ((a * t - b) * t + c) * t + y[0];
}

// [audio] Medium in plain scalar code: the reference of readMipMap.
[[gnu::always_inline]] inline float readMipMapScalar(const FrameList& table, const mipMapReadIndeces& places,
                                                     float mipFraction) noexcept
{
    const float* a = table[places.frameIndex].data();
    const float* b = table[places.frameIndexNext].data();
    const float hA = blend(hermite(a + places.readIndex, places.readFraction),
                           hermite(a + places.readIndexNext, places.readFractionNext), mipFraction);
    const float hB = blend(hermite(b + places.readIndex, places.readFraction),
                           hermite(b + places.readIndexNext, places.readFractionNext), mipFraction);
    return blend(hA, hB, places.frameFraction);
}

// [audio] Medium: the Hermite value of both frames in both levels, the four places as the four
// lanes of one vector (frames side by side, the levels above them); reads samples index - 1 to
// index + 2 of each place. Levels blended by mipFraction, then frames. No state, no branch.
[[gnu::always_inline]] inline float readMipMap(const FrameList& table, const mipMapReadIndeces& places,
                                               float mipFraction) noexcept
{
#if defined(__SSE2__)
    const float* a = table[places.frameIndex].data();
    const float* b = table[places.frameIndexNext].data();
    __m128 ym1 = _mm_loadu_ps(a + places.readIndex - 1);
    __m128 y0 = _mm_loadu_ps(b + places.readIndex - 1);
    __m128 y1 = _mm_loadu_ps(a + places.readIndexNext - 1);
    __m128 y2 = _mm_loadu_ps(b + places.readIndexNext - 1);
    _MM_TRANSPOSE4_PS(ym1, y0, y1, y2);
    const __m128 t = _mm_setr_ps(places.readFraction, places.readFraction, places.readFractionNext,
                                 places.readFractionNext);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 c = _mm_mul_ps(_mm_sub_ps(y1, ym1), half);
    const __m128 v = _mm_sub_ps(y0, y1);
    const __m128 w = _mm_add_ps(c, v);
    const __m128 k = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(y2, y0), half), w), v);
    const __m128 m = _mm_add_ps(w, k);
    const __m128 h =
        _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(k, t), m), t), c), t), y0);
    // Lanes 0 and 1 (frames A and B in the first level) toward lanes 2 and 3 (the second level).
    const __m128 levels =
        _mm_add_ps(h, _mm_mul_ps(_mm_set1_ps(mipFraction), _mm_sub_ps(_mm_movehl_ps(h, h), h)));
    const float hA = _mm_cvtss_f32(levels);
    const float hB = _mm_cvtss_f32(_mm_shuffle_ps(levels, levels, _MM_SHUFFLE(1, 1, 1, 1)));
    return blend(hA, hB, places.frameFraction);
#else
    return readMipMapScalar(table, places, mipFraction);
#endif
}

// The main and quadrature values of a sinc read.
struct SincValues {
    float main = 0.0f;
    float quadrature = 0.0f;
};

// Whether two sinc ratios give one weight build: equal, or neither above 1 (the read widens only
// by a ratio above 1; a NaN ratio reads unwidened).
[[gnu::always_inline]] inline bool sameWidening(float a, float b) noexcept
{
    const float wa = a > 1.0f ? a : 1.0f;
    const float wb = b > 1.0f ? b : 1.0f;
    return wa == wb;
}

#if defined(__SSE2__)
namespace sinc_detail {

// [audio] readSinc's blend: lanes of first and second are frames A and B of the main tables,
// then of the quadrature tables, in the first and the second level; blended over the levels by
// mipFraction, then over the frames.
template <bool Quadrature>
[[gnu::always_inline]] inline SincValues blendSincLanes(__m128 first, __m128 second, float mipFraction,
                                                        float frameFraction) noexcept
{
    SincValues result;
    const __m128 levels = _mm_add_ps(first, _mm_mul_ps(_mm_set1_ps(mipFraction), _mm_sub_ps(second, first)));
    // Frame A's values (main, quadrature) toward frame B's.
    const __m128 frameA = _mm_shuffle_ps(levels, levels, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 frameB = _mm_shuffle_ps(levels, levels, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 frames = _mm_add_ps(frameA, _mm_mul_ps(_mm_set1_ps(frameFraction), _mm_sub_ps(frameB, frameA)));
    result.main = _mm_cvtss_f32(frames);
    if constexpr (Quadrature)
        result.quadrature = _mm_cvtss_f32(_mm_shuffle_ps(frames, frames, _MM_SHUFFLE(1, 1, 1, 1)));
    return result;
}

} // namespace sinc_detail
#endif

// [audio] High or Best (by kernel): the windowed-sinc values of the main tables (and, with
// Quadrature, of the quadrature tables, whose `quadrature` argument is otherwise not read) in
// both frames and both levels, blended over the levels by mipFraction, then over the frames.
// The reads of one level share one weight build, and both levels share it when their fraction
// and widening are the same (levels of one size, and any two unwidened reads at one fraction);
// reads that share a build run as one pass.
template <bool Quadrature>
[[gnu::always_inline]] inline SincValues readSinc(WinSincInterpolator& interpolator, const WindowedSinc& kernel,
                                                  const FrameList& main, const FrameList& quadrature,
                                                  const mipMapReadIndeces& places, float mipFraction) noexcept
{
    const std::uint64_t i = places.readIndex;
    const std::uint64_t iNext = places.readIndexNext;
    const float* const a = main[places.frameIndex].data();
    const float* const b = main[places.frameIndexNext].data();
    // Ratios that do not widen (1 and below, or NaN) build the same weights, so levels of two sizes
    // share the build where their fractions meet, as PWM's reads at position 0 after the pulse do.
    const bool shared = places.readFractionNext == places.readFraction &&
                        sameWidening(places.sincRatioNext, places.sincRatio);
    SincValues result;
#if defined(__SSE2__)
    // Lanes of `first` and `second`: frames A and B of the main tables, then (with Quadrature) of
    // the quadrature tables, in the first and the second level.
    __m128 first;
    __m128 second;
    interpolator.prepareWS(kernel, places.sincRatio, places.readFraction);
    if constexpr (Quadrature) {
        const float* const qa = quadrature[places.frameIndex].data();
        const float* const qb = quadrature[places.frameIndexNext].data();
        if (shared) {
            const float* const at[8] = {a + i, b + i, a + iNext, b + iNext, qa + i, qb + i, qa + iNext, qb + iNext};
            __m128 v[2];
            interpolator.applyWSLanes<8>(at, v);
            first = _mm_movelh_ps(v[0], v[1]);
            second = _mm_movehl_ps(v[1], v[0]);
        } else {
            const float* const at[4] = {a + i, b + i, qa + i, qb + i};
            const float* const atNext[4] = {a + iNext, b + iNext, qa + iNext, qb + iNext};
            __m128 v[1];
            interpolator.applyWSLanes<4>(at, v);
            first = v[0];
            interpolator.prepareWS(kernel, places.sincRatioNext, places.readFractionNext);
            interpolator.applyWSLanes<4>(atNext, v);
            second = v[0];
        }
    } else {
        (void)quadrature;
        if (shared) {
            const float* const at[4] = {a + i, b + i, a + iNext, b + iNext};
            __m128 v[1];
            interpolator.applyWSLanes<4>(at, v);
            first = v[0];
            second = _mm_movehl_ps(v[0], v[0]);
        } else {
            const float* const at[2] = {a + i, b + i};
            const float* const atNext[2] = {a + iNext, b + iNext};
            __m128 v[1];
            interpolator.applyWSLanes<2>(at, v);
            first = v[0];
            interpolator.prepareWS(kernel, places.sincRatioNext, places.readFractionNext);
            interpolator.applyWSLanes<2>(atNext, v);
            second = v[0];
        }
    }
    result = sinc_detail::blendSincLanes<Quadrature>(first, second, mipFraction, places.frameFraction);
#else
    auto blendReads = [&](const float* x, const float* y) {
        interpolator.prepareWS(kernel, places.sincRatio, places.readFraction);
        const float x0 = interpolator.applyWS(i, x);
        const float y0 = interpolator.applyWS(i, y);
        if (!shared)
            interpolator.prepareWS(kernel, places.sincRatioNext, places.readFractionNext);
        const float x1 = interpolator.applyWS(iNext, x);
        const float y1 = interpolator.applyWS(iNext, y);
        return blend(blend(x0, x1, mipFraction), blend(y0, y1, mipFraction), places.frameFraction);
    };
    result.main = blendReads(a, b);
    if constexpr (Quadrature)
        result.quadrature =
            blendReads(quadrature[places.frameIndex].data(), quadrature[places.frameIndexNext].data());
    else
        (void)quadrature;
#endif
    return result;
}

// [audio] readSinc without the quadrature tables at two sets of places with one frame pair (two
// samples of one set of inputs): where each set's levels share their build and both sets widen
// alike, one paired build serves both; otherwise two readSinc calls. The same values either way.
[[gnu::always_inline]] inline void readSincTwice(WinSincInterpolator& interpolator, const WindowedSinc& kernel,
                                                 const FrameList& main, const mipMapReadIndeces& first,
                                                 const mipMapReadIndeces& second, float mipFraction,
                                                 float (&out)[2]) noexcept
{
#if defined(__SSE2__)
    auto shares = [](const mipMapReadIndeces& p) __attribute__((always_inline)) {
        return p.readFractionNext == p.readFraction && sameWidening(p.sincRatioNext, p.sincRatio);
    };
    if (shares(first) && shares(second) && WinSincInterpolator::pairable(first.sincRatio) &&
        WinSincInterpolator::pairable(second.sincRatio)) {
        interpolator.prepareWSPair(kernel, first.sincRatio, first.readFraction, second.sincRatio,
                                   second.readFraction);
        // Frames A and B in the first level, then in the second, as readSinc's shared reads.
        auto reads = [&main](const mipMapReadIndeces& p) __attribute__((always_inline)) {
            const float* const a = main[p.frameIndex].data();
            const float* const b = main[p.frameIndexNext].data();
            return std::array<const float*, 4>{a + p.readIndex, b + p.readIndex, a + p.readIndexNext,
                                               b + p.readIndexNext};
        };
        const std::array<const float*, 4> at0 = reads(first);
        const std::array<const float*, 4> at1 = reads(second);
        __m128 v0[1];
        __m128 v1[1];
        interpolator.applyWSLanes<4>({at0[0], at0[1], at0[2], at0[3]}, v0);
        interpolator.applyWSLanesSecond<4>({at1[0], at1[1], at1[2], at1[3]}, v1);
        out[0] = sinc_detail::blendSincLanes<false>(v0[0], _mm_movehl_ps(v0[0], v0[0]), mipFraction,
                                                    first.frameFraction)
                     .main;
        out[1] = sinc_detail::blendSincLanes<false>(v1[0], _mm_movehl_ps(v1[0], v1[0]), mipFraction,
                                                    second.frameFraction)
                     .main;
        return;
    }
#endif
    out[0] = readSinc<false>(interpolator, kernel, main, main, first, mipFraction).main;
    out[1] = readSinc<false>(interpolator, kernel, main, main, second, mipFraction).main;
}

} // namespace ov::moldari::dsp::wavetable

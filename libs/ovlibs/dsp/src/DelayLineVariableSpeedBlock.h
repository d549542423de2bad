#pragma once
// The speed line pair's head moves over a block of frames, worked out ahead of the block's reads
// and writes: the heads take nothing from the audio, so their double arithmetic runs on four
// frames at a time in AVX2 lanes, and the frames keep only the buffer work. Per frame the
// operations of moveReadHead, advanceInline and the write's head, so the same results.

#include "DelayLineVariableSpeedInline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace OV::DSP {

namespace DelayLineVariableSpeedDetail {
// A block's heads for up to N frames (a multiple of four). The owner fills increment[i + 1] and
// distance[i + 1] for frame i, up to a multiple of four frames; planPair the rest: per frame the
// read's whole part, fraction and positions entered, with the anti-alias coefficients it filters
// them with, and (index i) the write head before frame i's advance with its span's increments.
template <int N>
struct BlockHeads {
    static_assert(N % 4 == 0);
    alignas(32) double increment[N + 4];
    alignas(32) double distance[N + 4];
    alignas(32) std::int32_t whole[N];
    alignas(32) std::int32_t entered[N];
    alignas(32) float fraction[N];
    alignas(32) float a1[N], a2[N], a3[N];
    // Whether the coefficients change in the block; if not, only their first entries are set.
    bool designs;
    // Whether every frame's read and the positions it filters lie inside the line unwrapped, and
    // whether every frame's write is writePairPlanned's usual one.
    bool inside, plainWrites;
    alignas(32) float ratio[N];
    alignas(32) std::int32_t steps[N + 4];
    alignas(32) std::int32_t integerPosition[N + 4];
    alignas(32) double writeFraction[N + 4];
    alignas(32) double histories[N + 2];
    alignas(32) double position[N + 4];
    alignas(32) double readPosition[N + 4];
    alignas(32) std::int32_t readIndex[N + 4];

    DelayLineVariableSpeed::WriteHead writeHead(int i) const noexcept
    {
        return {steps[i], integerPosition[i], writeFraction[i], {histories[i + 1], histories[i]}};
    }
};
} // namespace DelayLineVariableSpeedDetail

template <class Heads>
__attribute__((target("avx2,fma"), always_inline)) inline int DelayLineVariableSpeed::planPair(int frames,
                                                                                              Heads& h) noexcept
{
    using DelayLineVariableSpeedDetail::kMaxFilteredPerRead;
    const int groups = (frames + 3) / 4;
    const double length = static_cast<double>(mask) + 1.0;
    // The one chain from frame to frame: for increments in 0 ... 64 (tested below) on a line
    // longer than 128, an advance leaves position = p or p - length exactly (p = position +
    // increment), the whole part and fraction that advanceInline adds.
    if (length < 128.0)
        return 0;
    double p = position;
    for (int i = 0; i < frames; ++i) {
        h.position[i] = p;
        const double next = p + h.increment[i + 1];
        p = next >= length ? next - length : next;
    }
    for (int i = frames; i < 4 * groups + 1; ++i)
        h.position[i] = p;
    h.increment[0] = increment;
    h.distance[0] = previousDistance;
    h.steps[0] = steps;
    h.integerPosition[0] = integerPosition;
    h.writeFraction[0] = fraction;
    h.readPosition[0] = previousReadPosition;
    h.readIndex[0] = previousReadIndex;

    // The read points, whole parts and fractions (readPoint and moveReadHead), the test of the
    // block's writes against them, and the advances.
    const __m256d vLength = _mm256_set1_pd(length);
    const __m256d zero = _mm256_setzero_pd();
    const __m128i vMask = _mm_set1_epi32(mask);
    const __m128i startHead = _mm_set1_epi32(integerPosition);
    const __m128i startSteps = _mm_set1_epi32(std::max(steps, 0));
    const __m128i limit = _mm_set1_epi32(mask - (kMaxFilteredPerRead + 1));
    int n = frames;
    int g = 0;
    int wrapped = 0;
    // writePairPlanned's test of the usual write, from frame 0's head on.
    int unusual = !(steps >= 1 && steps <= 4 && integerPosition >= 3);
    const __m128i lowest = _mm_set1_epi32(kMaxFilteredPerRead - 1), highest = _mm_set1_epi32(mask - 2);
    for (; g < groups && 4 * g < n; ++g) {
        const int j = 4 * g;
        const __m256d pos = _mm256_load_pd(h.position + j);
        const __m256d inc = _mm256_loadu_pd(h.increment + j + 1);
        const __m256d dist = _mm256_loadu_pd(h.distance + j + 1);
        // Finite distances that land inside the line after one wrap, or the frames take the
        // single forms.
        __m256d b = _mm256_sub_pd(pos, dist);
        b = _mm256_blendv_pd(b, _mm256_add_pd(b, vLength), _mm256_cmp_pd(b, zero, _CMP_LT_OQ));
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(b, zero, _CMP_GE_OQ), _mm256_cmp_pd(b, vLength, _CMP_LT_OQ));
        const __m256d finite = _mm256_cmp_pd(_mm256_sub_pd(dist, dist), zero, _CMP_EQ_OQ);
        const int usable = _mm256_movemask_pd(_mm256_and_pd(inside, finite));
        // Increments outside 0 ... 64 in frames of the block: the frames take the single forms.
        const int live = frames - j >= 4 ? 15 : (1 << (frames - j)) - 1;
        const __m256d inRange =
            _mm256_and_pd(_mm256_cmp_pd(inc, zero, _CMP_GE_OQ), _mm256_cmp_pd(inc, _mm256_set1_pd(64.0), _CMP_LE_OQ));
        if (~_mm256_movemask_pd(inRange) & live)
            return 0;
        const __m128i bi = _mm256_cvttpd_epi32(b);
        // readCubicPairPlanned's test of the unwrapped read.
        const __m128i wraps = _mm_or_si128(_mm_cmpgt_epi32(lowest, bi), _mm_cmpgt_epi32(bi, highest));
        wrapped |= _mm_movemask_ps(_mm_castsi128_ps(wraps)) & live;
        const __m128 frac = _mm256_cvtpd_ps(_mm256_sub_pd(b, _mm256_cvtepi32_pd(bi)));
        _mm_store_si128(reinterpret_cast<__m128i*>(h.whole + j), bi);
        _mm_store_ps(h.fraction + j, frac);
        const __m128i index = _mm_and_si128(bi, vMask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h.readIndex + j + 1), index);
        _mm256_storeu_pd(h.readPosition + j + 1, _mm256_add_pd(_mm256_cvtepi32_pd(index), _mm256_cvtps_pd(frac)));
        // The block's writes up to this frame's fill the positions that end at the write head:
        // this read, whole - 12 ... whole + 2 at most, stays clear of all of them (the test of
        // readCubicPairWithWrite, for every write so far). A block's write head moves a few
        // thousand positions at most, well inside a line (at least the rate long): the masked
        // distance it has moved does not wrap.
        const __m128i head = _mm256_cvttpd_epi32(pos);
        const __m128i reach = _mm_add_epi32(_mm_and_si128(_mm_sub_epi32(head, startHead), vMask), startSteps);
        const __m128i gap = _mm_and_si128(_mm_sub_epi32(head, _mm_add_epi32(bi, _mm_set1_epi32(2))), vMask);
        const __m128i meets = _mm_or_si128(_mm_cmpgt_epi32(reach, gap), _mm_cmpgt_epi32(gap, limit));
        const int clear = ~_mm_movemask_ps(_mm_castsi128_ps(meets)) & usable;
        if (clear != 15)
            n = std::min(n, j + std::countr_one(static_cast<unsigned>(clear)));
        // The advance: whole part, fraction and the positions crossed from the head before it.
        const __m256d next = _mm256_add_pd(pos, inc);
        const __m256d whole = _mm256_floor_pd(next);
        const __m128i wholeInt = _mm256_cvttpd_epi32(whole);
        _mm256_storeu_pd(h.writeFraction + j + 1, _mm256_sub_pd(next, whole));
        const __m128i crossed = _mm_sub_epi32(wholeInt, head), at = _mm_and_si128(wholeInt, vMask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h.steps + j + 1), crossed);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h.integerPosition + j + 1), at);
        const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(_mm_set1_epi32(1), crossed),
                                                      _mm_cmpgt_epi32(crossed, _mm_set1_epi32(4))),
                                         _mm_cmpgt_epi32(_mm_set1_epi32(3), at));
        unusual |= _mm_movemask_ps(_mm_castsi128_ps(odd)) & live;
    }
    if (n == 0)
        return 0;
    h.inside = wrapped == 0;
    h.plainWrites = unusual == 0;
    // The read head's moves: the speed ratio of each and the positions it entered.
    StateVariableFilter& f = antiAliasFilter;
    const __m128 x = _mm_set1_ps(f.x);
    int moved = 0;
    for (g = 0; 4 * g < n; ++g) {
        const int j = 4 * g;
        const __m256d dist = _mm256_loadu_pd(h.distance + j + 1);
        const __m256d hop = _mm256_add_pd(_mm256_sub_pd(_mm256_load_pd(h.distance + j), dist), _mm256_load_pd(h.increment + j));
        __m256d m = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_andnot_pd(_mm256_set1_pd(-0.0), hop));
        const __m256d below = _mm256_cmp_pd(m, _mm256_set1_pd(1.0), _CMP_LT_OQ);
        m = _mm256_blendv_pd(m, _mm256_set1_pd(0.2), _mm256_cmp_pd(m, _mm256_set1_pd(0.2), _CMP_LT_OQ));
        m = _mm256_blendv_pd(_mm256_set1_pd(1.0), m, below);
        const __m128 ratio = _mm256_cvtpd_ps(m);
        _mm_store_ps(h.ratio + j, ratio);
        const int live = n - j >= 4 ? 15 : (1 << (n - j)) - 1;
        moved |= ~_mm_movemask_ps(_mm_cmpeq_ps(ratio, x)) & live;
        const __m256d w = _mm256_round_pd(_mm256_add_pd(_mm256_load_pd(h.readPosition + j), hop),
                                          _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d last = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(h.readIndex + j)));
        const __m256d most = _mm256_set1_pd(static_cast<double>(kMaxFilteredPerRead));
        const __m256d e = _mm256_min_pd(most, _mm256_sub_pd(w, last));
        const __m256d entered = _mm256_blendv_pd(zero, e, _mm256_cmp_pd(w, last, _CMP_GT_OQ));
        _mm_store_si128(reinterpret_cast<__m128i*>(h.entered + j), _mm256_cvttpd_epi32(entered));
    }
    // The anti-alias designs: at a steady read speed (nearly every block) none, and every frame
    // takes the first one's coefficients.
    h.a1[0] = f.a1;
    h.a2[0] = f.a2;
    h.a3[0] = f.a3;
    h.designs = moved != 0;
    if (h.designs) {
        for (int i = 0; i < n; ++i) {
            if (!(h.ratio[i] == f.x))
                f.setFrequency(h.ratio[i]);
            h.a1[i] = f.a1;
            h.a2[i] = f.a2;
            h.a3[i] = f.a3;
        }
    }

    // This line's heads after the block's last frame (releasePair copies them to the other).
    h.histories[0] = incrementHistory[1];
    h.histories[1] = incrementHistory[0];
    std::copy_n(h.increment + 1, n, h.histories + 2);
    previousDistance = h.distance[n];
    previousReadIndex = h.readIndex[n];
    previousReadPosition = h.readPosition[n];
    previousIntegerPosition = h.integerPosition[n - 1];
    previousFraction = h.writeFraction[n - 1];
    increment = h.increment[n];
    steps = h.steps[n];
    fraction = h.writeFraction[n];
    integerPosition = h.integerPosition[n];
    position = h.position[n];
    incrementHistory[2] = h.histories[n - 1];
    incrementHistory[1] = h.histories[n];
    incrementHistory[0] = h.histories[n + 1];
    return n;
}

template <bool Steady, class Heads, class Lanes>
[[gnu::always_inline]] inline void DelayLineVariableSpeed::readCubicPairPlanned(DelayLineVariableSpeed& o, const Heads& h,
                                                                               int i, Lanes& lanes) noexcept
{
    using DelayLineVariableSpeedDetail::pairOf;
    float* bufA = buffer.data();
    float* bufB = o.buffer.data();
    const std::int32_t bi = h.whole[i];
    if (Steady || (bi >= DelayLineVariableSpeedDetail::kMaxFilteredPerRead && bi <= mask - 2)) {
        // Nearly every read: the positions it filters (from whole - 12) and reads (whole - 1 ...
        // whole + 2) lie inside the line, each at an offset from one index instead of masked on
        // its own. The pipeline's frame is short of registers here: about 2 % faster at 96 kHz,
        // 0.5 % at 44.1.
        float* atA = bufA + bi;
        float* atB = bufB + bi;
        // The read's pairs that this frame filters come from the filter's lanes rather than back
        // from the stores just made.
        const std::int32_t entered = h.entered[i];
        __m128 y0 = pairOf(atA[0], atB[0]), y1, y2;
        if (entered > 0) {
            const int c = !Steady && h.designs ? i : 0;
            const __m128 a1 = _mm_set1_ps(h.a1[c]), a2 = _mm_set1_ps(h.a2[c]), a3 = _mm_set1_ps(h.a3[c]);
            y2 = pairOf(atA[1], atB[1]);
            for (std::int32_t k = 3 - entered; k <= 2; ++k) {
                lanes.input = pairOf(atA[k], atB[k]);
                DelayLineVariableSpeedDetail::filterTick(lanes.input, a1, a2, a3, lanes.ic1, lanes.ic2, lanes.error,
                                                         lanes.band, lanes.low);
                atA[k] = _mm_cvtss_f32(lanes.low);
                atB[k] = DelayLineVariableSpeedDetail::second(lanes.low);
                if (k == 0)
                    y0 = lanes.low;
                if (k == 1)
                    y2 = lanes.low;
            }
            y1 = y2;
            y2 = lanes.low;
        } else {
            y1 = pairOf(atA[1], atB[1]);
            y2 = pairOf(atA[2], atB[2]);
        }
        lanes.read = cubicInterp(pairOf(atA[-1], atB[-1]), y0, y1, y2, _mm_set1_ps(h.fraction[i]));
        return;
    }
    if (const std::int32_t entered = h.entered[i]; entered > 0) {
        // The filtering of prepareRead on both lines, lane 0 this line's.
        const int c = !Steady && h.designs ? i : 0;
        const __m128 a1 = _mm_set1_ps(h.a1[c]), a2 = _mm_set1_ps(h.a2[c]), a3 = _mm_set1_ps(h.a3[c]);
        for (std::int32_t k = 3 - entered; k <= 2; ++k) {
            const std::int32_t at = (bi + k) & mask;
            lanes.input = pairOf(bufA[at], bufB[at]);
            DelayLineVariableSpeedDetail::filterTick(lanes.input, a1, a2, a3, lanes.ic1, lanes.ic2, lanes.error,
                                                     lanes.band, lanes.low);
            bufA[at] = _mm_cvtss_f32(lanes.low);
            bufB[at] = DelayLineVariableSpeedDetail::second(lanes.low);
        }
    }
    const __m128 d = _mm_set1_ps(h.fraction[i]);
    const std::int32_t km1 = (bi - 1) & mask, k0 = bi & mask, k1 = (bi + 1) & mask, k2 = (bi + 2) & mask;
    lanes.read = cubicInterp(pairOf(bufA[km1], bufB[km1]), pairOf(bufA[k0], bufB[k0]), pairOf(bufA[k1], bufB[k1]),
                             pairOf(bufA[k2], bufB[k2]), d);
}

template <bool Plain, class Lanes, class V>
__attribute__((target("avx2,fma"), always_inline)) inline void
DelayLineVariableSpeed::writePairPlanned(DelayLineVariableSpeed& o, V x, const WriteHead& head, Lanes& lanes) noexcept
{
    using DelayLineVariableSpeedDetail::parabolaThrough;
    const std::int32_t at = head.integerPosition - 3;
    if (!Plain && !(head.steps >= 1 && head.steps <= 4 && at >= 0)) {
        writePairHeld(o, x, head, lanes);
        return;
    }
    // The usual write: up to four positions that follow each other behind the head. Their
    // values on both lines in one register (lanes 2j and 2j + 1 the position j behind the head),
    // then into each line's four positions, those not crossed keeping theirs: a store each in
    // place of one a position and line.
    lanes.y2 = lanes.y1;
    lanes.y1 = lanes.y0;
    lanes.y0 = x;
    __m128 a1, a2;
    parabolaThrough(lanes.y0, lanes.y1, lanes.y2, writeSpanFor(head.increments[0], head.increments[1]), a1, a2);
    // The pairs in lanes 0 and 1 in all four pairs.
    const __m256 y0 = _mm256_castpd_ps(_mm256_broadcastsd_pd(_mm_castps_pd(lanes.y0)));
    const __m256 b1 = _mm256_castpd_ps(_mm256_broadcastsd_pd(_mm_castps_pd(a1)));
    const __m256 b2 = _mm256_castpd_ps(_mm256_broadcastsd_pd(_mm_castps_pd(a2)));
    const __m256 s = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(head.fraction)),
                                   _mm256_setr_ps(0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f, 3.0f, 3.0f));
    // parabolaBehind's operations.
    const __m256 v = _mm256_sub_ps(y0, _mm256_mul_ps(_mm256_sub_ps(b1, _mm256_mul_ps(b2, s)), s));
    // Position at + k is 3 - k behind the head.
    const __m256 rows = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(6, 4, 2, 0, 7, 5, 3, 1));
    const __m128 crossed = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(head.steps), _mm_setr_epi32(3, 2, 1, 0)));
    float* atA = buffer.data() + at;
    float* atB = o.buffer.data() + at;
    _mm_storeu_ps(atA, _mm_blendv_ps(_mm_loadu_ps(atA), _mm256_castps256_ps128(rows), crossed));
    _mm_storeu_ps(atB, _mm_blendv_ps(_mm_loadu_ps(atB), _mm256_extractf128_ps(rows, 1), crossed));
}

} // namespace OV::DSP
#endif

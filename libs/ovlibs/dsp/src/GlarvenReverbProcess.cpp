// The eight processing loops of the algorithmic reverb, each in a plain and a 256-bit copy.

#include "dsp/GlarvenReverb.h"

#include "FlushDenormals.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace OV::DSP {

namespace {

// The feedback matrix entries are a s + b, s the +-1 sequence.
constexpr float kFeedbackA = 0.17677669f;
constexpr float kFeedbackB = -0.02655559f;

// In-place 32-point Walsh-Hadamard transform (natural order).
inline void hadamard32(float* t) noexcept
{
    for (int h = 1; h < 32; h <<= 1)
        for (int i = 0; i < 32; i += 2 * h)
            for (int k = i; k < i + h; ++k) {
                const float u = t[k], v = t[k + h];
                t[k] = u + v;
                t[k + h] = u - v;
            }
}

// Strides 1, 2 and 4 inside one register: the partner comes from a permutation, and the second
// of each pair takes partner - self (= first - second there).
__attribute__((target("avx2"))) inline __m256 hadamard8(__m256 r) noexcept
{
    __m256 p = _mm256_permute_ps(r, _MM_SHUFFLE(2, 3, 0, 1));
    r = _mm256_blend_ps(_mm256_add_ps(r, p), _mm256_sub_ps(p, r), 0xAA);
    p = _mm256_permute_ps(r, _MM_SHUFFLE(1, 0, 3, 2));
    r = _mm256_blend_ps(_mm256_add_ps(r, p), _mm256_sub_ps(p, r), 0xCC);
    p = _mm256_permute2f128_ps(r, r, 0x01);
    return _mm256_blend_ps(_mm256_add_ps(r, p), _mm256_sub_ps(p, r), 0xF0);
}

// The same butterflies from x into t, four registers of eight.
__attribute__((target("avx2"))) void hadamard32Avx2(const float* x, float* t) noexcept
{
    __m256 r0 = _mm256_load_ps(x), r1 = _mm256_load_ps(x + 8), r2 = _mm256_load_ps(x + 16), r3 = _mm256_load_ps(x + 24);
    const auto inside = hadamard8;
    r0 = inside(r0);
    r1 = inside(r1);
    r2 = inside(r2);
    r3 = inside(r3);
    __m256 u = r0, v = r1;
    r0 = _mm256_add_ps(u, v);
    r1 = _mm256_sub_ps(u, v);
    u = r2;
    v = r3;
    r2 = _mm256_add_ps(u, v);
    r3 = _mm256_sub_ps(u, v);
    u = r0;
    v = r2;
    r0 = _mm256_add_ps(u, v);
    r2 = _mm256_sub_ps(u, v);
    u = r1;
    v = r3;
    r1 = _mm256_add_ps(u, v);
    r3 = _mm256_sub_ps(u, v);
    _mm256_store_ps(t, r0);
    _mm256_store_ps(t + 8, r1);
    _mm256_store_ps(t + 16, r2);
    _mm256_store_ps(t + 24, r3);
}

// Lanes p of the result take a t[from p] + sum, from the permutation's index inside the source
// register and a mask per source register.
__attribute__((target("avx2"))) inline void permuteFeedback(const float* t, const std::int32_t* index,
                                                           const std::int32_t (*from)[32], float sum,
                                                           float* result) noexcept
{
    const __m256 s0 = _mm256_load_ps(t), s1 = _mm256_load_ps(t + 8), s2 = _mm256_load_ps(t + 16),
                 s3 = _mm256_load_ps(t + 24);
    const __m256 a = _mm256_set1_ps(kFeedbackA), b = _mm256_set1_ps(sum);
    for (int k = 0; k < 32; k += 8) {
        const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(index + k));
        __m256 v = _mm256_permutevar8x32_ps(s0, i);
        v = _mm256_blendv_ps(v, _mm256_permutevar8x32_ps(s1, i),
                             _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(from[1] + k))));
        v = _mm256_blendv_ps(v, _mm256_permutevar8x32_ps(s2, i),
                             _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(from[2] + k))));
        v = _mm256_blendv_ps(v, _mm256_permutevar8x32_ps(s3, i),
                             _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(from[3] + k))));
        _mm256_store_ps(result + k, _mm256_add_ps(_mm256_mul_ps(a, v), b));
    }
}

// One sample of every line's interpolated read, eight lanes a register: the read length, its
// whole and fractional part, both taps gathered, (1 - f) a + f b.
__attribute__((target("avx2"))) inline void readTapsAvx2(const float* arena, const float* lengths,
                                                         const float* swingRe, const float* swingIm, float modRe,
                                                         float modIm, const std::int32_t* lineIndex,
                                                         const std::int32_t* lineMask,
                                                         const std::int32_t* lineOffset, int i, float* taps,
                                                         float* readLengths) noexcept
{
    const __m256 re = _mm256_set1_ps(modRe), im = _mm256_set1_ps(modIm), one = _mm256_set1_ps(1.0f);
    const __m256i at = _mm256_set1_epi32(i), oneI = _mm256_set1_epi32(1);
    for (int p = 0; p < 32; p += 8) {
        const __m256 length =
            _mm256_add_ps(_mm256_load_ps(lengths + p), _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(swingRe + p), re),
                                                                     _mm256_mul_ps(_mm256_load_ps(swingIm + p), im)));
        if (readLengths)
            _mm256_storeu_ps(readLengths + p, length);
        const __m256 r = _mm256_sub_ps(length, one);
        const __m256i k = _mm256_cvttps_epi32(r);
        const __m256 f = _mm256_sub_ps(r, _mm256_cvtepi32_ps(k));
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(lineMask + p));
        const __m256i base = _mm256_load_si256(reinterpret_cast<const __m256i*>(lineOffset + p));
        const __m256i d = _mm256_sub_epi32(
            _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(lineIndex + p)), at), k);
        const __m256i ia = _mm256_add_epi32(base, _mm256_and_si256(d, mask));
        const __m256i ib = _mm256_add_epi32(base, _mm256_and_si256(_mm256_sub_epi32(d, oneI), mask));
        const __m256 a = _mm256_i32gather_ps(arena, ia, 4);
        const __m256 b = _mm256_i32gather_ps(arena, ib, 4);
        _mm256_store_ps(taps + p, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, f), a), _mm256_mul_ps(f, b)));
    }
}

// Four registers turned inside each 128-bit half: element j of register k swaps with element k
// of register j, half by half.
__attribute__((target("avx2"))) inline void transpose4InHalves(__m256* r) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]),
                 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    r[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    r[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    r[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// The damping of a block (n a multiple of 8) on the lines by lane, in place: x[p][i] holds the
// tap of sample i and is left holding the output of sample i - 1, y = gains tap + poles y with
// the recursion in registers; the outputs of the block's last sample go to last and states.
// Eight lanes by eight samples at a time are turned in registers so that the recursion steps
// over whole registers of lanes; a tile stores only where it loaded, and later tiles load only
// later samples. side(i) runs beside sample i, two at a time.
template <class Side>
__attribute__((target("avx2"))) inline void dampLinesAvx2(float (*x)[GlarvenReverb::kBlockLength], const float* gains,
                                                         const float* poles, float* last, float* states, int n,
                                                         Side&& side) noexcept
{
    __m256 y[4];
    for (int q = 0; q < 4; ++q)
        y[q] = _mm256_load_ps(last + 8 * q);
    for (int i = 0; i < n; i += 8)
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            float (*const rows)[GlarvenReverb::kBlockLength] = x + 8 * q;
            __m256 r[8];
            // Halves of rows k and k + 4 side by side, then 4 x 4 turns inside the halves: the
            // exchange across halves comes with the 128-bit loads and stores, where a permute
            // across halves costs several times as much on some machines.
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                r[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(rows[k] + i)),
                                            _mm_load_ps(rows[k + 4] + i), 1);
                r[k + 4] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(rows[k] + i + 4)),
                                                _mm_load_ps(rows[k + 4] + i + 4), 1);
            }
            transpose4InHalves(r);
            transpose4InHalves(r + 4);
            const __m256 g = _mm256_load_ps(gains + 8 * q), p = _mm256_load_ps(poles + 8 * q);
            __m256 v = y[q];
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                const __m256 before = v;
                v = _mm256_add_ps(_mm256_mul_ps(g, r[k]), _mm256_mul_ps(p, v));
                r[k] = before;
            }
            y[q] = v;
            transpose4InHalves(r);
            transpose4InHalves(r + 4);
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                _mm_store_ps(rows[k] + i, _mm256_castps256_ps128(r[k]));
                _mm_store_ps(rows[k + 4] + i, _mm256_extractf128_ps(r[k], 1));
                _mm_store_ps(rows[k] + i + 4, _mm256_castps256_ps128(r[k + 4]));
                _mm_store_ps(rows[k + 4] + i + 4, _mm256_extractf128_ps(r[k + 4], 1));
            }
            const int step = 2 * (i / 2 + q);
            side(step);
            side(step + 1);
        }
    for (int q = 0; q < 4; ++q) {
        _mm256_store_ps(last + 8 * q, y[q]);
        _mm256_store_ps(states + 8 * q, y[q]);
    }
}

// to[i] += from[i] for a block of whole registers (from aligned); the two do not meet.
__attribute__((target("avx2"))) inline void addRunAvx2(float* to, const float* from, int n) noexcept
{
#pragma GCC unroll 4
    for (int i = 0; i < n; i += 8)
        _mm256_storeu_ps(to + i, _mm256_add_ps(_mm256_loadu_ps(to + i), _mm256_load_ps(from + i)));
}

// Does nothing: for the loops that have no other work to run beside theirs.
struct NoSideWork {
    void operator()() const noexcept {}
};

// The low shelf and the high cut of two channels over a block, one sample a call, on register
// copies of their states: the two channels side by side in lanes 0 and 1 of one register, each
// lane the operations of EQ::tick and OnePoleFilter::tick in their order. finish runs the samples
// left and stores the states back.
struct StereoFilters {
    __m128 ic1 = _mm_setzero_ps(), ic2 = _mm_setzero_ps();
    __m128 a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
    __m128 m0 = _mm_setzero_ps(), m1 = _mm_setzero_ps(), m2 = _mm_setzero_ps();
    __m128 state = _mm_setzero_ps(), coefficient = _mm_setzero_ps();
    // The last sample's input, error and outputs, which the filters keep in their fields.
    __m128 input = _mm_setzero_ps(), error = _mm_setzero_ps(), band = _mm_setzero_ps(), low = _mm_setzero_ps();
    float* wet0 = nullptr;
    float* wet1 = nullptr;
    int next = 0;
    int count = 0;

    static __m128 pair(float v0, float v1) noexcept { return _mm_unpacklo_ps(_mm_set_ss(v0), _mm_set_ss(v1)); }
    static float lane(__m128 v, int k) noexcept
    {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        return f[k];
    }

    template <class Chain>
    __attribute__((always_inline)) void start(const Chain& c0, const Chain& c1, float* w0, float* w1, int n) noexcept
    {
        const StateVariableFilter& f0 = c0.lowShelf.filter;
        const StateVariableFilter& f1 = c1.lowShelf.filter;
        ic1 = pair(f0.ic1eq, f1.ic1eq);
        ic2 = pair(f0.ic2eq, f1.ic2eq);
        a1 = pair(f0.a1, f1.a1);
        a2 = pair(f0.a2, f1.a2);
        a3 = pair(f0.a3, f1.a3);
        m0 = pair(c0.lowShelf.m0, c1.lowShelf.m0);
        m1 = pair(c0.lowShelf.m1, c1.lowShelf.m1);
        m2 = pair(c0.lowShelf.m2, c1.lowShelf.m2);
        state = pair(c0.highCut.state, c1.highCut.state);
        coefficient = pair(c0.highCut.coefficient, c1.highCut.coefficient);
        wet0 = w0;
        wet1 = w1;
        count = n;
    }
    // One sample; only the last keeps its input, error and outputs.
    template <bool Last>
    __attribute__((always_inline)) void step() noexcept
    {
        const __m128 x = pair(wet0[next], wet1[next]);
        const __m128 e = _mm_sub_ps(x, ic2);
        const __m128 b = _mm_add_ps(_mm_mul_ps(a2, e), _mm_mul_ps(a1, ic1));
        const __m128 l = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a3, e), _mm_mul_ps(a2, ic1)), ic2);
        const __m128 two = _mm_set1_ps(2.0f);
        ic1 = _mm_sub_ps(_mm_mul_ps(two, b), ic1);
        ic2 = _mm_sub_ps(_mm_mul_ps(two, l), ic2);
        const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, x), _mm_mul_ps(m1, b)), _mm_mul_ps(m2, l));
        state = _mm_add_ps(y, _mm_mul_ps(coefficient, _mm_sub_ps(state, y)));
        _mm_store_ss(wet0 + next, state);
        _mm_store_ss(wet1 + next, _mm_shuffle_ps(state, state, _MM_SHUFFLE(1, 1, 1, 1)));
        if constexpr (Last) {
            input = x;
            error = e;
            band = b;
            low = l;
        }
        ++next;
    }
    // The samples before the last, beside other work.
    __attribute__((always_inline)) void operator()() noexcept
    {
        if (next < count - 1)
            step<false>();
    }
    template <class Chain>
    __attribute__((always_inline)) void finish(Chain& c0, Chain& c1) noexcept
    {
        while (next < count - 1)
            step<false>();
        if (next < count)
            step<true>();
        for (int k = 0; k < 2; ++k) {
            Chain& c = k == 0 ? c0 : c1;
            StateVariableFilter& f = c.lowShelf.filter;
            f.ic1eq = lane(ic1, k);
            f.ic2eq = lane(ic2, k);
            c.highCut.state = lane(state, k);
            if (count > 0) {
                f.input = lane(input, k);
                f.error = lane(error, k);
                f.bandOut = lane(band, k);
                f.lowOut = lane(low, k);
            }
        }
    }
};

// Every line's interpolated reads of a block (n a multiple of 8), line by line over the samples,
// x[p][i]. Eight samples of a line that share the whole part of their read length and do not wrap
// read two runs of the ring; others gather. The silent lane 0 reads nothing and holds 0.
__attribute__((target("avx2"))) inline void readLinesAvx2(const float* arena, const float* lengths,
                                                         const float* swingRe, const float* swingIm,
                                                         const float* modRe, const float* modIm,
                                                         const std::int32_t* lineIndex, const std::int32_t* lineMask,
                                                         const std::int32_t* lineOffset, int n,
                                                         float (*x)[GlarvenReverb::kBlockLength]) noexcept
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), oneI = _mm256_set1_epi32(1);
    for (int i = 0; i < n; i += 8)
        _mm256_store_ps(x[0] + i, _mm256_setzero_ps());
    alignas(32) static const float still[GlarvenReverb::kBlockLength] = {};
    // The smallest and largest swing of the block, of each part of the oscillator.
    __m256 loRe = _mm256_load_ps(modRe), hiRe = loRe, loIm = _mm256_load_ps(modIm), hiIm = loIm;
    for (int i = 8; i < n; i += 8) {
        loRe = _mm256_min_ps(loRe, _mm256_load_ps(modRe + i));
        hiRe = _mm256_max_ps(hiRe, _mm256_load_ps(modRe + i));
        loIm = _mm256_min_ps(loIm, _mm256_load_ps(modIm + i));
        hiIm = _mm256_max_ps(hiIm, _mm256_load_ps(modIm + i));
    }
    alignas(32) float lows[8], highs[8];
    _mm256_store_ps(lows, _mm256_min_ps(loRe, _mm256_permute2f128_ps(loRe, loRe, 0x01)));
    _mm256_store_ps(highs, _mm256_max_ps(hiRe, _mm256_permute2f128_ps(hiRe, hiRe, 0x01)));
    const float swingLoRe = std::min(std::min(lows[0], lows[1]), std::min(lows[2], lows[3]));
    const float swingHiRe = std::max(std::max(highs[0], highs[1]), std::max(highs[2], highs[3]));
    _mm256_store_ps(lows, _mm256_min_ps(loIm, _mm256_permute2f128_ps(loIm, loIm, 0x01)));
    _mm256_store_ps(highs, _mm256_max_ps(hiIm, _mm256_permute2f128_ps(hiIm, hiIm, 0x01)));
    const float swingLoIm = std::min(std::min(lows[0], lows[1]), std::min(lows[2], lows[3]));
    const float swingHiIm = std::max(std::max(highs[0], highs[1]), std::max(highs[2], highs[3]));
    // (length + m) - 1 never falls as m grows, nor does its whole part: where the block's
    // smallest and largest swing give the same whole part, every sample has it, and the block's
    // taps are two runs of the ring unless they wrap. Worked out for eight lanes at a time: the
    // whole part, the first tap of the run and whether the run applies.
    alignas(32) std::int32_t wholes[32], firsts[32], runs[32];
    {
        const __m256 zero = _mm256_setzero_ps();
        const __m256 loRe = _mm256_set1_ps(swingLoRe), hiRe = _mm256_set1_ps(swingHiRe);
        const __m256 loIm = _mm256_set1_ps(swingLoIm), hiIm = _mm256_set1_ps(swingHiIm);
        const __m256i span = _mm256_set1_epi32(n);
        for (int p = 0; p < 32; p += 8) {
            const __m256 re = _mm256_cmp_ps(_mm256_load_ps(swingRe + p), zero, _CMP_NEQ_UQ);
            const __m256 im = _mm256_andnot_ps(re, _mm256_cmp_ps(_mm256_load_ps(swingIm + p), zero, _CMP_NEQ_UQ));
            const __m256 lo = _mm256_blendv_ps(_mm256_and_ps(im, loIm), loRe, re);
            const __m256 hi = _mm256_blendv_ps(_mm256_and_ps(im, hiIm), hiRe, re);
            const __m256 length = _mm256_load_ps(lengths + p);
            const __m256i whole = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(length, lo), one));
            const __m256i wholeHi = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(length, hi), one));
            const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(lineMask + p));
            const __m256i first = _mm256_and_si256(
                _mm256_sub_epi32(_mm256_sub_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(lineIndex + p)),
                                                  whole),
                                 oneI),
                mask);
            const __m256i run = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_add_epi32(first, span), mask),
                                                    _mm256_cmpeq_epi32(whole, wholeHi));
            _mm256_store_si256(reinterpret_cast<__m256i*>(wholes + p), whole);
            _mm256_store_si256(reinterpret_cast<__m256i*>(firsts + p), first);
            _mm256_store_si256(reinterpret_cast<__m256i*>(runs + p), run);
        }
    }
    // A lane's taps of the block span three cache lines from its first, stored a whole line length
    // ago and by now out of the first-level cache, and the hardware does not follow 31 streams
    // this slow: each lane asks for the lines of the lane two on, which then arrive about as that
    // lane starts (asked for a block or more ahead, they are gone again by then).
    constexpr int kAhead = 2;
    const auto fetch = [&](int p) __attribute__((always_inline)) {
        const float* const at = arena + lineOffset[p] + firsts[p];
        __builtin_prefetch(at, 0, 3);
        __builtin_prefetch(at + 16, 0, 3);
        __builtin_prefetch(at + 32, 0, 3);
    };
    for (int p = 1; p <= kAhead; ++p)
        fetch(p);
    for (int p = 1; p < 32; ++p) {
        if (p + kAhead < 32)
            fetch(p + kAhead);
        // The swing weights are 1 or 0, and a length is never 0: length + (1 m + 0 m') is
        // length + m exactly, length + (0 m + 0 m') the length itself.
        const bool re = swingRe[p] != 0.0f, im = !re && swingIm[p] != 0.0f;
        const float* const swing = re ? modRe : im ? modIm : still;
        const __m256 length = _mm256_set1_ps(lengths[p]);
        const std::int32_t w = lineIndex[p], mask = lineMask[p];
        const float* const ring = arena + lineOffset[p];
        if (runs[p] != 0) {
            const std::int32_t whole = wholes[p], first = firsts[p];
            const float* const run = ring + first;
            // Every s = length + m lies between whole + 1 and whole + 2, whole at least 1 and far
            // below 2^24: s - 1, (s - 1) - whole and 1 - f are then exact, so f = s - (whole + 1)
            // and 1 - f = (whole + 2) - s give the same two weights with one subtraction each.
            const __m256 below = _mm256_set1_ps(static_cast<float>(whole + 1));
            const __m256 above = _mm256_set1_ps(static_cast<float>(whole + 2));
#pragma GCC unroll 4
            for (int i = 0; i < n; i += 8) {
                const __m256 sum = _mm256_add_ps(length, _mm256_load_ps(swing + i));
                const __m256 f = _mm256_sub_ps(sum, below);
                const __m256 b = _mm256_loadu_ps(run + i);
                const __m256 a = _mm256_loadu_ps(run + i + 1);
                _mm256_store_ps(x[p] + i,
                                _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(above, sum), a), _mm256_mul_ps(f, b)));
            }
            continue;
        }
        const __m256i maskV = _mm256_set1_epi32(mask);
        for (int i = 0; i < n; i += 8) {
            const __m256 r = _mm256_sub_ps(_mm256_add_ps(length, _mm256_load_ps(swing + i)), one);
            const __m256i k = _mm256_cvttps_epi32(r);
            const __m256 f = _mm256_sub_ps(r, _mm256_cvtepi32_ps(k));
            const std::int32_t k0 = _mm256_cvtsi256_si32(k);
            const std::int32_t start = (w + i - k0 - 1) & mask;
            __m256 a, b;
            if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(k0)))) == 0xFF &&
                start + 9 <= mask + 1) {
                b = _mm256_loadu_ps(ring + start);
                a = _mm256_loadu_ps(ring + start + 1);
            } else {
                const __m256i d = _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(w + i), iota), k);
                a = _mm256_i32gather_ps(ring, _mm256_and_si256(d, maskV), 4);
                b = _mm256_i32gather_ps(ring, _mm256_and_si256(_mm256_sub_epi32(d, oneI), maskV), 4);
            }
            _mm256_store_ps(x[p] + i, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, f), a), _mm256_mul_ps(f, b)));
        }
    }
}

// Products of weight j of a row with K registers of lane j's samples from column i.
template <int K>
__attribute__((target("avx2"), always_inline)) inline void rowTerms(const float (*x)[GlarvenReverb::kBlockLength],
                                                                   int i, const float* row, int j, __m256* t) noexcept
{
    const __m256 w = _mm256_set1_ps(row[j]);
    for (int k = 0; k < K; ++k)
        t[k] = _mm256_mul_ps(w, _mm256_load_ps(x[j] + i + 8 * k));
}

template <int K>
__attribute__((target("avx2"), always_inline)) inline void addTerms(__m256* u, const __m256* v) noexcept
{
    for (int k = 0; k < K; ++k)
        u[k] = _mm256_add_ps(u[k], v[k]);
}

// Lanes m, m + 4, m + 8 and m + 12 of a row, ((m + m + 4) + (m + 8 + m + 12)), into u.
template <int K>
__attribute__((target("avx2"), always_inline)) inline void rowQuarter(const float (*x)[GlarvenReverb::kBlockLength],
                                                                     int i, const float* row, int m, __m256* u) noexcept
{
    __m256 v[K], w[K];
    rowTerms<K>(x, i, row, m, u);
    rowTerms<K>(x, i, row, m + 4, v);
    addTerms<K>(u, v);
    rowTerms<K>(x, i, row, m + 8, v);
    rowTerms<K>(x, i, row, m + 12, w);
    addTerms<K>(v, w);
    addTerms<K>(u, v);
}

// K registers of samples from column i of one output row, each weight broadcast once for all K.
// Each sum keeps the order of the sample-by-sample dot product of four-lane packets: the products
// of lanes m, m + 4, ..., m + 28 added pairwise, then (m = 0 + m = 2) + (m = 1 + m = 3).
template <int K>
__attribute__((target("avx2"), always_inline)) inline void
outputRowColumnsAvx2(const float (*x)[GlarvenReverb::kBlockLength], int i, const float* row, float* to) noexcept
{
    __m256 part[4][K];
    for (int m = 0; m < 4; ++m) {
        __m256 v[K];
        rowQuarter<K>(x, i, row, m, part[m]);
        rowQuarter<K>(x, i, row, m + 16, v);
        addTerms<K>(part[m], v);
    }
    addTerms<K>(part[0], part[2]);
    addTerms<K>(part[1], part[3]);
    addTerms<K>(part[0], part[1]);
    for (int k = 0; k < K; ++k)
        _mm256_storeu_ps(to + i + 8 * k, part[0][k]);
}

// The output rows of channels 0 to channels - 1 over a block of line outputs by lane, x[p][i] (n a
// multiple of 8), into to[c][i + shift], two registers of samples at a time.
__attribute__((target("avx2"))) inline void outputRowsAvx2(const float (*x)[GlarvenReverb::kBlockLength], int n,
                                                          const float (*rows)[GlarvenReverb::kNumLanes],
                                                          unsigned channels, float* const* to, int shift) noexcept
{
    for (unsigned c = 0; c < channels; ++c) {
        int i = 0;
        for (; i + 16 <= n; i += 16)
            outputRowColumnsAvx2<2>(x, i, rows[c], to[c] + shift);
        if (i < n)
            outputRowColumnsAvx2<1>(x, i, rows[c], to[c] + shift);
    }
}

// The sum tree of outputRowColumnsAvx2 splits the lanes by these bits, top level first.
constexpr int kRowTreeBits[5] = {1, 2, 16, 8, 4};

// The lanes under the node of the row sum tree at Level whose lanes share the bits of Base
// above it.
constexpr std::uint32_t rowTreeLanes(int base, int level)
{
    int fixed = 0;
    for (int k = 0; k < level; ++k)
        fixed |= kRowTreeBits[k];
    std::uint32_t lanes = 0;
    for (int p = 0; p < 32; ++p)
        if ((p & fixed) == base)
            lanes |= 1u << p;
    return lanes;
}

// The node of the row sum tree over the lanes of Lanes alone into u: a node with one side
// outside Lanes passes the other side on. A product of weight 0 is +-0, and x + (+-0) == x for
// every x, so the sum compares equal to the full tree's wherever the lanes left out have weight
// 0 and finite samples (it may differ in the sign of an exact zero).
template <std::uint32_t Lanes, int Base, int Level, int K>
__attribute__((target("avx2"), always_inline)) inline void
rowNodeAvx2(const float (*x)[GlarvenReverb::kBlockLength], int i, const float* row, __m256* u) noexcept
{
    if constexpr (Level == 5) {
        rowTerms<K>(x, i, row, Base, u);
    } else {
        constexpr int high = Base + kRowTreeBits[Level];
        constexpr bool low = (Lanes & rowTreeLanes(Base, Level + 1)) != 0;
        constexpr bool both = low && (Lanes & rowTreeLanes(high, Level + 1)) != 0;
        if constexpr (both) {
            __m256 v[K];
            rowNodeAvx2<Lanes, Base, Level + 1, K>(x, i, row, u);
            rowNodeAvx2<Lanes, high, Level + 1, K>(x, i, row, v);
            addTerms<K>(u, v);
        } else if constexpr (low) {
            rowNodeAvx2<Lanes, Base, Level + 1, K>(x, i, row, u);
        } else {
            rowNodeAvx2<Lanes, high, Level + 1, K>(x, i, row, u);
        }
    }
}

// One output row over the lanes of Lanes alone (see rowNodeAvx2), like outputRowsAvx2.
template <std::uint32_t Lanes>
__attribute__((target("avx2"), noinline)) void sparseRowAvx2(const float (*x)[GlarvenReverb::kBlockLength], int n,
                                                         const float* row, float* to) noexcept
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256 u[2];
        rowNodeAvx2<Lanes, 0, 0, 2>(x, i, row, u);
        _mm256_storeu_ps(to + i, u[0]);
        _mm256_storeu_ps(to + i + 8, u[1]);
    }
    if (i < n) {
        __m256 u[1];
        rowNodeAvx2<Lanes, 0, 0, 1>(x, i, row, u);
        _mm256_storeu_ps(to + i, u[0]);
    }
}

// The rows of the room and the hall with one or two channels, by the lanes of their non-zero
// weights (the lane order the transform search finds); other rows with more than one such lane
// take the full sum.
constexpr std::uint32_t kRoomRows[2] = {0x48017102u, 0x17080034u};
constexpr std::uint32_t kHallRows[2] = {0x06085502u, 0x59102014u};

// outputRowsAvx2 with each row over the lanes of its non-zero weights (lanes[c]) alone, where the
// row is one of the known ones or has at most one such lane: the same values for finite line
// outputs (see rowNodeAvx2).
__attribute__((target("avx2"))) inline void sparseRowsAvx2(const float (*x)[GlarvenReverb::kBlockLength], int n,
                                                          const float (*rows)[GlarvenReverb::kNumLanes],
                                                          const std::uint32_t* lanes, unsigned channels,
                                                          float* const* to, int shift) noexcept
{
    for (unsigned c = 0; c < channels; ++c) {
        const float* const row = rows[c];
        float* const at = to[c] + shift;
        switch (lanes[c]) {
        case kRoomRows[0]: sparseRowAvx2<kRoomRows[0]>(x, n, row, at); break;
        case kRoomRows[1]: sparseRowAvx2<kRoomRows[1]>(x, n, row, at); break;
        case kHallRows[0]: sparseRowAvx2<kHallRows[0]>(x, n, row, at); break;
        case kHallRows[1]: sparseRowAvx2<kHallRows[1]>(x, n, row, at); break;
        case 0:
            for (int i = 0; i < n; i += 8)
                _mm256_storeu_ps(at + i, _mm256_setzero_ps());
            break;
        default:
            if ((lanes[c] & (lanes[c] - 1)) == 0) {
                const int p = __builtin_ctz(lanes[c]);
                const __m256 w = _mm256_set1_ps(row[p]);
                for (int i = 0; i < n; i += 8)
                    _mm256_storeu_ps(at + i, _mm256_mul_ps(w, _mm256_load_ps(x[p] + i)));
            } else {
                outputRowsAvx2(x, n, rows + c, 1, to + c, shift);
            }
        }
    }
}

// Strides 1 to 8 of the transform on sixteen rows of eight samples, in registers.
__attribute__((target("avx2"))) inline void hadamard16Rows(float (*t)[GlarvenReverb::kBlockLength], int i) noexcept
{
    __m256 r[16];
#pragma GCC unroll 16
    for (int q = 0; q < 16; ++q)
        r[q] = _mm256_load_ps(t[q] + i);
#pragma GCC unroll 4
    for (int h = 1; h < 16; h <<= 1)
#pragma GCC unroll 8
        for (int q = 0; q < 16; q += 2 * h)
#pragma GCC unroll 8
            for (int k = q; k < q + h; ++k) {
                const __m256 u = r[k], v = r[k + h];
                r[k] = _mm256_add_ps(u, v);
                r[k + h] = _mm256_sub_ps(u, v);
            }
#pragma GCC unroll 16
    for (int q = 0; q < 16; ++q)
        _mm256_store_ps(t[q] + i, r[q]);
}

// Feedback sums of a block, line by line: the transform of the line outputs over the samples
// (natural order, the butterflies of hadamard32: strides 1 to 8 in place on each half, unless
// the caller has run them (Transformed), and stride 16 as each line takes its row), then
// a t[from] + b t[0] stored into each line's ring from its write index. side() runs beside each
// half of the transform's steps and beside each line, so that a serial chain of other work can
// overlap this independent work.
template <bool Transformed, class Side>
__attribute__((target("avx2"))) inline void
feedbackLinesAvx2(float (*t)[GlarvenReverb::kBlockLength], int n, const std::int32_t* from, float* arena,
                  const std::int32_t* lineIndex, const std::int32_t* lineMask, const std::int32_t* lineOffset,
                  Side&& side) noexcept
{
    if constexpr (!Transformed)
        for (int i = 0; i < n; i += 8) {
            hadamard16Rows(t, i);
            side();
            hadamard16Rows(t + 16, i);
            side();
        }
    alignas(32) float sum[GlarvenReverb::kBlockLength];
    const __m256 a = _mm256_set1_ps(kFeedbackA), b = _mm256_set1_ps(kFeedbackB);
    for (int i = 0; i < n; i += 8)
        _mm256_store_ps(sum + i, _mm256_mul_ps(b, _mm256_add_ps(_mm256_load_ps(t[0] + i), _mm256_load_ps(t[16] + i))));
    for (int p = 0; p < 32; ++p) {
        // Row q of the whole transform: t[q] + t[q + 16] in the first half, t[q - 16] - t[q] in the
        // second.
        const int q = from[p];
        const float* const u = t[q & 15];
        const float* const v = t[(q & 15) + 16];
        const bool upper = q >= 16;
        const std::int32_t mask = lineMask[p], at = lineIndex[p] & mask;
        float* const ring = arena + lineOffset[p];
        alignas(32) float row[GlarvenReverb::kBlockLength];
        const bool direct = at + n <= mask + 1;
        float* const to = direct ? ring + at : row;
        if (upper) {
#pragma GCC unroll 4
            for (int i = 0; i < n; i += 8)
                _mm256_storeu_ps(to + i, _mm256_add_ps(_mm256_mul_ps(a, _mm256_sub_ps(_mm256_load_ps(u + i),
                                                                                      _mm256_load_ps(v + i))),
                                                       _mm256_load_ps(sum + i)));
        } else {
#pragma GCC unroll 4
            for (int i = 0; i < n; i += 8)
                _mm256_storeu_ps(to + i, _mm256_add_ps(_mm256_mul_ps(a, _mm256_add_ps(_mm256_load_ps(u + i),
                                                                                      _mm256_load_ps(v + i))),
                                                       _mm256_load_ps(sum + i)));
        }
        if (!direct && n <= mask + 1) {
            // Across the ring's end: the samples up to it, then the rest from its start.
            const int first = mask + 1 - at;
            std::memcpy(ring + at, row, static_cast<std::size_t>(first) * sizeof(float));
            std::memcpy(ring, row + first, static_cast<std::size_t>(n - first) * sizeof(float));
        } else if (!direct) {
            // The silent lane's ring of one sample keeps the block's last.
            ring[at] = row[n - 1];
        }
        side();
    }
}

} // namespace

namespace {
// Decided at library start, so that the audio thread never meets a static's first-use guard.
const bool g_wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
} // namespace

bool GlarvenReverb::usesWideVectors() noexcept
{
    return g_wide;
}

unsigned GlarvenReverb::modeSelector() const noexcept
{
    unsigned selector = 0;
    if (m_params.ramping || m_lengths.ramping)
        selector |= ModeSelector::kSmoothing;
    if (m_numChannels == 2)
        selector |= ModeSelector::kStereo;
    if (m_hallMode)
        selector |= ModeSelector::kHall;
    return selector;
}

void GlarvenReverb::computeFeedback(const LaneVector& lineOutputs, LaneVector& feedbackSums) const noexcept
{
    // (a S + b J) x, x and the result by line: S x from the transform, J x its entry 0.
    alignas(32) float t[kNumLanes];
    t[0] = 0.0f;
    for (int j = 0; j < kNumLines; ++j)
        t[m_hadamardIn[j]] = lineOutputs[j];
    hadamard32(t);
    const float sum = kFeedbackB * t[0];
    for (int j = 0; j < kNumLines; ++j)
        feedbackSums[j] = kFeedbackA * t[m_hadamardOut[j]] + sum;
    feedbackSums[kNumLanes - 1] = 0.0f;
}

// Here rather than beside the set-up, so that the loops run it inline.
void GlarvenReverb::copyLengthsByLane() noexcept
{
    for (int p = 0; p < kNumLanes; ++p)
        m_lengthsByLane[p] = m_lengths.values[m_lineOfLane[p]];
}

float GlarvenReverb::shortestLaneLength() const noexcept
{
    // The lines are lanes 1 to 31 (lane 0 is the silent stand-in): seven runs of four from lane
    // 1 and one from lane 28.
    __m128 low = _mm_loadu_ps(m_lengthsByLane + 28);
    for (int p = 1; p < 28; p += 4)
        low = _mm_min_ps(low, _mm_loadu_ps(m_lengthsByLane + p));
    low = _mm_min_ps(low, _mm_movehl_ps(low, low));
    return _mm_cvtss_f32(_mm_min_ss(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 1, 1, 1))));
}

bool GlarvenReverb::blocksApply(float shortest) const noexcept
{
    // A block reads every line before it stores into any: each read must then reach past the
    // injections of the whole block (the injection point is 449 behind the write).
    const float depth = m_params.values[kLaneModDepth];
    if (!m_blocks || !(std::fabs(depth) <= static_cast<float>(kModulationReach - 1)))
        return false;
    const int injection = 50 - m_targetLengths[0];
    return shortest - std::fabs(depth) - 2.0f >= static_cast<float>(kBlockLength - injection);
}

namespace {
// The lengths by lane, gathered in whole registers (so that the loads which follow meet whole
// stores), and the shortest of lanes 1 to 31 (lane 0 is the silent stand-in).
__attribute__((target("avx2"))) inline float copyLengthsByLaneAvx2(const float* values, const std::int32_t* lineOfLane,
                                                                  float* to) noexcept
{
    __m256 low = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    for (int p = 0; p < GlarvenReverb::kNumLanes; p += 8) {
        const __m256 v =
            _mm256_i32gather_ps(values, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lineOfLane + p)), 4);
        _mm256_store_ps(to + p, v);
        low = _mm256_min_ps(low, p == 0 ? _mm256_blend_ps(v, low, 1) : v);
    }
    __m128 half = _mm_min_ps(_mm256_castps256_ps128(low), _mm256_extractf128_ps(low, 1));
    half = _mm_min_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_min_ss(half, _mm_shuffle_ps(half, half, _MM_SHUFFLE(1, 1, 1, 1))));
}
} // namespace

// Per block: oscillator, inputs and pre-delays sample by sample; every line's reads of the block;
// damping and output rows sample by sample; the feedback product (in the wide copy line by line
// over the block); the stores and injections line by line; each diffuser over runs of the block;
// the filters and the mix. No value is read before it is stored, so every sample is the one the
// step-by-step order gives.
template <unsigned Selector, bool Wide>
__attribute__((always_inline)) inline void GlarvenReverb::processBlocks(const float* const* in, float* const* out,
                                                                        unsigned frames) noexcept
{
    constexpr bool hall = (Selector & ModeSelector::kHall) != 0;
    constexpr bool stereo = (Selector & ModeSelector::kStereo) != 0;
    constexpr int diffusers = hall ? 2 : 4;
    constexpr int B = kBlockLength;

    const unsigned channels = stereo ? 2u : static_cast<unsigned>(m_numChannels);
    const auto channelsF = static_cast<float>(channels);
    const float* lane = m_params.values.data();

    DelayLine& preLeft = m_preDelayLines[0];
    DelayLine& preRight = m_preDelayLines[1];
    float* const preLeftBuf = preLeft.buffer.data();
    float* const preRightBuf = preRight.buffer.data();
    const std::int32_t preMask = preLeft.mask;
    std::int32_t preLeftIndex = preLeft.index;
    std::int32_t preRightIndex = preRight.index;

    const float* const lengthsByLane = m_lengthsByLane;
    float* const arena = m_lineArena.data();
    std::int32_t* const lineIndex = m_lineIndex;
    const std::int32_t* const lineMask = m_lineMask;
    const std::int32_t* const lineOffset = m_lineOffset;
    const std::int32_t injection = 50 - m_targetLengths[0];
    float* const lineOut = m_lineOutputs.data();
    float* const states = m_dampingStates.data();
    const float* const gains = m_lineGains.data();
    const float* const poles = m_dampingPoles.data();

    // The mix angle moves only with the wet balance, which no ramp moves here.
    if (!(lane[kLaneWetBalance] == m_mixBalance)) {
        const float theta = lane[kLaneWetBalance] * 3.14159265f * 0.5f;
        m_mixSin = std::sin(theta);
        m_mixCos = std::cos(theta);
        m_mixBalance = lane[kLaneWetBalance];
    }
    const float sigma = m_mixSin;
    const float gamma = m_mixCos;
    const float g = lane[kLaneOutputGain] * sigma;
    const float width = lane[kLaneWidth];
    const float depth = lane[kLaneModDepth];
    const float preLeftDelay = lane[kLaneLeftOffset] + lane[kLanePreDelay];
    const float preRightDelay = lane[kLanePreDelay];

    alignas(32) float feedback[B][kNumLanes];
    alignas(32) float transformed[kNumLanes];
    alignas(32) float fraction[kNumLanes];
    alignas(32) std::int32_t readA[kNumLanes];
    alignas(32) std::int32_t readB[kNumLanes];
    alignas(32) float modRe[B], modIm[B], pl[B], pr[B];
    // Each channel's wet samples from column 8 of its row, so that a wide store may start one
    // sample ahead.
    alignas(32) float wetRows[kMaxChannels][B + 8];
    float* wet[kMaxChannels];
    for (unsigned c = 0; c < channels; ++c)
        wet[c] = wetRows[c] + 8;
    alignas(32) float lines[kNumLanes][B];
    // The taps of the loops that go sample by sample.
    alignas(32) float taps[B][kNumLanes];
    alignas(32) float fed[kNumLines][B];

    // One block; those of 32 and of 16 (the network at half the host rate) take copies with their
    // length fixed.
    const auto block = [&](auto fixed, unsigned start) __attribute__((always_inline)) {
        constexpr int kFixed = decltype(fixed)::value;
        const int n = kFixed != 0 ? kFixed : static_cast<int>(std::min<unsigned>(B, frames - start));
        const float* inAt[kMaxChannels];
        float* outAt[kMaxChannels];
        for (unsigned c = 0; c < channels; ++c) {
            inAt[c] = in[c] + start;
            outAt[c] = out[c] + start;
        }

        // The streams of the block after next: reads and writes move one sample a sample, a cache
        // line every 16. Blocks of at most 16 (where the network runs at half the host rate) take
        // only the line 16 on; the block before took the one ahead of it. The wide loops' blocks of
        // 32 leave the streams to the hardware, which follows them there as well without the
        // instructions; their shorter blocks still ask, which pays off there.
        const bool twoLines = n > 16;
        const auto prefetchLane = [&](int p) __attribute__((always_inline)) {
            const std::int32_t w = lineIndex[p] + 2 * B, mask = lineMask[p], base = lineOffset[p];
            const auto back = static_cast<std::int32_t>(lengthsByLane[p]);
            if (twoLines) {
                __builtin_prefetch(arena + base + ((w - back) & mask), 0, 3);
                __builtin_prefetch(arena + base + (w & mask), 1, 3);
            }
            __builtin_prefetch(arena + base + ((w - back + 16) & mask), 0, 3);
            __builtin_prefetch(arena + base + ((w + 16) & mask), 1, 3);
        };
        const auto prefetchFed = [&](int k) __attribute__((always_inline)) {
            const int p = m_fedLanes[k];
            const std::int32_t w = lineIndex[p] + 2 * B + injection, mask = lineMask[p];
            if (twoLines)
                __builtin_prefetch(arena + lineOffset[p] + (w & mask), 1, 3);
            __builtin_prefetch(arena + lineOffset[p] + ((w + 16) & mask), 1, 3);
        };
        if (!(Wide && (n & 7) == 0)) {
            for (int p = 0; p < kNumLanes; ++p)
                prefetchLane(p);
            for (int k = 0; k < m_numFedLanes; ++k)
                prefetchFed(k);
        }

        // The oscillator and the inputs of sample i. The states worked out ahead stand for the
        // ticks while the oscillator is where they start from.
        const bool ahead = n > 0 && m_aheadCount >= n && m_aheadFromRe == m_lfo.re && m_aheadFromIm == m_lfo.im;
        m_aheadCount = 0;
        const auto oscillator = [&](int i) __attribute__((always_inline)) {
            m_lfo.tick();
            modRe[i] = static_cast<float>(m_lfo.re) * depth;
            modIm[i] = static_cast<float>(m_lfo.im) * depth;
        };
        const auto oscillatorRun = [&] {
            if (ahead) {
                for (int i = 0; i < n; ++i) {
                    modRe[i] = static_cast<float>(m_aheadRe[i]) * depth;
                    modIm[i] = static_cast<float>(m_aheadIm[i]) * depth;
                }
                m_lfo.re = m_aheadRe[n - 1];
                m_lfo.im = m_aheadIm[n - 1];
            } else {
                for (int i = 0; i < n; ++i)
                    oscillator(i);
            }
        };
        const auto inputs = [&](int i, float& xl, float& xr) __attribute__((always_inline)) {
            if constexpr (stereo) {
                xl = inAt[0][i];
                xr = inAt[1][i];
            } else {
                float sum = 0.0f;
                for (unsigned c = 0; c < channels; ++c)
                    sum += inAt[c][i];
                xl = xr = sum / channelsF;
            }
        };
        const auto preDelayTap = [&](const float* buf, std::int32_t index, float delay) {
            const int k = static_cast<int>(delay);
            const float f = delay - static_cast<float>(k);
            return (1.0f - f) * buf[(index - k) & preMask] + f * buf[(index - k - 1) & preMask];
        };
        if (preLeftDelay >= 0.0f && preRightDelay >= 0.0f) {
            // Each sample reads at or behind its own store and never where a later sample of the
            // block stores, so the reads may follow all the stores; the oscillator's chain then
            // runs alone, and the inputs go into the rings as runs.
            oscillatorRun();
            const auto store = [&](float* buf, std::int32_t index, const float* from) __attribute__((always_inline)) {
                const int first = std::min(n, preMask + 1 - index);
                std::memcpy(buf + index, from, static_cast<std::size_t>(first) * sizeof(float));
                std::memcpy(buf, from + first, static_cast<std::size_t>(n - first) * sizeof(float));
            };
            if constexpr (stereo) {
                store(preLeftBuf, preLeftIndex, inAt[0]);
                store(preRightBuf, preRightIndex, inAt[1]);
            } else {
                alignas(32) float mono[B];
                for (int i = 0; i < n; ++i) {
                    float xr;
                    inputs(i, mono[i], xr);
                }
                store(preLeftBuf, preLeftIndex, mono);
                store(preRightBuf, preRightIndex, mono);
            }
            const auto reads = [&](const float* buf, std::int32_t index, float delay, float* to) {
                const int k = static_cast<int>(delay);
                const float f = delay - static_cast<float>(k);
                const std::int32_t from = (index - k - 1) & preMask;
                if (from + n + 1 <= preMask + 1) {
                    const float* const b = buf + from;
                    for (int i = 0; i < n; ++i)
                        to[i] = (1.0f - f) * b[i + 1] + f * b[i];
                } else {
                    for (int i = 0; i < n; ++i)
                        to[i] = preDelayTap(buf, index + i, delay);
                }
            };
            reads(preLeftBuf, preLeftIndex, preLeftDelay, pl);
            reads(preRightBuf, preRightIndex, preRightDelay, pr);
            preLeftIndex = (preLeftIndex + n) & preMask;
            preRightIndex = (preRightIndex + n) & preMask;
        } else {
            oscillatorRun();
            for (int i = 0; i < n; ++i) {
                float xl, xr;
                inputs(i, xl, xr);
                preLeftBuf[preLeftIndex] = xl;
                pl[i] = preDelayTap(preLeftBuf, preLeftIndex, preLeftDelay);
                preLeftIndex = (preLeftIndex + 1) & preMask;
                preRightBuf[preRightIndex] = xr;
                pr[i] = preDelayTap(preRightBuf, preRightIndex, preRightDelay);
                preRightIndex = (preRightIndex + 1) & preMask;
            }
        }
        m_preDelayOutputs[0] = pl[n - 1];
        m_preDelayOutputs[1] = pr[n - 1];

        // Lanes with the same two weights take one computed input.
        const auto fedInputs = [&] {
            for (int k = 0; k < m_numFedLanes; ++k)
                if (m_fedPattern[k] == k) {
                    const float left = m_injectLeft[m_fedLanes[k]], right = m_injectRight[m_fedLanes[k]];
                    for (int i = 0; i < n; ++i)
                        fed[k][i] = left * pl[i] + right * pr[i];
                }
        };
        // The block's input into fed lane k, 449 behind the writes: clear of every read and store
        // of the block, so it may go in at any point of it.
        const auto inject = [&](int k) {
            const int p = m_fedLanes[k];
            const float* const input = fed[m_fedPattern[k]];
            const std::int32_t w = lineIndex[p] + injection, mask = lineMask[p];
            float* const ring = arena + lineOffset[p];
            if (((w + n - 1) & mask) >= (w & mask)) {
                float* const at = ring + (w & mask);
                if constexpr (Wide) {
                    if ((n & 7) == 0) {
                        addRunAvx2(at, input, n);
                        return;
                    }
                }
                for (int i = 0; i < n; ++i)
                    at[i] += input[i];
            } else {
                for (int i = 0; i < n; ++i)
                    ring[(w + i) & mask] += input[i];
            }
        };

        // Wide blocks of whole registers run line by line wherever no sample depends on another
        // (reads, feedback product, stores); only the damping and the output rows go sample by
        // sample.
        bool laneMajor = false;
        if constexpr (Wide) {
            if ((n & 7) == 0) {
                laneMajor = true;
                readLinesAvx2(arena, lengthsByLane, m_swingRe, m_swingIm, modRe, modIm, lineIndex, lineMask,
                              lineOffset, n, lines);
                for (int p = 0; p < kNumLanes; ++p)
                    m_readLengths[p] = lengthsByLane[p] + (m_swingRe[p] * modRe[n - 1] + m_swingIm[p] * modIm[n - 1]);
                // The injections of blocks longer than 16 go in beside the damping, whose recursion
                // is a serial chain; those of shorter blocks beside the feedback stores and the
                // filters (measured faster so, each way). The prefetches of short blocks go a few
                // lanes a sample beside the damping: asked for all at once they stall the block start
                // until the misses drain.
                fedInputs();
                const int perStep = (kNumLanes + n - 1) / n;
                // Leaves the lines by lane over the samples -1 to n - 2: the inputs of the feedback
                // product, and of the output rows of samples 0 to n - 2 (the rows of sample -1 land
                // ahead of the wet samples and are not used); the last sample's rows as they stand.
                dampLinesAvx2(lines, gains, poles, lineOut, states, n, [&](int i) {
                    if (!twoLines)
                        for (int p = i * perStep; p < std::min(kNumLanes, (i + 1) * perStep); ++p)
                            prefetchLane(p);
                    if (i < m_numFedLanes) {
                        if (!twoLines)
                            prefetchFed(i);
                        else
                            inject(i);
                    }
                });
                for (int k = n; k < m_numFedLanes; ++k) {
                    if (!twoLines)
                        prefetchFed(k);
                    else
                        inject(k);
                }
                if (m_sparseRows)
                    sparseRowsAvx2(lines, n, m_outputRows, m_rowLanes, channels, wet, -1);
                else
                    outputRowsAvx2(lines, n, m_outputRows, channels, wet, -1);
                // The hall runs the transform's first strides here, after the output rows have read
                // the lines and ahead of its two diffuser stages; the room, with four stages, runs
                // them beside the filter chain (each measured faster so). The diffusers do not
                // touch the lines.
                if constexpr (hall)
                    for (int i = 0; i < n; i += 8) {
                        hadamard16Rows(lines, i);
                        hadamard16Rows(lines + 16, i);
                    }
                const Eigen::Map<const LaneVector, Eigen::Aligned16> last(lineOut);
                for (unsigned c = 0; c < channels; ++c)
                    wet[c][n - 1] = Eigen::Map<const LaneVector, Eigen::Aligned16>(m_outputRows[c]).dot(last);
            }
        }

        // Every line's interpolated reads of the block.
        for (int i = 0; !laneMajor && i < n; ++i) {
            if constexpr (Wide) {
                readTapsAvx2(arena, lengthsByLane, m_swingRe, m_swingIm, modRe[i], modIm[i], lineIndex, lineMask,
                             lineOffset, i, taps[i], i == n - 1 ? m_readLengths : nullptr);
                continue;
            }
            for (int p = 0; p < kNumLanes; ++p) {
                const float length = lengthsByLane[p] + (m_swingRe[p] * modRe[i] + m_swingIm[p] * modIm[i]);
                const float r = length - 1.0f;
                const std::int32_t k = static_cast<std::int32_t>(r);
                fraction[p] = r - static_cast<float>(k);
                const std::int32_t w = lineIndex[p] + i, mask = lineMask[p], base = lineOffset[p];
                readA[p] = base + ((w - k) & mask);
                readB[p] = base + ((w - k - 1) & mask);
                if (i == n - 1)
                    m_readLengths[p] = length;
            }
            for (int p = 0; p < kNumLanes; ++p) {
                const float f = fraction[p];
                taps[i][p] = (1.0f - f) * arena[readA[p]] + f * arena[readB[p]];
            }
        }

        // The recursion: feedback sums of the last line outputs, then damping and output rows.
        const Eigen::Map<const LaneVector, Eigen::Aligned16> lanes(lineOut);
        for (int i = 0; !laneMajor && i < n; ++i) {
            if constexpr (Wide) {
                hadamard32Avx2(lineOut, transformed);
            } else {
                for (int p = 0; p < kNumLanes; ++p)
                    transformed[p] = lineOut[p];
                hadamard32(transformed);
            }
            const float sum = kFeedbackB * transformed[0];
            if constexpr (Wide) {
                permuteFeedback(transformed, m_permuteIndex, m_permuteFrom, sum, feedback[i]);
            } else {
                for (int p = 0; p < kNumLanes; ++p)
                    feedback[i][p] = kFeedbackA * transformed[m_feedbackFrom[p]] + sum;
            }
            for (int j = 0; j < kNumLanes; ++j) {
                const float y = gains[j] * taps[i][j] + poles[j] * states[j];
                lineOut[j] = y;
                states[j] = y;
            }
            if constexpr (stereo) {
                wet[0][i] = Eigen::Map<const LaneVector, Eigen::Aligned16>(m_outputRows[0]).dot(lanes);
                wet[1][i] = Eigen::Map<const LaneVector, Eigen::Aligned16>(m_outputRows[1]).dot(lanes);
            } else {
                for (unsigned c = 0; c < channels; ++c)
                    wet[c][i] = Eigen::Map<const LaneVector, Eigen::Aligned16>(m_outputRows[c]).dot(lanes);
            }
        }

        // Channel chains: the diffusers over runs, the channels' chains side by side; runs of
        // the whole block and of 16 take copies with their length fixed. They run out of line:
        // inside the block's loop, with all it keeps live, each run's pointers and weights went
        // to the stack first.
        const auto diffuseAll = [](auto sparse, ChannelEffects* effects, float* const* y, unsigned count,
                                   int frames) __attribute__((always_inline)) {
            constexpr bool Sparse = decltype(sparse)::value;
            const auto diffuse = [&](AllPassNested<3>& diffuser, float* x) __attribute__((always_inline)) {
                const int run = diffuser.runLength();
                if (run == AllPassNested<3>::kRunLength && frames == AllPassNested<3>::kRunLength) {
                    diffuser.template processRun<Sparse>(x, AllPassNested<3>::kRunLength);
                } else if (run >= 16 && frames % 16 == 0) {
                    for (int at = 0; at < frames; at += 16)
                        diffuser.template processRun<Sparse>(x + at, 16);
                } else if (run != 0) {
                    for (int at = 0; at < frames; at += run)
                        diffuser.template processRun<Sparse>(x + at, std::min(run, frames - at));
                } else {
                    for (int i = 0; i < frames; ++i)
                        x[i] = diffuser.process(x[i]);
                }
            };
            for (int d = 0; d < diffusers; ++d)
                for (unsigned c = 0; c < count; ++c)
                    diffuse(effects[c].diffusers[d], y[c]);
        };
        if constexpr (Wide) {
            [&]() __attribute__((noinline, target("avx2"))) {
                if (m_sparseDiffusers) [[likely]]
                    diffuseAll(std::true_type{}, m_channelEffects.data(), wet, channels, n);
                else
                    diffuseAll(std::false_type{}, m_channelEffects.data(), wet, channels, n);
            }();
        } else {
            [&]() __attribute__((noinline)) {
                if (m_sparseDiffusers) [[likely]]
                    diffuseAll(std::true_type{}, m_channelEffects.data(), wet, channels, n);
                else
                    diffuseAll(std::false_type{}, m_channelEffects.data(), wet, channels, n);
            }();
        }

        // Stores and injections line by line. With two channels the low shelf and the high cut,
        // one long serial chain, run sample by sample beside the wide stores, which are
        // independent of them.
        using SideWork = std::conditional_t<stereo, StereoFilters, NoSideWork>;
        SideWork filters{};
        if constexpr (stereo)
            filters.start(m_channelEffects[0], m_channelEffects[1], wet[0], wet[1], n);
        if (laneMajor) {
            if constexpr (Wide) {
                // The feedback of sample i takes the line outputs of sample i - 1. The injections
                // left (those of short blocks) go one a lane beside the stores.
                int fedNext = twoLines ? m_numFedLanes : 0;
                // After a block of more than 16, the next block's oscillator states (for a block as
                // long as this one) go beside the stores as well, one a line: the oscillator's own
                // ticks, on register copies. (Shorter blocks, where the network runs at half the
                // host rate, measured slower so.)
                const double cosW = m_lfo.cos, sinW = m_lfo.sin;
                double re = m_lfo.re, im = m_lfo.im;
                const int aheadTicks = twoLines ? n : 0;
                int ticks = 0;
                const auto tickAhead = [&] {
                    ComplexResonator::rotate(re, im, cosW, sinW);
                    m_aheadRe[ticks & (B - 1)] = re;
                    m_aheadIm[ticks & (B - 1)] = im;
                    ++ticks;
                };
                feedbackLinesAvx2<hall>(lines, n, m_feedbackFrom, arena, lineIndex, lineMask, lineOffset, [&] {
                    filters();
                    if (ticks < aheadTicks)
                        tickAhead();
                    if (fedNext < m_numFedLanes)
                        inject(fedNext++);
                });
                for (; fedNext < m_numFedLanes; ++fedNext)
                    inject(fedNext);
                while (ticks < aheadTicks)
                    tickAhead();
                m_aheadFromRe = m_lfo.re;
                m_aheadFromIm = m_lfo.im;
                m_aheadCount = aheadTicks;
            }
        } else {
            for (int p = 0; p < kNumLanes; ++p) {
                const std::int32_t w = lineIndex[p], mask = lineMask[p];
                float* const ring = arena + lineOffset[p];
                for (int i = 0; i < n; ++i)
                    ring[(w + i) & mask] = feedback[i][p];
            }
        }
        if (!laneMajor) {
            fedInputs();
            for (int k = 0; k < m_numFedLanes; ++k)
                inject(k);
        }
        for (int p = 0; p < kNumLanes; ++p)
            lineIndex[p] = (lineIndex[p] + n) & lineMask[p];

        // The filters run on copies, so that their states stay in registers rather than going
        // through memory on every sample beside the stores to wet.
        if constexpr (stereo) {
            filters.finish(m_channelEffects[0], m_channelEffects[1]);
        } else {
            for (unsigned c = 0; c < channels; ++c) {
                EQ shelf = m_channelEffects[c].lowShelf;
                OnePoleFilter cut = m_channelEffects[c].highCut;
                for (int i = 0; i < n; ++i)
                    wet[c][i] = cut.tick(shelf.tick(wet[c][i]));
                m_channelEffects[c].lowShelf = shelf;
                m_channelEffects[c].highCut = cut;
            }
        }

        if constexpr (stereo) {
            for (int i = 0; i < n; ++i) {
                const float mean = (wet[0][i] + wet[1][i]) / 2.0f;
                const float x0 = inAt[0][i], x1 = inAt[1][i];
                outAt[0][i] = x0 * gamma + ((wet[0][i] - mean) * width + mean) * g;
                outAt[1][i] = x1 * gamma + ((wet[1][i] - mean) * width + mean) * g;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                float sum = 0.0f;
                for (unsigned c = 0; c < channels; ++c)
                    sum += wet[c][i];
                const float mean = sum / channelsF;
                for (unsigned c = 0; c < channels; ++c)
                    outAt[c][i] = inAt[c][i] * gamma + ((wet[c][i] - mean) * width + mean) * g;
            }
        }
        for (unsigned c = 0; c < channels; ++c)
            m_wetSamples[c] = wet[c][n - 1];
    };
    for (unsigned start = 0; start < frames; start += B) {
        const unsigned left = frames - start;
        if (left >= static_cast<unsigned>(B))
            block(std::integral_constant<int, B>{}, start);
        else if (left == 16u)
            block(std::integral_constant<int, 16>{}, start);
        else
            block(std::integral_constant<int, 0>{}, start);
    }

    preLeft.index = preLeftIndex;
    preRight.index = preRightIndex;
}

template <unsigned Selector, bool Wide>
__attribute__((always_inline)) inline void GlarvenReverb::processAudio(const float* const* in, float* const* out,
                                                                       unsigned frames) noexcept
{
    constexpr bool hall = (Selector & ModeSelector::kHall) != 0;
    constexpr bool stereo = (Selector & ModeSelector::kStereo) != 0;
    constexpr bool smoothing = (Selector & ModeSelector::kSmoothing) != 0;
    constexpr int diffusers = hall ? 2 : 4;

    if constexpr (!smoothing) {
        float shortest;
        if constexpr (Wide) {
            shortest = copyLengthsByLaneAvx2(m_lengths.values.data(), m_lineOfLane, m_lengthsByLane);
        } else {
            copyLengthsByLane();
            shortest = shortestLaneLength();
        }
        if (blocksApply(shortest)) {
            processBlocks<Selector, Wide>(in, out, frames);
            return;
        }
    }

    const unsigned channels = stereo ? 2u : static_cast<unsigned>(m_numChannels);
    const auto channelsF = static_cast<float>(channels);
    const float* lane = m_params.values.data();
    const float* deltas = m_params.deltas.data();

    DelayLine& preLeft = m_preDelayLines[0];
    DelayLine& preRight = m_preDelayLines[1];
    float* const preLeftBuf = preLeft.buffer.data();
    float* const preRightBuf = preRight.buffer.data();
    const std::int32_t preMask = preLeft.mask;
    std::int32_t preLeftIndex = preLeft.index;
    std::int32_t preRightIndex = preRight.index;

    copyLengthsByLane();
    const float* const lengthsByLane = m_lengthsByLane;
    float* const arena = m_lineArena.data();
    std::int32_t* const lineIndex = m_lineIndex;
    const std::int32_t* const lineMask = m_lineMask;
    const std::int32_t* const lineOffset = m_lineOffset;
    const std::int32_t injection = 50 - m_targetLengths[0];
    float* const lineOut = m_lineOutputs.data();
    float* const states = m_dampingStates.data();
    const float* const gains = m_lineGains.data();
    const float* const poles = m_dampingPoles.data();
    float* const readLengths = m_readLengths;
    alignas(32) float transformed[kNumLanes];
    alignas(32) float fraction[kNumLanes];
    alignas(32) float tapA[kNumLanes];
    alignas(32) float tapB[kNumLanes];
    alignas(32) std::int32_t writeAt[kNumLanes];
    alignas(32) std::int32_t injectAt[kNumLanes];
    alignas(32) float feedback[kNumLanes];
    alignas(32) float injected[kNumLanes];
    const float* const injectLeft = m_injectLeft;
    const float* const injectRight = m_injectRight;
    const std::int32_t* const fedLanes = m_fedLanes;
    const int numFed = m_numFedLanes;
    alignas(32) std::int32_t readA[kNumLanes];
    alignas(32) std::int32_t readB[kNumLanes];

    // The mix angle moves only with the wet balance.
    float sigma = 0.0f, gamma = 0.0f;
    const auto mixAngle = [&] {
        const float theta = lane[kLaneWetBalance] * 3.14159265f * 0.5f;
        sigma = std::sin(theta);
        gamma = std::cos(theta);
    };
    if (!smoothing || deltas[kLaneWetBalance] == 0.0f)
        mixAngle();

    for (unsigned i = 0; i < frames; ++i) {
        if constexpr (smoothing) {
            m_params.onProcessSample();
            m_lengths.onProcessSample();
            copyLengthsByLane();
            if (deltas[kLaneHighCut] != 0.0f && channels != 0)
                setHighCut(lane[kLaneHighCut]);
            if (deltas[kLaneLowShelf] != 0.0f && channels != 0)
                setLowShelf(lane[kLaneLowShelf]);
            if ((i & 7u) == 0 && deltas[kLaneDiffusion] != 0.0f) {
                setDiffuserCoeffs(lane[kLaneDiffusion]);
                if constexpr (hall)
                    blendHallOutput(lane[kLaneDiffusion]);
            }
            if ((i & 31u) == 0) {
                if (deltas[kLaneReverbTime] != 0.0f || deltas[kLaneDamping] != 0.0f) {
                    computeDecay(lane[kLaneReverbTime], lane[kLaneDamping]);
                    computeLineGains();
                } else if (m_lengths.ramping) {
                    computeLineGains();
                }
            }
            if (deltas[kLaneWetBalance] != 0.0f)
                mixAngle();
        }

        // 2 Hz quadrature oscillator.
        m_lfo.tick();
        const float depth = lane[kLaneModDepth];
        const float modRe = static_cast<float>(m_lfo.re) * depth;
        const float modIm = static_cast<float>(m_lfo.im) * depth;

        float xl, xr;
        if constexpr (stereo) {
            xl = in[0][i];
            xr = in[1][i];
        } else {
            // One channel feeds both pre-delays (there is no second input to read).
            float sum = 0.0f;
            for (unsigned c = 0; c < channels; ++c)
                sum += in[c][i];
            xl = xr = sum / channelsF;
        }

        // Pre-delays: the left one later by the left offset.
        {
            preLeftBuf[preLeftIndex] = xl;
            const float d = lane[kLaneLeftOffset] + lane[kLanePreDelay];
            const int n = static_cast<int>(d);
            const float f = d - static_cast<float>(n);
            m_preDelayOutputs[0] = (1.0f - f) * preLeftBuf[(preLeftIndex - n) & preMask] +
                                   f * preLeftBuf[(preLeftIndex - n - 1) & preMask];
            preLeftIndex = (preLeftIndex + 1) & preMask;
        }
        {
            preRightBuf[preRightIndex] = xr;
            const float d = lane[kLanePreDelay];
            const int n = static_cast<int>(d);
            const float f = d - static_cast<float>(n);
            m_preDelayOutputs[1] = (1.0f - f) * preRightBuf[(preRightIndex - n) & preMask] +
                                   f * preRightBuf[(preRightIndex - n - 1) & preMask];
            preRightIndex = (preRightIndex + 1) & preMask;
        }
        const float pl = m_preDelayOutputs[0];
        const float pr = m_preDelayOutputs[1];

        // The feedback sums of the last line outputs, (a S + b J) x: S x from the transform (the
        // lanes are its input order, lane 0 silent), J x its entry 0.
        if constexpr (Wide) {
            hadamard32Avx2(lineOut, transformed);
        } else {
            for (int p = 0; p < kNumLanes; ++p)
                transformed[p] = lineOut[p];
            hadamard32(transformed);
        }
        const float sum = kFeedbackB * transformed[0];

        // Index arithmetic of all lanes at once; the lines share no memory, so all writes, then
        // the injections, then the reads give what line-by-line order gives.
        for (int p = 0; p < kNumLanes; ++p) {
            const float length = lengthsByLane[p] + (m_swingRe[p] * modRe + m_swingIm[p] * modIm);
            readLengths[p] = length;
            const float r = length - 1.0f;
            const std::int32_t n = static_cast<std::int32_t>(r);
            fraction[p] = r - static_cast<float>(n);
            const std::int32_t w = lineIndex[p], mask = lineMask[p], base = lineOffset[p];
            writeAt[p] = base + w;
            injectAt[p] = base + ((w + injection) & mask);
            readA[p] = base + ((w - n) & mask);
            readB[p] = base + ((w - n - 1) & mask);
            lineIndex[p] = (w + 1) & mask;
        }
        // A line's write, injection and reads never meet (its read lengths are at least 488, the
        // injection 449 behind the write), so each can go in any order.
        if constexpr (Wide) {
            permuteFeedback(transformed, m_permuteIndex, m_permuteFrom, sum, feedback);
        } else {
            for (int p = 0; p < kNumLanes; ++p)
                feedback[p] = kFeedbackA * transformed[m_feedbackFrom[p]] + sum;
        }
        for (int p = 0; p < kNumLanes; ++p)
            injected[p] = injectLeft[p] * pl + injectRight[p] * pr;
        for (int p = 0; p < kNumLanes; ++p) {
            arena[writeAt[p]] = feedback[p];
            tapA[p] = arena[readA[p]];
            tapB[p] = arena[readB[p]];
        }
        for (int k = 0; k < numFed; ++k) {
            const int p = fedLanes[k];
            arena[injectAt[p]] += injected[p];
        }
        // Interpolated read and damping; lane 0 stays silent (its gain is 0).
        for (int j = 0; j < kNumLanes; ++j) {
            const float f = fraction[j];
            const float x = (1.0f - f) * tapA[j] + f * tapB[j];
            const float y = gains[j] * x + poles[j] * states[j];
            lineOut[j] = y;
            states[j] = y;
        }

        const Eigen::Map<const LaneVector, Eigen::Aligned16> lanes(lineOut);
        const auto wetOf = [&](unsigned c) {
            return Eigen::Map<const LaneVector, Eigen::Aligned16>(m_outputRows[c]).dot(lanes);
        };
        if constexpr (stereo) {
            m_wetSamples[0] = wetOf(0);
            m_wetSamples[1] = wetOf(1);
        } else {
            for (unsigned c = 0; c < channels; ++c)
                m_wetSamples[c] = wetOf(c);
        }

        const auto chain = [&](unsigned c) {
            ChannelEffects& ch = m_channelEffects[c];
            float y = m_wetSamples[c];
            for (int d = 0; d < diffusers; ++d)
                y = ch.diffusers[d].process(y);
            y = ch.lowShelf.tick(y);
            y = ch.highCut.tick(y);
            m_wetSamples[c] = y;
        };
        if constexpr (stereo) {
            // The two chains interleaved, stage by stage: each is one long dependency chain.
            ChannelEffects& c0 = m_channelEffects[0];
            ChannelEffects& c1 = m_channelEffects[1];
            float y0 = m_wetSamples[0], y1 = m_wetSamples[1];
            for (int d = 0; d < diffusers; ++d) {
                y0 = c0.diffusers[d].process(y0);
                y1 = c1.diffusers[d].process(y1);
            }
            y0 = c0.lowShelf.tick(y0);
            y1 = c1.lowShelf.tick(y1);
            m_wetSamples[0] = c0.highCut.tick(y0);
            m_wetSamples[1] = c1.highCut.tick(y1);
        } else {
            for (unsigned c = 0; c < channels; ++c)
                chain(c);
        }

        const float g = lane[kLaneOutputGain] * sigma;
        const float width = lane[kLaneWidth];
        if constexpr (stereo) {
            const float mean = (m_wetSamples[0] + m_wetSamples[1]) / 2.0f;
            const float x0 = in[0][i], x1 = in[1][i];
            out[0][i] = x0 * gamma + ((m_wetSamples[0] - mean) * width + mean) * g;
            out[1][i] = x1 * gamma + ((m_wetSamples[1] - mean) * width + mean) * g;
        } else {
            float sum = 0.0f;
            for (unsigned c = 0; c < channels; ++c)
                sum += m_wetSamples[c];
            const float mean = sum / channelsF;
            for (unsigned c = 0; c < channels; ++c)
                out[c][i] = in[c][i] * gamma + ((m_wetSamples[c] - mean) * width + mean) * g;
        }
    }

    preLeft.index = preLeftIndex;
    preRight.index = preRightIndex;
}

template <unsigned Selector>
__attribute__((target("avx2"), flatten)) void GlarvenReverb::processAudioWide(const float* const* in, float* const* out,
                                                                      unsigned frames) noexcept
{
    processAudio<Selector, true>(in, out, frames);
}

void GlarvenReverb::dispatch(const float* const* in, float* const* out, unsigned frames) noexcept
{
    if (frames == 0 || m_numChannels == 0)
        return;
    const bool wide = m_wide && usesWideVectors();
#define GLARVEN_CASE(s)                                                                                                \
    case s:                                                                                                            \
        if (wide)                                                                                                      \
            processAudioWide<s>(in, out, frames);                                                                      \
        else                                                                                                           \
            processAudio<s, false>(in, out, frames);                                                                   \
        break;
    switch (modeSelector()) {
        GLARVEN_CASE(0)
        GLARVEN_CASE(1)
        GLARVEN_CASE(2)
        GLARVEN_CASE(3)
        GLARVEN_CASE(4)
        GLARVEN_CASE(5)
        GLARVEN_CASE(6)
        GLARVEN_CASE(7)
    default: break;
    }
#undef GLARVEN_CASE
}

void GlarvenReverb::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                 unsigned)
{
    DETAIL::FlushDenormals flush;
    if (!m_resampling) {
        dispatch(in, out, frames);
    } else if (m_numChannels != 0 && frames != 0) {
        const unsigned channels = std::min<unsigned>(static_cast<unsigned>(m_numChannels), conversionChannels());
        const auto capacity = static_cast<unsigned>(kBufferPeriods * m_controlPeriod);
        // Host frames per pass, so that the internal frames of a pass always fit the buffers.
        const unsigned chunk = std::max(1u, (capacity - 2u) * static_cast<unsigned>(m_factor) / 2u);
        const float* inAt[kMaxChannels];
        float* outAt[kMaxChannels];
        for (unsigned done = 0; done < frames;) {
            const unsigned n = std::min(chunk, frames - done);
            for (unsigned c = 0; c < channels; ++c) {
                inAt[c] = in[c] + done;
                outAt[c] = out[c] + done;
            }
            const unsigned internal = std::min(m_downConverter.getOutputFramesFor(n), capacity);
            m_downConverter.convert(inAt, n, m_internalPointers, internal, channels);
            dispatch(m_internalPointers, m_internalPointers, internal);
            m_upConverter.convert(m_internalPointers, internal, outAt, n, channels);
            done += n;
        }
    }
    if (!m_tailCountdownOff) {
        m_tailSamplesLeft -= static_cast<std::int64_t>(frames);
        if (m_tailSamplesLeft <= 0)
            m_hasSignal = false;
    }
}

} // namespace OV::DSP

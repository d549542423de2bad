#pragma once
// Windowed-sinc interpolation for the two highest qualities of the wavetable oscillator.
// WindowedSinc is one oversampled wing of a Kaiser-windowed sinc (built once, read-only after,
// shared by every render thread). WinSincInterpolator is the per-oscillator scratch: one per
// voice, used only by the thread that renders the voice; nothing in it outlives one read.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov::moldari::dsp {

class WindowedSinc {
public:
    // [control] A low-pass at cutoff / 2 cycles per table sample under a Kaiser window of shape
    // beta, `resolution` points per table sample, reaching (taps - 1) / 2 table samples either
    // side of the centre. Throws std::bad_alloc.
    WindowedSinc(std::uint64_t taps, std::uint64_t resolution, double cutoff, double beta);
    // The table pointers point into the object's own vectors.
    WindowedSinc(const WindowedSinc&) = delete;
    WindowedSinc& operator=(const WindowedSinc&) = delete;

    std::uint64_t resolution; // kernel points per table sample
    std::uint64_t halfLength; // kernel points in one wing
    // Entry i: the windowed sinc i / resolution table samples from the centre; zero past
    // halfLength, so that a tap just inside the wing interpolates towards zero.
    const float* sincTable;
    // Entry i: sincTable[i + 1] - sincTable[i] below halfLength, zero after.
    const float* slopeTable;
    // Entries 2i and 2i + 1: sincTable[i] and slopeTable[i], so that one 64-bit load fetches both
    // values a tap needs.
    const float* pairTable;

private:
    std::vector<float> m_sinc;
    std::vector<float> m_slope;
    std::vector<float> m_pairs;
};

class WinSincInterpolator {
public:
    static constexpr int kBufferLength = 8192;
    // coefficientBuffer[kCentre] weights the sample at the read index, [kCentre + 1] the next.
    static constexpr int kCentre = 4096;
    // Taps one side may hold: a widened kernel beyond this would leave the buffers.
    static constexpr int kMaxSideTaps = 4000;

    // [audio] The windowed-sinc value of table at index + fraction (fraction in [0, 1)). A ratio
    // above 1 widens the kernel by it (spacing and gain divided by it), which holds the cutoff at
    // 0.4 cycles per output sample while the read advances 2 * ratio table samples per output
    // sample. The weighted sum runs in four partial sums by the tap's offset from index modulo 4,
    // added as ((S0 + S1) + S2) + S3. The caller keeps table readable over the kernel's window:
    // index - 4 .. index + 7 (High) or index - 8 .. index + 11 (Best) up to ratio 1, widened in
    // proportion above.
    float interpWS(const WindowedSinc& kernel, float ratio, std::uint64_t index, float fraction,
                   const float* table) noexcept;

    // [audio] Writes the left weights from coefficientBuffer[kCentre] downwards and the right ones
    // from [kCentre + 1] upwards, zeroes six slots past either end; left returns the left tap
    // count minus 1, right the right tap count plus 1.
    [[gnu::always_inline]] void BuildWSinc(const WindowedSinc& kernel, float fraction, float spacing, int& left,
                                           int& right) noexcept;

    // [audio] The two halves of interpWS, so that reads of several tables at one index, fraction
    // and ratio share one weight build: prepareWS builds the weights, applyWS reads a table with
    // them (bit-identical to interpWS with the prepared arguments). applyWS2 and applyWS4 read
    // two or four tables at one index.
    [[gnu::always_inline]] void prepareWS(const WindowedSinc& kernel, float ratio, float fraction) noexcept;
    float applyWS(std::uint64_t index, const float* table) noexcept;
    void applyWS2(std::uint64_t index, const float* const (&tables)[2], float (&out)[2]) noexcept;
    void applyWS4(std::uint64_t index, const float* const (&tables)[4], float (&out)[4]) noexcept;
    // [audio] applyWS in plain scalar code, the reference of the four-lane sum.
    float applyWSScalar(std::uint64_t index, const float* table) noexcept;

#if defined(__SSE2__)
    // Ratios up to this one have few enough taps for the second weight buffer.
    static constexpr float kMaxPairRatio = 4.0f;
    // [audio] Whether prepareWSPair takes reads at this ratio: any ratio from 0 up to
    // kMaxPairRatio (all the levels give), not NaN.
    static bool pairable(float ratio) noexcept { return ratio <= kMaxPairRatio; }
    // [audio] prepareWS for two reads at once, the first at (ratioA, fractionA), the second at
    // (ratioB, fractionB), both pairable: one pass builds both weight sets, the first as
    // prepareWS would, the second into the second buffer (read by applyWSLanesSecond). The same
    // weights to the bit as two prepareWS calls.
    [[gnu::always_inline]] void prepareWSPair(const WindowedSinc& kernel, float ratioA, float fractionA, float ratioB,
                                              float fractionB) noexcept;
#endif

#if defined(__SSE2__)
    // [audio] applyWS of N tables (2, 4 or 8), each read at its own index: at[k] points at table
    // k's sample at its read index. Value k lands in lane k % 4 of out[k / 4] (N = 2: lanes 0
    // and 1). One pass loads each weight group once for all N sums, and the sums' totals are
    // taken four at a time across lanes, in the order applyWS adds them.
    template <int N>
    [[gnu::always_inline]] void applyWSLanes(const float* const (&at)[N], __m128 (&out)[(N + 3) / 4]) noexcept
    {
        lanesWith<N>(coefficientBuffer + kCentre, m_before, m_count, m_gain, at, out);
    }
    // [audio] applyWSLanes with the second weight set of prepareWSPair.
    template <int N>
    [[gnu::always_inline]] void applyWSLanesSecond(const float* const (&at)[N], __m128 (&out)[(N + 3) / 4]) noexcept
    {
        lanesWith<N>(m_second + kSecondCentre, m_secondBefore, m_secondCount, m_secondGain, at, out);
    }
#endif

    // Table samples the prepared window reaches before and after the read index.
    int windowBefore() const noexcept { return m_before; }
    int windowAfter() const noexcept { return m_count - m_before - 1; }

private:
    // The second weight set: at most 8 * kMaxPairRatio + 1 taps a side (Best), their groups and
    // the zeros past them.
    static constexpr int kSecondLength = 128;
    static constexpr int kSecondCentre = 64;
    static constexpr int kSecondSideTaps = 52;

    // [audio] The spacing and gain of a ratio and the fraction held in [0, 1], as prepareWS
    // takes them.
    [[gnu::always_inline]] static void widening(const WindowedSinc& kernel, float ratio, float& spacing,
                                                float& gain) noexcept;
    [[gnu::always_inline]] static float holdFraction(float fraction) noexcept;
#if defined(__SSE2__)
    // [audio] BuildWSinc of two reads in one pass, the first into coefficientBuffer, the second
    // into m_second, both spacings those of pairable ratios; taps receives the tap counts of the
    // first's left and right wing, then the second's.
    [[gnu::always_inline]] void BuildWSincPair(const WindowedSinc& kernel, float fractionA, float spacingA,
                                               float fractionB, float spacingB, int (&taps)[4]) noexcept;
    template <int N>
    [[gnu::always_inline]] static void lanesWith(const float* centre, int before, int count, float gain,
                                                 const float* const (&at)[N], __m128 (&out)[(N + 3) / 4]) noexcept;
#endif

    alignas(64) float coefficientBuffer[kBufferLength];
    alignas(64) float sampleBuffer[kBufferLength];
    alignas(64) float m_second[kSecondLength];
    // The prepared window: m_count samples (a multiple of 4) from index - m_before, weights from
    // coefficientBuffer[kCentre - m_before]; m_gain multiplies the sum.
    int m_before = 0;
    int m_count = 0;
    float m_gain = 1.0f;
    // The same of the second weight set, from m_second[kSecondCentre - m_secondBefore].
    int m_secondBefore = 0;
    int m_secondCount = 0;
    float m_secondGain = 1.0f;
};

#if defined(__SSE2__)

template <int N>
inline void WinSincInterpolator::lanesWith(const float* centre, int before, int count, float gainValue,
                                           const float* const (&at)[N], __m128 (&out)[(N + 3) / 4]) noexcept
{
    static_assert(N == 2 || N == 4 || N == 8);
    // The weights from centre[-before] meet the samples from the read index - before.
    const float* weight = centre - before;
    // Unrolled, so that the sums stay in registers.
    __m128 s[N];
    const float* from[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        s[k] = _mm_setzero_ps();
        from[k] = at[k] - before;
    }
    for (int q = 0; q < count; q += 4) {
        const __m128 w = _mm_load_ps(weight + q);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
            s[k] = _mm_add_ps(s[k], _mm_mul_ps(w, _mm_loadu_ps(from[k] + q)));
    }
    const __m128 gain = _mm_set1_ps(gainValue);
#pragma GCC unroll 2
    for (int g = 0; g < (N + 3) / 4; ++g) {
        // Rows: the four sums of group g (the second pair repeats the first when N is 2); after
        // the transposition row m holds lane m of each, so ((r0 + r1) + r2) + r3 is every
        // total at once.
        __m128 r0 = s[4 * g];
        __m128 r1 = s[4 * g + 1];
        __m128 r2 = s[(4 * g + 2) % N];
        __m128 r3 = s[(4 * g + 3) % N];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        out[g] = _mm_mul_ps(gain, _mm_add_ps(_mm_add_ps(_mm_add_ps(r0, r1), r2), r3));
    }
}

#endif

// The weight build is inline so that a read loop at one ratio keeps its set-up out of the loop.
namespace sinc_detail {

// The smallest multiple of 4 not below n (n >= -3).
inline constexpr int ceil4(int n) noexcept
{
    return (n + 3) & ~3;
}

} // namespace sinc_detail

#if defined(__SSE2__)

namespace sinc_detail {

// Taps (set bits) in a four-lane mask.
inline constexpr int kMaskTaps[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// [audio] The weights of four taps at the positions x (each in [0, half]): the table value at
// the truncated position plus the remainder times the slope there, the scalar steps lane by lane.
// A lane at half lies past the wing and weighs +0; `inside` receives the others as set lanes
// (tapWeights: as a four-bit mask).
[[gnu::always_inline]] inline __m128 tapWeightsIn(const float* pairs, __m128 x, __m128 half, __m128& inside) noexcept
{
    const __m128i n = _mm_cvttps_epi32(x);
    // The truncated positions are not negative: two 64-bit moves carry all four.
    const auto n01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(n));
    const auto n23 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(n, n)));
    auto pair = [pairs](std::uint64_t i) __attribute__((always_inline)) {
        return reinterpret_cast<const double*>(pairs + 2 * i);
    };
    const __m128 ab = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(pair(n01 & 0xffffffffu)), pair(n01 >> 32)));
    const __m128 cd = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(pair(n23 & 0xffffffffu)), pair(n23 >> 32)));
    const __m128 value = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 slope = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
    inside = _mm_cmplt_ps(x, half);
    const __m128 w = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(n)), slope), value);
    return _mm_and_ps(w, inside);
}

[[gnu::always_inline]] inline __m128 tapWeights(const float* pairs, __m128 x, __m128 half, int& taps) noexcept
{
    __m128 inside;
    const __m128 w = tapWeightsIn(pairs, x, half, inside);
    taps = _mm_movemask_ps(inside);
    return w;
}

} // namespace sinc_detail

inline void WinSincInterpolator::BuildWSinc(const WindowedSinc& kernel, float fraction, float spacing, int& left,
                                            int& right) noexcept
{
    // A tap's integer part is below halfLength exactly when its (non-negative) position is below
    // half. Positions only grow, so a wing's taps are the positions before its first one at or
    // past half; positions past it are held at half, which keeps every table read inside the
    // kernel and weighs them 0.
    const float half = static_cast<float>(static_cast<std::int32_t>(kernel.halfLength));
    const __m128 halves = _mm_set1_ps(half);
    const float* pairs = kernel.pairTable;
    float* below = coefficientBuffer + kCentre; // left tap i at below[-i], right tap j at below[1 + j]
    // The weights go out in the aligned groups of four that the reads load: the group at the
    // centre holds left tap 0 and right taps 0 to 2, the groups below it left taps 4g + 4 down to
    // 4g + 1, the groups above right taps 4g + 3 to 4g + 6.
    const float l0 = fraction * spacing;
    const float r0 = (1.0f - fraction) * spacing;
    const float r1 = r0 + spacing;
    const float r2 = r1 + spacing;
    int taps = 0;
    _mm_store_ps(below, sinc_detail::tapWeights(pairs, _mm_min_ps(_mm_setr_ps(l0, r0, r1, r2), halves), halves, taps));
    int l = taps & 1;
    int r = sinc_detail::kMaskTaps[taps >> 1];
    // Lane 0 holds the left wing's chain of positions, lane 1 the right one's: one addition
    // steps both.
    const __m128 step = _mm_setr_ps(spacing, spacing, 0.0f, 0.0f);
    int k = 0;
    // Four taps of each wing per round (positions p0 to p3 in chain order), their weights worked
    // out four lanes at a time.
    auto round = [&](__m128 p0, __m128 p1, __m128 p2, __m128 p3) __attribute__((always_inline)) {
        const __m128 p01 = _mm_unpacklo_ps(p0, p1); // left, left, right, right
        const __m128 p23 = _mm_unpacklo_ps(p2, p3);
        int tapsL = 0;
        int tapsR = 0;
        _mm_store_ps(below - k - 4,
                     sinc_detail::tapWeights(pairs, _mm_shuffle_ps(p23, p01, _MM_SHUFFLE(0, 1, 0, 1)), halves, tapsL));
        _mm_store_ps(below + k + 4, sinc_detail::tapWeights(pairs, _mm_movehl_ps(p23, p01), halves, tapsR));
        l += sinc_detail::kMaskTaps[tapsL];
        r += sinc_detail::kMaskTaps[tapsR];
        k += 4;
    };
    auto more = [&](__m128 x) __attribute__((always_inline)) {
        return (_mm_cvtss_f32(x) < half || _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1))) < half) &&
               k < kMaxSideTaps - 4;
    };
    const auto spacingBits = std::bit_cast<std::uint32_t>(spacing);
    if ((spacingBits & 0x007fffffu) == 0 && spacing > 0.0f && half < spacing * 0x1p23f) {
        // The unwidened kernel: a spacing s that is a power of two, and so a multiple of every
        // position's unit. From a position x >= s on, (x + s) + s rounds as x + 2s does: x + 2s
        // lies at most one power of two above x, so both are a multiple of x's unit u rounded
        // to u, 2u or 4u, and rounding to 2u then to 4u gives what rounding to 4u at once does
        // (a halfway case of the first rounding lands on a multiple of 4u, so the second meets
        // no new tie). Each wing's chain then runs as two chains of step 2s, which halves the
        // wait for the last tap; the right wing's from r1, its first position at or past s.
        const float twiceSpacing = spacing + spacing;
        const __m128 twice = _mm_set1_ps(twiceSpacing);
        const float l1 = l0 + spacing;
        __m128 xa = _mm_setr_ps(l1, r1 + twiceSpacing, 0.0f, 0.0f);
        __m128 xb = _mm_setr_ps(l1 + spacing, r2 + twiceSpacing, 0.0f, 0.0f);
        auto next = [twice, halves](__m128& x) __attribute__((always_inline)) {
            const __m128 p = _mm_min_ps(x, halves);
            x = _mm_add_ps(x, twice);
            return p;
        };
        do {
            const __m128 p0 = next(xa);
            const __m128 p1 = next(xb);
            const __m128 p2 = next(xa);
            const __m128 p3 = next(xb);
            round(p0, p1, p2, p3);
        } while (more(xa));
    } else {
        __m128 x = _mm_setr_ps(l0 + spacing, r2 + spacing, 0.0f, 0.0f);
        auto next = [&x, step, halves]() __attribute__((always_inline)) {
            const __m128 p = _mm_min_ps(x, halves);
            x = _mm_add_ps(x, step);
            return p;
        };
        do {
            const __m128 p0 = next();
            const __m128 p1 = next();
            const __m128 p2 = next();
            const __m128 p3 = next();
            round(p0, p1, p2, p3);
        } while (more(x));
    }
    // The six places past either wing's last tap read 0: those inside the groups written are
    // already, the rest lie in the next two groups.
    const __m128 zero = _mm_setzero_ps();
    _mm_store_ps(below - k - 8, zero);
    _mm_store_ps(below - k - 4, zero);
    _mm_store_ps(below + k + 4, zero);
    _mm_store_ps(below + k + 8, zero);
    left = l - 1;
    right = r + 1;
}

inline void WinSincInterpolator::BuildWSincPair(const WindowedSinc& kernel, float fractionA, float spacingA,
                                                float fractionB, float spacingB, int (&taps)[4]) noexcept
{
    // BuildWSinc's steps for both reads, its two chains of positions and their weights side by
    // side: lanes 0 and 1 the first read's left and right wing, lanes 2 and 3 the second's.
    const float half = static_cast<float>(static_cast<std::int32_t>(kernel.halfLength));
    const __m128 halves = _mm_set1_ps(half);
    const float* pairs = kernel.pairTable;
    float* belowA = coefficientBuffer + kCentre;
    float* belowB = m_second + kSecondCentre;
    const float l0A = fractionA * spacingA;
    const float r0A = (1.0f - fractionA) * spacingA;
    const float r1A = r0A + spacingA;
    const float r2A = r1A + spacingA;
    const float l0B = fractionB * spacingB;
    const float r0B = (1.0f - fractionB) * spacingB;
    const float r1B = r0B + spacingB;
    const float r2B = r1B + spacingB;
    int tapsA = 0;
    int tapsB = 0;
    _mm_store_ps(belowA,
                 sinc_detail::tapWeights(pairs, _mm_min_ps(_mm_setr_ps(l0A, r0A, r1A, r2A), halves), halves, tapsA));
    _mm_store_ps(belowB,
                 sinc_detail::tapWeights(pairs, _mm_min_ps(_mm_setr_ps(l0B, r0B, r1B, r2B), halves), halves, tapsB));
    // Tap counts per lane; a lane inside the wing is -1 as an integer.
    __m128i count = _mm_setr_epi32(tapsA & 1, sinc_detail::kMaskTaps[tapsA >> 1], tapsB & 1,
                                   sinc_detail::kMaskTaps[tapsB >> 1]);
    int k = 0;
    auto round = [&](__m128 p0, __m128 p1, __m128 p2, __m128 p3) __attribute__((always_inline)) {
        __m128 in0;
        __m128 in1;
        __m128 in2;
        __m128 in3;
        __m128 w0 = sinc_detail::tapWeightsIn(pairs, p0, halves, in0);
        __m128 w1 = sinc_detail::tapWeightsIn(pairs, p1, halves, in1);
        __m128 w2 = sinc_detail::tapWeightsIn(pairs, p2, halves, in2);
        __m128 w3 = sinc_detail::tapWeightsIn(pairs, p3, halves, in3);
        count = _mm_sub_epi32(count, _mm_add_epi32(_mm_add_epi32(_mm_castps_si128(in0), _mm_castps_si128(in1)),
                                                   _mm_add_epi32(_mm_castps_si128(in2), _mm_castps_si128(in3))));
        // Row m: wing m's four weights in chain order; the left wings' go out reversed.
        _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
        _mm_store_ps(belowA - k - 4, _mm_shuffle_ps(w0, w0, _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_store_ps(belowA + k + 4, w1);
        _mm_store_ps(belowB - k - 4, _mm_shuffle_ps(w2, w2, _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_store_ps(belowB + k + 4, w3);
        k += 4;
    };
    auto more = [&](__m128 x) __attribute__((always_inline)) {
        return _mm_movemask_ps(_mm_cmplt_ps(x, halves)) != 0 && k < kSecondSideTaps - 4;
    };
    auto powerOfTwo = [half](float spacing) {
        const auto bits = std::bit_cast<std::uint32_t>(spacing);
        return (bits & 0x007fffffu) == 0 && spacing > 0.0f && half < spacing * 0x1p23f;
    };
    if (powerOfTwo(spacingA) && powerOfTwo(spacingB)) {
        // BuildWSinc's two chains of step 2s per wing.
        const float twiceA = spacingA + spacingA;
        const float twiceB = spacingB + spacingB;
        const __m128 twice = _mm_setr_ps(twiceA, twiceA, twiceB, twiceB);
        const float l1A = l0A + spacingA;
        const float l1B = l0B + spacingB;
        __m128 xa = _mm_setr_ps(l1A, r1A + twiceA, l1B, r1B + twiceB);
        __m128 xb = _mm_setr_ps(l1A + spacingA, r2A + twiceA, l1B + spacingB, r2B + twiceB);
        auto next = [twice, halves](__m128& x) __attribute__((always_inline)) {
            const __m128 p = _mm_min_ps(x, halves);
            x = _mm_add_ps(x, twice);
            return p;
        };
        do {
            const __m128 p0 = next(xa);
            const __m128 p1 = next(xb);
            const __m128 p2 = next(xa);
            const __m128 p3 = next(xb);
            round(p0, p1, p2, p3);
        } while (more(xa));
    } else {
        const __m128 step = _mm_setr_ps(spacingA, spacingA, spacingB, spacingB);
        __m128 x = _mm_setr_ps(l0A + spacingA, r2A + spacingA, l0B + spacingB, r2B + spacingB);
        auto next = [&x, step, halves]() __attribute__((always_inline)) {
            const __m128 p = _mm_min_ps(x, halves);
            x = _mm_add_ps(x, step);
            return p;
        };
        do {
            const __m128 p0 = next();
            const __m128 p1 = next();
            const __m128 p2 = next();
            const __m128 p3 = next();
            round(p0, p1, p2, p3);
        } while (more(x));
    }
    const __m128 zero = _mm_setzero_ps();
    for (float* below : {belowA, belowB}) {
        _mm_store_ps(below - k - 8, zero);
        _mm_store_ps(below - k - 4, zero);
        _mm_store_ps(below + k + 4, zero);
        _mm_store_ps(below + k + 8, zero);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(taps), count);
}

#else

inline void WinSincInterpolator::BuildWSinc(const WindowedSinc& kernel, float fraction, float spacing, int& left,
                                            int& right) noexcept
{
    // A tap's integer part is below halfLength exactly when its (non-negative) position is.
    const float half = static_cast<float>(static_cast<std::int32_t>(kernel.halfLength));
    const float* sinc = kernel.sincTable;
    const float* slope = kernel.slopeTable;
    auto weight = [sinc, slope](float x) __attribute__((always_inline)) {
        const auto n = static_cast<std::int32_t>(x);
        return (x - static_cast<float>(n)) * slope[n] + sinc[n];
    };
    float xl = fraction * spacing;
    float xr = (1.0f - fraction) * spacing;
    int l = 0;
    int r = 0;
    // Each wing's positions are one chain of additions; running both wings in one loop lets the
    // two chains overlap (the wings differ by at most one tap).
    while (xl < half && xr < half && l < kMaxSideTaps) {
        coefficientBuffer[kCentre - l] = weight(xl);
        coefficientBuffer[kCentre + 1 + r] = weight(xr);
        xl = xl + spacing;
        xr = xr + spacing;
        ++l;
        ++r;
    }
    for (; xl < half && l < kMaxSideTaps; xl = xl + spacing)
        coefficientBuffer[kCentre - l++] = weight(xl);
    for (; xr < half && r < kMaxSideTaps; xr = xr + spacing)
        coefficientBuffer[kCentre + 1 + r++] = weight(xr);
    for (int j = 0; j <= 5; ++j) {
        coefficientBuffer[kCentre - l - j] = 0.0f;
        coefficientBuffer[kCentre + 1 + r + j] = 0.0f;
    }
    left = l - 1;
    right = r + 1;
}

#endif

inline void WinSincInterpolator::widening(const WindowedSinc& kernel, float ratio, float& spacing, float& gain) noexcept
{
    const float resolution = static_cast<float>(kernel.resolution);
    spacing = resolution;
    gain = 1.0f;
    if (ratio > 1.0f) {
        spacing = resolution / ratio;
        gain = 1.0f / ratio;
    }
    // A ratio so large (or infinite) that a wing would need more taps than the buffers hold: the
    // widest kernel they fit, at the gain of the ratio asked for.
    const float narrowest = static_cast<float>(kernel.halfLength) * (1.0f / (kMaxSideTaps - 8));
    if (!(spacing >= narrowest))
        spacing = narrowest;
}

inline float WinSincInterpolator::holdFraction(float fraction) noexcept
{
    // A fraction outside [0, 1] (or NaN) would place taps off the kernel.
    if (!(fraction >= 0.0f))
        return 0.0f;
    return fraction > 1.0f ? 1.0f : fraction;
}

inline void WinSincInterpolator::prepareWS(const WindowedSinc& kernel, float ratio, float fraction) noexcept
{
    float spacing;
    float gain;
    widening(kernel, ratio, spacing, gain);
    int left = 0;
    int right = 0;
    BuildWSinc(kernel, holdFraction(fraction), spacing, left, right);
    m_before = sinc_detail::ceil4(left);
    m_count = m_before + sinc_detail::ceil4(right);
    m_gain = gain;
}

#if defined(__SSE2__)

inline void WinSincInterpolator::prepareWSPair(const WindowedSinc& kernel, float ratioA, float fractionA,
                                               float ratioB, float fractionB) noexcept
{
    float spacingA;
    float gainA;
    float spacingB;
    float gainB;
    widening(kernel, ratioA, spacingA, gainA);
    widening(kernel, ratioB, spacingB, gainB);
    int taps[4];
    BuildWSincPair(kernel, holdFraction(fractionA), spacingA, holdFraction(fractionB), spacingB, taps);
    // BuildWSinc's left is the left count minus 1, its right the right count plus 1.
    m_before = sinc_detail::ceil4(taps[0] - 1);
    m_count = m_before + sinc_detail::ceil4(taps[1] + 1);
    m_gain = gainA;
    m_secondBefore = sinc_detail::ceil4(taps[2] - 1);
    m_secondCount = m_secondBefore + sinc_detail::ceil4(taps[3] + 1);
    m_secondGain = gainB;
}

#endif

} // namespace ov::moldari::dsp

#include "dsp/HilbertLimiter.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include <immintrin.h>

namespace OV::DSP {

namespace {

constexpr float kAntiDenormal = 1e-12f;
// A detector magnitude of exactly 0 is read as the smallest normal float (about -758 dB), so
// that no level is -inf and no follower turns into NaN (-inf - -inf).
constexpr float kSmallestMagnitude = FLT_MIN;
// Rate factors beyond this (rates above 45 MHz) are taken as this, which bounds the lines.
constexpr int kMaxRateFactor = 1024;

// The library's own vector forms of the level and gain conversions: libm's scalar log10f and
// powf were most of the per-frame cost.
//
// 20 log10(max(x, kSmallestMagnitude)) of n values, in vectors (out may be x). log m = 2 atanh(s)
// with s = (m - 1) / (m + 1) and the mantissa m in [sqrt(1/2), sqrt(2)), |s| < 0.1716, where the
// series to s^9 leaves an error below 1e-9: within a unit in the last place of a float.
void toDbBlockSse(const float* x, float* out, unsigned from, unsigned n) noexcept
{
    const __m128 smallest = _mm_set1_ps(kSmallestMagnitude);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i mantissaMask = _mm_set1_epi32(0x007FFFFF);
    const __m128i oneBits = _mm_set1_epi32(0x3F800000);
    const __m128 sqrt2 = _mm_set1_ps(1.41421356f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 dbPerOctave = _mm_set1_ps(6.02059991f);   // 20 log10(2)
    const __m128 dbPerNeper = _mm_set1_ps(8.68588964f);    // 20 log10(e)
    for (unsigned i = from; i < n; i += 4) {
        const __m128 v = _mm_max_ps(_mm_load_ps(x + i), smallest);
        const __m128i bits = _mm_castps_si128(v);
        __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
        __m128 mant = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, mantissaMask), oneBits));
        const __m128 big = _mm_cmpge_ps(mant, sqrt2);
        mant = _mm_or_ps(_mm_and_ps(big, _mm_mul_ps(mant, half)), _mm_andnot_ps(big, mant));
        e = _mm_sub_epi32(e, _mm_castps_si128(big)); // big is all ones: -(-1)
        const __m128 s = _mm_div_ps(_mm_sub_ps(mant, one), _mm_add_ps(mant, one));
        const __m128 s2 = _mm_mul_ps(s, s);
        __m128 p = _mm_set1_ps(1.0f / 9.0f);
        p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(1.0f / 7.0f));
        p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(1.0f / 5.0f));
        p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(1.0f / 3.0f));
        p = _mm_add_ps(_mm_mul_ps(p, s2), one);
        const __m128 lnMant = _mm_mul_ps(_mm_add_ps(s, s), p);
        const __m128 db = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(e), dbPerOctave), _mm_mul_ps(lnMant, dbPerNeper));
        _mm_store_ps(out + i, db);
    }
}

// The gains 10^(-c / 20) of n cuts c in dB, those below 0 taken as 0 (no gain above 1), in
// vectors (out may be the cuts): 2^k 2^f with k the nearest integer to y = -c / 20 log10(2) and
// |f| <= 1/2, 2^f by its series to f^7 (error below 1e-8). y is held to [-126, 0]: within the
// normal floats, and at 0 for the cuts below 0. The cut times -1 / 20 log10(2) is -c times
// 1 / 20 log10(2) to the bit (a product's sign does not change its rounding).
void fromCutBlockSse(const float* cut, float* out, unsigned from, unsigned n) noexcept
{
    const __m128 octavesPerCut = _mm_set1_ps(-0.166096405f); // -1 / (20 log10(2))
    const __m128 lo = _mm_set1_ps(-126.0f), hi = _mm_setzero_ps();
    for (unsigned i = from; i < n; i += 4) {
        __m128 y = _mm_mul_ps(_mm_load_ps(cut + i), octavesPerCut);
        y = _mm_min_ps(_mm_max_ps(y, lo), hi);
        const __m128i k = _mm_cvtps_epi32(y); // round to nearest
        const __m128 f = _mm_sub_ps(y, _mm_cvtepi32_ps(k));
        __m128 p = _mm_set1_ps(1.52527338e-5f);               // ln2^7 / 7!
        p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.54035304e-4f)); // ln2^6 / 6!
        p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.33335581e-3f)); // ln2^5 / 5!
        p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(9.61812911e-3f)); // ln2^4 / 4!
        p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(5.55041087e-2f)); // ln2^3 / 3!
        p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(2.40226507e-1f)); // ln2^2 / 2!
        p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(6.93147181e-1f)); // ln2
        p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f));
        const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(k, _mm_set1_epi32(127)), 23));
        _mm_store_ps(out + i, _mm_mul_ps(p, scale));
    }
}

// The same two conversions eight values at a time, for processors with AVX2 and FMA (checked when
// the limiter is built), the series' steps each one fused multiply-add (a shorter chain; they round
// once instead of twice). Each converts the whole groups of eight of n values and returns their
// count.
__attribute__((target("avx2,fma"))) unsigned toDbBlockAvx2(const float* x, float* out, unsigned n) noexcept
{
    const __m256 smallest = _mm256_set1_ps(kSmallestMagnitude);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i mantissaMask = _mm256_set1_epi32(0x007FFFFF);
    const __m256i oneBits = _mm256_set1_epi32(0x3F800000);
    const __m256 sqrt2 = _mm256_set1_ps(1.41421356f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 dbPerOctave = _mm256_set1_ps(6.02059991f);
    const __m256 dbPerNeper = _mm256_set1_ps(8.68588964f);
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_max_ps(_mm256_loadu_ps(x + i), smallest);
        const __m256i bits = _mm256_castps_si256(v);
        __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
        __m256 mant = _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, mantissaMask), oneBits));
        const __m256 big = _mm256_cmp_ps(mant, sqrt2, _CMP_GE_OS);
        mant = _mm256_or_ps(_mm256_and_ps(big, _mm256_mul_ps(mant, half)), _mm256_andnot_ps(big, mant));
        e = _mm256_sub_epi32(e, _mm256_castps_si256(big));
        const __m256 s = _mm256_div_ps(_mm256_sub_ps(mant, one), _mm256_add_ps(mant, one));
        const __m256 s2 = _mm256_mul_ps(s, s);
        __m256 p = _mm256_set1_ps(1.0f / 9.0f);
        p = _mm256_fmadd_ps(p, s2, _mm256_set1_ps(1.0f / 7.0f));
        p = _mm256_fmadd_ps(p, s2, _mm256_set1_ps(1.0f / 5.0f));
        p = _mm256_fmadd_ps(p, s2, _mm256_set1_ps(1.0f / 3.0f));
        p = _mm256_fmadd_ps(p, s2, one);
        const __m256 lnMant = _mm256_mul_ps(_mm256_add_ps(s, s), p);
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(e), dbPerOctave),
                                               _mm256_mul_ps(lnMant, dbPerNeper)));
    }
    return i;
}

__attribute__((target("avx2,fma"))) unsigned fromCutBlockAvx2(const float* cut, float* out, unsigned n) noexcept
{
    const __m256 octavesPerCut = _mm256_set1_ps(-0.166096405f);
    const __m256 lo = _mm256_set1_ps(-126.0f), hi = _mm256_setzero_ps();
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 y = _mm256_mul_ps(_mm256_loadu_ps(cut + i), octavesPerCut);
        y = _mm256_min_ps(_mm256_max_ps(y, lo), hi);
        const __m256i k = _mm256_cvtps_epi32(y);
        const __m256 f = _mm256_sub_ps(y, _mm256_cvtepi32_ps(k));
        __m256 p = _mm256_set1_ps(1.52527338e-5f);
        p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.54035304e-4f));
        p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.33335581e-3f));
        p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(9.61812911e-3f));
        p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(5.55041087e-2f));
        p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(2.40226507e-1f));
        p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(6.93147181e-1f));
        p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f));
        const __m256 scale =
            _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(k, _mm256_set1_epi32(127)), 23));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(p, scale));
    }
    return i;
}

// The same sixteen values at a time for processors with AVX-512F (checked when the limiter is
// built); the selects by mask, lane for lane the same values as the AVX2 forms. The full-mask
// forms stand for plain ones whose undefined pass-through GCC 12 takes for an uninitialised value.
constexpr __mmask16 kAll = 0xFFFF;
__attribute__((target("avx512f"))) unsigned toDbBlockAvx512(const float* x, float* out, unsigned n) noexcept
{
    const __m512 smallest = _mm512_set1_ps(kSmallestMagnitude);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512i mantissaMask = _mm512_set1_epi32(0x007FFFFF);
    const __m512i oneBits = _mm512_set1_epi32(0x3F800000);
    const __m512i exponentOne = _mm512_set1_epi32(0x00800000);
    const __m512i sqrt2Carry = _mm512_set1_epi32(0x00800000 - 0x003504F3); // 1.41421356f's fraction
    const __m512 dbPerOctave = _mm512_set1_ps(6.02059991f);
    const __m512 dbPerNeper = _mm512_set1_ps(8.68588964f);
    unsigned i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 v = _mm512_maskz_max_ps(kAll, _mm512_loadu_ps(x + i), smallest);
        const __m512i bits = _mm512_castps_si512(v);
        __m512i e = _mm512_sub_epi32(_mm512_maskz_srli_epi32(kAll, bits, 23), _mm512_set1_epi32(127));
        // The mantissa at or above sqrt(2) found by its bits (positive floats order as their bits:
        // the fraction plus 2^23 less sqrt(2)'s carries into bit 23 just there) and halved by its
        // exponent bits: the float compare's and the multiply by 1/2's values, a few cycles sooner
        // on the detector level's way to the gain.
        const __m512i fraction = _mm512_and_si512(bits, mantissaMask);
        const __m512i big = _mm512_and_si512(_mm512_add_epi32(fraction, sqrt2Carry), exponentOne);
        const __m512 mant = _mm512_castsi512_ps(_mm512_sub_epi32(_mm512_or_si512(fraction, oneBits), big));
        e = _mm512_add_epi32(e, _mm512_maskz_srli_epi32(kAll, big, 23));
        const __m512 s = _mm512_div_ps(_mm512_sub_ps(mant, one), _mm512_add_ps(mant, one));
        const __m512 s2 = _mm512_mul_ps(s, s);
        __m512 p = _mm512_set1_ps(1.0f / 9.0f);
        p = _mm512_fmadd_ps(p, s2, _mm512_set1_ps(1.0f / 7.0f));
        p = _mm512_fmadd_ps(p, s2, _mm512_set1_ps(1.0f / 5.0f));
        p = _mm512_fmadd_ps(p, s2, _mm512_set1_ps(1.0f / 3.0f));
        p = _mm512_fmadd_ps(p, s2, one);
        const __m512 lnMant = _mm512_mul_ps(_mm512_add_ps(s, s), p);
        _mm512_storeu_ps(out + i, _mm512_add_ps(_mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll, e), dbPerOctave),
                                               _mm512_mul_ps(lnMant, dbPerNeper)));
    }
    return i;
}

// Lane k of v set to x. Not forced inline: the AVX-512 form's chunk (flattened) takes it in,
// which the chunk's shared template cannot; by reference, as the template's own calls are built
// without AVX-512.
__attribute__((target("avx512f"))) inline void setLane(__m512& v, unsigned k, float x) noexcept
{
    v = _mm512_mask_broadcastss_ps(v, static_cast<__mmask16>(1u << k), _mm_set_ss(x));
}

// Sixteen gains from cuts.
__attribute__((target("avx512f"), always_inline)) inline __m512 fromCutAvx512(__m512 cut) noexcept
{
    const __m512 octavesPerCut = _mm512_set1_ps(-0.166096405f);
    const __m512 lo = _mm512_set1_ps(-126.0f), hi = _mm512_setzero_ps();
    __m512 y = _mm512_mul_ps(cut, octavesPerCut);
    y = _mm512_maskz_min_ps(kAll, _mm512_maskz_max_ps(kAll, y, lo), hi);
    const __m512i k = _mm512_maskz_cvtps_epi32(kAll, y);
    // k as a float by rounding y itself: the same rounding, one operation instead of two (only
    // the sign of a zero f can differ, which p does not see).
    const __m512 f = _mm512_sub_ps(y, _mm512_maskz_roundscale_ps(kAll, y, _MM_FROUND_CUR_DIRECTION));
    __m512 p = _mm512_set1_ps(1.52527338e-5f);
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.54035304e-4f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.33335581e-3f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(9.61812911e-3f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(5.55041087e-2f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(2.40226507e-1f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(6.93147181e-1f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.0f));
    const __m512 scale = _mm512_castsi512_ps(
        _mm512_maskz_slli_epi32(kAll, _mm512_add_epi32(k, _mm512_set1_epi32(127)), 23));
    return _mm512_mul_ps(p, scale);
}

// The gains of sixteen cuts to out; inline alike. Unaligned: the chunk's arrays are aligned to
// 32 bytes only.
__attribute__((target("avx512f"))) inline void storeGainsAvx512(const __m512& cut, float* out) noexcept
{
    _mm512_storeu_ps(out, fromCutAvx512(cut));
}

__attribute__((target("avx512f"))) void fromCutBlockAvx512(const float* cut, float* out, unsigned n) noexcept
{
    for (unsigned i = 0; i < n; i += 16)
        _mm512_storeu_ps(out + i, fromCutAvx512(_mm512_loadu_ps(cut + i)));
}

// n values rounded up to a multiple of sixteen in AVX-512F when widest, of eight in AVX2 when
// wide, else of four in SSE: one form for every lane, so that a value does not depend on where
// in the chunk it lies. The chunk's arrays are a multiple of sixteen long.
void toDbBlock(const float* x, float* out, unsigned n, bool wide, bool widest) noexcept
{
    if (widest)
        toDbBlockAvx512(x, out, (n + 15u) & ~15u);
    else if (wide)
        toDbBlockAvx2(x, out, (n + 7u) & ~7u);
    else
        toDbBlockSse(x, out, 0, n);
}

// The gains of cuts, rounded up alike.
void fromCutBlock(const float* cut, float* out, unsigned n, bool wide, bool widest) noexcept
{
    if (widest)
        fromCutBlockAvx512(cut, out, (n + 15u) & ~15u);
    else if (wide)
        fromCutBlockAvx2(cut, out, (n + 7u) & ~7u);
    else
        fromCutBlockSse(cut, out, 0, n);
}

// The analytic pairs at a section delay of one or two frames, for the AVX-512 form. Each all-pass
// section runs as y = -c y[-D] + (c v + v[-D]), two fused multiply-adds whose carried chain is one
// of them (the transformer's own form, v + c (v - w), waits on a subtract, a multiply and an
// add). That alone would leave the frame bound by the count of four-lane operations, so the
// sections share sixteen-lane vectors: vector A holds sections 0-3, B sections 4-7 (7 idle), lane
// 4 g + s % 4 for signal g of the transformer's lane order (input 1 branch A, B, input 2 branch A,
// B). At a delay of D the frames fall into D streams (frames k, k + D, ...) that do not depend on
// each other, each of delay one within itself, run side by side. Section s works on a stream's
// frame t - L s at turn t: its input is the output of its predecessor L turns earlier, one lane
// up within each 128-bit lane (a shift whose latency the lag L spreads over as many turns). The
// pipeline runs on from chunk to chunk, so section s starts a chunk with the previous chunk's
// last L s frames; the outputs of the chunk's own last frames come from 6 L further turns run on
// a copy of the state. Every section sees every frame once, in the same operations, wherever a
// call splits the block.
constexpr int kPairMaxStreams = 2;
// Turns between a section and the next: three for one stream, two where two streams share the
// registers (and halve the load on each).
constexpr int pairLag(int streams) noexcept
{
    return streams == 1 ? 3 : 2;
}
// The lags by which sections 5 and 6 trail section 0.
constexpr int kPairSectionA = HilbertTransformer::kNumSections - 2;
constexpr int kPairSectionB = HilbertTransformer::kNumSections - 1;
// Rows of section 5 and 6 outputs that a chunk of 32 frames reads, and the four cleared past them.
constexpr int kPairRows = 32 + kPairSectionB * std::max(pairLag(1), kPairMaxStreams * pairLag(2)) + 4;
// Floats of a stream's state: the last inputs, then the outputs of the last three turns.
constexpr int kPairStreamState = 4 * 32;

template <int L>
struct PairRegs {
    __m512 xA, xB;
    __m512 yA[L], yB[L]; // from the first turn t = 0 on, turn t's outputs in entry t % L
};

template <int L>
__attribute__((target("avx512f"), always_inline)) inline void pairLoad(PairRegs<L>& r, const float* state) noexcept
{
    r.xA = _mm512_load_ps(state);
    r.xB = _mm512_load_ps(state + 16);
    // The outputs of turns -L .. -1 (entry e, turn e - L).
    for (int e = 0; e < L; ++e) {
        r.yA[e] = _mm512_load_ps(state + 32 * (L - e));
        r.yB[e] = _mm512_load_ps(state + 32 * (L - e) + 16);
    }
}

// The state for a next first turn with K = 0, from registers in that form: the outputs of the
// last turn first.
template <int L>
__attribute__((target("avx512f"), always_inline)) inline void pairStore(const PairRegs<L>& r, float* state) noexcept
{
    _mm512_store_ps(state, r.xA);
    _mm512_store_ps(state + 16, r.xB);
    for (int e = 0; e < L; ++e) {
        _mm512_store_ps(state + 32 * (L - e), r.yA[e]);
        _mm512_store_ps(state + 32 * (L - e) + 16, r.yB[e]);
    }
}

// Turn t of stream k of S, K = t % L, with the input of the chunk's frame k + S t (any frame of
// the chunk past its end: the outputs that take it go unused). Row S t + k of rows: section 5's
// outputs of branch A, then section 6's of branch B, of both inputs.
template <int K, int S, int L, bool Row = true>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void
pairTurn(PairRegs<L>& r, __m512 cA, __m512 cB, int t, int k, int frames, const float* in0, const float* in1,
         float* rows) noexcept
{
    const int f = std::min(k + S * t, frames - 1);
    const __m512 q = _mm512_mask_broadcastss_ps(_mm512_set1_ps(in0[f]), 0xFF00, _mm_set_ss(in1[f]));
    // One lane up: the input into section 0, each section's predecessor's output into the others.
    const __m512 oldA = r.yA[K], oldB = r.yB[K];
    const __m512 vA = _mm512_castsi512_ps(_mm512_alignr_epi8(_mm512_castps_si512(oldA), _mm512_castps_si512(q), 12));
    const __m512 vB =
        _mm512_castsi512_ps(_mm512_alignr_epi8(_mm512_castps_si512(oldB), _mm512_castps_si512(oldA), 12));
    constexpr int kLast = (K + L - 1) % L;
    r.yA[K] = _mm512_fnmadd_ps(r.yA[kLast], cA, _mm512_fmadd_ps(cA, vA, r.xA));
    r.yB[K] = _mm512_fnmadd_ps(r.yB[kLast], cB, _mm512_fmadd_ps(cB, vB, r.xB));
    r.xA = vA;
    r.xB = vB;
    const __m512i pick = _mm512_setr_epi32(1, 9, 6, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if constexpr (Row)
        _mm_store_ps(rows + 4 * (S * t + k),
                     _mm512_maskz_extractf32x4_ps(0xF, _mm512_maskz_permutexvar_ps(kAll, pick, r.yB[K]), 0));
}

// Turns t[k] + K of the first Streams streams of S, for each K.
template <int S, int Streams, int L, int... K>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void
pairGroup(std::integer_sequence<int, K...>, PairRegs<L>* r, __m512 cA, __m512 cB, const int* t, int frames,
          const float* in0, const float* in1, float* rows) noexcept
{
#pragma GCC unroll 2
    for (int k = 0; k < Streams; ++k)
        (pairTurn<K, S, L>(r[k], cA, cB, t[k] + K, k, frames, in0, in1, rows), ...);
}

// The next R turns of the first Streams streams, registers with K = 0 at the first, left in that
// form for the turn after them.
template <int R, int S, int Streams, int L>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void
pairRest(PairRegs<L>* r, __m512 cA, __m512 cB, int* t, int frames, const float* in0, const float* in1,
         float* rows) noexcept
{
    pairGroup<S, Streams, L>(std::make_integer_sequence<int, R>{}, r, cA, cB, t, frames, in0, in1, rows);
#pragma GCC unroll 2
    for (int k = 0; k < Streams; ++k) {
        const PairRegs<L> was = r[k];
        for (int e = 0; e < L; ++e) {
            r[k].yA[e] = was.yA[(R + e) % L];
            r[k].yB[e] = was.yB[(R + e) % L];
        }
        t[k] += R;
    }
}

// count turns of the first Streams streams from t[k] on (whole groups of L, then the rest),
// registers with K = 0 at the first, left in that form for the turn after them.
template <int S, int Streams, int L>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void
pairRun(PairRegs<L>* r, __m512 cA, __m512 cB, int* t, int count, int frames, const float* in0, const float* in1,
        float* rows) noexcept
{
    constexpr auto group = std::make_integer_sequence<int, L>{};
    int done = 0;
    for (; done + L <= count; done += L) {
        pairGroup<S, Streams, L>(group, r, cA, cB, t, frames, in0, in1, rows);
#pragma GCC unroll 2
        for (int k = 0; k < Streams; ++k)
            t[k] += L;
    }
    if (count - done == 1)
        pairRest<1, S, Streams, L>(r, cA, cB, t, frames, in0, in1, rows);
    if constexpr (L > 2)
        if (count - done == 2)
            pairRest<2, S, Streams, L>(r, cA, cB, t, frames, in0, in1, rows);
}

// The turns T0 + I of all S streams of a chunk of 32 frames, written out: no loop, whose turns
// would have to leave each value in the register where the next pass expects it (the fused
// multiply-adds overwrite an input, which moves each value to another register every turn), so
// about a quarter of the register copies, and the frames and rows constants. Rows before section 5's
// first frame of the chunk are read by no one and not stored.
template <int T, int S, int L>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void
pairSpanTurn(PairRegs<L>* r, __m512 cA, __m512 cB, const float* in0, const float* in1, float* rows) noexcept
{
#pragma GCC unroll 2
    for (int k = 0; k < S; ++k)
        pairTurn<T % L, S, L, (T >= kPairSectionA * L)>(r[k], cA, cB, T, k, 32, in0, in1, rows);
}

template <int T0, int S, int L, int... I>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void
pairSpan(std::integer_sequence<int, I...>, PairRegs<L>* r, __m512 cA, __m512 cB, const float* in0, const float* in1,
         float* rows) noexcept
{
    (pairSpanTurn<T0 + I, S, L>(r, cA, cB, in0, in1, rows), ...);
}

// S streams (the section delay). coeff: the 32 lanes' coefficients; state: per stream its
// kPairStreamState floats, the stream that the next chunk's frame 0 continues first. The
// magnitudes sqrt(a a + b b) of frame i (a of section 5, b of section 6) to mag0 and mag1, for
// the n frames rounded up to four. On a 64-byte boundary: where the code before it moved it 16
// bytes off, the run of one stream took a third longer.
template <int S>
__attribute__((target("avx512f,avx512bw"), aligned(64))) void
pairMagnitudesAvx512(const float* coeff, float* state, const float* in0, const float* in1, int n, float* mag0,
                     float* mag1) noexcept
{
    constexpr int L = pairLag(S);
    alignas(64) float rows[4 * kPairRows];
    const __m512 cA = _mm512_load_ps(coeff), cB = _mm512_load_ps(coeff + 16);
    PairRegs<L> r[S];
    int t[S] = {};
#pragma GCC unroll 2
    for (int k = 0; k < S; ++k)
        pairLoad(r[k], state + kPairStreamState * k);
    if (n == 32) {
        constexpr int kTurns = 32 / S;
        pairSpan<0, S, L>(std::make_integer_sequence<int, kTurns>{}, r, cA, cB, in0, in1, rows);
        // The state in the form of a next first turn: entry e of the turn kTurns - L + e.
#pragma GCC unroll 2
        for (int k = 0; k < S; ++k) {
            PairRegs<L> next = r[k];
            for (int e = 0; e < L; ++e) {
                next.yA[e] = r[k].yA[(kTurns + e) % L];
                next.yB[e] = r[k].yB[(kTurns + e) % L];
            }
            pairStore(next, state + kPairStreamState * k);
        }
        pairSpan<kTurns, S, L>(std::make_integer_sequence<int, kPairSectionB * L>{}, r, cA, cB, in0, in1, rows);
    } else {
        // The chunk's frames: the streams side by side, then a last frame of the first alone.
        pairRun<S, S, L>(r, cA, cB, t, n / S, n, in0, in1, rows);
        if (S > 1 && n % S != 0)
            pairRun<S, 1, L>(r, cA, cB, t, 1, n, in0, in1, rows);
        // After an odd chunk of two streams the next frame 0 continues the second.
#pragma GCC unroll 2
        for (int k = 0; k < S; ++k)
            pairStore(r[k], state + kPairStreamState * ((k + n) % S));
        // The sections behind section 0 on to the chunk's last frame, on the copy in registers.
        pairRun<S, S, L>(r, cA, cB, t, kPairSectionB * L, n, in0, in1, rows);
    }

    // The rows past the last turn that the last four frames read: defined values.
    _mm512_storeu_ps(rows + 4 * (n + kPairSectionB * L * S), _mm512_setzero_ps());
    const __m512i gather = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 0, 4, 8, 12, 1, 5, 9, 13);
    for (int i = 0; i < n; i += 4) {
        // The sections' offsets are whole frames of 16 bytes, not whole registers: unaligned loads.
        const __m512 a = _mm512_loadu_ps(rows + 4 * (i + kPairSectionA * L * S));
        const __m512 b = _mm512_loadu_ps(rows + 4 * (i + kPairSectionB * L * S));
        // Per frame [a1 a2 b1 b2] squared, then a1 a1 + b1 b1 and a2 a2 + b2 b2 in its first two lanes.
        const __m512 ab = _mm512_mask_blend_ps(0xCCCC, a, b);
        const __m512 sq = _mm512_mul_ps(ab, ab);
        const __m512 sums = _mm512_add_ps(sq, _mm512_maskz_permute_ps(kAll, sq, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m512 m = _mm512_maskz_sqrt_ps(kAll, _mm512_maskz_permutexvar_ps(kAll, gather, sums));
        _mm_store_ps(mag0 + i, _mm512_maskz_extractf32x4_ps(0xF, m, 0));
        _mm_store_ps(mag1 + i, _mm512_maskz_extractf32x4_ps(0xF, m, 1));
    }
}

inline float fromDb(float dB) noexcept
{
    return std::pow(10.0f, dB / 20.0f);
}

// value = (value - x) c + x regrouped as value c + x (1 - c): each step then waits on one
// multiply and one add instead of a subtract, a multiply and an add ((1 - c) is loop-invariant),
// or with Fma on one fused multiply-add (only where the chunk is built for FMA).
template <bool Fma>
[[gnu::always_inline]] inline float follow(float value, float x, float c) noexcept
{
    if constexpr (Fma)
        return __builtin_fmaf(value, c, x * (1.0f - c));
    else
        return value * c + x * (1.0f - c);
}

// A follower with an instant rise: x when x is above the value, else the falling step, the
// comparison beside the step rather than in front of it.
template <bool Fma>
[[gnu::always_inline]] inline float instantRise(const HilbertLimiter::Follower& f, float x) noexcept
{
    const float falling = follow<Fma>(f.value, x, f.fall);
    return x > f.value ? x : falling;
}

// A follower that rises with one coefficient and falls with another: both steps are taken and
// the comparison picks one, so that it does not wait in front of the multiply.
template <bool Fma>
[[gnu::always_inline]] inline float towards(const HilbertLimiter::Follower& f, float x) noexcept
{
    const float rising = follow<Fma>(f.value, x, f.rise), falling = follow<Fma>(f.value, x, f.fall);
    return x > f.value ? rising : falling;
}

inline int powerOfTwoAtLeast(int n) noexcept
{
    int size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

} // namespace

void HilbertLimiter::DelayLine::resize(int entries)
{
    const int size = powerOfTwoAtLeast(std::max(entries, 1));
    buffer.reset(new float[static_cast<std::size_t>(size)]());
    mask = size - 1;
    position = 0;
}

void HilbertLimiter::WindowSearch::resize(int window)
{
    n = std::max(window, 1);
    block.reset(new float[static_cast<std::size_t>(n)]());
    // One entry more, below every level: the window at the last offset of a block is that block.
    tailMax.reset(new float[static_cast<std::size_t>(n) + 1]);
    // The zeroed line: a previous block of zeros.
    std::fill_n(tailMax.get(), n, 0.0f);
    tailMax[n] = -FLT_MAX;
    offset = 0;
    headMax = -FLT_MAX;
}

void HilbertLimiter::WindowSearch::startBlocks(WindowSearch& left, WindowSearch& right) noexcept
{
    // The tail maxima four at a time from the end: within a vector by two shifted maxima (a
    // repeated lane changes no maximum), then the maximum of the tails after it. Levels are finite
    // and never -0, so a maximum does not depend on the order in which it is taken. The two
    // searches run side by side, each one's chain of maxima beside the other's.
    const auto tails = [](__m128 v, __m128 after) __attribute__((always_inline)) {
        const __m128 pairs = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 2, 1)));
        return _mm_max_ps(_mm_max_ps(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(3, 3, 3, 2))), after);
    };
    int j = left.n;
    float bestL = -FLT_MAX, bestR = -FLT_MAX;
    while (j % 4 != 0) {
        --j;
        bestL = std::max(left.block[j], bestL);
        left.tailMax[j] = bestL;
        bestR = std::max(right.block[j], bestR);
        right.tailMax[j] = bestR;
    }
    __m128 afterL = _mm_set1_ps(bestL), afterR = _mm_set1_ps(bestR);
    while (j > 0) {
        j -= 4;
        const __m128 l = tails(_mm_loadu_ps(left.block.get() + j), afterL);
        const __m128 r = tails(_mm_loadu_ps(right.block.get() + j), afterR);
        _mm_storeu_ps(left.tailMax.get() + j, l);
        _mm_storeu_ps(right.tailMax.get() + j, r);
        afterL = _mm_shuffle_ps(l, l, 0);
        afterR = _mm_shuffle_ps(r, r, 0);
    }
    left.offset = right.offset = 0;
    left.headMax = right.headMax = -FLT_MAX;
}

namespace {

// The largest of lanes i to 15 of v and of after, in lane i: four shifted maxima (lane i with lane
// i + 1, then i + 2, i + 4 and i + 8, the last lane repeated, which changes no maximum).
__attribute__((target("avx512f"), always_inline)) inline __m512 tailsAvx512(__m512 v, __m512 after) noexcept
{
    const __m512i by1 = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15);
    const __m512i by2 = _mm512_setr_epi32(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15);
    const __m512i by4 = _mm512_setr_epi32(4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15);
    const __m512i by8 = _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15);
    v = _mm512_maskz_max_ps(kAll, v, _mm512_maskz_permutexvar_ps(kAll, by1, v));
    v = _mm512_maskz_max_ps(kAll, v, _mm512_maskz_permutexvar_ps(kAll, by2, v));
    v = _mm512_maskz_max_ps(kAll, v, _mm512_maskz_permutexvar_ps(kAll, by4, v));
    v = _mm512_maskz_max_ps(kAll, v, _mm512_maskz_permutexvar_ps(kAll, by8, v));
    return _mm512_maskz_max_ps(kAll, v, after);
}

// WindowSearch::startBlocks sixteen entries at a time, for the AVX-512 form: the same maxima (in
// any order the same, see there) in a quarter of the passes.
__attribute__((target("avx512f"))) void startBlocksAvx512(HilbertLimiter::WindowSearch& left,
                                                          HilbertLimiter::WindowSearch& right) noexcept
{
    int j = left.n;
    float bestL = -FLT_MAX, bestR = -FLT_MAX;
    while (j % 16 != 0) {
        --j;
        bestL = std::max(left.block[j], bestL);
        left.tailMax[j] = bestL;
        bestR = std::max(right.block[j], bestR);
        right.tailMax[j] = bestR;
    }
    __m512 afterL = _mm512_set1_ps(bestL), afterR = _mm512_set1_ps(bestR);
    while (j > 0) {
        j -= 16;
        const __m512 l = tailsAvx512(_mm512_loadu_ps(left.block.get() + j), afterL);
        const __m512 r = tailsAvx512(_mm512_loadu_ps(right.block.get() + j), afterR);
        _mm512_storeu_ps(left.tailMax.get() + j, l);
        _mm512_storeu_ps(right.tailMax.get() + j, r);
        afterL = _mm512_maskz_permutexvar_ps(kAll, _mm512_setzero_si512(), l);
        afterR = _mm512_maskz_permutexvar_ps(kAll, _mm512_setzero_si512(), r);
    }
    left.offset = right.offset = 0;
    left.headMax = right.headMax = -FLT_MAX;
}

// The largest of lanes 0 to i of v in lane i: four maxima with v shifted up by 1, 2, 4 and 8 lanes
// (the lanes shifted in below every level).
__attribute__((target("avx512f"), always_inline)) inline __m512 prefixMaxAvx512(__m512 v) noexcept
{
    const __m512 lowest = _mm512_set1_ps(-FLT_MAX);
    const __m512i by1 = _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
    const __m512i by2 = _mm512_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
    const __m512i by4 = _mm512_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    const __m512i by8 = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7);
    v = _mm512_maskz_max_ps(kAll, v, _mm512_mask_permutexvar_ps(lowest, 0xFFFE, by1, v));
    v = _mm512_maskz_max_ps(kAll, v, _mm512_mask_permutexvar_ps(lowest, 0xFFFC, by2, v));
    v = _mm512_maskz_max_ps(kAll, v, _mm512_mask_permutexvar_ps(lowest, 0xFFF0, by4, v));
    return _mm512_maskz_max_ps(kAll, v, _mm512_mask_permutexvar_ps(lowest, 0xFF00, by8, v));
}

// The window maxima of the m frames from the searches' offset on (no block ends before the last
// of them) for the AVX-512 form, ahead of the peak hold: the larger of the two searches' maxima of
// each frame to w, the levels into the blocks, the running maxima on. The same maxima as the
// frame-by-frame steps (in any order the same, see WindowSearch::startBlocks); the caller moves
// the offset and starts the next blocks.
__attribute__((target("avx512f"))) void windowMaximaAvx512(HilbertLimiter::WindowSearch& left,
                                                           HilbertLimiter::WindowSearch& right, const float* lev0,
                                                           const float* lev1, unsigned m, float* w) noexcept
{
    const int r = left.offset;
    const __m512 lowest = _mm512_set1_ps(-FLT_MAX);
    __m512 headL = _mm512_set1_ps(left.headMax), headR = _mm512_set1_ps(right.headMax);
    for (unsigned i = 0; i < m; i += 16) {
        const __mmask16 in = m - i >= 16 ? kAll : static_cast<__mmask16>((1u << (m - i)) - 1u);
        const __m512 vL = _mm512_loadu_ps(lev0 + i), vR = _mm512_loadu_ps(lev1 + i);
        _mm512_mask_storeu_ps(left.block.get() + r + i, in, vL);
        _mm512_mask_storeu_ps(right.block.get() + r + i, in, vR);
        const __m512 hL = _mm512_maskz_max_ps(kAll, prefixMaxAvx512(vL), headL);
        const __m512 hR = _mm512_maskz_max_ps(kAll, prefixMaxAvx512(vR), headR);
        const __m512 tL = _mm512_mask_loadu_ps(lowest, in, left.tailMax.get() + r + i + 1);
        const __m512 tR = _mm512_mask_loadu_ps(lowest, in, right.tailMax.get() + r + i + 1);
        _mm512_store_ps(w + i, _mm512_maskz_max_ps(kAll, _mm512_maskz_max_ps(kAll, hL, tL),
                                                   _mm512_maskz_max_ps(kAll, hR, tR)));
        const __m512i last = _mm512_set1_epi32(static_cast<int>(std::min(m - i, 16u) - 1u));
        headL = _mm512_maskz_permutexvar_ps(kAll, last, hL);
        headR = _mm512_maskz_permutexvar_ps(kAll, last, hR);
    }
    left.headMax = _mm512_cvtss_f32(headL);
    right.headMax = _mm512_cvtss_f32(headR);
}

} // namespace

HilbertLimiter::HilbertLimiter(bool shortLookAhead)
    : m_HannFilter(32), m_Hilbert(0.0f), m_iBaseWindow(shortLookAhead ? 32 : 128),
      m_bWide(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")),
      m_bWidest(m_bWide && __builtin_cpu_supports("avx512f"))
{
    m_HannFilter.setPeriod(44100);
}

bool HilbertLimiter::onInit()
{
    m_fThresholdParam = 1.0f;
    m_fReleaseParam = 0.01f;
    m_fCeilingParam = 1.0f;
    m_fReleaseTime = 0.01f;
    m_fWarp = 0.89f;
    m_fInputMeter = -40.0f;
    m_fOutputMeter = -40.0f;
    m_Smoother.init();
    return true;
}

float HilbertLimiter::coefficient(float seconds) const noexcept
{
    // c(T) = 1 - 1 / (T x rate); a rate of 0 (or one so low that c would be negative) follows at
    // once instead of giving an infinite or unstable coefficient.
    const float frames = seconds * m_fSampleRate;
    return frames > 1.0f ? 1.0f - 1.0f / frames : 0.0f;
}

bool HilbertLimiter::onSetSampleRate(float sampleRate, int controlPeriod)
{
    const int block = std::max(controlPeriod, 1);
    m_iBlock = block;
    m_fFrameGain = 1.0f;
    // A negative or NaN rate counts as 0; the ceiling keeps the integer conversions defined.
    const float rate = sampleRate > 0.0f ? std::min(sampleRate, 1.0e9f) : 0.0f;
    m_fSampleRate = rate;

    const int ticks = static_cast<int>(0.02f * rate / static_cast<float>(block) + 0.5f);
    m_Smoother.rampTicks = std::max(ticks, 1);
    const float reciprocal = 1.0f / static_cast<float>(block * m_Smoother.rampTicks);
    for (float& f : m_Smoother.positionIncrement)
        f = reciprocal;

    m_iRateFactor = std::clamp(static_cast<int>(rate / 44100.0f), 1, kMaxRateFactor);
    m_iWindow = m_iRateFactor * m_iBaseWindow;

    m_HannFilter.setWindowSize(m_iWindow);
    m_HannFilter.setPeriod(std::max(m_iWindow, static_cast<int>(rate)));

    m_PeakHold.fall = coefficient(m_fReleaseTime);
    m_GainSmooth.rise = m_GainSmooth.fall = coefficient(0.0006f);
    m_InputMeterEnv.fall = m_OutputMeterEnv.fall = coefficient(0.1f);

    m_Hilbert = HilbertTransformer(-m_fWarp);
    m_Hilbert.setDelay(std::min(m_iRateFactor, HilbertTransformer::kMaxDelay));
    const int delay = m_Hilbert.getSectionDelay(0);
    m_iPairStreams = m_bWidest && __builtin_cpu_supports("avx512bw") && delay <= kPairMaxStreams ? delay : 0;
    // Section s of signal g in lane 4 g + s % 4 of vector s / 4 (see pairMagnitudesAvx512).
    for (int lane = 0; lane < 32; ++lane) {
        const int section = lane / 16 * 4 + lane % 4;
        m_PairCoeff[lane] =
            section < HilbertTransformer::kNumSections ? m_Hilbert.getCoefficient(section, lane % 16 / 4) : 0.0f;
    }
    std::fill_n(m_PairState, kPairMaxStreams * kPairStreamState, 0.0f);

    // Audio lines of 2N entries, rounded up to powers of two: the masks then reach every entry
    // also for windows that are not (rate factors 3, 5-7, 9 and up). The window searches hold
    // the levels the window needs.
    for (auto [audio, search, mag] : {std::tuple{&m_AudioLeft, &m_SearchLeft, &m_MagLeft},
                                      std::tuple{&m_AudioRight, &m_SearchRight, &m_MagRight}}) {
        audio->resize(2 * m_iWindow);
        search->resize(m_iWindow);
        mag->rise = coefficient(0.014f);
        mag->fall = coefficient(0.003f);
    }
    return true;
}

void HilbertLimiter::onResume()
{
    m_Smoother.setAllToFinalValue();
    m_bSuspended = false;
}

void HilbertLimiter::onSuspend()
{
    m_bSuspended = true;
    m_Smoother.setAllToFinalValue();
}

void HilbertLimiter::setSlotGain(int slot, float gain) noexcept
{
    if (m_bSuspended)
        m_Smoother.setImmediately(slot, gain);
    else
        m_Smoother.setTarget(slot, gain);
}

void HilbertLimiter::setParameter(unsigned index, float value)
{
    switch (index) {
    case kThreshold:
        m_fThresholdParam = value;
        m_fThresholdDb = (1.0f - value) * 40.0f;
        setSlotGain(0, fromDb(m_fThresholdDb));
        break;
    case kRelease:
        m_fReleaseParam = value;
        m_fReleaseTime = value < 0.001f ? 0.001f : value;
        m_PeakHold.fall = coefficient(m_fReleaseTime);
        break;
    case kCeiling:
        m_fCeilingParam = value;
        m_fCeilingDb = (1.0f - value) * -39.7f - 0.35f;
        setSlotGain(1, fromDb(m_fCeilingDb));
        break;
    case kSideChain:
        m_bSideChain = value > 0.5f;
        break;
    default:
        break;
    }
}

float HilbertLimiter::getParameter(unsigned index) const
{
    switch (index) {
    case kThreshold:
        return m_fThresholdParam;
    case kRelease:
        return m_fReleaseParam;
    case kCeiling:
        return m_fCeilingParam;
    case kSideChain:
        return m_bSideChain ? 1.0f : 0.0f;
    case kFrameGain:
        return m_fFrameGain;
    case kGainReduction:
        return std::clamp(m_fGainReduction / -40.0f, 0.0f, 1.0f);
    case kInputMeter:
        return std::clamp(m_fInputMeter, 0.0f, 1.0f);
    case kOutputMeter:
        return std::clamp(m_fOutputMeter, 0.0f, 1.0f);
    default:
        return 0.0f;
    }
}

void HilbertLimiter::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                  unsigned)
{
    // Without both key inputs the side chain stays off rather than reading a missing channel.
    if (m_bSideChain && in[2] != nullptr && in[3] != nullptr)
        processFrames<true>(in, out, frames);
    else
        processFrames<false>(in, out, frames);
}

template <bool SideChain>
void HilbertLimiter::processFrames(const float* const* in, float* const* out, unsigned frames) noexcept
{
    const float* const ins[4] = {in[0], in[1], SideChain ? in[2] : in[0], SideChain ? in[3] : in[1]};
    for (unsigned done = 0; done < frames;) {
        const unsigned m = std::min(frames - done, kChunk);
        if (m_bWidest)
            processChunkWidest<SideChain>(ins, out, done, m);
        else if (m_bWide)
            processChunkFused<SideChain>(ins, out, done, m);
        else
            processChunkPlain<SideChain>(ins, out, done, m);
        done += m;
    }
}

// One chunk of at most kChunk frames. The result is that of running the numbered steps frame by
// frame; they run in passes over the chunk instead: the element-wise work (gains, levels,
// logarithms, exponentials, magnitudes) in vectors, the recursions (Hilbert sections, followers,
// window maxima, Hann filter) in scalar loops with their state in registers. Recursions that do
// not depend on each other share a loop, so that they overlap. Measured: one loop for all steps
// is slower, as the long loop body stalls on the window search's branches.
template <bool SideChain, bool Fma, bool Widest>
inline void HilbertLimiter::processChunk(const float* const* ins, float* const* out, unsigned offset, unsigned m) noexcept
{
    alignas(32) float gIn[kChunk], gCeil[kChunk], inPeak[kChunk];
    alignas(32) float audio0[kChunk], audio1[kChunk], det0[kChunk], det1[kChunk];
    // The vector passes run to the next multiple of four frames, the conversions to that of
    // sixteen: the spare lanes of their inputs are cleared so that they compute on defined values
    // (only those: clearing whole arrays cost more than a tenth of the chunk).
    alignas(32) float abs0[kChunk], abs1[kChunk], lev0[kChunk], lev1[kChunk];
    // gain: the cut in dB until step 12 turns it into the gain.
    alignas(32) float level[kChunk], gain[kChunk];
    alignas(32) float pairA0[kChunk], pairB0[kChunk], pairA1[kChunk], pairB1[kChunk];
    for (unsigned i = m; i < ((m + 15u) & ~15u); ++i) {
        abs0[i] = abs1[i] = level[i] = gain[i] = 0.0f;
        pairA0[i] = pairB0[i] = pairA1[i] = pairB1[i] = 0.0f;
    }

    const float* const in0 = ins[0] + offset;
    const float* const in1 = ins[1] + offset;
    const float* const key0 = ins[2] + offset;
    const float* const key1 = ins[3] + offset;
    float* const out0 = out[0] + offset;
    float* const out1 = out[1] + offset;

    // 1. Smoothed gains. Outside a ramp every increment is 0, so the values stand still (the
    // frame counters only matter within a ramp, which restarts them).
    const bool steady = !m_Smoother.ramping;
    if (!steady) {
        for (unsigned i = 0; i < m; ++i) {
            m_Smoother.onProcessSample();
            gIn[i] = m_Smoother.values[0];
            gCeil[i] = m_Smoother.values[1];
        }
    } else {
        std::fill_n(gIn, m, m_Smoother.values[0]);
        std::fill_n(gCeil, m, m_Smoother.values[1]);
    }

    // 2., 3. Audio and detector samples, with the side chain the audio at unity. The audio goes
    // straight into its lines where the chunk does not wrap around them (nearly always: the
    // lines' sizes are multiples of the chunk). The lines are at least 2N long, so these writes
    // ahead of the frame being output never reach the entries N - 1 frames back that the chunk
    // still reads.
    {
        float* const aL = m_AudioLeft.buffer.get();
        float* const aR = m_AudioRight.buffer.get();
        const int am = m_AudioLeft.mask;
        const int ap = m_AudioLeft.position;
        const bool wraps = ap + static_cast<int>(m) > am + 1;
        float* const to0 = wraps ? audio0 : aL + ap;
        float* const to1 = wraps ? audio1 : aR + ap;
        for (unsigned i = 0; i < m; ++i) {
            const float t = SideChain ? 1.0f : gIn[i];
            to0[i] = in0[i] * t + kAntiDenormal;
            to1[i] = in1[i] * t + kAntiDenormal;
            det0[i] = key0[i] * gIn[i] + kAntiDenormal;
            det1[i] = key1[i] * gIn[i] + kAntiDenormal;
            abs0[i] = std::fabs(det0[i]);
            abs1[i] = std::fabs(det1[i]);
            // The input meter's level here in vectors rather than in its follower's loop, and
            // before the outputs may overwrite the inputs.
            inPeak[i] = std::max(std::fabs(in1[i]), std::fabs(in0[i]));
        }
        if (wraps)
            for (unsigned i = 0; i < m; ++i) {
                const int a = (ap + static_cast<int>(i)) & am;
                aL[a] = audio0[i];
                aR[a] = audio1[i];
            }
    }

    // 4. The analytic pairs, then their magnitudes in vectors.
    {
        if (m_iPairStreams == 1) {
            pairMagnitudesAvx512<1>(m_PairCoeff, m_PairState, det0, det1, static_cast<int>(m), pairA0, pairA1);
        } else if (m_iPairStreams == 2) {
            pairMagnitudesAvx512<2>(m_PairCoeff, m_PairState, det0, det1, static_cast<int>(m), pairA0, pairA1);
        } else if (m_Hilbert.sectionsInStep()) {
            m_Hilbert.processInStep(det0, det1, m, pairA0, pairB0, pairA1, pairB1);
        } else {
            for (unsigned i = 0; i < m; ++i) {
                const HilbertTransformer::Output h = m_Hilbert.process(det0[i], det1[i]);
                pairA0[i] = h.first.a;
                pairB0[i] = h.first.b;
                pairA1[i] = h.second.a;
                pairB1[i] = h.second.b;
            }
        }
        for (unsigned i = 0; m_iPairStreams == 0 && i < m; i += 4) {
            const __m128 a0 = _mm_load_ps(pairA0 + i), b0 = _mm_load_ps(pairB0 + i);
            const __m128 a1 = _mm_load_ps(pairA1 + i), b1 = _mm_load_ps(pairB1 + i);
            _mm_store_ps(pairA0 + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(a0, a0), _mm_mul_ps(b0, b0))));
            _mm_store_ps(pairA1 + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(a1, a1), _mm_mul_ps(b1, b1))));
        }
    }
    // The inputs in dB only now: behind the pairs, whose chain of dependent turns leaves units idle
    // for them.
    toDbBlock(abs0, lev0, m, m_bWide, m_bWidest);
    toDbBlock(abs1, lev1, m, m_bWide, m_bWidest);
    // 5., 6. The magnitude followers and the detector level.
    {
        // 15. The input meter too (its recursion overlaps theirs).
        const float* const mag0 = pairA0;
        const float* const mag1 = pairA1;
        Follower magL = m_MagLeft, magR = m_MagRight, inMeter = m_InputMeterEnv;
        for (unsigned i = 0; i < m; ++i) {
            const float mL = mag0[i], mR = mag1[i];
            magL.value = towards<Fma>(magL, mL);
            magR.value = towards<Fma>(magR, mR);
            level[i] = std::max(abs1[i], std::max(abs0[i], std::max(magL.value, magR.value)));
            inMeter.value = instantRise<Fma>(inMeter, inPeak[i]);
        }
        m_MagLeft = magL;
        m_MagRight = magR;
        m_InputMeterEnv = inMeter;
        m_fInputMeter = inMeter.value;
    }
    toDbBlock(level, level, m, m_bWide, m_bWidest);

    // Whether the gains are already converted from the cuts.
    bool converted = false;
    // 7.-11. Peak hold, gain smoothing and the look-ahead maxima: the cut in dB, the gain's
    // negative. A window maximum w limits only where gr + w > 0, so above 0 dB (gr <= 0): there
    // the running maxima give the same w as a hold of the maximum with a search when it leaves
    // the window, and below it the gain is gr either way.
    {
        Follower peak = m_PeakHold, gainSmooth = m_GainSmooth;
        // Both searches have the same window and offset.
        const int n = m_SearchLeft.n;
        int r = m_SearchLeft.offset;
        float headL = m_SearchLeft.headMax, headR = m_SearchRight.headMax;
        float* blockL = m_SearchLeft.block.get();
        float* blockR = m_SearchRight.block.get();
        const float* tailL = m_SearchLeft.tailMax.get();
        const float* tailR = m_SearchRight.tailMax.get();
        if (m_bWidest && r + static_cast<int>(m) <= n) {
            // The window maxima ahead in vectors where no block ends before the chunk's last frame
            // (nearly always: the windows are multiples of the chunk), so that the peak hold's loop
            // takes just the largest of s and the two maxima: the cut of the loop below, its maxima
            // in another order (the same value, see there). The searches' stores, loads, running
            // maxima and branch, most of that loop's instructions, run sixteen frames at a time.
            alignas(64) float w[kChunk];
            windowMaximaAvx512(m_SearchLeft, m_SearchRight, lev0, lev1, m, w);
            const auto cut = [&](unsigned i) __attribute__((always_inline)) {
                peak.value = instantRise<Fma>(peak, level[i]);
                gainSmooth.value = follow<Fma>(gainSmooth.value, peak.value, gainSmooth.fall);
                const float s = gainSmooth.value;
                return w[i] > s ? w[i] : s;
            };
            if constexpr (Widest)
                if (m == kChunk) {
                    // A full chunk's cuts gathered in registers: from sixteen stores the
                    // conversion's load would wait for them to retire.
                    __m512 lo = __m512{}, hi = __m512{};
                    for (unsigned i = 0; i < 16; ++i)
                        setLane(lo, i, cut(i));
                    storeGainsAvx512(lo, gain);
                    for (unsigned i = 0; i < 16; ++i)
                        setLane(hi, i, cut(16 + i));
                    storeGainsAvx512(hi, gain + 16);
                    converted = true;
                }
            if (!converted)
                for (unsigned i = 0; i < m; ++i)
                    gain[i] = cut(i);
            r += static_cast<int>(m);
            headL = m_SearchLeft.headMax;
            headR = m_SearchRight.headMax;
            if (r == n) {
                startBlocksAvx512(m_SearchLeft, m_SearchRight);
                r = 0;
                headL = headR = -FLT_MAX;
            }
        } else {
            for (unsigned i = 0; i < m; ++i) {
                const float e = level[i];
                peak.value = instantRise<Fma>(peak, e);
                gainSmooth.value = follow<Fma>(gainSmooth.value, peak.value, gainSmooth.fall);
                const float vL = lev0[i], vR = lev1[i];
                blockL[r] = vL;
                blockR[r] = vR;
                headL = std::max(vL, headL);
                headR = std::max(vR, headR);
                const float wL = std::max(headL, tailL[r + 1]);
                const float wR = std::max(headR, tailR[r + 1]);
                // The window maxima where they limit: gr + w > 0 just where w > -gr (a float sum has
                // the sign of the exact one), so the cut is the largest of -gr and the maxima, without
                // a branch (which on noise mispredicts). -gr = -min(0 - s, 0) is the larger of s and 0,
                // and the gain conversion takes the larger of each cut and 0, so s stands for it here.
                // Negated, each maximum is the minimum of gains it stands for, to the bit (s and the
                // levels are finite, and the sign of a zero cut shows in no gain).
                const float s = gainSmooth.value;
                const float cut1 = wL > s ? wL : s;
                gain[i] = wR > cut1 ? wR : cut1;
                if (++r == n) {
                    if (m_bWidest)
                        startBlocksAvx512(m_SearchLeft, m_SearchRight);
                    else
                        WindowSearch::startBlocks(m_SearchLeft, m_SearchRight);
                    r = 0;
                    headL = headR = -FLT_MAX;
                }
            }
        }
        m_SearchLeft.offset = m_SearchRight.offset = r;
        m_SearchLeft.headMax = headL;
        m_SearchRight.headMax = headR;
        m_PeakHold = peak;
        m_GainSmooth = gainSmooth;
        m_fGainReduction = std::min(0.0f - gainSmooth.value, 0.0f);
    }
    // 12. The linear gains.
    if (!converted)
        fromCutBlock(gain, gain, m, m_bWide, m_bWidest);
    // The read-out: the gain of the block's last frame, where the call reaches it.
    if (const unsigned last = static_cast<unsigned>(m_iBlock - 1); last >= offset && last - offset < m)
        m_fFrameGain = gain[last - offset];

    // 13.-15. Hann smoothing, the audio N - 1 frames back at the smoothed gain and the ceiling,
    // the output meter.
    {
        const float* const aL = m_AudioLeft.buffer.get();
        const float* const aR = m_AudioRight.buffer.get();
        const int am = m_AudioLeft.mask;
        const int ap = m_AudioLeft.position;
        const int readBack = m_iWindow - 1;
        Follower outMeter = m_OutputMeterEnv;
        // The ceiling at frame i and the audio entries read there, given by ceilAt(i) and readAt(i).
        const auto outputs = [&](auto ceilAt, auto readAt) __attribute__((always_inline)) {
            m_HannFilter.processBlock(gain, m, [&](unsigned i, double h) __attribute__((always_inline)) {
                const float gOut = ceilAt(i) * static_cast<float>(h);
                const auto [a0, a1] = readAt(i);
                const float y0 = a0 * gOut;
                const float y1 = a1 * gOut;
                out0[i] = y0;
                out1[i] = y1;
                outMeter.value = instantRise<Fma>(outMeter, std::max(std::fabs(y1), std::fabs(y0)));
            });
        };
        // Outside a ramp and where the read entries do not wrap around the lines (nearly always),
        // the ceiling stays in a register and the entries go from the first by the frame's index,
        // which the loop's instructions per frame bound.
        const int back = (ap - readBack) & am;
        if (steady && back + static_cast<long>(m) <= am + 1)
            outputs([ceil = m_Smoother.values[1]](unsigned) { return ceil; },
                    [l = aL + back, r = aR + back](unsigned i) { return std::pair{l[i], r[i]}; });
        else
            outputs([&gCeil](unsigned i) { return gCeil[i]; }, [aL, aR, ap, readBack, am](unsigned i) {
                const int r = (ap + static_cast<int>(i) - readBack) & am;
                return std::pair{aL[r], aR[r]};
            });
        m_OutputMeterEnv = outMeter;
        m_fOutputMeter = outMeter.value;
        // 16.
        m_AudioLeft.position = m_AudioRight.position = (ap + static_cast<int>(m)) & am;
    }
}

template <bool SideChain>
void HilbertLimiter::processChunkPlain(const float* const* ins, float* const* out, unsigned offset, unsigned m) noexcept
{
    processChunk<SideChain, false>(ins, out, offset, m);
}

template <bool SideChain>
void HilbertLimiter::processChunkFused(const float* const* ins, float* const* out, unsigned offset, unsigned m) noexcept
{
    processChunk<SideChain, true>(ins, out, offset, m);
}

template <bool SideChain>
void HilbertLimiter::processChunkWidest(const float* const* ins, float* const* out, unsigned offset, unsigned m) noexcept
{
    processChunk<SideChain, true, true>(ins, out, offset, m);
}

} // namespace OV::DSP

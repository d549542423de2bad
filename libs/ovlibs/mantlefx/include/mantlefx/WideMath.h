#pragma once
// ov::mantlefx::dsp::expWide, exp2Wide, logWide: e^x, 2^x and ln x for four doubles in one AVX2
// register, for the render paths that would otherwise call the library once per frame while a
// setting ramps. They follow the classic argument reductions (x = k ln 2 + r for e^x, x = k + r
// for 2^x, x = 2^k (1 + f) with sqrt(2)/2 <= 1 + f < sqrt(2) for ln x) and minimax polynomials,
// with an error below one unit in the last place: each result is one of the two doubles around
// the exact value, the library's or its neighbour. Lanes outside the reduced ranges (e^x: x
// outside [-708, 709]; 2^x: outside [-1021, 1023]; ln x: not a positive normal number; NaNs) take
// the library's value, so zeros, infinities and NaNs come out as the library gives them.
// tanWide: tan x for eight floats with the library's own bits.
//
// No fused multiply-adds: every product and sum rounds once, so the results do not depend on how
// the includer is compiled (AVX2 alone carries no FMA).
//
// Callers check wideInstructionsAvailable() first. Allocates nothing ([audio]).

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace ov::mantlefx::dsp {

namespace wide_math_detail {

// e^(hi - lo) 2^k for |hi - lo| <= ln 2 / 2 (lo the small part), k in [-1021, 1023], for N
// registers at once. Each step runs over the N registers before the next, so that their chains
// run side by side instead of one register's long chain filling the reorder window.
template <int N>
[[gnu::target("avx2"), gnu::always_inline]] inline void expReduced(const __m256d (&hi)[N], const __m256d (&lo)[N],
                                                                   const __m256d (&k)[N], __m256d (&out)[N]) noexcept
{
    const auto mul = _mm256_mul_pd;
    const auto add = _mm256_add_pd;
    const auto sub = _mm256_sub_pd;
    const auto c = _mm256_set1_pd;
    __m256d r[N], t[N], p[N];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        r[j] = sub(hi[j], lo[j]);
        t[j] = mul(r[j], r[j]);
    }
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j)
        p[j] = add(c(-1.65339022054652515390e-06), mul(t[j], c(4.13813679705723846039e-08)));
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j)
        p[j] = add(c(6.61375632143793436117e-05), mul(t[j], p[j]));
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j)
        p[j] = add(c(-2.77777777770155933842e-03), mul(t[j], p[j]));
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j)
        p[j] = add(c(1.66666666666666019037e-01), mul(t[j], p[j]));
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        const __m256d cr = sub(r[j], mul(t[j], p[j]));
        p[j] = _mm256_div_pd(mul(r[j], cr), sub(c(2.0), cr));
    }
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        const __m256d y = sub(c(1.0), sub(sub(lo[j], p[j]), hi[j]));
        // An exact power of two: the product is exact.
        const __m256i e = _mm256_slli_epi64(
            _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k[j])), _mm256_set1_epi64x(1023)), 52);
        out[j] = mul(y, _mm256_castsi256_pd(e));
    }
}

// The library's f for the lanes outside `inRange`.
template <class F>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d patch(__m256d result, __m256d x, __m256d inRange,
                                                                F f) noexcept
{
    const int taken = _mm256_movemask_pd(inRange);
    if (taken == 0xf) [[likely]]
        return result;
    alignas(32) double lanes[4], in[4];
    _mm256_store_pd(lanes, result);
    _mm256_store_pd(in, x);
    for (int i = 0; i < 4; ++i)
        if ((taken & (1 << i)) == 0)
            lanes[i] = f(in[i]);
    return _mm256_load_pd(lanes);
}

// The same for eight floats.
template <class F>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 patch(__m256 result, __m256 x, __m256 inRange, F f) noexcept
{
    const int taken = _mm256_movemask_ps(inRange);
    if (taken == 0xff) [[likely]]
        return result;
    alignas(32) float lanes[8], in[8];
    _mm256_store_ps(lanes, result);
    _mm256_store_ps(in, x);
    for (int i = 0; i < 8; ++i)
        if ((taken & (1 << i)) == 0)
            lanes[i] = f(in[i]);
    return _mm256_load_ps(lanes);
}

// Eight floats of the given bits.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 floatOfBits(std::uint32_t bits) noexcept
{
    return _mm256_set1_ps(std::bit_cast<float>(bits));
}

} // namespace wide_math_detail

// expWide of N registers, step by step side by side: the same bits as N calls.
template <int N>
[[gnu::target("avx2"), gnu::always_inline]] inline void expWide(const __m256d (&x)[N], __m256d (&out)[N]) noexcept
{
    __m256d inRange[N], hi[N], lo[N], k[N];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        inRange[j] = _mm256_and_pd(_mm256_cmp_pd(x[j], _mm256_set1_pd(-708.0), _CMP_GE_OQ),
                                   _mm256_cmp_pd(x[j], _mm256_set1_pd(709.0), _CMP_LE_OQ));
        const __m256d v = _mm256_and_pd(x[j], inRange[j]); // other lanes reduce 0 and are replaced
        // k = nearest integer to x / ln 2; k ln2_hi is exact (ln2_hi's low 32 bits are zero).
        k[j] = _mm256_round_pd(_mm256_mul_pd(v, _mm256_set1_pd(1.44269504088896338700e+00)),
                               _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        hi[j] = _mm256_sub_pd(v, _mm256_mul_pd(k[j], _mm256_set1_pd(6.93147180369123816490e-01)));
        lo[j] = _mm256_mul_pd(k[j], _mm256_set1_pd(1.90821492927058770002e-10));
    }
    wide_math_detail::expReduced(hi, lo, k, out);
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j)
        out[j] = wide_math_detail::patch(out[j], x[j], inRange[j], [](double a) { return std::exp(a); });
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d expWide(__m256d x) noexcept
{
    const __m256d in[1] = {x};
    __m256d out[1];
    expWide(in, out);
    return out[0];
}

// 2^x of N registers, step by step side by side: x = k + r with r = x - k exact, and r ln 2 as an
// exact product plus a small part.
template <int N>
[[gnu::target("avx2"), gnu::always_inline]] inline void exp2Wide(const __m256d (&x)[N], __m256d (&out)[N]) noexcept
{
    const auto mul = _mm256_mul_pd;
    const auto add = _mm256_add_pd;
    const auto sub = _mm256_sub_pd;
    const auto c = _mm256_set1_pd;
    __m256d inRange[N], hi[N], lo[N], k[N];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        inRange[j] = _mm256_and_pd(_mm256_cmp_pd(x[j], c(-1021.0), _CMP_GE_OQ),
                                   _mm256_cmp_pd(x[j], c(1023.0), _CMP_LE_OQ));
        const __m256d v = _mm256_and_pd(x[j], inRange[j]);
        k[j] = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d r = sub(v, k[j]);
        // r split into 26 and 27 significant bits; ln 2 = ln2High (26 bits) + ln2Low.
        const __m256d big = mul(r, c(134217729.0));
        const __m256d rHigh = sub(big, sub(big, r));
        const __m256d rLow = sub(r, rHigh);
        constexpr double ln2High = 0.6931471675634384; // 0x3fe62e42f8000000
        constexpr double ln2Low = 1.2996506893889889e-08; // ln 2 - ln2High
        hi[j] = mul(rHigh, c(ln2High));
        const __m256d tail = add(mul(rHigh, c(ln2Low)), mul(rLow, c(0.69314718055994530942)));
        lo[j] = sub(_mm256_setzero_pd(), tail);
    }
    wide_math_detail::expReduced(hi, lo, k, out);
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j)
        out[j] = wide_math_detail::patch(out[j], x[j], inRange[j], [](double a) { return std::exp2(a); });
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d exp2Wide(__m256d x) noexcept
{
    const __m256d in[1] = {x};
    __m256d out[1];
    exp2Wide(in, out);
    return out[0];
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d logWide(__m256d x) noexcept
{
    const auto mul = _mm256_mul_pd;
    const auto add = _mm256_add_pd;
    const auto sub = _mm256_sub_pd;
    const auto c = _mm256_set1_pd;
    // Positive normal numbers: from the smallest normal to the largest finite.
    const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(x, c(2.2250738585072014e-308), _CMP_GE_OQ),
                                          _mm256_cmp_pd(x, c(1.7976931348623157e308), _CMP_LE_OQ));
    const __m256i bits = _mm256_castpd_si256(_mm256_blendv_pd(c(1.0), x, inRange));
    const __m256i word = _mm256_srli_epi64(bits, 32); // the high word, sign clear
    const __m256i mantissaHigh = _mm256_and_si256(word, _mm256_set1_epi64x(0x000fffff));
    // 1 + f in [sqrt(2)/2, sqrt(2)): the exponent goes down by one where the mantissa is large.
    const __m256i down = _mm256_and_si256(_mm256_add_epi64(mantissaHigh, _mm256_set1_epi64x(0x95f64)),
                                          _mm256_set1_epi64x(0x100000));
    const __m256i k = _mm256_add_epi64(_mm256_sub_epi64(_mm256_srli_epi64(word, 20), _mm256_set1_epi64x(1023)),
                                       _mm256_srli_epi64(down, 20));
    const __m256i newWord = _mm256_or_si256(mantissaHigh, _mm256_xor_si256(down, _mm256_set1_epi64x(0x3ff00000)));
    const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_slli_epi64(newWord, 32),
                                                          _mm256_and_si256(bits, _mm256_set1_epi64x(0xffffffff))));
    // k as a double through the 2^52 + 2^51 offset (exact for these small integers).
    const __m256d dk = sub(_mm256_castsi256_pd(_mm256_add_epi64(k, _mm256_set1_epi64x(0x4338000000000000))),
                           c(6755399441055744.0));
    const __m256d f = sub(m, c(1.0));
    const __m256d s = _mm256_div_pd(f, add(c(2.0), f));
    const __m256d z = mul(s, s);
    const __m256d w = mul(z, z);
    const __m256d t1 =
        mul(w, add(c(3.999999999940941908e-01),
                   mul(w, add(c(2.222219843214978396e-01), mul(w, c(1.531383769920937332e-01))))));
    const __m256d t2 =
        mul(z, add(c(6.666666666666735130e-01),
                   mul(w, add(c(2.857142874366239149e-01),
                              mul(w, add(c(1.818357216161805012e-01), mul(w, c(1.479819860511658591e-01))))))));
    const __m256d rr = add(t2, t1);
    const __m256d khi = mul(dk, c(6.93147180369123816490e-01));
    const __m256d klo = mul(dk, c(1.90821492927058770002e-10));
    // Near the ends of the reduced range half f^2 is taken apart, which keeps the error small.
    const __m256i band = _mm256_or_si256(_mm256_sub_epi64(mantissaHigh, _mm256_set1_epi64x(0x6147a)),
                                         _mm256_sub_epi64(_mm256_set1_epi64x(0x6b851), mantissaHigh));
    const __m256d outer = _mm256_castsi256_pd(_mm256_cmpgt_epi64(band, _mm256_setzero_si256()));
    const __m256d hfsq = mul(mul(c(0.5), f), f);
    const __m256d withSquare = sub(khi, sub(sub(hfsq, add(mul(s, add(hfsq, rr)), klo)), f));
    const __m256d plain = sub(khi, sub(sub(mul(s, sub(f, rr)), klo), f));
    return wide_math_detail::patch(_mm256_blendv_pd(plain, withSquare, outer), x, inRange,
                                   [](double a) { return std::log(a); });
}

// tan x for eight floats with the bits of the C library's single-precision tangent, which for
// 2^-13 <= |x| < 0.6744 is the classic odd polynomial of x, every product and sum one rounding in
// the order written here (z = x^2, w = z^2, two chains in w for the odd and even coefficients, x
// added last); the tests hold it to std::tan over the notch counts' quotients. Other lanes (NaNs
// too) take std::tan.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 tanWide(__m256 x) noexcept
{
    const auto mul = _mm256_mul_ps;
    const auto add = _mm256_add_ps;
    const auto c = wide_math_detail::floatOfBits;
    const __m256 ax = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(ax, c(0x39000000u), _CMP_GE_OQ),
                                         _mm256_cmp_ps(ax, c(0x3f2ca140u), _CMP_LT_OQ));
    const __m256 z = mul(x, x);
    const __m256 w = mul(z, z);
    __m256 r = add(mul(w, c(0xb79bae5fu)), c(0x38a3f445u));
    __m256 v = add(mul(w, c(0x37d95384u)), c(0x3895c07au));
    r = add(mul(r, w), c(0x3a1a26c8u));
    v = add(mul(v, w), c(0x398137b9u));
    r = add(mul(r, w), c(0x3b6b6916u));
    v = add(mul(v, w), c(0x3abede48u));
    r = add(mul(r, w), c(0x3cb327a4u));
    v = add(mul(v, w), c(0x3c11371fu));
    r = add(mul(r, w), c(0x3e088889u));
    v = add(mul(v, w), c(0x3d5d0dd1u));
    v = mul(v, z);
    const __m256 s = mul(x, z);
    // The library also adds two zero terms here; in range every term is nonzero, so they change
    // nothing.
    const __m256 tail = mul(mul(add(v, r), s), z);
    const __m256 result = add(x, add(mul(s, c(0x3eaaaaabu)), tail));
    return wide_math_detail::patch(result, x, inRange, [](float a) { return std::tan(a); });
}

// A stereo frame's two doubles (left in the low lane) rounded to float in one conversion, each
// lane as a cast rounds it, and stored to the two channels.
[[gnu::target("avx2"), gnu::always_inline]] inline void storeRoundedFrame(__m128d frame, float* left,
                                                                          float* right) noexcept
{
    const __m128 rounded = _mm_cvtpd_ps(frame);
    _mm_store_ss(left, rounded);
    _mm_store_ss(right, _mm_movehdup_ps(rounded));
}

} // namespace ov::mantlefx::dsp

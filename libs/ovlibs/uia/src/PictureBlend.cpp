#include "PictureBlend.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSORA_PICTURE_X86 1
#endif

namespace OV::UIA {

namespace PICTURE_DETAIL {

namespace {

void alphaOverScalar(const std::uint32_t* source, std::uint32_t* destination, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        destination[i] = standardOver(destination[i], source[i]);
}

#if TESSORA_PICTURE_X86
// Both vector kernels compute the standard rule exactly. Over an opaque destination it reduces to
// (s*sa + d*(255 - sa) + 127) / 255 with alpha 255, done in 16-bit lanes. Otherwise the rule runs
// in single-precision lanes: every numerator stays below 2^24, where a correctly rounded quotient
// truncates to the exact integer quotient, so the divisions agree with the integer rule bit for bit.

inline __m128i div255x16(__m128i x) noexcept // x <= 65280
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

inline __m128i alphaLanes(__m128i px16) noexcept
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF);
}

inline __m128i overOpaque4(__m128i s, __m128i d) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i k127 = _mm_set1_epi16(127);
    const __m128i sLo = _mm_unpacklo_epi8(s, zero);
    const __m128i sHi = _mm_unpackhi_epi8(s, zero);
    const __m128i aLo = alphaLanes(sLo);
    const __m128i aHi = alphaLanes(sHi);
    const __m128i lo = div255x16(_mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(sLo, aLo), _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(k255, aLo))),
        k127));
    const __m128i hi = div255x16(_mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(sHi, aHi), _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(k255, aHi))),
        k127));
    return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(std::int32_t(0xFF000000u)));
}

inline __m128 channel4(__m128i px, int shift) noexcept
{
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, shift), _mm_set1_epi32(0xFF)));
}

inline __m128 trunc4(__m128 v) noexcept { return _mm_cvtepi32_ps(_mm_cvttps_epi32(v)); }

inline __m128i overGeneral4(__m128i s, __m128i d) noexcept
{
    const __m128 k255 = _mm_set1_ps(255.0f);
    const __m128 k127 = _mm_set1_ps(127.0f);
    const __m128 sa = channel4(s, 24);
    const __m128 m = _mm_mul_ps(_mm_sub_ps(k255, sa), channel4(d, 24));
    const __m128 oa = _mm_add_ps(sa, trunc4(_mm_div_ps(_mm_add_ps(m, k127), k255)));
    const __m128 half = trunc4(_mm_mul_ps(oa, _mm_set1_ps(0.5f)));
    // oa = 0 only with sa = da = 0, where every numerator is 0 too: dividing by 1 yields the 0 pixel.
    const __m128 den = _mm_max_ps(oa, _mm_set1_ps(1.0f));
    __m128i out = _mm_slli_epi32(_mm_cvttps_epi32(_mm_min_ps(oa, k255)), 24);
    for (int shift = 0; shift <= 16; shift += 8) {
        const __m128 t = trunc4(_mm_div_ps(_mm_add_ps(_mm_mul_ps(m, channel4(d, shift)), k127), k255));
        const __m128 num = _mm_add_ps(_mm_add_ps(_mm_mul_ps(channel4(s, shift), sa), t), half);
        const __m128 c = _mm_min_ps(trunc4(_mm_div_ps(num, den)), k255);
        out = _mm_or_si128(out, _mm_slli_epi32(_mm_cvttps_epi32(c), shift));
    }
    return out;
}

inline bool allOpaque4(__m128i d) noexcept
{
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(d, _mm_set1_epi32(0x00FFFFFF)), _mm_set1_epi32(-1))) ==
           0xFFFF;
}

void alphaOverSSE2(const std::uint32_t* source, std::uint32_t* destination, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                         allOpaque4(d) ? overOpaque4(s, d) : overGeneral4(s, d));
    }
    alphaOverScalar(source + i, destination + i, count - i);
}

// A run composited against one piece of kPiece source pixels again and again (a fill's scratch
// run): the source half of the opaque rule is formed once for the whole run.
struct Opaque4Source {
    __m128i lo, hi, invLo, invHi;
};

inline Opaque4Source prepareOpaque4(__m128i s) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i k127 = _mm_set1_epi16(127);
    const __m128i sLo = _mm_unpacklo_epi8(s, zero);
    const __m128i sHi = _mm_unpackhi_epi8(s, zero);
    const __m128i aLo = alphaLanes(sLo);
    const __m128i aHi = alphaLanes(sHi);
    return {_mm_add_epi16(_mm_mullo_epi16(sLo, aLo), k127), _mm_add_epi16(_mm_mullo_epi16(sHi, aHi), k127),
            _mm_sub_epi16(k255, aLo), _mm_sub_epi16(k255, aHi)};
}

inline __m128i overOpaque4(const Opaque4Source& p, __m128i d) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = div255x16(_mm_add_epi16(p.lo, _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), p.invLo)));
    const __m128i hi = div255x16(_mm_add_epi16(p.hi, _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), p.invHi)));
    return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(std::int32_t(0xFF000000u)));
}

void alphaOverRepeatSSE2(const std::uint32_t* piece, std::uint32_t* destination, int count) noexcept
{
    constexpr int kVectors = kPiece / 4;
    __m128i s[kVectors];
    Opaque4Source p[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        s[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + 4 * v));
        p[v] = prepareOpaque4(s[v]);
    }
    // Over translucent areas of one colour the last result is reused while the words repeat.
    __m128i lastD[kVectors];
    __m128i lastOut[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        lastD[v] = _mm_setzero_si128();
        lastOut[v] = overGeneral4(s[v], lastD[v]);
    }
    int i = 0;
    for (; i + kPiece <= count; i += kPiece)
        for (int v = 0; v < kVectors; ++v) {
            auto* at = reinterpret_cast<__m128i*>(destination + i + 4 * v);
            const __m128i d = _mm_loadu_si128(at);
            if (allOpaque4(d)) {
                _mm_storeu_si128(at, overOpaque4(p[v], d));
                continue;
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, lastD[v])) != 0xFFFF) {
                lastD[v] = d;
                lastOut[v] = overGeneral4(s[v], d);
            }
            _mm_storeu_si128(at, lastOut[v]);
        }
    alphaOverSSE2(piece, destination + i, count - i);
}

__attribute__((target("avx2"))) inline __m256i div255x16(__m256i x) noexcept
{
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
}

__attribute__((target("avx2"))) inline __m256i overOpaque8(__m256i s, __m256i d) noexcept
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k255 = _mm256_set1_epi16(255);
    const __m256i k127 = _mm256_set1_epi16(127);
    // Per 128-bit lane: bytes 6, 7 and 14, 15 of each pixel pair hold the alpha words.
    const __m256i alphaShuffle = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7,
                                                  6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i sLo = _mm256_unpacklo_epi8(s, zero);
    const __m256i sHi = _mm256_unpackhi_epi8(s, zero);
    const __m256i aLo = _mm256_shuffle_epi8(sLo, alphaShuffle);
    const __m256i aHi = _mm256_shuffle_epi8(sHi, alphaShuffle);
    const __m256i lo = div255x16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(sLo, aLo),
                                                                   _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero),
                                                                                      _mm256_sub_epi16(k255, aLo))),
                                                  k127));
    const __m256i hi = div255x16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(sHi, aHi),
                                                                   _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero),
                                                                                      _mm256_sub_epi16(k255, aHi))),
                                                  k127));
    return _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(std::int32_t(0xFF000000u)));
}

__attribute__((target("avx2"))) inline __m256 channel8(__m256i px, int shift) noexcept
{
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, shift), _mm256_set1_epi32(0xFF)));
}

__attribute__((target("avx2"))) inline __m256 trunc8(__m256 v) noexcept
{
    return _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

__attribute__((target("avx2"))) inline __m256i overGeneral8(__m256i s, __m256i d) noexcept
{
    const __m256 k255 = _mm256_set1_ps(255.0f);
    const __m256 k127 = _mm256_set1_ps(127.0f);
    const __m256 sa = channel8(s, 24);
    const __m256 m = _mm256_mul_ps(_mm256_sub_ps(k255, sa), channel8(d, 24));
    const __m256 oa = _mm256_add_ps(sa, trunc8(_mm256_div_ps(_mm256_add_ps(m, k127), k255)));
    const __m256 half = trunc8(_mm256_mul_ps(oa, _mm256_set1_ps(0.5f)));
    // oa = 0 only with sa = da = 0, where every numerator is 0 too: dividing by 1 yields the 0 pixel.
    const __m256 den = _mm256_max_ps(oa, _mm256_set1_ps(1.0f));
    __m256i out = _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_min_ps(oa, k255)), 24);
    for (int shift = 0; shift <= 16; shift += 8) {
        const __m256 t = trunc8(_mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(m, channel8(d, shift)), k127), k255));
        const __m256 num = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(channel8(s, shift), sa), t), half);
        const __m256 c = _mm256_min_ps(trunc8(_mm256_div_ps(num, den)), k255);
        out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_cvttps_epi32(c), shift));
    }
    return out;
}

__attribute__((target("avx2"))) inline bool allOpaque8(__m256i d) noexcept
{
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_or_si256(d, _mm256_set1_epi32(0x00FFFFFF)),
                                                   _mm256_set1_epi32(-1))) == -1;
}

// The general rule is costly; over translucent areas of one colour (a panel's background) the
// last result is reused while the destination words repeat.
__attribute__((target("avx2"))) inline __m256i overGeneralRepeating8(__m256i s, __m256i d, __m256i& lastD,
                                                                     __m256i& lastOut) noexcept
{
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(d, lastD)) != -1) {
        lastD = d;
        lastOut = overGeneral8(s, d);
    }
    return lastOut;
}

__attribute__((target("avx2"))) void alphaOverAVX2(const std::uint32_t* source, std::uint32_t* destination,
                                                   int count) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(destination + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        const __m256i out = allOpaque8(d) ? overOpaque8(s, d) : overGeneral8(s, d);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), out);
    }
    alphaOverSSE2(source + i, destination + i, count - i);
}

struct Opaque8Source {
    __m256i lo, hi, invLo, invHi;
};

__attribute__((target("avx2"))) inline Opaque8Source prepareOpaque8(__m256i s) noexcept
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k255 = _mm256_set1_epi16(255);
    const __m256i k127 = _mm256_set1_epi16(127);
    const __m256i alphaShuffle = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7,
                                                  6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i sLo = _mm256_unpacklo_epi8(s, zero);
    const __m256i sHi = _mm256_unpackhi_epi8(s, zero);
    const __m256i aLo = _mm256_shuffle_epi8(sLo, alphaShuffle);
    const __m256i aHi = _mm256_shuffle_epi8(sHi, alphaShuffle);
    return {_mm256_add_epi16(_mm256_mullo_epi16(sLo, aLo), k127), _mm256_add_epi16(_mm256_mullo_epi16(sHi, aHi), k127),
            _mm256_sub_epi16(k255, aLo), _mm256_sub_epi16(k255, aHi)};
}

__attribute__((target("avx2"))) inline __m256i overOpaque8(const Opaque8Source& p, __m256i d) noexcept
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = div255x16(_mm256_add_epi16(p.lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), p.invLo)));
    const __m256i hi = div255x16(_mm256_add_epi16(p.hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), p.invHi)));
    return _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(std::int32_t(0xFF000000u)));
}

__attribute__((target("avx2"))) void alphaOverRepeatAVX2(const std::uint32_t* piece, std::uint32_t* destination,
                                                         int count) noexcept
{
    static_assert(kPiece == 16);
    const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece));
    const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece + 8));
    const Opaque8Source p0 = prepareOpaque8(s0);
    const Opaque8Source p1 = prepareOpaque8(s1);
    __m256i lastD0 = _mm256_setzero_si256(), lastOut0 = overGeneral8(s0, lastD0);
    __m256i lastD1 = _mm256_setzero_si256(), lastOut1 = overGeneral8(s1, lastD1);
    int i = 0;
    for (; i + kPiece <= count; i += kPiece) {
        auto* at0 = reinterpret_cast<__m256i*>(destination + i);
        auto* at1 = reinterpret_cast<__m256i*>(destination + i + 8);
        const __m256i d0 = _mm256_loadu_si256(at0);
        const __m256i d1 = _mm256_loadu_si256(at1);
        const __m256i out0 = allOpaque8(d0) ? overOpaque8(p0, d0) : overGeneralRepeating8(s0, d0, lastD0, lastOut0);
        const __m256i out1 = allOpaque8(d1) ? overOpaque8(p1, d1) : overGeneralRepeating8(s1, d1, lastD1, lastOut1);
        _mm256_storeu_si256(at0, out0);
        _mm256_storeu_si256(at1, out1);
    }
    alphaOverAVX2(piece, destination + i, count - i);
}
#endif

using Kernel = void (*)(const std::uint32_t*, std::uint32_t*, int) noexcept;

void alphaOverRepeatScalar(const std::uint32_t* piece, std::uint32_t* destination, int count) noexcept
{
    for (int i = 0; i < count; i += kPiece)
        alphaOverScalar(piece, destination + i, std::min(kPiece, count - i));
}

struct Kernels {
    Kernel over;
    Kernel repeat;
};

constexpr Kernels kScalar{alphaOverScalar, alphaOverRepeatScalar};
#if TESSORA_PICTURE_X86
constexpr Kernels kSSE2{alphaOverSSE2, alphaOverRepeatSSE2};
constexpr Kernels kAVX2{alphaOverAVX2, alphaOverRepeatAVX2};
#endif

Kernels bestKernels() noexcept
{
#if TESSORA_PICTURE_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return kAVX2;
    return kSSE2;
#else
    return kScalar;
#endif
}

// Chosen on first use, so pictures drawn during static initialisation find it set. Switched only
// by tests and benchmarks, never while another thread draws.
Kernels& kernels() noexcept
{
    static Kernels k = bestKernels();
    return k;
}

} // namespace

bool selectBlendKernel(eBlendKernel kernel) noexcept
{
    switch (kernel) {
    case eBlendKernel::eScalar:
        kernels() = kScalar;
        return true;
#if TESSORA_PICTURE_X86
    case eBlendKernel::eSSE2:
        kernels() = kSSE2;
        return true;
    case eBlendKernel::eAVX2:
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2"))
            return false;
        kernels() = kAVX2;
        return true;
#endif
    case eBlendKernel::eBest:
        kernels() = bestKernels();
        return true;
    default:
        return false;
    }
}

void alphaOver(const std::uint32_t* source, std::uint32_t* destination, int count) noexcept
{
    kernels().over(source, destination, count);
}

void alphaOverRepeat(const std::uint32_t* piece, std::uint32_t* destination, int count) noexcept
{
    kernels().repeat(piece, destination, count);
}

void legacyRun(std::uint32_t* d, int count, std::uint32_t colour) noexcept
{
    int i = 0;
#if TESSORA_PICTURE_X86
    const std::uint32_t sa = colour >> 24;
    const __m128i zero = _mm_setzero_si128();
    // Colour times its alpha, once; the weights sum to 256, so every lane stays within 16 bits.
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(std::int32_t(colour & 0x00FFFFFF)), zero);
    const __m128i sc = _mm_mullo_epi16(c16, _mm_set1_epi16(std::int16_t(sa)));
    const __m128i ia = _mm_set1_epi16(std::int16_t(256 - sa));
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= count; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(sc, _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), ia)), 8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(sc, _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), ia)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_and_si128(_mm_packus_epi16(lo, hi), rgb));
    }
#endif
    for (; i < count; ++i)
        d[i] = legacyBlend(d[i], colour);
}

} // namespace PICTURE_DETAIL

} // namespace OV::UIA

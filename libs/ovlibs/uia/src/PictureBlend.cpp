#include "PictureBlend.h"

#include <array>
#include <cstddef>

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
// Both vector kernels compute the standard rule exactly, in 16-bit lanes. Over an opaque
// destination it reduces to (s*sa + d*(255 - sa) + 127) / 255 with alpha 255. Otherwise every
// division is replaced as PictureBlend.h shows, with the same integer results.

// kAlphaReciprocal in both halves of a word, for the lanes of a pixel's word.
alignas(64) constexpr std::array<std::uint32_t, 256> kReciprocal2 = [] {
    std::array<std::uint32_t, 256> r{};
    for (std::size_t d = 0; d < r.size(); ++d)
        r[d] = kAlphaReciprocal[d] * 0x10001u;
    return r;
}();

// A fill's piece: every pixel the same colour.
inline bool uniformPiece(const std::uint32_t* piece) noexcept
{
    return std::all_of(piece + 1, piece + kPiece, [&](std::uint32_t p) { return p == piece[0]; });
}

// For one source alpha the per-pixel terms depend on da alone. Each in both halves of a word.
struct alignas(16) TermsOfDa {
    std::uint32_t mq, mr, oa, reciprocal;
};

// The terms by da for one source alpha, made on first use (many runs never need them). The last
// table made on the thread is kept: a fill goes over its rows run by run.
class TermsByDa {
public:
    explicit TermsByDa(std::uint32_t sa) noexcept : m_sa(sa) {}
    const TermsOfDa* table() noexcept
    {
        if (m_table == nullptr) {
            thread_local std::uint32_t tableSa = 256;
            thread_local std::array<TermsOfDa, 256> table;
            if (tableSa != m_sa) {
                for (std::uint32_t da = 0; da < 256; ++da) {
                    const std::uint32_t m = (255 - m_sa) * da;
                    const std::uint32_t oa = m_sa + round255(m);
                    table[da] = {m / 255 * 0x10001u, m % 255 * 0x10001u, oa * 0x10001u, kReciprocal2[oa]};
                }
                tableSa = m_sa;
            }
            m_table = table.data();
        }
        return m_table;
    }

private:
    std::uint32_t m_sa;
    const TermsOfDa* m_table = nullptr;
};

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

// The standard rule over a translucent destination, in 16-bit lanes the way PictureBlend.h lays
// it out: a pixel's word splits into its blue and red lanes (RB) and its green and alpha lanes
// (GA), and the per-pixel terms sit in both halves of the pixel's word, so one multiplication
// serves two channels.
struct General4Source {
    __m128i sa, ia, scRB, scGA; // sa and 255 - sa in both halves; s_c * sa per lane, 0 for alpha
};

// Each word's high half copied into its low half.
inline __m128i highHalves(__m128i v) noexcept { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xF5), 0xF5); }

inline General4Source prepareGeneral4(__m128i s) noexcept
{
    const __m128i sGA = _mm_srli_epi16(s, 8);
    const __m128i sa = highHalves(sGA);
    return {sa, _mm_sub_epi16(_mm_set1_epi16(255), sa),
            _mm_mullo_epi16(_mm_and_si128(s, _mm_set1_epi32(0x00FF00FF)), sa),
            _mm_mullo_epi16(sGA, _mm_srli_epi32(s, 24))};
}

inline __m128i round255x16(__m128i p) noexcept // p <= 65025
{
    return _mm_mulhi_epu16(_mm_add_epi16(p, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

inline __m128i divideByAlpha4(__m128i x, __m128i r, __m128i oa, __m128i oaLess1) noexcept
{
    const __m128i q0 = _mm_mulhi_epu16(x, r);
    const __m128i rest = _mm_sub_epi16(x, _mm_mullo_epi16(q0, oa));
    return _mm_sub_epi16(q0, _mm_cmpgt_epi16(rest, oaLess1));
}

// The per-pixel terms of four pixels, each in both halves of the pixel's word.
struct Terms4 {
    __m128i mq, mr, oa, reciprocal;
};

// The terms worked out from the destination's alpha, for any source.
struct ComputedTerms4 {
    Terms4 operator()(const General4Source& p, __m128i d) const noexcept
    {
        const __m128i m = _mm_mullo_epi16(p.ia, highHalves(_mm_srli_epi16(d, 8)));
        // m = 255 * mq + mr, and round255(m) = mq + (mr > 127).
        const __m128i mq = _mm_srli_epi16(_mm_mulhi_epu16(m, _mm_set1_epi16(std::int16_t(0x8081))), 7);
        const __m128i mr = _mm_add_epi16(_mm_sub_epi16(m, _mm_slli_epi16(mq, 8)), mq);
        const __m128i oa = _mm_sub_epi16(_mm_add_epi16(p.sa, mq), _mm_cmpgt_epi16(mr, _mm_set1_epi16(127)));
        const __m128i r = _mm_setr_epi32(std::int32_t(kReciprocal2[_mm_extract_epi16(oa, 0)]),
                                         std::int32_t(kReciprocal2[_mm_extract_epi16(oa, 2)]),
                                         std::int32_t(kReciprocal2[_mm_extract_epi16(oa, 4)]),
                                         std::int32_t(kReciprocal2[_mm_extract_epi16(oa, 6)]));
        return {mq, mr, oa, r};
    }
};

// The terms of a fill's pixels looked up by the da of the destination words: the look-ups start
// with the load, off the chain of the channel arithmetic.
struct TermsByDa4 {
    const std::uint32_t* d;
    const TermsOfDa* byDa;
    Terms4 operator()(const General4Source&, __m128i) const noexcept
    {
        const auto entry = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(&byDa[d[i] >> 24])); };
        const __m128i e0 = entry(0), e1 = entry(1), e2 = entry(2), e3 = entry(3);
        const __m128i a = _mm_unpacklo_epi32(e0, e1), b = _mm_unpackhi_epi32(e0, e1);
        const __m128i c = _mm_unpacklo_epi32(e2, e3), e = _mm_unpackhi_epi32(e2, e3);
        return {_mm_unpacklo_epi64(a, c), _mm_unpackhi_epi64(a, c), _mm_unpacklo_epi64(b, e),
                _mm_unpackhi_epi64(b, e)};
    }
};

template <class Terms>
inline __m128i overGeneral4(const General4Source& p, __m128i d, Terms terms) noexcept
{
    const auto [mq, mr, oa, r] = terms(p, d);
    const __m128i dRB = _mm_and_si128(d, _mm_set1_epi32(0x00FF00FF));
    const __m128i dGA = _mm_srli_epi16(d, 8);
    const __m128i half = _mm_srli_epi16(oa, 1);
    const __m128i oaLess1 = _mm_subs_epu16(oa, _mm_set1_epi16(1));
    const __m128i tRB = _mm_add_epi16(_mm_mullo_epi16(mq, dRB), round255x16(_mm_mullo_epi16(mr, dRB)));
    const __m128i tGA = _mm_add_epi16(_mm_mullo_epi16(mq, dGA), round255x16(_mm_mullo_epi16(mr, dGA)));
    const __m128i qRB = divideByAlpha4(_mm_add_epi16(_mm_add_epi16(p.scRB, half), tRB), r, oa, oaLess1);
    const __m128i qGA = divideByAlpha4(_mm_add_epi16(_mm_add_epi16(p.scGA, half), tGA), r, oa, oaLess1);
    // Quotients reach 382 where oa was rounded down; the alpha lane's is dropped for oa itself.
    return _mm_or_si128(_mm_or_si128(_mm_min_epi16(qRB, _mm_set1_epi16(255)),
                                     _mm_slli_epi32(_mm_min_epi16(qGA, _mm_set1_epi32(255)), 8)),
                        _mm_slli_epi32(oa, 24));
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
                         allOpaque4(d) ? overOpaque4(s, d) : overGeneral4(prepareGeneral4(s), d, ComputedTerms4{}));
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
    General4Source g[kVectors];
    Opaque4Source p[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + 4 * v));
        g[v] = prepareGeneral4(s);
        p[v] = prepareOpaque4(s);
    }
    // Over translucent areas of one colour the last result is reused while the words repeat.
    __m128i lastD[kVectors];
    __m128i lastOut[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        lastD[v] = _mm_setzero_si128();
        lastOut[v] = overGeneral4(g[v], lastD[v], ComputedTerms4{});
    }
    const auto run = [&](int from, auto termsAt) {
        int i = from;
        for (; i + kPiece <= count; i += kPiece)
            for (int v = 0; v < kVectors; ++v) {
                std::uint32_t* at = destination + i + 4 * v;
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                if (allOpaque4(d)) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), overOpaque4(p[v], d));
                    continue;
                }
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, lastD[v])) != 0xFFFF) {
                    lastD[v] = d;
                    lastOut[v] = overGeneral4(g[v], d, termsAt(at));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at), lastOut[v]);
            }
        return i;
    };
    int i = 0;
    if (uniformPiece(piece)) {
        TermsByDa byDa(piece[0] >> 24);
        i = run(0, [&](const std::uint32_t* at) { return TermsByDa4{at, byDa.table()}; });
    } else
        i = run(0, [](const std::uint32_t*) { return ComputedTerms4{}; });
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

struct General8Source {
    __m256i sa, ia, scRB, scGA; // as General4Source
};

// Per 128-bit lane: byte 3 of each pixel into bytes 0 and 2 of its word.
__attribute__((target("avx2"))) inline __m256i alphaToHalves() noexcept
{
    return _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7, -1, 7, -1, 11,
                            -1, 11, -1, 15, -1, 15, -1);
}

__attribute__((target("avx2"))) inline General8Source prepareGeneral8(__m256i s) noexcept
{
    const __m256i sa = _mm256_shuffle_epi8(s, alphaToHalves());
    return {sa, _mm256_sub_epi16(_mm256_set1_epi16(255), sa),
            _mm256_mullo_epi16(_mm256_and_si256(s, _mm256_set1_epi32(0x00FF00FF)), sa),
            _mm256_mullo_epi16(_mm256_srli_epi16(s, 8), _mm256_srli_epi32(s, 24))};
}

__attribute__((target("avx2"))) inline __m256i round255x16(__m256i p) noexcept // p <= 65025
{
    return _mm256_mulhi_epu16(_mm256_add_epi16(p, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

__attribute__((target("avx2"))) inline __m256i divideByAlpha8(__m256i x, __m256i r, __m256i oa,
                                                              __m256i oaLess1) noexcept
{
    const __m256i q0 = _mm256_mulhi_epu16(x, r);
    const __m256i rest = _mm256_sub_epi16(x, _mm256_mullo_epi16(q0, oa));
    return _mm256_sub_epi16(q0, _mm256_cmpgt_epi16(rest, oaLess1));
}

struct Terms8 {
    __m256i mq, mr, oa, reciprocal; // as Terms4
};

struct ComputedTerms8 {
    __attribute__((target("avx2"), always_inline)) Terms8 operator()(const General8Source& p,
                                                                     __m256i d) const noexcept
    {
        const __m256i m = _mm256_mullo_epi16(p.ia, _mm256_shuffle_epi8(d, alphaToHalves()));
        // m = 255 * mq + mr, and round255(m) = mq + (mr > 127).
        const __m256i mq = _mm256_srli_epi16(_mm256_mulhi_epu16(m, _mm256_set1_epi16(std::int16_t(0x8081))), 7);
        const __m256i mr = _mm256_add_epi16(_mm256_sub_epi16(m, _mm256_slli_epi16(mq, 8)), mq);
        const __m256i oa =
            _mm256_sub_epi16(_mm256_add_epi16(p.sa, mq), _mm256_cmpgt_epi16(mr, _mm256_set1_epi16(127)));
        alignas(32) std::uint16_t lanes[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), oa);
        std::int32_t r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = std::int32_t(kReciprocal2[lanes[2 * i]]);
        return {mq, mr, oa, _mm256_setr_epi32(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7])};
    }
};

template <class Terms>
__attribute__((target("avx2"), always_inline)) inline __m256i overGeneral8(const General8Source& p, __m256i d,
                                                                            Terms terms) noexcept
{
    const auto [mq, mr, oa, r] = terms(p, d);
    const __m256i dRB = _mm256_and_si256(d, _mm256_set1_epi32(0x00FF00FF));
    const __m256i dGA = _mm256_srli_epi16(d, 8);
    const __m256i half = _mm256_srli_epi16(oa, 1);
    const __m256i oaLess1 = _mm256_subs_epu16(oa, _mm256_set1_epi16(1));
    const __m256i tRB = _mm256_add_epi16(_mm256_mullo_epi16(mq, dRB), round255x16(_mm256_mullo_epi16(mr, dRB)));
    const __m256i tGA = _mm256_add_epi16(_mm256_mullo_epi16(mq, dGA), round255x16(_mm256_mullo_epi16(mr, dGA)));
    const __m256i qRB = divideByAlpha8(_mm256_add_epi16(_mm256_add_epi16(p.scRB, half), tRB), r, oa, oaLess1);
    const __m256i qGA = divideByAlpha8(_mm256_add_epi16(_mm256_add_epi16(p.scGA, half), tGA), r, oa, oaLess1);
    // Packing saturates the quotients (up to 382 where oa was rounded down) at 255; the alpha lane
    // takes oa. Per 128-bit lane the bytes come as B R B R ... G A G A ... and are interleaved.
    const __m256i packed = _mm256_packus_epi16(qRB, _mm256_blend_epi16(qGA, oa, 0xAA));
    return _mm256_shuffle_epi8(packed, _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1,
                                                        9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
}

__attribute__((target("avx2"))) inline bool allOpaque8(__m256i d) noexcept
{
    return _mm256_testc_si256(d, _mm256_set1_epi32(std::int32_t(0xFF000000u))) != 0;
}

// The general rule is costly; over translucent areas of one colour (a panel's background) the
// last result is reused while the destination words repeat.
template <class Terms>
__attribute__((target("avx2"), always_inline)) inline __m256i
overGeneralRepeating8(const General8Source& s, __m256i d, __m256i& lastD, __m256i& lastOut,
                      Terms terms) noexcept
{
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(d, lastD)) != -1) {
        lastD = d;
        lastOut = overGeneral8(s, d, terms);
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
        const __m256i out = allOpaque8(d) ? overOpaque8(s, d) : overGeneral8(prepareGeneral8(s), d, ComputedTerms8{});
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

__attribute__((target("avx2"), always_inline)) inline bool sameWords8(const std::uint32_t* at, __m256i words) noexcept
{
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(d, words)) == -1;
}

// One colour over a destination pixel of alpha da: with A = sc * sa + oa / 2 each channel is
// floor((A + floor((m * dc + 127) / 255)) / oa) = floor((m * dc + P) / Q), P = 255 * A + 127 and
// Q = 255 * oa, a single quotient of a line in dc. With K = round(m * 2^23 / Q), e = Q * K - m * 2^23
// (|e| <= Q / 2) and L = ceil((P * 2^23 + max(0, -255 * e)) / Q), for every dc <= 255
//   0 <= Q * (K * dc + L) - (m * dc + P) * 2^23 <= 255 * |e| + Q - 1 < 2^23   (Q <= 65025),
// so (K * dc + L) >> 23 is that quotient, and K * dc + L < 2^32. The alpha lane gets K 0 and L oa << 23.
struct alignas(32) FillOfDa {
    std::uint32_t k[4], l[4]; // blue, green, red, alpha, as the channels lie in memory
};

// The table of one colour, four da at a time in doubles, without conversions: every value is an
// integer, or an integer and a half, below 2^50, so exact, except these quotients by q:
// - K = t / q rounded to nearest: the product with 1 / q is within 2^-29 of it, while t / q lies at
//   least 1 / (2q) from a half, and is never a half (2t = m * 2^24 has no odd factor 255);
// - L = floor(n / q) for an integer n < 2^48: y = (n + 1/2) / q lies at least 1 / (2q) > 2^-18 from
//   every integer and has the same floor; its product with 1 / q is within 2^-21 of it, and adding
//   2^52 - 1/2 rounds to floor(y) + 2^52. L stays below 256 * 2^23 = 2^31;
// - oa = sa + floor((m + 127.5) / 255) (round255(m)), whose quotient is at least 1 / 510 from an integer.
// An integer x < 2^32 plus 2^52 holds x in its low word.
__attribute__((target("avx2"))) void buildFillTable(FillOfDa* table, std::uint32_t colour) noexcept
{
    const double sa = double(colour >> 24);
    const __m256d magic = _mm256_set1_pd(4503599627370496.0);
    const __m256d magicFloor = _mm256_set1_pd(4503599627370495.5);
    const __m256d two23 = _mm256_set1_pd(8388608.0);
    const __m256d k255 = _mm256_set1_pd(255.0);
    // 255 * sc * sa * 2^23 + 1/2 by channel: the part of n + 1/2 that does not depend on da.
    __m256d source[3];
    for (int c = 0; c < 3; ++c)
        source[c] = _mm256_set1_pd(255.0 * double((colour >> (8 * c)) & 0xFF) * sa * 8388608.0 + 0.5);
    const __m256i keepRGB = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
    __m256d da = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    for (int i = 0; i < 256; i += 4, table += 4, da = _mm256_add_pd(da, _mm256_set1_pd(4.0))) {
        const __m256d m = _mm256_mul_pd(da, _mm256_set1_pd(255.0 - sa));
        const __m256d oa = _mm256_add_pd(
            _mm256_set1_pd(sa),
            _mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(m, _mm256_set1_pd(127.5)), _mm256_set1_pd(1.0 / 255.0))));
        const __m256d q = _mm256_mul_pd(oa, k255);
        const __m256d inverse = _mm256_div_pd(_mm256_set1_pd(1.0), q);
        const __m256d t = _mm256_mul_pd(m, two23);
        const __m256d k = _mm256_round_pd(_mm256_mul_pd(t, inverse), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d e = _mm256_sub_pd(_mm256_mul_pd(q, k), t);
        const __m256d slack = _mm256_max_pd(_mm256_mul_pd(e, _mm256_set1_pd(-255.0)), _mm256_setzero_pd());
        // n - 255 * sc * sa * 2^23 = (255 * (oa / 2) + 127) * 2^23 + slack + q - 1
        const __m256d half = _mm256_floor_pd(_mm256_mul_pd(oa, _mm256_set1_pd(0.5)));
        const __m256d rest = _mm256_add_pd(
            _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(half, k255), _mm256_set1_pd(127.0)), two23),
            _mm256_add_pd(slack, _mm256_sub_pd(q, _mm256_set1_pd(1.0))));
        const auto channel = [&](int c) __attribute__((target("avx2"))) {
            return _mm256_castpd_si256(
                _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(source[c], rest), inverse), magicFloor));
        };
        const __m256i alpha = _mm256_castpd_si256(_mm256_add_pd(_mm256_mul_pd(oa, two23), magic));
        const __m256i kk = _mm256_castpd_si256(_mm256_add_pd(k, magic));
        // Per 64-bit lane (one da) blue and green, red and alpha; then the halves of entries 0 and 2
        // (even) and 1 and 3 (odd).
        const __m256i bg = _mm256_blend_epi32(channel(0), _mm256_slli_epi64(channel(1), 32), 0xAA);
        const __m256i ra = _mm256_blend_epi32(channel(2), _mm256_slli_epi64(alpha, 32), 0xAA);
        const __m256i lEven = _mm256_unpacklo_epi64(bg, ra), lOdd = _mm256_unpackhi_epi64(bg, ra);
        const __m256i kEven = _mm256_and_si256(_mm256_shuffle_epi32(kk, 0x00), keepRGB);
        const __m256i kOdd = _mm256_and_si256(_mm256_shuffle_epi32(kk, 0xAA), keepRGB);
        auto* out = reinterpret_cast<__m256i*>(table);
        _mm256_storeu_si256(out + 0, _mm256_permute2x128_si256(kEven, lEven, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(kOdd, lOdd, 0x20));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(kEven, lEven, 0x31));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(kOdd, lOdd, 0x31));
    }
}

// The terms of one translucent colour by da, made on first use; the last table made on the thread
// is kept, as a fill goes over its rows run by run.
class FillByDa {
public:
    explicit FillByDa(std::uint32_t colour) noexcept : m_colour(colour) {}
    const FillOfDa* table() noexcept
    {
        if (m_table == nullptr) {
            thread_local std::uint32_t tableColour = 0; // never translucent
            thread_local std::array<FillOfDa, 256> table;
            if (tableColour != m_colour) {
                buildFillTable(table.data(), m_colour);
                tableColour = m_colour;
            }
            m_table = table.data();
        }
        return m_table;
    }

private:
    std::uint32_t m_colour;
    const FillOfDa* m_table = nullptr;
};

// Pixels i and i + 4 of a block under a fill's general rule, channel by channel in 32-bit lanes; each
// looks up its own entry.
template <int i>
__attribute__((target("avx2"), always_inline)) inline __m256i fillPair8(const FillOfDa* table,
                                                                         const std::uint32_t* at,
                                                                         __m256i d) noexcept
{
    const FillOfDa& lo = table[at[i] >> 24];
    const FillOfDa& hi = table[at[i + 4] >> 24];
    const __m256i k =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(hi.k), reinterpret_cast<const __m128i*>(lo.k));
    const __m256i l =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(hi.l), reinterpret_cast<const __m128i*>(lo.l));
    constexpr char b = 4 * i;
    const __m256i channels = _mm256_shuffle_epi8(
        d, _mm256_setr_epi8(b, -1, -1, -1, b + 1, -1, -1, -1, b + 2, -1, -1, -1, b + 3, -1, -1, -1, b, -1, -1, -1,
                            b + 1, -1, -1, -1, b + 2, -1, -1, -1, b + 3, -1, -1, -1));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(channels, k), l), 23);
}

// Eight pixels of a fill under the general rule, d the words at at. Packing saturates channels
// above 255 (where oa was rounded down) and restores the pixels' order.
__attribute__((target("avx2"), always_inline)) inline __m256i fillGeneral8(const FillOfDa* table,
                                                                            const std::uint32_t* at,
                                                                            __m256i d) noexcept
{
    return _mm256_packus_epi16(_mm256_packus_epi32(fillPair8<0>(table, at, d), fillPair8<1>(table, at, d)),
                               _mm256_packus_epi32(fillPair8<2>(table, at, d), fillPair8<3>(table, at, d)));
}

// A fill of one colour, block by block of eight pixels. Returns the pixels done, whole blocks only.
__attribute__((target("avx2"))) int alphaOverUniformAVX2(const Opaque8Source& opaque, std::uint32_t colour,
                                                         std::uint32_t* destination, int count) noexcept
{
    FillByDa byDa(colour);
    // lastOut is valid once lastD holds the words it was formed from.
    __m256i lastD = _mm256_set1_epi32(-1);
    __m256i lastOut = _mm256_setzero_si256();
    std::uint32_t* at = destination;
    std::uint32_t* const end = destination + (count & ~7);
    while (at != end) {
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        if (allOpaque8(d)) {
            // The usual destination, in a loop of its own.
            do {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), overOpaque8(opaque, d));
                at += 8;
            } while (at != end && allOpaque8(d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))));
            continue;
        }
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(d, lastD)) == -1) {
            // A run of one translucent colour (a panel's background) takes the one result, and
            // none of its words can be opaque.
            do {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), lastOut);
                at += 8;
            } while (at != end && sameWords8(at, lastD));
            continue;
        }
        // Varied pixels, the costly case, in a loop of their own.
        const FillOfDa* table = byDa.table();
        __m256i v = d;
        do {
            lastD = v;
            lastOut = fillGeneral8(table, at, v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), lastOut);
            at += 8;
            if (at == end)
                break;
            v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        } while (!allOpaque8(v) && _mm256_movemask_epi8(_mm256_cmpeq_epi32(v, lastD)) != -1);
    }
    return count & ~7;
}

__attribute__((target("avx2"))) void alphaOverRepeatAVX2(const std::uint32_t* piece, std::uint32_t* destination,
                                                         int count) noexcept
{
    static_assert(kPiece == 16);
    const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece));
    // A fill's piece. Its table needs oa > 0 for every da, so sa > 0 (fills never pass sa = 0, the
    // public multi-row fill may).
    if (uniformPiece(piece) && (piece[0] >> 24) != 0) {
        const int done = alphaOverUniformAVX2(prepareOpaque8(s0), piece[0], destination, count);
        alphaOverAVX2(piece, destination + done, count - done);
        return;
    }
    const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece + 8));
    const Opaque8Source p0 = prepareOpaque8(s0);
    const Opaque8Source p1 = prepareOpaque8(s1);
    const General8Source g0 = prepareGeneral8(s0);
    const General8Source g1 = prepareGeneral8(s1);
    __m256i lastD0 = _mm256_setzero_si256(), lastOut0 = overGeneral8(g0, lastD0, ComputedTerms8{});
    __m256i lastD1 = _mm256_setzero_si256(), lastOut1 = overGeneral8(g1, lastD1, ComputedTerms8{});
    int i = 0;
    for (; i + kPiece <= count; i += kPiece) {
        auto* at0 = reinterpret_cast<__m256i*>(destination + i);
        auto* at1 = reinterpret_cast<__m256i*>(destination + i + 8);
        const __m256i d0 = _mm256_loadu_si256(at0);
        const __m256i d1 = _mm256_loadu_si256(at1);
        const __m256i out0 =
            allOpaque8(d0) ? overOpaque8(p0, d0) : overGeneralRepeating8(g0, d0, lastD0, lastOut0, ComputedTerms8{});
        const __m256i out1 =
            allOpaque8(d1) ? overOpaque8(p1, d1) : overGeneralRepeating8(g1, d1, lastD1, lastOut1, ComputedTerms8{});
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

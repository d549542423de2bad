#include "PictureBlend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::UIA {

namespace PICTURE_DETAIL {

#if defined(__SSE2__)
namespace {

// Two pixels per 16-bit half: broadcast each pixel's alpha to its four lanes.
inline __m128i alphaLanes(__m128i px16) noexcept
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF);
}

// x / 255 for 0 <= x <= 65280, per 16-bit lane.
inline __m128i div255(__m128i x) noexcept
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// The standard rule over an opaque destination reduces to (s*sa + d*(255 - sa) + 127) / 255 with
// result alpha 255; it is exact for every source alpha, so these four pixels match standardOver.
inline __m128i overOpaque4(__m128i s, __m128i d) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i k127 = _mm_set1_epi16(127);
    const __m128i sLo = _mm_unpacklo_epi8(s, zero);
    const __m128i sHi = _mm_unpackhi_epi8(s, zero);
    const __m128i dLo = _mm_unpacklo_epi8(d, zero);
    const __m128i dHi = _mm_unpackhi_epi8(d, zero);
    const __m128i aLo = alphaLanes(sLo);
    const __m128i aHi = alphaLanes(sHi);
    const __m128i lo = div255(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sLo, aLo),
                                                          _mm_mullo_epi16(dLo, _mm_sub_epi16(k255, aLo))),
                                            k127));
    const __m128i hi = div255(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sHi, aHi),
                                                          _mm_mullo_epi16(dHi, _mm_sub_epi16(k255, aHi))),
                                            k127));
    return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(std::int32_t(0xFF000000u)));
}

inline bool allOpaque(__m128i d) noexcept
{
    const __m128i ones = _mm_set1_epi32(-1);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(d, _mm_set1_epi32(0x00FFFFFF)), ones)) == 0xFFFF;
}

} // namespace
#endif

void alphaOver(const std::uint32_t* source, std::uint32_t* destination, int count) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    // UI destinations are nearly always opaque; other groups of four take the exact scalar rule.
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
        if (allOpaque(d)) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), overOpaque4(s, d));
        } else {
            for (int k = i; k < i + 4; ++k)
                destination[k] = standardOver(destination[k], source[k]);
        }
    }
#endif
    for (; i < count; ++i)
        destination[i] = standardOver(destination[i], source[i]);
}

void legacyRun(std::uint32_t* d, int count, std::uint32_t colour) noexcept
{
    int i = 0;
#if defined(__SSE2__)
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

#include "Engine/Samples/BADPCMDecompress.h"

#include "Core/BSIMDFeatures.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr int kValues = BOCW::kFramesPerBlock;

std::uint32_t loadWord(const unsigned char* p, int index) noexcept
{
    std::uint32_t w;
    std::memcpy(&w, p + 4 * index, 4);
    return w;
}

// The low `width` bits of `bits` as a two's complement value.
std::int32_t signExtend(std::uint32_t bits, int width) noexcept
{
    return static_cast<std::int32_t>(bits << (32 - width)) >> (32 - width);
}

// The vector scheme, generated per width. The W-bit field pattern repeats every 32 values
// (4 x W bytes, a whole number of bytes), so within such a period every field's byte and bit
// position is a compile-time constant. Four values at a time: one unaligned 16-byte load, each
// field's bytes moved to the bottom of a vector by a byte shift and its top bit up to bit 31,
// the four lanes joined by unpacks, one arithmetic shift for the sign. The running sum is kept
// exclusive (frame j gets base + v[0] + ... + v[j-1]), so frame 0 is the base and value 511 is
// decoded but never added: the same 32-bit sums as the reference reader, converted once.

// Field k of a group whose first field starts at bit Q of the loaded bytes, sign bit at 31,
// in lane 0.
template <int W, int Q, int K>
inline __m128i fieldAtTop(__m128i v) noexcept
{
    constexpr int q = Q + K * W;
    __m128i t = v;
    if constexpr (q / 8 > 0)
        t = _mm_srli_si128(v, q / 8);
    return _mm_slli_epi32(t, 32 - W - q % 8);
}

// Four sign-extended values x to four frames: their exclusive prefix sums on the running total,
// converted and scaled; the running total moves on by all four.
inline void storeSums(__m128i x, float* out, __m128i& running, __m128 scale) noexcept
{
    __m128i s = _mm_add_epi32(x, _mm_slli_si128(x, 4));
    s = _mm_add_epi32(s, _mm_slli_si128(s, 8));
    const __m128i exclusive = _mm_add_epi32(running, _mm_sub_epi32(s, x));
    _mm_store_ps(out, _mm_mul_ps(_mm_cvtepi32_ps(exclusive), scale));
    running = _mm_add_epi32(running, _mm_shuffle_epi32(s, 0xFF));
}

template <int W, int G>
inline void decodeGroup(const unsigned char* period, float* out, __m128i& running, __m128 scale) noexcept
{
    constexpr int P = 4 * G * W; // bit offset of the group's first field within the period
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(period + P / 8));
    const __m128i f0 = fieldAtTop<W, P % 8, 0>(v);
    const __m128i f1 = fieldAtTop<W, P % 8, 1>(v);
    const __m128i f2 = fieldAtTop<W, P % 8, 2>(v);
    const __m128i f3 = fieldAtTop<W, P % 8, 3>(v);
    storeSums(_mm_srai_epi32(_mm_unpacklo_epi64(_mm_unpacklo_epi32(f0, f1), _mm_unpacklo_epi32(f2, f3)), 32 - W),
              out, running, scale);
}

// The byte-aligned widths: 16 payload bytes per pass, widened by unpacking each element with
// itself and shifting arithmetically (16 values of 8 bits, or 8 of 16 bits).
void decodeDelta8SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept
{
    const auto* src = static_cast<const unsigned char*>(payload);
    const __m128 vscale = _mm_set1_ps(scale);
    __m128i running = _mm_set1_epi32(base);
    for (int pass = 0; pass < kValues / 16; ++pass) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * pass));
        const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8);
        const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(v, v), 8);
        float* o = out + 16 * pass;
        storeSums(_mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16), o, running, vscale);
        storeSums(_mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16), o + 4, running, vscale);
        storeSums(_mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16), o + 8, running, vscale);
        storeSums(_mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16), o + 12, running, vscale);
    }
}

void decodeDelta16SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept
{
    const auto* src = static_cast<const unsigned char*>(payload);
    const __m128 vscale = _mm_set1_ps(scale);
    __m128i running = _mm_set1_epi32(base);
    for (int pass = 0; pass < kValues / 8; ++pass) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * pass));
        float* o = out + 8 * pass;
        storeSums(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16), o, running, vscale);
        storeSums(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16), o + 4, running, vscale);
    }
}

template <int W, int... G>
inline void decodePeriod(const unsigned char* period, float* out, __m128i& running, __m128 scale,
                         std::integer_sequence<int, G...>) noexcept
{
    (decodeGroup<W, G>(period, out + 4 * G, running, scale), ...);
}

template <int W>
void decodeDeltaSSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept
{
    static_assert(W >= 2 && W <= 23, "a field with its bit offset must fit one 32-bit lane");
    constexpr int kPeriodBytes = 4 * W;
    constexpr int kPayloadBytes = 64 * W;
    constexpr int kPeriods = kValues / 32;
    // A period's loads start at most at its last group's byte and take 16 bytes; periods whose
    // loads would pass the payload's end run on a zero-padded copy of the payload's tail.
    constexpr int kLastLoad = 4 * 7 * W / 8;
    constexpr int kSafePeriods = [] {
        int n = 0;
        while (n < kPeriods && n * kPeriodBytes + kLastLoad + 16 <= kPayloadBytes)
            ++n;
        return n;
    }();
    const auto* src = static_cast<const unsigned char*>(payload);
    const __m128 vscale = _mm_set1_ps(scale);
    __m128i running = _mm_set1_epi32(base);
    constexpr auto groups = std::make_integer_sequence<int, 8>{};
    for (int q = 0; q < kSafePeriods; ++q)
        decodePeriod<W>(src + q * kPeriodBytes, out + 32 * q, running, vscale, groups);
    if constexpr (kSafePeriods < kPeriods) {
        constexpr int kTailBytes = (kPeriods - kSafePeriods) * kPeriodBytes;
        alignas(16) unsigned char tail[kTailBytes + 16] = {};
        std::memcpy(tail, src + kSafePeriods * kPeriodBytes, kTailBytes);
        for (int q = kSafePeriods; q < kPeriods; ++q)
            decodePeriod<W>(tail + (q - kSafePeriods) * kPeriodBytes, out + 32 * q, running, vscale, groups);
    }
}

} // namespace

void BADPCMDecompress::DecompressReference(const void* payload, int width, std::int32_t base, float* out,
                                           float scale, bool asBits) noexcept
{
    const auto* p = static_cast<const unsigned char*>(payload);
    std::uint32_t sum = static_cast<std::uint32_t>(base);
    const auto put = [&](int j) {
        out[j] = asBits ? std::bit_cast<float>(sum) : static_cast<float>(static_cast<std::int32_t>(sum)) * scale;
    };
    put(0);
    // Value j - 1 occupies stream bits (j - 1) x W onward; a word is fetched only when a value
    // still needs it, so the last fetched word is the one holding value 510's top bit.
    int wordIndex = 0;
    int bit = 0;
    std::uint32_t word = loadWord(p, 0);
    for (int j = 1; j < kValues; ++j) {
        std::int32_t value;
        if (bit + width <= 32) {
            value = signExtend(word >> bit, width);
            bit += width;
            if (bit == 32 && j < kValues - 1) {
                word = loadWord(p, ++wordIndex);
                bit = 0;
            }
        } else {
            const std::uint32_t next = loadWord(p, ++wordIndex);
            value = signExtend((word >> bit) | (next << (32 - bit)), width);
            word = next;
            bit += width - 32;
        }
        sum += static_cast<std::uint32_t>(value);
        put(j);
    }
}

void BADPCMDecompress::DecompressInt(const BADPCMBlockHeader& header, const void* payload, float* out,
                                     float scale) noexcept
{
    const int width = header.width;
    const auto* p = static_cast<const unsigned char*>(payload);
    if ((header.flags & BADPCMBlockHeader::kFlagFloat) != 0) {
        if (width == -32)
            std::memmove(out, payload, sizeof(float) * kValues); // the stored floats, in place too
        else if (width >= 2 && width <= 31)
            DecompressReference(payload, width, header.baseValue, out, 1.0f, true);
        return;
    }
    switch (width) {
    case -16:
        for (int j = 0; j < kValues; ++j) {
            std::int16_t s;
            std::memcpy(&s, p + 2 * j, 2);
            out[j] = static_cast<float>(s) * scale;
        }
        return;
    case -24:
        // Four-byte loads of which the low three bytes count; the last sample's fourth byte would
        // lie past the payload, so that one is put together byte by byte.
        for (int j = 0; j < kValues - 1; ++j) {
            std::uint32_t u;
            std::memcpy(&u, p + 3 * j, 4);
            out[j] = static_cast<float>(signExtend(u, 24)) * scale;
        }
        {
            const unsigned char* b = p + 3 * (kValues - 1);
            const std::uint32_t u = b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16);
            out[kValues - 1] = static_cast<float>(signExtend(u, 24)) * scale;
        }
        return;
    case -32:
        for (int j = 0; j < kValues; ++j) {
            std::int32_t s;
            std::memcpy(&s, p + 4 * j, 4);
            out[j] = static_cast<float>(s) * scale;
        }
        return;
    default:
        break;
    }
    if (width < 2 || width > 31)
        return;
    if (!BSIMDFeatures::sse2Present || width >= 24) {
        DecompressReference(payload, width, header.baseValue, out, scale, false);
        return;
    }
    const std::int32_t base = header.baseValue;
    switch (width) {
    case 2: Decompress2_SSE2(payload, base, out, scale); break;
    case 3: Decompress3_SSE2(payload, base, out, scale); break;
    case 4: Decompress4_SSE2(payload, base, out, scale); break;
    case 5: Decompress5_SSE2(payload, base, out, scale); break;
    case 6: Decompress6_SSE2(payload, base, out, scale); break;
    case 7: Decompress7_SSE2(payload, base, out, scale); break;
    case 8: decodeDelta8SSE2(payload, base, out, scale); break;
    case 9: Decompress9_SSE2(payload, base, out, scale); break;
    case 10: Decompress10_SSE2(payload, base, out, scale); break;
    case 11: Decompress11_SSE2(payload, base, out, scale); break;
    case 12: Decompress12_SSE2(payload, base, out, scale); break;
    case 13: Decompress13_SSE2(payload, base, out, scale); break;
    case 14: Decompress14_SSE2(payload, base, out, scale); break;
    case 15: Decompress15_SSE2(payload, base, out, scale); break;
    case 16: decodeDelta16SSE2(payload, base, out, scale); break;
    case 17: Decompress17_SSE2(payload, base, out, scale); break;
    case 18: Decompress18_SSE2(payload, base, out, scale); break;
    case 19: Decompress19_SSE2(payload, base, out, scale); break;
    case 20: Decompress20_SSE2(payload, base, out, scale); break;
    case 21: Decompress21_SSE2(payload, base, out, scale); break;
    case 22: Decompress22_SSE2(payload, base, out, scale); break;
    case 23: Decompress23_SSE2(payload, base, out, scale); break;
    default: break;
    }
}

void BADPCMDecompress::MidSideToLeftRight(float* mid, float* side) noexcept
{
    for (int j = 0; j < kValues; ++j) {
        const float m = mid[j];
        const float s = side[j];
        mid[j] = m + s;
        side[j] = m - s;
    }
}

// clang-format off
void BADPCMDecompress::Decompress2_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<2>(p, b, o, s); }
void BADPCMDecompress::Decompress3_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<3>(p, b, o, s); }
void BADPCMDecompress::Decompress4_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<4>(p, b, o, s); }
void BADPCMDecompress::Decompress5_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<5>(p, b, o, s); }
void BADPCMDecompress::Decompress6_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<6>(p, b, o, s); }
void BADPCMDecompress::Decompress7_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<7>(p, b, o, s); }
void BADPCMDecompress::Decompress9_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<9>(p, b, o, s); }
void BADPCMDecompress::Decompress10_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<10>(p, b, o, s); }
void BADPCMDecompress::Decompress11_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<11>(p, b, o, s); }
void BADPCMDecompress::Decompress12_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<12>(p, b, o, s); }
void BADPCMDecompress::Decompress13_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<13>(p, b, o, s); }
void BADPCMDecompress::Decompress14_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<14>(p, b, o, s); }
void BADPCMDecompress::Decompress15_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<15>(p, b, o, s); }
void BADPCMDecompress::Decompress17_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<17>(p, b, o, s); }
void BADPCMDecompress::Decompress18_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<18>(p, b, o, s); }
void BADPCMDecompress::Decompress19_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<19>(p, b, o, s); }
void BADPCMDecompress::Decompress20_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<20>(p, b, o, s); }
void BADPCMDecompress::Decompress21_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<21>(p, b, o, s); }
void BADPCMDecompress::Decompress22_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<22>(p, b, o, s); }
void BADPCMDecompress::Decompress23_SSE2(const void* p, std::int32_t b, float* o, float s) noexcept { decodeDeltaSSE2<23>(p, b, o, s); }
// clang-format on

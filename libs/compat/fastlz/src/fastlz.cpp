// FastLZ level 1 and level 2 block codec.
//
// Stream: a sequence of instructions, each starting with a control byte.
//   ctrl >> 5 == 0: literal run of (ctrl & 31) + 1 bytes follows.
//   otherwise a match: n = ctrl >> 5, high distance bits = ctrl & 31.
//     n == 7 adds a length byte (level 1) or a run of bytes continued while 255 (level 2);
//     then the low distance byte. Length = n + 2 + extra, distance = (high << 8 | low) + 1.
//     Level 2 only: high == 31 and low == 255 escapes to a 16-bit big-endian distance d,
//     giving distance d + 8191 + 1.
// The first instruction is always a literal run; its top three bits carry the level instead.
#include "fastlz/fastlz.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using Byte = std::uint8_t;

constexpr std::size_t maxLiteralRun = 32;
constexpr std::size_t minMatch = 3;
constexpr std::size_t maxLevel1Match = 264;             // 7 + 2 + 255
constexpr std::size_t maxLevel1Distance = 8192;         // 13 bits, stored minus one
constexpr std::size_t maxLevel2NearDistance = 8191;     // 8192 is the far escape
constexpr std::size_t maxLevel2FarDistance = 65535 + 8191;
constexpr std::size_t level2FarMinMatch = 5;            // a shorter far match costs more than literals
constexpr int autoLevel2Threshold = 65536;

// Matches stop this far before the end so the block always ends in literals, as other writers
// do; some older decoders rely on it.
constexpr std::size_t matchTailMargin = 4;
constexpr std::size_t minMatchInput = 13;

constexpr unsigned hashLog = 13;  // 32 KB of table on the stack
constexpr std::size_t hashSize = std::size_t{1} << hashLog;

static_assert(std::endian::native == std::endian::little, "keys and match tests take bytes in memory order");

// Unaligned loads and stores through memcpy: single instructions on x86-64, where assembling
// keys and comparing byte by byte cost a fifth of the codec's speed.
std::uint32_t load32(const Byte* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t load64(const Byte* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store64(Byte* p, std::uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

template <std::size_t N>
void copyFixed(Byte* to, const Byte* from)
{
    std::memcpy(to, from, N);
}

// The three bytes at p as a little-endian number; p + 4 must be readable.
std::uint32_t read3(const Byte* p)
{
    return load32(p) & 0xFFFFFFu;
}

std::uint32_t hash3(std::uint32_t v)
{
    return (v * 2654435761u) >> (32 - hashLog);
}

// Length of the common prefix of a and b, at most limit bytes.
[[gnu::always_inline]] inline std::size_t commonLength(const Byte* a, const Byte* b, std::size_t limit)
{
    std::size_t n = 0;
    while (n + 8 <= limit) {
        const std::uint64_t diff = load64(a + n) ^ load64(b + n);
        if (diff != 0) return n + static_cast<std::size_t>(std::countr_zero(diff) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// outEnd bounds what the wide copies may touch (see compressBlock). Runs are copied with a
// fixed 32-byte copy wherever both buffers have that much room; a short run's extra bytes land
// where the next instruction writes, or past the returned size.
[[gnu::always_inline]] inline Byte* emitLiterals(const Byte* from, std::size_t count, Byte* op, const Byte* inEnd, const Byte* outEnd)
{
    constexpr auto wide = static_cast<std::ptrdiff_t>(maxLiteralRun);
    // Between matches the gap is a few bytes or none, and which it is varies from match to
    // match: no branch on it. For an empty gap the control byte written is overwritten by the
    // match that follows (or lies past the end of the block).
    if (count <= maxLiteralRun && inEnd - from >= wide && outEnd - op > wide) {
        *op = static_cast<Byte>(count - 1);
        copyFixed<maxLiteralRun>(op + 1, from);
        return op + count + (count != 0);
    }
    while (count > 0) {
        const std::size_t run = count < maxLiteralRun ? count : maxLiteralRun;
        *op++ = static_cast<Byte>(run - 1);
        if (inEnd - from >= wide && outEnd - op >= wide)
            copyFixed<maxLiteralRun>(op, from);
        else
            std::memcpy(op, from, run);
        op += run;
        from += run;
        count -= run;
    }
    return op;
}

[[gnu::always_inline]] inline Byte* emitLevel1Match(std::size_t len, std::size_t distance, Byte* op)
{
    const std::size_t d = distance - 1;
    if (len < 9) {  // most matches: a control byte and the low distance byte
        op[0] = static_cast<Byte>(((len - 2) << 5) | (d >> 8));
        op[1] = static_cast<Byte>(d & 255);
        return op + 2;
    }
    while (len > 0) {
        std::size_t chunk = len < maxLevel1Match ? len : maxLevel1Match;
        // Never leave a remainder too short to be a match.
        if (len - chunk > 0 && len - chunk < minMatch) chunk = len - minMatch;
        const std::size_t n = chunk - 2;
        if (n < 7) {
            *op++ = static_cast<Byte>((n << 5) | (d >> 8));
        } else {
            *op++ = static_cast<Byte>((7u << 5) | (d >> 8));
            *op++ = static_cast<Byte>(n - 7);
        }
        *op++ = static_cast<Byte>(d & 255);
        len -= chunk;
    }
    return op;
}

[[gnu::always_inline]] inline Byte* emitLevel2Match(std::size_t len, std::size_t distance, Byte* op)
{
    if (len < 9 && distance <= maxLevel2NearDistance) {  // as on level 1
        const std::size_t d = distance - 1;
        op[0] = static_cast<Byte>(((len - 2) << 5) | (d >> 8));
        op[1] = static_cast<Byte>(d & 255);
        return op + 2;
    }
    const bool far = distance > maxLevel2NearDistance;
    const std::size_t d = far ? 31 * 256 + 255 : distance - 1;
    std::size_t n = len - 2;
    if (n < 7) {
        *op++ = static_cast<Byte>((n << 5) | (d >> 8));
    } else {
        *op++ = static_cast<Byte>((7u << 5) | (d >> 8));
        for (n -= 7; n >= 255; n -= 255) *op++ = 255;
        *op++ = static_cast<Byte>(n);
    }
    *op++ = static_cast<Byte>(d & 255);
    if (far) {
        const std::size_t f = distance - maxLevel2NearDistance - 1;
        *op++ = static_cast<Byte>(f >> 8);
        *op++ = static_cast<Byte>(f & 255);
    }
    return op;
}

template <int level>
std::size_t compressBlock(const Byte* in, std::size_t length, Byte* out)
{
    Byte* op = out;
    // Wide copies stay below the size of the all-literal encoding, one control byte per 32 input
    // bytes: any buffer that holds an incompressible block holds that, and the documented minimum
    // (5 % more than the input, at least 66 bytes) is larger, also when a caller rounds it down.
    const Byte* const outEnd = out + length + (length + maxLiteralRun - 1) / maxLiteralRun;
    std::size_t anchor = 0;
    if (length >= minMatchInput) {
        constexpr std::size_t maxDistance = level == 1 ? maxLevel1Distance : maxLevel2FarDistance;
        const std::size_t limit = length - minMatchInput + 1;
        const std::size_t bound = length - matchTailMargin;
        std::uint32_t table[hashSize] = {};  // positions; 0 is harmless as it fails the distance check at ip 0

        std::size_t ip = 0;
        while (ip < limit) {
            const std::uint64_t word = load64(in + ip);  // ip < limit leaves 9 bytes before bound
            const std::uint32_t h = hash3(static_cast<std::uint32_t>(word) & 0xFFFFFFu);
            const std::size_t ref = table[h];
            table[h] = static_cast<std::uint32_t>(ip);
            const std::size_t distance = ip - ref;
            const std::uint64_t diff = load64(in + ref) ^ word;
            // A far level-2 match needs five equal bytes, a near one (and any on level 1) three.
            const std::uint64_t needed =
                level == 2 && distance > maxLevel2NearDistance ? (std::uint64_t{1} << (8 * level2FarMinMatch)) - 1 : 0xFFFFFFu;
            // One branch for all the tests (distance - 1 wraps for distance 0): each on its own
            // goes either way on sampled audio, and the level-1 window test mispredicted on a
            // third of the positions.
            const bool miss = (distance - 1 >= maxDistance) | ((diff & needed) != 0);
            if (miss) {
                ++ip;
                continue;
            }
            // The first eight bytes all lie before bound.
            const std::size_t len = diff != 0 ? static_cast<std::size_t>(std::countr_zero(diff) >> 3)
                                              : 8 + commonLength(in + ref + 8, in + ip + 8, bound - ip - 8);
            op = emitLiterals(in + anchor, ip - anchor, op, in + length, outEnd);
            op = level == 1 ? emitLevel1Match(len, distance, op) : emitLevel2Match(len, distance, op);
            ip += len;
            anchor = ip;
            // Seed the table at the match end so back-to-back repeats are found.
            if (ip < limit) {
                table[hash3(read3(in + ip - 1))] = static_cast<std::uint32_t>(ip - 1);
                table[hash3(read3(in + ip - 2))] = static_cast<std::uint32_t>(ip - 2);
            }
        }
    }
    op = emitLiterals(in + anchor, length - anchor, op, in + length, outEnd);
    if (level == 2) *out |= static_cast<Byte>(1u << 5);
    return static_cast<std::size_t>(op - out);
}

// Copies len bytes from distance back to dst, where room (>= len) bytes are writable. With a
// chunk of room to spare it copies whole chunks that may run past len: a chunk of the distance's
// size or less only reads bytes already written, and a chunk wider than the distance is loaded
// into a register before it is stored, then the copy advances by the distance.
[[gnu::always_inline]] inline void copyMatch(Byte* dst, std::size_t distance, std::size_t len, std::size_t room)
{
    const Byte* src = dst - distance;
    if (distance == 1) {
        std::memset(dst, *src, len);
    } else if (room >= len + 16) {
        if (distance >= 16) {
            for (std::size_t i = 0; i < len; i += 16) copyFixed<16>(dst + i, src + i);
        } else if (distance >= 8) {
            for (std::size_t i = 0; i < len; i += 8) copyFixed<8>(dst + i, src + i);
        } else {
            for (std::size_t i = 0; i < len; i += distance) store64(dst + i, load64(src + i));
        }
    } else if (distance >= len) {
        std::memcpy(dst, src, len);
    } else {
        // Overlapping copy repeats the last `distance` bytes; must go forward byte by byte.
        for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
    }
}

// Returns the decoded size, or 0 on malformed input or output beyond maxout.
template <unsigned level>
std::size_t decompressBlock(const Byte* in, std::size_t length, Byte* out, std::size_t maxout)
{
    const Byte* ip = in;
    const Byte* const ipEnd = in + length;
    std::size_t op = 0;

    std::size_t ctrl = *ip++ & 31u;  // the first instruction is always a literal run
    for (;;) {
        if (ctrl < 32) {
            const std::size_t run = ctrl + 1;
            const std::size_t inLeft = static_cast<std::size_t>(ipEnd - ip);
            const std::size_t outLeft = maxout - op;
            // A fixed copy of the longest run wherever both buffers have room for it; the bytes
            // past the run are overwritten by the next instruction or lie past the decoded size.
            if (inLeft >= maxLiteralRun && outLeft >= maxLiteralRun) {
                copyFixed<maxLiteralRun>(out + op, ip);
            } else {
                if (inLeft < run || outLeft < run) return 0;
                std::memcpy(out + op, ip, run);
            }
            ip += run;
            op += run;
        } else {
            std::size_t len = (ctrl >> 5) + 2;
            std::size_t d = (ctrl & 31u) << 8;
            if ((ctrl >> 5) == 7) {
                if (level == 1) {
                    if (ip == ipEnd) return 0;
                    len += *ip++;
                } else {
                    Byte code;
                    do {
                        if (ip == ipEnd) return 0;
                        code = *ip++;
                        len += code;
                        if (len > maxout) return 0;  // also keeps the sum from overflowing
                    } while (code == 255);
                }
            }
            if (ip == ipEnd) return 0;
            const Byte low = *ip++;
            d += low;
            std::size_t distance = d + 1;
            if (level == 2 && d == 31 * 256 + 255) {
                if (ipEnd - ip < 2) return 0;
                distance = ((std::size_t{ip[0]} << 8) | ip[1]) + maxLevel2NearDistance + 1;
                ip += 2;
            }
            if (distance > op || maxout - op < len) return 0;
            copyMatch(out + op, distance, len, maxout - op);
            op += len;
        }
        if (ip == ipEnd) break;
        ctrl = *ip++;
    }
    return op;
}

}  // namespace

extern "C" int fastlz_compress_level(int level, const void* input, int length, void* output)
{
    if ((level != 1 && level != 2) || length <= 0 || input == nullptr || output == nullptr) return 0;
    const auto* in = static_cast<const Byte*>(input);
    const auto n = static_cast<std::size_t>(length);
    auto* out = static_cast<Byte*>(output);
    return static_cast<int>(level == 1 ? compressBlock<1>(in, n, out) : compressBlock<2>(in, n, out));
}

extern "C" int fastlz_compress(const void* input, int length, void* output)
{
    return fastlz_compress_level(length < autoLevel2Threshold ? 1 : 2, input, length, output);
}

extern "C" int fastlz_decompress(const void* input, int length, void* output, int maxout)
{
    if (length <= 0 || maxout < 0 || input == nullptr || (output == nullptr && maxout > 0)) return 0;
    const auto* in = static_cast<const Byte*>(input);
    const auto n = static_cast<std::size_t>(length);
    auto* out = static_cast<Byte*>(output);
    const auto room = static_cast<std::size_t>(maxout);
    switch (in[0] >> 5) {
    case 0: return static_cast<int>(decompressBlock<1>(in, n, out, room));
    case 1: return static_cast<int>(decompressBlock<2>(in, n, out, room));
    default: return 0;
    }
}

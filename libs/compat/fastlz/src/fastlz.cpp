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

std::uint32_t read3(const Byte* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
}

std::uint32_t hash3(std::uint32_t v)
{
    return (v * 2654435761u) >> (32 - hashLog);
}

Byte* emitLiterals(const Byte* from, std::size_t count, Byte* op)
{
    while (count > 0) {
        const std::size_t run = count < maxLiteralRun ? count : maxLiteralRun;
        *op++ = static_cast<Byte>(run - 1);
        std::memcpy(op, from, run);
        op += run;
        from += run;
        count -= run;
    }
    return op;
}

Byte* emitLevel1Match(std::size_t len, std::size_t distance, Byte* op)
{
    const std::size_t d = distance - 1;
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

Byte* emitLevel2Match(std::size_t len, std::size_t distance, Byte* op)
{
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

std::size_t compressBlock(int level, const Byte* in, std::size_t length, Byte* out)
{
    Byte* op = out;
    std::size_t anchor = 0;
    if (length >= minMatchInput) {
        const std::size_t maxDistance = level == 1 ? maxLevel1Distance : maxLevel2FarDistance;
        const std::size_t limit = length - minMatchInput + 1;
        const std::size_t bound = length - matchTailMargin;
        std::uint32_t table[hashSize] = {};  // positions; 0 is harmless as it fails the distance check at ip 0

        std::size_t ip = 0;
        while (ip < limit) {
            const std::uint32_t seq = read3(in + ip);
            const std::uint32_t h = hash3(seq);
            const std::size_t ref = table[h];
            table[h] = static_cast<std::uint32_t>(ip);
            const std::size_t distance = ip - ref;
            if (distance == 0 || distance > maxDistance || read3(in + ref) != seq) {
                ++ip;
                continue;
            }
            std::size_t len = minMatch;
            while (ip + len < bound && in[ref + len] == in[ip + len]) ++len;
            if (level == 2 && distance > maxLevel2NearDistance && len < level2FarMinMatch) {
                ++ip;
                continue;
            }
            op = emitLiterals(in + anchor, ip - anchor, op);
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
    op = emitLiterals(in + anchor, length - anchor, op);
    if (level == 2) *out |= static_cast<Byte>(1u << 5);
    return static_cast<std::size_t>(op - out);
}

// Returns the decoded size, or 0 on malformed input or output beyond maxout.
std::size_t decompressBlock(const Byte* in, std::size_t length, Byte* out, std::size_t maxout)
{
    const Byte* ip = in;
    const Byte* const ipEnd = in + length;
    std::size_t op = 0;

    const unsigned level = (in[0] >> 5) + 1u;
    if (level != 1 && level != 2) return 0;

    std::size_t ctrl = *ip++ & 31u;  // the first instruction is always a literal run
    for (;;) {
        if (ctrl < 32) {
            const std::size_t run = ctrl + 1;
            if (static_cast<std::size_t>(ipEnd - ip) < run || maxout - op < run) return 0;
            std::memcpy(out + op, ip, run);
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
            const std::size_t ref = op - distance;
            if (distance >= len) {
                std::memcpy(out + op, out + ref, len);
            } else {
                // Overlapping copy repeats the last `distance` bytes; must go forward byte by byte.
                for (std::size_t i = 0; i < len; ++i) out[op + i] = out[ref + i];
            }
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
    return static_cast<int>(compressBlock(level, static_cast<const Byte*>(input),
                                          static_cast<std::size_t>(length), static_cast<Byte*>(output)));
}

extern "C" int fastlz_compress(const void* input, int length, void* output)
{
    return fastlz_compress_level(length < autoLevel2Threshold ? 1 : 2, input, length, output);
}

extern "C" int fastlz_decompress(const void* input, int length, void* output, int maxout)
{
    if (length <= 0 || maxout < 0 || input == nullptr || (output == nullptr && maxout > 0)) return 0;
    return static_cast<int>(decompressBlock(static_cast<const Byte*>(input), static_cast<std::size_t>(length),
                                            static_cast<Byte*>(output), static_cast<std::size_t>(maxout)));
}

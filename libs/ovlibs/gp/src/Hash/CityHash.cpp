/*
 * Computes a 64-bit, non-cryptographic hash of a byte range, with a separate routine for each
 * length band: 0 to 16, 17 to 32, 33 to 64, and longer. The short routines read words from both
 * ends of the input and let them overlap, so no tail loop is needed. Longer input seeds its state
 * from the last 64 bytes and then mixes whole 64-byte chunks from the front. No state outlives a
 * call, and the bands end in the same kind of multiply-and-shift mixing.
 */
#include "gp/Hash.h"

#include <bit>
#include <cstring>
#include <utility>

// CityHash64 version 1.1. Words are read little-endian; we only build for little-endian hosts, so
// a plain unaligned load is that read.
static_assert(std::endian::native == std::endian::little, "CityHash64 reads words in host order");

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

// These constants, the rotation counts and the order of operations all shape the result, so
// changing one changes the hashes and breaks any comparison with stored values.
constexpr u64 k0 = 0xc3a5c85c97cb3127ULL;
constexpr u64 k1 = 0xb492b66fbe98f273ULL;
constexpr u64 k2 = 0x9ae16a3b2f90404fULL;

// memcpy compiles to one unaligned load; the byte-assembled form stayed a loop of byte loads
// and ran the hash at a sixteenth of its speed.
inline u64 Fetch64(const char* p) noexcept
{
    u64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline u32 Fetch32(const char* p) noexcept
{
    u32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A shift of 0 is handled apart because val << 64 would be undefined.
inline u64 Rotate(u64 val, int shift) noexcept { return shift == 0 ? val : ((val >> shift) | (val << (64 - shift))); }

// Folds the high 17 bits into the low ones, which a multiplication alone never does, since its
// carries only move upwards.
inline u64 ShiftMix(u64 val) noexcept { return val ^ (val >> 47); }

inline u64 Hash128to64(u64 u, u64 v) noexcept
{
    constexpr u64 kMul = 0x9ddfea08eb382d69ULL;
    u64 a = (u ^ v) * kMul;
    a ^= (a >> 47);
    u64 b = (v ^ a) * kMul;
    b ^= (b >> 47);
    b *= kMul;
    return b;
}

inline u64 HashLen16(u64 u, u64 v) noexcept { return Hash128to64(u, v); }

// Same mixing as Hash128to64, but the multiplier comes from the caller, who derives it from the
// length.
inline u64 HashLen16(u64 u, u64 v, u64 mul) noexcept
{
    u64 a = (u ^ v) * mul;
    a ^= (a >> 47);
    u64 b = (v ^ a) * mul;
    b ^= (b >> 47);
    b *= mul;
    return b;
}

u64 HashLen0to16(const char* s, std::size_t len) noexcept
{
    // The two 8-byte reads cover every length from 8 to 16: for 11 bytes they take bytes 0-7 and
    // 3-10, and for 8 bytes they coincide.
    if (len >= 8) {
        const u64 mul = k2 + len * 2;
        const u64 a = Fetch64(s) + k2;
        const u64 b = Fetch64(s + len - 8);
        const u64 c = Rotate(b, 37) * mul + a;
        const u64 d = (Rotate(a, 25) + b) * mul;
        return HashLen16(c, d, mul);
    }
    if (len >= 4) {
        const u64 mul = k2 + len * 2;
        const u64 a = Fetch32(s);
        return HashLen16(len + (a << 3), Fetch32(s + len - 4), mul);
    }
    // First, middle and last byte cover lengths 1 to 3: for 3 the indexes are 0, 1 and 2, for 2
    // they are 0, 1 and 1, and for 1 all are 0.
    if (len > 0) {
        const auto a = static_cast<std::uint8_t>(s[0]);
        const auto b = static_cast<std::uint8_t>(s[len >> 1]);
        const auto c = static_cast<std::uint8_t>(s[len - 1]);
        const u32 y = static_cast<u32>(a) + (static_cast<u32>(b) << 8);
        const u32 z = static_cast<u32>(len) + (static_cast<u32>(c) << 2);
        return ShiftMix(y * k2 ^ z * k0) * k2;
    }
    // Empty input reads nothing through s and hashes to k2.
    return k2;
}

// Needs at least 16 bytes, as it reads 16 from each end; at length 17 these are bytes 0-15 and
// 1-16.
u64 HashLen17to32(const char* s, std::size_t len) noexcept
{
    const u64 mul = k2 + len * 2;
    const u64 a = Fetch64(s) * k1;
    const u64 b = Fetch64(s + 8);
    const u64 c = Fetch64(s + len - 8) * mul;
    const u64 d = Fetch64(s + len - 16) * k2;
    return HashLen16(Rotate(a + b, 43) + Rotate(c, 30) + d, a + Rotate(b + k2, 18) + c, mul);
}

std::pair<u64, u64> WeakHashLen32WithSeeds(u64 w, u64 x, u64 y, u64 z, u64 a, u64 b) noexcept
{
    a += w;
    b = Rotate(b + a + z, 21);
    const u64 c = a;
    a += x;
    a += y;
    b += Rotate(a, 44);
    return {a + z, b + c};
}

std::pair<u64, u64> WeakHashLen32WithSeeds(const char* s, u64 a, u64 b) noexcept
{
    return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a, b);
}

// Reads the first 32 and last 32 bytes, which overlap below length 64 and together reach every
// byte.
u64 HashLen33to64(const char* s, std::size_t len) noexcept
{
    const u64 mul = k2 + len * 2;
    u64 a = Fetch64(s) * k2;
    u64 b = Fetch64(s + 8);
    const u64 c = Fetch64(s + len - 24);
    const u64 d = Fetch64(s + len - 32);
    const u64 e = Fetch64(s + 16) * k2;
    const u64 f = Fetch64(s + 24) * 9;
    const u64 g = Fetch64(s + len - 8);
    const u64 h = Fetch64(s + len - 16) * mul;
    const u64 u = Rotate(a + g, 43) + (Rotate(b, 30) + c) * 9;
    const u64 v = ((a + g) ^ d) + f + 1;
    const u64 w = __builtin_bswap64((u + v) * mul) + h;
    const u64 x = Rotate(e + f, 42) + c;
    const u64 y = (__builtin_bswap64((v + w) * mul) + g) * mul;
    const u64 z = e + f + c;
    a = __builtin_bswap64((x + z) * mul + y) + b;
    b = ShiftMix((z + a) * mul + d + h) * mul;
    return b + x;
}

} // namespace

std::uint64_t CityHash64(const char* s, std::size_t len) noexcept
{
    if (len <= 32) {
        if (len <= 16) return HashLen0to16(s, len);
        return HashLen17to32(s, len);
    }
    if (len <= 64) return HashLen33to64(s, len);

    // Keeps 56 bytes of state (v, w, x, y, z) and consumes 64-byte chunks.
    u64 x = Fetch64(s + len - 40);
    u64 y = Fetch64(s + len - 16) + Fetch64(s + len - 56);
    u64 z = HashLen16(Fetch64(s + len - 48) + len, Fetch64(s + len - 24));
    std::pair<u64, u64> v = WeakHashLen32WithSeeds(s + len - 64, len, z);
    std::pair<u64, u64> w = WeakHashLen32WithSeeds(s + len - 32, y + k1, x);
    x = x * k1 + Fetch64(s);

    // Rounds down to whole chunks, but keeps an exact multiple one chunk short: 65 and 128 both
    // give 64, and 129 gives 128. The bytes left over were already mixed in by the reads from the
    // end above. Since len is over 64 here, the result is never 0 and the do loop ends exactly at
    // 0.
    len = (len - 1) & ~static_cast<std::size_t>(63);
    do {
        // The statement order matters: later lines use the x, y and z just updated, while w.first
        // and w.second are still those of the previous chunk until w is replaced.
        x = Rotate(x + y + v.first + Fetch64(s + 8), 37) * k1;
        y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
        x ^= w.second;
        y += v.first + Fetch64(s + 40);
        z = Rotate(z + w.first, 33) * k1;
        v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
        w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
        std::swap(z, x);
        s += 64;
        len -= 64;
    } while (len != 0);
    return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z, HashLen16(v.second, w.second) + x);
}

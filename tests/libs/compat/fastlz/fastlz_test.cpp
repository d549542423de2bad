/*
 * Checks the compressor and decompressor in both directions. Generated inputs are packed and
 * unpacked at levels 1 and 2, while hand-written streams pin down the byte format without relying
 * on the encoder. Helpers with fixed seeds build the data, and compress and decode wrap the C
 * calls in buffers of exact size so that a memory checker notices overruns. Malformed and randomly
 * damaged streams go through the same decode helper, where 0 means refused.
 */
#include "fastlz/fastlz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run and
// platform. Some tests call this twice with one seed and rely on equal results.
Bytes randomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// Whole words are appended until there is enough, then the last one is cut, so the result has
// exactly n bytes.
Bytes textBytes(std::size_t n)
{
    static const std::string words[] = {"zone ", "velocity ", "loop ", "sample ", "group ", "release ", "\n"};
    std::mt19937 rng(7);
    Bytes v;
    while (v.size() < n) {
        const auto& w = words[rng() % std::size(words)];
        v.insert(v.end(), w.begin(), w.end());
    }
    v.resize(n);
    return v;
}

// A random block repeated at a distance beyond the 13-bit window.
Bytes farRepeats(std::size_t n)
{
    // The 20000-byte block is random, so the only worthwhile matches lie a whole block back, out
    // of reach for 13 bits of distance (8192 values).
    const Bytes block = randomBytes(20000, 11);
    Bytes v;
    while (v.size() < n) v.insert(v.end(), block.begin(), block.end());
    v.resize(n);
    return v;
}

// A third text, a third noise, and the rest one repeated byte. The rounding remainder goes to the
// last part: 204800 gives 68266, 68266 and 68268.
Bytes mixed(std::size_t n)
{
    Bytes v = textBytes(n / 3);
    const Bytes r = randomBytes(n / 3, 3);
    v.insert(v.end(), r.begin(), r.end());
    v.resize(n, 0x5a);
    return v;
}

// The length plus 5 percent rounded up, and at least 66: 1000 gives 1050, while 10 gives 66.
std::size_t outputCapacity(std::size_t length)
{
    return std::max<std::size_t>(66, length + (length + 19) / 20);
}

// Compresses into a buffer of exactly the documented minimum size, so ASan catches any overrun.
Bytes compress(int level, const Bytes& in)
{
    Bytes out(outputCapacity(in.size()));
    const int n = fastlz_compress_level(level, in.data(), static_cast<int>(in.size()), out.data());
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Copies the stream into an exact-size buffer and decodes into exactly maxout bytes.
int decode(const Bytes& stream, std::size_t maxout, Bytes* decoded = nullptr)
{
    const Bytes in(stream);
    Bytes out(maxout);
    const int n = fastlz_decompress(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(maxout));
    if (decoded != nullptr) {
        // Trims to what was written. The clamp keeps a negative result from turning into a huge
        // size; the caller still gets the raw value of n.
        out.resize(static_cast<std::size_t>(std::max(n, 0)));
        *decoded = out;
    }
    return n;
}

// Encodes data without matches: a control byte holding the run length minus 1, then up to 32
// bytes. 9000 bytes make 281 full runs and one of 8, so 9282 bytes in all.
Bytes literalRuns(const Bytes& data, std::uint8_t levelBits)
{
    Bytes s;
    for (std::size_t i = 0; i < data.size(); i += 32) {
        const std::size_t run = std::min<std::size_t>(32, data.size() - i);
        s.push_back(static_cast<std::uint8_t>(run - 1));
        s.insert(s.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + run));
    }
    // The level sits only in the first control byte of a stream. Empty data has no such byte,
    // hence the check.
    if (!s.empty()) s[0] |= levelBits;
    return s;
}

Bytes repeatByte(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct RoundTripCase {
    const char* name;
    // A function, so the large inputs are built when a test runs and not when the cases are
    // registered.
    std::function<Bytes()> make;
};

// GoogleTest finds this by overload and shows the case name instead of a raw dump of the object.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class FastLzRoundTrip : public ::testing::TestWithParam<std::tuple<RoundTripCase, int>> {};

TEST_P(FastLzRoundTrip, DecodesToTheInput)
{
    const auto& [c, level] = GetParam();
    const Bytes in = c.make();
    const Bytes packed = compress(level, in);
    // Empty input packs to nothing. Returning here also keeps in.size() - 1 at the end from
    // wrapping around.
    if (in.empty()) {
        EXPECT_EQ(packed.size(), 0u);
        return;
    }
    ASSERT_GT(packed.size(), 0u);
    EXPECT_LE(packed.size(), outputCapacity(in.size()));
    // The top three bits of the first byte hold the level minus 1, so level 2 gives 1.
    EXPECT_EQ(packed[0] >> 5, level - 1);

    Bytes back;
    ASSERT_EQ(decode(packed, in.size(), &back), static_cast<int>(in.size()));
    EXPECT_EQ(back, in);
    // One byte less room must be refused, not truncated.
    EXPECT_EQ(decode(packed, in.size() - 1), 0);
}

const RoundTripCase roundTripCases[] = {
    {"Empty", [] { return Bytes{}; }},
    {"OneByte", [] { return Bytes{0x42}; }},
    {"TwoBytes", [] { return Bytes{0x00, 0xff}; }},
    {"ThreeBytes", [] { return str("abc"); }},
    {"TwelveBytes", [] { return str("aaaaaaaaaaaa"); }},
    {"Text", [] { return textBytes(5000); }},
    {"RunOfOneByte", [] { return repeatByte(10000, 0x61); }},
    {"RandomBytes", [] { return randomBytes(10000, 1); }},
    {"FarRepeats70K", [] { return farRepeats(70 * 1024); }},
    {"Mixed200K", [] { return mixed(200 * 1024); }},
    {"Random200K", [] { return randomBytes(200 * 1024, 5); }},
};

// Eleven inputs at two levels make 22 tests, named like Text_Level1.
INSTANTIATE_TEST_SUITE_P(Inputs, FastLzRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(roundTripCases), ::testing::Values(1, 2)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_Level" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Short periods give overlapping matches of every distance class the decoder copies differently
// (1, below 8, below 16, wider); every length puts the last match and literals at each distance
// from the end of the exact-size buffers, where the wide copies must fall back.
TEST(FastLz, PeriodicInputsOfEveryLengthRoundTripInExactBuffers)
{
    // Must be at least as long as the largest period, 40, because it is indexed by i % period.
    const Bytes noise = randomBytes(64, 17);
    for (std::size_t period : {1u, 2u, 3u, 5u, 7u, 8u, 12u, 16u, 17u, 40u}) {
        for (std::size_t n = 1; n <= 200; ++n) {
            Bytes in(n);
            for (std::size_t i = 0; i < n; ++i) in[i] = noise[i % period];
            // A changed byte near the end breaks the last match into a shorter one plus literals.
            if (n > 20 && n % 3 == 0) in[n - 1 - n % 11] ^= 0x80;
            for (int level : {1, 2}) {
                SCOPED_TRACE(testing::Message() << "period " << period << " length " << n << " level " << level);
                const Bytes packed = compress(level, in);
                Bytes back;
                ASSERT_EQ(decode(packed, n, &back), static_cast<int>(n));
                ASSERT_EQ(back, in);
                // For n = 1 the room is zero bytes, which must be refused like any other shortage.
                ASSERT_EQ(decode(packed, n - 1), 0);
            }
        }
    }
}

// Callers round the documented output size in their own ways (one computes it in float); the
// encoder's wide copies must stay within the all-literal size, the least any of them provides.
TEST(FastLz, CompressionStaysInsideABufferOfTheAllLiteralSize)
{
    // 32 bytes fill one literal run exactly and 33 start a second; 95 is one short of three full
    // runs.
    for (std::size_t n : {32u, 33u, 95u, 1000u, 4099u, 70000u}) {
        for (const Bytes& in : {randomBytes(n, 8), mixed(n)}) {
            for (int level : {1, 2}) {
                SCOPED_TRACE(testing::Message() << "length " << n << " level " << level);
                // One control byte for each started run of 32: 33 bytes get 35 of room, less than
                // the 66 that outputCapacity would give.
                Bytes out(n + (n + 31) / 32);
                const int packed = fastlz_compress_level(level, in.data(), static_cast<int>(n), out.data());
                ASSERT_GT(packed, 0);
                out.resize(static_cast<std::size_t>(packed));
                Bytes back;
                ASSERT_EQ(decode(out, n, &back), static_cast<int>(n));
                EXPECT_EQ(back, in);
            }
        }
    }
}

TEST(FastLz, CompressesRepetitiveData)
{
    const Bytes runs = repeatByte(10000, 0x61);
    // A level 1 match covers at most 7 + 2 + 255 = 264 bytes in 3, so 10000 bytes need about 38
    // matches, some 114 bytes. Level 2 can chain length bytes at 255 each, which allows the
    // tighter limit below.
    EXPECT_LT(compress(1, runs).size(), 200u);
    EXPECT_LT(compress(2, runs).size(), 100u);
    const Bytes text = textBytes(5000);
    EXPECT_LT(compress(1, text).size(), text.size() / 2);
}

TEST(FastLz, Level2ReachesBeyondTheLevel1Window)
{
    const Bytes in = farRepeats(70 * 1024);
    // Without matches across blocks the input looks random to level 1. Level 2 needs to store
    // little more than the first block, 20000 of 71680 bytes or about 28 percent.
    EXPECT_GT(compress(1, in).size(), in.size() * 9 / 10);
    EXPECT_LT(compress(2, in).size(), in.size() * 4 / 10);
}

TEST(FastLz, AutomaticLevelFollowsInputSize)
{
    // Both sides of the switch: 65535 bytes still choose level 1 (bits 0), 65536 choose level 2
    // (bits 1).
    for (const auto& [size, bits] : {std::pair{65535u, 0}, std::pair{65536u, 1}}) {
        const Bytes in = mixed(size);
        Bytes out(outputCapacity(in.size()));
        const int n = fastlz_compress(in.data(), static_cast<int>(in.size()), out.data());
        ASSERT_GT(n, 0);
        EXPECT_EQ(out[0] >> 5, bits) << size;
        out.resize(static_cast<std::size_t>(n));
        Bytes back;
        EXPECT_EQ(decode(out, in.size(), &back), static_cast<int>(in.size()));
        EXPECT_EQ(back, in);
    }
}

TEST(FastLz, RejectsUnknownLevelsAndBadArguments)
{
    const Bytes in = textBytes(100);
    // The filler shows whether a refused call wrote anything; the comparison after the loop covers
    // the whole buffer.
    Bytes out(outputCapacity(in.size()), 0xcc);
    for (int level : {0, 3, -1}) EXPECT_EQ(fastlz_compress_level(level, in.data(), 100, out.data()), 0);
    EXPECT_EQ(out, Bytes(out.size(), 0xcc));
    EXPECT_EQ(fastlz_compress_level(1, in.data(), -5, out.data()), 0);
    EXPECT_EQ(fastlz_decompress(in.data(), 0, out.data(), 100), 0);
    EXPECT_EQ(fastlz_decompress(in.data(), 10, out.data(), -1), 0);
    EXPECT_EQ(fastlz_decompress(nullptr, 10, out.data(), 100), 0);
}

struct VectorCase {
    const char* name;
    Bytes stream;
    Bytes expected;
};

void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

Bytes farMatchVector()
{
    // 9000 literal bytes, then a level-2 far match: distance = 0x0100 + 8191 + 1 = 8448.
    const Bytes prefix = randomBytes(9000, 21);
    Bytes s = literalRuns(prefix, 0x20);
    // 0x3f splits into length code 1 (length 3) and high distance bits 31. With 0xff that is 31 *
    // 256 + 255 = 8191, the value that announces two more distance bytes.
    const Bytes far = {0x3f, 0xff, 0x01, 0x00};  // length 3, escape, 16-bit distance
    s.insert(s.end(), far.begin(), far.end());
    return s;
}

// Rebuilds the same prefix from seed 21, which must match farMatchVector. The match starts at 9000
// - 8448 = 552, so bytes 552 to 554 are repeated at the end.
Bytes farMatchExpected()
{
    Bytes e = randomBytes(9000, 21);
    const std::size_t from = e.size() - 8448;
    for (std::size_t i = 0; i < 3; ++i) e.push_back(e[from + i]);
    return e;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FastLzVectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(FastLzVectors, DecodeToExpectedBytes)
{
    const auto& c = GetParam();
    Bytes back;
    // Leaves 16 bytes of spare room, so the decoded length has to come from the stream and not
    // from a full buffer.
    ASSERT_EQ(decode(c.stream, c.expected.size() + 16, &back), static_cast<int>(c.expected.size()));
    EXPECT_EQ(back, c.expected);
}

// In a match the top three bits of the control byte give the length minus 2, with 7 meaning that
// length bytes follow. The low five bits and the last byte give the distance minus 1. So 0x21 0x00
// copies 3 bytes from 257 back.
INSTANTIATE_TEST_SUITE_P(
    HandWritten, FastLzVectors,
    ::testing::Values(
        VectorCase{"Level1Literal", {0x02, 'a', 'b', 'c'}, str("abc")},
        VectorCase{"Level2Literal", {0x22, 'a', 'b', 'c'}, str("abc")},
        // ctrl 0x40: length 4, distance 0 + 1 + 2 = 3.
        VectorCase{"Level1ShortMatch", {0x02, 'a', 'b', 'c', 0x40, 0x02}, str("abcabca")},
        VectorCase{"Level2ShortMatch", {0x22, 'a', 'b', 'c', 0x40, 0x02, 0x00, 'z'}, str("abcabcaz")},
        // Overlapping match repeating the last byte.
        VectorCase{"Level1OverlapMatch", {0x00, 'x', 0x20, 0x00}, str("xxxx")},
        // ctrl 0xe0 + length byte 5: length 7 + 2 + 5 = 14.
        VectorCase{"Level1LongMatch", {0x00, 'x', 0xe0, 0x05, 0x00}, repeatByte(15, 'x')},
        // 13-bit distance: high bits 1 in ctrl, low 0x00 -> distance 257.
        VectorCase{"Level1HighDistance", concat(literalRuns(repeatByte(256, 'q'), 0), concat(Bytes{0x00, 'r'}, Bytes{0x21, 0x00})),
                   concat(repeatByte(256, 'q'), str("rqqq"))},
        // Continued length: 9 + 255 + 3 = 267.
        VectorCase{"Level2LongMatch", {0x20, 'x', 0xe0, 0xff, 0x03, 0x00}, repeatByte(268, 'x')},
        VectorCase{"Level2FarMatch", farMatchVector(), farMatchExpected()}),
    [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
    const char* name;
    Bytes stream;
    int maxout;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class FastLzMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(FastLzMalformed, ReturnsZero)
{
    const auto& c = GetParam();
    EXPECT_EQ(decode(c.stream, static_cast<std::size_t>(c.maxout)), 0);
}

// Each stream breaks one rule. MatchPastMaxout is the Level1LongMatch stream, which needs 15 bytes
// and gets 14. Level2LengthPastMaxout asks for 1 + 9 + 3 * 255 = 775 bytes with room for 700.
// UnfinishedLengthRun gets a megabyte of room, so that the missing input and not the room must
// cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Streams, FastLzMalformed,
    ::testing::Values(
        MalformedCase{"TruncatedFirstLiteral", {0x05, 'a', 'b'}, 64},
        MalformedCase{"TruncatedLaterLiteral", {0x00, 'a', 0x03, 'b'}, 64},
        MalformedCase{"DistanceBeforeStart", {0x00, 'a', 0x20, 0x01}, 64},
        MalformedCase{"FarDistanceBeforeStart", {0x20, 'a', 0x3f, 0xff, 0x00, 0x00}, 64},
        MalformedCase{"MissingDistanceByte", {0x00, 'a', 0x20}, 64},
        MalformedCase{"MissingLengthByte", {0x00, 'a', 0xe0}, 64},
        MalformedCase{"UnfinishedLengthRun", {0x20, 'a', 0xe0, 0xff, 0xff}, 1 << 20},
        MalformedCase{"TruncatedFarDistance", {0x20, 'a', 0x3f, 0xff, 0x01}, 64},
        MalformedCase{"LiteralPastMaxout", {0x03, 'a', 'b', 'c', 'd'}, 3},
        MalformedCase{"MatchPastMaxout", {0x00, 'x', 0xe0, 0x05, 0x00}, 14},
        MalformedCase{"Level2LengthPastMaxout", {0x20, 'x', 0xe0, 0xff, 0xff, 0xff, 0x00, 0x00}, 700},
        MalformedCase{"LevelBits3", {0x40, 'a'}, 64},
        MalformedCase{"LevelBits8", {0xe0, 'a'}, 64}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged blocks must fail or decode within bounds; ASan reports any stray access.
TEST(FastLz, CorruptedStreamsStayInBounds)
{
    // The fixed seed makes a failing trial repeatable.
    std::mt19937 rng(99);
    for (int level : {1, 2}) {
        const Bytes in = mixed(20000);
        const Bytes packed = compress(level, in);
        for (int trial = 0; trial < 300; ++trial) {
            Bytes damaged = packed;
            // Up to four bytes change, as a position or value may come up twice. The first byte
            // can be hit too, which alters the level bits.
            for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
            // Every third trial also cuts the stream, to between 1 byte and its full length, so it
            // is never empty.
            if (trial % 3 == 0) damaged.resize(rng() % damaged.size() + 1);
            // Odd trials get full room; even ones get a random amount below it, possibly zero, so
            // the output limit is tested together with the damage.
            const std::size_t maxout = trial % 2 ? in.size() : rng() % in.size();
            const int n = decode(damaged, maxout);
            // Damage may still decode to some wrong bytes, so only the range of the result is
            // checked and not the content.
            EXPECT_GE(n, 0);
            EXPECT_LE(static_cast<std::size_t>(n), maxout);
        }
    }
}

}  // namespace

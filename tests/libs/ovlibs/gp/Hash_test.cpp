/*
 * Checks message digests, CRC-32 and CityHash64 against fixed reference values, against a slow CRC
 * computed here, and against themselves on split, shifted and altered buffers. The pattern helper
 * supplies the same bytes on every run, so a failing length or offset can be repeated. The thread
 * test compares digests made in parallel with ones made beforehand on a single thread.
 */
#include "gp/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace OV::GP;

namespace {

// The input is measured with strlen, so it cannot hold a zero byte. The hex text is in lower case
// with two digits per digest byte, which is what the size check relies on.
struct DigestCase {
    HASH::eHashType type;
    const char* input;
    const char* hex;
};

// Published test vectors of the three digests.
const DigestCase kDigests[] = {
    {HASH::eMD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {HASH::eSHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {HASH::eSHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {HASH::eMD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {HASH::eSHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {HASH::eSHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
};

// Writes the high half of each byte first, so 0xd4 becomes "d4".
std::string toHex(const std::vector<std::uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Reference CRC-32 that takes one bit at a time, lowest bit first. The value is inverted on entry
// and again on exit, so a finished CRC passed as prev continues where it left off, and n = 0
// returns prev unchanged.
std::uint32_t bitwiseCrc32(const unsigned char* p, std::size_t n, std::uint32_t prev)
{
    std::uint32_t crc = ~prev;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // One step per bit: the value moves right, and the polynomial is mixed in when the bit
        // shifted out was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

std::vector<unsigned char> pattern(std::size_t n)
{
    std::vector<unsigned char> v(n);
    // The i * 131 term alone repeats every 256 bytes. The (i >> 3) * 17 term adds 544, or 32
    // modulo 256, over that distance, so neighbouring 256-byte blocks differ and a block read from
    // the wrong place shows up.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7 + (i >> 3) * 17);
    return v;
}

} // namespace

TEST(HashTest, DigestsMatchPublishedVectorsAsTextAndBytes)
{
    for (const auto& c : kDigests) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(HASH::getHash(std::string(c.input), c.type), c.hex);
        EXPECT_EQ(HASH::getHash(c.input, std::strlen(c.input), c.type), c.hex);
        const auto raw = HASH::getHashBinary(c.input, std::strlen(c.input), c.type);
        EXPECT_EQ(raw.size() * 2, std::strlen(c.hex));
        EXPECT_EQ(toHex(raw), c.hex);
    }
}

TEST(HashTest, NullDataIsEmptyInputWhateverTheCount)
{
    // A count of 100 with a null pointer must give the digest of no bytes at all, without reading
    // through the pointer.
    EXPECT_EQ(toHex(HASH::getHashBinary(nullptr, 100, HASH::eMD5)), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HashTest, StringDigestCoversEmbeddedZeros)
{
    // The explicit length of 3 keeps the zero byte and the b; built from the literal alone, the
    // string would end after the a.
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(HASH::getHash(withZero, HASH::eSHA1), HASH::getHash(withZero.data(), 3, HASH::eSHA1));
    EXPECT_NE(HASH::getHash(withZero, HASH::eSHA1), HASH::getHash(std::string("a"), HASH::eSHA1));
}

TEST(HashTest, UnknownTypesGiveEmptyResults)
{
    // The casts make values that name none of the digests. The result must be empty, so a caller
    // can tell it from the digest of empty input.
    for (int type : {0, 4, -1}) {
        const auto t = static_cast<HASH::eHashType>(type);
        EXPECT_TRUE(HASH::getHash(std::string("abc"), t).empty()) << type;
        EXPECT_TRUE(HASH::getHashBinary("abc", 3, t).empty()) << type;
    }
}

TEST(HashTest, ThreadsHashingAtOnceGetTheSingleThreadedDigests)
{
    // Each thread alternates digests on one reused context, so a context left in the wrong state
    // by the previous call or shared between threads shows as a wrong digest.
    const auto data = pattern(5000);
    const HASH::eHashType types[] = {HASH::eMD5, HASH::eSHA256, HASH::eSHA1};
    std::vector<std::vector<std::uint8_t>> expected;
    // Lengths run from 0 to 63 * 73 = 4599, inside the 5000 bytes, and the digest type changes
    // with each entry.
    for (std::size_t n = 0; n < 64; ++n)
        expected.push_back(HASH::getHashBinary(data.data(), n * 73, types[n % 3]));

    // Each thread counts in an element of its own, so the counters need no lock.
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    // Threads start 7 entries apart: thread 0 at entry 0, thread 1 at entry 7 and
                    // thread 5 at entry 35. Since 7 % 3 is 1, neighbouring threads begin with
                    // different digest types.
                    const std::size_t n = (i + t * 7) % expected.size();
                    if (HASH::getHashBinary(data.data(), n * 73, types[n % 3]) != expected[n]) ++mismatches[t];
                }
        });
    }
    // The counters may be read only after the joins, which make the threads' writes visible here.
    for (auto& th : threads) th.join();
    for (std::size_t t = 0; t < mismatches.size(); ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    EXPECT_EQ(toHex(expected[0]), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Crc32Test, StandardCheckValueAndEmptyInput)
{
    EXPECT_EQ(crc32_fast("123456789", 9, 0), 0xCBF43926u);
    EXPECT_EQ(crc32_fast(nullptr, 0, 0), 0u);
    // With no bytes to add, the running value given as the third argument comes back as it is.
    EXPECT_EQ(crc32_fast("", 0, 0x12345678u), 0x12345678u);
}

TEST(Crc32Test, MatchesBytewiseComputationAcrossBlockBoundariesAndOffsets)
{
    const auto data = pattern(300);
    // The longest read ends at 3 + 255 = 258, inside the 300 bytes. Offsets 1 and 3 move the start
    // away from the buffer's alignment.
    for (std::size_t offset : {0u, 1u, 3u}) {
        for (std::size_t n : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 255u}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << n);
            EXPECT_EQ(crc32_fast(data.data() + offset, n, 0), bitwiseCrc32(data.data() + offset, n, 0));
            // The starting value other than 0 checks that this form also takes up a running CRC.
            EXPECT_EQ(crc32_16bytes(data.data() + offset, n, 0xDEADBEEFu),
                      bitwiseCrc32(data.data() + offset, n, 0xDEADBEEFu));
        }
    }
}

TEST(Crc32Test, LongOddLengthsMatchBytewiseAndTheTableForm)
{
    // Lengths past the wide kernels' block sizes with ragged heads and tails.
    const auto data = pattern(70000);
    for (std::size_t offset : {0u, 5u}) {
        // With offset 5 the last length ends exactly at byte 70000, the end of the buffer.
        for (std::size_t n : {257u, 1000u, 4095u, 4097u, 8191u, 65537u, 69995u}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << n);
            const std::uint32_t bitwise = bitwiseCrc32(data.data() + offset, n, 0x01020304u);
            EXPECT_EQ(crc32_fast(data.data() + offset, n, 0x01020304u), bitwise);
            EXPECT_EQ(crc32_16bytes(data.data() + offset, n, 0x01020304u), bitwise);
        }
    }
}

TEST(Crc32Test, ChainsAcrossSplitBuffers)
{
    const auto data = pattern(200);
    const std::uint32_t whole = crc32_fast(data.data(), data.size(), 0);
    // Splits 0 and 200 leave one of the two parts empty, and the empty part must pass the running
    // value through.
    for (std::size_t split : {0u, 1u, 63u, 64u, 100u, 199u, 200u}) {
        const std::uint32_t first = crc32_fast(data.data(), split, 0);
        EXPECT_EQ(crc32_fast(data.data() + split, data.size() - split, first), whole) << split;
    }
}

TEST(CityHash64Test, MatchesReferenceValuesUpTo32Bytes)
{
    // Reference values of CityHash64 v1.1 from an independent implementation of these paths.
    struct Case {
        const char* text;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"", 0x9ae16a3b2f90404fULL},
        {"a", 0xb3454265b6df75e3ULL},
        {"abc", 0x24a5b3a074e7f369ULL},
        {"abcd", 0x1a5502de4a1f8101ULL},
        {"hello w", 0x19113ca5b97a6099ULL},
        {"12345678", 0x2f99d2664a0fb6eaULL},
        {"hello world", 0x588fb7478bd6b01bULL},
        {"0123456789abcdef", 0x54b961e5dc834067ULL},
        {"0123456789abcdefg", 0xa6ddff87a449d24aULL},
        {"The quick brown fox jumps over", 0xe75880b807dfb05aULL},
    };
    for (const auto& c : cases) EXPECT_EQ(CityHash64(c.text, std::strlen(c.text)), c.hash) << '"' << c.text << '"';
    EXPECT_EQ(CityHash64(nullptr, 0), 0x9ae16a3b2f90404fULL);
}

TEST(CityHash64Test, ReferenceValuesOverBinaryPattern)
{
    const auto data = pattern(32);
    const auto* s = reinterpret_cast<const char*>(data.data());
    // CityHash64 treats up to 16 bytes and 17 to 32 bytes differently, so 16, 17 and 32 sit on the
    // edges of those paths.
    EXPECT_EQ(CityHash64(s, 2), 0xb09f4e41bd9664ddULL);
    EXPECT_EQ(CityHash64(s, 15), 0xefcd654aedec2248ULL);
    EXPECT_EQ(CityHash64(s, 16), 0x4dcfc88aef602087ULL);
    EXPECT_EQ(CityHash64(s, 17), 0x7270a9efb8a41143ULL);
    EXPECT_EQ(CityHash64(s, 32), 0x36881773b480cff2ULL);
}

TEST(CityHash64Test, UnalignedInputHashesLikeAligned)
{
    // Every length path and the chunk loop, read from each offset within a word.
    const auto data = pattern(65536 + 300);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (std::size_t n : {255u, 256u, 257u, 4096u, 65536u, 65536u + 33u}) lengths.push_back(n);
    // The 8 spare bytes make room for the largest shift, 7.
    std::vector<char> shifted(data.size() + 8);
    for (std::size_t offset = 1; offset < 8; ++offset) {
        std::memcpy(shifted.data() + offset, data.data(), data.size());
        for (std::size_t n : lengths)
            ASSERT_EQ(CityHash64(shifted.data() + offset, n), CityHash64(reinterpret_cast<const char*>(data.data()), n))
                << "offset " << offset << " length " << n;
    }
}

TEST(CityHash64Test, LongInputsDependOnEveryRegion)
{
    // Lengths on both sides of the 64-byte path and of the chunk loop's boundaries; changing one
    // byte at the start, middle or end must change the hash.
    for (std::size_t n : {33u, 48u, 64u, 65u, 127u, 128u, 129u, 300u}) {
        auto data = pattern(n);
        const std::uint64_t base = CityHash64(reinterpret_cast<const char*>(data.data()), n);
        // The braces around 0 give the three positions one type, which the list needs. For n = 33
        // they are 0, 16 and 32.
        for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
            auto changed = data;
            // Flips a single bit, the smallest change there is.
            changed[at] ^= 0x01;
            EXPECT_NE(CityHash64(reinterpret_cast<const char*>(changed.data()), n), base) << n << " at " << at;
        }
    }
}

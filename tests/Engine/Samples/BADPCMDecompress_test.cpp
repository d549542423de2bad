/*
 * Decodes blocks of 512 frames with BADPCMDecompress::DecompressInt and compares the output with
 * results worked out separately. The helpers pack signed deltas into a bit stream and add them up
 * the slow way. A positive header width marks packed deltas, a negative one plain samples of that
 * many bits, and kFlagFloat makes the result a float bit pattern. To cover both decoders,
 * SSE2Switch sets the global BSIMDFeatures::sse2Present for a scope, so the switch has to be alive
 * while the decode call runs.
 */
#include "Engine/Samples/BADPCMDecompress.h"

#include "Core/BSIMDFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Frames in a block. 512 values of W bits fill 64 x W bytes, which is where the payload sizes
// below come from.
constexpr int kN = 512;
constexpr float kScale16 = 1.0f / 32768.0f;
constexpr float kScale24 = 1.0f / 8388608.0f;
constexpr float kScale32 = 1.0f / 2147483648.0f;

// Selects the vector or the scalar paths for the scope of the object.
class SSE2Switch {
public:
    // Saves the flag before overwriting it, so nested or successive switches each put back what
    // they found, also when an ASSERT leaves the test early.
    explicit SSE2Switch(bool on) : m_saved(BSIMDFeatures::sse2Present) { BSIMDFeatures::sse2Present = on; }
    ~SSE2Switch() { BSIMDFeatures::sse2Present = m_saved; }

private:
    bool m_saved;
};

// Aligned to 16 bytes, as aligned SSE2 stores require. The values start out uninitialised, so a
// test that expects untouched output has to fill them first.
struct alignas(16) Output {
    float v[kN];
};

BADPCMBlockHeader blockHeader(int width, std::int32_t base, std::uint16_t flags = 0)
{
    return BADPCMBlockHeader{BADPCMBlockHeader::kMagic, base, static_cast<std::int16_t>(width), flags, 0};
}

// Packs values into a payload of exactly 64 x W bytes (an exact-size heap block, so the address
// sanitizer reports any read past it), one bit at a time, as the format defines the stream.
std::vector<std::uint8_t> packBits(const std::vector<std::int32_t>& values, int width)
{
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(64 * width), 0);
    for (int j = 0; j < kN; ++j)
        for (int b = 0; b < width; ++b) {
            // Bits run on across byte borders: at width 5, value 3 takes bits 15 to 19, which is
            // the top bit of byte 1 and the low four bits of byte 2.
            const int bit = j * width + b;
            if ((static_cast<std::uint32_t>(values[j]) >> b) & 1u)
                payload[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
        }
    return payload;
}

std::vector<std::int32_t> randomValues(std::mt19937& rng, int width)
{
    // The two's complement range of the width, for example -8 to 7 at width 4.
    const std::int64_t lo = -(std::int64_t{1} << (width - 1));
    const std::int64_t hi = (std::int64_t{1} << (width - 1)) - 1;
    std::uniform_int_distribution<std::int64_t> pick(lo, hi);
    std::vector<std::int32_t> values(kN);
    for (auto& v : values)
        v = static_cast<std::int32_t>(pick(rng));
    // The extremes of the width, at positions that straddle words for most widths.
    values[3] = static_cast<std::int32_t>(lo);
    // The last but one place, because the final delta (index 511) is added after the last frame
    // and so never shows in the output.
    values[kN - 2] = static_cast<std::int32_t>(hi);
    return values;
}

// out[j] = (base + v[0] + ... + v[j-1]) in 32-bit wrap-around, converted once and scaled.
std::vector<float> expectedSums(const std::vector<std::int32_t>& values, std::int32_t base, float scale, bool asBits)
{
    std::vector<float> out(kN);
    // Unsigned, because the sum is meant to wrap and signed overflow would be undefined:
    // 2147483647 plus a delta of 1 becomes -2147483648.
    std::uint32_t sum = static_cast<std::uint32_t>(base);
    for (int j = 0; j < kN; ++j) {
        // Stored before the delta is added, so frame 0 is the base itself and frame j holds the
        // first j deltas.
        out[j] = asBits ? std::bit_cast<float>(sum) : static_cast<float>(static_cast<std::int32_t>(sum)) * scale;
        sum += static_cast<std::uint32_t>(values[j]);
    }
    return out;
}

// Compares bit patterns, so that a NaN equals itself and -0.0 differs from 0.0. A failing ASSERT
// leaves only this helper; the calling test goes on with its next case.
void expectSameBits(const float* actual, const std::vector<float>& expected, const char* what, int width)
{
    for (int j = 0; j < kN; ++j)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(actual[j]), std::bit_cast<std::uint32_t>(expected[j]))
            << what << " width " << width << " frame " << j;
}

TEST(BADPCMDecompress, DeltaBlocksOfEveryWidthRestoreTheRunningSumOnBothPaths)
{
    std::mt19937 rng(17);
    // The last base is the largest 32-bit value, so the first positive delta already forces the
    // wrap-around.
    const std::int32_t bases[] = {0, 1000, -8388608, 2147483647};
    for (int width = 2; width <= 31; ++width) {
        for (const std::int32_t base : bases) {
            const auto values = randomValues(rng, width);
            const auto payload = packBits(values, width);
            // Widths 2 to 15 get the 16-bit scale, 16 to 23 the 24-bit one and 24 to 31 the 32-bit
            // one.
            const float scale = width < 16 ? kScale16 : width < 24 ? kScale24 : kScale32;
            const auto expected = expectedSums(values, base, scale, false);
            for (const bool sse2 : {true, false}) {
                SSE2Switch path(sse2);
                Output out;
                BADPCMDecompress::DecompressInt(blockHeader(width, base), payload.data(), out.v, scale);
                expectSameBits(out.v, expected, sse2 ? "sse2" : "scalar", width);
            }
        }
    }
}

TEST(BADPCMDecompress, VectorPathsEqualTheScalarReaderOnRandomPayloads)
{
    // Random bytes are valid deltas at any width, so here the scalar path serves as the reference
    // instead of expectedSums. The fixed seed repeats the same payloads on each run.
    std::mt19937 rng(4242);
    for (int width = 2; width <= 31; ++width) {
        for (int round = 0; round < 8; ++round) {
            std::vector<std::uint8_t> payload(static_cast<std::size_t>(64 * width));
            for (auto& b : payload)
                b = static_cast<std::uint8_t>(rng());
            const auto base = static_cast<std::int32_t>(rng());
            const float scale = round % 3 == 0 ? kScale16 : round % 3 == 1 ? kScale24 : kScale32;
            Output vector;
            Output scalar;
            {
                SSE2Switch path(true);
                BADPCMDecompress::DecompressInt(blockHeader(width, base), payload.data(), vector.v, scale);
            }
            {
                SSE2Switch path(false);
                BADPCMDecompress::DecompressInt(blockHeader(width, base), payload.data(), scalar.v, scale);
            }
            ASSERT_EQ(std::memcmp(vector.v, scalar.v, sizeof vector.v), 0) << "width " << width;
        }
    }
}

TEST(BADPCMDecompress, StreamIsLeastSignificantBitFirst)
{
    // Values +3 and -1 of width 4: the first payload byte is 0xF3.
    std::vector<std::uint8_t> payload(256, 0);
    payload[0] = 0xF3;
    Output out;
    // Scale 1 leaves the sums readable: frame 0 is the base 10, then 10 + 3 = 13, then 13 - 1 =
    // 12, and the zero deltas after that hold 12 to the end.
    BADPCMDecompress::DecompressInt(blockHeader(4, 10), payload.data(), out.v, 1.0f);
    EXPECT_EQ(out.v[0], 10.0f);
    EXPECT_EQ(out.v[1], 13.0f);
    EXPECT_EQ(out.v[2], 12.0f);
    EXPECT_EQ(out.v[511], 12.0f);
}

TEST(BADPCMDecompress, FloatBlocksRestoreBitPatternsAndIgnoreTheScale)
{
    std::mt19937 rng(9);
    // A delta block over float bit patterns, base included, on both paths.
    const auto values = randomValues(rng, 20);
    const auto payload = packBits(values, 20);
    // The deltas are added to the integer image of -0.75f, so frame 0 comes out as exactly -0.75
    // and later frames are whatever float the summed bits spell.
    const std::int32_t base = std::bit_cast<std::int32_t>(-0.75f);
    const auto expected = expectedSums(values, base, 0.0f, true);
    for (const bool sse2 : {true, false}) {
        SSE2Switch path(sse2);
        Output out;
        BADPCMDecompress::DecompressInt(blockHeader(20, base, BADPCMBlockHeader::kFlagFloat), payload.data(), out.v,
                                        kScale32);
        expectSameBits(out.v, expected, "float delta", 20);
    }

    // Plain floats are copied unchanged, whatever scale is passed, NaN and infinities too.
    std::vector<float> plain(kN);
    for (int j = 0; j < kN; ++j)
        plain[j] = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    plain[0] = std::numeric_limits<float>::quiet_NaN();
    plain[1] = -std::numeric_limits<float>::infinity();
    plain[2] = -0.0f;
    std::vector<std::uint8_t> bytes(sizeof(float) * kN);
    std::memcpy(bytes.data(), plain.data(), bytes.size());
    Output out;
    BADPCMDecompress::DecompressInt(blockHeader(-32, 0, BADPCMBlockHeader::kFlagFloat), bytes.data(), out.v, kScale32);
    // Compared as bytes because a NaN is unequal to itself under ==, while -0.0f would pass as
    // 0.0f.
    EXPECT_EQ(std::memcmp(out.v, plain.data(), bytes.size()), 0);

    // In place: the payload is the output.
    Output inPlace;
    std::memcpy(inPlace.v, plain.data(), bytes.size());
    // Source and destination are the same memory, so the decoder must not overwrite a frame it has
    // yet to read.
    BADPCMDecompress::DecompressInt(blockHeader(-32, 0, BADPCMBlockHeader::kFlagFloat), inPlace.v, inPlace.v, kScale32);
    EXPECT_EQ(std::memcmp(inPlace.v, plain.data(), bytes.size()), 0);
}

TEST(BADPCMDecompress, PlainBlocksSignExtendAndScale)
{
    struct Row {
        int width;
        float scale;
    };
    std::mt19937 rng(3);
    for (const Row row : {Row{-16, kScale16}, Row{-24, kScale24}, Row{-32, kScale32}}) {
        const int bytesPer = -row.width / 8;
        std::vector<std::int32_t> samples(kN);
        std::uniform_int_distribution<std::int64_t> pick(-(std::int64_t{1} << (-row.width - 1)),
                                                         (std::int64_t{1} << (-row.width - 1)) - 1);
        for (auto& s : samples)
            s = static_cast<std::int32_t>(pick(rng));
        // The most negative sample, which scales to exactly -1.0, for example -32768 / 32768.
        samples[0] = static_cast<std::int32_t>(-(std::int64_t{1} << (-row.width - 1)));
        samples[kN - 1] = -1; // the last sample, its bytes ending the exact-size payload
        std::vector<std::uint8_t> payload(static_cast<std::size_t>(kN * bytesPer));
        for (int j = 0; j < kN; ++j)
            for (int b = 0; b < bytesPer; ++b)
                payload[j * bytesPer + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(samples[j]) >> (8 * b));
        for (const bool sse2 : {true, false}) {
            SSE2Switch path(sse2);
            Output out;
            // The base of 12345 is there to be ignored: the expected values below leave it out,
            // since plain samples are not deltas.
            BADPCMDecompress::DecompressInt(blockHeader(row.width, 12345), payload.data(), out.v, row.scale);
            for (int j = 0; j < kN; ++j)
                ASSERT_EQ(out.v[j], static_cast<float>(samples[j]) * row.scale) << row.width << " frame " << j;
        }
    }
}

TEST(BADPCMDecompress, SilenceOfWidthTwoIsTheBaseThroughout)
{
    const std::vector<std::uint8_t> payload(128, 0);
    for (const bool sse2 : {true, false}) {
        SSE2Switch path(sse2);
        Output out;
        // All deltas are zero, so each frame stays at 1000 / 32768, about 0.0305.
        BADPCMDecompress::DecompressInt(blockHeader(2, 1000), payload.data(), out.v, kScale16);
        for (int j = 0; j < kN; ++j)
            ASSERT_EQ(out.v[j], 1000.0f * kScale16);
    }
}

TEST(BADPCMDecompress, WidthsNoWriterProducesLeaveTheOutputAlone)
{
    // Payloads as large as the widest block, so that a decoder that went ahead would not crash
    // but write.
    const std::vector<std::uint8_t> payload(64 * 40, 0x5A);
    struct Row {
        int width;
        std::uint16_t flags;
    };
    // Widths -16 and -24 are decoded without the float flag, as the test of plain blocks shows,
    // but refused with it.
    const Row rows[] = {{0, 0}, {1, 0}, {32, 0}, {33, 0}, {-8, 0}, {-1, 0}, {-31, 0},
                        {0, BADPCMBlockHeader::kFlagFloat}, {1, BADPCMBlockHeader::kFlagFloat},
                        {32, BADPCMBlockHeader::kFlagFloat}, {-16, BADPCMBlockHeader::kFlagFloat},
                        {-24, BADPCMBlockHeader::kFlagFloat}};
    for (const Row& row : rows)
        for (const bool sse2 : {true, false}) {
            SSE2Switch path(sse2);
            Output out;
            // A marker that decoding would replace: with base 99 a delta block's first frame would
            // be 99 / 32768, not 7.5.
            std::fill(std::begin(out.v), std::end(out.v), 7.5f);
            BADPCMDecompress::DecompressInt(blockHeader(row.width, 99, row.flags), payload.data(), out.v, kScale16);
            for (int j = 0; j < kN; ++j)
                ASSERT_EQ(out.v[j], 7.5f) << "width " << row.width << " flags " << row.flags;
        }
}

} // namespace

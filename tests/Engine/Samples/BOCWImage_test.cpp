/*
 * Encodes generated samples to images in memory, decodes them again and compares the floats bit by
 * bit, then damages or cuts such images and checks the result codes. testFrames makes planar input
 * whose integer values a float holds exactly, so that equality can be demanded. ocwSample and
 * ocwImage turn it into bytes, and BOCWImage reads those through Open or DecodeAll. Tests that
 * edit a block find it with blockOffset, which follows the group table and then the block headers.
 * The vector flag BSIMDFeatures::sse2Present is global state, which the round-trip test sets for
 * each of its two passes.
 */
#include "Engine/Samples/BOCWImage.h"

#include "Core/BSIMDFeatures.h"

#include "OCWTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <random>
#include <string>

namespace tessora::test {
namespace {


// Frames that exercise many widths: stretches of 256 frames that hold their value, walk in
// steps of a random size, or are full-scale noise, quantised to `type` (float samples are left
// as floats, signs of zero included).
std::vector<float> testFrames(std::int32_t type, int channels, int frames, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    // Full scale is 2^(B-1) for the integer types; 0 stands for float and turns off the quantising
    // further down.
    const double top = type == BSampleEnums::kInt16 ? 32768.0 : type == BSampleEnums::kInt24 ? 8388608.0 : 0.0;
    std::vector<float> planar(static_cast<std::size_t>(channels) * frames);
    for (int c = 0; c < channels; ++c) {
        double x = 0.0;
        int kind = 0;
        double step = 0.0;
        for (int j = 0; j < frames; ++j) {
            // A step is a power of two from 2^-1 down to 2^-23, so the deltas of a walk range from
            // half of full scale to about one 24-bit unit.
            if (j % 256 == 0) {
                kind = static_cast<int>(rng() % 8); // 0 hold, 1..6 walk, 7 noise
                step = std::ldexp(1.0, -static_cast<int>(rng() % 23) - 1);
            }
            if (kind == 7)
                x = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
            else if (kind > 0)
                x += std::uniform_real_distribution<double>(-step, step)(rng);
            x = std::clamp(x, -1.0, 1.0);
            // The clamp after floor matters at x = 1.0: for 16 bits floor gives 32768, which is
            // limited to 32767. Integers of up to 24 bits divided by a power of two are exact in a
            // float, so the decoder can return the very same bits.
            double v = x;
            if (top > 0.0)
                v = std::clamp(std::floor(x * top), -top, top - 1.0) / top;
            planar[static_cast<std::size_t>(c) * frames + j] = static_cast<float>(v);
        }
        // Negative zero equals 0.0f in a comparison but has other bits, so it shows whether float
        // samples travel as bit patterns.
        if (frames > 2 && top == 0.0)
            planar[static_cast<std::size_t>(c) * frames + 1] = -0.0f;
    }
    return planar;
}

TEST(BOCWImage, SamplesRoundTripBitExactlyAcrossBlockBoundariesAndChannelCounts)
{
    const std::int32_t types[] = {BSampleEnums::kInt16, BSampleEnums::kInt24, BSampleEnums::kFloat32};
    const int channelCounts[] = {1, 2, 3, 16};
    // A group is 512 frames. The lengths lie just below, at and just above its multiples; 1537 = 3
    // * 512 + 1 opens a fourth group for a single frame.
    const int lengths[] = {1, 2, 511, 512, 513, 1024, 1537};
    const bool saved = BSIMDFeatures::sse2Present;
    std::map<std::int32_t, std::set<int>> widthsSeen;
    for (const bool sse2 : {true, false}) {
        BSIMDFeatures::sse2Present = sse2;
        for (const std::int32_t type : types)
            for (const int channels : channelCounts)
                for (const int frames : lengths) {
                    SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(channels) + " channels, " +
                                 std::to_string(frames) + " frames, sse2 " + std::to_string(sse2));
                    // The seed depends on the shape and not on the sse2 flag, so both passes
                    // decode the same input.
                    const auto planar = testFrames(type, channels, frames, static_cast<std::uint32_t>(frames + channels));
                    auto sample = ocwSample(type, channels, frames, planar, 96000);
                    const Bytes image = ocwImage(*sample);

                    // Rounded up: 513 frames make 2 groups. The table has one entry more than
                    // there are groups, so after the 120 header bytes the blocks start at 120 + 4
                    // * 3 = 132.
                    const int groups = (frames + 511) / 512;
                    ASSERT_EQ(u32At(image, 24), 124u + 4u * groups);
                    ASSERT_EQ(image.size(), u32At(image, 24) + u32At(image, 28));
                    // The extra entry is the end of the last group, counted from the start of the
                    // block area.
                    ASSERT_EQ(u32At(image, 120 + 4 * groups), u32At(image, 28));
                    // A block is a 16-byte header and 512 values of |width| bits, which is 64 *
                    // |width| bytes. The width is negative in plain blocks, hence the abs.
                    for (std::size_t at = u32At(image, 24); at < image.size(); at += 16 + 64 * std::abs(i16At(image, at + 8)))
                        widthsSeen[type].insert(i16At(image, at + 8));

                    BOCWImage decoded;
                    std::vector<float> out;
                    ASSERT_EQ(decoded.DecodeAll(image.data(), image.size(), out), 0);
                    EXPECT_EQ(decoded.GetHeader().sampleRate, 96000);
                    EXPECT_EQ(decoded.GetHeader().GetSampleDataType(),
                              type == BSampleEnums::kFloat32 ? BSampleEnums::kCodedFloat32
                              : type == BSampleEnums::kInt16 ? BSampleEnums::kCodedInt16
                                                             : BSampleEnums::kCodedInt24);
                    ASSERT_EQ(out.size(), planar.size());
                    // Compared as bytes, because == would accept a zero of the wrong sign.
                    ASSERT_EQ(std::memcmp(out.data(), planar.data(), sizeof(float) * planar.size()), 0);
                }
    }
    BSIMDFeatures::sse2Present = saved;
    // The frames reach plain blocks and a good spread of delta widths of every type.
    for (const auto& [type, widths] : widthsSeen) {
        // The set is sorted, so its first element is the smallest width; a negative one means that
        // a plain block occurred.
        EXPECT_LT(*widths.begin(), 0) << type;
        EXPECT_GE(widths.size(), 12u) << type;
    }
}

// The offset of channel c's block header in group g.
std::size_t blockOffset(const Bytes& image, int group, int channel)
{
    // Table offsets count from the start of the block area, not of the image. The table has
    // entries for groups alone, so a channel is reached by stepping over the blocks before it,
    // whose width fields must still be intact.
    std::size_t at = u32At(image, 24) + u32At(image, 120 + 4 * group);
    for (int c = 0; c < channel; ++c)
        at += 16 + 64 * std::abs(i16At(image, at + 8));
    return at;
}

TEST(BOCWImage, MidSideIsTakenOnlyFromChannelZeroOfATwoChannelFile)
{
    struct Row {
        const char* name;
        int channels;
        int markedChannel;
        bool midSide;
    };
    const Row rows[] = {{"stereo, channel 0 marked", 2, 0, true},
                        {"stereo, channel 1 marked", 2, 1, false},
                        {"three channels, channel 0 marked", 3, 0, false}};
    for (const Row& row : rows) {
        const auto planar = testFrames(BSampleEnums::kInt16, row.channels, 700, 5);
        auto sample = ocwSample(BSampleEnums::kInt16, row.channels, 700, planar);
        Bytes image = ocwImage(*sample);
        // Byte 10 is the low byte of the block's flags, and bit 0 marks mid/side. Group 0 stays
        // unmarked, so one decode has to treat the two groups differently.
        image[blockOffset(image, 1, row.markedChannel) + 10] |= 1; // group 1 only
        std::vector<float> out;
        ASSERT_EQ(BOCWImage().DecodeAll(image.data(), image.size(), out), 0) << row.name;
        for (int j = 0; j < 700; ++j) {
            const float m = planar[j];
            const float s = planar[700 + j];
            // Frames 512 to 699 lie in the marked group. Sums and differences of 16-bit fractions
            // are exact in a float, which is why equality holds here.
            const bool pair = row.midSide && j >= 512;
            ASSERT_EQ(out[j], pair ? m + s : m) << row.name << " frame " << j;
            ASSERT_EQ(out[700 + j], pair ? m - s : s) << row.name << " frame " << j;
        }
    }
}

TEST(BOCWImage, ByteReversedHeaderIsReadWithLittleEndianBlocks)
{
    const auto planar = testFrames(BSampleEnums::kInt24, 2, 900, 8);
    auto sample = ocwSample(BSampleEnums::kInt24, 2, 900, planar);
    Bytes image = ocwImage(*sample);
    // These are 32-bit header fields; the next loop turns the 16-bit channel count and bit depth.
    // The group table and the blocks keep their byte order.
    for (const int at : {0, 4, 12, 16, 20, 24, 28})
        std::reverse(image.begin() + at, image.begin() + at + 4);
    for (const int at : {8, 10})
        std::reverse(image.begin() + at, image.begin() + at + 2);
    BOCWImage decoded;
    std::vector<float> out;
    ASSERT_EQ(decoded.DecodeAll(image.data(), image.size(), out), 0);
    EXPECT_TRUE(decoded.GetHeader().byteSwapped);
    ASSERT_EQ(out.size(), planar.size());
    EXPECT_EQ(std::memcmp(out.data(), planar.data(), sizeof(float) * planar.size()), 0);
}

TEST(BOCWImage, FloatFlagCountsFromVersion305On)
{
    BOCWFileHeader header;
    header.bitsPerSample = 32;
    header.floatFlag = 1;
    unsigned char bytes[120];
    struct Row {
        std::uint32_t version;
        std::uint16_t bits;
        std::uint32_t flag;
        std::int32_t type;
    };
    // The low byte of the flag decides: 0xFF01 reads as float, 0x100 does not. At 16 or 24 bits
    // the flag changes nothing.
    const Row rows[] = {{304, 32, 1, BSampleEnums::kCodedInt32}, {305, 32, 1, BSampleEnums::kCodedFloat32},
                        {999, 32, 0xFF01, BSampleEnums::kCodedFloat32}, {305, 32, 0x100, BSampleEnums::kCodedInt32},
                        {305, 24, 1, BSampleEnums::kCodedInt24}, {305, 16, 1, BSampleEnums::kCodedInt16}};
    for (const Row& row : rows) {
        header.version = row.version;
        header.bitsPerSample = row.bits;
        header.floatFlag = row.flag;
        header.Store(bytes);
        BOCWFileHeader read;
        ASSERT_EQ(read.Parse(bytes, sizeof bytes), 0);
        EXPECT_EQ(read.GetSampleDataType(), row.type) << row.version << " " << row.bits << " " << row.flag;
    }
}

TEST(BOCWImage, CorruptImagesAreRefused)
{
    // Channel 0 a slow tone (delta blocks), channel 1 full-scale noise (plain blocks of -16).
    std::vector<float> planar(2 * 1100);
    std::mt19937 rng(3);
    for (int j = 0; j < 1100; ++j) {
        planar[j] = std::floor(std::sin(j * 0.01) * 1000.0) / 32768.0f;
        planar[1100 + j] = static_cast<float>(static_cast<std::int16_t>(rng())) / 32768.0f;
    }
    auto sample = ocwSample(BSampleEnums::kInt16, 2, 1100, planar);
    const Bytes good = ocwImage(*sample);
    // The rows below depend on this block being plain: changing -16 to 16 keeps the block's size,
    // so the width itself is what gets refused.
    ASSERT_EQ(i16At(good, blockOffset(good, 1, 1) + 8), -16);
    ASSERT_EQ(BOCWImage().Open(good.data(), good.size()), 0);
    const std::size_t block0 = blockOffset(good, 0, 0);
    const std::size_t block3 = blockOffset(good, 1, 1);
    struct Row {
        const char* name;
        std::size_t at;
        std::uint32_t value;
        int bytes; // 4 or 2
        int result;
    };
    // Result 2 goes with counts, offsets or sizes that reach past the end of the image, 5 with
    // values that break the format or contradict each other. 1100 frames make 3 groups, so the
    // table fills bytes 120 to 135 and a block area at 120 would overlap it.
    const Row rows[] = {
        {"magic", 0, 0x12345678, 4, 5},
        {"version 303", 4, 303, 4, 5},
        {"no channels", 8, 0, 2, 5},
        {"seventeen channels", 8, 17, 2, 5},
        {"8 bits per sample", 10, 8, 2, 5},
        {"20 bits per sample", 10, 20, 2, 5},
        {"negative frame count", 16, 0xFFFFFFFF, 4, 5},
        {"more frames than the table holds", 16, 0x7FFFFFFF, 4, 2},
        {"table over the header", 20, 100, 4, 5},
        {"table past the end", 20, 0x7FFFFFF0, 4, 2},
        {"block area over the table", 24, 120, 4, 5},
        {"block area past the end", 24, 0x10000000, 4, 2},
        {"block area larger than the file", 28, 0x01000000, 4, 2},
        {"block area smaller than its blocks", 28, 1000, 4, 5},
        {"first table entry", 120, 16, 4, 5},
        {"group offset", 124, 2000, 4, 5},
        {"block magic", block0, 0x3E9A0C17, 4, 5},
        {"width 0", block3 + 8, 0, 2, 5},
        {"width 1", block3 + 8, 1, 2, 5},
        {"width 16 in a 16-bit file (same size as -16)", block3 + 8, 16, 2, 5},
        {"width -24 in a 16-bit file", block3 + 8, static_cast<std::uint16_t>(-24), 2, 5},
        {"float block in a 16-bit file", block0 + 10, 2, 2, 5},
    };
    for (const Row& row : rows) {
        Bytes image = good;
        if (row.bytes == 4)
            putU32(image, row.at, row.value);
        else
            OV::GP::ByteOrder::storeLE16(image.data() + row.at, static_cast<std::uint16_t>(row.value));
        BOCWImage decoded;
        // The output starts with three values, so finding it empty proves that a failed decode
        // clears it.
        std::vector<float> out(3, 1.0f);
        EXPECT_EQ(decoded.DecodeAll(image.data(), image.size(), out), row.result) << row.name;
        EXPECT_TRUE(out.empty()) << row.name;
        EXPECT_EQ(decoded.GetNumGroups(), 0) << row.name;
    }
}

TEST(BOCWImage, EveryTruncationIsRefusedWithoutReadingPastIt)
{
    const auto planar = testFrames(BSampleEnums::kInt24, 2, 600, 11);
    auto sample = ocwSample(BSampleEnums::kInt24, 2, 600, planar);
    const Bytes good = ocwImage(*sample);
    // The cuts run from no bytes at all to one byte short, so they fall in the header, the table
    // and the blocks.
    for (std::size_t size = 0; size < good.size(); ++size) {
        // An exact-size copy, so that the address sanitizer sees any read past it.
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        std::vector<float> out;
        ASSERT_EQ(BOCWImage().DecodeAll(cut.data(), cut.size(), out), BSampleEnums::kErrTruncated) << size;
    }
    // Bytes after the image (as inside a container) are not part of it.
    Bytes longer = good;
    longer.resize(good.size() + 100, 0xEE);
    std::vector<float> out;
    EXPECT_EQ(BOCWImage().DecodeAll(longer.data(), longer.size(), out), 0);
}

} // namespace
} // namespace tessora::test

/*
 * Writes small samples as images and checks the bytes: header fields, group table, and the width,
 * base, flags and payload of blocks. The tests work out block offsets from the layout, which is
 * 120 bytes of header, 4 bytes per table entry, then blocks of 16 + 64 * |width| bytes, and read a
 * block header there with blockAt. Some decode the image with BOCWImage as well, and one looks at
 * the writer's integer buffer after SetData. Others go through WriteSampleOCW to real paths and
 * check the result code and what is left on disk.
 */
#include "Engine/Samples/BOCWWrite.h"

#include "Engine/Samples/BOCWImage.h"

#include "FileNameText.h"
#include "OCWTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>

namespace tessora::test {
namespace {

constexpr int kN = 512;

// A width w holds -2^(w-1) to 2^(w-1) - 1. So 1 and -2 fit in 2 bits, while 2 and -3 need 3; many
// rows sit on either side of such a step.
TEST(BOCWWrite, BlockWidthIsTheSmallestTwosComplementWidthOfAtLeastTwo)
{
    struct Row {
        std::int32_t largest;
        std::int32_t smallest;
        int width;
    };
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const Row rows[] = {
        {0, 0, 2},         {1, 0, 2},         {2, 0, 3},          {3, 0, 3},          {4, 0, 4},
        {0, -2, 2},        {0, -3, 3},        {0, -4, 3},         {0, -5, 4},         {1, -2, 2},
        {20000, -20000, 16}, {32767, 0, 16},  {32768, 0, 17},     {0, -32768, 16},    {0, -32769, 17},
        {(1 << 30) - 1, 0, 31}, {1 << 30, 0, 32}, {kMax, 0, 32},  {0, -(1 << 30), 31}, {0, kMin, 32},
        {7, -1, 4},        {-5, -9, 5},       {9, 3, 5},
    };
    for (const Row& row : rows) {
        // The other 510 values are zero and take part in the choice. In the row {-5, -9} the
        // largest value is therefore 0, and -9 asks for 5 bits; in {9, 3} the smallest is 0, and 9
        // asks for 5.
        std::vector<std::int32_t> values(kN, 0);
        values[100] = row.largest;
        values[511] = row.smallest; // the last value counts in the choice too
        EXPECT_EQ(BOCWWrite::BlockCheckBitDepth(values.data()), row.width) << row.largest << " " << row.smallest;
    }
}

// Header fields and the block at `at` of an image.
struct Block {
    std::uint32_t magic;
    // The block's first sample as an integer, stored in plain blocks too.
    std::int32_t base;
    // Positive for delta-coded values, negative for plain samples; the magnitude is the number of
    // bits per value.
    int width;
    unsigned flags;
    std::size_t payload; // offset of the payload
};
// `at` must be the offset of a block header. The magic is not checked here but handed back for the
// caller to compare.
Block blockAt(const Bytes& image, std::size_t at)
{
    return {u32At(image, at), static_cast<std::int32_t>(u32At(image, at + 4)), i16At(image, at + 8),
            static_cast<unsigned>(OV::GP::ByteOrder::loadLE16(image.data() + at + 10)), at + 16};
}

TEST(BOCWWrite, EmptySampleIsHeaderAndATableOfOneEntry)
{
    auto sample = ocwSample(BSampleEnums::kInt16, 1, 0, {});
    const Bytes image = ocwImage(*sample);
    // No frames means no groups, so the table is just its end entry, 0, and the block area that
    // starts at 124 is empty.
    ASSERT_EQ(image.size(), 124u);
    EXPECT_EQ(u32At(image, 0), 0xD69EA801u);
    EXPECT_EQ(u32At(image, 4), 305u);
    EXPECT_EQ(u32At(image, 16), 0u);
    EXPECT_EQ(u32At(image, 20), 120u);
    EXPECT_EQ(u32At(image, 24), 124u);
    EXPECT_EQ(u32At(image, 28), 0u);
    EXPECT_EQ(u32At(image, 120), 0u);
    for (std::size_t i = 36; i < 120; ++i)
        ASSERT_EQ(image[i], 0) << i;
}

TEST(BOCWWrite, SilenceTakesWidthTwoAndOneHundredFortyFourBytes)
{
    auto sample = ocwSample(BSampleEnums::kInt16, 1, kN, std::vector<float>(kN, 0.0f), 44100);
    const Bytes image = ocwImage(*sample);
    // Header, two table entries of 4 bytes, and one block of 16 + 64 * 2 = 144 bytes.
    ASSERT_EQ(image.size(), 120u + 8u + 144u);
    // The word at 8 covers two 16-bit fields: channels in the low half, bits per sample in the
    // high half.
    EXPECT_EQ(u32At(image, 8) & 0xFFFF, 1u);
    EXPECT_EQ(u32At(image, 8) >> 16, 16u);
    EXPECT_EQ(u32At(image, 12), 44100u);
    EXPECT_EQ(u32At(image, 24), 128u);
    EXPECT_EQ(u32At(image, 28), 144u);
    EXPECT_EQ(u32At(image, 124), 144u);
    const Block b = blockAt(image, 128);
    EXPECT_EQ(b.magic, 0x3E9A0C16u);
    EXPECT_EQ(b.base, 0);
    EXPECT_EQ(b.width, 2);
    EXPECT_EQ(b.flags, 0u);
    for (std::size_t i = b.payload; i < image.size(); ++i)
        ASSERT_EQ(image[i], 0) << i;
}

TEST(BOCWWrite, BlocksAreDeltaCodedOrPlainByTheirLargestDelta)
{
    struct Row {
        const char* name;
        std::int32_t type;
        float scale;         // 2^(B-1)
        std::int32_t step;   // between neighbouring frames, alternating sign
        int width;
    };
    // Deltas of +-5 lie within -8..7, so 4 bits do. A swing from -32768 to 32767 is a delta of
    // 65535, which needs 17 bits, more than the samples themselves, so that block is plain at -16.
    // 2^29 is one more than 30 bits can hold, hence 31.
    const Row rows[] = {
        {"16-bit small steps", BSampleEnums::kInt16, 32768.0f, 5, 4},
        {"16-bit full swings", BSampleEnums::kInt16, 32768.0f, 32767, -16},
        {"24-bit +-20000", BSampleEnums::kInt24, 8388608.0f, 20000, 16},
        {"24-bit full swings", BSampleEnums::kInt24, 8388608.0f, 8388607, -24},
        {"32-bit 31-bit deltas", BSampleEnums::kInt32, 2147483648.0f, 1 << 29, 31},
    };
    for (const Row& row : rows) {
        // 0, step, 0, step ... gives deltas of +step and -step.
        std::vector<float> frames(kN);
        for (int j = 0; j < kN; ++j)
            frames[j] = (j % 2) ? static_cast<float>(row.step) / row.scale : 0.0f;
        // Starting from -1.0 makes the swing span the whole range, so a delta needs one bit more
        // than a sample.
        if (row.width < 0)
            for (int j = 0; j < kN; ++j)
                frames[j] = (j % 2) ? static_cast<float>(row.step) / row.scale : -1.0f;
        auto sample = ocwSample(row.type, 1, kN, frames);
        const Bytes image = ocwImage(*sample);
        const Block b = blockAt(image, 128);
        EXPECT_EQ(b.width, row.width) << row.name;
        ASSERT_EQ(image.size(), 128u + 16u + 64u * std::abs(row.width)) << row.name;
        if (row.width == -16) {
            // Plain samples, little-endian, the base stored all the same.
            EXPECT_EQ(b.base, -32768) << row.name;
            EXPECT_EQ(i16At(image, b.payload), -32768);
            EXPECT_EQ(i16At(image, b.payload + 2), 32767);
        }
    }
}

TEST(BOCWWrite, ShortLastGroupIsPaddedWithSilence)
{
    std::vector<float> frames(1000);
    for (int j = 0; j < 1000; ++j)
        frames[j] = static_cast<float>((j * 37) % 2001 - 1000) / 32768.0f;
    auto sample = ocwSample(BSampleEnums::kInt16, 1, 1000, frames);
    const Bytes image = ocwImage(*sample);
    // The header keeps the true count of 1000. The second group holds 488 real frames and 24 of
    // padding, and with two groups the table has 3 entries: 120 + 12 = 132.
    EXPECT_EQ(u32At(image, 16), 1000u);
    EXPECT_EQ(u32At(image, 24), 132u);
    BOCWImage decoded;
    ASSERT_EQ(decoded.Open(image.data(), image.size()), 0);
    ASSERT_EQ(decoded.GetNumGroups(), 2);
    // DecodeGroup gives whole groups, padding included, so the row needs room for kN floats even
    // for the short group.
    alignas(16) float group[kN];
    float* rows[] = {group};
    decoded.DecodeGroup(1, rows);
    for (int j = 0; j < 488; ++j)
        ASSERT_EQ(group[j], frames[512 + j]) << j;
    for (int j = 488; j < kN; ++j)
        ASSERT_EQ(group[j], 0.0f) << j;
}

TEST(BOCWWrite, FloatSamplesAreCodedOnTheirBitPatterns)
{
    // Exact silence, then a step from +0.0 to -0.0: a delta of -2^31 that only a plain block holds.
    std::vector<float> frames(2 * kN, 0.0f);
    frames[kN + 300] = -0.0f;
    auto sample = ocwSample(BSampleEnums::kFloat32, 1, 2 * kN, frames);
    const Bytes image = ocwImage(*sample);
    EXPECT_EQ(u32At(image, 8) >> 16, 32u);
    EXPECT_EQ(u32At(image, 32), 1u);
    // Three table entries put the first block at 132. Silence takes 144 bytes, so the second block
    // follows at 276.
    const Block silent = blockAt(image, 132);
    EXPECT_EQ(silent.width, 2);
    // Bit 1 of the flags marks a block of float samples.
    EXPECT_EQ(silent.flags, 2u);
    const Block step = blockAt(image, 132 + 144);
    EXPECT_EQ(step.width, -32);
    EXPECT_EQ(step.flags, 2u);
    // Plain 32-bit samples lie 4 bytes apart, so frame 300 is at 1200; the value is the bare sign
    // bit of -0.0f.
    EXPECT_EQ(u32At(image, step.payload + 4 * 300), 0x80000000u);
}

TEST(BOCWWrite, CompressedWaveFloatIsWrittenAsThirtyTwoBitIntegers)
{
    const std::vector<float> frames = {0.5f, -0.25f, 0.0f};
    auto sample = ocwSample(BSampleEnums::kCodedFloat32, 1, 3, frames);
    const Bytes image = ocwImage(*sample);
    EXPECT_EQ(u32At(image, 8) >> 16, 32u);
    EXPECT_EQ(u32At(image, 32), 0u);
    const Block b = blockAt(image, 128);
    EXPECT_EQ(b.flags, 0u);
    // The first sample, 0.5, scaled by 2^31. Neither the header nor the block is marked as float.
    EXPECT_EQ(b.base, 1 << 30);
}

TEST(BOCWWrite, StereoIsNeverMarkedMidSide)
{
    std::vector<float> frames(2 * 700);
    for (std::size_t j = 0; j < frames.size(); ++j)
        frames[j] = std::sin(static_cast<float>(j) * 0.01f) * 0.5f;
    auto sample = ocwSample(BSampleEnums::kInt24, 2, 700, frames);
    const Bytes image = ocwImage(*sample);
    // 700 stereo frames make 2 groups of 2 blocks. Stepping by each block's size has to end at the
    // end of the image, which shows that the four blocks are all there is.
    std::size_t at = u32At(image, 24);
    for (int block = 0; block < 4; ++block) {
        const Block b = blockAt(image, at);
        EXPECT_EQ(b.flags & 1u, 0u) << block;
        at = b.payload + 64 * std::abs(b.width);
    }
    EXPECT_EQ(at, image.size());
}

// Values beyond what the bit depth holds are limited to its range instead of wrapping (or, for
// 32 bits, an undefined float-to-integer conversion of full scale 1.0 x 2^31); NaN is silence.
// Float samples keep every bit pattern.
TEST(BOCWWrite, ValuesBeyondTheRangeAreLimitedAndFloatsKeepTheirBits)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> frames = {1.0f, -1.0f, 3.5f, -7.0f, inf, -inf, nan, 0.999f, -1e-30f, 1e30f};
    struct Row {
        std::int32_t type;
        // 64 bits wide, because 2^31 does not fit a 32-bit signed integer.
        std::int64_t top; // 2^(B-1)
    };
    for (const Row row : {Row{BSampleEnums::kInt16, 1 << 15}, Row{BSampleEnums::kInt24, 1 << 23},
                          Row{BSampleEnums::kInt32, std::int64_t{1} << 31},
                          Row{BSampleEnums::kCodedFloat32, std::int64_t{1} << 31}}) {
        auto sample = ocwSample(row.type, 1, static_cast<int>(frames.size()), frames);
        BOCWWrite writer;
        ASSERT_EQ(writer.SetData(sample.get()), 0);
        // At 16 bits 1.0 scales to 32768 and is limited to 32767, while -1.0 is in range. The rest
        // is cut towards zero: 0.999 gives 32735.2 and so 32735, and -1e-30 gives 0, not -1.
        const std::int64_t expected[] = {row.top - 1, -row.top, row.top - 1, -row.top, row.top - 1, -row.top, 0,
                                         static_cast<std::int64_t>(static_cast<double>(0.999f) * static_cast<double>(row.top)), 0,
                                         row.top - 1};
        for (std::size_t j = 0; j < frames.size(); ++j)
            EXPECT_EQ(writer.pcmBuf[0][j], expected[j]) << "type " << row.type << " frame " << j;
        // The frames up to a full block must be zero, as they are coded along with the real ones.
        for (int j = static_cast<int>(frames.size()); j < kN; ++j)
            ASSERT_EQ(writer.pcmBuf[0][j], 0);
    }

    auto floats = ocwSample(BSampleEnums::kFloat32, 1, static_cast<int>(frames.size()), frames);
    const Bytes image = ocwImage(*floats);
    std::vector<float> decoded;
    ASSERT_EQ(BOCWImage().DecodeAll(image.data(), image.size(), decoded), 0);
    ASSERT_EQ(decoded.size(), frames.size());
    // Compared as bytes, because NaN is unequal to itself.
    EXPECT_EQ(std::memcmp(decoded.data(), frames.data(), sizeof(float) * frames.size()), 0);
}

TEST(BOCWWrite, SamplesItCannotWriteAreRefusedWithoutTouchingTheFile)
{
    TempDir dir;
    // The old contents reveal a refusal that comes too late: opening the file for writing would
    // already have emptied it.
    const auto path = dir.write("kept.ocw", "previous contents");
    struct Row {
        const char* name;
        std::int32_t type;
        int channels;
    };
    const Row rows[] = {{"unsigned 8-bit", BSampleEnums::kUInt8, 1},
                        {"signed 8-bit", BSampleEnums::kInt8, 1},
                        {"no type", BSampleEnums::kNone, 1},
                        {"unknown type", 40, 1},
                        {"seventeen channels", BSampleEnums::kInt16, 17}};
    for (const Row& row : rows) {
        auto sample = ocwSample(row.type, row.channels, 10, std::vector<float>(10 * row.channels, 0.25f));
        EXPECT_EQ(sample->WriteSampleOCW(pathOf(path)), BSampleEnums::kErrCannotStream) << row.name;
        EXPECT_EQ(dir.read("kept.ocw"), "previous contents") << row.name;
        // Checked before the call as well, so a file found afterwards was made by this row.
        EXPECT_FALSE(std::filesystem::exists(dir / "new.ocw"));
        EXPECT_EQ(sample->WriteSampleOCW(pathOf(dir / "new.ocw")), BSampleEnums::kErrCannotStream) << row.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "new.ocw")) << row.name;
    }
}

TEST(BOCWWrite, WriteSampleOCWReplacesTheFileWithTheImage)
{
    TempDir dir;
    // Longer than the image on purpose. The samples wrap with jumps of -57617, which need 17 bits,
    // so the image is 132 bytes and 4 plain blocks of 1040, 4292 in all; a tail of the old file
    // would show in the size.
    const auto path = dir.write("out.ocw", std::string(5000, 'x'));
    std::vector<float> frames(2 * 600);
    for (std::size_t j = 0; j < frames.size(); ++j)
        frames[j] = static_cast<float>(static_cast<int>(j * 7919 % 65536) - 32768) / 32768.0f;
    auto sample = ocwSample(BSampleEnums::kInt16, 2, 600, frames);
    ASSERT_EQ(sample->WriteSampleOCW(pathOf(path)), BSampleEnums::kOk);
    const std::string stored = dir.read("out.ocw");
    const Bytes expected = ocwImage(*sample);
    ASSERT_EQ(stored.size(), expected.size());
    EXPECT_EQ(std::memcmp(stored.data(), expected.data(), expected.size()), 0);

    // The folder does not exist, so the open itself fails and has a code of its own.
    EXPECT_EQ(sample->WriteSampleOCW(pathOf(dir / "missing" / "out.ocw")), BSampleEnums::kErrNotOpened);
}

TEST(BOCWWrite, FramesThatCannotBeReadAreCodedAsSilence)
{
    // Settings of a 16-bit stereo file whose audio is neither loaded nor on disk.
    BSample sample(BFileName("/nonexistent/folder/gone.wav", false));
    // Filled in by hand as if a header had been read, so the writer knows the shape and fails only
    // when it fetches frames. The image keeps its full length, 120 + 12 + 4 * 144 = 708 bytes.
    sample.settings.infoValid = true;
    sample.settings.dataType = BSampleEnums::kInt16;
    sample.settings.numChannels = 2;
    sample.settings.numFrames = 600;
    sample.settings.sampleRate = 22050;
    const Bytes image = ocwImage(sample);
    std::vector<float> decoded;
    ASSERT_EQ(BOCWImage().DecodeAll(image.data(), image.size(), decoded), 0);
    ASSERT_EQ(decoded.size(), 1200u);
    EXPECT_TRUE(std::all_of(decoded.begin(), decoded.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(image.size(), 120u + 12u + 4u * 144u);
}

TEST(BOCWWrite, FullDiskIsReported)
{
    // Opening this device succeeds and writing to it fails for lack of space, so the test reaches
    // the write error and not the open error.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    auto sample = ocwSample(BSampleEnums::kInt16, 1, 100, std::vector<float>(100, 0.5f));
    EXPECT_EQ(sample->WriteSampleOCW(BFileName("/dev/full", false)), BSampleEnums::kErrTruncated);
}

} // namespace
} // namespace tessora::test

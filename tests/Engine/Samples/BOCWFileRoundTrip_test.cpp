// A sample written as a compressed-wave file and loaded back through the sample's own reader:
// the header comes back as written, the sample reaches exactly the coded groups of the file (held
// or through the mapped file), and those groups decode to the frames that were written. The same
// files with a damaged header or block-offset table are refused when the header is read.

#include "Engine/Samples/BOCWImage.h"

#include "OCWTestSupport.h"
#include "../SampleObjPoolScope.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include "Engine/Samples/BSampleEnums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>

namespace tessora::test {
namespace {

TEST(BOCWFileRoundTrip, WrittenFileLoadsItsHeaderAndBlocksAndDecodesToTheFrames)
{
    struct Case {
        std::int32_t type;
        int channels;
        int frames;
    };
    const Case cases[] = {{BSampleEnums::kInt16, 2, 1537}, {BSampleEnums::kInt24, 3, 512},
                          {BSampleEnums::kFloat32, 1, 1025}};
    PoolScope pool;
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const double scale = c.type == BSampleEnums::kInt16 ? 32768.0 : c.type == BSampleEnums::kInt24 ? 8388608.0 : 0;
        std::vector<float> planar(std::size_t(c.channels) * c.frames);
        for (std::size_t i = 0; i < planar.size(); ++i) {
            const double v = 0.8 * std::sin(double(i) * 0.013) * ((i % 7) ? 1 : -0.5);
            planar[i] = scale > 0 ? float(std::floor(v * scale) / scale) : float(v);
        }
        auto source = ocwSample(c.type, c.channels, c.frames, planar, 44100);
        const std::string path = (dir / ("s" + std::to_string(c.type) + ".ocw")).string();
        ASSERT_EQ(source->WriteSampleOCW(BFileName(path.c_str(), false)), 0);

        std::ifstream in(path, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> decoded;
        BOCWImage image;
        ASSERT_EQ(image.DecodeAll(file.data(), file.size(), decoded), 0);
        EXPECT_EQ(decoded, planar);

        BSample loaded(BFileName(path.c_str(), false));
        ASSERT_EQ(loaded.LoadSample(false, nullptr, nullptr), 0);
        EXPECT_EQ(loaded.settings.dataType, BSampleEnums::kCodedInt16 + (c.type == BSampleEnums::kInt16 ? 0
                                                                         : c.type == BSampleEnums::kInt24 ? 1
                                                                                                          : 3));
        EXPECT_EQ(loaded.settings.numChannels, c.channels);
        EXPECT_EQ(loaded.settings.numFrames, c.frames);
        EXPECT_EQ(loaded.settings.sampleRate, 44100);
        const int* offsets = loaded.settings.blockOffsets.load();
        ASSERT_NE(offsets, nullptr);
        const int groups = image.GetNumGroups();
        for (int g = 0; g < groups; ++g) {
            const void* block = loaded.GetBlock(g, BSample::kBlockForVoice);
            ASSERT_NE(block, nullptr) << g;
            const std::size_t at = std::size_t(loaded.settings.blockDataOffset) + std::size_t(offsets[g]);
            const std::size_t size = std::size_t(offsets[g + 1] - offsets[g]);
            ASSERT_LE(at + size, file.size());
            EXPECT_EQ(std::memcmp(block, file.data() + at, size), 0) << g;
        }
        // Without its audio loaded the sample reaches the same groups through the mapped file.
        BSample headerOnly(BFileName(path.c_str(), false));
        ASSERT_EQ(headerOnly.LoadSample(true, nullptr, nullptr), 0);
        for (int g = 0; g < groups; ++g) {
            const void* block = headerOnly.GetBlock(g, BSample::kBlockForAuxCache);
            ASSERT_NE(block, nullptr) << g;
            const std::size_t at = std::size_t(loaded.settings.blockDataOffset) + std::size_t(offsets[g]);
            EXPECT_EQ(std::memcmp(block, file.data() + at, std::size_t(offsets[g + 1] - offsets[g])), 0) << g;
        }
        EXPECT_EQ(headerOnly.GetBlock(groups, BSample::kBlockForAuxCache), nullptr);
        BSample::CloseAuxFile();
    }
}

// Every frame of every channel through the sample's frame reader; empty when a read fails.
std::vector<float> allFrames(BSample& sample)
{
    const int frames = sample.settings.numFrames;
    const int channels = sample.settings.numChannels;
    std::vector<float> planar(std::size_t(channels) * frames, -9.0f);
    std::vector<float*> rows;
    for (int c = 0; c < channels; ++c)
        rows.push_back(planar.data() + std::size_t(c) * frames);
    if (!sample.GetFrameRegionF32(0, frames, 0, channels, rows.data()))
        return {};
    return planar;
}

// A block-offset table that stepped back or left the block area used to be taken as found: the
// groups it named were read far outside the sample's data (and a block area the file does not
// hold was mapped past its end). Such a file is refused when its header is read, before a table
// is installed or a block is reached; the writer's own files, and 16-bit data four bytes short
// (which the loader completes), still load.
TEST(BOCWFileRoundTrip, DamagedHeaderOrBlockOffsetTableIsRefusedWhenTheHeaderIsRead)
{
    PoolScope pool;
    TempDir dir;
    constexpr int kFrames = 1537; // four groups
    std::vector<float> planar(2 * kFrames);
    for (std::size_t i = 0; i < planar.size(); ++i)
        planar[i] = float(std::floor(0.5 * std::sin(double(i) * 0.02) * 32768.0) / 32768.0);
    auto stereo = ocwSample(BSampleEnums::kInt16, 2, kFrames, planar, 44100);
    const Bytes written = ocwImage(*stereo);
    ASSERT_EQ(u32At(written, 20), 120u);
    const std::uint32_t areaSize = u32At(written, 28);
    auto entry = [](int g) { return std::size_t{120} + 4 * std::size_t(g); };
    // One frame of 24-bit mono, as a file from outside had it: the table placed over the header
    // (its first entry is the file magic) and a negative block-area size.
    auto mono = ocwSample(BSampleEnums::kInt24, 1, 1, {0.25f}, 44100);
    const Bytes oneFrame = ocwImage(*mono);

    struct Case {
        const char* name;
        const Bytes* file;
        std::function<void(Bytes&)> damage;
        int result;
    };
    const Case cases[] = {
        {"as written", &written, [](Bytes&) {}, BSampleEnums::kOk},
        {"16-bit data four bytes short", &written, [](Bytes& b) { b.resize(b.size() - 4); }, BSampleEnums::kOk},
        {"a table that steps back", &written, [&](Bytes& b) { putU32(b, entry(2), u32At(b, entry(1)) - 16); },
         BSampleEnums::kErrUnknownFormat},
        {"an entry past the block area", &written, [&](Bytes& b) { putU32(b, entry(3), areaSize + 144); },
         BSampleEnums::kErrUnknownFormat},
        {"an entry negative as a signed 32-bit value", &written, [&](Bytes& b) { putU32(b, entry(1), 0xD69EA801u); },
         BSampleEnums::kErrUnknownFormat},
        {"a first group after the area's start", &written, [&](Bytes& b) { putU32(b, entry(0), 16); },
         BSampleEnums::kErrUnknownFormat},
        {"an area size below the table's last group", &written, [&](Bytes& b) { putU32(b, 28, u32At(b, entry(3)) - 1); },
         BSampleEnums::kErrUnknownFormat},
        {"table over the header, negative area size", &oneFrame,
         [](Bytes& b) {
             putU32(b, 20, 0);
             putU32(b, 28, 0x9A000000u);
         },
         BSampleEnums::kErrUnknownFormat},
        {"a block area larger than the file", &written, [&](Bytes& b) { putU32(b, 28, areaSize + 1024); },
         BSampleEnums::kErrTruncated},
        {"a block area beyond the file", &written, [](Bytes& b) { putU32(b, 24, 0x7FFFFF00u); },
         BSampleEnums::kErrTruncated},
        {"a table beyond the file", &written, [](Bytes& b) { putU32(b, 20, 0xFFFFFF00u); }, BSampleEnums::kErrTruncated},
        {"cut inside the block area", &written, [](Bytes& b) { b.resize(b.size() - 200); }, BSampleEnums::kErrTruncated},
        {"cut inside the table", &written, [&](Bytes& b) { b.resize(entry(3)); }, BSampleEnums::kErrTruncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = *c.file;
        c.damage(bytes);
        const BFileName name = pathOf(dir.write("damaged.ocw", std::string(bytes.begin(), bytes.end())));
        BSampleSettings header;
        EXPECT_EQ(header.ReadInfo(name, nullptr), c.result);
        BSample loaded(name);
        EXPECT_EQ(loaded.LoadSample(false, nullptr, nullptr), c.result);
        BSample headerOnly(name);
        EXPECT_EQ(headerOnly.LoadSample(true, nullptr, nullptr), c.result);
        if (c.result != BSampleEnums::kOk) {
            EXPECT_EQ(header.blockOffsets.load(), nullptr);
            EXPECT_FALSE(loaded.IsAudioLoaded());
            EXPECT_TRUE(allFrames(headerOnly).empty());
        } else {
            EXPECT_EQ(allFrames(loaded), planar);
            // Without its last four bytes the file maps shorter than its block area.
            EXPECT_EQ(allFrames(headerOnly).empty(), bytes.size() < written.size());
        }
        BSample::CloseAuxFile();
    }
}

// Tables are checked when read; should one change afterwards, a group that steps back or starts
// before the data is no group rather than an address outside it, held or mapped.
TEST(BOCWFileRoundTrip, GroupOfADamagedTableIsNotAddressed)
{
    PoolScope pool;
    TempDir dir;
    std::vector<float> planar(1537, 0.125f);
    auto source = ocwSample(BSampleEnums::kInt16, 1, 1537, planar, 44100);
    const Bytes image = ocwImage(*source);
    const BFileName name = pathOf(dir.write("coded.ocw", std::string(image.begin(), image.end())));
    for (const int start : {-16, 1 << 30}) {
        SCOPED_TRACE(start);
        BSample loaded(name);
        ASSERT_EQ(loaded.LoadSample(false, nullptr, nullptr), 0);
        BSample headerOnly(name);
        ASSERT_EQ(headerOnly.LoadSample(true, nullptr, nullptr), 0);
        const_cast<int*>(loaded.settings.blockOffsets.load())[2] = start;
        const_cast<int*>(headerOnly.settings.blockOffsets.load())[2] = start;
        EXPECT_NE(loaded.GetBlock(0, BSample::kBlockForVoice), nullptr);
        EXPECT_EQ(loaded.GetBlock(1, BSample::kBlockForVoice), nullptr);
        EXPECT_EQ(loaded.GetBlock(2, BSample::kBlockForVoice), nullptr);
        EXPECT_EQ(headerOnly.GetBlock(2, BSample::kBlockForAuxCache), nullptr);
        EXPECT_TRUE(allFrames(loaded).empty());
        BSample::CloseAuxFile();
    }
}

} // namespace
} // namespace tessora::test

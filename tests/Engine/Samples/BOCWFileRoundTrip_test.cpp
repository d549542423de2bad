// A sample written as a compressed-wave file and loaded back through the sample's own reader:
// the header comes back as written, the sample reaches exactly the coded groups of the file (held
// or through the mapped file), and those groups decode to the frames that were written.

#include "Engine/Samples/BOCWImage.h"

#include "OCWTestSupport.h"
#include "../SampleObjPoolScope.h"
#include "TestSupport.h"

#include "Engine/BSampleEnums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

} // namespace
} // namespace tessora::test

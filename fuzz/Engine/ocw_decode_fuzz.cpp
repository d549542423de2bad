// Compressed-wave images from outside: any header, block-offset table or block must give a
// checked image whose every group decodes, or a refusal, never a read outside the input or an
// allocation the input does not justify. Each block of an accepted image is also decoded on its
// own by both decoder paths, which must agree bit for bit.

#include "FuzzSupport.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BSIMDFeatures.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BADPCMDecompress.h"
#include "Engine/Samples/BOCWImage.h"
#include "OCWSeeds.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using fuzz::encodeOCW;

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("mono16", encodeOCW(BSampleEnums::kInt16, 1, 1000, 0));
    out.emplace_back("stereo24", encodeOCW(BSampleEnums::kInt24, 2, 1537, 1));
    out.emplace_back("float3", encodeOCW(BSampleEnums::kFloat32, 3, 700, 2));
    out.emplace_back("int32", encodeOCW(BSampleEnums::kInt32, 1, 513, 3));
    out.emplace_back("empty", encodeOCW(BSampleEnums::kInt16, 2, 0, 4));
    // A stereo image whose first group is marked mid/side.
    fuzz::Bytes midSide = encodeOCW(BSampleEnums::kInt16, 2, 600, 5);
    if (midSide.size() > 136 + 10)
        midSide[136 + 10] |= 1;
    out.emplace_back("midside", midSide);
    return out;
}

struct alignas(16) Block {
    float v[BOCW::kFramesPerBlock];
};

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy: the input buffer may sit inside a larger allocation.
    const std::vector<std::uint8_t> bytes(data, data + size);
    BOCWImage image;
    std::vector<float> planar;
    const int result = image.DecodeAll(bytes.data(), bytes.size(), planar);
    if (result != 0) {
        if (!planar.empty() || (result != BSampleEnums::kErrTruncated && result != BSampleEnums::kErrUnknownFormat))
            __builtin_trap();
        return 0;
    }
    const BOCWFileHeader& header = image.GetHeader();
    if (planar.size() != static_cast<std::size_t>(header.numFrames) * header.numChannels)
        __builtin_trap();
    // Every group of every channel takes at least a 16-byte header and 128 payload bytes.
    if (static_cast<std::uint64_t>(image.GetNumGroups()) * header.numChannels * 144 > size)
        __builtin_trap();

    // Each block again, through both paths of the block decoder.
    const bool saved = BSIMDFeatures::sse2Present;
    const float scale = BOCW::ScaleForBitDepth(header.bitsPerSample);
    std::size_t at = header.blockAreaOffset;
    for (int g = 0; g < image.GetNumGroups(); ++g)
        for (int c = 0; c < header.numChannels; ++c) {
            BADPCMBlockHeader block;
            std::memcpy(&block, bytes.data() + at, sizeof block);
            const std::vector<std::uint8_t> payload(bytes.begin() + static_cast<std::ptrdiff_t>(at + 16),
                                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + block.BlockBytes()));
            Block fast;
            Block reference;
            std::memset(&fast, 0, sizeof fast);
            std::memset(&reference, 0, sizeof reference);
            BSIMDFeatures::sse2Present = true;
            BADPCMDecompress::DecompressInt(block, payload.data(), fast.v, scale);
            BSIMDFeatures::sse2Present = false;
            BADPCMDecompress::DecompressInt(block, payload.data(), reference.v, scale);
            if (std::memcmp(&fast, &reference, sizeof fast) != 0)
                __builtin_trap();
            at += static_cast<std::size_t>(block.BlockBytes());
        }
    BSIMDFeatures::sse2Present = saved;
    return 0;
}

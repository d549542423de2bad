// Compressed-wave images from outside: any header, block-offset table or block must give a
// checked image whose every group decodes, or a refusal, never a read outside the input or an
// allocation the input does not justify. Each block of an accepted image is also decoded on its
// own by both decoder paths, which must agree bit for bit.

#include "FuzzSupport.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BSIMDFeatures.h"
#include "Engine/BSample.h"
#include "Engine/Samples/BADPCMDecompress.h"
#include "Engine/Samples/BOCWImage.h"
#include "Engine/Samples/BOCWWrite.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

fuzz::Bytes encode(std::int32_t type, int channels, int frames, int seed)
{
    std::vector<float> planar(static_cast<std::size_t>(channels) * frames);
    for (std::size_t i = 0; i < planar.size(); ++i) {
        const double t = static_cast<double>(i % static_cast<std::size_t>(frames));
        // A tone, a quiet stretch and a burst of noise, so that seeds hold several widths.
        double x = 0.5 * std::sin(t * 0.003 * (seed + 1));
        if ((i / 300) % 3 == 1)
            x *= 1e-4;
        if ((i / 300) % 3 == 2)
            x = static_cast<double>(static_cast<int>((i * 2654435761u) >> 16) % 65536 - 32768) / 32768.0;
        planar[i] = type == BSampleEnums::kInt16 ? static_cast<float>(std::floor(x * 32767.0) / 32768.0)
                    : type == BSampleEnums::kInt24 ? static_cast<float>(std::floor(x * 8388607.0) / 8388608.0)
                                                   : static_cast<float>(x);
    }
    BSample sample(BFileName("/seed.wav", false));
    sample.settings.infoValid = true;
    sample.settings.dataType = type;
    sample.settings.numChannels = channels;
    sample.settings.numFrames = frames;
    sample.settings.sampleRate = 44100;
    if (frames > 0)
        sample.SetAudioF32(planar.data(), frames, channels, 44100);
    BOCWWrite writer;
    BFileMem file;
    if (writer.SetData(&sample) != 0 || file.OpenMem(nullptr, 0, true) != 0 || writer.Write(file) != 0)
        return {};
    const auto* data = static_cast<const std::uint8_t*>(file.GetInternalBuffer());
    return fuzz::Bytes(data, data + file.GetLenBytes());
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("mono16", encode(BSampleEnums::kInt16, 1, 1000, 0));
    out.emplace_back("stereo24", encode(BSampleEnums::kInt24, 2, 1537, 1));
    out.emplace_back("float3", encode(BSampleEnums::kFloat32, 3, 700, 2));
    out.emplace_back("int32", encode(BSampleEnums::kInt32, 1, 513, 3));
    out.emplace_back("empty", encode(BSampleEnums::kInt16, 2, 0, 4));
    // A stereo image whose first group is marked mid/side.
    fuzz::Bytes midSide = encode(BSampleEnums::kInt16, 2, 600, 5);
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

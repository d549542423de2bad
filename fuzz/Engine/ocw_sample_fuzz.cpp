// Compressed-wave files from outside, read the way the sampler reads them: the header through
// ReadInfo, the sample loaded (whole, or as a streaming preload window) and its frames read back
// through GetFrameRegionF32, from the data held and through the mapped file of a sample whose
// audio is not loaded. Any header, block-offset table or block must give a refusal or frames,
// never a read outside the file's bytes or the sample's data.
//
// Input: one byte (bits 0-1 the preload: none, forward, backward; bits 2-4 the preload start),
// then the file.

#include "EngineFuzzSupport.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"
#include "OCWSeeds.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using fuzz::encodeOCW;

fuzz::Bytes withSelector(std::uint8_t selector, const fuzz::Bytes& file)
{
    fuzz::Bytes out{selector};
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

void put32(fuzz::Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

fuzz::Seeds seeds()
{
    (void)fuzz::engine(); // the sample-object pool the writer's sample needs
    fuzz::Seeds out;
    out.emplace_back("mono16", withSelector(0, encodeOCW(BSampleEnums::kInt16, 1, 1000, 0)));
    out.emplace_back("stereo24-forward", withSelector(1 | (2 << 2), encodeOCW(BSampleEnums::kInt24, 2, 1537, 1)));
    out.emplace_back("float3-backward", withSelector(2 | (1 << 2), encodeOCW(BSampleEnums::kFloat32, 3, 700, 2)));
    out.emplace_back("int32", withSelector(0, encodeOCW(BSampleEnums::kInt32, 1, 513, 3)));
    out.emplace_back("empty", withSelector(0, encodeOCW(BSampleEnums::kInt16, 2, 0, 4)));
    // A stereo file whose first group is marked mid/side.
    fuzz::Bytes midSide = encodeOCW(BSampleEnums::kInt16, 2, 600, 5);
    if (midSide.size() > 136 + 10)
        midSide[136 + 10] |= 1;
    out.emplace_back("midside", withSelector(0, midSide));
    // One frame whose table lies over the header and whose block area has a negative size.
    fuzz::Bytes overHeader = encodeOCW(BSampleEnums::kInt24, 1, 1, 6);
    if (overHeader.size() >= 120) {
        put32(overHeader, 20, 0);
        put32(overHeader, 28, 0x9A000000u);
    }
    out.emplace_back("table-over-header", withSelector(0, overHeader));
    return out;
}

// Frames [from, to) of every channel through the frame reader. A channel whose block cannot be
// decoded keeps what the reader's cache held, so the values themselves prove nothing here.
void readFrames(BSample& sample, int from, int to)
{
    const int channels = sample.settings.numChannels;
    if (to <= from || channels <= 0)
        return;
    std::vector<float> values(static_cast<std::size_t>(to - from) * channels);
    std::vector<float*> rows;
    for (int c = 0; c < channels; ++c)
        rows.push_back(values.data() + static_cast<std::size_t>(c) * (to - from));
    (void)sample.GetFrameRegionF32(from, to, 0, channels, rows.data());
}

// The start, a stretch in the middle and the end: enough to reach every kind of group without
// decoding millions of frames of a header that announces them.
void readSome(BSample& sample)
{
    const int frames = sample.settings.numFrames;
    readFrames(sample, 0, std::min(frames, 1100));
    readFrames(sample, std::max(frames / 2 - 300, 0), std::min(frames / 2 + 300, frames));
    readFrames(sample, std::max(frames - 600, 0), frames);
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile file(".OCW");
    (void)fuzz::engine(); // the sample-object pool holds block tables
    if (size < 1)
        return 0;
    const std::uint8_t selector = data[0];
    const BFileName& name = file.write(data + 1, size - 1);

    BSampleSettings header(0, 0);
    if (header.ReadInfo(name, nullptr) == BSampleEnums::kOk) {
        const int* table = header.blockOffsets.load();
        if (table == nullptr || header.numChannels <= 0 || header.dataSize < 0)
            __builtin_trap();
        // Every group lies inside the block area, which lies inside the file (16-bit data may
        // lack its last four bytes).
        const int groups = BSampleSettings::NumBlockOffsets(header.numFrames) - 1;
        for (int g = 0; g < groups; ++g)
            if (table[g] < 0 || table[g] > table[g + 1])
                __builtin_trap();
        if (table[groups] != header.dataSize ||
            static_cast<std::uint64_t>(header.blockDataOffset) + header.dataSize > size - 1 + 4)
            __builtin_trap();
    }

    const int preload = (selector & 3) == 1 ? 6144 : (selector & 3) == 2 ? -6144 : 0;
    {
        BSample sample(name);
        BSampleSettings given(preload, static_cast<int>((selector >> 2) & 7) * 300);
        if (sample.LoadSample(false, &given, nullptr) == BSampleEnums::kOk)
            readSome(sample);
    }
    {
        // Not loaded: the frames come through the mapped file.
        BSample sample(name);
        if (sample.LoadSample(true, nullptr, nullptr) == BSampleEnums::kOk)
            readSome(sample);
    }
    BSample::CloseAuxFile();
    return 0;
}

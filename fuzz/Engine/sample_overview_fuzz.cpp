// Overview files from outside, read at an offset: any header must give either a refusal with no
// points or points that the file really held, never a read outside the file or an allocation
// beyond it. The first input byte is the offset; the rest is the file.

#include "EngineFuzzSupport.h"

#include "Engine/Samples/BSampleOverview.h"

#include <cstdint>

namespace {

void put32(fuzz::Bytes& b, std::uint32_t v, bool big)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
}

// An overview of `channels` x `points` entries after `offset` bytes of filler.
fuzz::Bytes overview(std::uint8_t offset, std::uint32_t version, bool big, std::uint32_t channels, std::uint32_t points)
{
    fuzz::Bytes b{offset};
    b.resize(1 + offset, 0x55);
    for (std::uint32_t v : {0x0040179Fu, version, 16u, channels, points, 44100u, 128u})
        put32(b, v, big);
    if (version == 272)
        for (char c : {'w', 'a', 'v', '\0', '\0', '\0', '\0', '\0'})
            b.push_back(static_cast<std::uint8_t>(c));
    for (std::uint32_t e = 0; e < channels * points * 4; ++e)
        b.push_back(static_cast<std::uint8_t>(e * 37));
    return b;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("v256-mono", overview(1, 256, false, 1, 8));
    out.emplace_back("v272-stereo", overview(4, 272, false, 2, 5));
    out.emplace_back("v272-big-endian", overview(1, 272, true, 2, 3));
    out.emplace_back("claims-too-much", overview(1, 256, false, 0x10000, 0x10000));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile file(".bin");
    if (size < 1)
        return 0;
    const int offset = data[0] == 0 ? 1 : data[0];
    const BFileName& name = file.write(data + 1, size - 1);
    BSampleOverview o;
    if (!o.LoadOverviewFromDisk(name, offset)) {
        if (o.points != nullptr)
            __builtin_trap();
        return 0;
    }
    const std::int64_t entries = static_cast<std::int64_t>(o.numChannels) * o.numPoints;
    if (o.numChannels <= 0 || o.numPoints <= 0 || entries * 4 > static_cast<std::int64_t>(size))
        __builtin_trap();
    // Every entry is readable.
    std::int64_t sum = 0;
    for (int j = 0; j < o.numPoints; ++j)
        for (int c = 0; c < o.numChannels; ++c) {
            const BSampleOverview::Point* p = o.GetPoint(j, c);
            if (p == nullptr)
                __builtin_trap();
            sum += p->minimum + p->maximum;
        }
    if (sum > entries * 65534 || sum < -entries * 65536)
        __builtin_trap();
    return 0;
}

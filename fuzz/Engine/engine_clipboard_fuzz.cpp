// The engine clipboard's paste side over items any program may have put on the clipboard: group
// lists, zone envelopes, zones and WAV samples. The first input byte picks the type; the rest is
// the item. A group list must give chunks that lie inside the item, or be refused whole.

#include "EngineFuzzSupport.h"

#include "Engine/EngineCore/Clipboard.h"
#include "Engine/Samples/BSample.h"

namespace {

fuzz::Bytes withType(std::uint8_t type, const fuzz::Bytes& item)
{
    fuzz::Bytes out{type};
    out.insert(out.end(), item.begin(), item.end());
    return out;
}

fuzz::Seeds seeds()
{
    fuzz::Bytes groups{2, 0, 0, 0};
    groups.resize(16, 0);
    for (std::uint8_t length : {3, 5}) {
        groups.insert(groups.end(), {length, 0, 0, 0});
        groups.insert(groups.end(), std::size_t(length) + 3, 0x41);
    }
    return {{"groups", withType(0, groups)},
            {"zenvs", withType(1, fuzz::Bytes(25, 7))},
            {"zones", withType(2, fuzz::Bytes(40, 9))},
            {"sample", withType(3, fuzz::monoWave16(64))}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)fuzz::engine(); // the sample-object pool holds block tables
    if (size < 1)
        return 0;
    static const char* const kTypes[] = {EngineClipBoardFormat::kGroups, EngineClipBoardFormat::kZoneEnvelopes,
                                         EngineClipBoardFormat::kZones, EngineClipBoardFormat::kSample};
    const char* type = kTypes[data[0] % 4];
    {
        EngineClipBoardFormat format(type);
        format.setRawData(data + 1, size - 1);
        if (!OV::UIA::ClipBoard::setFormat(format))
            __builtin_trap();
    }
    Clipboard clipboard;
    switch (data[0] % 4) {
    case 0:
        if (clipboard.PasteGroups()) {
            std::size_t total = 16;
            for (const GroupMemChunk& chunk : clipboard.Groups()) {
                if (chunk.length() < 0 || chunk.block.size() != std::size_t(chunk.length()) + 7)
                    __builtin_trap();
                total += chunk.block.size();
            }
            if (!clipboard.Groups().IsEmpty() && total > size - 1)
                __builtin_trap();
        } else if (!clipboard.Groups().IsEmpty()) {
            __builtin_trap();
        }
        break;
    case 1: {
        std::vector<BZoneLevelEnvSegment> segments;
        if (!clipboard.PasteZEnv(segments) || segments.size() != (size - 1) / 12)
            __builtin_trap();
        break;
    }
    case 2:
        if (!clipboard.PasteZones() || clipboard.Zones().GetBlockSize() != size - 1 + 32)
            __builtin_trap();
        break;
    default: {
        BSample sample{BFileName{}};
        clipboard.PasteSample(sample);
        break;
    }
    }
    return 0;
}

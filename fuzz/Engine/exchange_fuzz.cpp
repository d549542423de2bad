// Zone and group images from outside (the clipboard's patch-file images), imported into the
// harness's instrument as a paste does, with and without the after-care. Damage must end in a
// load result, never in a zone or group index outside the instrument.
//
// Input: one byte of flags, then the data. Flags: bit 0, a group image (else zones); bit 1, the
// data is the chunk tree and is stored with a new header first; bit 2, a damaged header is made
// to pass its own checks again; bit 3, the after-care runs.

#include "EngineFuzzSupport.h"

#include "Engine/Model/BGroup.h"

#include <vector>

namespace {

const BFileName& sampleFile()
{
    static fuzz::ScratchFile file(".wav");
    static const bool written = [] {
        const fuzz::Bytes wave = fuzz::monoWave16(300);
        file.write(wave.data(), wave.size());
        return true;
    }();
    (void)written;
    return file.name();
}

fuzz::Bytes exported(int size, void* block)
{
    if (size <= 0 || block == nullptr)
        std::abort();
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    return fuzz::Bytes(bytes, bytes + size);
}

fuzz::Seeds seeds()
{
    BEngine& engine = fuzz::engine();
    BProgram& program = fuzz::program();
    if (program.GetNumGroups() == 0)
        program.AddGroup(-1, nullptr, false);
    std::vector<int> zones;
    for (int k = 0; k < 3; ++k) {
        const int z = program.AddZone(0, nullptr);
        BZone& zone = *program.GetZone(z);
        zone.lowKey = zone.highKey = static_cast<std::int16_t>(48 + k);
        zone.lowVelocity = 1;
        zone.highVelocity = 127;
        if (k < 2)
            engine.SetSample(0, z, sampleFile(), false, false, nullptr, nullptr, true);
        zones.push_back(z);
    }
    fuzz::Seeds out;
    auto add = [&](const std::string& name, std::uint8_t flags, const fuzz::Bytes& image) {
        fuzz::Bytes raw{flags};
        raw.insert(raw.end(), image.begin(), image.end());
        out.emplace_back(name, raw);
        fuzz::Bytes tree{static_cast<std::uint8_t>(flags | 2 | 8)};
        const fuzz::Bytes body = fuzz::treeOf(image);
        tree.insert(tree.end(), body.begin(), body.end());
        out.emplace_back(name + "-tree", tree);
    };
    void* block = nullptr;
    add("zones", 0, exported(engine.IO_ExportZonesMem(0, zones, &block, false), block));
    add("zones-library", 8, exported(engine.IO_ExportZonesMem(0, zones, &block, true), block));
    add("group", 1, exported(engine.IO_ExportGroupMem(0, 0, &block, false), block));
    fuzz::resetProgram();
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    BEngine& engine = fuzz::engine();
    BProgram& program = fuzz::program();
    if (program.GetNumGroups() == 0 && program.AddGroup(-1, nullptr, false) < 0)
        __builtin_trap();
    const std::uint8_t flags = data[0];
    const bool group = flags & 1;
    fuzz::Bytes image(data + 1, data + size);
    if (flags & 2)
        image = fuzz::patchImage(image, group ? &BPatchHeaderV42::InitializeToNew_OTG : &BPatchHeaderV42::InitializeToNew_OTZ);
    else if (flags & 4)
        fuzz::repairChecks(image);
    const bool afterCare = flags & 8;
    const int result = group ? engine.IO_ImportGroupMem(0, 0, image.data(), static_cast<int>(image.size()), afterCare)
                             : engine.IO_ImportZonesMem(0, 0, image.data(), static_cast<int>(image.size()), afterCare);
    (void)result;
    for (int i = 0; i < program.GetNumZones(); ++i) {
        const BZone* zone = program.GetZone(i);
        if (zone == nullptr || zone->groupIdx < 0 || zone->groupIdx >= program.GetNumGroups())
            __builtin_trap();
    }
    fuzz::resetProgram();
    return 0;
}

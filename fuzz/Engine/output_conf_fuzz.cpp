// Output-configuration files from outside, loaded as the engine loads them (probe of the first
// bytes, patch body, configuration chunk, repairs, the slots' outputs applied again). Damage must
// end in a refused load, never in a partition, channel or effect index outside its table.
//
// Input: one byte of flags, then the data. Flags: bit 0, the data is the chunk tree and is
// stored with a new output-configuration header first; bit 1, a damaged header is made to pass
// its own checks again; bit 2, the slots' outputs are applied after the load.

#include "EngineFuzzSupport.h"

#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BOutputConfigurationFile.h"

namespace {

fuzz::ScratchFile& scratch()
{
    static fuzz::ScratchFile file(".cfg");
    return file;
}

fuzz::Seeds seeds()
{
    BEngine& engine = fuzz::engine();
    BOutputConfiguration& config = engine.GetBank()->outputConfiguration;
    fuzz::Seeds out;
    auto store = [&](const std::string& name) {
        engine.IO_StoreOutputConfiguration(scratch().name());
        const fuzz::Bytes image = fuzz::slurp(scratch().path());
        fuzz::Bytes raw{4};
        raw.insert(raw.end(), image.begin(), image.end());
        out.emplace_back(name, raw);
        fuzz::Bytes tree{1 | 4};
        const fuzz::Bytes body = fuzz::treeOf(image);
        tree.insert(tree.end(), body.begin(), body.end());
        out.emplace_back(name + "-tree", tree);
    };
    config.InitializeDefaults();
    store("defaults");
    config.InitializeMinimumStereo();
    config.partitions[0].SetName("main");
    store("stereo");
    config.InitializeDefaults();
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    BEngine& engine = fuzz::engine();
    const std::uint8_t flags = data[0];
    fuzz::Bytes image(data + 1, data + size);
    if (flags & 1)
        image = fuzz::patchImage(image, &BPatchHeaderV42::InitializeToNew_OutputConf);
    else if (flags & 2)
        fuzz::repairChecks(image);
    fuzz::program();
    (void)engine.LoadOutputConfigurationInt(scratch().write(image.data(), image.size()), (flags & 4) != 0);
    engine.GetBank()->outputConfiguration.InitializeDefaults();
    return 0;
}

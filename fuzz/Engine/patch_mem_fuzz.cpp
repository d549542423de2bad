// Host chunks from outside: a preset-item repository whose preset chunk holds a patch image. The
// container reader must refuse every damaged record without reading outside the data, and the
// patch load must refuse a damaged image or chunk tree with a result, leaving the engine running
// and its loading flags restored.
//
// Input: the chunk as the host hands it back.

#include "EngineFuzzSupport.h"

#include "Engine/BBackgroundLoader.h"
#include "Engine/BGroup.h"
#include "Engine/BProgramContainer.h"
#include "OVSound/Repository.h"

namespace {

fuzz::Bytes saved(int programIdx)
{
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)))
        std::abort();
    if (!fuzz::engine().SavePatchMem(programIdx, stream))
        std::abort();
    return fuzz::contents(stream);
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    BProgram& keys = fuzz::program();
    keys.name = "Keys";
    const int z = keys.AddZone(0, nullptr);
    if (z >= 0) {
        keys.GetZone(z)->lowKey = 40;
        keys.GetZone(z)->highKey = 80;
    }
    fuzz::engine().GetBank()->SetName("Fuzz Multi");
    out.emplace_back("multi", saved(-1));
    out.emplace_back("instrument", saved(0));
    fuzz::resetProgram();
    out.emplace_back("empty-instrument", saved(-1));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Exact size, so that a read past the data is seen.
    fuzz::Bytes chunk(data, data + size);
    OV::SOUND::Repository repository;
    const auto loaded = repository.load(chunk.data(), chunk.size());
    if (loaded != OV::SOUND::Repository::kResultOK && repository.getRootItem().getNumChildren() != 0)
        __builtin_trap();

    BEngine& engine = fuzz::engine();
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessRead, chunk.data(), chunk.size()))
        return 0;
    const bool restored = engine.LoadPatchMem(stream, false);
    if (restored && loaded != OV::SOUND::Repository::kResultOK)
        __builtin_trap();
    if (engine.loadingPatch.load() || engine.suspendCount.load() != 0 ||
        BBackgroundLoader::backgroundLoadingSuspended.load() != 0)
        __builtin_trap();
    // What one input loaded does not stay for the next.
    for (int s = 0; s < BBank::kNumSlots; ++s)
        if (BProgramContainer* slot = engine.GetBank()->GetSlot(s))
            for (std::int16_t index : slot->programList)
                if (BProgram* p = slot->GetProgram(index))
                    fuzz::releaseSamples(*p);
    engine.IO_RemoveBank();
    return 0;
}

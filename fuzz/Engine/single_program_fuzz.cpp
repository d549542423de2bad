// Single-instrument files from outside (the undo history keeps its states in them, on disk): the
// container reader and the chunk tree must refuse every damaged file with -1 and leave the
// instrument as it was; a file that loads replaces it. Either way the loading flag, the slot's
// suspension and background loading are restored.
//
// Input: the file's bytes, read back into program index 0.

#include "EngineFuzzSupport.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Repository.h"

namespace {

// The sampler's kinds come from its own factory, as the application installs it.
fuzz::Bytes saved(fuzz::ScratchFile& file)
{
    if (fuzz::engine().SaveSingleProgramSimple(0, file.name()) != 0)
        std::abort();
    return fuzz::slurp(file.path());
}

fuzz::Seeds seeds()
{
    fuzz::installItemFactory();
    fuzz::ScratchFile file(".oti");
    fuzz::Seeds out;
    BProgram& keys = fuzz::program();
    out.emplace_back("default", saved(file));
    keys.name = "Keys";
    keys.AddGroup(-1, nullptr, false);
    for (int g = 0; g < keys.GetNumGroups(); ++g) {
        const int z = keys.AddZone(g, nullptr);
        if (z < 0)
            continue;
        BZone* zone = keys.GetZone(z);
        zone->userZone = true;
        zone->lowKey = static_cast<std::int16_t>(40 + g);
        zone->highKey = 80;
    }
    out.emplace_back("keys", saved(file));
    fuzz::resetProgram();
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzz::installItemFactory();
    static fuzz::ScratchFile file(".oti");
    BEngine& engine = fuzz::engine();
    BProgram* before = &fuzz::program();
    const std::string name = before->name;
    const int zones = before->GetNumZones();

    const int result = engine.LoadSingleProgramSimple(0, file.write(data, size));
    if (result != 0 && result != -1)
        __builtin_trap();
    // A refused file changed nothing.
    if (result == -1 && (engine.GetProgram(0) != before || before->name != name || before->GetNumZones() != zones))
        __builtin_trap();
    if (engine.IsLoadingPatch() || engine.GetContainer(0)->suspendCount.load() != 0 ||
        BBackgroundLoader::backgroundLoadingSuspended.load() != 0)
        __builtin_trap();
    // What one input loaded does not stay for the next.
    if (result == 0)
        fuzz::resetProgram();
    return 0;
}

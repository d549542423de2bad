// Host chunks from outside: a preset-item repository whose preset chunk holds the chunk tree with
// the patch header in the preset's header item (or, as older chunks do, a whole patch image). The
// container reader must refuse every damaged record without reading outside the data, and the
// patch load must refuse a damaged header or chunk tree with a result, leaving the engine running
// and its loading flags restored.
//
// Input: one byte of flags, then the data. Flag bit 0 clear: the data is the chunk as the host
// hands it back. Set: the data is a chunk tree that the harness packs into a valid repository
// first (bit 1 clear: as the chunk tree with its header; set: inside a patch image), so that
// damage reaches the readers of the multi behind the checksums.

#include "EngineFuzzSupport.h"

#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Repository.h"
#include "gp/MemoryStorage.h"

namespace {

// The sampler's kinds come from its own factory, as the application installs it.
OV::SOUND::ResultType load(OV::SOUND::Repository& repository, const fuzz::Bytes& bytes)
{
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    OV::GP::Stream stream(&storage);
    return repository.load(stream);
}

const BOVSoundPreset* presetOf(const OV::SOUND::Repository& repository)
{
    return static_cast<const BOVSoundPreset*>(
        OV::SOUND::Repository::findItem<BOVSoundPreset>(repository.getRootHandle()).getItem());
}

fuzz::Bytes saved(int programIdx)
{
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)))
        std::abort();
    if (!fuzz::engine().SavePatchMem(programIdx, stream))
        std::abort();
    return fuzz::contents(stream);
}

fuzz::Bytes flagged(std::uint8_t flags, const fuzz::Bytes& data)
{
    fuzz::Bytes out{flags};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The chunk tree inside a saved chunk.
fuzz::Bytes treeOf(const fuzz::Bytes& chunk)
{
    OV::SOUND::Repository repository;
    if (!load(repository, chunk) || presetOf(repository) == nullptr)
        std::abort();
    const OV::SOUND::PresetChunk& tree = *presetOf(repository)->getPresetChunk();
    return fuzz::Bytes(tree.getBinaryChunk(), tree.getBinaryChunk() + tree.getSize());
}

// A repository whose header and checksum hold for `tree`, in either form of the preset chunk.
fuzz::Bytes wrapped(const std::uint8_t* tree, std::size_t size, bool asImage)
{
    BOVSRepository repository;
    BOVSoundPreset* preset = repository.addPreset(true);
    if (preset == nullptr)
        std::abort();
    BPatchHeaderV42 header;
    header.InitializeToNew_OTM();
    OV::GP::Stream& out = *preset->getPresetChunk()->getWriteAccess(false);
    if (asImage) {
        const fuzz::Bytes image =
            fuzz::patchImage(fuzz::Bytes(tree, tree + size), &BPatchHeaderV42::InitializeToNew_OTM);
        out.writeRaw(image.data(), image.size());
    } else if (size > 0) {
        out.writeRaw(tree, size);
    }
    preset->getPresetChunk()->releaseWriteAccess();
    if (asImage)
        std::memcpy(header.bytes, preset->getPresetChunk()->getBinaryChunk(), BPatchHeaderV42::kSize);
    else
        fuzz::engine().WritePatchData(repository, header, nullptr);
    preset->getSoundHeader()->setPatchHeader(header);
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)))
        std::abort();
    repository.save(stream);
    return fuzz::contents(stream);
}

fuzz::Seeds seeds()
{
    fuzz::installItemFactory();
    fuzz::Seeds out;
    BProgram& keys = fuzz::program();
    keys.name = "Keys";
    const int z = keys.AddZone(0, nullptr);
    if (z >= 0) {
        keys.GetZone(z)->lowKey = 40;
        keys.GetZone(z)->highKey = 80;
    }
    fuzz::engine().GetBank()->SetName("Fuzz Multi");
    const fuzz::Bytes multi = saved(-1);
    out.emplace_back("multi", flagged(0, multi));
    out.emplace_back("multi-tree", flagged(1, treeOf(multi)));
    out.emplace_back("multi-tree-image", flagged(3, treeOf(multi)));
    out.emplace_back("instrument", flagged(0, saved(0)));
    fuzz::resetProgram();
    out.emplace_back("empty-instrument", flagged(0, saved(-1)));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    fuzz::installItemFactory();
    // Exact size, so that a read past the data is seen.
    fuzz::Bytes chunk =
        (data[0] & 1) != 0 ? wrapped(data + 1, size - 1, (data[0] & 2) != 0) : fuzz::Bytes(data + 1, data + size);
    OV::SOUND::Repository repository;
    const bool loaded = static_cast<bool>(load(repository, chunk));

    BEngine& engine = fuzz::engine();
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessRead, chunk.data(), chunk.size()))
        return 0;
    // A host recalls into an engine that has its dialogs object.
    static BEngineDialogs dialogs;
    engine.engineDialogs = &dialogs;
    const bool restored = engine.LoadPatchMem(stream, false);
    engine.engineDialogs = nullptr;
    if (restored && (!loaded || presetOf(repository) == nullptr))
        __builtin_trap();
    if (engine.IsLoadingPatch() || engine.suspendCount.load() != 0 ||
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

// Snapshot files from outside: IO_LoadSnapshotMetaData and IO_LoadSnapshot on any bytes. Both
// must refuse every damage with their result, never read outside the file nor allocate what the
// file cannot hold; a snapshot load that fails leaves the instrument's snapshot state as it was.
//
// Input: one byte of flags, then the data. Flag bit 0 clear: the data is the file. Set: the data
// is a chunk tree (metadata, snapshot, file-name table) that the harness packs into a valid
// snapshot container first, so that the container's own checks pass and the chunk readers get it.

#include "EngineFuzzSupport.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BSnapshot.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/Support/BPoolNew.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"

namespace {

// A snapshot container around `tree`, completed as the snapshot writer completes it.
fuzz::Bytes container(const std::uint8_t* tree, std::size_t size)
{
    const OV::SOUND::SoundInfo2 info;
    return fuzz::presetContainer(tree, size, false, &BPatchHeaderV42::InitializeToNew_OQSN, &info);
}

// The instrument's snapshot state as its chunk; what a failed load must leave.
fuzz::Bytes snapshotState()
{
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)))
        std::abort();
    SER::WriteContext context(&fuzz::engine(), BFileName(), 0, 0, 0);
    context.setSnapshot(true);
    SER::CHUNKED::Write(stream, fuzz::program().snapshot, context);
    context.StoreFNTable(stream);
    return fuzz::contents(stream);
}

fuzz::ScratchFile& scratch()
{
    static fuzz::ScratchFile file(".oqsn");
    return file;
}

fuzz::Seeds seeds()
{
    fuzz::installItemFactory();
    fuzz::Seeds out;
    auto add = [&](const std::string& name, std::uint8_t flags, const fuzz::Bytes& data) {
        fuzz::Bytes b{flags};
        b.insert(b.end(), data.begin(), data.end());
        out.emplace_back(name, b);
    };
    BProgram& keys = fuzz::program();
    keys.name = "Keys";
    for (int i = 0; i < 2; ++i)
        keys.groups.push_back(BPoolNew<BGroup>());
    keys.GetGroup(1)->effects.Create(0);
    keys.scriptPars[0].persistentVariables = {BString("value")};
    // Packing needs the instrument on disk; any file stands for it.
    fuzz::ScratchFile instrument(".oti");
    static const std::uint8_t kSaved[] = {'s', 'a', 'v', 'e', 'd'};
    keys.instrumentFileName = instrument.write(kSaved, sizeof kSaved);

    BOVSRepository repository;
    if (!fuzz::engine().IO_PackSnapshotChunk(0, repository, "Seed"))
        std::abort();
    add("snapshot", 0, fuzz::saved(repository));
    const OV::SOUND::PresetChunk& chunk = *repository.getPreset()->getPresetChunk();
    add("snapshot-tree", 1, fuzz::Bytes(chunk.getBinaryChunk(), chunk.getBinaryChunk() + chunk.getSize()));
    fuzz::resetProgram();
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    fuzz::installItemFactory();
    const fuzz::Bytes file =
        (data[0] & 1) != 0 ? container(data + 1, size - 1) : fuzz::Bytes(data + 1, data + size);
    const BFileName& name = scratch().write(file.data(), file.size());

    BSnapshotMetaData metaData;
    fuzz::engine().IO_LoadSnapshotMetaData(name, metaData);

    // Two groups, so that a snapshot reaches past what an instrument has and stops short of it.
    BProgram& program = fuzz::program();
    if (program.GetNumGroups() < 2)
        program.groups.push_back(BPoolNew<BGroup>());
    program.snapshot.setSnapshotName("Before");
    const fuzz::Bytes before = snapshotState();
    const int result = fuzz::engine().IO_LoadSnapshot(name, 0);
    if (result != 0 && result != -1)
        __builtin_trap();
    if (result != 0 && (snapshotState() != before || program.snapshot.getSnapshotName() != "Before"))
        __builtin_trap();
    fuzz::resetProgram();
    return 0;
}

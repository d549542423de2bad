// A host project's multi recalled from any bytes (LoadPatchMem), as the host hands its chunk
// back. The recall must refuse what it cannot read with false and an empty multi, keep the multi
// when the user cancels the missing-sample dialog, and always end with the engine running, its
// loading flags restored and the sample pool free to clear samples again.
//
// Input: one byte of flags, then the chunk. Bit 0: silent (no progress dialog). Bit 1: the
// missing-sample dialog cancels. Bit 2: the chunk is a chunk tree that the harness first packs
// into a repository with a header that fits it, so that damage reaches the multi's readers.

#include "EngineFuzzSupport.h"

#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/PresetChunk.h"
#include "gp/MemoryStream.h"

namespace {

class HostDialogs : public BEngineDialogs {
public:
    int CheckMissingSamples(const BFileName&, BMissingSamples&) override { return answer; }
    int answer = kMissingGoOn;
};

HostDialogs& dialogs()
{
    static HostDialogs made;
    return made;
}

int occupiedSlots(BEngine& engine)
{
    int n = 0;
    for (int s = 0; s < BBank::kNumSlots; ++s)
        if (const BProgramContainer* slot = engine.GetBank()->GetSlot(s))
            n += slot->kind != BProgramContainer::kEmpty ? 1 : 0;
    return n;
}

fuzz::Bytes saved()
{
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)))
        std::abort();
    if (!fuzz::engine().SavePatchMem(-1, stream))
        std::abort();
    return fuzz::contents(stream);
}

// A repository whose header and checksums fit the chunk tree.
fuzz::Bytes wrapped(const std::uint8_t* tree, std::size_t size)
{
    return fuzz::presetContainer(tree, size, true, &BPatchHeaderV42::InitializeToNew_OTM);
}

fuzz::Bytes flagged(std::uint8_t flags, const fuzz::Bytes& data)
{
    fuzz::Bytes out{flags};
    out.insert(out.end(), data.begin(), data.end());
    return out;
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
        keys.GetZone(z)->userZone = true;
    }
    fuzz::engine().GetBank()->SetName("Fuzz Multi");
    const fuzz::Bytes multi = saved();
    out.emplace_back("multi", flagged(0, multi));
    out.emplace_back("multi-silent", flagged(1, multi));
    out.emplace_back("multi-cancelled", flagged(2, multi));
    fuzz::resetProgram();
    out.emplace_back("empty-multi", flagged(0, saved()));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    fuzz::installItemFactory();
    const std::uint8_t flags = data[0];
    // Exact size, so that a read past the data is seen.
    fuzz::Bytes chunk = (flags & 4) != 0 ? wrapped(data + 1, size - 1) : fuzz::Bytes(data + 1, data + size);

    BEngine& engine = fuzz::engine();
    engine.engineDialogs = &dialogs();
    dialogs().answer = (flags & 2) != 0 ? BEngineDialogs::kMissingCancel : BEngineDialogs::kMissingGoOn;
    // A multi of one instrument that a cancelled recall must keep.
    fuzz::program();
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessRead, chunk.data(), chunk.size()))
        return 0;
    const bool recalled = engine.LoadPatchMem(stream, (flags & 1) != 0);
    engine.engineDialogs = nullptr;

    if (!recalled && occupiedSlots(engine) != 0)
        __builtin_trap();
    if (engine.IsLoadingPatch() || engine.suspendCount.load() != 0 ||
        BBackgroundLoader::backgroundLoadingSuspended.load() != 0 || BSamplePool::preventClearSamples != 0)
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

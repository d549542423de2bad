// Container patch bodies from outside (header version 4): the file's item tree, the copy of the
// patch header in its preset and the preset chunk. The reader must refuse every damage with a
// result code, never read outside the file nor allocate what the file cannot hold; a file that it
// accepts carries a header whose hash holds and a chunk tree whose checksum matches.
//
// Input: one byte of flags, then the data. Flag bit 0 clear: the data is the file. Set: the data
// is a chunk tree that the harness packs into a valid container first (bit 1: below the
// application item), so that the reader's own checks pass and the whole tree is read back.

#include "EngineFuzzSupport.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BinPatchData.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"

namespace {

// A container around `tree` as the container writer completes it.
fuzz::Bytes container(const std::uint8_t* tree, std::size_t size, bool belowApplicationItem)
{
    OV::SOUND::SoundInfo2 info;
    info.m_strName = "Fuzz";
    return fuzz::presetContainer(tree, size, belowApplicationItem, &BPatchHeaderV42::InitializeToNew_OTI, &info);
}

// The file the reader opens; one per process.
const std::string& scratchFile()
{
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("container_patch_fuzz_" + std::to_string(getpid()) + ".oti"))
                                        .string();
    static const fuzz::RemoveAtExit removal(path);
    return path;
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
    fuzz::Bytes tree;
    for (int i = 0; i < 2000; ++i)
        tree.push_back(static_cast<std::uint8_t>((i / 40) % 2 == 0 ? i / 40 : i * 37));
    add("instrument", 0, container(tree.data(), tree.size(), false));
    add("instrument-tree", 1, tree);
    add("multi-tree", 3, tree);
    // The host chunk of a multi is a container body too.
    BProgram& keys = fuzz::program();
    keys.name = "Keys";
    fuzz::engine().GetBank()->SetName("Fuzz Multi");
    OV::GP::MemoryStream stream;
    if (!stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)) ||
        !fuzz::engine().SavePatchMem(-1, stream))
        std::abort();
    add("multi", 0, fuzz::contents(stream));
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
    const bool packed = (data[0] & 1) != 0;
    const fuzz::Bytes file =
        packed ? container(data + 1, size - 1, (data[0] & 2) != 0) : fuzz::Bytes(data + 1, data + size);
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out)
            return 0;
    }
    OV::SOUND::SoundInfo2 info;
    SER::T43BinPatchData reader(&fuzz::engine(), fuzz::posixName(scratchFile()), &info);
    const int result = reader.getErrorCode();
    if (result < SER::eSerSuccess || result > SER::eSerOtherException)
        __builtin_trap();
    if (packed && !reader.isValid())
        __builtin_trap();
    if (!reader.isValid())
        return 0;
    const BPatchHeaderV42& header = reader.getHeader();
    if (!header.CheckHashSum() || header.GetRequiredVersion() > BPatchHeaderV42::GetCurAppVersion())
        __builtin_trap();
    // The whole chunk tree reads, and its checksum is the header's.
    OV::GP::Stream& stream = *reader.getBinaryStream();
    std::uint32_t crc = 0;
    std::size_t total = 0;
    std::uint8_t buffer[4096];
    for (;;) {
        const std::size_t got = stream.getStorage()->read(buffer, sizeof buffer);
        if (got == 0)
            break;
        crc = crc32_fast(buffer, got, crc);
        total += got;
    }
    if (crc != header.GetBodyChecksum())
        __builtin_trap();
    if (packed && (total != size - 1 || info.m_strName != "Fuzz"))
        __builtin_trap();
    return 0;
}

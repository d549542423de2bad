// Sound info of patch files from outside: OVS::readSoundInfo of any bytes, as a plain patch file
// and as the patch content of a container file; whatever reads is rewritten and read again. The
// readers must refuse every damaged repository or container without reading outside the data.
//
// Input: one byte of flags, then the data. Flag bit 0 clear: the data is the whole file. Set:
// the data is the patch content, which the harness wraps into a container with a sample beside it.

#include "FuzzSupport.h"

#include "Core/BPatchHeaderV42.h"
#include "Engine/Serialization/OVSSoundInfo.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Repository.h"
#include "OVSound/SoundInfo2.h"
#include "SoundConverter/SoundInfo.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileContainerWriter.h"
#include "gp/FileName.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Source = OV::GP::FileContainerWriter::tContentSourceRef;

void installFactory()
{
    OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
}

// `role` tells the seed writer's file from the one the inputs are written to.
std::string scratchPath(const std::string& role = "")
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tessora-fuzz-" + std::to_string(::getpid()) +
           "-patch-sound-info" + role + ".oti";
}

// A patch repository as the sampler stores one: the sound preset (below an application item for
// the multi layout) with its header copy, sound info and chunk.
fuzz::Bytes patchImage(bool multiLayout, std::uint16_t libraryField, std::uint32_t libraryFlags)
{
    installFactory();
    OV::SOUND::Repository repository;
    OV::SOUND::Item* parent = repository.getRootItem();
    if (multiLayout)
        parent = parent->appendChildItem(117, OV::SOUND::Item::kDomainOVSD);
    auto* preset = static_cast<BOVSoundPreset*>(parent->appendChildItem(BOVSoundPreset::kItemID, BOVSoundPreset::kDomainID));
    if (preset == nullptr)
        std::abort();
    BPatchHeaderV42 header;
    header.InitializeToNew_OTI();
    header.SetLibraryField(libraryField);
    header.SetLibraryFlags(libraryFlags);
    header.CalcHashSum();
    preset->getSoundHeader()->setPatchHeader(header);
    OV::SOUND::SoundInfo2 info;
    info.m_strName = "Seed";
    info.m_strAuthor = "Writer";
    info.m_collBankPath = {"Tessora", "Keys", "Soft"};
    info.m_collModes = {"Soft"};
    info.m_mapProperties = {{"key", "value"}};
    preset->setSoundInfo(info);
    preset->getPresetChunk()->getWriteAccess(false)->writeRaw("chunk", 5);
    preset->getPresetChunk()->releaseWriteAccess();
    OV::GP::MemoryStream image;
    if (!image.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(4096), 1.5f) || !repository.save(image))
        std::abort();
    const auto* bytes = image.getMemoryStorage().getData();
    return fuzz::Bytes(bytes, bytes + image.getMemoryStorage().getPos64());
}

// The file `path` as a container holding `content` as its patch content, beside a sample.
void writeContainer(const std::string& path, const std::uint8_t* content, std::size_t size)
{
    std::filesystem::remove(path);
    OV::GP::FileContainerStorage storage;
    if (!storage.open(boost::filesystem::path(path), "", OV::GP::IStorage::eAccessWrite))
        std::abort();
    static const char sample[] = "RIFF sample bytes";
    const std::vector<Source> sources = {Source("sample.wav", sample, sizeof sample),
                                         Source("patch.oti", content, size)};
    (void)OV::GP::FileContainerWriter(storage).appendContentList(sources, false, true);
    storage.close();
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

fuzz::Bytes flagged(std::uint8_t flags, const fuzz::Bytes& data)
{
    fuzz::Bytes out{flags};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

fuzz::Seeds makeSeeds()
{
    const fuzz::Bytes instrument = patchImage(false, 1234, 0);
    const fuzz::Bytes multi = patchImage(true, 1234, BPatchHeaderV42::kFlagFingerprint);
    const std::string path = scratchPath("-seed");
    writeContainer(path, instrument.data(), instrument.size());
    const std::string container = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    std::filesystem::remove(path);
    return {
        {"instrument", flagged(0, instrument)},
        {"multi", flagged(0, multi)},
        {"wrapped_instrument", flagged(1, instrument)},
        {"wrapped_multi", flagged(1, multi)},
        {"container", flagged(0, fuzz::bytesOf(container))},
    };
}

} // namespace

TESSORA_FUZZ_SEEDS(makeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    installFactory();
    // Removed when the process ends.
    static const struct Scratch {
        std::string path = scratchPath();
        ~Scratch() { std::filesystem::remove(path); }
    } scratch;
    const std::string& path = scratch.path;
    if (data[0] & 1)
        writeContainer(path, data + 1, size - 1);
    else
        writeFile(path, data + 1, size - 1);

    const OV::GP::FileName file{boost::filesystem::path(path)};
    OV::SND::SoundInfo info;
    if (OVS::readSoundInfo(file, info)) {
        info.m_strComment = "rewritten";
        if (OVS::writeSoundInfo(file, info)) {
            OV::SND::SoundInfo again;
            (void)OVS::readSoundInfo(file, again);
        }
    }
    return 0;
}

// Patches to and from memory: the multi (or one instrument) as a preset-item repository for the
// host's chunks, and the load of a patch file image held in memory.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/InvokeInGuiThread.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Repository.h"
#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The item that holds the presets this system stores, under the repository's root.
constexpr std::uint32_t kSoundItemId = 117;
// Paths relative to the content folder: a restored chunk finds library samples wherever the
// library is installed.
constexpr int kPathModeContent = 3;
constexpr std::size_t kBodyInitialSize = 65536;
constexpr float kBodyGrowth = 1.5f;

constexpr const char* kLibrariesMissing =
    "Loading instruments has failed, as their libraries\rare not installed on this computer.";

// Shown on the GUI thread; the load does not wait for the user. Without the GUI queue (no
// editor) the message is shown at once.
void QueueMessage(const std::string& text)
{
    if (!InvokeInGuiThread::push([text] { ShowMessage(text); }, false))
        ShowMessage(text);
}

int InstrumentCount(const BBank& bank)
{
    int count = 0;
    for (int s = 0; s < BBank::kNumSlots; ++s) {
        const BProgramContainer* slot = bank.GetSlot(s);
        if (slot != nullptr && slot->kind != BProgramContainer::kEmpty)
            count += static_cast<int>(slot->programList.size());
    }
    return count;
}

// The bank chunk (limited to one instrument for programIdx >= 0) with its file-name table, packed
// as a patch file image into the preset's chunk. False when the chunk tree cannot be written.
bool FillPreset(BEngine& engine, int programIdx, bool skipVolatile, BOVSoundPreset& preset)
{
    BBank& bank = *engine.GetBank();
    BPatchHeaderV42 header;
    if (programIdx < 0)
        header.InitializeToNew_OTM();
    else
        header.InitializeToNew_OTI();
    std::uint16_t libraryField = 0;
    std::uint32_t libraryFlags = 0;
    engine.FindLibraryInstrument(programIdx < 0 ? -1 : programIdx / BEngine::kProgramsPerSlot, libraryField,
                                 libraryFlags);
    header.SetLibraryField(libraryField);
    header.SetLibraryFlags(libraryFlags);
    header.SetInstrumentCount(static_cast<std::uint16_t>(programIdx < 0 ? InstrumentCount(bank) : 1));
    header.SetRequiredVersion(BPatchHeaderV42::kRequiredReaderVersion);
    header.CalcHashSum();

    std::uint32_t libraryId1 = 0;
    std::uint32_t libraryId2 = 0;
    BPatchHeaderV42::LibraryIds(libraryField, libraryFlags, libraryId1, libraryId2);
    OV::GP::MemoryStream body;
    if (!body.init(OV::GP::IStorage::eAccessReadWrite, kBodyInitialSize, kBodyGrowth))
        return false;
    try {
        SER::WriteContext context(&engine, BFileName(), libraryId1, libraryId2, kPathModeContent);
        context.singleProgram = programIdx < 0 ? -1 : programIdx;
        // No sample of this program lives only in memory yet; the answer has nothing to steer.
        (void)skipVolatile;
        SER::CHUNKED::Write(body, bank, context);
        context.StoreFNTable(body);
    } catch (const std::exception&) {
        return false;
    }

    BFileMem image;
    if (image.OpenMem(nullptr, 0, true) != 0)
        return false;
    const bool packed = engine.WritePatchData(image, header, body, &bank.soundInfo);
    // Readers that want the patch's facts without its body find the header as written in the
    // header item.
    if (BOVSoundHeader* copy = preset.getSoundHeader())
        copy->setPatchHeader(header);
    const int size = image.GetLenBytes();
    const void* bytes = image.GetInternalBuffer();
    if (!packed || size <= 0 || bytes == nullptr) {
        image.Close();
        return false;
    }
    OV::SOUND::PresetChunk* chunk = preset.getPresetChunk();
    OV::GP::Stream* out = chunk != nullptr ? chunk->getWriteAccess(false) : nullptr;
    if (out == nullptr) {
        image.Close();
        return false;
    }
    out->writeRaw(bytes, static_cast<std::size_t>(size));
    const bool written = out->getStorage() != nullptr && !out->getStorage()->hasError();
    chunk->releaseWriteAccess();
    image.Close();
    return written;
}

std::unique_ptr<BOVSoundPreset> MakePreset()
{
    auto preset = std::make_unique<BOVSoundPreset>();
    preset->setUseCompression(true);
    return preset;
}

// The sampler's preset of a loaded repository: the first one, breadth first.
const BOVSoundPreset* FindPreset(const OV::SOUND::Repository& repository)
{
    const OV::SOUND::HItem found = OV::SOUND::Repository::findItem<BOVSoundPreset>(repository.getRootHandle());
    return static_cast<const BOVSoundPreset*>(found.getItem());
}

class AfterCare {
public:
    explicit AfterCare(BEngine& engine) : m_engine(engine) {}
    ~AfterCare() { m_engine.LoadPatchAfterCare(-1, false, -1, true); }
    AfterCare(const AfterCare&) = delete;
    AfterCare& operator=(const AfterCare&) = delete;

private:
    BEngine& m_engine;
};

// A load always starts with the mixer as the user sees it: unmuted single instruments, and the
// silenced marks follow the solo switches of the occupied slots.
void ResetSlotMutes(BBank& bank)
{
    bool anySolo = false;
    for (int s = 0; s < BBank::kNumSlots; ++s) {
        const BProgramContainer* slot = bank.GetSlot(s);
        if (slot == nullptr || slot->kind == BProgramContainer::kEmpty)
            continue;
        if (slot->kind == BProgramContainer::kSingle)
            bank.slotFlags[s].mute = 0;
        anySolo = anySolo || bank.slotFlags[s].solo != 0;
    }
    for (int s = 0; s < BBank::kNumSlots; ++s) {
        const BProgramContainer* slot = bank.GetSlot(s);
        if (slot == nullptr || slot->kind == BProgramContainer::kEmpty)
            continue;
        BBank::SlotFlags& flags = bank.slotFlags[s];
        flags.effectiveMute = anySolo ? (flags.solo == 0 ? 1 : 0) : (flags.mute != 0 && flags.solo == 0 ? 1 : 0);
    }
}

} // namespace

bool BEngine::NeedSkipVolatileSamples(int programIdx)
{
    (void)programIdx;
    return false;
}

bool BEngine::SavePatchMem(int programIdx, OV::GP::Stream& stream)
{
    if (bank == nullptr || (programIdx >= 0 && GetProgram(programIdx) == nullptr))
        return false;
    const bool skipVolatile = NeedSkipVolatileSamples(programIdx);
    OV::SOUND::Repository repository;
    OV::SOUND::Item* sounds = repository.getRootItem()->appendChildItem(kSoundItemId, OV::SOUND::Item::kDomainOVSD);
    std::unique_ptr<BOVSoundPreset> preset = MakePreset();
    if (sounds == nullptr || !FillPreset(*this, programIdx, skipVolatile, *preset))
        return false;
    preset->setSoundInfo(programIdx < 0 ? bank->soundInfo : GetProgram(programIdx)->soundInfo);
    if (sounds->appendChild(std::move(preset)) == nullptr)
        return false;
    return static_cast<bool>(repository.save(stream));
}

bool BEngine::IO_PackSnapshotChunk(int programIdx, OV::SOUND::Repository& repository, std::string& name)
{
    BProgram* program = programIdx >= 0 ? GetProgram(programIdx) : nullptr;
    if (bank == nullptr || program == nullptr)
        return false;
    std::unique_ptr<BOVSoundPreset> preset = MakePreset();
    if (!FillPreset(*this, programIdx, NeedSkipVolatileSamples(programIdx), *preset))
        return false;
    preset->setSoundInfo(program->soundInfo);
    name = program->name;
    OV::SOUND::Item* sounds = repository.getRootItem()->appendChildItem(kSoundItemId, OV::SOUND::Item::kDomainOVSD);
    return sounds != nullptr && sounds->appendChild(std::move(preset)) != nullptr;
}

bool BEngine::LoadPatchMem(OV::GP::Stream& stream, bool flag)
{
    (void)flag;
    OV::SOUND::Repository repository;
    if (!repository.load(stream))
        return false;
    const BOVSoundPreset* preset = FindPreset(repository);
    if (preset == nullptr || preset->getPresetChunk() == nullptr)
        return false;
    const OV::SOUND::PresetChunk& chunk = *preset->getPresetChunk();
    if (chunk.getSize() == 0 || chunk.getBinaryChunk() == nullptr || chunk.getSize() > 0x7FFFFFFFu)
        return false;
    return LoadPatchImage(chunk.getBinaryChunk(), static_cast<int>(chunk.getSize())) == SER::eSerSuccess;
}

void BEngine::LoadPatchMemInt(const void* data, int bytes)
{
    if (engineDialogs == nullptr)
        return;
    LoadPatchImage(data, bytes);
}

int BEngine::LoadPatchImage(const void* data, int bytes)
{
    if (bank == nullptr || data == nullptr || bytes <= 0)
        return SER::eSerNoPatchData;
    PatchLoadingScope loading(*this);
    BBackgroundLoader::AutoSuspendBGL backgroundLoading;
    {
        // Replacements found for an earlier load do not carry over to this one.
        std::lock_guard lock(missingSamplesMutex);
        m_missingSamples.clear();
    }
    // The multi is read in place: nothing may play it meanwhile.
    AutoSuspend suspend(this, -1);
    AfterCare afterCare(*this);
    ResetSlotMutes(*bank);

    void* image = const_cast<void*>(data);
    if (BCheckPatchHeader::CheckPreV2(image, bytes))
        return SER::eSerUnknownVersion;
    if (BCheckPatchHeader::GetHeaderVersionPreOVS(image, bytes) != BCheckPatchHeader::kGenCurrent) {
        // The text format of version 2 needs its patch parser, which this program does not have
        // yet: such an image is not read.
        return SER::eSerUnknownVersion;
    }

    int code = SER::eSerSuccess;
    std::string text;
    {
        // OpenMem copies the bytes; the caller keeps its block.
        BFileMem file;
        if (file.OpenMem(image, bytes, false) != 0)
            return SER::eSerReadFailure;
        BPatchHeaderV42 header;
        OV::GP::MemoryStream body;
        code = ExtractPatchData(file, header, body, &bank->soundInfo);
        file.Close();
        if (code == SER::eSerSuccess) {
            try {
                std::uint32_t libraryId1 = 0;
                std::uint32_t libraryId2 = 0;
                header.LibraryIds(libraryId1, libraryId2);
                SER::ReadContext context(this, BFileName(), libraryId1, libraryId2, header.GetWriterVersion());
                context.findAndLoadFNTable(body);
                if (!checkMissingSamples(context))
                    code = SER::eSerUserAbort;
                else
                    SER::CHUNKED::Read(body, *bank, context);
            } catch (const SER::BSerError& error) {
                code = error.code();
                text = error.what();
            } catch (const std::exception&) {
                code = SER::eSerOtherException;
            }
        }
    }

    if (code >= SER::eSerNoPatchData) {
        if (!text.empty())
            QueueMessage(text);
        else if (code == 9)
            QueueMessage(kLibrariesMissing);
    }
    return code;
}

int BEngine::loadOVSPreset(const BFileName& fileName)
{
    std::vector<unsigned char> bytes;
    {
        BFile file;
        if (file.Open(fileName, false, false, 0) != BFile::kOk || !file.IsOpen())
            return 2;
        const std::int64_t length = file.GetLength();
        // Patches are read whole: one beyond 2 GiB is no patch.
        if (length <= 0 || length > INT_MAX) {
            file.Close();
            return 2;
        }
        bytes.resize(static_cast<std::size_t>(length));
        const int got = file.Read(bytes.data(), static_cast<unsigned>(length));
        file.Close();
        if (got != length)
            return 2;
    }
    OV::GP::MemoryStorage storage;
    if (!storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()))
        return 2;
    OV::GP::Stream stream(&storage);
    OV::SOUND::Repository repository;
    if (!repository.load(stream))
        return 2;
    const BOVSoundPreset* preset = FindPreset(repository);
    if (preset == nullptr || preset->getPresetChunk() == nullptr || preset->getPresetChunk()->getSize() == 0 ||
        preset->getPresetChunk()->getSize() > 0x7FFFFFFFu)
        return 2;
    const OV::SOUND::PresetChunk& chunk = *preset->getPresetChunk();
    const int code = LoadPatchImage(chunk.getBinaryChunk(), static_cast<int>(chunk.getSize()));
    if (code == SER::eSerSuccess)
        return 0;
    return code == SER::eSerUserAbort ? 1 : 2;
}

void BEngine::InitFormManager(BFormManager* manager)
{
    formManager = manager;
    LoadDeferredPatch();
}

void BEngine::LoadDeferredPatch()
{
    if (engineDialogs == nullptr || deferredPatch.empty())
        return;
    std::vector<unsigned char> patch;
    patch.swap(deferredPatch);
    LoadPatchMemInt(patch.data(), static_cast<int>(patch.size()));
}

// Patches to and from memory: the multi (or one instrument) as a container body for the host's
// chunks, and the load of a container body or of a patch file image held in memory.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/InvokeInGuiThread.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SerQGLCallback.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/StoredForms/BT2PatchParser.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/Repository.h"
#include "OVSound/SoundInfo2.h"
#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"

#include "BPresetChunkWrite.h"
#include "V1Patch/ReadPatchImagePreV2.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Paths relative to the content folder: a restored chunk finds library samples wherever the
// library is installed.
constexpr int kPathModeContent = 3;

constexpr const char* kLibrariesMissing =
    "Loading instruments has failed, as their libraries\rare not installed on this computer.";
constexpr const char* kProjectNeedsNewerVersion =
    "This project was generated using a newer version of the application.\nPlease upgrade your copy to recall "
    "the project.";
constexpr const char* kProjectNotRecalled = "The project could not be recalled for unknown reasons.";
// The container's answer for a stream that holds nothing to recall: the multi goes silently.
constexpr std::uint32_t kContainerNothingToRecall = 5;
// The progress kind of a whole multi.
constexpr int kProgressMulti = 6;
// The repository type of a repository that refers to another file.
constexpr unsigned kRepositoryReference = 2;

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

// The bank chunk (limited to one instrument for programIdx >= 0) with its file-name table,
// written straight into the chunk of the repository's preset, whose header item then takes the
// completed header. False when the chunk tree cannot be written.
bool FillPreset(BEngine& engine, int programIdx, bool skipVolatile, BOVSRepository& repository,
                const OV::SOUND::SoundInfo2& soundInfo)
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

    BOVSoundPreset* preset = repository.getPreset();
    std::uint32_t libraryId1 = 0;
    std::uint32_t libraryId2 = 0;
    BPatchHeaderV42::LibraryIds(libraryField, libraryFlags, libraryId1, libraryId2);
    const bool written =
        WriteIntoPresetChunk(preset != nullptr ? preset->getPresetChunk() : nullptr, [&](OV::GP::Stream& out) {
            SER::WriteContext context(&engine, BFileName(), libraryId1, libraryId2, kPathModeContent);
            context.singleProgram = programIdx < 0 ? -1 : programIdx;
            // No sample of this program lives only in memory yet; the answer has nothing to steer.
            (void)skipVolatile;
            SER::CHUNKED::Write(out, bank, context);
            context.StoreFNTable(out);
        });
    return written && engine.WritePatchData(repository, header, &soundInfo);
}

// A preset chunk that holds a whole patch file image (header and compressed chunk tree) instead
// of the chunk tree itself, as host chunks were written before.
bool HoldsPatchImage(const OV::SOUND::PresetChunk& chunk)
{
    const std::uint8_t* data = chunk.getBinaryChunk();
    if (data == nullptr || chunk.getSize() < BPatchHeaderV42::kSize)
        return false;
    BPatchHeaderV42 header;
    std::memcpy(header.bytes, data, BPatchHeaderV42::kSize);
    if (header.IsByteSwapped())
        header.SwapByteOrder();
    return header.IsMagicAndVersionValid() && header.GetSecondMagic() == BPatchHeaderV42::kSecondMagic;
}

// A multi image of the version-2 text format replaces the multi (one whose header the reader
// refuses leaves it as it is); the reader's result as a serialisation code.
int ReadTextPatchImage(BEngine& engine, const void* image, int bytes)
{
    BT2PatchParser reader(&engine);
    int result = reader.ProbeHeaderMem(image, bytes, BT2PatchParser::kModeMulti);
    if (result == BT2PatchParser::kOk) {
        engine.IO_RemoveBank();
        result = reader.ReadPatchFromMemory(image, bytes, nullptr, BT2PatchParser::kModeMulti, -1, -1);
    }
    switch (result) {
    case BT2PatchParser::kOk:
        return SER::eSerSuccess;
    case BT2PatchParser::kCannotOpen:
        return SER::eSerNoPatchData;
    case BT2PatchParser::kWrongFileType:
        return SER::eSerWrongFileType;
    case BT2PatchParser::kNeedsNewerApplication:
        return SER::eSerNewerApplicationNeeded;
    case BT2PatchParser::kWriterTooOld:
        return SER::eSerUnknownVersion;
    default:
        return SER::eSerFileCorrupt;
    }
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

// Keeps the sample pool from freeing samples that no zone holds while the multi is replaced, so
// that the recalled zones find them again.
class PreventClearSamples {
public:
    PreventClearSamples() { BSamplePool::PreventClearSamples(true); }
    ~PreventClearSamples() { BSamplePool::PreventClearSamples(false); }
    PreventClearSamples(const PreventClearSamples&) = delete;
    PreventClearSamples& operator=(const PreventClearSamples&) = delete;
};

} // namespace

bool BEngine::SavePatchMem(int programIdx, OV::GP::Stream& stream)
{
    if (bank == nullptr || (programIdx >= 0 && GetProgram(programIdx) == nullptr))
        return false;
    const bool skipVolatile = NeedSkipVolatileSamples(programIdx);
    BOVSRepository repository;
    if (repository.addPreset(true) == nullptr)
        return false;
    const OV::SOUND::SoundInfo2& soundInfo = programIdx < 0 ? bank->soundInfo : GetProgram(programIdx)->soundInfo;
    if (!FillPreset(*this, programIdx, skipVolatile, repository, soundInfo))
        return false;
    return static_cast<bool>(repository.save(stream));
}

bool BEngine::LoadPatchMem(OV::GP::Stream& stream, bool silent)
{
    if (engineDialogs == nullptr || bank == nullptr)
        return false;
    PatchLoadingScope loading(*this);
    BBackgroundLoader::AutoSuspendBGL backgroundLoading;
    {
        // Replacements found for an earlier load do not carry over to this one.
        std::lock_guard lock(missingSamplesMutex);
        m_missingSamples.clear();
    }
    // The multi is read in place: nothing may play it meanwhile. The guards end in the reverse
    // order: after-care, the pool's prevent-clear request, the repository, the suspension.
    AutoSuspend suspend(this, -1);
    BOVSRepository repository;
    PreventClearSamples keepSamples;
    AfterCare afterCare(*this);
    LoadPatchPreCare(-1, false);

    const OV::SOUND::ResultType loaded = repository.load(stream);
    if (!loaded) {
        // Removed first: the removal runs what the GUI thread has queued when it is that thread.
        IO_RemoveBank();
        if (loaded.getValue() != kContainerNothingToRecall)
            QueueMessage(kProjectNotRecalled);
        return false;
    }

    std::string text;
    bool declined = false;
    int code = SER::eSerSuccess;
    const BOVSoundPreset* preset = repository.getPreset();
    const OV::SOUND::PresetChunk* chunk = preset != nullptr ? preset->getPresetChunk() : nullptr;
    if (chunk != nullptr && HoldsPatchImage(*chunk)) {
        // Older host chunks hold a whole patch file image.
        code = chunk->getSize() > static_cast<std::uint64_t>(INT_MAX)
                   ? SER::eSerReadFailure
                   : ReadPatchBody(chunk->getBinaryChunk(), static_cast<int>(chunk->getSize()), nullptr, silent, text,
                                   declined);
    } else {
        code = ReadPatchBody(nullptr, 0, &repository, silent, text, declined);
    }
    // A cancelled missing-sample dialog reads nothing and keeps what the multi holds.
    if (declined || code == SER::eSerSuccess)
        return true;
    IO_RemoveBank();
    if (code != SER::eSerUserAbort) {
        if (!text.empty())
            QueueMessage(text);
        else if (code == SER::eSerUnknownVersion || code == SER::eSerNewerApplicationNeeded)
            QueueMessage(kProjectNeedsNewerVersion);
        else
            QueueMessage(kProjectNotRecalled);
    }
    return false;
}

int BEngine::ReadPatchBody(const void* data, int bytes, BOVSRepository* container, bool silent, std::string& text,
                           bool& declined)
{
    declined = false;
    void* image = const_cast<void*>(data);
    if (container == nullptr) {
        if (image == nullptr || bytes <= 0)
            return SER::eSerNoPatchData;
        if (BCheckPatchHeader::CheckPreV2(image, bytes))
            return ReadPatchImagePreV2(*this, image, bytes, silent);
        const int generation = BCheckPatchHeader::GetHeaderVersionPreOVS(image, bytes);
        if (generation == BCheckPatchHeader::kGenV2)
            return ReadTextPatchImage(*this, image, bytes);
        if (generation != BCheckPatchHeader::kGenCurrent)
            return SER::eSerUnknownVersion;
    }

    int code = SER::eSerSuccess;
    try {
        BPatchHeaderV42 header;
        OV::GP::MemoryStream body;
        OV::GP::Stream* tree = nullptr;
        BFileName referencePath;
        const BOVSoundPreset* preset = container != nullptr ? container->getPreset() : nullptr;
        if (container != nullptr) {
            OV::SOUND::PresetChunk* chunk = preset != nullptr ? preset->getPresetChunk() : nullptr;
            if (chunk == nullptr)
                throw SER::BSerError(SER::eSerReadFailure, "could not read");
            // A reference to another file: its samples are found from that file's folder.
            OV::GP::FileName referenced;
            if (container->getRepositoryType() == kRepositoryReference && container->getReferencedRepository(referenced))
                referencePath = BFileName(referenced).GetPathOnly();
            code = ExtractPatchData(*container, header, nullptr);
            if (code == SER::eSerSuccess) {
                tree = chunk->getReadAccess(true);
                if (tree == nullptr)
                    throw SER::BSerError(SER::eSerReadFailure, "could not read");
            }
        } else {
            // OpenMem copies the bytes; the caller keeps its block.
            BFileMem file;
            if (file.OpenMem(image, bytes, false) != 0)
                return SER::eSerReadFailure;
            code = ExtractPatchData(file, header, body, &bank->soundInfo);
            file.Close();
            tree = &body;
        }
        if (code != SER::eSerSuccess)
            return code;

        std::uint32_t libraryId1 = 0;
        std::uint32_t libraryId2 = 0;
        header.LibraryIds(libraryId1, libraryId2);
        SER::ReadContext context(this, referencePath, libraryId1, libraryId2, header.GetWriterVersion());
        context.findAndLoadFNTable(*tree);
        if (!checkMissingSamples(context)) {
            declined = true;
            return SER::eSerSuccess;
        }
        auto read = [&] { SER::CHUNKED::Read(*tree, *bank, context); };
        if (!silent && engineDialogs != nullptr && GetShowProgressDialog() &&
            engineDialogs->GetShowProgressDialogForProduct()) {
            AutoDisableTimerEvents timers(this, true);
            SER::SerQGLJob job;
            job.progressType = kProgressMulti;
            job.context = &context;
            job.read = read;
            engineDialogs->QGLProgress(&SerQGLCallback, &job, "Progress");
            context.SetProgressDialog(nullptr);
            // The progress path reports its code alone.
            if (job.result != SER::eSerSuccess)
                return job.result;
        } else {
            read();
        }
        if (preset != nullptr) {
            if (const OV::SOUND::SoundInfo2* info = preset->getSoundInfo())
                bank->soundInfo = *info;
        }
    } catch (const SER::BSerError& error) {
        code = error.code();
        text = error.what();
    } catch (const std::exception&) {
        code = SER::eSerOtherException;
    }
    return code;
}

void BEngine::LoadPatchMemInt(const void* data, int bytes)
{
    if (engineDialogs == nullptr)
        return;
    LoadPatchImage(data, bytes);
}

int BEngine::LoadPatchImage(const void* data, int bytes)
{
    if (data == nullptr || bytes <= 0)
        return SER::eSerNoPatchData;
    return LoadPatchBody(data, bytes, nullptr);
}

int BEngine::LoadPatchImage(BOVSRepository& repository)
{
    const BOVSoundPreset* preset = repository.getPreset();
    const OV::SOUND::PresetChunk* chunk = preset != nullptr ? preset->getPresetChunk() : nullptr;
    if (chunk == nullptr)
        return SER::eSerNoPatchData;
    if (!HoldsPatchImage(*chunk))
        return LoadPatchBody(nullptr, 0, &repository);
    if (chunk->getSize() > static_cast<std::uint64_t>(INT_MAX))
        return SER::eSerNoPatchData;
    return LoadPatchImage(chunk->getBinaryChunk(), static_cast<int>(chunk->getSize()));
}

int BEngine::LoadPatchBody(const void* data, int bytes, BOVSRepository* container)
{
    if (bank == nullptr)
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

    std::string text;
    bool declined = false;
    // Read directly: an error keeps its own text for the message.
    int code = ReadPatchBody(data, bytes, container, true, text, declined);
    if (declined)
        code = SER::eSerUserAbort;

    if (code >= SER::eSerNoPatchData) {
        if (!text.empty())
            QueueMessage(text);
        else if (code == 9)
            QueueMessage(kLibrariesMissing);
    }
    return code;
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

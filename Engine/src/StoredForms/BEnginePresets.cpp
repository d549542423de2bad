// The preset commands: a preset file is an item container whose preset holds the patch header
// of a module preset and the chunk tree of one preset chunk with its file-name table. Saving
// replaces the file whole (a failed save leaves the old one); a failed load puts the target
// back as it was.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BMessage.h"
#include "Core/BPatchHeaderV42.h"
#include "Database/DbImport.h"
#include "Engine/Model/BBank.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BinPatchData.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/StoredForms/BPreset.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"
#include "gp/IStorage.h"
#include "gp/Message.h"
#include "gp/Stream.h"

#include "BPresetChunkWrite.h"

#include <exception>
#include <memory>

namespace {

constexpr const char* kCouldNotSave = "could not save preset";
constexpr const char* kNotAllowedHere = "This preset is not allowed here!";
constexpr const char* kCouldNotRead = "Could not read preset";

constexpr int kLastLocation = BEngine::kPresetSnapshot;

void Show(const char* text, BMessage::eIcon icon)
{
    BMessage().Show(BString(text), icon, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

// Save mode 1 stores paths relative to the preset file whatever was asked (its samples lie
// beside it); the other modes with samples store them as they are.
int PathModeFor(int saveMode, bool absolutePaths)
{
    if (saveMode == 1)
        return 1;
    if (saveMode != 0)
        return 0;
    return absolutePaths ? 0 : 1;
}

// The preset chunk and its file-name table into the repository's preset; false when either
// cannot be written.
bool WritePresetChunk(BOVSRepository& repository, Preset& preset, SER::WriteContext& context)
{
    return WriteIntoPresetChunk(repository.getPreset()->getPresetChunk(), [&](OV::GP::Stream& out) {
        try {
            SER::CHUNKED::Write(out, preset, context);
            context.StoreFNTable(out);
        } catch (const std::exception&) {
            // The object body's own after-write runs only on success: nothing may stay pointed at
            // copies made for this save.
            preset.postWrite();
            throw;
        }
    });
}

} // namespace

int BEngine::IO_SavePreset(const BFileName& file, int programIdx, int groupIdx, int index, int busNumber,
                           int location, const BFileName& samplesFolder, int saveMode, bool absolutePaths,
                           bool compressed, const OV::SOUND::SoundInfo2& soundInfo)
{
    (void)samplesFolder; // the samples go beside the preset file
    if (location < 0 || location > kLastLocation)
        return -1;
    std::unique_ptr<Preset> preset =
        Preset::presetFactory(this, location, programIdx, groupIdx, index, busNumber, saveMode != 0, compressed);
    if (!preset)
        return -1;
    if (!preset->checkPreConditionsForSave())
        return 0;

    BOVSRepository repository;
    if (repository.addPreset(true) == nullptr)
        return -1;
    BPatchHeaderV42 header;
    header.InitializeToNew_OTP();
    SER::WriteContext context(this, file.GetPathOnly(), 0, 0, PathModeFor(saveMode, absolutePaths));
    if (!WritePresetChunk(repository, *preset, context))
        return -1;

    // The repository's save replaces the file whole: a failure leaves the old file as it was.
    if (WritePatchData(repository, header, &soundInfo) && repository.save(file.ToGPFileName())) {
        DbImport::import(file, false);
        return 0;
    }
    Show(kCouldNotSave, BMessage::eIconInformation);
    return 0;
}

int BEngine::IO_LoadPreset(const BFileName& file, int programIdx, int groupIdx, int index, int busNumber,
                           int location)
{
    if (location < 0 || location > kLastLocation || bank == nullptr || !BFile::PathExists(file))
        return -1;
    const bool multiLevel = programIdx >= Preset::kMultiLevelProgramBase;
    PatchLoadingScope loading(*this);
    AutoSuspend suspend(this, multiLevel ? -1 : AutoSuspend::SlotForProgram(programIdx));
    AutoDisableTimerEvents timers(this, true);
    if (multiLevel)
        bank->busFXSelection = ((programIdx - Preset::kMultiLevelProgramBase) * 256) | index;

    const int headerVersion = BCheckPatchHeader::GetHeaderVersion(file);
    if (headerVersion != BCheckPatchHeader::kGenCurrent && headerVersion != BCheckPatchHeader::kGenItemContainer) {
        // The presets of the text formats need the text readers, which this program lacks.
        return -1;
    }
    std::unique_ptr<SER::BinPatchData> data = SER::BinPatchData::getPatchData(headerVersion, this, file, nullptr);
    if (!data || !data->isValid()) {
        if (!multiLevel)
            UpdateScripts(programIdx, false);
        return -1;
    }
    const BPatchHeaderV42& header = data->getHeader();
    if (header.GetFileType() != BPatchHeaderV42::kTypeModulePreset)
        return -1;
    std::unique_ptr<Preset> preset =
        Preset::presetFactory(this, location, programIdx, groupIdx, index, busNumber, false, false);
    auto* impl = dynamic_cast<PresetImpl*>(preset.get());
    if (impl == nullptr)
        return -1;

    bool kept = false;
    try {
        std::uint32_t libraryId1 = 0;
        std::uint32_t libraryId2 = 0;
        header.LibraryIds(libraryId1, libraryId2);
        SER::ReadContext context(this, file.GetPathOnly(), libraryId1, libraryId2, header.GetWriterVersion());
        OV::GP::Stream& stream = *data->getBinaryStream();
        context.findAndLoadFNTable(stream);
        context.currentSlot = multiLevel ? -1 : programIdx / kProgramsPerSlot;
        context.currentProgramIndex = programIdx;
        // The read may stop anywhere after it began to change the target.
        kept = impl->keepTargetState();
        SER::CHUNKED::Read(stream, *preset, context);
    } catch (const SER::BWrongValue&) {
        if (kept)
            impl->restoreTargetState();
        Show(kNotAllowedHere, BMessage::eIconCritical);
        return -1;
    } catch (const std::exception&) {
        if (kept)
            impl->restoreTargetState();
        Show(kCouldNotRead, BMessage::eIconCritical);
        return -1;
    }
    if (!multiLevel) {
        IO_SetChangedMark(programIdx, true, true);
        UpdateScripts(programIdx, false);
    }
    return 0;
}

// Snapshot files: saving, loading, reading their metadata and deleting them; the snapshot the
// host keeps as its preset (packing it, loading one handed back) and the controller pages the
// host is told about.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BMessage.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BSnapshot.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BinPatchData.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"
#include "abFramework/InterfaceBase.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"

#include "BPresetChunkWrite.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// Highest program index accepted, inclusive: 8191 passes the checks below and 8192 is turned away.
constexpr int kMaxProgramIdx = 8191;
constexpr int kHeaderGenContainer = 4;
constexpr std::uint16_t kFileTypeSnapshot = 7;
// Paths relative to the library's content folder (absolute without one).
constexpr int kPathModeContent = 3;
constexpr std::uint32_t kDeviceTypeInstrument = 1;
constexpr unsigned kHostControllerPages = 17;
constexpr std::size_t kPagesInitialBytes = 512;
constexpr int kPurgeAll = 3;

constexpr const char* kFactoryLibraryName = "Tessora Factory Library";
constexpr const char* kDefaultLibraryName = "Tessora";
constexpr const char* kOQSN = "OQSN";

constexpr const char* kSaveFailed = "could not save snapshot";
constexpr const char* kRefused = "This snapshot could not be loaded!";
constexpr const char* kUnreadable = "Could not read snapshot";

void Show(const char* text, BMessage::eIcon icon)
{
    BMessage(BString("")).Show(BString(text), icon, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

// The snapshot name a file gives: its name without folder and extension, in display form.
std::string NameOf(const BFileName& file)
{
    // The folder goes first, then the extension, so "Pads/Warm.ext" is reduced to "Warm" before it
    // is formatted for display.
    return file.GetFileNameWithoutPath().GetFileNameWithoutExtension().FormatNiceUC(false, BFileName::kStylePosix);
}

// Library name and instrument name as a snapshot's load categories hold them.
std::string LibraryCategory(const BSnapshot& snapshot)
{
    // The factory library is filed under the default name. Packing and the comparison in
    // loadOVSPreset both go through here; if only one of them did, a factory snapshot would not
    // match its own instrument.
    std::string name = snapshot.getLibraryName();
    if (name == kFactoryLibraryName)
        name = kDefaultLibraryName;
    return name;
}

// The instrument's snapshot state as a snapshot chunk with its file-name table, taken before a
// load so that a failed load can put it back. Tunings are kept as they are: the chunk holds them
// as logarithms, which do not always give back the same float.
class SnapshotBackup {
public:
    // Tunings and load flags are noted per group in index order, outside the chunk. m_valid
    // becomes true only after chunk and name table were written without a storage error, so a
    // failed or partial backup is never read back.
    SnapshotBackup(BEngine& engine, BProgram& program) : m_engine(engine), m_program(program)
    {
        for (int g = 0; g < program.GetNumGroups(); ++g) {
            const BGroup* group = program.GetGroup(g);
            m_tunes.push_back(group->tune);
            m_mustLoad.push_back(group->mustLoadSamples);
        }
        if (!m_stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(64 * 1024)))
            return;
        try {
            SER::WriteContext context(&engine, BFileName(), 0, 0, 0);
            context.setSnapshot(true);
            SER::CHUNKED::Write(m_stream, program.snapshot, context);
            context.StoreFNTable(m_stream);
            m_valid = !m_stream.getStorage()->hasError();
        } catch (const std::exception&) {
            m_valid = false;
        }
    }

    // [control, slot suspended]
    void Restore()
    {
        // Without a complete chunk nothing is put back, the noted tunings included.
        if (!m_valid)
            return;
        try {
            // Writing left the stream at its end, so it is rewound before the table and the chunk
            // are read.
            m_stream.getStorage()->seek64(0, OV::GP::IStorage::eSeekBegin);
            // The reader gets the same empty folder and zero library ids as the writer, and the
            // running version, since this program wrote the bytes itself.
            SER::ReadContext context(&m_engine, BFileName(), 0, 0, BPatchHeaderV42::GetCurAppVersion());
            context.findAndLoadFNTable(m_stream);
            context.currentSlot = m_program.programIdx / BEngine::kProgramsPerSlot;
            context.currentProgramIndex = m_program.programIdx;
            context.setSnapshot(true);
            SER::CHUNKED::Read(m_stream, m_program.snapshot, context);
        } catch (const std::exception&) {
            // What was written here reads back; nothing more can be done for a failure.
        }
        // Has to follow the chunk read, which would otherwise overwrite the exact tunings with
        // converted ones. The second bound keeps the index inside the noted values should the
        // group count have grown.
        for (int g = 0; g < m_program.GetNumGroups() && g < static_cast<int>(m_tunes.size()); ++g) {
            BGroup* group = m_program.GetGroup(g);
            group->tune = m_tunes[static_cast<std::size_t>(g)];
            group->mustLoadSamples = m_mustLoad[static_cast<std::size_t>(g)];
        }
    }

private:
    BEngine& m_engine;
    BProgram& m_program;
    OV::GP::MemoryStream m_stream;
    std::vector<float> m_tunes;
    std::vector<bool> m_mustLoad;
    bool m_valid = false;
};

// Holds a flag owned by someone else at true for one scope and clears it on every way out,
// exceptions included. It sets false rather than the earlier value, so it does not nest: the flag
// must be tested before a mark is made.
class RunningMark {
public:
    explicit RunningMark(bool& mark) noexcept : m_mark(mark) { m_mark = true; }
    ~RunningMark() { m_mark = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    bool& m_mark;
};

// A slot whose kind is still empty counts as filled once its program list has an entry. A null
// slot holds nothing, so a true result also tells the caller that the pointer can be used.
bool SlotHoldsAnything(const BProgramContainer* slot)
{
    return slot != nullptr && (slot->kind != BProgramContainer::kEmpty || !slot->programList.empty());
}

} // namespace

// Packs into a local repository, then writes it to disk. The snapshot's path and name and the
// changed mark are touched only after both steps succeeded, so after a failure the instrument
// still shows its earlier state and the user gets a message.
int BEngine::IO_SaveSnapshot(const BFileName& file, int programIdx)
{
    const std::string name = NameOf(file);
    BOVSRepository repository;
    bool saved = IO_PackSnapshotChunk(programIdx, repository, name);
    // The repository replaces the file as a whole: a failure leaves the old one as it was.
    if (saved)
        saved = static_cast<bool>(repository.save(file.ToGPFileName()));
    BProgram* program = GetProgram(programIdx);
    if (saved && program != nullptr) {
        program->snapshot.path = file;
        program->snapshot.setSnapshotName(name);
        IO_SetChangedMark(programIdx, false, false);
        return 0;
    }
    Show(kSaveFailed, BMessage::eIconInformation);
    return 0;
}

// Fills the caller's repository and writes no file itself. False means there is no such
// instrument, its file is not on disk, or writing failed; in the last case the repository may
// already hold the new preset and should not be used.
bool BEngine::IO_PackSnapshotChunk(int programIdx, BOVSRepository& repository, const std::string& name)
{
    BBackgroundLoader::AutoSuspendBGL backgroundLoading;
    BProgram* program = programIdx >= 0 ? GetProgram(programIdx) : nullptr;
    if (program == nullptr)
        return false;
    // A snapshot names its instrument by file, and loadOVSPreset finds the instrument through that
    // name. An instrument that was never saved, or whose file is gone, therefore cannot be packed.
    BFileName instrumentFile;
    program->getFileNameFullPath(instrumentFile);
    if (instrumentFile.IsEmpty() || !BFile::PathExists(instrumentFile))
        return false;
    BSnapshot& snapshot = program->snapshot;

    // A copy: the name, bank path and device type set below go into the file and leave the records
    // of instrument and snapshot alone. A snapshot that came from a file keeps the information
    // read with it.
    OV::SOUND::SoundInfo2 soundInfo = snapshot.loadedFromFile ? snapshot.soundInfo : program->soundInfo;
    BSnapshotMetaData metaData;
    metaData.instrumentFile = instrumentFile;
    const std::string library = LibraryCategory(snapshot);
    soundInfo.setBankPathEntry(0, library);
    metaData.setLoadCategories(library, snapshot.getInstrumentName());

    BOVSoundPreset* preset = repository.addPreset(false);
    if (preset == nullptr)
        return false;
    soundInfo.m_strName = name;
    soundInfo.setDeviceTypeFlags(kDeviceTypeInstrument);

    BPatchHeaderV42 header;
    header.InitializeToNew_OQSN();
    // Flag 0x20 is set: readers take the field as the library id as it stands.
    header.SetLibraryField(static_cast<std::uint16_t>(program->libraryID & 0xFFFFu));

    // The snapshot's own controller pages win as soon as it has one group; with none, the
    // instrument's pages are stored. IO_LoadSnapshot falls back in the same way.
    preset->setControllerGroups(snapshot.controllerGroups.getNumGroups() >= 1 ? snapshot.controllerGroups
                                                                               : program->controllerGroups);
    if (snapshot.uuid)
        preset->setUuid(*snapshot.uuid);

    // The order is part of the format: metadata, snapshot, name table. IO_LoadSnapshot skips the
    // first chunk to reach the second, and IO_LoadSnapshotMetaData reads the first and skips the
    // second, so a change here needs both readers changed.
    const bool written = WriteIntoPresetChunk(preset->getPresetChunk(), [&](OV::GP::Stream& out) {
        SER::WriteContext context(this, BFileName(), program->libraryID, 0, kPathModeContent);
        context.setSnapshot(true);
        SER::CHUNKED::Write(out, metaData, context);
        SER::CHUNKED::Write(out, snapshot, context);
        context.StoreFNTable(out);
    });
    return written && WritePatchData(repository, header, &soundInfo);
}

// Everything that can be refused by looking at the file is checked before the instrument is
// touched. The snapshot is then read straight into the live instrument, with a backup to return
// to, and only after a good read are the scripts, samples, automation and host brought up to date.
// Returns 0 on success and -1 otherwise.
int BEngine::IO_LoadSnapshot(const BFileName& file, int programIdx)
{
    if (programIdx > kMaxProgramIdx || !BFile::PathExists(file))
        return -1;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return -1;
    const int slot = programIdx / kProgramsPerSlot;

    // These guards last until the method returns, so the read, a possible restore and the updates
    // all run with the slot suspended, as SnapshotBackup::Restore requires.
    BBackgroundLoader::AutoSuspendBGL backgroundLoading;
    PatchLoadingScope loading(*this);
    AutoSuspend suspend(this, slot);
    AutoDisableTimerEvents timers(this, true);

    if (BCheckPatchHeader::GetHeaderVersion(file) != kHeaderGenContainer)
        return -1;
    OV::SOUND::SoundInfo2 soundInfo;
    SER::T43BinPatchData data(this, file, &soundInfo);
    if (!data.isValid()) {
        convertResultAndShowMsg(data.getErrorCode());
        return -1;
    }
    const BPatchHeaderV42& header = data.getHeader();
    // Other file types share this container, so the header has to name a snapshot before its
    // chunks are read as one.
    if (header.GetFileType() != kFileTypeSnapshot)
        return -1;

    BSnapshot& snapshot = program->snapshot;
    // Taken after the last check and before the first read, because the read below writes directly
    // into program->snapshot and may stop half-way.
    SnapshotBackup backup(*this, *program);
    const char* failure = nullptr;
    try {
        std::uint32_t libraryId1 = 0;
        std::uint32_t libraryId2 = 0;
        header.LibraryIds(libraryId1, libraryId2);
        SER::ReadContext context(this, file.GetPathOnly(), libraryId1, libraryId2, header.GetWriterVersion());
        OV::GP::Stream& stream = *data.getBinaryStream();
        // The table was written behind the chunks but is loaded ahead of them, so that it is at
        // hand while they are read.
        context.findAndLoadFNTable(stream);
        context.currentSlot = slot;
        context.currentProgramIndex = programIdx;
        context.setSnapshot(true);
        context.skipChunk(stream, BSnapshotMetaData::kChunkId);
        SER::CHUNKED::Read(stream, snapshot, context);
    } catch (const SER::BWrongValue&) {
        // Handlers are tried in order, so the one for a refused value stands before the general
        // one and keeps its own message.
        failure = kRefused;
    } catch (const std::exception&) {
        failure = kUnreadable;
    }
    if (failure != nullptr) {
        // Put back before the message is shown, so the half-read state is already gone while the
        // user reads it.
        backup.Restore();
        Show(failure, BMessage::eIconCritical);
        return -1;
    }

    // From here on the load counts as successful. These fields are set from the file and its
    // container, apart from the snapshot chunk, and the backup does not cover them, so they must
    // not be set before the failure check.
    snapshot.path = file;
    snapshot.setSnapshotName(NameOf(file));
    snapshot.soundInfo = soundInfo;
    snapshot.loadedFromFile = true;
    // Emptied first so that pages of the previous snapshot cannot remain. The file's pages come
    // first, then the instrument's; with neither, the collection stays empty.
    snapshot.controllerGroups.reset();
    if (const OV::SOUND::ControllerGroupCollection* pages = data.getCtrlAssignments();
        pages != nullptr && !pages->empty())
        snapshot.controllerGroups = *pages;
    else if (program->controllerGroups.getNumGroups() >= 1)
        snapshot.controllerGroups = program->controllerGroups;
    // A file without an id clears the old one; otherwise the next save would write the previous
    // snapshot's id into a different snapshot.
    const OV::SOUND::ItemUuid* uuid = data.getUuid();
    snapshot.uuid = uuid != nullptr ? std::make_unique<OV::SOUND::ItemUuid>(*uuid) : nullptr;

    if (snapshot.type != 0) {
        // The scripts keep running and take the values read.
        RestartScriptAfterSnapshot(programIdx);
    } else {
        // Rebuilt with the values read, not exported from the scripts that run now.
        for (BParScript& script : program->scriptPars) {
            // Recompiling picks up the values just read. Exporting from the running scripts first
            // would replace them with the values from before the load.
            script.recompile = true;
            script.exportPersistentValues = false;
        }
        UpdateScripts(programIdx, false);
    }

    // Sends the snapshot's pages, not the instrument's, and so has to come after controllerGroups
    // was filled above.
    notifyOVSControlerPageChanged(false, true);
    IO_PurgeUpdateSamples(programIdx, true, kPurgeAll);
    UpdateAutomationEngine(slot);
    program->rebuildExtModulatorLookupTable(nullptr);
    InitializeAutomationSoftValues(programIdx, false);
    if (hostInterface != nullptr) {
        hostInterface->onParameterInfoChange(-1, OV::AB::eParameterInfoAll);
        hostInterface->onOPISlotNameChanged();
    }
    IO_SetScriptMessage(std::string());
    // Cleared at the very end, so that a mark set by one of the updates above does not remain on a
    // freshly loaded snapshot.
    IO_SetChangedMark(programIdx, false, false);
    return 0;
}

// metaData is assigned in one place, after both chunks have been passed without an exception; on
// every other path it keeps what the caller put in.
bool BEngine::IO_LoadSnapshotMetaData(const BFileName& file, BSnapshotMetaData& metaData)
{
    if (!BFile::PathExists(file))
        return false;
    if (BCheckPatchHeader::GetHeaderVersion(file) != kHeaderGenContainer)
        return true;
    OV::SOUND::SoundInfo2 soundInfo;
    SER::T43BinPatchData data(this, file, &soundInfo);
    if (!data.isValid())
        return true;
    const BPatchHeaderV42& header = data.getHeader();
    if (header.GetFileType() != kFileTypeSnapshot)
        return false;
    const char* failure = nullptr;
    try {
        std::uint32_t libraryId1 = 0;
        std::uint32_t libraryId2 = 0;
        header.LibraryIds(libraryId1, libraryId2);
        SER::ReadContext context(this, file.GetPathOnly(), libraryId1, libraryId2, header.GetWriterVersion());
        // No instrument is the target here: only the record is read, so the program index is -1
        // and the slot is just a valid number.
        context.currentSlot = 0;
        context.currentProgramIndex = -1;
        context.setSnapshot(true);
        OV::GP::Stream& stream = *data.getBinaryStream();
        context.findAndLoadFNTable(stream);
        // Read aside: a file that fails half-way leaves the caller's record as it was.
        BSnapshotMetaData read;
        SER::CHUNKED::Read(stream, read, context);
        context.skipChunk(stream, BSnapshot::kChunkId);
        metaData = read;
    } catch (const SER::BWrongValue&) {
        failure = kRefused;
    } catch (const std::exception&) {
        failure = kUnreadable;
    }
    if (failure != nullptr) {
        Show(failure, BMessage::eIconCritical);
        return false;
    }
    return true;
}

// The file goes first, then the name shown for the instrument's snapshot. An index without an
// instrument skips only the second step; the file is deleted all the same.
bool BEngine::IO_DeleteSnapshot(int programIdx, const BFileName& file)
{
    if (programIdx > kMaxProgramIdx || !BFile::PathExists(file))
        return false;
    BFile::RemoveFile(file);
    if (BProgram* program = GetProgram(programIdx))
        program->snapshot.setSnapshotName(std::string());
    return true;
}

// Takes what the host hands back, either a patch or a snapshot, told apart by the extension. A
// patch replaces the whole bank. A snapshot is applied to the instrument at program index 0 if
// that is the right one; otherwise its instrument is loaded there first.
int BEngine::loadOVSPreset(const BFileName& fileName)
{
    // Turns away a call that arrives while another is still running, for example while the
    // missing-file search is open. It must stand before RunningMark, whose destructor would clear
    // the outer call's mark.
    if (ovsPresetLoading)
        return kLoadFailed;
    RunningMark running(ovsPresetLoading);
    AutoDisableTimerEvents timers(this, formManager != nullptr);
    AutoSuspend engineSuspended(this, -1);
    AutoSuspend slotSuspended(this, 0);

    if (BFile::GetVirtExtension(fileName, 0) != kOQSN) {
        IO_RemoveBank();
        // LoadPatch gets a modifiable copy, since fileName is const.
        BFileName file = fileName;
        return LoadPatch(-1, -1, file, false, false, false, false, false, nullptr);
    }

    BSnapshotMetaData metaData;
    IO_LoadSnapshotMetaData(fileName, metaData);
    if (const BProgram* current = GetProgram(0)) {
        // Library and instrument name match what is already loaded, so the snapshot alone is
        // enough and the bank with its samples stays.
        if (metaData.checkLoadCategories(LibraryCategory(current->snapshot), current->snapshot.getInstrumentName())) {
            IO_LoadSnapshot(fileName, 0);
            return kLoadFailed;
        }
    }
    BFileName instrumentFile = metaData.instrumentFile;
    if (!instrumentFile.IsEmpty() && !BFile::PathExists(instrumentFile) && engineDialogs != nullptr) {
        // The instrument has moved: searched for like a missing sample, from its old folder.
        BMissingSamples missing;
        missing.addMissing(BMissingSampleResolveInfo(instrumentFile));
        engineDialogs->CheckMissingSamples(instrumentFile.GetPathOnly(), missing);
        const BMissingSampleResolveInfo* record = missing.getMissingInfo(instrumentFile);
        // With no hit the old path stays, the existence check below fails, and nothing is loaded.
        if (record != nullptr && !record->resolvedFileName.IsEmpty())
            instrumentFile = record->resolvedFileName;
    }
    // Tested before the bank is removed: when the instrument cannot be found, the user keeps what
    // is loaded now.
    if (!instrumentFile.IsEmpty() && BFile::PathExists(instrumentFile)) {
        IO_RemoveBank();
        if (IO_LoadPatch(0, false, instrumentFile, false) == kLoadOk)
            IO_LoadSnapshot(fileName, 0);
    }
    return kLoadFailed;
}

// Pages are sent only when exactly one slot is filled, it holds exactly one instrument and that
// one is active. In every other case, and when forceEmpty is set, the host is told that there are
// none, so it does not keep showing old pages.
void BEngine::notifyOVSControlerPageChanged(bool forceEmpty, bool useSnapshotAssignments)
{
    if (hostInterface == nullptr)
        return;
    const BProgram* program = nullptr;
    if (!forceEmpty && bank != nullptr) {
        int filled = 0;
        int onlyIdx = -1;
        for (int s = 0; s < kNumSlots; ++s) {
            if (SlotHoldsAnything(GetContainer(s))) {
                ++filled;
                onlyIdx = s;
            }
        }
        const BProgramContainer* only = onlyIdx >= 0 ? GetContainer(onlyIdx) : nullptr;
        // One filled slot means onlyIdx was set from a non-null container, so only can be used
        // without a test. With slots 0 and 3 filled, filled is 2 and no pages are sent, though
        // onlyIdx is 3.
        if (filled == 1 && only->programList.size() == 1) {
            const int programIdx = onlyIdx * kProgramsPerSlot + only->programList.front();
            if (IO_ProgramActive(programIdx))
                program = GetProgram(programIdx);
        }
    }
    if (program == nullptr) {
        // Null data with size 0 stands for no pages; the same call is made below when the pages
        // cannot be written.
        hostInterface->notifyMicroOPIHost(kHostControllerPages, nullptr, 0);
        return;
    }
    OV::GP::MemoryStream stream;
    const OV::SOUND::ControllerGroupCollection& pages =
        useSnapshotAssignments ? program->snapshot.controllerGroups : program->controllerGroups;
    if (!stream.init(OV::GP::IStorage::eAccessReadWrite, kPagesInitialBytes, 1.0f) || !pages.write(stream)) {
        hostInterface->notifyMicroOPIHost(kHostControllerPages, nullptr, 0);
        return;
    }
    // The write position is the number of bytes produced. The buffer starts at 512 bytes, so pages
    // taking 90 bytes are sent as 90, without the unused rest.
    const auto size = static_cast<unsigned long>(stream.getStorage()->getPos64());
    // The bytes belong to the local stream and are gone once this method returns.
    hostInterface->notifyMicroOPIHost(kHostControllerPages, stream.getMemoryStorage().getData(), size);
}

int BEngine::IO_GetOPIPresetProgramIdx() const
{
    if (bank == nullptr)
        return -1;
    int filled = 0;
    int found = -1;
    for (int s = 0; s < kNumSlots; ++s) {
        const BProgramContainer* slot = GetContainer(s);
        if (!SlotHoldsAnything(slot))
            continue;
        // Counted before the list size is looked at, so a slot with several instruments still
        // rules out a single preset: slot 0 with one and slot 3 with two give filled 2, and the
        // result is -1.
        ++filled;
        if (slot->programList.size() == 1)
            found = s * kProgramsPerSlot;
    }
    if (filled != 1 || found < 0 || !IO_ProgramActive(found))
        return -1;
    BFileName file;
    GetProgram(found)->getFileNameFullPath(file);
    // The file has to exist on disk, the same condition under which IO_PackSnapshotChunk agrees to
    // pack the instrument.
    return !file.IsEmpty() && BFile::PathExists(file) ? found : -1;
}

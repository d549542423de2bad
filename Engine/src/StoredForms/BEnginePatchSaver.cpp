// The patch-only saver: the overwrite question, the request's bookkeeping on the saved objects,
// the header summary, the chunk tree and the container body. The savers with samples run their
// sample steps through DoSaveSamples and DoSaveMonolith.
#include "Engine/StoredForms/BEnginePatchSaver.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BMessage.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BGroupCompleteSer.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"
#include "gp/FileName.h"
#include "gp/FileTypeManager.h"
#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/Message.h"
#include "gp/Stream.h"

#include "BPresetChunkWrite.h"
#include "SampleBytesCounter.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr const char* kOverwriteMonolithQuestion =
    "WARNING: you are about to overwrite a monolithic patch with a non-monolithic one. If doing so, you will "
    "LOSE all contained samples!\r\rReally proceed?";

// Path modes of the write context.
constexpr int kPathsAsTheyAre = 0;
constexpr int kPathsRelative = 1;
constexpr int kPathsBareName = 2;

// The header's counts are 16-bit: a larger count is stored as the largest one rather than
// wrapping to a small, misleading number.
std::uint16_t Saturated16(std::uint64_t count)
{
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint16_t>::max()));
}

// Running totals of the header's summary fields.
struct Summary {
    std::uint64_t instruments = 0;
    std::uint64_t groups = 0;
    std::uint64_t zones = 0;
    std::uint64_t sampleBytes = 0;
};

// Bytes a stored zone adds to a chunk tree at least (one without a sample, loops, slices or
// envelopes writes some 180), what a sample adds to it with its file-name entry (some 110
// without slices, made ample: running short costs a copy of the whole tree written so far, room
// not written to costs nothing), and the most zones room is made for up front.
constexpr std::size_t kLeastBytesPerZone = 160;
constexpr std::size_t kBytesPerZoneSample = 200;
constexpr std::uint64_t kZonesRoomedAtMost = 1u << 20;

// Zones and groups of one instrument. Its samples' bytes are counted while its tree is written.
void CountInstrument(const BProgram& program, Summary& summary)
{
    summary.zones += static_cast<std::uint64_t>(program.GetNumZones());
    summary.groups += static_cast<std::uint64_t>(program.GetNumGroups());
}

// The bytes of an instrument's samples, each sample counted once, as its tree counted them;
// the total is also kept in the instrument. An instrument whose tree was not written is counted
// here.
void TakeSampleBytes(BProgram& program, const SER::WriteContext& context, Summary& summary)
{
    const auto& counted = context.countedSampleBytes;
    const auto found = std::find_if(counted.begin(), counted.end(),
                                    [&](const SER::WriteContext::CountedSampleBytes& c) { return c.program == &program; });
    std::uint64_t total = 0;
    if (found != counted.end() && found->counted) {
        total = found->bytes;
    } else {
        BProgramChunk::SampleBytesCounter bytes(program.zones.size());
        for (const BZone* zone : program.zones)
            if (const BSample* sample = zone != nullptr ? zone->GetSample() : nullptr)
                bytes.add(*sample);
        total = bytes.total();
    }
    program.numBytesSamplesTotal = static_cast<double>(total);
    summary.sampleBytes += total;
}

// The instrument's own library reference and descriptive fields; the file's sound info becomes
// the instrument's.
void DescribeInstrument(const BProgram& program, BPatchHeaderV42& header, OV::SOUND::SoundInfo2& soundInfo)
{
    if (program.secondLibraryID >= 0x10000u) {
        header.SetLibraryField(static_cast<std::uint16_t>(program.secondLibraryID >> 16));
        header.SetLibraryFlags(program.loadingFlags | BPatchHeaderV42::kFlagFingerprint);
    } else {
        header.SetLibraryField(static_cast<std::uint16_t>(program.libraryID & 0xFFFFu));
        header.SetLibraryFlags(program.loadingFlags);
    }
    header.SetCategoryIcon(static_cast<std::uint32_t>(program.catIconIdx));
    header.SetAuthor(program.instrumentAuthor.c_str());
    header.SetCategories(static_cast<std::uint8_t>(program.instrumentCat1), static_cast<std::uint8_t>(program.instrumentCat2),
                         static_cast<std::uint8_t>(program.instrumentCat3));
    header.SetWebAddress(program.instrumentURL.c_str());
    soundInfo = program.soundInfo;
}

void TakeSaveSettings(SaveSettings& settings, const BEngine::PatchSaver& request)
{
    settings.savePath = request.targetFile.GetPathOnly();
    settings.origSubDir = request.sampleFolder;
    settings.saveMode = request.saveMode;
    settings.absolutePaths = request.absoluteSamplePaths;
    settings.compressedSamples = request.compressedSamples;
}

// "OvtM" and its kin, first character most significant.
constexpr std::uint32_t TypeCode(const char (&code)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

} // namespace

BEngine::PatchSaver::PatchSaver(BEngine* owner) : engine(owner) {}

BEngine::PatchSaver::~PatchSaver() = default;

bool BEngine::PatchSaver::CheckAndAskUserAbort()
{
    if (saveMode == SaveSettings::ePatchMonolith)
        return false;
    if (targetFile.IsEmpty() || !BFile::PathExists(targetFile))
        return false;
    if (!BCheckPatchHeader::CheckMonolithPreOVS(targetFile) && !BFile::FileLooksLikeGPContainer(targetFile))
        return false;
    const int answer = BMessage().Show(BString(kOverwriteMonolithQuestion), BMessage::eIconQuestion,
                                       OV::GP::Message::eTypeYesNo, OV::GP::Message::eButtonNo);
    if (answer == OV::GP::Message::eButtonYes)
        return false;
    declined = true;
    return true;
}

int BEngine::PatchSaver::DoSaveMonolith(const BFileName& patchFile, BPatchHeaderV42& header)
{
    (void)patchFile;
    (void)header;
    return 0;
}

int BEngine::PatchSaver::DoSave()
{
    BBank* multiObject = engine != nullptr ? engine->GetBank() : nullptr;
    if (multiObject == nullptr)
        return -1;
    if (CheckAndAskUserAbort())
        return 0;

    std::string name;
    if (!targetFile.IsEmpty())
        name = targetFile.GetFileNameWithoutPathAndExtensionAsString();

    BProgramContainer* container = nullptr;
    if (slot < 0) {
        multi = true;
        firstSlot = 0;
        endSlot = kNumSlots;
        // Stored precomposed; the name-changed signal fires when it has receivers.
        if (!name.empty())
            multiObject->SetName(name);
        TakeSaveSettings(multiObject->saveSettings, *this);
    } else {
        container = engine->GetContainer(slot);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            return -1;
        if (groupIndex < 0) {
            TakeSaveSettings(container->saveSettings, *this);
            container->saveSettings.hasBeenSaved = true;
            container->CalculateOrigSaveFolderForScript();
            if (instrumentIndex < 0 && container->kind == BProgramContainer::kBank) {
                bankFlag = true;
                if (!name.empty())
                    container->name = name;
            } else {
                BProgram* program = engine->GetProgram(slot * kProgramsPerSlot + std::max(instrumentIndex, 0));
                if (program == nullptr)
                    return -1;
                if (!name.empty()) {
                    program->name = name;
                    program->soundInfo.m_strName = name;
                }
                program->updateOtiAndLibraryPaths(targetFile);
            }
        } else if (container->kind == BProgramContainer::kBank && instrumentIndex < 0) {
            return -1;
        }
    }

    if (saveMode == SaveSettings::ePatchWithSamples || saveMode == SaveSettings::ePatchMonolith) {
        if (DoSaveSamples() != 0)
            return declined ? 0 : -1;
    }

    if (multi) {
        typeCode = TypeCode("OvtM");
        fileKind = BPatchHeaderV42::kTypeMulti;
    } else if (groupIndex >= 0) {
        typeCode = TypeCode("OvtG");
        fileKind = BPatchHeaderV42::kTypeGroup;
    } else if (bankFlag) {
        typeCode = TypeCode("OvtB");
        fileKind = BPatchHeaderV42::kTypeBank;
    } else {
        typeCode = TypeCode("OvtI");
        fileKind = BPatchHeaderV42::kTypeInstrument;
    }

    BFileName patchFile = targetFile;
    if (nameSuffix.Length() > 0)
        patchFile.AppendToLastSegment(nameSuffix.c_str(), true, true);
    OV::GP::FileName gpPatchFile = patchFile.ToGPFileName();
    gpPatchFile.setType(OV::GP::FileTypeManager::getAnyTypeForMacMagic(OV::GP::FileTypeMacMagic(typeCode)));

    BOVSRepository repository;
    BOVSoundPreset* preset = repository.addPreset(fileKind != BPatchHeaderV42::kTypeInstrument);
    if (preset == nullptr)
        return -1;
    OV::SOUND::SoundInfo2 soundInfo;

    BPatchHeaderV42 header;
    Summary summary;
    std::vector<BProgram*> counted; // the instruments whose samples the header counts
    BProgram* program = nullptr; // the instrument of an instrument or group file
    if (!multi)
        program = engine->GetProgram(slot * kProgramsPerSlot + std::max(instrumentIndex, 0));
    switch (fileKind) {
    case BPatchHeaderV42::kTypeMulti: {
        header.InitializeToNew_OTM();
        if (!multiObject->GetName().empty())
            soundInfo = multiObject->soundInfo;
        std::uint16_t libraryField = 0;
        std::uint32_t libraryFlags = 0;
        engine->FindLibraryInstrument(-1, libraryField, libraryFlags);
        header.SetLibraryField(libraryField);
        header.SetLibraryFlags(libraryFlags);
        for (int s = firstSlot; s < endSlot; ++s) {
            BProgramContainer* occupied = engine->GetContainer(s);
            if (occupied == nullptr || occupied->kind == BProgramContainer::kEmpty)
                continue;
            for (std::int16_t position : occupied->programList) {
                if (BProgram* instrument = occupied->GetProgram(position)) {
                    ++summary.instruments;
                    CountInstrument(*instrument, summary);
                    counted.push_back(instrument);
                }
            }
        }
        break;
    }
    case BPatchHeaderV42::kTypeBank: {
        header.InitializeToNew_OTB();
        summary.instruments = container->programList.size();
        std::uint16_t libraryField = 0;
        std::uint32_t libraryFlags = 0;
        engine->FindLibraryInstrument(slot, libraryField, libraryFlags);
        header.SetLibraryField(libraryField);
        header.SetLibraryFlags(libraryFlags);
        for (std::int16_t position : container->programList) {
            if (BProgram* instrument = container->GetProgram(position)) {
                CountInstrument(*instrument, summary);
                counted.push_back(instrument);
            }
        }
        break;
    }
    case BPatchHeaderV42::kTypeInstrument:
        if (program == nullptr)
            return -1;
        header.InitializeToNew_OTI();
        summary.instruments = 1;
        DescribeInstrument(*program, header, soundInfo);
        CountInstrument(*program, summary);
        counted.push_back(program);
        break;
    default: {
        if (program == nullptr || program->GetGroup(groupIndex) == nullptr)
            return -1;
        header.InitializeToNew_OTG();
        DescribeInstrument(*program, header, soundInfo);
        summary.groups = 1;
        for (const BZone* zone : program->zones)
            if (zone != nullptr && zone->groupIdx == groupIndex)
                ++summary.zones;
        const double bytes = program->GetNumBytesUsed(false, false, false, groupIndex);
        summary.sampleBytes = bytes > 0.0 ? static_cast<std::uint64_t>(bytes) : 0;
        break;
    }
    }
    header.SetZoneCount(Saturated16(summary.zones));
    header.SetGroupCount(Saturated16(summary.groups));
    header.SetInstrumentCount(Saturated16(summary.instruments));

    BFileName referencePath;
    if (saveMode == SaveSettings::ePatchMonolith) {
        pathMode = kPathsBareName;
        referencePath = BFileName("Samples", true);
    } else if (saveMode == SaveSettings::ePatchWithSamples || !absoluteSamplePaths) {
        pathMode = kPathsRelative;
        referencePath = targetFile.GetPathOnly();
    } else {
        pathMode = kPathsAsTheyAre;
        referencePath = sampleFolder;
    }
    sampleFolder = referencePath;

    const bool written = WriteIntoPresetChunk(preset->getPresetChunk(), [&](OV::GP::Stream& out) {
        // The chunk's memory starts at a kilobyte and doubles: room for the zones at once spares
        // a large instrument a dozen copies of what it wrote so far. Pages nothing writes to are
        // never touched.
        if (auto* memory = dynamic_cast<OV::GP::MemoryStorage*>(out.getStorage());
            memory != nullptr && summary.zones <= kZonesRoomedAtMost)
            memory->growFor(static_cast<std::size_t>(summary.zones) * (kLeastBytesPerZone + kBytesPerZoneSample));
        std::uint32_t libraryId1 = 0;
        std::uint32_t libraryId2 = 0;
        header.LibraryIds(libraryId1, libraryId2);
        SER::WriteContext context(engine, referencePath, libraryId1, libraryId2, pathMode);
        for (const BProgram* instrument : counted)
            context.countedSampleBytes.push_back({instrument});
        switch (fileKind) {
        case BPatchHeaderV42::kTypeMulti:
            SER::CHUNKED::Write(out, *multiObject, context);
            break;
        case BPatchHeaderV42::kTypeInstrument:
            preset->setControllerGroups(program->controllerGroups);
            if (program->itemUuid)
                preset->setUuid(*program->itemUuid);
            SER::CHUNKED::Write(out, *program, context);
            SER::CHUNKED::Write(out, container->saveSettings, context);
            break;
        case BPatchHeaderV42::kTypeBank:
            SER::CHUNKED::Write(out, *container, context);
            break;
        default: {
            BGroupCompleteSer group;
            group.init(program->programIdx, groupIndex);
            SER::CHUNKED::Write(out, group, context);
            break;
        }
        }
        context.StoreFNTable(out);
        for (BProgram* instrument : counted)
            TakeSampleBytes(*instrument, context, summary);
    });
    header.SetSampleBytes(summary.sampleBytes);
    if (!written || !engine->WritePatchData(repository, header, &soundInfo))
        return -1;
    // The repository writes a file beside the target and renames it over, so a failure leaves
    // the old file as it was.
    const OV::SOUND::ResultType saved = outputStream != nullptr ? repository.save(*outputStream)
                                                                : repository.save(gpPatchFile);
    if (!saved)
        return -1;

    if (saveMode == SaveSettings::ePatchMonolith)
        return DoSaveMonolith(patchFile, header) == 0 ? 0 : -1;
    return 0;
}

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
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BinPatchData.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/StoredForms/BPatchParser.h"
#include "Engine/StoredForms/BPreset.h"
#include "Engine/StoredForms/BT2PatchParser.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"
#include "gp/IStorage.h"
#include "gp/Message.h"
#include "gp/Stream.h"

#include "BPresetChunkWrite.h"

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr const char* kCouldNotSave = "could not save preset";
constexpr const char* kNotAllowedHere = "This preset is not allowed here!";
constexpr const char* kCouldNotRead = "Could not read preset";
constexpr const char* kTextPresetRefused = "this preset is not allowed here!";
constexpr const char* kV1PresetOnBus =
    "This preset has been saved with a Tessora 1 and cannot be applied to the buses. Please re-save the preset "
    "with the current version and try again!";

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

// One effect slot of a text preset's target and what it held before the read. The slot is named by
// its chain and index, never by pointer: the reader may free and create slots.
struct FXBackup {
    BParameterArraySer<BParFX, BInsertBus::kNumSlots>* insertChain = nullptr;
    decltype(BProgram::sendFXPars)* sendChain = nullptr;
    BParFX* fixed = nullptr; // a multi bus effect, which always exists
    int index = -1;
    BParFX kept;

    BParFX* slot() const noexcept
    {
        if (fixed != nullptr)
            return fixed;
        return insertChain != nullptr ? insertChain->Get(index) : sendChain != nullptr ? sendChain->Get(index) : nullptr;
    }
    BParFX* create()
    {
        if (BParFX* fx = slot())
            return fx;
        return insertChain != nullptr ? insertChain->Create(index) : sendChain != nullptr ? sendChain->Create(index) : nullptr;
    }
};

bool HoldsEffect(const BParFX* fx) noexcept
{
    return fx != nullptr && fx->effectType != BParFX::typeNone;
}

BParFX* SelectedBusFX(BBank& bank)
{
    const int partition = bank.busFXSelection >> 8;
    const int slot = bank.busFXSelection & 0xff;
    if (bank.busFXSelection < 0 || partition >= BOutputConfiguration::kMaxPartitions ||
        slot >= BOutputConfiguration::kNumFXSlots)
        return nullptr;
    return &bank.outputConfiguration.partitions[partition].fx[slot];
}

// The slots a text preset of this location may change, copied before its read; chain locations
// also reset each copied slot, so that the chain read starts from defaults.
std::vector<FXBackup> KeepTextPresetTarget(BEngine& engine, int programIdx, int groupIdx, int index, int busNumber,
                                           int location)
{
    std::vector<FXBackup> kept;
    BProgram* program = programIdx < Preset::kMultiLevelProgramBase ? engine.GetProgram(programIdx) : nullptr;
    BGroup* group = program != nullptr && groupIdx >= 0 ? program->GetGroup(groupIdx) : nullptr;
    BInsertBus* bus = program != nullptr && groupIdx < 0 ? program->GetBusByNumber(busNumber) : nullptr;
    auto* insertChain = group != nullptr ? &group->effects : bus != nullptr ? &bus->fxParams : nullptr;
    auto keep = [&kept](FXBackup backup, bool reset) {
        BParFX* fx = backup.slot();
        if (!HoldsEffect(fx))
            return;
        backup.kept = *fx;
        if (reset)
            fx->ResetParameters();
        kept.push_back(std::move(backup));
    };
    switch (location) {
    case BEngine::kPresetInsertFX:
        if (groupIdx < 0 && programIdx >= Preset::kMultiLevelProgramBase) {
            if (BBank* bank = engine.GetBank())
                keep(FXBackup{nullptr, nullptr, SelectedBusFX(*bank), -1, {}}, false);
        } else if (insertChain != nullptr && insertChain->InRange(index)) {
            keep(FXBackup{insertChain, nullptr, nullptr, index, {}}, false);
        }
        break;
    case BEngine::kPresetSendFX:
        if (program != nullptr && groupIdx < 0 && program->sendFXPars.InRange(index))
            keep(FXBackup{nullptr, &program->sendFXPars, nullptr, index, {}}, false);
        break;
    case BEngine::kPresetInsertFXChain:
        if (insertChain != nullptr)
            for (int i = 0; i < BInsertBus::kNumSlots; ++i)
                keep(FXBackup{insertChain, nullptr, nullptr, i, {}}, true);
        break;
    case BEngine::kPresetSendFXChain:
        if (program != nullptr && groupIdx < 0)
            for (int i = 0; i < BProgram::kNumSendSlots; ++i)
                keep(FXBackup{nullptr, &program->sendFXPars, nullptr, i, {}}, true);
        break;
    default:
        break;
    }
    return kept;
}

// A refused read gives the slots back what they held; a slot the read freed is made again, so
// that a refusal never loses an effect.
void RestoreTextPresetTarget(std::vector<FXBackup>& kept)
{
    for (FXBackup& backup : kept)
        if (BParFX* fx = backup.create())
            *fx = backup.kept;
}

bool TargetHoldsPanner(BEngine& engine, int programIdx, int groupIdx, int index, int busNumber, int location)
{
    if (programIdx >= Preset::kMultiLevelProgramBase)
        return false;
    BProgram* program = engine.GetProgram(programIdx);
    BGroup* group = program != nullptr && groupIdx >= 0 ? program->GetGroup(groupIdx) : nullptr;
    BInsertBus* bus = program != nullptr && groupIdx < 0 ? program->GetBusByNumber(busNumber) : nullptr;
    auto* chain = group != nullptr ? &group->effects : bus != nullptr ? &bus->fxParams : nullptr;
    if (chain == nullptr)
        return false;
    auto isPanner = [](const BParFX* fx) { return fx != nullptr && fx->effectType == BParFX::typeSurroundPanner; };
    if (location == BEngine::kPresetInsertFX)
        return isPanner(chain->Get(index));
    for (int i = 0; i < BInsertBus::kNumSlots; ++i)
        if (isPanner(chain->Get(i)))
            return true;
    return false;
}

} // namespace

// Presets of the older text formats: read by the text readers, one pass per group selected for
// editing (or one at the instrument level), each pass undone from its backups when refused.
int BEngine::LoadTextPreset(const BFileName& file, int programIdx, int groupIdx, int index, int busNumber,
                            int location)
{
    const bool multiLevel = programIdx >= Preset::kMultiLevelProgramBase;
    const bool preV2 = BCheckPatchHeader::CheckPreV2(file);
    const bool onInsertBus = busNumber >= BInsertBus::kFirstInsertBusNumber &&
                             busNumber < BInsertBus::kFirstInsertBusNumber + BInsertBus::kNumInsertBuses;
    if (preV2 && (location == kPresetInsertFX || location == kPresetInsertFXChain) && !multiLevel && groupIdx == -1 &&
        onInsertBus) {
        Show(kV1PresetOnBus, BMessage::eIconCritical);
        return -1;
    }
    const int busIndex = onInsertBus ? busNumber - BInsertBus::kFirstInsertBusNumber : -1;

    std::vector<int> passes;
    if (groupIdx == -1) {
        passes.push_back(-1);
    } else if (BProgram* program = multiLevel ? nullptr : GetProgram(programIdx)) {
        for (int g = 0; g < program->GetNumGroups(); ++g)
            if (const BGroup* group = program->GetGroup(g); group != nullptr && group->selectedForEdit)
                passes.push_back(g);
    }

    int result = 0;
    bool refused = false;
    bool panner = false;
    for (const int group : passes) {
        std::vector<FXBackup> kept = KeepTextPresetTarget(*this, programIdx, group, index, busNumber, location);
        bool passRefused = false;
        if (preV2) {
            BPatchParser reader(this);
            const bool instrumentInsert = location == kPresetInsertFX && group < 0;
            result = reader.ReadPreset(file, programIdx, group, index, instrumentInsert);
        } else {
            BT2PatchParser reader(this);
            result = reader.ReadPreset(file, programIdx, group, index, location, busIndex, busNumber);
            passRefused = reader.PresetRefused();
        }
        if ((location == kPresetInsertFX || location == kPresetInsertFXChain) &&
            TargetHoldsPanner(*this, programIdx, group, index, busNumber, location))
            panner = true;
        // A read that failed part way gives its slots back as a refused one does, so that a
        // damaged preset never leaves half an effect behind.
        if (passRefused || result != 0)
            RestoreTextPresetTarget(kept);
        refused = refused || passRefused;
    }

    BProgram* program = multiLevel ? nullptr : GetProgram(programIdx);
    if (location == kPresetMultiScript && bank != nullptr && index >= 0 && index < BBank::kNumScriptSlots) {
        if (!bank->scriptPars[index].passwordHash.empty())
            bank->scriptPars[index].sourceEditorOpen = false;
        UpdateBankScripts();
    } else if (location == kPresetScript && program != nullptr && index >= 0 && index < BProgram::kNumScriptSlots) {
        if (!program->scriptPars[index].passwordHash.empty())
            program->scriptPars[index].sourceEditorOpen = false;
        UpdateScripts(programIdx, false);
        RemoveScriptAutObjects(programIdx, index, false);
        UpdateAutomationEngine(programIdx / kProgramsPerSlot);
        program->rebuildExtModulatorLookupTable(GetJobManager());
    } else if (location == kPresetSrcMode && program != nullptr) {
        program->adaptTM3Resources();
    }
    if (refused)
        Show(kTextPresetRefused, BMessage::eIconCritical);
    if (panner)
        UpdateFXChannelConfiguration(programIdx, groupIdx);
    if (!multiLevel && result == 0) {
        IO_SetChangedMark(programIdx, true, true);
        UpdateScripts(programIdx, false);
    }
    return result;
}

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
    if (headerVersion != BCheckPatchHeader::kGenCurrent && headerVersion != BCheckPatchHeader::kGenItemContainer)
        return LoadTextPreset(file, programIdx, groupIdx, index, busNumber, location);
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

// Single-instrument files: one instrument of a slot as a container body whose preset item holds
// the instrument chunk, the slot's save settings and the file-name table, without the checks and
// sound-info handling of patch files. The undo history keeps its states in them.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFileName.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "Model/MultiProgramAccess.h"
#include "OVSound/Repository.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <cstdint>
#include <exception>
#include <memory>

namespace {

// Paths are written as they are: the file is read back by this program on this machine.
constexpr int kPathModeAsTheyAre = 0;

BOVSoundPreset* FindPreset(const OV::SOUND::Repository& repository)
{
    const OV::SOUND::HItem found = OV::SOUND::Repository::findItem<BOVSoundPreset>(repository.getRootHandle());
    return static_cast<BOVSoundPreset*>(found.getItem());
}

// Whether the chunk data starts with an instrument chunk; the stream stays where it was.
bool StartsWithInstrument(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        throw SER::BStreamBadRead();
    const std::int64_t start = storage->getPos64();
    const std::uint16_t id = stream.readU16();
    const bool readable = !storage->hasError();
    storage->seek64(start, OV::GP::IStorage::eSeekBegin);
    if (!readable)
        throw SER::BStreamBadRead();
    return id == BProgram::kChunkType;
}

// The instrument read from the file goes into the slot in place of the one there (or into the
// empty program index); the one it replaced is kept until the read is over, so a failed read
// puts it back untouched.
class ProgramExchange {
public:
    ProgramExchange(BEngine& engine, int programIdx)
        : m_engine(engine), m_programIdx(programIdx), m_slot(programIdx / BEngine::kProgramsPerSlot),
          m_position(programIdx % BEngine::kProgramsPerSlot)
    {
    }
    ~ProgramExchange()
    {
        if (!m_done)
            rollBack();
    }
    ProgramExchange(const ProgramExchange&) = delete;
    ProgramExchange& operator=(const ProgramExchange&) = delete;

    // [slot suspended] Installs an empty instrument at the program index; the instrument to read
    // into. Throws when there is no memory for it.
    BProgram& install()
    {
        BProgramContainer* container = m_engine.GetContainer(m_slot);
        BBank* bank = m_engine.GetBank();
        if (container == nullptr || bank == nullptr)
            throw SER::BWrongValue();
        m_previous = container->GetProgram(m_position);
        if (m_previous == nullptr) {
            // Nothing to keep: the bank makes and installs the instrument, and removes it again
            // when the read fails.
            if (bank->ResetProgram(m_programIdx) != BBank::Result::ok)
                throw SER::BSerError(SER::eSerOtherException, "out of memory");
            m_created = true;
        } else {
            BProgram* fresh = program_access::CreateProgram(&m_engine, m_programIdx, false);
            if (fresh == nullptr)
                throw SER::BSerError(SER::eSerOtherException, "out of memory");
            // The slot's channel count, which a new instrument of the slot would get.
            if (!container->mixBuffers.IsEmpty() && container->mixBuffers[0].numChannels > 0)
                program_access::SetProgramNumChannels(fresh, container->mixBuffers[0].numChannels);
            exchange(fresh);
        }
        BProgram* installed = container->GetProgram(m_position);
        if (installed == nullptr)
            throw SER::BWrongValue();
        return *installed;
    }

    // The read succeeded: the instrument it replaced goes.
    void commit()
    {
        m_done = true;
        if (m_previous == nullptr)
            return;
        finish(m_previous);
    }

private:
    void rollBack()
    {
        if (m_created) {
            m_engine.GetBank()->RemoveProgram(m_programIdx);
            return;
        }
        if (m_previous == nullptr)
            return;
        BProgramContainer* container = m_engine.GetContainer(m_slot);
        BProgram* fresh = container->GetProgram(m_position);
        exchange(m_previous);
        finish(fresh);
    }

    // The audio thread reads the slot's instruments every block, suspended or not.
    void exchange(BProgram* program)
    {
        BProgramContainer* container = m_engine.GetContainer(m_slot);
        const int position = m_position;
        RunSyncedJob(&m_engine, [container, position, program] { container->programs[position] = program; });
    }

    // The slot's automation lookup may still point into the instrument that leaves: it is rebuilt
    // from the one that stays before the other is destroyed.
    void finish(BProgram* leaving)
    {
        m_engine.UpdateAutomationEngine(m_slot);
        m_engine.CalculateOverallLatency();
        program_access::DestroyProgram(leaving);
    }

    BEngine& m_engine;
    const int m_programIdx;
    const int m_slot;
    const int m_position;
    BProgram* m_previous = nullptr;
    bool m_created = false;
    bool m_done = false;
};

// The load's preparation of the target slot: a replaced instrument starts unmuted, and the
// silenced marks follow the solo switches.
void ResetSlotMute(BBank& bank, int slot)
{
    const BProgramContainer* container = bank.GetSlot(slot);
    if (container == nullptr || container->kind == BProgramContainer::kEmpty)
        return;
    bank.slotFlags[slot].mute = 0;
    bank.UpdateMuteState();
}

} // namespace

int BEngine::SaveSingleProgramSimple(int programIdx, const BFileName& file) const
{
    BProgram* program = GetProgram(programIdx);
    BProgramContainer* container = program != nullptr ? GetContainer(programIdx / kProgramsPerSlot) : nullptr;
    if (container == nullptr)
        return -1;

    OV::SOUND::Repository repository;
    OV::SOUND::Item* added = repository.getRootItem()->appendChild(std::make_unique<BOVSoundPreset>());
    auto* preset = static_cast<BOVSoundPreset*>(added);
    if (preset == nullptr)
        return -1;
    preset->setUseCompression(true);

    BPatchHeaderV42 header;
    header.InitializeToNew_OTI();
    std::uint16_t libraryField = 0;
    std::uint32_t libraryFlags = 0;
    FindLibraryInstrument(-1, libraryField, libraryFlags);
    header.SetLibraryField(libraryField);
    header.SetLibraryFlags(libraryFlags);
    if (BOVSoundHeader* copy = preset->getSoundHeader())
        copy->setPatchHeader(header);

    const bool changed = program->changed.load(std::memory_order_relaxed);
    preset->setControllerGroups(program->controllerGroups);
    if (program->itemUuid)
        preset->setUuid(*program->itemUuid);

    OV::SOUND::PresetChunk* chunk = preset->getPresetChunk();
    if (chunk == nullptr)
        return -1;
    try {
        std::uint32_t libraryId1 = 0;
        std::uint32_t libraryId2 = 0;
        header.LibraryIds(libraryId1, libraryId2);
        SER::WriteContext context(this, BFileName(), libraryId1, libraryId2, kPathModeAsTheyAre);
        OV::GP::Stream* stream = chunk->getWriteAccess(false);
        if (stream == nullptr)
            throw SER::BStreamBadWrite();
        SER::CHUNKED::Write(*stream, *program, context);
        SER::CHUNKED::Write(*stream, container->saveSettings, context);
        context.StoreFNTable(*stream);
        if (stream->getStorage() == nullptr || stream->getStorage()->hasError())
            throw SER::BStreamBadWrite();
        chunk->releaseWriteAccess();
    } catch (const std::exception&) {
        return -1;
    }
    preset->setSoundInfo(program->soundInfo);
    // A file that cannot be saved is the caller's to notice: the undo buffer finds no file.
    (void)repository.save(file.ToGPFileName());
    // Writing the chunk tree may touch the mark; the instrument did not change.
    program->changed.store(changed, std::memory_order_relaxed);
    return 0;
}

int BEngine::LoadSingleProgramSimple(int programIdx, const BFileName& file)
{
    if (bank == nullptr || programIdx < 0 || programIdx >= kNumProgramIndexes)
        return -1;
    PatchLoadingScope loading(*this);
    BBackgroundLoader::AutoSuspendBGL backgroundLoading;
    const int slot = programIdx / kProgramsPerSlot;
    AutoSuspend suspend(this, slot);

    OV::SOUND::Repository repository;
    if (!repository.load(file.ToGPFileName()))
        return -1;
    const BOVSoundPreset* preset = FindPreset(repository);
    if (preset == nullptr)
        return -1;

    BPatchHeaderV42 header;
    if (const BOVSoundHeader* copy = preset->getSoundHeader())
        copy->getPatchHeader(header);
    try {
        std::uint32_t libraryId1 = 0;
        std::uint32_t libraryId2 = 0;
        header.LibraryIds(libraryId1, libraryId2);
        SER::ReadContext context(this, BFileName(), libraryId1, libraryId2, header.GetWriterVersion());
        const OV::SOUND::PresetChunk* chunk = preset->getPresetChunk();
        OV::GP::Stream* stream = chunk != nullptr ? chunk->getReadAccess(true) : nullptr;
        if (stream == nullptr)
            throw SER::BStreamBadRead();
        context.findAndLoadFNTable(*stream);

        context.currentSlot = slot;
        context.currentProgramIndex = programIdx;
        context.currentGroupIndex = -1;
        ProgramExchange exchange(*this, programIdx);
        BProgram& program = exchange.install();
        if (StartsWithInstrument(*stream) && context.findFirstProgram(*stream))
            SER::Read(*stream, program, context);

        if (const OV::SOUND::SoundInfo2* info = preset->getSoundInfo())
            program.soundInfo = *info;
        if (const OV::SOUND::ControllerGroupCollection* groups = preset->getControllerGroups())
            program.controllerGroups = *groups;
        else
            program.controllerGroups.reset();
        program.itemUuid = std::make_unique<OV::SOUND::ItemUuid>(preset->getUuid());
        exchange.commit();
    } catch (const std::exception&) {
        return -1;
    }
    // The slot's preparation, only once the load is certain: a failed one leaves the slot alone.
    ResetSlotMute(*bank, slot);
    LoadPatchAfterCare(programIdx, false, -1, true);
    return 0;
}

// The group-level preset kinds: one internal modulator, the table or curve of one modulation
// target, and the group's source mode. Each is read once for every group a load reaches, on the
// loading thread with the instrument's slot suspended.

#include "Engine/StoredForms/BPreset.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Modulation/BModTarget.h"
#include "Engine/Parameters/BParModTargetList.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "gp/Stream.h"

#include "Parameters/BSrcModeAnalysis.h"

#include <cstdint>
#include <memory>

namespace {

BParInternalMod* internalModOf(const BGroup* group, int index) noexcept
{
    return group != nullptr ? group->intMods.Get(index) : nullptr;
}

// The target list of modulator `modIdx` of the group (0..15 internal, 16..47 external), null when
// that modulator does not exist.
BParModTargetList* targetListOf(const BGroup* group, int modIdx) noexcept
{
    if (group == nullptr)
        return nullptr;
    if (modIdx >= 0 && modIdx < BGroup::kNumIntMods) {
        BParInternalMod* mod = group->intMods.Get(modIdx);
        return mod != nullptr ? &mod->targetList : nullptr;
    }
    BParExternalMod* mod = group->extMods.Get(modIdx - BGroup::kNumIntMods);
    return mod != nullptr ? &mod->targetList : nullptr;
}

void rebuildGroup(BGroup* group)
{
    if (group != nullptr)
        group->UpdateTemplates(true, false, false, true);
}

} // namespace

// ---- IntModPreset -------------------------------------------------------------------------------

struct IntModPreset::KeptTargets {
    // The modulator slot as a failed load's backup keeps it: whether it holds a modulator, then
    // the modulator's body (targets included).
    class Slot : public SER::BSerializable {
    public:
        explicit Slot(const IntModPreset& preset) noexcept : m_preset(preset) {}
        std::uint16_t getSerType() const override { return BParInternalMod::kChunkId; }
        std::uint16_t getStructVersion() const override { return 1; }
        void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override
        {
            const BParInternalMod* mod = internalModOf(m_preset.getGroup(), m_preset.getIndex());
            stream.writeBoolean(mod != nullptr);
            if (mod != nullptr)
                SER::Write(stream, *mod, context);
        }
        void doRead(OV::GP::Stream& stream, std::uint16_t, SER::ReadContext& context) override
        {
            const bool present = stream.readBoolean();
            SER::CheckReadable(stream);
            BGroup* group = m_preset.getGroup();
            const int index = m_preset.getIndex();
            if (group == nullptr)
                return;
            if (!present) {
                group->intMods.Clear(index);
                return;
            }
            BParInternalMod* mod = group->intMods.Get(index);
            if (mod == nullptr)
                mod = group->intMods.Create(index);
            if (mod == nullptr)
                throw SER::BSerError(SER::eSerOtherException, "no memory for the modulator");
            mod->ResetParameters();
            SER::Read(stream, *mod, context);
        }

    private:
        const IntModPreset& m_preset;
    };

    explicit KeptTargets(const IntModPreset& preset) noexcept : slot(preset) {}

    BParModTargetList targets;
    int group = -1; // the group whose targets these are; -1 none
    Slot slot;
};

IntModPreset::IntModPreset(BEngine* engine, int programIdx, int groupIdx, int index, int busNumber, bool saveSamples,
                           bool compressedSamples)
    : BSerializablePreset(engine, programIdx, groupIdx, index, busNumber, saveSamples, compressedSamples),
      m_kept(std::make_unique<KeptTargets>(*this))
{
}

IntModPreset::~IntModPreset() = default;

bool IntModPreset::checkPreConditionsForSave()
{
    const BParInternalMod* mod = internalModOf(getGroup(), m_index);
    return mod != nullptr && mod->targetList.HasAnyTarget();
}

SER::BSerializable* IntModPreset::getObject() const
{
    return internalModOf(getGroup(), m_index);
}

SER::BSerializable* IntModPreset::getBackupObject() const
{
    return &m_kept->slot;
}

void IntModPreset::preReadImpl(bool, std::uint8_t)
{
    BGroup* group = getGroup();
    if (group == nullptr || !BParameterArray<BParInternalMod, BGroup::kNumIntMods>::InRange(m_index))
        throw SER::BWrongValue();
    // The preset brings the modulator's settings; where it modulates stays this group's own.
    BParInternalMod* mod = group->intMods.Get(m_index);
    m_kept->group = m_groupIdx;
    if (mod != nullptr) {
        m_kept->targets = mod->targetList;
        m_kept->targets.autoNameMask = mod->targetList.autoNameMask;
        mod->ResetParameters();
        return;
    }
    m_kept->targets.ResetParameters();
    m_kept->targets.autoNameMask = BParModTargetList::kAllNamesGenerated;
    if (group->intMods.Create(m_index) == nullptr)
        throw SER::BSerError(SER::eSerOtherException, "no memory for the modulator");
}

void IntModPreset::postReadImpl()
{
    BGroup* group = getGroup();
    // Only after this group's own read: a restored backup already holds its targets.
    BParInternalMod* mod = internalModOf(group, m_index);
    if (mod != nullptr && m_kept->group == m_groupIdx) {
        mod->targetList = m_kept->targets;
        mod->targetList.autoNameMask = m_kept->targets.autoNameMask;
    }
    m_kept->group = -1;
    rebuildGroup(group);
}

// ---- TablePreset --------------------------------------------------------------------------------
// The index names the modulator (0..15 internal, 16..47 external), the bus number the entry of
// its target list, as the modulation router addresses one assignment.

namespace {

BModTarget* tableTargetOf(const Preset& preset) noexcept
{
    BParModTargetList* list = targetListOf(preset.getGroup(), preset.getIndex());
    return list != nullptr ? list->GetTarget(preset.getBusNumber()) : nullptr;
}

} // namespace

// The whole transformation state of the target, for a failed load's backup: the mode, then the
// table and the curve, each with a presence flag (a table with its anchor marks).
struct TablePreset::Backup : public SER::BSerializable {
    explicit Backup(const TablePreset& owner) noexcept : preset(owner) {}
    std::uint16_t getSerType() const override { return PresetImpl::kChunkId; }
    std::uint16_t getStructVersion() const override { return 1; }
    void doWrite(OV::GP::Stream& stream, SER::WriteContext&) const override
    {
        const BModTarget* target = tableTargetOf(preset);
        stream.writeBoolean(target != nullptr);
        if (target == nullptr)
            return;
        stream.writeBoolean(target->tableMode);
        stream.writeBoolean(target->table != nullptr);
        if (target->table != nullptr) {
            target->table->Store(stream);
            for (std::uint32_t word : target->table->setMask)
                stream.writeU32(word);
        }
        stream.writeBoolean(target->curve != nullptr);
        if (target->curve != nullptr)
            target->curve->Store(stream);
    }
    void doRead(OV::GP::Stream& stream, std::uint16_t, SER::ReadContext&) override
    {
        if (!stream.readBoolean())
            return;
        const bool tableMode = stream.readBoolean();
        const bool hasTable = stream.readBoolean();
        BModTable table;
        if (hasTable) {
            table.Retrieve(stream);
            for (std::uint32_t& word : table.setMask)
                word = stream.readU32();
        }
        const bool hasCurve = stream.readBoolean();
        BModCurve curve;
        if (hasCurve)
            curve.Retrieve(stream);
        SER::CheckReadable(stream);
        BModTarget* target = tableTargetOf(preset);
        if (target == nullptr)
            return;
        target->FreeTransformation();
        if (hasTable) {
            if (!target->CreateTable())
                throw SER::BSerError(SER::eSerOtherException, "no memory for the table");
            *target->table = table;
        }
        if (hasCurve) {
            if (!target->CreateCurve())
                throw SER::BSerError(SER::eSerOtherException, "no memory for the curve");
            *target->curve = curve;
        }
        target->tableMode = tableMode;
        target->changed = true;
    }

    const TablePreset& preset;
};

std::shared_ptr<TablePreset::Backup> TablePreset::makeBackup(TablePreset* preset)
{
    return std::make_shared<Backup>(*preset);
}

SER::BSerializable* TablePreset::getBackupObject() const
{
    return m_backup.get();
}

bool TablePreset::checkPreConditionsForSave()
{
    const BModTarget* target = tableTargetOf(*this);
    return target != nullptr && target->TransformationActive();
}

void TablePreset::doWriteImpl(OV::GP::Stream& stream, SER::WriteContext&) const
{
    const BModTarget* target = tableTargetOf(*this);
    if (target == nullptr || !target->TransformationCreated())
        throw SER::BWrongValue();
    // The kind byte (1 table, 2 curve) and the body.
    target->StoreTransformation(stream);
}

void TablePreset::doReadImpl(OV::GP::Stream& stream, SER::ReadContext&)
{
    BModTarget* target = tableTargetOf(*this);
    if (target == nullptr)
        throw SER::BWrongValue();
    // Read into a scratch transformation first: cut-off data must not leave half a table.
    const std::uint8_t kind = stream.readU8();
    if (kind == BModTarget::transformTable) {
        BModTable table;
        table.Retrieve(stream);
        SER::CheckReadable(stream);
        if (!target->InitializeTable())
            throw SER::BSerError(SER::eSerOtherException, "no memory for the table");
        *target->table = table;
    } else if (kind == BModTarget::transformCurve) {
        BModCurve curve;
        curve.Retrieve(stream);
        SER::CheckReadable(stream);
        if (!target->InitializeCurve())
            throw SER::BSerError(SER::eSerOtherException, "no memory for the curve");
        *target->curve = curve;
    } else {
        throw SER::BWrongValue();
    }
    target->changed = true;
}

void TablePreset::postReadImpl()
{
    rebuildGroup(getGroup());
}

// ---- SrcModePreset ------------------------------------------------------------------------------

SER::BSerializable* SrcModePreset::getObject() const
{
    BGroup* group = getGroup();
    return group != nullptr ? &group->srcMode : nullptr;
}

// The group's source-mode block for a failed load's backup. Reading it back remembers the mode
// it replaces, so that the after-read work of the kind follows the change the restore makes.
struct SrcModePreset::Backup : public SER::BSerializable {
    explicit Backup(SrcModePreset& owner) noexcept : preset(owner) {}
    std::uint16_t getSerType() const override { return BParSrcMode::kChunkId; }
    std::uint16_t getStructVersion() const override { return 1; }
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override
    {
        const BGroup* group = preset.getGroup();
        stream.writeBoolean(group != nullptr);
        if (group != nullptr)
            SER::Write(stream, group->srcMode, context);
    }
    void doRead(OV::GP::Stream& stream, std::uint16_t, SER::ReadContext& context) override
    {
        const bool present = stream.readBoolean();
        SER::CheckReadable(stream);
        BGroup* group = preset.getGroup();
        if (!present || group == nullptr)
            return;
        preset.m_previousPlaybackMode = group->srcMode.mode;
        context.currentGroupIndex = preset.m_groupIdx;
        SER::Read(stream, group->srcMode, context);
    }

    SrcModePreset& preset;
};

std::shared_ptr<SrcModePreset::Backup> SrcModePreset::makeBackup(SrcModePreset* preset)
{
    return std::make_shared<Backup>(*preset);
}

SER::BSerializable* SrcModePreset::getBackupObject() const
{
    return m_backup.get();
}

void SrcModePreset::preReadImpl(bool, std::uint8_t)
{
    const BGroup* group = getGroup();
    if (group == nullptr)
        throw SER::BWrongValue();
    m_previousPlaybackMode = group->srcMode.mode;
}

void SrcModePreset::doReadImpl(OV::GP::Stream& stream, SER::ReadContext& context)
{
    // The block's own corrections ask the context which group it is read into (a group whose
    // samples cannot stream does not play from disk).
    context.currentGroupIndex = m_groupIdx;
    BSerializablePreset::doReadImpl(stream, context);
}

void SrcModePreset::postReadImpl()
{
    BProgram* program = getProgram();
    BGroup* group = getGroup();
    if (program == nullptr || group == nullptr)
        return;
    // Playing from disk keeps only the heads of the samples in memory: a switch into or out of it
    // needs the samples read again, before the analyses look at their audio.
    const bool wasFromDisk = m_previousPlaybackMode == BParSrcMode::srcDFD;
    const bool isFromDisk = group->srcMode.mode == BParSrcMode::srcDFD;
    if (wasFromDisk != isFromDisk && m_engine != nullptr)
        m_engine->IO_ReloadAllSamples(m_programIdx, m_groupIdx, false, false);
    srcmode::AnalyseGroupForMode(*program, m_groupIdx, group->srcMode, nullptr);
    program->adaptTM3Resources();
    rebuildGroup(group);
}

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

#include <cstdint>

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
    BParModTargetList targets;
};

IntModPreset::IntModPreset(BEngine* engine, int programIdx, int groupIdx, int index, int busNumber, bool saveSamples,
                           bool compressedSamples)
    : BSerializablePreset(engine, programIdx, groupIdx, index, busNumber, saveSamples, compressedSamples),
      m_kept(std::make_unique<KeptTargets>())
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

void IntModPreset::preReadImpl(bool, std::uint8_t)
{
    BGroup* group = getGroup();
    if (group == nullptr || !BParameterArray<BParInternalMod, BGroup::kNumIntMods>::InRange(m_index))
        throw SER::BWrongValue();
    // The preset brings the modulator's settings; where it modulates stays this group's own.
    BParInternalMod* mod = group->intMods.Get(m_index);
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
    if (BParInternalMod* mod = internalModOf(group, m_index)) {
        mod->targetList = m_kept->targets;
        mod->targetList.autoNameMask = m_kept->targets.autoNameMask;
    }
    rebuildGroup(group);
}

// ---- TablePreset --------------------------------------------------------------------------------
// The index names the modulator (0..15 internal, 16..47 external), the bus number the entry of
// its target list, as the modulation router addresses one assignment.

bool TablePreset::checkPreConditionsForSave()
{
    const BParModTargetList* list = targetListOf(getGroup(), m_index);
    const BModTarget* target = list != nullptr ? list->GetTarget(m_busNumber) : nullptr;
    return target != nullptr && target->TransformationActive();
}

void TablePreset::doWriteImpl(OV::GP::Stream& stream, SER::WriteContext&) const
{
    const BParModTargetList* list = targetListOf(getGroup(), m_index);
    const BModTarget* target = list != nullptr ? list->GetTarget(m_busNumber) : nullptr;
    if (target == nullptr || !target->TransformationCreated())
        throw SER::BWrongValue();
    // The kind byte (1 table, 2 curve) and the body.
    target->StoreTransformation(stream);
}

void TablePreset::doReadImpl(OV::GP::Stream& stream, SER::ReadContext&)
{
    BParModTargetList* list = targetListOf(getGroup(), m_index);
    BModTarget* target = list != nullptr ? list->GetTarget(m_busNumber) : nullptr;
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

namespace {

// A loaded sample of the group's zones that `has` says lacks the data.
template <class Has>
bool groupLacks(const BProgram& program, int groupIdx, Has has) noexcept
{
    const int numZones = program.GetNumZones();
    for (int z = 0; z < numZones; ++z) {
        const BZone* zone = program.GetZone(z);
        const BSample* sample = zone != nullptr && zone->groupIdx == groupIdx ? zone->GetSample() : nullptr;
        if (sample != nullptr && sample->IsAudioLoaded() && !has(*sample))
            return true;
    }
    return false;
}

// The analysis data the new mode plays from, for the samples that lack it.
void analyseForMode(BProgram& program, int groupIdx, const BParSrcMode& src)
{
    switch (src.mode) {
    case BParSrcMode::srcToneMachine:
    case BParSrcMode::srcTimeMachine:
        if (groupLacks(program, groupIdx, [](const BSample& s) { return s.HasBaseCycles(); }))
            program.FindAllBaseCycles(groupIdx);
        break;
    case BParSrcMode::srcTimeMachine2: {
        const int variant = src.analysisGrainSize;
        if (groupLacks(program, groupIdx, [variant](const BSample& s) { return s.PitchMarksValid(variant); }))
            program.FindAllPitchMarks(groupIdx);
        break;
    }
    case BParSrcMode::srcWavetable:
        if (groupLacks(program, groupIdx, [](const BSample& s) { return s.HasWavetables(); }))
            program.ComputeWavetables(groupIdx);
        break;
    default: break;
    }
}

} // namespace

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
    analyseForMode(*program, m_groupIdx, group->srcMode);
    program->adaptTM3Resources();
    rebuildGroup(group);
}

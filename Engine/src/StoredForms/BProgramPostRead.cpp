// After an instrument chunk has been read: the engine objects are brought in line with what was
// read (zones without samples, purge state, templates, routing, automation, resource paths).
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/EngineCore/BResourceMonitor.h"
#include "Engine/Model/BZone.h"
#include "Engine/Serialization/ReadContext.h"
#include "Core/BContentResManager.h"
#include "Core/BLibrary.h"

#include <cstddef>

// A few object-model operations that the post-read step calls do not exist yet. Each such call
// goes through a generic lambda that calls the operation once it is declared and skips the step
// until then; the comment at each call says what is lost meanwhile.

namespace {

constexpr int kConvolutionType = 45;

// Zones are checked from the last to the first so that removals do not shift the ones still to
// come. Returns whether a zone was removed.
bool removeZonesWithoutSamples(BProgram& program, bool raiseIdCounter)
{
    bool removed = false;
    for (int z = program.GetNumZones() - 1; z >= 0; --z) {
        BZone* zone = program.GetZone(z);
        if (raiseIdCounter && zone->uniqueID >= program.nextZoneUniqueId)
            program.nextZoneUniqueId = zone->uniqueID + 1;
        if (zone->GetSample() == nullptr && !zone->userZone) {
            program.RemoveZone(z);
            removed = true;
        }
    }
    return removed;
}

// A group that still has a zone in memory is not purged.
void unpurgeGroupsWithLiveZones(BProgram& program)
{
    for (int z = 0; z < program.GetNumZones(); ++z) {
        const BZone* zone = program.GetZone(z);
        if (zone->purged)
            continue;
        BGroup* group = program.GetGroup(zone->groupIdx);
        if (group != nullptr && group->isGroupPurged())
            group->setGroupPurged(false);
    }
}

void refreshGroups(BProgram& program)
{
    for (int g = 0; g < program.GetNumGroups(); ++g) {
        BGroup* group = program.GetGroup(g);
        program.CheckAllBMZonesHaveSlices(g);
        group->PurgeInvalidAutomationObjects();
        // From here on, channel-count changes may rebuild the routing again.
        group->routing.routingGiven = false;
        // Without it the time-stretch budget keeps the counts that were read.
        if (group->srcMode.mode == BParSrcMode::srcTimeMachinePro)
            program.adaptTM3Resources();
        group->UpdateTemplates(false, true, false, true);
    }
}

void resolveChainIRPaths(BParameterArraySer<BParFX, 8>& chain, const BFileName& resources)
{
    for (int slot = 0; slot < 8; ++slot) {
        BParFX* fx = chain.Get(slot);
        if (fx == nullptr || fx->effectType != kConvolutionType)
            continue;
        fx->irc.CheckAndResolvePath(resources);
    }
}

void resolveConvolutionPaths(BProgram& program)
{
    const BFileName& resources = program.uiInfo.resourceBaseFile;
    resolveChainIRPaths(program.sendFXPars, resources);
    if (program.mainBus != nullptr)
        resolveChainIRPaths(program.mainBus->fxParams, resources);
    for (BInsertBus* bus : program.insertBuses)
        if (bus != nullptr)
            resolveChainIRPaths(bus->fxParams, resources);
}

// Before 160 the send effects returning to the instrument did not pass its volume yet.
void scaleSendLevelsByVolume(BProgram& program)
{
    for (int slot = 0; slot < BProgram::kNumSendSlots; ++slot) {
        BParFX* fx = program.sendFXPars.Get(slot);
        if (fx != nullptr && fx->effectType != 0 && fx->sendFXOutPartition == -1)
            fx->outputLevel *= program.volume;
    }
}

void refreshInstrumentState(BProgram& program)
{
    program.CheckActiveGroupIdx();
    program.PurgeInvalidAutomationObjects();
    program.UpdateGroupMuteState();
    program.UpdateGroupRouting();
    program.UpdateGroupMIDIChannels();
}

void rebuildEffectTemplates(BProgram& program)
{
    // The buses that feed the insert chain first, the master chain, which the sends feed, last.
    for (BInsertBus* bus : program.insertBuses)
        if (bus != nullptr)
            bus->UpdateTemplatesFX(true, false, true, -1, false);
    program.UpdateTemplatesIFX(true, false, true, -1, false);
    program.UpdateTemplatesSFX(true, false, true, -1);
    program.UpdateTemplatesMFX(true, false, true, -1);
}

void refreshSlotPartition(const SER::ReadContext& context)
{
    if (context.engine == nullptr || context.currentProgramIndex < 0)
        return;
    BBank* bank = context.engine->GetBank();
    BProgramContainer* slot = bank != nullptr ? bank->GetSlot(context.currentProgramIndex / 128) : nullptr;
    if (slot != nullptr)
        slot->ChangeOutputPartition(slot->outputPartition, true);
}

void deselectAllZones(BProgram& program, BEngine* engine)
{
    [](auto* e, BProgram& p) {
        if constexpr (requires { e->IO_UIDeselectAllZones(0, false); }) {
            if (e != nullptr) {
                e->IO_UIDeselectAllZones(p.programIdx, false);
                return;
            }
        }
        for (int z = 0; z < p.GetNumZones(); ++z)
            p.GetZone(z)->selected = false;
        p.uiInfo.masterZoneIdx = -1;
    }(engine, program);
}

void updateResourcePaths(BProgram& program)
{
    BContentResManager* resources = program.getContentResManager();
    if (resources == nullptr)
        return;
    resources->updateResourceBasePaths(program.uiInfo.resourceBaseFile, program.libraryFileName,
                                       static_cast<int>(program.libraryID));
    if (program.resourceMonitor == nullptr)
        return;
    BFileName watched;
    for (const BFileName& path : resources->getResourceBasePaths())
        if (path.GetPathType() == BFileName::kPathOrdinary) {
            watched = path;
            break;
        }
    program.resourceMonitor->updateMonitor(program.programIdx, watched);
}

} // namespace

void BProgram::postRead(std::uint16_t version, SER::ReadContext& context)
{
    if (version >= 0xA9) {
        if (!automation.Resize(static_cast<int>(automationWriteList.size())))
            throw SER::BStreamBadRead();
        for (std::size_t i = 0; i < automationWriteList.size(); ++i)
            automation[static_cast<int>(i)] = automationWriteList[i];
        automationWriteList.clear();
    }

    const bool zoneRemoved = removeZonesWithoutSamples(*this, true);
    unpurgeGroupsWithLiveZones(*this);
    refreshGroups(*this);
    resolveConvolutionPaths(*this);
    if (version < 0xA0)
        scaleSendLevelsByVolume(*this);
    refreshInstrumentState(*this);
    refreshSlotPartition(context);
    rebuildEffectTemplates(*this);
    refreshSlotPartition(context);

    if (zoneRemoved || uiInfo.masterZoneIdx >= GetNumZones())
        deselectAllZones(*this, context.engine);
    if (SER::ProgressObserver* progress = context.progressObserver())
        progress->programFinished();
    soundInfo.m_strName = name;
    if (snapshotFolderName.empty())
        if (const BLibrary* library = getLibrary(); library != nullptr && library->getStatus() == 2)
            snapshotFolderName = name;
    doneLoadingProgramInfo();
    updateResourcePaths(*this);
}

void BProgram::postReadMoldariTools()
{
    removeZonesWithoutSamples(*this, false);
    unpurgeGroupsWithLiveZones(*this);
    refreshGroups(*this);
    resolveConvolutionPaths(*this);
    refreshInstrumentState(*this);
    rebuildEffectTemplates(*this);
}

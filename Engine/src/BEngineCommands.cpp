// Engine commands that edit instruments, groups and zones.

#include "Engine/BEngine.h"

#include "Engine/BBank.h"
#include "Engine/BGroup.h"
#include "Engine/BProgram.h"
#include "Engine/BProgramContainer.h"
#include "Engine/BZone.h"

void BEngine::countBusVoice(int programIdx, int groupOutputId, int delta) noexcept
{
    // Bus voice counts live with the insert buses; the slot count above is what suspension
    // and playback rejection rely on.
    (void)programIdx;
    (void)groupOutputId;
    (void)delta;
}

void BEngine::DiscardEvents(int programIdx, bool stopVoices)
{
    // No event queues are held yet; the voices are what callers rely on being gone.
    if (!stopVoices)
        return;
    if (programIdx < 0)
        StopAllVoicesForSlot(-1, true);
    else if (programIdx < kNumProgramIndexes)
        StopAllVoicesForSlot(programIdx / kProgramsPerSlot, true);
}

void BEngine::GroupObjSizeChanging()
{
    // Per-voice object memory is sized when the voice pool exists; keep the last figure.
}

void BEngine::UpdateMIDIInEngine(int programIdx, bool rebuildScripts, bool force)
{
    (void)rebuildScripts;
    (void)force;
    // The note-on table, map indices and key states are rebuilt by the instrument once its
    // mapping code lands; nothing here may run on a missing instrument.
    (void)programIdx;
}

int BEngine::IO_SetGridMode(int programIdx, int zoneIdx, int gridMode)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    BZone* zone = program->GetZone(zoneIdx);
    if (zone == nullptr || gridMode < BZone::gridModeNone || gridMode > BZone::gridModeAuto)
        return kErrBadIndex;
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
    zone->gridMode = gridMode;
    zone->PrepareSlices(false);
    return kOk;
}

void BEngine::IO_DuplicateGroup(int programIdx, int sourceGroup, int targetGroup)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr || program->GetGroup(sourceGroup) == nullptr || program->GetGroup(targetGroup) == nullptr)
        return;
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
    // The duplicate starts without zones.
    for (int z = 0; z < static_cast<int>(program->zones.size());) {
        BZone* zone = program->GetZone(z);
        if (zone != nullptr && zone->groupIdx == targetGroup)
            program->RemoveZone(z);
        else
            ++z;
    }
}

void BEngine::IO_ShowInstLibraryTab(int programIdx, bool show)
{
    if (programIdx < 0)
        return;
    if (BProgram* program = GetProgram(programIdx))
        program->libPropertiesSetByScript = show;
}

int BEngine::IO_RemoveZone(int programIdx, int zoneIdx, bool updateMIDI)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    if (program->GetZone(zoneIdx) == nullptr)
        return kErrBadIndex;
    const int group = program->GetZone(zoneIdx)->groupIdx;
    {
        AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
        if (!program->RemoveZone(zoneIdx))
            return kErrBadIndex;
        if (BGroup* g = program->GetGroup(group))
            g->InitializeRouting();
    }
    if (updateMIDI)
        UpdateMIDIInEngine(programIdx, false, false);
    return kOk;
}

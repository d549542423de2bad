// After-care of a load: what freshly read instruments (or groups and zones read into an existing
// instrument) need before they are played and shown.
#include "Engine/EngineCore/BEngine.h"

#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"

#include <vector>

namespace {

// The zones of a group that was just read are not selected; every reference zone tells its group
// where it now sits (zones read into an instrument shift the indexes).
void FixZoneStateAfterRead(BProgram& program, int groupIndex)
{
    for (int z = 0; z < program.GetNumZones(); ++z) {
        BZone* zone = program.GetZone(z);
        if (zone == nullptr)
            continue;
        if (groupIndex >= 0 && zone->groupIdx == groupIndex)
            zone->selected = false;
        if (zone->isReferenceZone) {
            if (BGroup* group = program.GetGroup(zone->groupIdx))
                group->referenceZoneIdx = z;
        }
    }
}

} // namespace

int BEngine::LoadPatchAfterCare(int programIndex, bool isBank, int groupIndex, bool initUndo)
{
    // The undo history is not kept by this engine; initUndo has nothing to set up.
    (void)initUndo;
    const bool wholeMulti = programIndex < 0;
    const int targetSlot = wholeMulti ? -1 : programIndex / kProgramsPerSlot;
    if (targetSlot >= kNumSlots)
        return 0;
    const int firstSlot = wholeMulti ? 0 : targetSlot;
    const int lastSlot = wholeMulti ? kNumSlots - 1 : targetSlot;

    // The program indexes treated, slot by slot: every instrument of the slot for a multi or a
    // bank, else the one loaded.
    std::vector<int> treated;
    for (int slot = firstSlot; slot <= lastSlot; ++slot) {
        const BProgramContainer* container = GetContainer(slot);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        if (wholeMulti || isBank) {
            for (const std::int16_t position : container->programList)
                if (container->GetProgram(position) != nullptr)
                    treated.push_back(slot * kProgramsPerSlot + position);
        } else if (GetProgram(programIndex) != nullptr) {
            treated.push_back(programIndex);
        }
    }

    for (const int index : treated) {
        BProgram* program = GetProgram(index);
        FixZoneStateAfterRead(*program, groupIndex);
        program->AdaptModClassIDsPreT3();
    }

    // Note-on tables and map indexes, then the automation lookup of the slots concerned.
    for (const int index : treated)
        UpdateMIDIInEngine(index, isBank || wholeMulti, true);
    for (int slot = firstSlot; slot <= lastSlot; ++slot)
        UpdateAutomationEngine(slot);

    // Every instrument of the slots concerned, not only those that were loaded.
    for (int slot = firstSlot; slot <= lastSlot; ++slot) {
        const BProgramContainer* container = GetContainer(slot);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        for (const std::int16_t position : container->programList)
            if (BProgram* program = container->GetProgram(position))
                program->rebuildExtModulatorLookupTable(nullptr);
    }

    // The instruments came with their samples' headers only where loading runs in the background.
    for (const int index : treated)
        if (BProgram* program = GetProgram(index))
            BBackgroundLoader::ScheduleBackgroundLoading(this, *program);
    BBackgroundLoader::triggerBGL.signal();
    return 0;
}

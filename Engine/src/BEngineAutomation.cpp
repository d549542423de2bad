// The slot's automation lookup: which automation objects a MIDI controller or a host parameter
// drives.

#include "Engine/BAutomationObject.h"
#include "Engine/BEngine.h"
#include "Engine/BGroup.h"
#include "Engine/BProgram.h"
#include "Engine/BProgramContainer.h"

#include <mutex>

namespace {

// Files each object under its controller or host parameter number; other address modes and numbers
// past the end are left out. The lists point at the array elements themselves, so they must be
// rebuilt whenever an array moves or drops its elements.
void addToLists(BProgramContainer& container, BHeapArray<BAutomationObject>& automation) {
    for (BAutomationObject& object : automation) {
        if (object.adressMode == BAutomationObject::addrMidiCtrl) {
            if (object.adress < BProgramContainer::kNumMidiControllers)
                container.midiAutomationLists[object.adress].push_back(&object);
        } else if (object.adressMode == BAutomationObject::addrHostPar) {
            if (object.adress < BProgramContainer::kNumHostParameters)
                container.hostAutomationLists[object.adress].push_back(&object);
        }
    }
}

} // namespace

void BEngine::UpdateAutomationEngine(int slot) {
    BProgramContainer* container = GetContainer(slot);
    if (container == nullptr)
        return;
    // Held for the whole rebuild, since the lists are empty or half filled in between. The mutex
    // is recursive, so a caller may already hold it.
    std::lock_guard<std::recursive_mutex> hold(container->mutex);
    for (auto& list : container->midiAutomationLists)
        list.clear();
    for (auto& list : container->hostAutomationLists)
        list.clear();
    // The slot's own objects come first, then each program's, followed by those of its groups;
    // objects sharing a controller are listed in that order.
    addToLists(*container, container->automation);
    for (std::int16_t position : container->programList) {
        BProgram* program = container->GetProgram(position);
        if (program == nullptr)
            continue;
        addToLists(*container, program->automation);
        for (BGroup* group : program->groups)
            if (group != nullptr)
                addToLists(*container, group->automation);
    }
}

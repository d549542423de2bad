// The host-automation offset suggested for an instrument about to be loaded.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

std::uint32_t BEngine::suggestAutomationIDUnwindBaseOffset(int programIdx, bool isBank) const
{
    // An index outside the multi has no slot of its own: every slot counts as another.
    const bool inMulti = programIdx >= 0 && programIdx < BBank::kNumProgramIndices;
    const int ownSlot = inMulti ? programIdx / BBank::kProgramsPerSlot : -1;
    const int ownPosition = inMulti ? programIdx % BBank::kProgramsPerSlot : -1;
    if (!isBank) {
        // A bank shares one offset: the new instrument joins the lowest one already there.
        if (const BProgramContainer* container = GetContainer(ownSlot)) {
            int smallest = std::numeric_limits<int>::max();
            for (std::int16_t position : container->programList)
                if (const BProgram* program = container->GetProgram(position); program != nullptr && position != ownPosition)
                    smallest = std::min(smallest, static_cast<int>(program->automationOffset));
            if (smallest != std::numeric_limits<int>::max())
                return static_cast<std::uint32_t>(std::max(smallest, 0));
        }
    }
    // Otherwise past every host parameter number the other slots use.
    int largest = -1;
    for (int slot = 0; slot < BBank::kNumSlots; ++slot) {
        if (slot == ownSlot)
            continue;
        const BProgramContainer* container = GetContainer(slot);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        for (std::int16_t position : container->programList)
            if (const BProgram* program = container->GetProgram(position))
                largest = std::max(largest, program->getMaxAutomationID());
    }
    return static_cast<std::uint32_t>(std::max(0, largest + 1));
}

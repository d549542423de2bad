// Removing an instrument or a whole slot from the multi.
#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgramContainer.h"

int BEngine::IO_RemoveProgram(int programIdx)
{
    if (bank == nullptr || programIdx < 0 || programIdx >= kNumProgramIndexes)
        return kErrBadIndex;
    if (bank->GetProgram(programIdx) == nullptr)
        return kOk;
    const int slot = programIdx / kProgramsPerSlot;
    AutoSuspend suspend(this, slot);
    bank->RemoveProgram(programIdx);
    if (!bank->IsSlotInUse(slot) && bank->currentSlotIdx == slot)
        bank->currentSlotIdx = -1;
    return kOk;
}

int BEngine::IO_RemoveProgramContainer(int slot)
{
    if (bank == nullptr || slot < 0 || slot >= kNumSlots)
        return kErrBadIndex;
    AutoSuspend suspend(this, slot);
    bank->RemoveProgramContainer(slot);
    if (bank->currentSlotIdx == slot)
        bank->currentSlotIdx = -1;
    return kOk;
}

// Script slot management: which instruments a script update reaches and under which suspension.
// The system-script generator and the script compiler are not built yet; an update marks the
// system script slots for recompilation and clears the pressed keys, as a recompilation does.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

namespace {

// Slots 5..7 hold the scripts generated from the groups' start criteria and other settings.
constexpr int kFirstSystemScriptSlot = 5;

void updateInstrumentScripts(BProgram& program)
{
    // The system-script generator (write mode) regenerates these slots' texts here.
    for (int s = kFirstSystemScriptSlot; s < BProgram::kNumScriptSlots; ++s)
        program.scriptPars[s].recompile = true;
    // The compiler then rebuilds the changed slots and runs their init callbacks.
    program.keyboardUI.resetPressed();
}

// In the slot's instrument-list order.
void updateSlotScripts(BProgramContainer& slot)
{
    for (const std::int16_t position : slot.programList)
        if (BProgram* program = slot.GetProgram(position))
            updateInstrumentScripts(*program);
}

} // namespace

void BEngine::UpdateScripts(int index, bool slotFlag)
{
    if (bank == nullptr)
        return;
    if (index < 0) {
        AutoSuspend suspended(this, -1);
        for (int s = 0; s < kNumSlots; ++s)
            if (BProgramContainer* slot = GetContainer(s))
                updateSlotScripts(*slot);
        return;
    }
    if (slotFlag) {
        // A slot outside the rack is neither suspended nor resumed, and holds nothing.
        AutoSuspend suspended(this, index);
        if (BProgramContainer* slot = GetContainer(index))
            updateSlotScripts(*slot);
        return;
    }
    AutoSuspend suspended(this, index / kProgramsPerSlot);
    if (BProgram* program = GetProgram(index))
        updateInstrumentScripts(*program);
}

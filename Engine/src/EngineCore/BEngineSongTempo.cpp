// Song-tempo changes: tempo-synchronised values are converted only when templates are built, so
// a new tempo rebuilds every template that holds one. Runs on the audio thread, hence every
// rebuild is asked to work at once and without waiting for the audio side.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

namespace {

void refreshProgram(BProgram& program)
{
    if (!program.AnyNoteValuesActive(false))
        return;
    for (int g = 0; g < program.GetNumGroups(); ++g)
        if (BGroup* group = program.GetGroup(g); group != nullptr && group->AnyNoteValuesActive())
            group->UpdateTemplates(true, true, true, true);
    if (!program.AnyNoteValuesActive(true))
        return;
    if (BInsertBus* chain = program.GetMainBus())
        chain->UpdateTemplatesFX(false, true, true, -1, false);
    program.UpdateLatencyCompensation(false);
    // Only the buses some group feeds carry the instrument's signal.
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        if ((program.activeBuses & (1u << b)) != 0)
            if (BInsertBus* bus = program.GetInsertBus(b))
                bus->UpdateTemplatesFX(false, true, true, -1, false);
    program.UpdateTemplatesSFX(false, true, true, -1);
}

} // namespace

void BEngine::SongTempoChanged()
{
    songTempoChanges.fetch_add(1, std::memory_order_relaxed);
    for (int slot = 0; slot < kNumSlots; ++slot) {
        const BProgramContainer* container = GetContainer(slot);
        if (container == nullptr)
            continue;
        for (const std::int16_t position : container->programList)
            if (BProgram* program = container->GetProgram(position))
                refreshProgram(*program);
    }
    if (bank == nullptr)
        return;
    // One rebuild covers every partition of the bank.
    for (const auto& partition : bank->outputConfiguration.partitions)
        if (partition.numChannels > 0 && partition.AnyNoteValuesActive()) {
            bank->UpdateTemplates(false, true, true, -1, -1, true);
            break;
        }
}

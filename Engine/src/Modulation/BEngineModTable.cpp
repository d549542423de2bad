// The table position a modulation program read last, for the editor's display of a table.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

float BEngine::IO_GetModTableInVal(int program, int group, int mod, int target)
{
    // The voice list and the voices' modulator copies change only on the audio thread.
    float result = -1.0f;
    RunSyncedJob(jobManager.get(),
                 [this, &result, program, group, mod, target] { result = GetModTableInVal(program, group, mod, target); });
    return result;
}

float BEngine::GetModTableInVal(int program, int group, int mod, int target) const noexcept
{
    if (target < 0 || mod < 0 || mod >= BVoice::kNumModSlots)
        return -1.0f;
    for (const BVoice* v = voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v)) {
        if (!v->active || v->isPreview || v->programIdx != program || v->groupIdx != group)
            continue;
        auto* copy = dynamic_cast<BContMod*>(v->objects[mod]);
        if (copy == nullptr || copy->GetNumTargets() <= target)
            continue;
        if (const BModTargetWithParser* slot = copy->GetTarget(target))
            return slot->program.lastTableInput;
    }
    return -1.0f;
}

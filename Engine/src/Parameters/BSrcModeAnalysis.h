#pragma once
// The analysis data a group's source mode plays from, computed for the samples that lack it: a
// mode switch through its parameter and a source-mode preset both need it. [control]

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Samples/BSample.h"

#include <optional>

namespace srcmode {

// A loaded sample of the group's zones that `has` says lacks the data.
template <class Has>
bool GroupLacks(const BProgram& program, int groupIdx, Has has) noexcept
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

// The analysis `src`'s mode needs, when one of the group's zones lacks it. With `suspend` the
// program's slot is suspended while it runs, so that the audio thread does not play the group
// meanwhile; without, the caller keeps the audio thread off the group.
inline void AnalyseGroupForMode(BProgram& program, int groupIdx, const BParSrcMode& src, BEngine* suspend)
{
    int (BProgram::*analyse)(int) = nullptr;
    switch (src.mode) {
    case BParSrcMode::srcToneMachine:
    case BParSrcMode::srcTimeMachine:
        if (GroupLacks(program, groupIdx, [](const BSample& s) { return s.HasBaseCycles(); }))
            analyse = &BProgram::FindAllBaseCycles;
        break;
    case BParSrcMode::srcTimeMachine2: {
        const int variant = src.analysisGrainSize;
        if (GroupLacks(program, groupIdx, [variant](const BSample& s) { return s.PitchMarksValid(variant); }))
            analyse = &BProgram::FindAllPitchMarks;
        break;
    }
    case BParSrcMode::srcWavetable:
        if (GroupLacks(program, groupIdx, [](const BSample& s) { return s.HasWavetables(); }))
            analyse = &BProgram::ComputeWavetables;
        break;
    default: break;
    }
    if (analyse == nullptr)
        return;
    std::optional<BEngine::AutoSuspend> suspended;
    if (suspend != nullptr)
        suspended.emplace(suspend, BEngine::AutoSuspend::SlotForProgram(program.programIdx));
    (program.*analyse)(groupIdx);
}

} // namespace srcmode

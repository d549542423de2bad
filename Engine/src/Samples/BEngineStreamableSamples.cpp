/*
 * Answers whether a group has a sample whose file can't be streamed, scanning the program's zones
 * until the first such one.
 */
#include "Core/BFile.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

bool BEngine::IO_GroupContainsNonStreamableSamples(int programIdx, int groupIdx) const
{
    const BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return false;
    for (int i = 0; i < program->GetNumZones(); ++i) {
        const BZone* zone = program->GetZone(i);
        if (zone == nullptr || zone->groupIdx != groupIdx)
            continue;
        const BSample* sample = zone->GetSample();
        // Zones without a sample are passed over, so a group with no samples yields false.
        if (sample != nullptr && !BFile::FileIsStreamingCapable(sample->fileName, false, 0))
            return true;
    }
    return false;
}

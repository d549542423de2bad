// Zones looked up by the name of their sample file, for the script job statements.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"

#include <string>

int BEngine::GetUniqueZoneIdByName(int programIdx, const char* name) const
{
    const BProgram* program = GetProgram(programIdx);
    if (program == nullptr || name == nullptr)
        return -1;
    for (const BZone* zone : program->zones) {
        const BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
        if (sample != nullptr && sample->fileName.GetFileNameWithoutPathAndExtensionAsString() == name)
            return zone->uniqueID;
    }
    return -1;
}

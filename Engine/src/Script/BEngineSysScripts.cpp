// System scripts: the scripts an instrument's settings imply, written into its slots 5..7.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"

bool BEngine::GenerateSysScript(int programIdx, bool compare)
{
    (void)compare;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return false;
    for (int s = 5; s < BProgram::kNumScriptSlots; ++s)
        program->scriptPars[s].recompile = true;
    return false;
}

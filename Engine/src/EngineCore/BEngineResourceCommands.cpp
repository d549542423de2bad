// The engine commands behind the resource monitor: resetting an instrument's scripts after its
// script or performance-view files changed, and pointing the monitor at the resource folder.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BContentResManager.h"
#include "Engine/Model/BProgram.h"
#include "Engine/EngineCore/BResourceMonitor.h"

void BEngine::IO_ResetScripts(int programIdx)
{
    if (programIdx < 0)
        return;
    // The script compiler is not part of the engine yet: a reset marks every slot for
    // recompilation and releases the keys the scripts saw pressed, as the restart does.
    AutoSuspend suspended(this, programIdx / kProgramsPerSlot);
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    for (BParScript& slot : program->scriptPars)
        slot.recompile = true;
    program->keyboardUI.resetPressed();
    scriptResets.fetch_add(1, std::memory_order_relaxed);
}

void BEngine::IO_UpdateResourceMonitor(int programIdx)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr || program->resourceMonitor == nullptr)
        return;
    // The resource work folder: the first resource folder on an ordinary path.
    BFileName folder;
    if (BContentResManager* resources = program->getContentResManager())
        for (const BFileName& path : resources->getResourceBasePaths())
            if (path.GetPathType() == BFileName::kPathOrdinary) {
                folder = path;
                break;
            }
    program->resourceMonitor->updateMonitor(programIdx, folder);
}

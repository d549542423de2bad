// Engine parameter changes from scripts: the hand-over of asynchronous statements and the
// effect-type changes.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Script/TSPAsyncStatement.h"

bool BEngine::ScriptSetEngineEffect(int, BParTag, int, int, int, int)
{
    return false;
}

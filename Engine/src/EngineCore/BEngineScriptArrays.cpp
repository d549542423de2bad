// Script arrays moved between a script and its array files.

#include "Engine/EngineCore/BEngine.h"

bool BEngine::IO_ScriptArrayToFile(int, int, const char*, bool, int, int, const char*)
{
    return false;
}

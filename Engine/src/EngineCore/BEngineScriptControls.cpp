// Help texts, icons and view texts that scripts give their controls and performance view.

#include "Engine/EngineCore/BEngine.h"

bool BEngine::IO_SetScriptUIControlHelpString(int, int, int, int, const char*)
{
    return true;
}

const char* BEngine::IO_GetScriptUIControlHelpString(int, int, int, int) const
{
    return nullptr;
}

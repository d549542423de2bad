#include "Engine/BEngine.h"

// Not built yet: no voice reports a table position.
float BEngine::IO_GetModTableInVal(int program, int group, int mod, int target)
{
    return GetModTableInVal(program, group, mod, target);
}

float BEngine::GetModTableInVal(int program, int group, int mod, int target) const noexcept
{
    (void)program, (void)group, (void)mod, (void)target;
    return -1.0f;
}

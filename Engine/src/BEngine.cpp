/*
 * Supplies the application name from the shared product record.
 */
#include "Engine/BEngine.h"

#include "Core/BProductInfo.h"

const char* BEngine::GetApplicationName() noexcept
{
    return kProductInfo.name;
}

#include "Core/BRegistry.h"

#include <cstring>

#include "gp/Registry.h"

void BRegistry::SetText(char (&buffer)[kBufferSize], const char* text)
{
    std::strncpy(buffer, text ? text : "", kBufferSize - 1);
    buffer[kBufferSize - 1] = '\0';
}

void BRegistry::ChangeRegKeyToDefault()
{
    OV::GP::Registry::changeKey(defaultRegKey, defaultRegKey);
}

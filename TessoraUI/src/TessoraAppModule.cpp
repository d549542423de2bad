#include "TessoraUI/TessoraAppModule.h"

namespace {
bool s_appModuleInitialized = false;
bool s_moduleInitialized = false;
} // namespace

void InitAppModule()
{
    s_appModuleInitialized = true;
}

void DeInitAppModule() {}

bool IsAppModuleInitialized() noexcept
{
    return s_appModuleInitialized;
}

void Module::Initialize() noexcept
{
    s_moduleInitialized = true;
}

void Module::UnInitialize() noexcept
{
    s_moduleInitialized = false;
}

bool Module::IsInitialized() noexcept
{
    return s_moduleInitialized;
}

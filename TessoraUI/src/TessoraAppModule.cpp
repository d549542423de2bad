#include "TessoraUI/TessoraAppModule.h"

#include "uia/AppModule.h"

namespace {
bool s_appModuleInitialized = false;
bool s_moduleInitialized = false;
} // namespace

void InitAppModule()
{
    // The program ships no container yet (nothing reads forms or pictures from it), so a missing
    // "Tessora.orc" is no start-up failure: look-ups then go to the compiled-in resources.
    OV::UIA::AppModule::registerResourceContainer("Tessora");
    // The audio and MIDI settings dialog's forms, pictures and fonts.
    OV::UIA::AppModule::registerResourceContainer("AudioSettings");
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

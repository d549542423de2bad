#include "TessoraUI/TessoraAppModule.h"

#include "uia/AppModule.h"

namespace {
bool s_appModuleInitialized = false;
bool s_moduleInitialized = false;
} // namespace

void InitAppModule()
{
    // The build puts "Tessora.orc" beside the program; runs without it (tests of parts of the
    // program) start anyway, and their look-ups go to the compiled-in resources.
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

/*
 * Hands requests for the configuration and about dialogs, and for ending the audio and MIDI setup,
 * to the standalone application object; when the running application is of another type, the cast
 * yields null and the call does nothing.
 */
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BStandaloneApp.h"
#include "uia/AppModule.h"
#include "uia/Application.h"

void BEngine::ShowConfigDialogIfAvailable()
{
    if (auto* app = dynamic_cast<BStandaloneApp*>(OV::UIA::Application::getApplication()))
        app->ShowConfigDialog();
}

void BEngine::StoreAudioMidiConfig()
{
    OV::UIA::AppModule* const module = OV::UIA::AppModule::getCurrentModule();
    if (module == nullptr)
        return;
    if (auto* app = dynamic_cast<BStandaloneApp*>(module->getApplication()))
        app->EndAudioMidiConfig();
}

void BEngine::ShowAboutDialog(void* parent)
{
    if (parent == nullptr)
        return;
    if (auto* app = dynamic_cast<BStandaloneApp*>(OV::UIA::Application::getApplication()))
        app->ShowAboutDialog(parent);
}

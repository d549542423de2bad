/*
 * Connects the main window to the engine: forms are created while background loading is held off,
 * documents go to the load command, and the frame timer turns a memory failure into one message.
 */
#include "TessoraUI/TessoraFormManager.h"

#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Core/BFileName.h"
#include "uia/EventIds.h"
#include "uia/Menu.h"

void TessoraFormManager::init()
{
    // Needs its name: an unnamed temporary would end at once, before doInit runs.
    BBackgroundLoader::AutoSuspendBGL suspended;
    doInit();
}

bool TessoraFormManager::OpenShellDocument(const OV::GP::FileName& document)
{
    if (m_engine == nullptr)
        return false;
    BFileName file(document);
    return m_engine->IO_LoadPatch(-1, false, file, false) == BEngine::kLoadOk;
}

TessoraFormManager* CreateFormManager()
{
    return new TessoraFormManager;
}

void TessoraFormManager::onFrameTimer()
{
    if (m_timerEventsDisabled)
        return;
    BEngine::ReportMemoryServerError();
    BStreamingEngine::ReportLockRefused();
    // The exchange runs only when memory is full and returns the old flag: the first frame gets
    // false and goes on, a nested one gets true and leaves.
    if (!BEngine::s_bMemoryFullError.load(std::memory_order_acquire) ||
        BEngine::s_bSolvingBackgroundLoadingMemoryError.exchange(true, std::memory_order_acq_rel))
        return;
    // The message box runs a modal loop in which this timer keeps firing; the flag above keeps
    // those frames from showing it again.
    if (m_engine != nullptr)
        m_engine->IO_PanicUnloadMessageBox();
    // Cleared before the solving flag; the other order would leave a moment in which the message
    // could be shown again.
    BEngine::s_bMemoryFullError.store(false, std::memory_order_release);
    BEngine::s_bSolvingBackgroundLoadingMemoryError.store(false, std::memory_order_release);
}

void TessoraFormManager::InitMainMenu(OV::UIA::HMenuBar& menuBar)
{
    menuBar.create();
    menuBar.insertCommandAt(-1, "Preferences\u2026", OV::UIA::makeCommandCode('p', 'r', 'e', 'f'), 0, 0);
    menuBar.insertCommandAt(-1, "Quit", OV::UIA::makeCommandCode('q', 'u', 'i', 't'), 0, 0);
}

void TessoraFormManager::ShowAboutDialog()
{
    BEngine::ShowAboutDialog(m_mainWindow);
}

bool TessoraFormManager::OnCommand(std::uint32_t command)
{
    if (command == OV::UIA::Command::kAbout) {
        ShowAboutDialog();
        return true;
    }
    return false;
}

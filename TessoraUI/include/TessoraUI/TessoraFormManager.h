#pragma once
// TessoraFormManager: the main window's form manager as the engine sees it (BFormManager). So far
// it holds what background loading needs of it: background loading is held off while the forms
// are created, and the frame timer shows the low-memory warning once after a panic unload; and it
// opens documents handed to the program through the engine's load command. There are no forms
// yet: no toolkit form manager, no menu entries. Owned by the main window; main thread only.

#include "Engine/EngineCore/BFormManager.h"

#include <cstdint>

class TessoraFormManager : public BFormManager {
public:
    void SetEngineRef(BEngine* engine) override { m_engine = engine; }
    BEngine* GetEngine() const noexcept { return m_engine; }

    // Creates the main window's forms (doInit) with background loading suspended, so the loader
    // does not compete with the window for the disk and the pool while it starts.
    void init();
    // [main] Every frame: after memory ran out in background loading, shows the engine's memory
    // warning once (a frame that arrives while the warning is up shows nothing) and then lets
    // background loading go on.
    void onFrameTimer();

    // [main] Loads the file through the engine's load command (instruments, multis and banks
    // into the first free slot or the multi); true when it loaded. False without an engine.
    bool OpenShellDocument(const OV::GP::FileName& document) override;
    // While disabled the frame timer skips its work; loads switch it off around themselves.
    void DisableTimerEvents(bool disable) override { m_timerEventsDisabled = disable; }
    bool AreTimerEventsDisabled() const noexcept { return m_timerEventsDisabled; }
    // The bar with the application menu: About, Preferences… and Quit.
    void InitMainMenu(OV::UIA::HMenuBar& menuBar) override;
    // [main] The about box over the main window (the engine's ShowAboutDialog), modal.
    virtual void ShowAboutDialog();
    // [main] A command of the menus (event 1200): 'abou' opens the about box. True when handled.
    bool OnCommand(std::uint32_t command);
    // The platform window the form manager's dialogs open over; null until the window exists.
    void SetMainWindow(void* window) noexcept { m_mainWindow = window; }

    OV::QGL::FormManager* getQGLFormManager() override { return nullptr; }
    void setWaitCursor() override {}
    void setStandardCursor() override {}
    void doInit() override {}
    void doDeInit() override {}
    void* GetOSHandle() override { return nullptr; }
    bool QueryClose() override { return true; }

private:
    BEngine* m_engine = nullptr;
    void* m_mainWindow = nullptr;
    bool m_timerEventsDisabled = false;
};

// The main window's form manager (owned by the caller).
TessoraFormManager* CreateFormManager();

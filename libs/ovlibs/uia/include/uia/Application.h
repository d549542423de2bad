#pragma once
// Application: the process-wide application object of the windowing layer. It routes the events
// no window handled (commands 1200-1299 go to the main window first), runs the quit protocol
// (command 'quit' asks query 10002; only an accepted quit sets quit requested and ends the run
// loop), runs functions on the main thread at once or after a delay, and keeps the process-wide
// list of windows. Exactly one instance exists, created by the application module and reached
// through getApplication. Main thread, except executeOnMainThread, executeAfter and cancelTimer.

#include <cstdint>
#include <memory>
#include <string>

#include "uia/AcceleratorManager.h"
#include "uia/EventTarget.h"
#include "uia/EventTimerManager.h"
#include "uia/IApplication.h"
#include "uia/Menu.h"
#include "uia/PowerManager.h"

namespace OV::UIA {

class MainWindow;
class WindowBase;

namespace DETAIL {
class ImplApplication;
}

// The extra of an event routed through the application: the window that gets commands first.
struct WndEventExtra {
    MainWindow* mainWindow = nullptr;
};

class Application : public EventTarget, public IApplication {
public:
    Application();
    ~Application() override;

    // The application of the current application module; null without a module or application.
    static Application* getApplication() noexcept;
    // A null title is stored as the empty string.
    static void setApplicationTitle(const char* title);
    static const std::string& getApplicationTitle() noexcept;
    // The process-wide window list: insertion order, no duplicates, not owning.
    static void addWindow(WindowBase* window);
    static void removeWindow(WindowBase* window);
    static std::size_t getWindowCount() noexcept;
    // Clears the main window, then destroys the platform window of every listed window.
    static void destroyAllWindows();

    bool sendEvent(std::uint32_t eventId, void* eventData) override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;

    bool init() override;
    void deInit(bool initResult) override;
    void postQuit() override;
    void executeOnMainThread(Function f) override;
    virtual std::string getHostName() const;
    virtual std::uint32_t getHostVersion() const;
    virtual std::string getHostVersionString() const;
    std::uint32_t getMasterTimerTimeout() const override;
    void setMasterTimerTimeout(std::uint32_t periodMs) override;
    TimerHandle executeAfter(std::int64_t delayUs, Function f) override;
    void cancelTimer(TimerHandle handle) override;
    // Delayed functions issued and neither run nor cancelled.
    std::size_t getPendingTimerCount() const;
    virtual bool onWndEvent(std::uint32_t eventId, void* eventData, const WndEventExtra& extra);
    virtual void onSystemSleep();
    virtual void onSystemWake();
    void setModuleOwner(AppModule* owner) override;
    // The run loop is run by main, not here: -1.
    int run() override;

    // The main window shows the menu bar once there is one.
    void setMainWindow(MainWindow* window);
    MainWindow* getMainWindow() const noexcept { return m_mainWindow; }
    AppModule* getModuleOwner() const noexcept { return m_moduleOwner; }
    bool isQuitRequested() const noexcept { return m_quitRequested; }
    bool isHighResolution() const noexcept { return m_highResolution; }

    // Copies the bar and adds every entry of HMenu::s_mapCommandShortcuts to the accelerators.
    void setMenu(const HMenuBar& menuBar);
    const HMenuBar& getMenu() const noexcept { return m_menuBar; }
    PowerManager& getPowerManager() noexcept { return m_powerManager; }
    AcceleratorManager& getAcceleratorManager() noexcept { return m_acceleratorManager; }
    EventTimerManager& getEventTimerManager() noexcept { return m_eventTimerManager; }

private:
    std::unique_ptr<DETAIL::ImplApplication> m_impl;
    AppModule* m_moduleOwner = nullptr;
    MainWindow* m_mainWindow = nullptr;
    bool m_quitRequested = false;
    bool m_highResolution = false;
    PowerManager m_powerManager;
    HMenuBar m_menuBar;
    AcceleratorManager m_acceleratorManager;
    EventTimerManager m_eventTimerManager;
};

} // namespace OV::UIA

/*
 * Runs the application side of a program: events, quitting, delayed functions, the window list and
 * the main window's menu. A command event goes through sendEvent to the main window first and to
 * onEvent only if the window leaves it unhandled; a granted quit sets a flag there, and sendEvent
 * then tells the run loop to stop. Delayed functions pass through ImplApplication to the same run
 * loop. The title and the window list are static, so they belong to the process rather than to one
 * application object.
 */
#include "uia/Application.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "uia/AppModule.h"
#include "uia/DisplayManager.h"
#include "uia/DragDrop.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/WindowBase.h"

namespace OV::UIA {

namespace DETAIL {

// The platform part: delayed functions as cancellable calls of the program's run loop, and the
// commands the platform executes.
class ImplApplication {
public:
    explicit ImplApplication(Application& application) : m_application(application), m_state(std::make_shared<State>())
    {
    }

    // Pending delayed functions never run once the application is gone.
    ~ImplApplication()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        for (const auto& entry : m_state->calls)
            platform::RunLoop::instance().cancel(entry.second);
        m_state->calls.clear();
    }

    TimerHandle executeAfter(std::int64_t delayUs, IApplication::Function f)
    {
        // The lock spans both callAfter and emplace, so a call that fires at once on another
        // thread can't erase its entry before it has been added.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Handles count up from 0, so 0 is a valid handle here. A call without a function still
        // uses one up, and cancelling it later finds no entry.
        const TimerHandle handle = m_state->nextHandle++;
        if (!f)
            return handle; // a caller error: nothing to run
        // The call keeps the state alive, so a function that ends the application can still
        // take its own entry out afterwards.
        auto call = [state = m_state, handle, f = std::move(f)] {
            // Runs without the lock, so the function can itself schedule or cancel timers; its
            // entry still counts as pending until it returns.
            f();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->calls.erase(handle);
        };
        const auto id = platform::RunLoop::instance().callAfter(std::chrono::microseconds(delayUs), std::move(call));
        m_state->calls.emplace(handle, id);
        return handle;
    }

    void cancelTimer(TimerHandle handle)
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        auto it = m_state->calls.find(handle);
        if (it == m_state->calls.end())
            return;
        platform::RunLoop::instance().cancel(it->second);
        m_state->calls.erase(it);
    }

    std::size_t pendingTimers() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->calls.size();
    }

    // 'quit' ends the run loop on its next turn; other commands do nothing.
    void executeCommand(std::uint32_t command)
    {
        if (command == Command::kQuit)
            platform::RunLoop::instance().quit();
    }

    Application& application() const noexcept { return m_application; }

private:
    struct State {
        mutable std::mutex mutex;
        std::map<TimerHandle, platform::RunLoop::CallId> calls;
        TimerHandle nextHandle = 0;
    };

    Application& m_application;
    std::shared_ptr<State> m_state;
};

} // namespace DETAIL

namespace {

std::string& titleSlot()
{
    static std::string title;
    return title;
}

// Nothing here deletes an entry, so a window has to be taken out before its memory goes, or
// destroyAllWindows would call into it.
std::vector<WindowBase*>& windowList()
{
    static std::vector<WindowBase*> windows;
    return windows;
}

// The command code a command event's data starts with; 0 without data.
std::uint32_t commandCodeOf(const void* eventData) noexcept
{
    std::uint32_t code = 0;
    if (eventData)
        std::memcpy(&code, eventData, sizeof code);
    return code;
}

} // namespace

Application::Application()
    : m_powerManager([this] { onSystemSleep(); }, [this] { onSystemWake(); })
{
    setDragDropDelegate(makeWindowingDragDropDelegate());
    m_impl = std::make_unique<DETAIL::ImplApplication>(*this);
}

Application::~Application()
{
    // Goes first, so pending delayed functions are cancelled while the other members still exist.
    m_impl.reset();
}

Application* Application::getApplication() noexcept
{
    AppModule* module = AppModule::getCurrentModule();
    if (!module)
        return nullptr;
    // Also null when the module has no application or one of another IApplication type.
    return dynamic_cast<Application*>(module->getApplication());
}

void Application::setApplicationTitle(const char* title)
{
    titleSlot() = title ? title : "";
}

const std::string& Application::getApplicationTitle() noexcept
{
    return titleSlot();
}

void Application::addWindow(WindowBase* window)
{
    auto& windows = windowList();
    if (window && std::find(windows.begin(), windows.end(), window) == windows.end())
        windows.push_back(window);
}

void Application::removeWindow(WindowBase* window)
{
    auto& windows = windowList();
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

std::size_t Application::getWindowCount() noexcept
{
    return windowList().size();
}

void Application::destroyAllWindows()
{
    // Dropped before any window is destroyed, so later command events aren't sent to a main window
    // that is already gone.
    if (Application* application = getApplication())
        application->setMainWindow(nullptr);
    auto& windows = windowList();
    // Takes the front entry afresh on each pass instead of iterating, since a change to the list
    // during destroy() would invalidate an iterator.
    while (!windows.empty()) {
        WindowBase* window = windows.front();
        windows.erase(windows.begin());
        // destroy() may remove the window itself or others from the list.
        if (window->hasPlatformWindow())
            window->destroy();
    }
}

bool Application::sendEvent(std::uint32_t eventId, void* eventData)
{
    // Only the change from false to true stops the run loop, so an event sent after quitting was
    // granted doesn't issue the command again.
    const bool quitBefore = m_quitRequested;
    const WndEventExtra extra{m_mainWindow};
    const bool handled = onWndEvent(eventId, eventData, extra);
    if (!quitBefore && m_quitRequested)
        m_impl->executeCommand(Command::kQuit);
    return handled;
}

bool Application::onWndEvent(std::uint32_t eventId, void* eventData, const WndEventExtra& extra)
{
    // Outside the command range, or without a main window, the event goes straight to onEvent.
    if (eventId >= EventId::kCommandFirst && eventId <= EventId::kCommandLast && extra.mainWindow &&
        extra.mainWindow->sendEvent(eventId, eventData))
        return true;
    return onEvent(eventId, eventData);
}

bool Application::onEvent(std::uint32_t eventId, void* eventData)
{
    if (eventId == EventId::kCommand && commandCodeOf(eventData) == Command::kQuit) {
        // The question goes through onEvent as well; an answer of 0 refuses and leaves the
        // application running with its main window.
        QueryEventData query;
        onEvent(EventId::kQueryQuit, &query);
        if (query.answer != 0) {
            m_mainWindow = nullptr;
            m_quitRequested = true;
        }
        return true; // handled, whether or not quitting was allowed
    }
    return EventTarget::onEvent(eventId, eventData);
}

bool Application::init()
{
    DisplayManager::init();
    return true;
}

void Application::deInit(bool)
{
    DisplayManager::deInit();
}

void Application::postQuit()
{
    // Skips the query: the flag is set and the loop stopped without asking. With the flag already
    // set, a later quit command seen by sendEvent doesn't stop the loop a second time.
    m_quitRequested = true;
    m_impl->executeCommand(Command::kQuit);
}

void Application::executeOnMainThread(Function f)
{
    platform::MainQueue::instance().post(std::move(f));
}

std::string Application::getHostName() const
{
    return "Standalone";
}

std::uint32_t Application::getHostVersion() const
{
    return 0;
}

std::string Application::getHostVersionString() const
{
    return {};
}

std::uint32_t Application::getMasterTimerTimeout() const
{
    return static_cast<std::uint32_t>(m_eventTimerManager.getMasterTimerTimeout());
}

void Application::setMasterTimerTimeout(std::uint32_t periodMs)
{
    // Periods past the int32 range turn negative and are ignored like 0.
    m_eventTimerManager.setMasterTimerTimeout(static_cast<std::int32_t>(periodMs));
}

TimerHandle Application::executeAfter(std::int64_t delayUs, Function f)
{
    return m_impl->executeAfter(delayUs, std::move(f));
}

void Application::cancelTimer(TimerHandle handle)
{
    m_impl->cancelTimer(handle);
}

std::size_t Application::getPendingTimerCount() const
{
    return m_impl->pendingTimers();
}

void Application::onSystemSleep() {}

void Application::onSystemWake() {}

void Application::setModuleOwner(AppModule* owner)
{
    m_moduleOwner = owner;
}

int Application::run()
{
    return -1;
}

void Application::setMainWindow(MainWindow* window)
{
    m_mainWindow = window;
    // setMenu and setMainWindow can come in either order: whichever is second hands the menu bar
    // to the window.
    if (window != nullptr && m_menuBar.hasNativeMenu())
        window->setMenuBar(m_menuBar);
}

void Application::setMenu(const HMenuBar& menuBar)
{
    m_menuBar = menuBar;
    if (m_mainWindow != nullptr)
        m_mainWindow->setMenuBar(m_menuBar);
    // Reads HMenu's shared table rather than menuBar itself, so the shortcuts have to be in that
    // table before this call.
    for (const auto& [key, command] : HMenu::s_mapCommandShortcuts)
        m_acceleratorManager.addAccelerator(key, command);
}

} // namespace OV::UIA

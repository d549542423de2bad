#pragma once
// EventTarget: the receiver of numbered events of the user-interface layer. Events arrive through
// sendEvent, which hands them to onEvent; observer events (notifications about another object)
// arrive through sendObserverEvent and onObserverEvent. Subclasses override the on... handlers.
// Owned by whoever creates it; called on the thread that sends (the main thread for events that
// AsyncEventTargetImpl delivers and for timer events).
//
// Event timers: setEventTimer starts a repeating timer that sends kTimerEvent to onEvent on the
// main thread (platform::MainQueue) whenever its period has elapsed; the event data carries the
// timer's handle (the handle value itself, cast to a pointer). killEventTimer and the destructor
// stop a timer for good: no tick of it reaches onEvent after they return, so a subclass that
// kills its timers in its own destructor is never called half-destroyed. Timers are set and
// killed on any thread; a tick already running on the main thread finishes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace platform {
class MainTimer;
}

namespace OV::UIA {

class EventTarget {
public:
    // The event id of a timer tick.
    static constexpr std::uint32_t kTimerEvent = 2;

    EventTarget();
    EventTarget(const EventTarget&) = delete;
    EventTarget& operator=(const EventTarget&) = delete;
    virtual ~EventTarget();

    // Hands the event to onEvent; returns whether it was handled.
    virtual bool sendEvent(std::uint32_t eventId, void* eventData);
    virtual bool sendObserverEvent(std::uint32_t eventId, void* eventData);

    // Not handled by default.
    virtual bool onEvent(std::uint32_t eventId, void* eventData);
    virtual bool onObserverEvent(std::uint32_t eventId, void* eventData);

    // [any thread] Starts a timer of periodMs milliseconds (at least 1); flags are kept for the
    // callers and change nothing here. Returns its handle, never 0.
    std::uintptr_t setEventTimer(std::uint32_t periodMs, std::uint32_t flags);
    // [any thread] Stops the timer; an unknown handle (or 0) is ignored.
    void killEventTimer(std::uintptr_t handle);
    // The handle a timer event carries.
    static std::uintptr_t timerHandleOf(void* eventData) noexcept { return reinterpret_cast<std::uintptr_t>(eventData); }

private:
    void killAllEventTimers() noexcept;

    std::mutex m_timerMutex;
    std::map<std::uintptr_t, std::unique_ptr<platform::MainTimer>> m_timers;
    std::uintptr_t m_lastTimerHandle = 0;
};

} // namespace OV::UIA

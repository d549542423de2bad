#pragma once
// EventTarget: the receiver of numbered events of the user-interface layer. Events arrive through
// sendEvent, which hands them to onEvent; observer events (notifications about another object)
// arrive through sendObserverEvent and onObserverEvent. Subclasses override the on... handlers.
// Owned by whoever creates it; called on the thread that sends (the main thread for events that
// AsyncEventTargetImpl delivers and for timer events).
//
// Event timers: setEventTimer subscribes the target to the application's EventTimerManager,
// which sends kTimerEvent with a TimerEventData whenever the timer's period (rounded to a multiple
// of the master period, 40 ms) has elapsed; the first event comes one full period after creation.
// killEventTimer and the destructor stop the target's timers: no event of them reaches onEvent
// afterwards, even from a tick in progress. Without a manager (no application object: tests that
// make none, headless tools) no timer starts and setEventTimer returns null. Main thread.

#include "uia/EventData.h"

#include <cstdint>

namespace OV::UIA {

namespace DETAIL {
struct EventTimerSubscription;
}

// The handle of a running event timer; null for none.
using HEventTimer = DETAIL::EventTimerSubscription*;

// The data of kTimerEvent.
struct TimerEventData : EventData {
    HEventTimer handle = nullptr;
    std::int32_t period = 0; // ms
};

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

    // Starts a timer of about periodMs milliseconds; among timers due in one tick, higher
    // priorities get their event first, equal ones in creation order. Null without a manager.
    HEventTimer setEventTimer(std::int32_t periodMs, std::int32_t priority);
    // Stops one of this target's timers; null, stale, foreign or already killed handles are ignored.
    void killEventTimer(HEventTimer handle);
    // The handle a timer event carries (null for null data).
    static HEventTimer timerHandleOf(const void* eventData) noexcept
    {
        return eventData != nullptr ? static_cast<const TimerEventData*>(eventData)->handle : nullptr;
    }
};

} // namespace OV::UIA

#pragma once
// EventTarget: the receiver of numbered events of the user-interface layer. Events arrive through
// sendEvent, which hands them to onEvent; observer events (notifications about another object)
// arrive through sendObserverEvent and onObserverEvent. Subclasses override the on... handlers.
// Owned by whoever creates it; called on the thread that sends (the main thread for events that
// AsyncEventTargetImpl delivers).

#include <cstdint>

namespace OV::UIA {

class EventTarget {
public:
    EventTarget() = default;
    EventTarget(const EventTarget&) = delete;
    EventTarget& operator=(const EventTarget&) = delete;
    virtual ~EventTarget() = default;

    // Hands the event to onEvent; returns whether it was handled.
    virtual bool sendEvent(std::uint32_t eventId, void* eventData);
    virtual bool sendObserverEvent(std::uint32_t eventId, void* eventData);

    // Not handled by default.
    virtual bool onEvent(std::uint32_t eventId, void* eventData);
    virtual bool onObserverEvent(std::uint32_t eventId, void* eventData);
};

} // namespace OV::UIA

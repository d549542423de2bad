/*
 * Passes events to two overridable hooks and forwards timer requests to the one timer manager of
 * the process. The base hooks return false, which tells the sender that the event was not handled.
 * Timers are tied to the target that set them, so destruction first ends its timers and then tells
 * the drag-and-drop delegate that the target is gone.
 */
#include "uia/EventTarget.h"

#include "uia/DragDrop.h"
#include "uia/EventTimerManager.h"

namespace OV::UIA {

EventTarget::EventTarget() = default;

EventTarget::~EventTarget()
{
    // The manager keeps a plain pointer to the target: no tick may find it after this.
    if (EventTimerManager* manager = EventTimerManager::instance(); manager != nullptr && manager->hasTimers())
        manager->killEventTimersOf(this);
    getDragDropDelegate().targetGone(this);
}

bool EventTarget::sendEvent(std::uint32_t eventId, void* eventData)
{
    return onEvent(eventId, eventData);
}

bool EventTarget::sendObserverEvent(std::uint32_t eventId, void* eventData)
{
    return onObserverEvent(eventId, eventData);
}

bool EventTarget::onEvent(std::uint32_t, void*)
{
    return false;
}

bool EventTarget::onObserverEvent(std::uint32_t, void*)
{
    return false;
}

HEventTimer EventTarget::setEventTimer(std::int32_t periodMs, std::int32_t priority)
{
    EventTimerManager* manager = EventTimerManager::instance();
    // Null is also the answer when no manager exists, so a caller can get no timer at all.
    return manager != nullptr ? manager->setEventTimer(this, periodMs, priority) : nullptr;
}

void EventTarget::killEventTimer(HEventTimer handle)
{
    if (EventTimerManager* manager = EventTimerManager::instance(); manager != nullptr)
        manager->killEventTimer(this, handle);
}

} // namespace OV::UIA

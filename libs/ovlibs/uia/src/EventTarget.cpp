#include "uia/EventTarget.h"

namespace OV::UIA {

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

} // namespace OV::UIA

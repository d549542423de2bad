// Values from MIDI controllers and host parameters arriving at a binding.

#include "Engine/BAutomationObject.h"

void BAutomationObject::SetFromExternal(float value)
{
    if (ExternalValueObserver observer = externalValueObserver.load(std::memory_order_acquire))
        observer(*this, value);
}

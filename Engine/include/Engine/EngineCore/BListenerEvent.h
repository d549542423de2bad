#pragma once
// BListenerEvent: a listener signal of a script that fired (tempo, transport, ticks...). Created
// and consumed on the audio thread.

#include "Engine/EngineCore/BEvent.h"

#include <cstdint>

class BListenerEvent : public BEvent {
public:
    // The listener signal kind, 1 to 4.
    std::int32_t signalType = 0;
};

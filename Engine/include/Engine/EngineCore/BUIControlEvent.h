#pragma once
// BUIControlEvent: a script control changed from the user interface, due for its callback.
// Filled from a user-interface callback request inside a synced job; consumed on the audio thread.

#include "Engine/EngineCore/BEvent.h"

#include <cstdint>

class BUIControlEvent : public BEvent {
public:
    std::uint64_t controlRef = 0;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    std::int32_t index = 0;
    bool flag = false;
};

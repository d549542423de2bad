#pragma once
// BAsyncOutEvent: the report of an asynchronous script operation. Queued at the operation's start
// with `awaiting` set, so it is not merged until the operation completes and stores its result.
// Created and consumed on the audio thread.

#include "Engine/EngineCore/BEvent.h"

#include <cstdint>

class BAsyncOutEvent : public BEvent {
public:
    bool awaiting = false;
    std::int32_t asyncId = 0;
    std::uint8_t result = 0;
};

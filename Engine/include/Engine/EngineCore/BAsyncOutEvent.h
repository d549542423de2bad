#pragma once
// BAsyncOutEvent: the completion record of an asynchronous script job. Queued when the job is
// handed over (BEngine::IO_CreateScriptAsyncOutEvent) with `awaiting` set, so the event pass leaves
// it alone; the job's outcome (BEngine::IO_CallScriptAsyncOut, applied at the start of an event
// run) stores `result` and clears `awaiting`, and the script's async_complete callback then runs
// for it. Created and consumed on the thread that runs the engine's events.

#include "Engine/EngineCore/BEvent.h"

#include <cstdint>

class BAsyncOutEvent : public BEvent {
public:
    bool awaiting = false;
    // The job id the record reports for.
    std::int32_t asyncId = 0;
    // The job's status byte.
    std::uint8_t result = 0;
};

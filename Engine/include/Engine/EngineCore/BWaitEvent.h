#pragma once
// BWaitEvent: a script callback suspended by a wait, resumed when it falls due. Lives in the
// engine's wait queue; created and consumed on the audio thread. No common event header.

#include <cstdint>

struct BWaitEvent {
    // Resume time, 1/1024 frame from the block start.
    std::int32_t time = 0;
    // The event of the suspended callback.
    void* callbackEvent = nullptr;
    // The statement at which the callback resumes.
    void* statement = nullptr;
    std::int32_t callbackType = -1;
    // Program index of the script, -1 for a multi script.
    std::int32_t program = -1;
    std::int32_t scriptSlot = -1;
    bool isNew = false;
    // Id of the suspended callback instance; terminating that callback finds its waits by it.
    std::int32_t callbackId = 0;
    // Interpreter state kept for the resumption.
    std::int32_t resumeState = 0;
    // -1.0: the wait is measured in time; otherwise the remaining wait in beats (ticks / 960).
    double beats = -1.0;
    // False once the callback was terminated: the wait then ends it instead of continuing it.
    bool resume = true;
    // The asynchronous operation waited for, -1 none; its completion makes the wait due at once.
    std::int32_t asyncId = -1;
};

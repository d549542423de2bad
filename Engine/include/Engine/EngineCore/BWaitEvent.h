#pragma once
// BWaitEvent: a script callback suspended by a wait, resumed when it falls due. Lives in the
// engine's wait queue; created and consumed on the audio thread. No common event header.

#include <cstdint>

struct BEvent;
class MPrsStatement;

struct BWaitEvent {
    // Resume time, 1/1024 frame from the block start; 2147483647 while waiting for a job.
    std::int32_t time = 0;
    // The event of the suspended callback; its holdCount counts the waits pending on it.
    BEvent* event = nullptr;
    // The statement at which the callback resumes.
    MPrsStatement* statement = nullptr;
    std::int32_t callbackKind = -1;
    // Program index of the script, -1 for a multi script.
    std::int32_t program = -1;
    std::int32_t scriptSlot = -1;
    bool isNew = false;
    // Id of the suspended callback run; its call-stack entries and its termination find it by it.
    std::int32_t callbackRunId = 0;
    // User-function depth of the run when it suspended.
    std::int32_t functionDepth = 0;
    // -1.0: the wait is measured in time; otherwise the remaining wait in beats (ticks / 960).
    double beats = -1.0;
    bool waitsAllowed = true;
    // False once the callback was terminated: the wait then ends it instead of continuing it.
    bool resume = true;
    // The asynchronous job waited for, -1 none; its completion makes the wait due at once.
    std::int32_t jobId = -1;
};

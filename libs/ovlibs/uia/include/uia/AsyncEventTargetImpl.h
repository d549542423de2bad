#pragma once
// AsyncEventTargetImpl: the process-wide table of event targets that may receive events posted
// from any thread. A target is known by a 32-bit handle; an event posted to a handle is delivered
// once on the main thread (through platform::MainQueue) to the target registered under it, or
// dropped when the handle has been released meanwhile. Static; any thread. The table is guarded
// by one recursive mutex, which is also held while an event is delivered, so releasing a handle
// waits for a delivery in progress and a target never receives an event after its release.

#include <cstdint>

namespace OV::UIA {

class EventTarget;

class AsyncEventTargetImpl {
public:
    AsyncEventTargetImpl() = delete;

    // A new handle (never 0) under which target is recorded.
    static std::uint32_t getHandle(EventTarget* target);
    // Handles that are not registered are ignored.
    static void releaseHandle(std::uint32_t handle);
    // [any thread] Queues the event for the main thread and returns at once.
    static void postEvent(std::uint32_t handle, std::uint32_t eventId);
    // Whether a target is registered under handle.
    static bool isRegistered(std::uint32_t handle);

private:
    static void deliver(std::uint32_t handle, std::uint32_t eventId);
};

} // namespace OV::UIA

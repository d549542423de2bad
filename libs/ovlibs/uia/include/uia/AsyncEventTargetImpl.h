#pragma once
// AsyncEventTargetImpl: the process-wide table of event targets that may receive events posted
// from any thread. A target is known by a 32-bit handle (the first is 1; a handle is not issued
// again until the counter wraps); an event posted to a handle is delivered once on the main
// thread to the target registered under it, with an empty EventData, or dropped when the handle
// has been released meanwhile. Static; any thread. The table is guarded by one recursive mutex,
// which is also held while an event is delivered, so releasing a handle waits for a delivery in
// progress and a target never receives an event after its release; the receiving target may
// post, register or release handles during delivery.
//
// Delivery paths: the notification path delivers through platform::MainQueue on a later turn of
// the main loop (events posted by one thread to one target arrive in posting order). It is on
// from static initialisation, so services that post before the windowing layer's init still
// reach their targets; init(false) turns it on, init(true) and deInit turn it off. While it is
// off, the headless path hands events to a Boost.Asio io_context that a headless host installs
// with setHeadlessIOContext; without one, events are dropped.

#include <cstdint>

namespace boost::asio {
class io_context;
}

namespace OV::UIA {

class EventTarget;

class AsyncEventTargetImpl {
public:
    AsyncEventTargetImpl() = delete;

    // Post mode that delivers before returning when called on the main thread.
    static constexpr int kPostModeImmediate = 1;

    // Set up the notification path (headless false) or leave it off (headless true). True.
    static bool init(bool headless);
    // Turns the notification path off; later events take the headless path. True.
    static bool deInit();
    static bool isInitialised();
    // The io_context of the headless path; null removes it. The context must outlive its
    // installation (the event-timer manager's destructor clears it).
    static void setHeadlessIOContext(boost::asio::io_context* context);

    // A new handle (never 0) under which target is recorded; an existing entry for that number is
    // overwritten.
    static std::uint32_t getHandle(EventTarget* target);
    // Handles that are not registered are ignored.
    static void releaseHandle(std::uint32_t handle);
    // [any thread] Delivers later on the main thread (headless path: on the io_context) and
    // returns at once, also on the main thread.
    static void postEvent(std::uint32_t handle, std::uint32_t eventId);
    // [any thread] Mode kPostModeImmediate delivers before returning when called on the main
    // thread (on the headless path: on any thread); elsewhere and for other modes, postEvent.
    static void postEventWithMode(std::uint32_t handle, std::uint32_t eventId, int mode);
    // [main] Delivers now; false when the handle is not registered or the target did not handle it.
    static bool dispatchEvent(std::uint32_t eventId, std::uint32_t handle);
    // Whether a target is registered under handle.
    static bool isRegistered(std::uint32_t handle);
};

} // namespace OV::UIA

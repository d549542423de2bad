#pragma once
// IApplication: the interface through which the application module holds the application
// object. executeOnMainThread, executeAfter and cancelTimer may be called from any thread; the
// rest on the main thread.

#include <cstdint>
#include <functional>

namespace OV::UIA {

class AppModule;

// Handle of a delayed main-thread function; given out from 0 upwards, never reused while the
// application exists.
using TimerHandle = std::uint64_t;

class IApplication {
public:
    using Function = std::function<void()>;

    virtual ~IApplication() = default;

    virtual void setModuleOwner(AppModule* owner) = 0;
    virtual int run() = 0;
    virtual bool init() = 0;
    virtual void deInit(bool initResult) = 0;
    virtual void postQuit() = 0;
    // [any thread] Runs f on a later turn of the main loop, never inline.
    virtual void executeOnMainThread(Function f) = 0;
    virtual void setMasterTimerTimeout(std::uint32_t periodMs) = 0;
    virtual std::uint32_t getMasterTimerTimeout() const = 0;
    // [any thread] Runs f on the main thread after delayUs microseconds (0 or less: the next
    // turn), never inline.
    virtual TimerHandle executeAfter(std::int64_t delayUs, Function f) = 0;
    // [any thread] A pending function never runs; anything else is ignored.
    virtual void cancelTimer(TimerHandle handle) = 0;
};

} // namespace OV::UIA

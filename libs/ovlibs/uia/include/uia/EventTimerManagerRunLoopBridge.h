#pragma once
// EventTimerManagerRunLoopBridge: the Linux platform timer of the event-timer manager, a one-shot
// delayed call on the program's GLib run loop (platform::RunLoop). Each tick first re-arms the
// call for one master period later and only then runs the manager's tick, so the next tick is
// due one period after the start of this one; a tick that overruns the period is followed at once
// by the next, never by a burst. The loop dispatches its delayed calls inside nested passes
// (RunLoop::iterate from a modal loop), so ticks go on while a handler runs a modal loop.
// Owned by its manager; main thread.

#include "uia/EventTimerManager.h"

#include <cstdint>

namespace platform {
class RunLoop;
}

namespace OV::UIA {

class EventTimerManagerRunLoopBridge final : public AbstractEventTimerManagerOsBridge {
public:
    EventTimerManagerRunLoopBridge(EventTimerManager& manager, platform::RunLoop& loop);
    ~EventTimerManagerRunLoopBridge() override;

    void install(std::int32_t periodMs) override;
    void deinstall() override;
    bool isInstalled() const noexcept { return m_installed; }

private:
    void arm();
    void onTimer();

    platform::RunLoop& m_loop;
    std::uint64_t m_call = 0; // the pending delayed call while installed
    std::int32_t m_periodMs = 0;
    bool m_installed = false;
};

} // namespace OV::UIA

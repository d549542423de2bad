#pragma once
// EventTimerManager: the process-wide master of event timers, owned by the application object.
// It holds the master timer period (40 ms at construction) that the event timers' ticks are
// aligned to; the timers themselves run on their own main-thread timers (EventTarget). The last
// constructed manager is the singleton; its destructor clears the headless I/O context that
// AsyncEventTargetImpl may deliver through. Main thread.

#include <cstdint>

namespace OV::UIA {

class EventTimerManager {
public:
    static constexpr std::uint32_t kDefaultMasterPeriodMs = 40;

    EventTimerManager();
    ~EventTimerManager();
    EventTimerManager(const EventTimerManager&) = delete;
    EventTimerManager& operator=(const EventTimerManager&) = delete;

    // Null when no application object exists.
    static EventTimerManager* instance() noexcept;

    std::uint32_t getMasterTimerTimeout() const noexcept { return m_masterPeriodMs; }
    void setMasterTimerTimeout(std::uint32_t periodMs) noexcept { m_masterPeriodMs = periodMs; }

private:
    std::uint32_t m_masterPeriodMs = kDefaultMasterPeriodMs;
    EventTimerManager* m_previous = nullptr;
};

} // namespace OV::UIA

#include "uia/EventTarget.h"

#include "platform/MainTimer.h"

#include <chrono>
#include <utility>
#include <vector>

namespace OV::UIA {

EventTarget::EventTarget() = default;

EventTarget::~EventTarget()
{
    killAllEventTimers();
}

bool EventTarget::sendEvent(std::uint32_t eventId, void* eventData)
{
    return onEvent(eventId, eventData);
}

bool EventTarget::sendObserverEvent(std::uint32_t eventId, void* eventData)
{
    return onObserverEvent(eventId, eventData);
}

bool EventTarget::onEvent(std::uint32_t, void*)
{
    return false;
}

bool EventTarget::onObserverEvent(std::uint32_t, void*)
{
    return false;
}

std::uintptr_t EventTarget::setEventTimer(std::uint32_t periodMs, std::uint32_t)
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    const std::uintptr_t handle = ++m_lastTimerHandle;
    // The tick runs on the main thread; it cannot outlive the target, because the timer is
    // stopped (and its timing thread joined) before the target's members go.
    m_timers.emplace(handle, std::make_unique<platform::MainTimer>(
                                 std::chrono::milliseconds(periodMs),
                                 [this, handle] { sendEvent(kTimerEvent, reinterpret_cast<void*>(handle)); }));
    return handle;
}

void EventTarget::killEventTimer(std::uintptr_t handle)
{
    std::unique_ptr<platform::MainTimer> timer;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        auto it = m_timers.find(handle);
        if (it == m_timers.end())
            return;
        timer = std::move(it->second);
        m_timers.erase(it);
    }
    // Stopped outside the lock: stop() joins the timing thread, and a tick being delivered on the
    // main thread may itself set or kill timers.
    timer->stop();
}

void EventTarget::killAllEventTimers() noexcept
{
    std::map<std::uintptr_t, std::unique_ptr<platform::MainTimer>> timers;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        timers.swap(m_timers);
    }
    for (auto& entry : timers)
        entry.second->stop();
}

} // namespace OV::UIA

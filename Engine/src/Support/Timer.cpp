#include "Engine/Support/Timer.h"

#include <utility>

Timer::Timer(int periodMs, std::function<void()> callback) : m_callback(std::move(callback))
{
    m_timer = setEventTimer(periodMs > 0 ? periodMs : 1, 0);
}

Timer::~Timer()
{
    // Before the callable goes: no tick may reach it half-destroyed.
    killEventTimer(m_timer);
}

bool Timer::onEvent(std::uint32_t eventId, void* eventData)
{
    if (eventId == kTimerEvent && timerHandleOf(eventData) == m_timer && m_callback)
        m_callback();
    return true;
}

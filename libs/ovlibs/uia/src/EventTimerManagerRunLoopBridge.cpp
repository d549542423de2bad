/*
 * Turns one-shot calls of the run loop into the repeating master tick. While installed, each call
 * arms the next one and then notifies the manager; deinstalling cancels the call that is still
 * waiting.
 */
#include "uia/EventTimerManagerRunLoopBridge.h"

#include "platform/RunLoop.h"

#include <chrono>

namespace OV::UIA {

EventTimerManagerRunLoopBridge::EventTimerManagerRunLoopBridge(EventTimerManager& manager, platform::RunLoop& loop)
    : AbstractEventTimerManagerOsBridge(manager), m_loop(loop)
{
}

EventTimerManagerRunLoopBridge::~EventTimerManagerRunLoopBridge()
{
    deinstall();
}

void EventTimerManagerRunLoopBridge::install(std::int32_t periodMs)
{
    // A second install while running keeps the first period and the waiting call, so there are
    // never two chains of ticks.
    if (m_installed)
        return;
    m_installed = true;
    m_periodMs = periodMs;
    arm();
}

void EventTimerManagerRunLoopBridge::deinstall()
{
    if (!m_installed)
        return;
    m_installed = false;
    m_loop.cancel(m_call);
    m_call = 0;
}

void EventTimerManagerRunLoopBridge::arm()
{
    m_call = m_loop.callAfter(std::chrono::milliseconds(m_periodMs), [this] { onTimer(); });
}

void EventTimerManagerRunLoopBridge::onTimer()
{
    if (!m_installed)
        return;
    // Re-armed before the tick: the tick may deinstall (cancelling this new call) or install again.
    arm();
    notifySubscribers();
}

} // namespace OV::UIA

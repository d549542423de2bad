/*
 * Keeps the event timers of the process in one list sorted by priority and drives them all from a
 * single master tick. The bridge is installed when the first timer enters the list and deinstalled
 * when the last one leaves; each tick it delivers comes back to notifySubscribers, which counts
 * the timers down and sends the timer event to their targets. Handlers may set or kill timers, or
 * cause nested ticks, while the list is being walked. A timer under a walker is therefore only
 * marked when killed, and the last walker to leave it frees it.
 */
#include "uia/EventTimerManager.h"

#include "uia/AsyncEventTargetImpl.h"
#include "uia/EventTimerManagerRunLoopBridge.h"

#include "platform/RunLoop.h"

#include <limits>

namespace OV::UIA {

namespace {
EventTimerManager* s_instance = nullptr;
}

void AbstractEventTimerManagerOsBridge::notifySubscribers()
{
    m_manager.notifySubscribers();
}

EventTimerManager::EventTimerManager()
    : EventTimerManager([](EventTimerManager& manager) -> std::unique_ptr<AbstractEventTimerManagerOsBridge> {
          return std::make_unique<EventTimerManagerRunLoopBridge>(manager, platform::RunLoop::instance());
      })
{
}

EventTimerManager::EventTimerManager(const BridgeFactory& makeBridge) : m_bridge(makeBridge(*this))
{
    setSingleton(this);
}

EventTimerManager::~EventTimerManager()
{
    // The bridge stops ticking before the list is freed. With an empty list it was deinstalled
    // already, when the last timer was released.
    if (m_first != nullptr)
        m_bridge->deinstall();
    if (s_instance == this)
        setSingleton(nullptr);
    AsyncEventTargetImpl::setHeadlessIOContext(nullptr);
    while (m_first != nullptr) {
        Subscription* s = m_first;
        unlink(s);
        delete s;
    }
    m_bridge.reset();
}

void EventTimerManager::setSingleton(EventTimerManager* manager) noexcept
{
    s_instance = manager;
}

EventTimerManager* EventTimerManager::instance() noexcept
{
    return s_instance;
}

void EventTimerManager::setMasterTimerTimeout(std::int32_t periodMs) noexcept
{
    // A period of 0 or less would make every rounding meaningless.
    if (periodMs > 0 && m_first == nullptr)
        m_masterPeriodMs = periodMs;
}

std::int32_t EventTimerManager::roundPeriod(std::int32_t periodMs) const noexcept
{
    const std::int64_t t = m_masterPeriodMs;
    std::int64_t p = periodMs;
    if (p > t) {
        const std::int64_t r = p % t;
        p -= r;
        // Rounds to the nearest multiple of the master period, with a tie going down. With a
        // master period of 20, a period of 50 leaves 10 and becomes 40, 51 leaves 11 and becomes
        // 60, and 5 is raised to 20 at the end.
        if (r > t / 2)
            p += t;
        // Rounding up past the int32 range falls back to the largest multiple inside it.
        const std::int64_t max = std::numeric_limits<std::int32_t>::max();
        if (p > max)
            p = max - max % t;
    }
    if (p <= t)
        p = t;
    return static_cast<std::int32_t>(p);
}

HEventTimer EventTimerManager::setEventTimer(EventTarget* target, std::int32_t periodMs, std::int32_t priority)
{
    if (target == nullptr)
        return nullptr;
    // Must be read before the insert, which would make the list non-empty and keep the bridge from
    // being installed.
    const bool wasEmpty = m_first == nullptr;
    auto* s = new Subscription;
    s->period = roundPeriod(periodMs);
    s->remaining = s->period;
    s->priority = priority;
    s->target = target;
    insert(s);
    if (wasEmpty)
        m_bridge->install(m_masterPeriodMs);
    return s;
}

void EventTimerManager::killEventTimer(EventTarget* target, HEventTimer handle)
{
    // The list is searched before the handle is read: a stale handle (freed already) is ignored
    // instead of being read.
    if (handle == nullptr || !isListed(handle) || handle->target != target || handle->removalMark)
        return;
    // A depth above 0 means some walker is on this very timer and will read its next pointer, so
    // it may not be freed yet.
    if (handle->walkDepth == 0)
        release(handle);
    else
        handle->removalMark = true;
}

void EventTimerManager::killEventTimersOf(EventTarget* target)
{
    for (Subscription* s = m_first; s != nullptr;) {
        Subscription* next = s->next;
        if (s->target == target && !s->removalMark) {
            if (s->walkDepth == 0)
                release(s);
            else
                s->removalMark = true;
        }
        s = next;
    }
}

void EventTimerManager::notifySubscribers()
{
    const std::int32_t t = m_masterPeriodMs;
    for (Subscription* s = m_first; s != nullptr;) {
        ++s->walkDepth;
        // The countdown goes in master periods: a timer of 60 under a master period of 20 fires on
        // its third tick.
        s->remaining -= t;
        if (s->remaining <= 0) {
            // Restarted before the send, so a nested tick counts from a full period and does not
            // fire the same timer again at once.
            s->remaining = s->period;
            // A killed timer is still walked (its depth keeps it alive) but gets no event: its
            // target may be gone already.
            if (!s->removalMark) {
                TimerEventData data;
                data.handle = s;
                data.period = s->period;
                s->target->sendEvent(EventTarget::kTimerEvent, &data);
            }
        }
        // Read after the send: nested ticks may have changed both.
        const bool lastWalker = s->walkDepth == 1;
        --s->walkDepth;
        // The neighbour is taken only after the send, because the handler may have freed or
        // inserted timers next to this one, and before the release, which frees this one.
        Subscription* next = s->next;
        if (s->removalMark && lastWalker)
            release(s);
        s = next;
    }
}

bool EventTimerManager::isListed(HEventTimer s) const noexcept
{
    for (const Subscription* it = m_first; it != nullptr; it = it->next) {
        if (it == s)
            return true;
    }
    return false;
}

void EventTimerManager::insert(Subscription* s) noexcept
{
    Subscription* before = m_first;
    // Higher priorities come first and equal ones keep the order in which they were set: a new 5
    // in a list of 7, 5, 3 goes just before the 3.
    while (before != nullptr && before->priority >= s->priority)
        before = before->next;
    if (before == nullptr) {
        s->previous = m_last;
        if (m_last != nullptr)
            m_last->next = s;
        else
            m_first = s;
        m_last = s;
        return;
    }
    s->next = before;
    s->previous = before->previous;
    if (before->previous != nullptr)
        before->previous->next = s;
    else
        m_first = s;
    before->previous = s;
}

void EventTimerManager::unlink(Subscription* s) noexcept
{
    if (s->previous != nullptr)
        s->previous->next = s->next;
    else
        m_first = s->next;
    if (s->next != nullptr)
        s->next->previous = s->previous;
    else
        m_last = s->previous;
    s->previous = nullptr;
    s->next = nullptr;
}

void EventTimerManager::release(Subscription* s)
{
    unlink(s);
    delete s;
    if (m_first == nullptr)
        m_bridge->deinstall();
}

} // namespace OV::UIA

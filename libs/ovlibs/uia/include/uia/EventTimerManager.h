#pragma once
// EventTimerManager: the process-wide master of event timers, owned by the application object.
// One platform timer (the bridge) wakes it every master period (40 ms); each tick walks the
// subscriptions, highest priority first, and sends event 2 to every one whose period has
// elapsed. The platform timer is installed while at least one subscription exists, so an idle
// user interface gets no ticks. The constructed manager is the singleton that
// EventTarget::setEventTimer and the timer jobs use; its destructor clears it and the headless
// I/O context that AsyncEventTargetImpl may deliver through.
//
// Main thread only; no locks. A handler may open a modal loop during its event: the platform
// timer keeps firing, nested ticks run, and a subscription that any tick is delivering to is only
// marked when killed (the walk depth keeps it alive) and freed by the last tick to leave it.

#include "uia/EventTarget.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace OV::UIA {

class EventTimerManager;

namespace DETAIL {

// One running event timer; an HEventTimer points at it.
struct EventTimerSubscription {
    EventTimerSubscription* previous = nullptr;
    EventTimerSubscription* next = nullptr;
    std::int32_t period = 0;    // ms, a multiple of the master period
    std::int32_t remaining = 0; // ms until the next event
    std::int32_t priority = 0;
    EventTarget* target = nullptr; // not owned
    std::int32_t walkDepth = 0;    // ticks currently delivering to this subscription
    bool removalMark = false;      // killed while a tick was delivering to it
};

} // namespace DETAIL

// The platform timer that drives a manager: install arms a timer of the master period that calls
// notifySubscribers on the main thread until deinstall.
class AbstractEventTimerManagerOsBridge {
public:
    explicit AbstractEventTimerManagerOsBridge(EventTimerManager& manager) noexcept : m_manager(manager) {}
    virtual ~AbstractEventTimerManagerOsBridge() = default;
    AbstractEventTimerManagerOsBridge(const AbstractEventTimerManagerOsBridge&) = delete;
    AbstractEventTimerManagerOsBridge& operator=(const AbstractEventTimerManagerOsBridge&) = delete;

    // Does nothing while installed.
    virtual void install(std::int32_t periodMs) = 0;
    virtual void deinstall() = 0;

    // One tick of the manager.
    void notifySubscribers();

protected:
    EventTimerManager& m_manager;
};

class EventTimerManager {
public:
    static constexpr std::int32_t kDefaultMasterPeriodMs = 40;

    using BridgeFactory = std::function<std::unique_ptr<AbstractEventTimerManagerOsBridge>(EventTimerManager&)>;

    // Driven by the program's run loop (platform::RunLoop::instance()).
    EventTimerManager();
    // Driven by the bridge the factory makes (another loop, tests).
    explicit EventTimerManager(const BridgeFactory& makeBridge);
    ~EventTimerManager();
    EventTimerManager(const EventTimerManager&) = delete;
    EventTimerManager& operator=(const EventTimerManager&) = delete;

    // Null while no manager exists (no application object).
    static EventTimerManager* instance() noexcept;

    std::int32_t getMasterTimerTimeout() const noexcept { return m_masterPeriodMs; }
    // Takes effect only when periodMs is positive and no timer exists.
    void setMasterTimerTimeout(std::int32_t periodMs) noexcept;
    // The period a timer asked for periodMs gets: the nearest multiple of the master period (a
    // remainder of exactly half rounds down), at least the master period.
    std::int32_t roundPeriod(std::int32_t periodMs) const noexcept;

    // The work of EventTarget::setEventTimer / killEventTimer. Killing ignores a null handle, one
    // that is not a live timer of this manager, one of another target and one already killed.
    HEventTimer setEventTimer(EventTarget* target, std::int32_t periodMs, std::int32_t priority);
    void killEventTimer(EventTarget* target, HEventTimer handle);
    // Kills every timer of the target (its destructor).
    void killEventTimersOf(EventTarget* target);

    // One tick; called by the bridge.
    void notifySubscribers();

    bool hasTimers() const noexcept { return m_first != nullptr; }
    // Whether the handle's subscription still exists (a killed one until its last tick leaves it).
    bool isListed(HEventTimer handle) const noexcept;

private:
    using Subscription = DETAIL::EventTimerSubscription;

    static void setSingleton(EventTimerManager* manager) noexcept;
    void insert(Subscription* s) noexcept;
    void unlink(Subscription* s) noexcept;
    // Unlinks and frees s; deinstalls the platform timer when it was the last one.
    void release(Subscription* s);

    std::unique_ptr<AbstractEventTimerManagerOsBridge> m_bridge;
    std::int32_t m_masterPeriodMs = kDefaultMasterPeriodMs;
    Subscription* m_first = nullptr;
    Subscription* m_last = nullptr;
};

} // namespace OV::UIA

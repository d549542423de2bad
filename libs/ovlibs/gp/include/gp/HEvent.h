#pragma once
// Auto-reset event: signals that arrive before a wait count as one, and one wait consumes them.
// A semaphore whose value never exceeds 1 plus an atomic count of signallers at work.
// Owned by whoever creates it; signal() from any thread, wait() from one thread at a time.
// The signaller still touches the event after waking the waiter, so an event must outlive every
// signal() in progress: a waiter may not destroy it just because its wait returned.

#include "platform/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace OV::GP {

class HEvent {
public:
    HEvent() = default;
    ~HEvent() { destroy(); }
    HEvent(const HEvent&) = delete;
    HEvent& operator=(const HEvent&) = delete;

    // Counter 0, semaphore 0; true when the semaphore exists (also when it already did).
    bool create();
    void destroy();
    bool isCreated() const noexcept { return m_semaphore.has_value(); }

    // [any thread]
    void signal() noexcept;
    // Waits until signalled; returns at once on an event that was never created.
    void wait() noexcept;
    // -1 waits forever and returns true; any other negative value, like 0, only polls. Otherwise
    // true only when signalled within `ms` milliseconds.
    bool wait(std::int32_t ms) noexcept;

private:
    std::optional<platform::Semaphore> m_semaphore;
    std::atomic<std::int32_t> m_counter{0};
};

} // namespace OV::GP

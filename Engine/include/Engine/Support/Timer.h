#pragma once
// Timer: a periodic callback on the main thread, for the engine's periodic user-interface work
// (the script synchronisation from the audio thread, the creation-tool services). Owned by its
// user; the callable runs on the main thread and never after the destructor returns.

#include "uia/EventTarget.h"

#include <cstdint>
#include <functional>

class Timer : public OV::UIA::EventTarget {
public:
    // Starts an event timer of `periodMs` milliseconds (rounded to the timer manager's master
    // period) that calls `callback` on every tick; without a timer manager it never ticks.
    Timer(int periodMs, std::function<void()> callback);
    ~Timer() override;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Calls the callable for a tick of this timer's own event timer; every event counts as
    // handled, so ticks of other timers delivered here go no further.
    bool onEvent(std::uint32_t eventId, void* eventData) override;

private:
    std::function<void()> m_callback;
    OV::UIA::HEventTimer m_timer = nullptr;
};

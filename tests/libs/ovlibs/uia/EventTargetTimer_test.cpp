#include "uia/EventTarget.h"

#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace OV::UIA;
using namespace std::chrono_literals;

namespace {

class TimerRecorder : public EventTarget {
public:
    ~TimerRecorder() override
    {
        for (std::uintptr_t handle : killInDestructor)
            killEventTimer(handle);
    }
    bool onEvent(std::uint32_t id, void* data) override
    {
        ids.push_back(id);
        handles.push_back(timerHandleOf(data));
        threads.push_back(std::this_thread::get_id());
        return true;
    }
    std::vector<std::uint32_t> ids;
    std::vector<std::uintptr_t> handles;
    std::vector<std::thread::id> threads;
    std::vector<std::uintptr_t> killInDestructor;
};

class EventTargetTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        queue().markCurrentThreadAsMain();
        queue().drain();
    }
    static platform::MainQueue& queue() { return platform::MainQueue::instance(); }

    template <class Pred>
    static bool pumpUntil(Pred done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            queue().pump(50ms);
        }
        return true;
    }
};

} // namespace

// Two timers of one target each deliver event 2 with their own handle, on the main thread, again
// and again; a killed timer delivers nothing more while the other keeps going.
TEST_F(EventTargetTimerTest, TicksCarryTheirHandleUntilKilled)
{
    TimerRecorder target;
    const std::uintptr_t fast = target.setEventTimer(5, 0);
    const std::uintptr_t slow = target.setEventTimer(20, 0);
    ASSERT_NE(fast, 0u);
    ASSERT_NE(fast, slow);
    target.killInDestructor = {slow};

    auto countOf = [&](std::uintptr_t h) {
        int n = 0;
        for (std::uintptr_t x : target.handles)
            n += x == h;
        return n;
    };
    ASSERT_TRUE(pumpUntil([&] { return countOf(fast) >= 3 && countOf(slow) >= 1; }));
    for (std::size_t i = 0; i < target.ids.size(); ++i) {
        EXPECT_EQ(target.ids[i], EventTarget::kTimerEvent);
        EXPECT_EQ(target.threads[i], std::this_thread::get_id());
    }

    target.killEventTimer(fast);
    queue().drain(); // a tick posted before the kill may still be waiting: it must not arrive
    const int fastTicks = countOf(fast);
    ASSERT_TRUE(pumpUntil([&] { return countOf(slow) >= 3; }));
    EXPECT_EQ(countOf(fast), fastTicks);

    target.killEventTimer(fast); // twice, and unknown handles, are ignored
    target.killEventTimer(0);
}

// A target destroyed with a timer running (and a tick waiting in the queue) gets no call after it
// is gone.
TEST_F(EventTargetTimerTest, DestroyedTargetReceivesNothing)
{
    auto* target = new TimerRecorder;
    target->setEventTimer(1, 0);
    ASSERT_TRUE(pumpUntil([&] { return !target->ids.empty(); }));
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (queue().pending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    delete target;
    queue().pump(20ms); // the waiting tick finds its timer stopped (ASan reports any use after free)
}

// A handler may kill its own timer from inside the tick.
TEST_F(EventTargetTimerTest, HandlerMayKillItsOwnTimer)
{
    struct SelfKilling : EventTarget {
        bool onEvent(std::uint32_t, void* data) override
        {
            ++ticks;
            killEventTimer(timerHandleOf(data));
            return true;
        }
        int ticks = 0;
    } target;
    target.setEventTimer(2, 0);
    ASSERT_TRUE(pumpUntil([&] { return target.ticks == 1; }));
    queue().pump(30ms);
    EXPECT_EQ(target.ticks, 1);
}

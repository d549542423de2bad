#include "uia/EventTarget.h"
#include "uia/EventTimerManager.h"
#include "uia/EventTimerManagerRunLoopBridge.h"

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using namespace OV::UIA;
using namespace std::chrono_literals;

namespace {

class TimerRecorder : public EventTarget {
public:
    bool onEvent(std::uint32_t id, void* data) override
    {
        ids.push_back(id);
        handles.push_back(timerHandleOf(data));
        periods.push_back(static_cast<TimerEventData*>(data)->period);
        threads.push_back(std::this_thread::get_id());
        return true;
    }
    int countOf(HEventTimer h) const
    {
        int n = 0;
        for (HEventTimer x : handles)
            n += x == h;
        return n;
    }
    std::vector<std::uint32_t> ids;
    std::vector<HEventTimer> handles;
    std::vector<std::int32_t> periods;
    std::vector<std::thread::id> threads;
};

// Event timers of the application's kind: a manager on a run loop of the test's own.
class EventTargetTimerTest : public ::testing::Test {
protected:
    EventTargetTimerTest()
        : loop(queue),
          manager([this](EventTimerManager& m) { return std::make_unique<EventTimerManagerRunLoopBridge>(m, loop); })
    {
        queue.markCurrentThreadAsMain();
        manager.setMasterTimerTimeout(5);
    }

    template <class Pred>
    bool runUntil(Pred done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            loop.iterate(true);
        }
        return true;
    }
    void runFor(std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end)
            loop.iterate(false);
    }

    platform::MainQueue queue;
    platform::RunLoop loop;
    EventTimerManager manager;
};

} // namespace

// Two timers of one target each deliver event 2 with their own handle and period, on the loop's
// thread, again and again; a killed timer delivers nothing more while the other keeps going.
TEST_F(EventTargetTimerTest, TicksCarryTheirHandleUntilKilled)
{
    TimerRecorder target;
    const HEventTimer fast = target.setEventTimer(5, 0);
    const HEventTimer slow = target.setEventTimer(20, 0);
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(fast, slow);

    ASSERT_TRUE(runUntil([&] { return target.countOf(fast) >= 4 && target.countOf(slow) >= 1; }));
    for (std::size_t i = 0; i < target.ids.size(); ++i) {
        EXPECT_EQ(target.ids[i], EventTarget::kTimerEvent);
        EXPECT_EQ(target.periods[i], target.handles[i] == fast ? 5 : 20);
        EXPECT_EQ(target.threads[i], std::this_thread::get_id());
    }

    TimerRecorder other;
    other.killEventTimer(fast); // another target's timer: ignored
    ASSERT_TRUE(runUntil([&] { return target.countOf(fast) >= 6; }));

    target.killEventTimer(fast);
    const int fastTicks = target.countOf(fast);
    const int slowTicks = target.countOf(slow);
    ASSERT_TRUE(runUntil([&] { return target.countOf(slow) >= slowTicks + 3; }));
    EXPECT_EQ(target.countOf(fast), fastTicks);

    target.killEventTimer(fast); // twice (a stale handle) and null are ignored
    target.killEventTimer(nullptr);
}

// A target destroyed with timers running gets no call after it is gone; the platform timer stops
// with its last timer.
TEST_F(EventTargetTimerTest, DestroyedTargetReceivesNothing)
{
    auto target = std::make_unique<TimerRecorder>();
    target->setEventTimer(5, 0);
    target->setEventTimer(10, 0);
    ASSERT_TRUE(runUntil([&] { return !target->ids.empty(); }));
    target.reset();
    EXPECT_FALSE(manager.hasTimers());
    EXPECT_EQ(loop.pendingCalls(), 0u);
    runFor(20ms); // ASan reports any use after free
}

// Without a manager (no application object) no timer starts: the handle is null and killing it
// or destroying the target is harmless.
TEST(EventTargetTimerWithoutManager, StartsNothing)
{
    ASSERT_EQ(EventTimerManager::instance(), nullptr);
    TimerRecorder target;
    const HEventTimer h = target.setEventTimer(40, 0);
    EXPECT_EQ(h, nullptr);
    target.killEventTimer(h);
    EXPECT_EQ(EventTarget::timerHandleOf(nullptr), nullptr);
}

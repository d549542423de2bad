#include "uia/EventTimerManager.h"
#include "uia/EventTimerManagerRunLoopBridge.h"

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace OV::UIA;

namespace {

// What the manager asked of its platform timer.
struct BridgeLog {
    std::vector<std::int32_t> installs;
    int deinstalls = 0;
    bool installed = false;
};

class RecordingBridge : public AbstractEventTimerManagerOsBridge {
public:
    RecordingBridge(EventTimerManager& manager, BridgeLog& log) : AbstractEventTimerManagerOsBridge(manager), m_log(log) {}
    void install(std::int32_t periodMs) override
    {
        if (m_log.installed)
            return;
        m_log.installed = true;
        m_log.installs.push_back(periodMs);
    }
    void deinstall() override
    {
        if (!m_log.installed)
            return;
        m_log.installed = false;
        ++m_log.deinstalls;
    }

private:
    BridgeLog& m_log;
};

// One event as a target saw it.
struct Delivery {
    std::string name;
    HEventTimer handle;
    std::int32_t period;
    int tick;
};

// A target that appends each timer event to a shared log; onTick runs inside the delivery.
class Recorder : public EventTarget {
public:
    Recorder(std::string name, std::vector<Delivery>& log, const int& tick) : m_name(std::move(name)), m_log(log), m_tick(tick) {}
    bool onEvent(std::uint32_t id, void* data) override
    {
        if (id != kTimerEvent)
            return false;
        const auto& timer = *static_cast<TimerEventData*>(data);
        m_log.push_back({m_name, timer.handle, timer.period, m_tick});
        if (onTick)
            onTick(timer);
        return true;
    }
    int count() const
    {
        int n = 0;
        for (const Delivery& d : m_log)
            n += d.name == m_name;
        return n;
    }
    std::function<void(const TimerEventData&)> onTick;

private:
    std::string m_name;
    std::vector<Delivery>& m_log;
    const int& m_tick;
};

class EventTimerManagerTest : public ::testing::Test {
protected:
    EventTimerManagerTest()
        : manager([this](EventTimerManager& m) { return std::make_unique<RecordingBridge>(m, bridge); })
    {
    }

    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            ++ticks;
            manager.notifySubscribers();
        }
    }
    std::vector<std::string> namesOfTick(int t) const
    {
        std::vector<std::string> names;
        for (const Delivery& d : log)
            if (d.tick == t)
                names.push_back(d.name);
        return names;
    }

    BridgeLog bridge;
    EventTimerManager manager;
    std::vector<Delivery> log;
    int ticks = 0;
};

} // namespace

TEST_F(EventTimerManagerTest, IsTheSingletonWhileItExists)
{
    EXPECT_EQ(EventTimerManager::instance(), &manager);
    EXPECT_EQ(manager.getMasterTimerTimeout(), 40);
}

// The period is rounded to the nearest multiple of the master period (half rounds down, at least
// one period); the first event comes one full period after creation, then every period.
TEST_F(EventTimerManagerTest, PeriodsRoundToMultiplesOfTheMasterPeriod)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const struct {
        std::int32_t asked;
        std::int32_t period;
    } rows[] = {
        {50, 40}, {60, 40}, {61, 80}, {100, 80}, {0, 40}, {1, 40}, {-7, 40},
        {40, 40}, {80, 80}, {139, 120}, {141, 160}, {kMax, kMax - kMax % 40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked);
        EXPECT_EQ(manager.roundPeriod(row.asked), row.period);
        if (row.period > 480)
            continue;
        log.clear();
        ticks = 0;
        Recorder target("t", log, ticks);
        HEventTimer h = target.setEventTimer(row.asked, 0);
        ASSERT_NE(h, nullptr);
        tick(12);
        std::vector<int> expected;
        for (int t = row.period / 40; t <= 12; t += row.period / 40)
            expected.push_back(t);
        std::vector<int> got;
        for (const Delivery& d : log) {
            got.push_back(d.tick);
            EXPECT_EQ(d.handle, h);
            EXPECT_EQ(d.period, row.period);
        }
        EXPECT_EQ(got, expected);
        target.killEventTimer(h);
    }
}

// Higher priorities first; equal priorities in creation order.
TEST_F(EventTimerManagerTest, EachTickDeliversByPriorityThenCreationOrder)
{
    Recorder first("first", log, ticks), low("low", log, ticks), second("second", log, ticks), third("third", log, ticks);
    first.setEventTimer(40, 0);
    low.setEventTimer(40, -10);
    second.setEventTimer(40, 0);
    third.setEventTimer(40, 5);
    tick(2);
    const std::vector<std::string> order = {"third", "first", "second", "low"};
    EXPECT_EQ(namesOfTick(1), order);
    EXPECT_EQ(namesOfTick(2), order);
}

// A timer killed from its own event is only marked: it stays in the list (the platform timer
// stays installed) until the tick has left it, then it is freed and gets nothing more.
TEST_F(EventTimerManagerTest, TimerKilledInItsOwnEventIsFreedAfterTheTick)
{
    Recorder self("self", log, ticks), after("after", log, ticks);
    bool stillListed = false;
    int deinstallsInEvent = -1;
    self.onTick = [&](const TimerEventData& timer) {
        self.killEventTimer(timer.handle);
        self.killEventTimer(timer.handle); // a second kill of the marked timer changes nothing
        stillListed = manager.isListed(timer.handle);
        deinstallsInEvent = bridge.deinstalls;
    };
    self.setEventTimer(40, 5);
    HEventTimer behind = after.setEventTimer(40, 0);
    tick();
    EXPECT_TRUE(stillListed);
    EXPECT_EQ(deinstallsInEvent, 0);
    EXPECT_EQ(namesOfTick(1), (std::vector<std::string>{"self", "after"})) << "the walk goes on behind it";

    tick(2);
    EXPECT_EQ(self.count(), 1) << "no event after the tick that killed it";
    EXPECT_EQ(after.count(), 3);

    // Alone in the list: the tick that frees it deinstalls the platform timer.
    after.killEventTimer(behind);
    HEventTimer lone = self.setEventTimer(40, 0);
    ASSERT_EQ(bridge.deinstalls, 1);
    tick();
    EXPECT_FALSE(manager.hasTimers());
    EXPECT_EQ(bridge.deinstalls, 2);
    self.killEventTimer(lone); // stale now: ignored without being read (ASan)
}

// A timer created during a tick behind the current subscription is visited in that same tick,
// which counts as its first period; one created ahead of it waits for the next tick.
TEST_F(EventTimerManagerTest, TimerCreatedDuringATickBehindTheCurrentFiresInIt)
{
    Recorder creator("creator", log, ticks), behind("behind", log, ticks), slow("slow", log, ticks),
        ahead("ahead", log, ticks);
    creator.onTick = [&](const TimerEventData&) {
        if (ticks != 1)
            return;
        behind.setEventTimer(40, 0);
        slow.setEventTimer(80, -1);
        ahead.setEventTimer(40, 5);
    };
    creator.setEventTimer(40, 0);
    tick(2);
    EXPECT_EQ(namesOfTick(1), (std::vector<std::string>{"creator", "behind"}));
    EXPECT_EQ(namesOfTick(2), (std::vector<std::string>{"ahead", "creator", "behind", "slow"}));
}

// The master period changes only while no timer exists, and never to 0 or less.
TEST_F(EventTimerManagerTest, MasterPeriodChangesOnlyWithoutTimers)
{
    manager.setMasterTimerTimeout(0);
    EXPECT_EQ(manager.getMasterTimerTimeout(), 40);
    manager.setMasterTimerTimeout(-20);
    EXPECT_EQ(manager.getMasterTimerTimeout(), 40);

    Recorder target("t", log, ticks);
    HEventTimer h = target.setEventTimer(40, 0);
    manager.setMasterTimerTimeout(20);
    EXPECT_EQ(manager.getMasterTimerTimeout(), 40) << "a timer exists";
    target.killEventTimer(h);

    manager.setMasterTimerTimeout(20);
    EXPECT_EQ(manager.getMasterTimerTimeout(), 20);
    target.setEventTimer(50, 0);
    EXPECT_EQ(bridge.installs.back(), 20);
    tick(4);
    EXPECT_EQ(target.count(), 2) << "50 ms rounds to 40 ms over a 20 ms master period";
}

// The platform timer runs while at least one timer exists.
TEST_F(EventTimerManagerTest, PlatformTimerFollowsTheFirstAndTheLastTimer)
{
    Recorder a("a", log, ticks), b("b", log, ticks);
    EXPECT_TRUE(bridge.installs.empty());
    HEventTimer ha = a.setEventTimer(40, 0);
    HEventTimer hb = b.setEventTimer(80, 0);
    EXPECT_EQ(bridge.installs, std::vector<std::int32_t>{40});

    b.killEventTimer(ha); // another target's handle: ignored
    b.killEventTimer(nullptr);
    a.killEventTimer(ha);
    EXPECT_EQ(bridge.deinstalls, 0);
    b.killEventTimer(hb);
    EXPECT_EQ(bridge.deinstalls, 1);
    EXPECT_FALSE(bridge.installed);

    a.setEventTimer(40, 0);
    EXPECT_EQ(bridge.installs, (std::vector<std::int32_t>{40, 40}));
    EXPECT_TRUE(bridge.installed);
}

// A target destroyed with timers running takes them along; its events stop even when it goes
// during a tick that has not reached it yet.
TEST_F(EventTimerManagerTest, DestroyedTargetTakesItsTimersAlong)
{
    auto doomed = std::make_unique<Recorder>("doomed", log, ticks);
    Recorder killer("killer", log, ticks);
    doomed->setEventTimer(40, 0);
    doomed->setEventTimer(80, 0);
    killer.setEventTimer(40, 5);
    killer.onTick = [&](const TimerEventData&) {
        if (ticks == 2)
            doomed.reset();
    };
    tick(2); // ASan reports a delivery to the destroyed target
    EXPECT_EQ(namesOfTick(1), (std::vector<std::string>{"killer", "doomed"}));
    EXPECT_EQ(namesOfTick(2), (std::vector<std::string>{"killer"}));
    tick();
    EXPECT_EQ(bridge.deinstalls, 0);
}

TEST(EventTimerManagerLifetime, DestructionDeinstallsAndClearsTheSingleton)
{
    BridgeLog bridge;
    std::vector<Delivery> log;
    int ticks = 0;
    Recorder target("t", log, ticks);
    {
        EventTimerManager manager([&](EventTimerManager& m) { return std::make_unique<RecordingBridge>(m, bridge); });
        target.setEventTimer(40, 0);
        target.setEventTimer(120, 3);
    }
    EXPECT_EQ(bridge.deinstalls, 1);
    EXPECT_EQ(EventTimerManager::instance(), nullptr);
    EXPECT_EQ(target.setEventTimer(40, 0), nullptr) << "no manager, no timer";
}

// ---- on a real run loop ------------------------------------------------------------------------

namespace {

class RunLoopTimerTest : public ::testing::Test {
protected:
    RunLoopTimerTest()
        : loop(queue),
          manager([this](EventTimerManager& m) { return std::make_unique<EventTimerManagerRunLoopBridge>(m, loop); })
    {
        queue.markCurrentThreadAsMain();
    }

    // Runs loop passes until done() holds; false after five seconds. A modal loop polls
    // (a pass that waits would wait for ever when nested ticks are not dispatched).
    template <class Pred>
    bool runUntil(Pred done, bool wait = true)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            loop.iterate(wait);
        }
        return true;
    }

    platform::MainQueue queue;
    platform::RunLoop loop;
    EventTimerManager manager;
    std::vector<Delivery> log;
    int ticks = 0;
};

} // namespace

// 61 ms rounds to 80 ms: over the same run it gets half the events of a 40 ms timer, each one a
// tick of the loop's platform timer at least 40 ms after the one before.
TEST_F(RunLoopTimerTest, SixtyOneMillisecondsTickEveryEightyMilliseconds)
{
    Recorder fast("fast", log, ticks), slow("slow", log, ticks);
    fast.setEventTimer(40, 1);
    slow.setEventTimer(61, 0);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return fast.count() >= 10; }));
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(fast.count(), 10);
    EXPECT_EQ(slow.count(), 5);
    for (const Delivery& d : log)
        EXPECT_EQ(d.period, d.name == "slow" ? 80 : 40);
    EXPECT_GE(elapsed, std::chrono::milliseconds(10 * 40 - 20)) << "ticks wait for the master period";
}

// A handler that runs a modal loop keeps getting ticks inside it; a timer killed by a nested
// tick's delivery stays alive (walk depth) until the outer delivery ends, and gets no event after
// the kill. Removing the last timer stops the platform timer.
TEST_F(RunLoopTimerTest, TicksGoOnInsideAModalLoop)
{
    manager.setMasterTimerTimeout(5);
    Recorder modal("modal", log, ticks), other("other", log, ticks);
    HEventTimer modalTimer = nullptr;
    int depth = 0;
    int eventsAfterKill = 0;
    bool killed = false;
    bool aliveAfterNestedTick = false;
    modal.onTick = [&](const TimerEventData& timer) {
        if (killed)
            ++eventsAfterKill;
        if (depth == 0) {
            ++depth;
            // The modal loop: runs until the other timer has had several nested ticks.
            const int start = other.count();
            runUntil([&] { return other.count() >= start + 4; }, false);
            aliveAfterNestedTick = killed && manager.isListed(modalTimer);
            --depth;
        } else if (!killed) {
            // Delivered by a nested tick while the outer delivery is still inside its handler.
            modal.killEventTimer(timer.handle);
            killed = true;
        }
    };
    modalTimer = modal.setEventTimer(5, 0);
    HEventTimer otherTimer = other.setEventTimer(5, -1);
    ASSERT_TRUE(runUntil([&] { return killed && depth == 0 && other.count() >= 8; }));
    EXPECT_TRUE(aliveAfterNestedTick);
    EXPECT_EQ(eventsAfterKill, 0);
    EXPECT_EQ(modal.count(), 2) << "the outer delivery and the nested one that killed it";
    EXPECT_FALSE(manager.isListed(modalTimer)) << "freed when the outer delivery ended";
    modal.killEventTimer(modalTimer); // freed by the outer tick: a stale handle now

    other.killEventTimer(otherTimer);
    EXPECT_FALSE(manager.hasTimers());
    EXPECT_EQ(loop.pendingCalls(), 0u) << "the platform timer is gone";
    other.setEventTimer(5, 0);
    EXPECT_EQ(loop.pendingCalls(), 1u) << "and back with the next timer";
}

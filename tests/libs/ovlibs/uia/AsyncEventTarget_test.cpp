#include "uia/AsyncEventTarget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"

using namespace OV::UIA;

namespace {

class Recorder : public AsyncEventTarget<EventTarget> {
public:
    bool onEvent(std::uint32_t id, void*) override
    {
        events.push_back(id);
        threads.push_back(std::this_thread::get_id());
        return true;
    }
    std::vector<std::uint32_t> events;
    std::vector<std::thread::id> threads;
};

class AsyncEventTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        queue().markCurrentThreadAsMain();
        queue().drain();
    }
    static platform::MainQueue& queue() { return platform::MainQueue::instance(); }
};

} // namespace

TEST_F(AsyncEventTargetTest, BaseTargetDoesNotHandleEvents)
{
    EventTarget plain;
    EXPECT_FALSE(plain.sendEvent(1, nullptr));
    EXPECT_FALSE(plain.sendObserverEvent(1, nullptr));
}

TEST_F(AsyncEventTargetTest, HandlesAreDistinctAndReleasedWithTheTarget)
{
    std::uint32_t first = 0;
    {
        Recorder a;
        Recorder b;
        first = a.getHandle();
        EXPECT_NE(first, 0u);
        EXPECT_NE(a.getHandle(), b.getHandle());
        EXPECT_TRUE(AsyncEventTargetImpl::isRegistered(first));
    }
    EXPECT_FALSE(AsyncEventTargetImpl::isRegistered(first));
    AsyncEventTargetImpl::releaseHandle(first); // unknown handles are ignored
}

TEST_F(AsyncEventTargetTest, EventPostedFromAnotherThreadArrivesOnceOnTheMainThread)
{
    Recorder target;
    std::thread poster([&] { AsyncEventTargetImpl::postEvent(target.getHandle(), 20000); });
    poster.join();
    EXPECT_TRUE(target.events.empty()) << "delivery waits for the main loop";

    queue().pump(std::chrono::milliseconds(1000));
    queue().drain();
    ASSERT_EQ(target.events, std::vector<std::uint32_t>{20000});
    EXPECT_EQ(target.threads[0], std::this_thread::get_id());
}

TEST_F(AsyncEventTargetTest, EventsPostedOnTheMainThreadKeepTheirOrder)
{
    Recorder target;
    AsyncEventTargetImpl::postEvent(target.getHandle(), 1);
    AsyncEventTargetImpl::postEvent(target.getHandle(), 2);
    queue().drain();
    EXPECT_EQ(target.events, (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(AsyncEventTargetTest, EventForAReleasedTargetIsDropped)
{
    std::uint32_t handle = 0;
    {
        Recorder gone;
        handle = gone.getHandle();
        AsyncEventTargetImpl::postEvent(handle, 7);
    }
    Recorder other;
    EXPECT_EQ(queue().drain(), 1u); // runs without touching the destroyed target
    EXPECT_TRUE(other.events.empty());
}

#include "uia/AsyncEventTarget.h"
#include "uia/AsyncEventTargetImpl.h"
#include "uia/EventIds.h"
#include "uia/EventTimerManager.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"

using namespace OV::UIA;

namespace {

class Receiver : public AsyncEventTarget<EventTarget> {
public:
    bool onEvent(std::uint32_t id, void* data) override
    {
        events.push_back(id);
        data_.push_back(data);
        threads.push_back(std::this_thread::get_id());
        return handles;
    }
    bool handles = true;
    std::vector<std::uint32_t> events;
    std::vector<void*> data_;
    std::vector<std::thread::id> threads;
};

class AsyncEventDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        queue().markCurrentThreadAsMain();
        queue().drain();
    }
    void TearDown() override
    {
        AsyncEventTargetImpl::setHeadlessIOContext(nullptr);
        AsyncEventTargetImpl::init(false);
        queue().drain();
    }
    static platform::MainQueue& queue() { return platform::MainQueue::instance(); }
};

// The exit status tells whether the first two handles issued are 1 and 2.
[[noreturn]] void exitWithFirstHandles()
{
    EventTarget a;
    EventTarget b;
    const auto first = AsyncEventTargetImpl::getHandle(&a);
    const auto second = AsyncEventTargetImpl::getHandle(&b);
    std::_Exit(first == 1 && second == 2 ? 0 : 1);
}

} // namespace

// Runs in a fresh process (the death-test child re-executes this one test), so it sees the
// counter as the program does at start.
TEST(AsyncEventHandlesDeathTest, FirstHandlesOfTheProcessAreOneAndTwo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithFirstHandles(), ::testing::ExitedWithCode(0), "");
}

TEST_F(AsyncEventDeliveryTest, ReleasedHandleGetsNothingAndIsNotReissued)
{
    Receiver target;
    const auto handle = target.getHandle();
    AsyncEventTargetImpl::postEvent(handle, 20000);
    AsyncEventTargetImpl::releaseHandle(handle);
    AsyncEventTargetImpl::postEvent(handle, 20000);
    queue().drain();
    EXPECT_TRUE(target.events.empty());
    EXPECT_FALSE(AsyncEventTargetImpl::dispatchEvent(20000, handle));

    EventTarget other;
    const auto next = AsyncEventTargetImpl::getHandle(&other);
    EXPECT_GT(next, handle) << "handles are not reused";
    AsyncEventTargetImpl::releaseHandle(next);
}

TEST_F(AsyncEventDeliveryTest, EventPostedToADestroyedTargetIsDropped)
{
    std::uint32_t handle = 0;
    {
        Receiver target;
        handle = target.getHandle();
        AsyncEventTargetImpl::postEvent(handle, 11023);
    }
    EXPECT_EQ(queue().drain(), 1u); // runs, finds nothing, delivers nothing
}

TEST_F(AsyncEventDeliveryTest, PostReturnsBeforeDeliveryAndModeOneDeliversBeforeReturning)
{
    Receiver target;
    AsyncEventTargetImpl::postEvent(target.getHandle(), 15708);
    AsyncEventTargetImpl::postEventWithMode(target.getHandle(), 15709, 0);
    EXPECT_TRUE(target.events.empty());

    AsyncEventTargetImpl::postEventWithMode(target.getHandle(), 15710, AsyncEventTargetImpl::kPostModeImmediate);
    ASSERT_EQ(target.events, std::vector<std::uint32_t>{15710});
    EXPECT_NE(target.data_[0], nullptr) << "an empty EventData, not null";

    queue().drain();
    EXPECT_EQ(target.events, (std::vector<std::uint32_t>{15710, 15708, 15709}));
}

TEST_F(AsyncEventDeliveryTest, ModeOneFromAnotherThreadIsForwardedToTheMainThread)
{
    Receiver target;
    std::thread poster([&] {
        AsyncEventTargetImpl::postEventWithMode(target.getHandle(), 15711, AsyncEventTargetImpl::kPostModeImmediate);
    });
    poster.join();
    EXPECT_TRUE(target.events.empty());
    queue().drain();
    ASSERT_EQ(target.events, std::vector<std::uint32_t>{15711});
    EXPECT_EQ(target.threads[0], std::this_thread::get_id());
}

TEST_F(AsyncEventDeliveryTest, DispatchReportsWhetherTheTargetHandledTheEvent)
{
    Receiver target;
    EXPECT_TRUE(AsyncEventTargetImpl::dispatchEvent(1, target.getHandle()));
    target.handles = false;
    EXPECT_FALSE(AsyncEventTargetImpl::dispatchEvent(2, target.getHandle()));
    EXPECT_EQ(target.events, (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(AsyncEventDeliveryTest, TargetMayReleaseItselfAndPostDuringDelivery)
{
    struct SelfReleasing : EventTarget {
        bool onEvent(std::uint32_t id, void*) override
        {
            ++received;
            if (id == 1)
                AsyncEventTargetImpl::postEvent(handle, 2);
            else
                AsyncEventTargetImpl::releaseHandle(handle);
            return true;
        }
        std::uint32_t handle = 0;
        int received = 0;
    } target;
    target.handle = AsyncEventTargetImpl::getHandle(&target);
    AsyncEventTargetImpl::postEvent(target.handle, 1);
    queue().drain();
    queue().drain();
    EXPECT_EQ(target.received, 2);
    EXPECT_FALSE(AsyncEventTargetImpl::isRegistered(target.handle));
}

TEST_F(AsyncEventDeliveryTest, WithoutTheNotificationPathEventsTakeTheHeadlessPath)
{
    Receiver target;
    AsyncEventTargetImpl::postEvent(target.getHandle(), 1); // queued while the path is on
    ASSERT_TRUE(AsyncEventTargetImpl::deInit());
    EXPECT_FALSE(AsyncEventTargetImpl::isInitialised());
    AsyncEventTargetImpl::postEvent(target.getHandle(), 2); // no I/O context: dropped
    queue().drain();
    EXPECT_TRUE(target.events.empty()) << "nothing is delivered after de-initialisation";

    boost::asio::io_context io;
    AsyncEventTargetImpl::setHeadlessIOContext(&io);
    AsyncEventTargetImpl::postEvent(target.getHandle(), 3);
    EXPECT_TRUE(target.events.empty());
    io.run();
    EXPECT_EQ(target.events, std::vector<std::uint32_t>{3});

    // Mode 1 on the headless path delivers at once on the calling thread, any thread.
    std::thread other([&] {
        AsyncEventTargetImpl::postEventWithMode(target.getHandle(), 4, AsyncEventTargetImpl::kPostModeImmediate);
    });
    const auto otherId = other.get_id();
    other.join();
    ASSERT_EQ(target.events, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(target.threads[1], otherId);

    ASSERT_TRUE(AsyncEventTargetImpl::init(false));
    AsyncEventTargetImpl::postEvent(target.getHandle(), 5);
    io.restart();
    EXPECT_EQ(io.run(), 0u) << "the notification path is back";
    queue().drain();
    EXPECT_EQ(target.events, (std::vector<std::uint32_t>{3, 4, 5}));
}

TEST_F(AsyncEventDeliveryTest, HeadlessInitAndTheTimerManagerEndClearTheIOContext)
{
    Receiver target;
    boost::asio::io_context io;
    AsyncEventTargetImpl::init(true);
    {
        EventTimerManager manager;
        AsyncEventTargetImpl::setHeadlessIOContext(&io);
        EXPECT_EQ(EventTimerManager::instance(), &manager);
    }
    AsyncEventTargetImpl::postEvent(target.getHandle(), 7);
    EXPECT_EQ(io.run(), 0u);
    queue().drain();
    EXPECT_TRUE(target.events.empty());
}

/*
 * Tests a queue that hands function calls to the GUI thread. A pushed call is stored and an event
 * is posted to the main queue; handling that event with kRunEventsCode runs what is stored, in
 * order. A run-now push on the GUI thread first runs the stored calls and then its own, while on
 * another thread it is merely queued. The queue is a single instance between init and deInit, and
 * the tests record the calls in a vector to check their order.
 */
#include "Core/InvokeInGuiThread.h"

#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class InvokeInGuiThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's thread has to count as the main one, or its run-now calls would be queued
        // like those of a worker.
        platform::MainQueue::instance().markCurrentThreadAsMain();
        InvokeInGuiThread::init();
    }
    // The queue goes first, then the main queue is drained: events still pending find no target
    // and cannot reach the queue of a later test.
    void TearDown() override
    {
        InvokeInGuiThread::deInit();
        platform::MainQueue::instance().drain();
    }
    // The call holds a pointer to the fixture. That works because TearDown destroys leftover calls
    // before the fixture goes away.
    boost::function0<void> record(int value)
    {
        return [this, value] { order.push_back(value); };
    }
    // Valid only between init and deInit; tests that run without an instance use the static push
    // instead.
    InvokeInGuiThread& q() { return *InvokeInGuiThread::s_pSingleInstance; }

    std::vector<int> order;
};

TEST_F(InvokeInGuiThreadTest, RunNowOnTheGuiThreadRunsQueuedCallsFirst)
{
    q().pushFunCall(record(1), false);
    q().pushFunCall(record(2), false);
    EXPECT_TRUE(order.empty()) << "queued calls wait for the event";
    q().pushFunCall(record(3), true);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(InvokeInGuiThreadTest, QueuedCallsRunWhenThePostedEventIsHandled)
{
    q().pushFunCall(record(1), false);
    EXPECT_TRUE(order.empty());
    platform::MainQueue::instance().drain();
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_TRUE(q().onEvent(5, nullptr)) << "other codes are handled and run nothing";
}

TEST_F(InvokeInGuiThreadTest, WorkerCallsAreQueuedEvenWithRunNow)
{
    constexpr int kThreads = 3;
    constexpr int kCalls = 1000; // 3000 pending calls outgrow the 2048 nodes
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            // The stored calls refer to the local seen and mutex, so they must run before the test
            // returns. The checks ahead of the drain are therefore non-fatal.
            for (int i = 0; i < kCalls; ++i)
                q().pushFunCall([&, t, i] { std::lock_guard<std::mutex> l(mutex); seen[t].push_back(i); }, true);
        });
    }
    for (auto& w : workers)
        w.join();
    // The workers have finished and still nothing has run, although they asked for run-now.
    for (const auto& s : seen)
        EXPECT_TRUE(s.empty());
    EXPECT_GT(q().queueNodeCount(), InvokeInGuiThread::kQueueNodes) << "the stock grows instead of dropping";
    platform::MainQueue::instance().drain(); // the first posted event runs them all
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<std::size_t>(kCalls));
        // Order is promised per thread; how calls of different threads interleave is left open.
        for (int i = 0; i < kCalls; ++i)
            ASSERT_EQ(s[i], i);
    }
}

TEST_F(InvokeInGuiThreadTest, OtherEventCodesRunNothing)
{
    q().pushFunCall(record(1), false);
    EXPECT_TRUE(q().onEvent(20000, nullptr));
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(q().onEvent(InvokeInGuiThread::kRunEventsCode, nullptr));
    EXPECT_EQ(order, (std::vector<int>{1}));
}

TEST_F(InvokeInGuiThreadTest, ACallQueuedByARunningCallRunsInTheSameLoopAfterEarlierOnes)
{
    // Call 1 pushes 3 while 2 is already waiting, so 3 goes behind it, yet a single runAllEvents
    // reaches all three.
    q().pushFunCall([this] {
        order.push_back(1);
        q().pushFunCall(record(3), false);
    }, false);
    q().pushFunCall(record(2), false);
    q().runAllEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(InvokeInGuiThreadTest, DeInitDestroysQueuedCallsWithoutRunningThem)
{
    auto token = std::make_shared<int>(0);
    q().pushFunCall([this, token] { order.push_back(*token); }, false);
    // One owner is the local token, the other the copy in the queue.
    EXPECT_EQ(token.use_count(), 2);
    InvokeInGuiThread::deInit();
    EXPECT_EQ(token.use_count(), 1) << "the stored copy is destroyed";
    platform::MainQueue::instance().drain();
    EXPECT_TRUE(order.empty());
}

TEST_F(InvokeInGuiThreadTest, EmptyCallThrowsAndDeInitDropsQueuedCalls)
{
    // An empty call is rejected at the push, not later when the event is handled.
    EXPECT_THROW(q().pushFunCall(boost::function0<void>(), true), boost::bad_function_call);
    q().pushFunCall(record(1), false);
    InvokeInGuiThread::deInit();
    EXPECT_EQ(InvokeInGuiThread::s_pSingleInstance, nullptr);
    platform::MainQueue::instance().drain(); // the event finds no target any more
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(InvokeInGuiThread::push(record(2), true)) << "no queue after deInit";
    EXPECT_FALSE(InvokeInGuiThread::push(record(3), false));
    EXPECT_TRUE(order.empty());
    InvokeInGuiThread::init();
    EXPECT_TRUE(InvokeInGuiThread::push(record(4), true));
    // Just 4 is there, so calls 1 to 3 were dropped and not carried over to the new instance.
    EXPECT_EQ(order, (std::vector<int>{4}));
}

TEST(InvokeInGuiThreadLifecycle, PushBeforeInitFailsCleanly)
{
    // Needs a state in which no instance exists, hence no fixture.
    ASSERT_EQ(InvokeInGuiThread::s_pSingleInstance, nullptr);
    bool ran = false;
    EXPECT_FALSE(InvokeInGuiThread::push([&ran] { ran = true; }, false));
    EXPECT_FALSE(ran);
}

} // namespace

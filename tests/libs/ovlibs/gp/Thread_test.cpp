#include "gp/Thread.h"

#include "gp/HEvent.h"
#include "gp/ThisThread.h"
#include "gp/ThreadDefinitions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>

using namespace OV::GP;
using ThreadDefinitions::Priority;

namespace {

std::string currentName()
{
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    return buffer;
}

class Recorder : public Thread {
public:
    Recorder() { EXPECT_TRUE(done.create()); }
    std::string seenName;
    std::atomic<bool> ran{false};
    HThread self;
    HEvent done;

protected:
    void run() override
    {
        seenName = currentName();
        HThread::_getHCurrentThread(self);
        ran = true;
        done.signal();
    }
};

class SelfDeleting : public Thread {
public:
    SelfDeleting(HEvent& deleted) : m_deleted(deleted) { setDeleteOnExit(true); }
    ~SelfDeleting() override { m_deleted.signal(); }

protected:
    void run() override {}

private:
    HEvent& m_deleted;
};

} // namespace

TEST(ThreadDefinitions, PriorityClassesMapToSchedulerLevels)
{
    const std::int32_t expected[] = {31, 37, 25, 47, 43, 21, 21, 25, 31, 31};
    for (std::int32_t e = 0; e < 10; ++e)
        EXPECT_EQ(Priority(e).value(), expected[e]) << e;
    EXPECT_EQ(Priority(-1).value(), 31);
    EXPECT_EQ(Priority(ThreadDefinitions::ePriorityTimeCritical).value(), 47);
    EXPECT_EQ(Priority().value(), 31);
}

TEST(Thread, LongNameIsShortenedAndDoesNotEndTheProcess)
{
    Recorder t;
    // 40 bytes with a three-byte character across the 15-byte limit.
    ASSERT_TRUE(t.start("Sample pool 1\xE2\x82\xAC background loader", Priority()));
    t.waitTermination();
    EXPECT_TRUE(t.close());
    EXPECT_TRUE(t.ran);
    EXPECT_EQ(t.seenName, "Sample pool 1");
    EXPECT_EQ(t.name(), "Sample pool 1\xE2\x82\xAC background loader");
}

TEST(Thread, EveryPriorityStartsAThread)
{
    // Real-time levels may be refused by the system; the thread must run regardless.
    for (std::int32_t e = 0; e < 10; ++e) {
        Recorder t;
        ASSERT_TRUE(t.start("prio", Priority(e))) << e;
        t.waitTermination();
        EXPECT_TRUE(t.ran) << e;
        EXPECT_TRUE(t.close());
    }
}

TEST(Thread, SecondStartIsRefusedAndCloseNeedsAThread)
{
    Recorder t;
    EXPECT_FALSE(t.close());
    ASSERT_TRUE(t.start("once"));
    EXPECT_FALSE(t.start("twice"));
    t.waitTermination();
    t.waitTermination(); // joined already: no second join
    EXPECT_TRUE(t.close());
    EXPECT_FALSE(t.close());
}

TEST(Thread, SuspendedThreadWaitsAtItsGateUntilResumed)
{
    Recorder t;
    ASSERT_TRUE(t.handle().create(&t, Priority(), 256 * 1024, true));
    EXPECT_FALSE(t.done.wait(50));
    EXPECT_FALSE(t.ran);
    ASSERT_TRUE(t.resume());
    EXPECT_TRUE(t.done.wait(10000));
    t.waitTermination();
    // The handle seen inside the thread is the one the owner holds.
    EXPECT_TRUE(t.self == t.handle());
    HThread mine;
    HThread::_getHCurrentThread(mine);
    EXPECT_FALSE(mine == t.handle());
    t.close();
}

TEST(Thread, CreationChecksItsArguments)
{
    Recorder t, other;
    EXPECT_FALSE(t.handle().create(nullptr, Priority(), 0, false));
    EXPECT_FALSE(t.handle().create(&other, Priority(), 0, false)); // not that object's handle
    EXPECT_FALSE(t.handle().create(&t, Priority(), 1, false));     // stack below the minimum
    EXPECT_FALSE(t.handle().hasThread());
    EXPECT_EQ(Thread::execute(nullptr), -1);
}

TEST(Thread, SelfOwningObjectIsDeletedWhenRunReturns)
{
    // Never destroyed: the detached thread's signal() may still be running when the wait returns.
    static HEvent& deleted = *new HEvent;
    ASSERT_TRUE(deleted.create());
    // Many short-lived threads: the object and its handle go away while the starter may still
    // be opening the start gate.
    for (int i = 0; i < 50; ++i) {
        auto* t = new SelfDeleting(deleted);
        ASSERT_TRUE(t->start("selfdel"));
        ASSERT_TRUE(deleted.wait(10000)) << i;
    }
}

TEST(ThisThread, SetNameShortensLongNames)
{
    std::string seen;
    bool threw = false;
    std::thread([&] {
        try {
            ov::this_thread::set_name("A name far longer than fifteen bytes");
        } catch (const std::invalid_argument&) {
            threw = true;
        }
        seen = currentName();
        HThread self;
        HThread::_getHCurrentThread(self);
        EXPECT_TRUE(ov::this_thread::native_handle() == self.nativeHandle());
    }).join();
    EXPECT_FALSE(threw);
    EXPECT_EQ(seen, "A name far long");
}

TEST(ThisThread, PriorityRefusalsAreReportedNotFatal)
{
    std::string report;
    std::thread([&] {
        HThread self;
        HThread::_getHCurrentThread(self);
        testing::internal::CaptureStderr();
        ov::thread::set_low_priority(self.nativeHandle()); // own thread: allowed
        // The other thread stays alive through the call, so only the nice value (which Linux
        // keeps per thread) is refused, not the policy change of a thread already gone.
        std::promise<void> release;
        std::promise<platform::ThreadId> started;
        std::thread other([done = release.get_future(), &started]() mutable {
            started.set_value(ov::this_thread::native_handle());
            done.wait();
        });
        ov::thread::set_standard_priority(started.get_future().get(), 5); // another thread's nice
        release.set_value();
        other.join();
        report = testing::internal::GetCapturedStderr();
    }).join();
    EXPECT_EQ(report, "Could not set thread priority! error: 3\n");
}

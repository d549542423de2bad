// The library's locks under the real-time guard: inside a platform::RealtimeScope an acquisition
// that has to wait for another holder aborts with the guard's report, and so does any blocking
// lock of a mutex; a try, and a critical section or event that succeeds at once, pass.

#include "gp/CriticalSection.h"
#include "gp/HEvent.h"
#include "gp/ReadWriteLock.h"
#include "gp/RegularAllocator.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using OV::GP::CriticalSection;
using OV::GP::HEvent;
using OV::GP::ReadWriteLock;
using OV::GP::DETAIL::RecursiveMutex;

namespace {

// Takes a lock on its own thread and keeps it until the object is destroyed.
class Holder {
public:
    Holder(std::function<void()> take, std::function<void()> give) : m_give(std::move(give))
    {
        m_thread = std::thread([this, take] {
            take();
            m_held.store(true);
            while (!m_release.load())
                std::this_thread::yield();
            m_give();
        });
        while (!m_held.load())
            std::this_thread::yield();
    }
    ~Holder()
    {
        m_release.store(true);
        m_thread.join();
    }

private:
    std::function<void()> m_give;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

struct LockCase {
    const char* name;
    std::function<void()> body;
};

TEST(RealtimeLocks, AnAcquisitionThatWouldBlockAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LockCase cases[] = {
        {"critical section",
         [] {
             CriticalSection cs;
             ASSERT_TRUE(cs.init());
             Holder holder([&] { cs.enter(); }, [&] { cs.leave(); });
             platform::RealtimeScope realtime;
             cs.enter();
         }},
        {"recursive mutex",
         [] {
             static RecursiveMutex mutex;
             Holder holder([] { mutex.lock(); }, [] { mutex.unlock(); });
             platform::RealtimeScope realtime;
             mutex.lock();
         }},
        // A mutex is reported even when free: in the field a control thread may hold it.
        {"free recursive mutex",
         [] {
             static RecursiveMutex mutex;
             platform::RealtimeScope realtime;
             mutex.lock();
         }},
        {"write lock",
         [] {
             ReadWriteLock lock;
             Holder holder([&] { lock.lockWrite(); }, [&] { lock.unlockWrite(); });
             platform::RealtimeScope realtime;
             lock.lockWrite();
         }},
        {"event wait",
         [] {
             HEvent event;
             ASSERT_TRUE(event.create());
             platform::RealtimeScope realtime;
             event.wait();
         }},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.body(), "real-time guard: .* inside a RealtimeScope");
    }
}

TEST(RealtimeLocks, AnAcquisitionThatSucceedsAtOncePasses)
{
    CriticalSection cs;
    ASSERT_TRUE(cs.init());
    static RecursiveMutex mutex;
    HEvent event;
    ASSERT_TRUE(event.create());
    event.signal();
    {
        platform::RealtimeScope realtime;
        EXPECT_TRUE(cs.tryEnter());
        cs.enter(); // re-entered by its holder
        cs.leave();
        cs.leave();
        cs.enter(); // free: taken without waiting
        cs.leave();
        EXPECT_TRUE(mutex.try_lock());
        mutex.unlock();
        event.wait(); // already signalled
        EXPECT_FALSE(event.wait(0)) << "a poll of an empty event";
    }
    cs.deInit();
}

} // namespace

/*
 * Checks a recursive mutex from two sides: nested holds by one thread probed from another, then
 * four threads contending for plain counters.
 */
#include "abFramework/QSA/RecursiveTryMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using OV::QSA::RecursiveTryMutex;

bool tryOnOtherThread(RecursiveTryMutex& mutex)
{
    // The probe needs its own thread, because the owner's try_lock would succeed by re-entry; a
    // successful probe unlocks there, leaving no hold behind.
    return std::async(std::launch::async, [&] {
               const bool got = mutex.try_lock();
               if (got)
                   mutex.unlock();
               return got;
           })
        .get();
}

// Held twice by one thread, the mutex stays closed to others until the outer unlock.
TEST(RecursiveTryMutex, TheOwnerEntersAgainAndOthersWaitForTheOuterUnlock)
{
    RecursiveTryMutex mutex;
    mutex.lock();
    ASSERT_TRUE(mutex.try_lock());
    mutex.lock();
    EXPECT_FALSE(tryOnOtherThread(mutex));
    mutex.unlock();
    mutex.unlock();
    // Three acquisitions less two unlocks leave one hold, so others are still refused.
    EXPECT_FALSE(tryOnOtherThread(mutex));

    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        std::lock_guard<RecursiveTryMutex> guard(mutex);
        entered = true;
    });
    // A waiter that starts late still passes the next check, so slow scheduling cannot fail the
    // test.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(entered.load());
    mutex.unlock();
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(tryOnOtherThread(mutex));
}

// Threads taking it by lock and by try_lock never overlap, and what one writes under it the next
// one reads.
TEST(RecursiveTryMutex, HoldersNeverOverlap)
{
    RecursiveTryMutex mutex;
    // Deliberately not atomic: only the mutex orders access to these two counters.
    int inside = 0;
    long counted = 0;
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 2000; ++k) {
                if (t % 2 == 0)
                    mutex.lock();
                else if (!mutex.try_lock())
                    continue;
                if (++inside != 1)
                    overlapped = true;
                ++counted;
                --inside;
                mutex.unlock();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped.load());
    // The two lock() threads always add 2 * 2000 = 4000; the try_lock threads skip failed rounds,
    // adding 0 to 4000 more.
    EXPECT_GE(counted, 4000);
    EXPECT_LE(counted, 8000);
}

} // namespace

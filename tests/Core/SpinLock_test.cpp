#include "Core/SpinLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST(SpinLock, ExcludesOtherThreads)
{
    SpinLock lock;
    long counter = 0; // deliberately not atomic: the lock alone protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                std::lock_guard<SpinLock> guard(lock);
                ++counter;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, 4 * 50000);
}

TEST(SpinLock, WaiterGetsTheLockOnlyAfterUnlock)
{
    SpinLock lock;
    lock.lock();
    std::atomic<bool> started{false};
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        started = true;
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    while (!started)
        std::this_thread::yield();
    // Long enough for the waiter to pass the pause and yield stages into the sleeping one.
    for (int i = 0; i < 100000 && !acquired; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(acquired);
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
    // Free again after the waiter's unlock.
    lock.lock();
    lock.unlock();
}

TEST(SpinLock, GuardHoldsForItsScopeOnly)
{
    SpinLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                SpinLockGuard guard(lock);
                ++counter;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, 3 * 20000);
    std::atomic<bool> got{false};
    std::thread other;
    {
        SpinLockGuard guard(lock);
        other = std::thread([&] {
            SpinLockGuard inner(lock);
            got = true;
        });
        for (int i = 0; i < 20000 && !got; ++i)
            std::this_thread::yield();
        EXPECT_FALSE(got) << "the guard holds the lock";
    }
    other.join();
    EXPECT_TRUE(got) << "leaving the scope freed the lock";
}

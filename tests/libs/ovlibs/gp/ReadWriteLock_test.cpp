#include "gp/ReadWriteLock.h"
#include "gp/SharedAudioObjectSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using OV::GP::AutoLock;
using OV::GP::ReadWriteLock;

// Readers and writers hammer one pair of values that a writer keeps equal; a reader that ever
// sees them differ, or a writer that meets another writer or a reader, shows a broken lock.
TEST(ReadWriteLock, WritersExcludeReadersAndEachOther)
{
    ReadWriteLock lock;
    int a = 0;
    int b = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> torn{false};
    std::atomic<bool> overlap{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                AutoLock<ReadWriteLock> guard(lock, AutoLock<ReadWriteLock>::Kind::Read);
                inside.fetch_add(1);
                if (a != b)
                    torn = true;
                inside.fetch_sub(1);
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                AutoLock<ReadWriteLock> guard(lock, AutoLock<ReadWriteLock>::Kind::Write);
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                ++a;
                std::this_thread::yield();
                ++b;
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& t : threads)
        t.join();

    EXPECT_FALSE(torn);
    EXPECT_FALSE(overlap);
    EXPECT_EQ(a, 2000);
    EXPECT_EQ(b, 2000);
    EXPECT_EQ(lock.lockWord(), 0u) << "no reader, waiter or writer may be left behind";
}

TEST(ReadWriteLock, NestedWriteLockReleasesOnlyAtTheOutermostUnlock)
{
    ReadWriteLock lock;
    lock.lockWrite();
    lock.lockWrite();
    lock.unlockWrite();
    EXPECT_NE(lock.lockWord() & ReadWriteLock::kWriterBit, 0u);

    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        lock.lockRead();
        readerIn = true;
        lock.unlockRead();
    });
    // The reader parks: wait until the lock word counts it as waiting.
    while ((lock.lockWord() & ReadWriteLock::kWaitingMask) == 0)
        std::this_thread::yield();
    EXPECT_FALSE(readerIn);
    lock.unlockWrite();
    reader.join();
    EXPECT_TRUE(readerIn);
    EXPECT_EQ(lock.lockWord(), 0u);
}

// A writer waits for the reader inside and gets the lock once it leaves.
TEST(ReadWriteLock, WriterWaitsForActiveReader)
{
    ReadWriteLock lock;
    lock.lockRead();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.lockWrite();
        written = true;
        lock.unlockWrite();
    });
    while ((lock.lockWord() & ReadWriteLock::kWriterBit) == 0)
        std::this_thread::yield();
    EXPECT_FALSE(written);
    lock.unlockRead();
    writer.join();
    EXPECT_TRUE(written);
}

// A downgraded writer lets the parked reader in at once, yet a second writer still waits until
// the downgraded holder reads no more.
TEST(ReadWriteLock, DowngradeAdmitsReadersAndHoldsOffWriters)
{
    ReadWriteLock lock;
    lock.lockWrite();
    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        lock.lockRead();
        readerIn = true;
        lock.unlockRead();
    });
    while ((lock.lockWord() & ReadWriteLock::kWaitingMask) == 0)
        std::this_thread::yield();
    lock.downgradeToRead();
    reader.join();
    EXPECT_TRUE(readerIn);

    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.lockWrite();
        written = true;
        lock.unlockWrite();
    });
    while ((lock.lockWord() & ReadWriteLock::kWriterBit) == 0)
        std::this_thread::yield();
    EXPECT_FALSE(written);
    lock.unlockRead();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(lock.lockWord(), 0u);
}

// The wait has no time-out of its own, so the writer waits on a thread of its own and a missing
// release fails here instead of hanging the suite.
TEST(SharedAudioObjectSync, HandOverSignalReleasesTheWaitingWriter)
{
    OV::GP::SharedAudioObjectSync sync;
    std::promise<void> released;
    std::future<void> done = released.get_future();
    std::thread writer([&] {
        sync.waitHandOver();
        released.set_value();
    });
    std::thread audio([&] { sync.signalHandOver(); });
    audio.join();
    const bool inTime = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!inTime)
        sync.signalHandOver(); // lets the writer end so that the test can
    writer.join();
    EXPECT_TRUE(inTime) << "the audio side's signal did not release the waiting writer";
}

} // namespace

/*
 * These tests point a resource monitor at folders in a temporary directory, change files there and
 * check that a connected listener is told. Notices counts the calls under a mutex and lets the
 * test block until one arrives, because reports come some time after the write. A listener is
 * connected before the watch starts, so no early change is missed.
 */
#include "Engine/BResourceMonitor.h"

#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

namespace {

namespace fs = std::filesystem;

using tessora::test::pathOf;

// Counts the listener's calls and lets the test wait for the next one.
struct Notices {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    int programIdx = -1;

    BResourceMonitor::Listener listener()
    {
        // The callback keeps a pointer to this object, so the object has to outlive the monitor.
        // The tests declare it first, which makes it the last to be destroyed.
        return [this](int index, const BFileName&) {
            std::lock_guard<std::mutex> lock(mutex);
            ++count;
            programIdx = index;
            changed.notify_all();
        };
    }
    bool waitForMoreThan(int seen)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked before waiting, so a notice that came earlier is not missed,
        // and spurious wake-ups are ignored. After ten seconds without one the result is false.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count > seen; });
    }
    int current()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
};

TEST(BResourceMonitorTest, ReportsChangesInTheWatchedFolderUntilStopped)
{
    tessora::test::TempDir dir;
    fs::create_directories(dir / "Resources");
    Notices notices;
    BResourceMonitor monitor(nullptr);
    monitor.connect(notices.listener());

    monitor.updateMonitor(12, pathOf(dir / "Resources", true));
    ASSERT_TRUE(monitor.IsWatching());
    dir.write("Resources/pic.png", "p");
    ASSERT_TRUE(notices.waitForMoreThan(0));
    EXPECT_EQ(notices.programIdx, 12);

    // The same folder again keeps the watch; an empty name stops it.
    monitor.updateMonitor(12, pathOf(dir / "Resources", true));
    EXPECT_TRUE(monitor.IsWatching());
    monitor.updateMonitor(12, BFileName());
    EXPECT_FALSE(monitor.IsWatching());
    EXPECT_TRUE(monitor.GetFolder().IsEmpty());
}

TEST(BResourceMonitorTest, AMissingFolderIsRecordedButNotWatched)
{
    tessora::test::TempDir dir;
    BResourceMonitor monitor(nullptr);
    monitor.updateMonitor(3, pathOf(dir / "Missing", true));
    EXPECT_FALSE(monitor.IsWatching());
    EXPECT_EQ(monitor.GetProgramIdx(), 3);
    // The name is kept although nothing is watched, so the later call passes a folder and index
    // equal to those recorded. It must still try again.
    EXPECT_FALSE(monitor.GetFolder().IsEmpty());

    // Once it exists, asking again starts the watch.
    fs::create_directories(dir / "Missing");
    monitor.updateMonitor(3, pathOf(dir / "Missing", true));
    EXPECT_TRUE(monitor.IsWatching());
}

TEST(BResourceMonitorTest, ADisconnectedListenerHearsNothing)
{
    tessora::test::TempDir dir;
    fs::create_directories(dir / "Resources");
    fs::create_directories(dir / "Other");
    Notices heard;
    Notices probe;
    BResourceMonitor monitor(nullptr);
    BResourceMonitor control(nullptr);
    monitor.connect(heard.listener());
    control.connect(probe.listener());
    monitor.updateMonitor(1, pathOf(dir / "Resources", true));
    control.updateMonitor(2, pathOf(dir / "Resources", true));
    // Disconnecting after the watch has started but before the write tests the listener alone; the
    // folder is still set.
    monitor.disconnect();

    dir.write("Resources/a.txt", "a");
    // The second monitor proves the change was seen; the first stays silent.
    ASSERT_TRUE(probe.waitForMoreThan(0));
    EXPECT_EQ(heard.current(), 0);
}

} // namespace

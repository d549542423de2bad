/*
 * Drives the inotify wrapper against a real temporary folder: a watch is added, a file is written
 * there, and wait must hand back the matching event, while the second test uses no watch and has
 * wake alone end a wait.
 */
#include "platform/Inotify.h"

#include <gtest/gtest.h>
#include <thread>

#include "TestSupport.h"

namespace {

using tessora::test::TempDir;

TEST(InotifyTest, ReportsAnEntryCreatedInAWatchedFolder)
{
    TempDir dir;
    platform::Inotify inotify;
    ASSERT_TRUE(inotify.valid());
    const int watch = inotify.addWatch(dir.str(), platform::Inotify::kCreated);
    ASSERT_GT(watch, 0);
    // inotify keeps one watch per folder in an instance, so adding the same folder again yields
    // the same descriptor and not a second watch.
    EXPECT_EQ(inotify.addWatch(dir.str(), platform::Inotify::kCreated), watch);
    EXPECT_EQ(inotify.addWatch(dir.str() + "/missing", platform::Inotify::kCreated), -1);
    dir.write("new.txt", "x");
    std::vector<platform::Inotify::Event> events;
    ASSERT_EQ(inotify.wait(10000, events), platform::Inotify::WaitResult::Events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].watch, watch);
    EXPECT_TRUE(events[0].mask & platform::Inotify::kCreated);
    EXPECT_EQ(events[0].name, "new.txt");
    EXPECT_TRUE(inotify.removeWatch(watch));
    EXPECT_FALSE(inotify.removeWatch(watch + 100));
}

TEST(InotifyTest, WakeEndsAWaitFromAnotherThreadAndTimeoutsAreQuiet)
{
    platform::Inotify inotify;
    std::vector<platform::Inotify::Event> events;
    EXPECT_EQ(inotify.wait(0, events), platform::Inotify::WaitResult::Timeout);
    std::thread waker([&] { inotify.wake(); });
    // With -1 there is no time limit, and the other thread may call wake before this wait begins:
    // the wake-up has to be remembered, or this line would hang.
    EXPECT_EQ(inotify.wait(-1, events), platform::Inotify::WaitResult::Woken);
    waker.join();
    // The wake-up was consumed.
    EXPECT_EQ(inotify.wait(0, events), platform::Inotify::WaitResult::Timeout);
    EXPECT_TRUE(events.empty());
}

} // namespace

/*
 * Checks mount notices at two levels. The comparison of two mount tables is tested as a pure
 * function over made-up entries. The monitor itself is tested with a real tmpfs mount, whose
 * notices travel from the monitor's thread through a main queue to the callback when the test
 * thread pumps. Mounting needs privileges, so those tests skip themselves where the system refuses
 * it.
 */
#include "platform/MountMonitor.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <thread>

#include "TestSupport.h"
#include "platform/MainQueue.h"

namespace {

using Change = platform::MountMonitor::Change;
using tessora::test::TempDir;

// Two calls with the same arguments give identical entries, which the table below uses for
// unchanged and stacked mounts; a different source alone makes it another mount at the same place.
platform::MountEntry entry(const char* target, const char* source = "/dev/sdb1", const char* type = "ext4")
{
    platform::MountEntry mount;
    mount.target = target;
    mount.source = source;
    mount.fsType = type;
    mount.root = "/";
    return mount;
}

TEST(MountMonitorTest, DifferencesBetweenTables)
{
    using Changes = std::vector<std::pair<Change, std::string>>;
    struct Case {
        const char* name;
        std::vector<platform::MountEntry> before, after;
        Changes expected;
    };
    // Order matters in the expected lists: a replacement reports the unmount before the mount. The
    // stacked case goes from one to two identical entries and must give one notice, so duplicates
    // have to be counted, not just looked up.
    const Case cases[] = {
        {"unchanged", {entry("/"), entry("/a")}, {entry("/"), entry("/a")}, {}},
        {"mounted", {entry("/")}, {entry("/"), entry("/a")}, {{Change::Mounted, "/a"}}},
        {"unmounted", {entry("/"), entry("/a")}, {entry("/")}, {{Change::Unmounted, "/a"}}},
        {"replaced at one place", {entry("/a", "/dev/sdb1")}, {entry("/a", "/dev/sdc1")},
         {{Change::Unmounted, "/a"}, {Change::Mounted, "/a"}}},
        {"stacked mount", {entry("/a")}, {entry("/a"), entry("/a")}, {{Change::Mounted, "/a"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::MountMonitor::differences(c.before, c.after), c.expected) << c.name;
}

// Pumps the queue until a notice for `target` of that change has run, or the time is up.
bool waitForNotice(platform::MainQueue& queue, const std::vector<std::pair<Change, std::string>>& seen,
                   Change change, const std::string& target)
{
    // The callback appends to the list inside pump, on this same thread, so reading it between
    // pumps needs no lock. Notices for other mounts on the machine may arrive meanwhile and are
    // passed over.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& notice : seen) {
            if (notice.first == change && notice.second == target)
                return true;
        }
        queue.pump(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(MountMonitorTest, ReportsARealMountAndUnmountOnTheMainQueue)
{
    TempDir dir;
    const std::string target = dir.str();
    platform::MainQueue queue;
    queue.markCurrentThreadAsMain();
    std::vector<std::pair<Change, std::string>> seen;
    platform::MountMonitor monitor([&](Change change, const std::string& at) { seen.emplace_back(change, at); },
                                   queue);
    ASSERT_TRUE(monitor.start());
    // Starting a monitor that is already running reports success again.
    EXPECT_TRUE(monitor.start());
    if (::mount("tessora-test", target.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "this machine does not let the tests mount a file system (errno " << errno << ")";
    // The result is held back and checked after the unmount, so the temporary folder is freed
    // before any expectation is reported.
    const bool mounted = waitForNotice(queue, seen, Change::Mounted, target);
    ::umount(target.c_str());
    EXPECT_TRUE(mounted);
    // The list still holds the earlier mount notice for this target, so the search has to match
    // the kind of change as well as the path.
    EXPECT_TRUE(waitForNotice(queue, seen, Change::Unmounted, target));
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
}

TEST(MountMonitorTest, NoticesQueuedBeforeDestructionAreDropped)
{
    platform::MainQueue queue;
    queue.markCurrentThreadAsMain();
    TempDir dir;
    int calls = 0;
    bool mounted = false;
    {
        platform::MountMonitor monitor([&](Change, const std::string&) { ++calls; }, queue);
        ASSERT_TRUE(monitor.start());
        mounted = ::mount("tessora-test", dir.str().c_str(), "tmpfs", 0, "size=64k") == 0;
        if (mounted) {
            // The monitor posts from its own thread; the queue offers no wait that runs nothing.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (queue.pending() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
    }
    // Counted after the monitor is gone but before pump empties the queue. Without at least one
    // queued notice, zero calls would prove nothing about dropping them.
    const std::size_t posted = queue.pending();
    queue.pump();
    // Unmounts before the expectations, while the temporary folder still exists.
    if (mounted)
        ::umount(dir.str().c_str());
    else
        GTEST_SKIP() << "this machine does not let the tests mount a file system";
    EXPECT_GE(posted, 1u);
    EXPECT_EQ(calls, 0);
}

} // namespace

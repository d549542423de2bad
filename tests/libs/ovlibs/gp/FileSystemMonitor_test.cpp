/*
 * Makes real changes in temp folders and checks which events the file system monitor reports for
 * them. The monitor calls back on its own thread; Collector stores the events under a mutex, and
 * the test thread waits there for a given kind and path. A typical test adds a target, starts the
 * monitor, makes one change and waits for its event before making the next. To show that something
 * is not reported, a test makes a later change that is, waits for it, and then looks for the
 * unwanted path.
 */
#include "gp/FileSystemMonitor.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "TestSupport.h"
#include "gp/FilesystemMonitorImpl.h"
#include "gp/FilesystemMonitorImplFSEvents.h"

namespace {

using namespace OV::GP;
namespace fs = boost::filesystem;
using Event = FilesystemMonitor::FilesystemEvent;
using tessora::test::TempDir;

// Collects what the monitor's thread reports and lets the test wait for a given event.
class Collector {
public:
    // The returned function keeps a pointer to this collector and runs on the monitor's thread, so
    // the collector has to outlive the monitor. The tests declare it first, which means it is
    // destroyed last.
    FilesystemMonitor::Callback callback()
    {
        return [this](std::vector<Event> batch) {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& event : batch)
                m_events.push_back(std::move(event));
            ++m_batches;
            m_arrived.notify_all();
        };
    }
    bool waitFor(Event::eKind kind, const fs::path& path)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked before sleeping and events are never erased, so one that
        // arrived before the call counts too. After ten seconds without a match the result is
        // false, which turns a lost event into a failed test instead of a hang.
        return m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return has(kind, path); });
    }
    // Takes no lock itself: waitFor calls it with m_mutex already held, and locking that mutex a
    // second time on the same thread is undefined behaviour. The other queries lock for themselves
    // and so must not be used inside the wait.
    bool has(Event::eKind kind, const fs::path& path) const
    {
        for (const auto& event : m_events) {
            if (event.kind == kind && event.path == path)
                return true;
        }
        return false;
    }
    // Matches an event of whatever kind, which suits checks that a path was not reported at all.
    bool seen(const fs::path& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& event : m_events) {
            if (event.path == path)
                return true;
        }
        return false;
    }
    std::size_t count(Event::eKind kind, const fs::path& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& event : m_events)
            n += event.kind == kind && event.path == path;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Event> m_events;
    int m_batches = 0;
};

FilesystemMonitor::Hints fastHints()
{
    // Only the latency is changed, to keep the waits short; the other hints keep their defaults.
    FilesystemMonitor::Hints hints;
    hints.latency = 20;
    return hints;
}

void append(const fs::path& path, const std::string& text)
{
    // Creates the file if it is missing and otherwise adds to its end, so the same call serves for
    // creation and for change. The temporary stream closes at the end of the statement, which
    // writes the text out.
    std::ofstream(path.string(), std::ios::app) << text;
}

fs::path root(const TempDir& dir)
{
    return fs::path(dir.str());
}

TEST(FileSystemMonitorTest, ClassifiesNoticesByKindFlagsAndReadability)
{
    using Impl = FilesystemMonitorImplFSEvents;
    struct Case {
        std::uint32_t flags;
        bool readable;
        Event::eKind kind;
    };
    // Flags can pile up in one notice, so readability helps decide. A rename carries the same flag
    // for both names: the readable one is the new path and counts as created, the unreadable one
    // is the old path and counts as removed. Modified wins over created, a removal of something
    // still readable is dropped, and so is a notice that says neither file nor folder.
    const Case cases[] = {
        {Impl::kFlagItemIsFile | Impl::kFlagItemCreated, true, Event::eFileCreated},
        {Impl::kFlagItemIsFile | Impl::kFlagItemCreated, false, Event::eNone},
        {Impl::kFlagItemIsFile | Impl::kFlagItemCreated | Impl::kFlagItemModified, true, Event::eFileModified},
        {Impl::kFlagItemIsFile | Impl::kFlagItemRenamed, true, Event::eFileCreated},
        {Impl::kFlagItemIsFile | Impl::kFlagItemRenamed, false, Event::eFileRemoved},
        {Impl::kFlagItemIsFile | Impl::kFlagItemCreated | Impl::kFlagItemRemoved, false, Event::eFileRemoved},
        {Impl::kFlagItemIsFile | Impl::kFlagItemRemoved, true, Event::eNone},
        {Impl::kFlagItemIsDir | Impl::kFlagItemCreated, true, Event::eFolderCreated},
        {Impl::kFlagItemIsDir | Impl::kFlagItemModified, true, Event::eNone},
        {Impl::kFlagItemIsDir | Impl::kFlagItemRenamed, false, Event::eFolderRemoved},
        {Impl::kFlagItemIsDir | Impl::kFlagItemRemoved, false, Event::eFolderRemoved},
        {Impl::kFlagItemCreated, true, Event::eNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Impl::classify(c.flags, c.readable), c.kind) << std::hex << c.flags << " " << c.readable;
}

TEST(FileSystemMonitorTest, UnknownBackEndAndMissingTargetsAreRefused)
{
    try {
        // The value 3 stands for no back end, so getImpl has to throw. If it returned, FAIL would
        // end the test at the next line.
        FilesystemMonitor::getImpl({}, static_cast<FilesystemMonitor::Type>(3), {});
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "The selected implementation is not available on this platform.");
    }
    TempDir dir;
    FilesystemMonitor monitor({}, fastHints());
    // A path that does not exist is refused when it is added, and taking out a path that was never
    // added fails as well.
    EXPECT_FALSE(monitor.addTarget(root(dir) / "missing"));
    EXPECT_FALSE(monitor.removeTarget(root(dir) / "missing"));
    EXPECT_TRUE(monitor.addTarget(root(dir)));
    EXPECT_TRUE(monitor.removeTarget(root(dir)));
}

TEST(FileSystemMonitorTest, ReportsCreationChangeRemovalAndFoldersInATree)
{
    TempDir dir;
    const fs::path top = root(dir);
    Collector seen;
    FilesystemMonitor monitor(seen.callback(), fastHints());
    ASSERT_TRUE(monitor.addTarget(top));
    ASSERT_TRUE(monitor.start());

    const fs::path file = top / "a.txt";
    append(file, "one");
    // Waiting between the steps keeps the changes apart. A notice flagged as both created and
    // modified is classified as modified alone, so an append made too early could hide the
    // creation.
    ASSERT_TRUE(seen.waitFor(Event::eFileCreated, file));
    append(file, "two");
    ASSERT_TRUE(seen.waitFor(Event::eFileModified, file));
    fs::remove(file);
    ASSERT_TRUE(seen.waitFor(Event::eFileRemoved, file));

    const fs::path sub = top / "sub";
    fs::create_directory(sub);
    ASSERT_TRUE(seen.waitFor(Event::eFolderCreated, sub));
    // The new folder is watched too.
    const fs::path inner = sub / "inner.txt";
    append(inner, "x");
    ASSERT_TRUE(seen.waitFor(Event::eFileCreated, inner));
    fs::remove(inner);
    ASSERT_TRUE(seen.waitFor(Event::eFileRemoved, inner));
    // This remove deletes a folder only when it is empty, so inner.txt has to go first.
    fs::remove(sub);
    ASSERT_TRUE(seen.waitFor(Event::eFolderRemoved, sub));
    EXPECT_TRUE(monitor.stop());
}

TEST(FileSystemMonitorTest, RenameReportsTheOldPathRemovedAndTheNewCreated)
{
    TempDir dir;
    const fs::path top = root(dir);
    // The file exists before the monitor starts, so the rename is the change under test. It must
    // arrive as two events, one for each path.
    append(top / "old.txt", "x");
    Collector seen;
    FilesystemMonitor monitor(seen.callback(), fastHints());
    ASSERT_TRUE(monitor.addTarget(top));
    ASSERT_TRUE(monitor.start());
    fs::rename(top / "old.txt", top / "new.txt");
    ASSERT_TRUE(seen.waitFor(Event::eFileRemoved, top / "old.txt"));
    ASSERT_TRUE(seen.waitFor(Event::eFileCreated, top / "new.txt"));
}

TEST(FileSystemMonitorTest, HiddenItemsAreReportedOnlyWhenAsked)
{
    for (bool watchHidden : {false, true}) {
        // Each pass gets its own folder, collector and monitor, so events from the first setting
        // cannot count for the second.
        TempDir dir;
        const fs::path top = root(dir);
        Collector seen;
        auto hints = fastHints();
        hints.watchHidden = watchHidden;
        FilesystemMonitor monitor(seen.callback(), hints);
        ASSERT_TRUE(monitor.addTarget(top));
        ASSERT_TRUE(monitor.start());
        append(top / ".DS_Store", "x");
        // A visible item made afterwards: once it is reported, the hidden one would have been.
        append(top / "visible", "x");
        ASSERT_TRUE(seen.waitFor(Event::eFileCreated, top / "visible"));
        EXPECT_EQ(seen.seen(top / ".DS_Store"), watchHidden) << watchHidden;
    }
}

TEST(FileSystemMonitorTest, StartWithoutTargetsWaitsForTheFirst)
{
    TempDir dir;
    const fs::path top = root(dir);
    Collector seen;
    FilesystemMonitor monitor(seen.callback(), fastHints());
    // Starting with nothing to watch succeeds, and the target added while the monitor runs is
    // picked up without another start.
    EXPECT_TRUE(monitor.start());
    ASSERT_TRUE(monitor.addTarget(top));
    append(top / "f", "x");
    EXPECT_TRUE(seen.waitFor(Event::eFileCreated, top / "f"));
}

TEST(FileSystemMonitorTest, ChangesWhileRestartingOrStoppedAreNotLost)
{
    TempDir first, second;
    Collector seen;
    FilesystemMonitor monitor(seen.callback(), fastHints());
    ASSERT_TRUE(monitor.addTarget(root(first)));
    ASSERT_TRUE(monitor.start());
    append(root(first) / "before-restart", "x");
    // Adding a target restarts the monitor; the change made just before must still arrive.
    ASSERT_TRUE(monitor.addTarget(root(second)));
    append(root(second) / "in-second", "x");
    EXPECT_TRUE(seen.waitFor(Event::eFileCreated, root(first) / "before-restart"));
    EXPECT_TRUE(seen.waitFor(Event::eFileCreated, root(second) / "in-second"));

    ASSERT_TRUE(monitor.stop());
    // Nothing is running at this moment, so the change can be reported only if the next start
    // catches up with what happened since the stop.
    append(root(first) / "while-stopped", "x");
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(seen.waitFor(Event::eFileCreated, root(first) / "while-stopped"));

    // A removed target is no longer reported.
    ASSERT_TRUE(monitor.removeTarget(root(second)));
    append(root(second) / "after-removal", "x");
    // Written after the unwanted file, so its event marks the point at which the other is looked
    // for.
    append(root(first) / "marker", "x");
    ASSERT_TRUE(seen.waitFor(Event::eFileCreated, root(first) / "marker"));
    EXPECT_FALSE(seen.seen(root(second) / "after-removal"));
}

TEST(FileSystemMonitorTest, StopRightAfterStartEndsTheThread)
{
    TempDir dir;
    for (int i = 0; i < 50; ++i) {
        FilesystemMonitor monitor({}, fastHints());
        ASSERT_TRUE(monitor.addTarget(root(dir)));
        ASSERT_TRUE(monitor.start());
        // Odd rounds stop explicitly and then again in the destructor; even rounds leave it to the
        // destructor alone. That makes 25 rounds of each, all with no pause after the start.
        if (i % 2) {
            EXPECT_TRUE(monitor.stop());
        }
        // The destructor stops (again) and must not hang.
    }
}

TEST(FileSystemMonitorTest, PerItemBackEndReportsChangesSinglyAndDropsADeletedFile)
{
    TempDir dir;
    const fs::path top = root(dir);
    const fs::path file = top / "watched.txt";
    append(file, "x");
    Collector seen;
    // Asks for this back end by type and uses it directly, without a FilesystemMonitor around it.
    auto impl = FilesystemMonitor::getImpl(seen.callback(), FilesystemMonitor::eTypeKQueue, fastHints());
    ASSERT_TRUE(impl->addTarget(file));
    // Adding the same file twice succeeds but must not double its events, which the counts of one
    // at the end confirm.
    ASSERT_TRUE(impl->addTarget(file));
    ASSERT_TRUE(impl->addTarget(top));
    EXPECT_FALSE(impl->addTarget(top / "missing"));
    ASSERT_TRUE(impl->start());

    append(file, "y");
    ASSERT_TRUE(seen.waitFor(Event::eFileModified, file));
    append(top / "other", "z");
    // A new file in a watched folder shows up here as a change of the folder, not as the creation
    // of the file.
    ASSERT_TRUE(seen.waitFor(Event::eFolderModified, top));
    fs::remove(file);
    ASSERT_TRUE(seen.waitFor(Event::eFileRemoved, file));
    // No longer a target: removing it again fails, and a new file of that name is not reported.
    EXPECT_FALSE(impl->removeTarget(file));
    append(file, "again");
    fs::remove(top / "other");
    ASSERT_TRUE(seen.waitFor(Event::eFolderModified, top));
    EXPECT_TRUE(impl->stop());
    // The counts are taken after the stop. The append that made the file anew must not have added
    // to them, since the deletion ended its time as a target.
    EXPECT_EQ(seen.count(Event::eFileRemoved, file), 1u);
    EXPECT_EQ(seen.count(Event::eFileModified, file), 1u);
}

} // namespace

/*
 * Drives the resource monitor in two ways, by writing real files into a temporary folder and by
 * handing it made-up event batches, and counts the script resets that reach the engine. A reset is
 * not done where the change is noticed: it is queued for the main thread, so a test has to pump
 * that queue before it compares counts. Whether the watch runs depends on two process-wide inputs,
 * the tool's running state and the automatic update option, which the fixture switches on before a
 * test and puts back afterwards.
 */
#include "Engine/EngineCore/BResourceMonitor.h"

#include "Core/BOptions.h"
#include "Core/InvokeInGuiThread.h"
#include "../EngineTestFixture.h"
#include "FileNameText.h"
#include "TestSupport.h"
#include "moldari/tools/MoldariToolsProcessMonitor.h"
#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tessora::test::pathOf;
using Event = OV::GP::FilesystemMonitor::FilesystemEvent;

// The process monitor is a singleton, so a running state set by one test would still be there in
// the next; the teardown therefore switches it off.
ov::moldari::MoldariToolsProcessMonitor& tool()
{
    return ov::moldari::MoldariToolsProcessMonitor::instance();
}

// A real engine with one instrument, the main thread's call queue on this thread, the creation
// tool reported as running and automatic resource updates on; the resource work folder "Res"
// holds both watched sub-folders.
class BResourceMonitorTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The test thread plays the main thread, so queued calls run when a test pumps them and
        // not at a moment of their own.
        platform::MainQueue::instance().markCurrentThreadAsMain();
        InvokeInGuiThread::init();
        settings.Set(BOptions::s_resourceAutoUpdate, true);
        tool().setRunning(true);
        fs::create_directories(dir / "Res" / "scripts");
        fs::create_directories(dir / "Res" / "performance_view");
        folder = pathOf(dir / "Res", true);
        // With the flags cleared here, a flag found set later can only come from a reset.
        for (BParScript& slot : program->scriptPars)
            slot.recompile = false;
    }
    void TearDownInstrument() override
    {
        tool().setRunning(false);
        InvokeInGuiThread::deInit();
        platform::MainQueue::instance().drain();
        settings.Restore();
    }

    static void runMainThread() { InvokeInGuiThread::s_pSingleInstance->runAllEvents(); }
    std::uint32_t resets() const { return engine->scriptResets.load(); }
    // Runs the main thread's calls until `count` resets arrived (or ten seconds passed).
    bool waitForResets(std::uint32_t count)
    {
        // File notifications arrive from the system with a delay, so the wait polls. The steady
        // clock keeps the limit right even if the wall clock is changed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (resets() < count && std::chrono::steady_clock::now() < deadline) {
            runMainThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The counter is read once more, so a reset delivered by the last pump still counts after
        // the deadline. More resets than asked for are fine, since one saved file can be reported
        // more than once.
        return resets() >= count;
    }
    fs::path res(const std::string& relative) const { return dir / "Res" / relative; }

    tessora::test::TempDir dir;
    tessora::test::SettingsRestorer settings;
    BFileName folder;
};

TEST_F(BResourceMonitorTest, AScriptFileSavedOnDiskResetsTheInstrumentsScripts)
{
    BResourceMonitor& monitor = *program->resourceMonitor;
    monitor.updateMonitor(0, folder);
    ASSERT_TRUE(monitor.IsRunning());

    dir.write("Res/scripts/main.txt", "on init\nend on\n");
    ASSERT_TRUE(waitForResets(1));
    // One changed file marks every script slot of the instrument for recompiling, not just a slot
    // that uses that file.
    for (const BParScript& slot : program->scriptPars)
        EXPECT_TRUE(slot.recompile);

    // The count is read afresh instead of being taken as 1, because the first write may have
    // caused several resets.
    const std::uint32_t before = resets();
    dir.write("Res/performance_view/view.json", "{}");
    ASSERT_TRUE(waitForResets(before + 1));
}

// Only files whose parent is exactly one of the two sub-folders count, and one batch queues one
// reset however many of its events count.
TEST_F(BResourceMonitorTest, OnlyFilesDirectlyInsideTheTwoFoldersCount)
{
    BResourceMonitor& monitor = *program->resourceMonitor;
    monitor.updateMonitor(0, folder);
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::uint32_t resets;
    };
    // No file is written in this test, so the verdict rests on the event's type and path alone.
    // For example "Res/scripts/sub/a.txt" has the parent "sub" and gives 0 resets, while
    // "Res/scripts/a.txt" has the parent "scripts" and gives 1.
    const Case cases[] = {
        {"file modified in scripts", {{Event::eFileModified, res("scripts/a.txt").string()}}, 1},
        {"file created in the performance view", {{Event::eFileCreated, res("performance_view/v.json").string()}}, 1},
        {"file removed", {{Event::eFileRemoved, res("scripts/a.txt").string()}}, 1},
        {"file directly in the work folder", {{Event::eFileModified, res("a.txt").string()}}, 0},
        {"file deeper inside scripts", {{Event::eFileModified, res("scripts/sub/a.txt").string()}}, 0},
        {"folder created in scripts", {{Event::eFolderCreated, res("scripts/sub").string()}}, 0},
        {"folder removed from scripts", {{Event::eFolderRemoved, res("scripts/sub").string()}}, 0},
        {"folder modified", {{Event::eFolderModified, res("scripts").string()}}, 0},
        {"another folder named scripts", {{Event::eFileModified, (dir / "scripts" / "a.txt").string()}}, 0},
        {"three changes in one batch",
         {{Event::eFileModified, res("scripts/a.txt").string()},
          {Event::eFileCreated, res("scripts/b.txt").string()},
          {Event::eFileModified, res("performance_view/v.json").string()}},
         1},
        {"ignored events before one that counts",
         {{Event::eFolderCreated, res("scripts/sub").string()}, {Event::eFileModified, res("a.txt").string()},
          {Event::eFileRemoved, res("scripts/a.txt").string()}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t before = resets();
        monitor.fileChanged(c.events);
        runMainThread();
        // The counter keeps growing over the cases, so each one is judged by the difference to its
        // own starting value.
        EXPECT_EQ(resets() - before, c.resets);
    }

    // A monitor that never found a folder has no program to reset.
    BResourceMonitor unset(engine.get());
    unset.fileChanged({{Event::eFileModified, res("scripts/a.txt").string()}});
    runMainThread();
    EXPECT_EQ(program->resourceMonitor->GetProgramIdx(), 0);
    EXPECT_EQ(unset.GetProgramIdx(), -1);
}

// The watch runs only while the creation tool runs; updateMonitor also asks for the option, the
// tool's own start and stop do not.
TEST_F(BResourceMonitorTest, TheWatchFollowsTheCreationTool)
{
    struct Case {
        bool toolRunning;
        bool option;
        bool running;
    };
    // All four combinations are tried, and just tool and option together start the watch. The
    // folder itself is accepted in each of them, which is why IsWatching is expected to hold even
    // where IsRunning does not.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << c.toolRunning << ", option " << c.option);
        tool().setRunning(c.toolRunning);
        BOptions::s_resourceAutoUpdate = c.option;
        BResourceMonitor monitor(engine.get());
        monitor.updateMonitor(0, folder);
        EXPECT_TRUE(monitor.IsWatching());
        EXPECT_EQ(monitor.IsRunning(), c.running);
    }

    // Both inputs are off when the folder is set, and the option stays off below, so the later
    // start can only be caused by the tool's notification.
    BOptions::s_resourceAutoUpdate = false;
    tool().setRunning(false);
    BResourceMonitor monitor(engine.get());
    monitor.updateMonitor(0, folder);
    tool().setRunning(true);
    EXPECT_TRUE(monitor.IsRunning()) << "the tool's start alone starts the watch";
    tool().setRunning(false);
    EXPECT_FALSE(monitor.IsRunning());

    BResourceMonitor none(engine.get());
    tool().setRunning(true);
    EXPECT_FALSE(none.IsRunning()) << "nothing to watch without a folder";
}

TEST_F(BResourceMonitorTest, TheWatchMovesWithTheFolderAndKeepsTheFirstIndex)
{
    BResourceMonitor monitor(engine.get());
    monitor.updateMonitor(3, folder);
    // Passing the same folder again leaves everything as it was, so index 9 is ignored and 3
    // stays.
    monitor.updateMonitor(9, folder);
    EXPECT_EQ(monitor.GetProgramIdx(), 3) << "the same folder keeps the first call's index";
    EXPECT_TRUE(monitor.GetFolder().IsEqual(folder));

    // This folder has just one of the two sub-folders, and the monitor still adopts it.
    fs::create_directories(dir / "Other" / "scripts");
    monitor.updateMonitor(9, pathOf(dir / "Other", true));
    EXPECT_EQ(monitor.GetProgramIdx(), 9);
    EXPECT_EQ(monitor.GetFolderPath(), (dir / "Other").string());

    // The path passed next equals the current one, so the shortcut for an unchanged folder must
    // not hide that the folder no longer exists.
    fs::remove_all(dir / "Other");
    monitor.updateMonitor(9, pathOf(dir / "Other", true));
    EXPECT_FALSE(monitor.IsWatching()) << "a folder that disappeared is dropped";
    EXPECT_FALSE(monitor.IsRunning());
}

// The reset is queued for the main thread; the engine may be gone by the time it runs.
TEST_F(BResourceMonitorTest, AResetQueuedForAVanishedEngineIsDropped)
{
    auto other = std::make_unique<BEngine>();
    // The monitor is given index 0, so the second engine needs an instrument there for a reset to
    // be queued at all.
    ASSERT_EQ(other->GetBank()->NewProgram(0), BBank::Result::ok);
    {
        // The inner scope ends the monitor before its engine is destroyed; the queued call then
        // outlives both.
        BResourceMonitor monitor(other.get());
        monitor.updateMonitor(0, folder);
        monitor.fileChanged({{Event::eFileModified, res("scripts/a.txt").string()}});
    }
    other.reset();
    runMainThread(); // under the address sanitizer a call into the gone engine fails here
    // This counts resets of the fixture's engine: the dropped call must not land there instead.
    EXPECT_EQ(resets(), 0u);
}

} // namespace

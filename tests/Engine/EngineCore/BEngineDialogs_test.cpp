// The engine's interfaces to the user interface without one attached: their defaults, the
// progress types' dialog set-up, the main-thread timer and the waveform cache.
#include "Engine/EngineCore/BEngineDialogs.h"

#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "Engine/Support/Timer.h"
#include "Engine/Samples/WaveformCache.h"
#include "../HeadlessFormManager.h"
#include "FileNameText.h"
#include "TestSupport.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "uia/EventTimerManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Records what the dialog is asked to show.
class RecordingFrontend : public QGLProgressDialogFrontend {
public:
    // Counts the calls as well as keeping the last values, so a test can tell a dialog that was
    // never set up (setups 0) from one set up with 0 lines and 0 bars.
    void SetupDialog(int l, int b) override
    {
        lines = l;
        bars = b;
        ++setups;
    }
    void SetTitle(const std::string& t) override { title = t; }
    void SetEndLessMode(bool on, int r) override
    {
        endless = on;
        rate = r;
    }
    // Overriding one AddToDo hides the other overloads of the base class, so the using declaration
    // below brings them back. The overload that takes a file name is then callable here, and its
    // text ends up in this list.
    void AddToDo(const std::string& item) override { todo.push_back(item); }
    using QGLProgressDialogFrontend::AddToDo;

    // The counts start at -1 because 0 is a real answer: type 1 sets up 0 lines and 0 bars.
    int lines = -1, bars = -1, setups = 0, rate = 0;
    bool endless = false;
    // A title no progress type uses. It tells "no title set" apart from the empty title that type
    // 0 sets.
    std::string title = "untouched";
    std::vector<std::string> todo;
};

struct JobRecord {
    int runs = 0;
    bool hadFrontend = false;
    // Starts as true so that a false can come only from the job having asked WasCancelled.
    bool cancelled = true;
};

// Stands in for a load or save job. It counts its runs and notes whether it got a dialog, then
// uses that dialog as a real job would.
int countingJob(QGLProgressDialogFrontend* dialog, void* data)
{
    auto* record = static_cast<JobRecord*>(data);
    ++record->runs;
    record->hadFrontend = dialog != nullptr;
    if (dialog != nullptr) {
        // Whatever the job reports goes nowhere, and nobody cancels it.
        dialog->SetProgressType(9);
        // One bar value and one line text, matching the count of 1 passed to SetState.
        const float values[1] = {0.5f};
        const char* texts[1] = {"half"};
        dialog->SetState(values, texts, 1);
        record->cancelled = dialog->WasCancelled(0);
    }
    // Differs from the 0 expected for a null job, so the caller can see that the job's own result
    // was handed through.
    return 17;
}

// Without a user interface a job under a progress dialog still runs (before, the default dropped
// it, so a load or save behind a progress dialog did nothing at all).
TEST(BEngineDialogs, WithoutAUserInterfaceTheGuardedJobStillRuns)
{
    BEngineDialogs dialogs;
    JobRecord record;
    EXPECT_EQ(dialogs.QGLProgress(&countingJob, &record, "Loading..."), 17);
    EXPECT_EQ(record.runs, 1);
    EXPECT_TRUE(record.hadFrontend) << "jobs need not check for a missing dialog";
    EXPECT_FALSE(record.cancelled);
    // A null job is not called: the answer is 0, and the run count, compared again below, gets
    // nothing from this call.
    EXPECT_EQ(dialogs.QGLProgress(nullptr, &record, "x"), 0);

    BEngine engine;
    // An engine that was given no dialogs must answer with the same defaults. The record is
    // reused, so its run count goes from 1 to 2, and a null title has to be accepted.
    EXPECT_EQ(engine.GetEngineDialogs().QGLProgress(&countingJob, &record, nullptr), 17);
    EXPECT_EQ(record.runs, 2);
    EXPECT_TRUE(engine.GetShowProgressDialog());
}

TEST(BEngineDialogs, DefaultsAnswerHarmlessly)
{
    BEngineDialogs dialogs;
    EXPECT_FALSE(dialogs.IsProgressPending());
    EXPECT_FALSE(dialogs.MissingSamplesDialogAppeared());
    EXPECT_EQ(dialogs.GetProgressDialog(), nullptr);
    EXPECT_TRUE(dialogs.GetShowProgressDialogForProduct());
    // Filled beforehand so that the check after the failed load can see whether the array was
    // cleared or overwritten.
    std::vector<int> values{1, 2};
    std::vector<RT_MEM::String> texts{RT_MEM::String("a")};
    const BFileName file;
    EXPECT_FALSE(dialogs.saveScriptArray("a", values, file));
    EXPECT_FALSE(dialogs.loadScriptArray("a", values, file));
    EXPECT_FALSE(dialogs.saveScriptStringArray("s", texts, file));
    EXPECT_FALSE(dialogs.loadScriptStringArray("s", texts, file));
    EXPECT_EQ(values, (std::vector<int>{1, 2})) << "a failed read leaves the array alone";

    // Only what a real window can answer is left to the implementation.
    tessora::test::HeadlessFormManager form;
    EXPECT_EQ(form.GetWindow(), nullptr);
    EXPECT_TRUE(form.LocateSampleDialog(tessora::test::pathOf("/tmp/x.wav")).IsEmpty());
    EXPECT_TRUE(form.LocateFolderDialog(tessora::test::pathOf("/tmp", true)).IsEmpty());
    EXPECT_EQ(form.LoadT2LibPatch(BFileName(), 0, false), -1);
    EXPECT_FALSE(form.OnCommandExecute(1));
}

TEST(QGLProgressDialogFrontend, ProgressTypesSetUpLinesBarsAndTitle)
{
    const std::string resave = "...Please resave the currently loaded patch to speed up loading times...";
    struct Case {
        int type, lines, bars;
        std::string title;
        bool endless;
    } cases[] = {
        {0, 1, 0, "", false},
        {1, 0, 0, "Verifying Files ...", true},
        {2, 1, 1, "Loading...", false},
        {3, 1, 1, resave, false},
        {4, 2, 1, "Loading ...", false},
        {6, 2, 1, "Loading ...", false},
        {7, 2, 1, resave, false},
        {8, 1, 0, "Loading Patch ...", false},
        {9, 1, 1, "Loading Patch ...", false},
        {10, 2, 1, "Rebuilding Quicksearch DB", false},
        {13, 1, 0, "Sample Purge", false},
        {15, 1, 1, "Compressing and Writing Samples", false},
        {20, 1, 0, "Working on sample data cache. Please wait...", false},
        {21, 1, 0, "Resolving Sample References", true},
        {22, 1, 0, "Scanning Directory", true},
    };
    for (const Case& c : cases) {
        // A new recorder for each row, so that no title or endless flag carries over from the type
        // before.
        RecordingFrontend dialog;
        dialog.SetProgressType(c.type);
        EXPECT_EQ(dialog.GetProgressType(), c.type);
        EXPECT_EQ(dialog.lines, c.lines) << c.type;
        EXPECT_EQ(dialog.bars, c.bars) << c.type;
        EXPECT_EQ(dialog.title, c.title) << c.type;
        EXPECT_EQ(dialog.endless, c.endless) << c.type;
        // The rate is compared just for the endless types, 1, 21 and 22; the other rows make no
        // statement about it.
        if (c.endless) {
            EXPECT_EQ(dialog.rate, 6) << c.type;
        }
    }

    // An unknown type is still remembered and returned by GetProgressType, but it must not touch
    // what the dialog shows. 23 is one past the highest type in the table.
    for (const int unknown : {23, 100, -1}) {
        RecordingFrontend dialog;
        dialog.SetProgressType(unknown);
        EXPECT_EQ(dialog.GetProgressType(), unknown);
        EXPECT_EQ(dialog.setups, 0) << "nothing new is shown";
        EXPECT_EQ(dialog.title, "untouched");
    }
    EXPECT_EQ(QGLProgressDialogFrontend().GetProgressType(), 0);
}

TEST(QGLProgressDialogFrontend, AFileIsListedByItsNameAnythingElseByItsPath)
{
    tessora::test::TempDir dir;
    const std::filesystem::path file = dir.write("take 1.wav", "data");
    RecordingFrontend dialog;
    dialog.AddToDo(tessora::test::pathOf(file));
    dialog.AddToDo(tessora::test::pathOf(dir.path(), true));
    ASSERT_EQ(dialog.todo.size(), 2u);
    EXPECT_EQ(dialog.todo[0], "take 1.wav");
    // Compared as file system entries rather than as text, because the same folder can be spelled
    // in more than one way.
    EXPECT_TRUE(std::filesystem::equivalent(dialog.todo[1], dir.path())) << dialog.todo[1];
}

TEST(WaveformCache, ValidOnlyWithDataAndTheSameKeys)
{
    WaveformCache cache;
    EXPECT_FALSE(cache.isValid(-1, 0, 0)) << "a new cache holds nothing";
    cache.set(3, 512, 64, {0.1f, -0.2f});
    EXPECT_TRUE(cache.isValid(3, 512, 64));
    EXPECT_FALSE(cache.isValid(3, 512, 65));
    EXPECT_FALSE(cache.isValid(4, 512, 64));
    EXPECT_EQ(cache.get(), (std::vector<float>{0.1f, -0.2f}));
    // The same keys that were valid a few lines above, now with an empty vector: matching keys do
    // not make the cache valid by themselves.
    cache.set(3, 512, 64, {});
    EXPECT_FALSE(cache.isValid(3, 512, 64)) << "keys without data";
    // Filled again so that clear() has both keys and data to drop.
    cache.set(3, 512, 64, {1.0f});
    cache.clear();
    EXPECT_FALSE(cache.isValid(-1, 0, 0)) << "the cleared keys alone are no data";
    EXPECT_TRUE(cache.get().empty());
}

TEST(Timer, CallsBackOnItsOwnTicksOnlyOnTheMainThread)
{
    platform::MainQueue& queue = platform::MainQueue::instance();
    // The queue is a shared instance, so work left by earlier tests is run now rather than inside
    // the loop below.
    queue.markCurrentThreadAsMain();
    queue.drain();
    // Declared before the timer and outlives it, so it can still be asked for leftover timers at
    // the end.
    OV::UIA::EventTimerManager timers;
    platform::RunLoop& loop = platform::RunLoop::instance();
    int calls = 0;
    {
        Timer timer(1, [&calls] { ++calls; });
        OV::UIA::TimerEventData other;
        // Registers a second timer on the same target. Its handle is not the one the Timer made
        // for itself, so a tick carrying it must not reach the callback.
        other.handle = timer.setEventTimer(1000, 0);
        other.period = 1000;
        EXPECT_TRUE(timer.sendEvent(OV::UIA::EventTarget::kTimerEvent, &other));
        EXPECT_TRUE(timer.sendEvent(7, nullptr));
        EXPECT_EQ(calls, 0) << "another timer's tick and other events are taken but not acted on";

        // The loop ends at the first callback; the deadline turns a timer that does not tick into
        // a failed check instead of an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (calls == 0 && std::chrono::steady_clock::now() < deadline)
            loop.iterate(true);
        EXPECT_GT(calls, 0);
    }
    // Taken after the timer's destruction. One more pass of the loop would raise the count if a
    // tick were still on its way.
    const int before = calls;
    EXPECT_FALSE(timers.hasTimers()) << "no tick after the timer went";
    loop.iterate(false);
    EXPECT_EQ(calls, before);
}

} // namespace

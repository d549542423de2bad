// Engine suspensions against a real audio thread: from the main thread while blocks run, from
// inside a block, without audio, nested, and with an audio thread that stops in the middle (the
// suspension used to wait for its fade block for ever).
#include "../PooledEngineSuite.h"
#include "../AudioThreadRunner.h"
#include "../HostBlock.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgramContainer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using tessora::test::AudioThreadRunner;

class SuspendThreadsTest : public tessora::test::PooledEngineSuite {};

// Counts, from inside each block, the blocks that found the engine newly silent: a suspension
// that went through the fade has exactly one such change per outermost suspension.
struct SilenceWatch {
    explicit SilenceWatch(BEngine& e) : engine(e) {}
    void operator()()
    {
        const bool silent = engine.processingState.load() == BEngine::kSuspended;
        if (silent && !wasSilent)
            changes.fetch_add(1);
        wasSilent = silent;
    }
    BEngine& engine;
    bool wasSilent = false;
    std::atomic<int> changes{0};
};

TEST_F(SuspendThreadsTest, FromTheMainThreadWhileBlocksRunTheEngineFadesAndStaysSilent)
{
    BEngine engine;
    SilenceWatch watch(engine);
    AudioThreadRunner audio(engine, [&] { watch(); });
    SyncedThreadingJobManager* jobs = engine.GetJobManager();

    engine.SuspendEngine(false);
    EXPECT_EQ(engine.GetSuspendCount(), 1);
    EXPECT_EQ(engine.processingState.load(), BEngine::kSuspended);
    EXPECT_TRUE(jobs->IsProcessMuted());
    EXPECT_TRUE(engine.processingStarted.load()) << "the audio thread is not taken for stopped";
    EXPECT_GT(jobs->QueuedJobs(), 0u) << "the count was raised by a job on the audio thread";
    audio.AwaitBlocks(2);
    EXPECT_EQ(watch.changes.load(), 1);

    EXPECT_TRUE(engine.ResumeEngine());
    EXPECT_EQ(engine.processingState.load(), BEngine::kRunning);
    EXPECT_FALSE(jobs->IsProcessMuted());
    EXPECT_EQ(jobs->TimedOutJobs(), 0u);
}

// The second suspension and the first resume only count: one fade, and the job manager stays
// muted until the last resume. A resume too many leaves the engine running.
TEST_F(SuspendThreadsTest, TwiceAndTwiceFadesOnceAndUnmutesAtTheSecondResume)
{
    BEngine engine;
    SilenceWatch watch(engine);
    AudioThreadRunner audio(engine, [&] { watch(); });
    SyncedThreadingJobManager* jobs = engine.GetJobManager();

    engine.IO_EngineFullStop(-1);
    engine.IO_EngineFullStop(-1);
    EXPECT_EQ(engine.GetSuspendCount(), 2);
    engine.IO_ResumeEngineFullStop(-1);
    EXPECT_EQ(engine.GetSuspendCount(), 1);
    EXPECT_TRUE(jobs->IsProcessMuted());
    EXPECT_TRUE(engine.IsProcessingSuspended());
    audio.AwaitBlocks(2);
    EXPECT_EQ(watch.changes.load(), 1);
    engine.IO_ResumeEngineFullStop(-1);
    EXPECT_FALSE(jobs->IsProcessMuted());
    EXPECT_FALSE(engine.IsProcessingSuspended());

    EXPECT_FALSE(engine.ResumeEngine()) << "a resume without its suspension";
    EXPECT_EQ(engine.GetSuspendCount(), 0);
    EXPECT_EQ(engine.processingState.load(), BEngine::kRunning);
    EXPECT_FALSE(jobs->IsProcessMuted());
}

TEST_F(SuspendThreadsTest, ResumeWithoutSuspensionLeavesTheEngineRunning)
{
    BEngine engine;
    EXPECT_FALSE(engine.ResumeEngine());
    engine.IO_ResumeEngineFullStop(-1);
    EXPECT_EQ(engine.GetSuspendCount(), 0);
    EXPECT_FALSE(engine.IsProcessingSuspended());
    EXPECT_FALSE(engine.GetJobManager()->IsProcessMuted());
    // The next suspension still does the whole work.
    engine.SuspendEngine(false);
    EXPECT_EQ(engine.GetSuspendCount(), 1);
    EXPECT_EQ(engine.processingState.load(), BEngine::kSuspended);
    EXPECT_TRUE(engine.ResumeEngine());
}

// A suspension asked for from inside an audio block can wait for no block: it completes there,
// at once, and does not take the audio thread for stopped.
TEST_F(SuspendThreadsTest, FromInsideAnAudioBlockItCompletesOnTheDirectPath)
{
    BEngine engine;
    std::atomic<bool> ask{false};
    std::atomic<bool> done{false};
    std::atomic<int> countInBlock{-1};
    AudioThreadRunner audio(engine, [&] {
        if (ask.exchange(false)) {
            engine.SuspendEngine(false);
            countInBlock = engine.GetSuspendCount();
            done = true;
        }
    });
    const std::uint32_t queuedBefore = engine.GetJobManager()->QueuedJobs();
    ask = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(done.load()) << "the suspension from the audio thread never returned";
    EXPECT_EQ(countInBlock.load(), 1);
    EXPECT_EQ(engine.processingState.load(), BEngine::kSuspended);
    EXPECT_TRUE(engine.GetJobManager()->IsProcessMuted());
    EXPECT_TRUE(engine.processingStarted.load()) << "no 2 s poll from the audio thread";
    EXPECT_EQ(engine.GetJobManager()->QueuedJobs(), queuedBefore) << "nothing was queued";
    EXPECT_TRUE(engine.ResumeEngine());
    EXPECT_EQ(engine.processingState.load(), BEngine::kRunning);
}

// Without an audio stream nothing is waited for and no job is queued.
TEST_F(SuspendThreadsTest, WithNoAudioRunningItCompletesAtOnce)
{
    BEngine engine;
    engine.SuspendEngine(false);
    EXPECT_EQ(engine.GetSuspendCount(), 1);
    EXPECT_EQ(engine.processingState.load(), BEngine::kSuspended);
    EXPECT_TRUE(engine.GetJobManager()->IsProcessMuted());
    EXPECT_EQ(engine.GetJobManager()->QueuedJobs(), 0u);
    EXPECT_TRUE(engine.ResumeEngine());
    EXPECT_FALSE(engine.GetJobManager()->IsProcessMuted());
}

// The audio thread runs the suspension's job and then renders no further block, without the
// stream being reported stopped (a host that hangs). The fade block never comes: after about
// 2 s without a block the suspension completes on the direct path instead of waiting for ever,
// and takes the audio thread for stopped, so that the next suspension does not wait again.
TEST_F(SuspendThreadsTest, AnAudioThreadThatStopsAfterTheJobDoesNotHangTheSuspension)
{
    BEngine engine;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load() && engine.GetSuspendCount() == 0) {
            tessora::test::runHostBlock(engine, nullptr, 64);
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
        // Frozen: no more blocks until the test ends.
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (blocks.load() == 0)
        std::this_thread::yield();

    engine.SuspendEngine(false);
    EXPECT_EQ(engine.GetSuspendCount(), 1) << "the job's count is kept, not raised again";
    EXPECT_EQ(engine.processingState.load(), BEngine::kSuspended);
    EXPECT_TRUE(engine.GetJobManager()->IsProcessMuted());
    EXPECT_FALSE(engine.processingStarted.load());
    EXPECT_TRUE(engine.ResumeEngine());

    // Later suspensions take the direct path at once while no block runs.
    const int blocksBefore = blocks.load();
    engine.SuspendEngine(false);
    EXPECT_EQ(engine.processingState.load(), BEngine::kSuspended);
    EXPECT_EQ(blocks.load(), blocksBefore);
    EXPECT_TRUE(engine.ResumeEngine());

    stop = true;
    audio.join();
    engine.GetJobManager()->AudioProcessingWasStopped();
}

// Events queued for slot 0 and slot 1, far in the future: a suspension of slot 0 drops slot 0's
// note, its controller and its wait with the note the wait holds, and leaves slot 1's queued;
// with and without an audio thread (its job drops them between two blocks then).
TEST_F(SuspendThreadsTest, ASlotSuspensionDropsTheSlotsQueuedEventsAndOnlyThose)
{
    constexpr std::int32_t kLater = 1 << 30;
    for (bool withAudio : {false, true}) {
        SCOPED_TRACE(withAudio);
        BEngine engine;
        std::unique_ptr<AudioThreadRunner> audio;
        if (withAudio)
            audio = std::make_unique<AudioThreadRunner>(engine);
        BNoteEvent* notes[2] = {};
        BNoteEvent* held = nullptr;
        BControllerEvent* controllers[2] = {};
        BWaitEvent* wait = nullptr;
        // Made where the audio thread makes them: between two of its blocks.
        engine.GetJobManager()->scheduleAndWait([&] {
            for (int s = 0; s < 2; ++s) {
                notes[s] = engine.InsertNoteEvent();
                notes[s]->program = s * 128;
                notes[s]->time = kLater;
                controllers[s] = engine.controllerEvents.Insert(nullptr);
                controllers[s]->program = s * 128;
                controllers[s]->time = kLater;
            }
            held = engine.InsertNoteEvent();
            held->program = 3;
            held->time = kLater;
            held->holdCount = 1;
            wait = engine.InsertWaitEvent();
            wait->program = 3;
            wait->event = held;
            wait->time = kLater;
        });
        ASSERT_NE(wait, nullptr);

        engine.SuspendSlot(0);
        int noteCount = -1, controllerCount = -1, waitCount = -1;
        bool slot1Kept = false;
        engine.GetJobManager()->scheduleAndWait([&] {
            noteCount = engine.noteEvents.Count();
            controllerCount = engine.controllerEvents.Count();
            waitCount = engine.waitEvents.Count();
            slot1Kept = !BDoubleChainedArray<BNoteEvent>::IsFree(notes[1]) &&
                        !BDoubleChainedArray<BControllerEvent>::IsFree(controllers[1]);
        });
        EXPECT_EQ(noteCount, 1);
        EXPECT_EQ(controllerCount, 1);
        EXPECT_EQ(waitCount, 0);
        EXPECT_TRUE(slot1Kept);
        engine.IO_ResumeEngineFullStop(0);
    }
}

} // namespace

#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "AudioThreadRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Plays the audio side: blocks of "rendering" with the queued jobs run at the end of each.
using AudioThread = tessora::test::AudioThreadRunner;

TEST(SyncedThreadingJobManager, WithoutAudioTheJobRunsAtOnceOnTheCaller)
{
    SyncedThreadingJobManager manager;
    std::thread::id ranOn;
    manager.scheduleAndWait([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(SyncedThreadingJobManager, JobsRunOnTheAudioThreadBetweenBlocks)
{
    SyncedThreadingJobManager manager;
    AudioThread audio(manager);
    std::thread::id ranOn;
    bool sawBlock = true;
    manager.scheduleAndWait([&] {
        ranOn = std::this_thread::get_id();
        sawBlock = audio.InBlock();
    });
    EXPECT_EQ(ranOn, audio.Id());
    EXPECT_FALSE(sawBlock);
    EXPECT_EQ(manager.TimedOutJobs(), 0u);
}

TEST(SyncedThreadingJobManager, ConcurrentCallersEachRunExactlyOnce)
{
    SyncedThreadingJobManager manager;
    AudioThread audio(manager);
    constexpr int kCallers = 6;
    constexpr int kJobsEach = 200;
    std::vector<int> counts(kCallers, 0); // each written only by jobs of one caller
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int j = 0; j < kJobsEach; ++j)
                manager.scheduleAndWait([&counts, c] { ++counts[c]; });
        });
    for (std::thread& t : callers)
        t.join();
    for (int c = 0; c < kCallers; ++c)
        EXPECT_EQ(counts[c], kJobsEach) << "caller " << c;
}

TEST(SyncedThreadingJobManager, AJobScheduledFromTheAudioThreadRunsInline)
{
    SyncedThreadingJobManager manager;
    AudioThread audio(manager);
    int depth = 0;
    manager.scheduleAndWait([&] {
        // A job that edits more structure schedules from the audio thread itself.
        manager.scheduleAndWait([&] { depth = 2; });
    });
    EXPECT_EQ(depth, 2);
}

TEST(SyncedThreadingJobManager, MutedJobsRunAtOnceOnTheCaller)
{
    SyncedThreadingJobManager manager;
    AudioThread audio(manager);
    manager.ProcessIsMuted(true);
    std::thread::id ranOn;
    manager.scheduleAndWait([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(SyncedThreadingJobManager, AStalledAudioThreadMakesTheCallerRunTheJobAfterTheTimeOut)
{
    SyncedThreadingJobManager manager;
    manager.SetBlockSize(64, 48000.0f); // 300 ms
    manager.BeginBlock();               // "audio" was active once, on this thread ...
    std::thread::id ranOn;
    std::thread caller([&] { manager.scheduleAndWait([&] { ranOn = std::this_thread::get_id(); }); });
    const std::thread::id callerId = caller.get_id();
    caller.join();                      // ... and never ran another block
    EXPECT_EQ(ranOn, callerId);
    EXPECT_EQ(manager.TimedOutJobs(), 1u);
    EXPECT_FALSE(manager.IsProcessingActive());
    // When audio comes back the withdrawn job is not run a second time.
    int runs = 0;
    manager.BeginBlock();
    manager.RunPendingJobs();
    manager.scheduleAndWait([&] { ++runs; }); // the caller is the audio thread now: inline
    EXPECT_EQ(runs, 1);
}

TEST(SyncedThreadingJobManager, StoppingProcessingRunsWhatIsStillQueued)
{
    SyncedThreadingJobManager manager;
    manager.BeginBlock(); // active, but this thread never runs the jobs
    std::atomic<bool> ran{false};
    std::thread caller([&] { manager.scheduleAndWait([&] { ran = true; }); });
    while (!ran.load()) {
        manager.SetProcessingActive(false);
        std::this_thread::yield();
    }
    caller.join();
    EXPECT_EQ(manager.TimedOutJobs(), 0u);
}

struct TimeoutCase {
    int frames;
    float rate;
    std::uint32_t ms;
};

TEST(SyncedThreadingJobManager, TimeOutFollowsTheBlockDuration)
{
    const TimeoutCase cases[] = {
        {0, 44100.0f, 8000},    // no block size yet
        {1024, 44100.0f, 300},
        {2048, 44100.0f, 600},
        {4096, 22050.0f, 2400},
        {64, 96000.0f, 300},    // clamped up
        {32768, 8000.0f, 8000}, // clamped down
    };
    for (const TimeoutCase& c : cases)
        EXPECT_EQ(SyncedThreadingJobManager::TimeoutMSFor(c.frames, c.rate), c.ms) << c.frames << " @ " << c.rate;
    SyncedThreadingJobManager manager;
    EXPECT_EQ(manager.TimeoutMS(), 8000u);
}

} // namespace

#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "../AudioThreadRunner.h"
#include "../HostBlock.h"
#include "Core/BPoolMem.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/EngineCore/HostBinding.h"
#include "../HostDoubles.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Plays the audio side: blocks of "rendering" with the queued jobs run at the end of each.
using AudioThread = tessora::test::AudioThreadRunner;
using Job = SyncedThreadingJobManager::SyncedThreadingJob;

void ensurePool()
{
    if (BPoolMem::globalPoolMem == nullptr) {
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        pool->AddNewArena(64u << 20);
        BPoolMem::globalPoolMem = pool;
    }
}

void waitUntil(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}

void waitForQueued(const SyncedThreadingJobManager& manager, std::uint32_t n)
{
    while (manager.QueuedJobs() < n)
        std::this_thread::yield();
}

TEST(SyncedThreadingJobManager, WithoutAudioTheJobRunsAtOnceOnTheCaller)
{
    SyncedThreadingJobManager manager;
    std::thread::id ranOn;
    manager.scheduleAndWait([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(manager.QueuedJobs(), 0u);
}

// A stream that starts while such a job runs must not render what the job is editing: the
// block writes silence and leaves the slots alone (a rendered block resets their load reading).
TEST(SyncedThreadingJobManager, ABlockThatStartsDuringAJobRunAtOnceIsSilent)
{
    ensurePool();
    BEngine engine;
    ASSERT_EQ(engine.GetBank()->NewProgramContainer(0), BBank::Result::ok);
    ASSERT_EQ(engine.GetBank()->NewProgram(0), BBank::Result::ok);
    BProgramContainer* slot = engine.GetContainer(0);
    engine.cpuProfiling = true; // a block that reads the slots resets their load reading
    SyncedThreadingJobManager& jobs = *engine.GetJobManager();
    std::array<float, 64> out;
    float* outputs[BEngine::kMaxOutputChannels] = {out.data()};
    auto block = [&] {
        out.fill(1.0f);
        slot->currentLoad = 0.5f;
        std::thread audio([&] { tessora::test::runHostBlock(engine, outputs, 64); });
        audio.join();
    };
    bool pendingInside = false;
    jobs.scheduleAndWait([&] {
        pendingInside = jobs.SyncActionPending();
        block();
    });
    EXPECT_TRUE(pendingInside);
    EXPECT_FALSE(jobs.SyncActionPending());
    EXPECT_EQ(slot->currentLoad, 0.5f) << "the block read the slots";
    for (float x : out)
        ASSERT_EQ(x, 0.0f);
    block(); // outside a job the block runs
    EXPECT_EQ(slot->currentLoad, -1.0f);
    jobs.AudioProcessingWasStopped();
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

TEST(SyncedThreadingJobManager, JobsQueuedDuringOneBlockRunAtItsEndLastQueuedFirst)
{
    SyncedThreadingJobManager manager;
    std::atomic<bool> armed{false};
    std::atomic<bool> hold{true};
    std::atomic<bool> inBlock{false};
    AudioThread audio(manager, [&] {
        if (!armed.exchange(false))
            return;
        inBlock = true;
        while (hold.load())
            std::this_thread::yield();
    });
    armed = true;
    waitUntil(inBlock); // the audio thread now sits inside a block
    std::vector<char> order; // written only by jobs, all on the audio thread
    std::thread first([&] { manager.scheduleAndWait([&] { order.push_back('a'); }); });
    waitForQueued(manager, 1);
    std::thread second([&] { manager.scheduleAndWait([&] { order.push_back('b'); }); });
    waitForQueued(manager, 2);
    hold = false;
    first.join();
    second.join();
    EXPECT_EQ(order, (std::vector<char>{'b', 'a'}));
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
    EXPECT_EQ(manager.QueuedJobs(), 1u);
}

struct StoppedInterface : QuietInterface {
    bool isAudioRunning() const override { return false; }
};

// Either way the audio side is silent, so the job runs at once on the caller.
TEST(SyncedThreadingJobManager, MutedJobsRunAtOnceOnTheCaller)
{
    ensurePool();
    StoppedInterface stopped;
    struct Case {
        const char* name;
        bool mutedFlag;
        OV::AB::InterfaceBase* interface;
    };
    for (const Case& c : {Case{"muted by a suspension", true, nullptr}, Case{"device not running", false, &stopped}}) {
        BEngine engine;
        engine.hostInterface = c.interface;
        AudioThread audio(engine);
        SyncedThreadingJobManager& jobs = *engine.GetJobManager();
        jobs.ProcessIsMuted(c.mutedFlag);
        std::thread::id ranOn;
        jobs.scheduleAndWait([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, std::this_thread::get_id()) << c.name;
        EXPECT_EQ(jobs.QueuedJobs(), 0u) << c.name;
        audio.Stop();
        engine.hostInterface = nullptr;
    }
}

TEST(SyncedThreadingJobManager, AStalledAudioThreadMakesTheCallerRunTheJobAfterTheTimeOut)
{
    SyncedThreadingJobManager manager;
    manager.SetBlockSize(64, 48000.0f); // 300 ms
    manager.EnterProcess();             // "audio" ran one block, on this thread ...
    manager.LeaveProcess();
    std::thread::id ranOn;
    std::thread caller([&] { manager.scheduleAndWait([&] { ranOn = std::this_thread::get_id(); }); });
    const std::thread::id callerId = caller.get_id();
    caller.join();                      // ... and never ran another block
    EXPECT_EQ(ranOn, callerId);
    EXPECT_EQ(manager.TimedOutJobs(), 1u);
    EXPECT_FALSE(manager.IsProcessingActive());
    // Until the next block, other threads' jobs run at once without waiting.
    std::thread::id laterOn;
    std::thread later([&] { manager.scheduleAndWait([&] { laterOn = std::this_thread::get_id(); }); });
    const std::thread::id laterId = later.get_id();
    later.join();
    EXPECT_EQ(laterOn, laterId);
    EXPECT_EQ(manager.QueuedJobs(), 1u);
    // When audio comes back the withdrawn job is not run a second time.
    int runs = 0;
    manager.EnterProcess();
    EXPECT_TRUE(manager.IsProcessingActive());
    manager.LeaveProcess();
    manager.scheduleAndWait([&] { ++runs; }); // the caller is the audio thread now: inline
    EXPECT_EQ(runs, 1);
}

// The timed-out job sits below a later one: withdrawing it must leave the later one queued.
TEST(SyncedThreadingJobManager, AWithdrawnJobLeavesTheJobsQueuedAfterItForTheAudioThread)
{
    SyncedThreadingJobManager manager;
    manager.EnterProcess(); // one block, then the audio thread stalls between blocks
    manager.LeaveProcess();
    manager.SetBlockSize(64, 48000.0f); // the first caller waits 300 ms
    std::atomic<int> firstRuns{0};
    std::atomic<int> secondRuns{0};
    std::thread::id firstOn;
    std::thread::id secondOn;
    std::thread first([&] {
        manager.scheduleAndWait([&] {
            firstOn = std::this_thread::get_id();
            ++firstRuns;
        });
    });
    const std::thread::id firstId = first.get_id();
    waitForQueued(manager, 1);
    manager.SetBlockSize(0, 44100.0f); // the second one 8 s
    std::thread second([&] {
        manager.scheduleAndWait([&] {
            secondOn = std::this_thread::get_id();
            ++secondRuns;
        });
    });
    waitForQueued(manager, 2);
    first.join();
    EXPECT_EQ(firstOn, firstId);
    EXPECT_EQ(secondRuns.load(), 0);
    manager.EnterProcess();
    manager.LeaveProcess();
    second.join();
    EXPECT_EQ(secondOn, std::this_thread::get_id());
    EXPECT_EQ(firstRuns.load(), 1);
    EXPECT_EQ(secondRuns.load(), 1);
    EXPECT_EQ(manager.TimedOutJobs(), 1u);
}

TEST(SyncedThreadingJobManager, StoppingProcessingRunsWhatIsStillQueued)
{
    SyncedThreadingJobManager manager;
    manager.EnterProcess(); // active, but this thread never runs the jobs
    std::atomic<bool> ran{false};
    std::thread caller([&] { manager.scheduleAndWait([&] { ran = true; }); });
    while (!ran.load()) {
        manager.AudioProcessingWasStopped();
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
        {0, 44100.0f, 8000},    // no block yet
        {512, 0.0f, 8000},      // no rate
        {512, 44100.0f, 300},   // 150 raised to 300
        {1024, 44100.0f, 300},
        {1024, 22050.0f, 600},
        {1024, 8000.0f, 1653},  // 1653.75 truncated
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

TEST(SyncedThreadingJobManager, TheEngineTimesOutByTheBlockItLastProcessed)
{
    ensurePool();
    BEngine engine;
    engine.SetSampleRate(22050.0f);
    engine.SetBlockSize(1024); // the device size alone is no block processed
    SyncedThreadingJobManager& jobs = *engine.GetJobManager();
    EXPECT_EQ(jobs.TimeoutMS(), 8000u);
    tessora::test::runHostBlock(engine, nullptr, 1024);
    EXPECT_EQ(jobs.TimeoutMS(), 600u);
    jobs.AudioProcessingWasStopped();
}

// A holder whose captures exceed the storage cannot be placed (building the job throws); one that
// fits is copied whole.
TEST(SyncedThreadingJobManager, CallablesLiveInsideTheJobUpTo128Bytes)
{
    struct Big {
        char bytes[129];
        void operator()() const {}
    };
    EXPECT_THROW(Job{Big{}}, std::length_error);
    static_assert(std::is_constructible_v<Job, void (*)()>);
    using Clone = ov::stack_ptr<128, 8>;
    Big big{};
    alignas(8) unsigned char destination[256];
    std::memset(destination, 0xAB, sizeof destination);
    EXPECT_EQ(Clone::placement_clone<Big>(&big, destination, 128), 0u);
    EXPECT_EQ(destination[0], 0xAB);
    EXPECT_EQ(Clone::placement_clone<Big>(&big, destination, sizeof destination), sizeof(Big));

    std::array<int, 28> captured{}; // 112 bytes plus the holder's table pointer: fits
    captured[27] = 7;
    int seen = 0;
    ov::inplace_function<void(), 128> f([captured, &seen] { seen = captured[27]; });
    ov::inplace_function<void(), 128> copy(f);
    f.reset();
    EXPECT_FALSE(f);
    copy();
    EXPECT_EQ(seen, 7);
}

} // namespace

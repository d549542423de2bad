// A job whose caller timed out waiting for the audio thread runs on the caller. While it runs, no
// part of a host block may run beside it: the block is held off whole (MIDI intake, the event
// passes and Process), outputs silence and keeps its events queued; a block stuck in progress is
// waited for. The time-out is shortened through the manager's test hook.

#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"

#include "../EngineTestFixture.h"
#include "../HostBlock.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

constexpr std::uint32_t kShortTimeoutMS = 20;

// The audio side of the manager alone: one block, then a stall until a caller has timed out, then
// blocks until stopped. Each block notes whether it ran and whether it ran beside the job.
TEST(SyncedThreadingJobTimeOut, BlocksThatBeginWhileTheCallerRunsItsJobAreHeldOff)
{
    SyncedThreadingJobManager manager;
    manager.SetTimeoutMSForTesting(kShortTimeoutMS);
    std::atomic<bool> jobRunning{false};
    std::atomic<int> heldOff{0};
    std::atomic<int> ran{0};
    std::atomic<int> ranBesideTheJob{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> firstBlockDone{false};
    std::thread audio([&] {
        (void)manager.EnterProcess();
        manager.LeaveProcess();
        firstBlockDone = true;
        while (manager.TimedOutJobs() == 0)
            std::this_thread::yield();
        while (!stop.load()) {
            if (manager.EnterProcess()) {
                if (jobRunning.load())
                    ranBesideTheJob.fetch_add(1);
                std::this_thread::yield(); // the block's work
                if (jobRunning.load())
                    ranBesideTheJob.fetch_add(1);
                ran.fetch_add(1);
            } else {
                heldOff.fetch_add(1);
            }
            manager.LeaveProcess();
            std::this_thread::yield();
        }
    });
    while (!firstBlockDone.load())
        std::this_thread::yield();

    std::thread::id ranOn;
    manager.scheduleAndWait([&] {
        ranOn = std::this_thread::get_id();
        jobRunning = true;
        // The audio thread is back: its blocks must not begin beside this job.
        const int from = heldOff.load();
        while (heldOff.load() < from + 3)
            std::this_thread::yield();
        jobRunning = false;
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "the caller ran its job after the time-out";
    EXPECT_EQ(manager.TimedOutJobs(), 1u);

    // Once the job is done the blocks run again, and a job queued now runs on the audio thread.
    const int before = ran.load();
    while (ran.load() < before + 2)
        std::this_thread::yield();
    manager.SetTimeoutMSForTesting(0);
    std::thread::id laterOn;
    manager.scheduleAndWait([&] { laterOn = std::this_thread::get_id(); });
    stop = true;
    const std::thread::id audioId = audio.get_id();
    audio.join();
    EXPECT_EQ(laterOn, audioId);
    EXPECT_EQ(ranBesideTheJob.load(), 0);
    EXPECT_EQ(manager.TimedOutJobs(), 1u);
}

// An instrument with one zone over all keys (a sine) and one group with an LFO on the pan, whose
// voices carry template copies that a structural edit's job rebuilds.
class TimedOutJobWhileNotesPlay : public tessora::test::OneInstrumentEngineTest {
protected:
    static constexpr int kRate = 44100;
    static constexpr int kBlock = 256;

    void SetUpInstrument() override
    {
        PlayStereoFromEveryChannel();
        const BFileName wave = tessora::test::pathOf(dir.write("sine.wav", tessora::test::sineWave441(kRate, kRate)));
        const int z = program->AddZone(0, nullptr);
        ASSERT_EQ(engine->SetSample(0, z, wave, false, false, nullptr, nullptr, true), BEngine::kOk);
        BZone* zone = program->GetZone(z);
        tessora::test::playEveryNote(*zone);
        program->CalculateNoteOnLookupTable();
        group = program->GetGroup(0);
        lfo = group->intMods.Create(0);
        ASSERT_NE(lfo, nullptr);
        lfo->kind = BParInternalMod::kindLFO;
        lfo->lfoWaveform = 0;
        lfo->targetList.targets[lfo->targetList.count++].targetId = BModTargetBase::targetPan;
        group->UpdateTemplates(true, false, false, true);
        engine->GetJobManager()->SetTimeoutMSForTesting(kShortTimeoutMS);
    }
    void TearDownInstrument() override
    {
        engine->GetJobManager()->AudioProcessingWasStopped();
        while (BVoice* voice = engine->voices.First())
            engine->StopVoice(voice);
    }

    // One host block that starts `note` (and ends the one before it) at its first frame; whether
    // it ran.
    bool hostBlock(tessora::test::HostChannels& host, int note)
    {
        return tessora::test::runHostBlock(*engine, host.get(), kBlock, {}, [&] {
            if (note > 0)
                engine->ReceiveMIDI(0x80, note - 1, 0, 0, 0, -1, -1);
            engine->ReceiveMIDI(0x90, note, 100, 0, 1, -1, -1);
            engine->CommitReceivedMIDI(-1, -1);
        });
    }
    static bool silent(tessora::test::HostChannels& host)
    {
        for (int c = 0; c < 2; ++c)
            for (float x : host[c])
                if (x != 0.0f)
                    return false;
        return true;
    }
    // The job of a structural edit of the group: every voice of the group is rebuilt from the
    // group's templates (the voice list walked, copies taken from the voice-object pool).
    void editTheGroup()
    {
        engine->GetJobManager()->scheduleAndWait([this] {
            for (BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
                if (v->group == group)
                    group->UpdateVoiceFromTemplates(v);
        });
    }

    tessora::test::PoolScope samplePool;
    tessora::test::TempDir dir;
    BGroup* group = nullptr;
    BParInternalMod* lfo = nullptr;
};

// The host stalls (a driver hiccup, a debugger) while an edit waits; the editor runs the job
// itself and the audio thread comes back meanwhile, starting a note in every block. Used to race:
// the note-ons' voice starts and the job's voice rebuild worked one unlocked pool and one voice
// list at the same time (ThreadSanitizer reported it).
TEST_F(TimedOutJobWhileNotesPlay, NoteOnsOfTheBlocksAfterTheStallNeverRunBesideTheJob)
{
    std::atomic<bool> stalled{false};
    std::atomic<int> heldOff{0};
    std::atomic<int> silentHeldOff{0};
    std::thread audio([&] {
        tessora::test::HostChannels host(2, kBlock);
        for (int b = 0; b < 20; ++b)
            hostBlock(host, 40 + b);
        stalled = true;
        while (engine->GetJobManager()->TimedOutJobs() == 0)
            std::this_thread::yield();
        for (int b = 0; b < 400; ++b) {
            host.fill(1.0f);
            if (!hostBlock(host, 40 + b % 40)) {
                heldOff.fetch_add(1);
                if (silent(host))
                    silentHeldOff.fetch_add(1);
            }
        }
    });
    while (!stalled.load())
        std::this_thread::yield();
    editTheGroup();
    audio.join();
    EXPECT_GE(engine->GetJobManager()->TimedOutJobs(), 1u);
    EXPECT_EQ(silentHeldOff.load(), heldOff.load()) << "a held-off block is silent";
    EXPECT_GT(engine->voices.Count(), 0) << "the blocks after the job play their notes";
}

// The audio thread stops without the host saying so: the edit runs on its caller after the
// time-out, processing counts as stopped, and the next block the host delivers plays normally,
// with the note it brings.
TEST_F(TimedOutJobWhileNotesPlay, AfterTheAudioThreadStoppedTheCallerRunsItsJobAndTheNextBlockPlays)
{
    SyncedThreadingJobManager& jobs = *engine->GetJobManager();
    tessora::test::HostChannels host(2, kBlock);
    std::thread([&] {
        for (int b = 0; b < 4; ++b)
            hostBlock(host, 60);
    }).join();
    const int voicesBefore = engine->voices.Count();
    ASSERT_GT(voicesBefore, 0);

    editTheGroup();
    EXPECT_EQ(jobs.TimedOutJobs(), 1u);
    EXPECT_FALSE(jobs.IsProcessingActive()) << "processing counts as stopped until the next block";
    EXPECT_FALSE(jobs.SyncActionPending());
    editTheGroup(); // runs at once now, without another time-out
    EXPECT_EQ(jobs.TimedOutJobs(), 1u);

    bool ran = false;
    std::thread([&] { ran = hostBlock(host, 72); }).join();
    EXPECT_TRUE(ran) << "the block is not held off";
    EXPECT_TRUE(jobs.IsProcessingActive());
    bool started = false;
    for (const BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
        started = started || v->note == 72;
    EXPECT_TRUE(started) << "the block's note starts";
}

// Events that reached the engine's queues before a held-off block wait there for the next block
// that runs: the note starts late, but it starts.
TEST_F(TimedOutJobWhileNotesPlay, AHeldOffBlockKeepsTheQueuedEventsForTheNextBlock)
{
    SyncedThreadingJobManager& jobs = *engine->GetJobManager();
    tessora::test::HostChannels host(2, kBlock);
    engine->ReceiveMIDI(0x90, 64, 100, 0, 0, -1, -1);
    engine->CommitReceivedMIDI(-1, -1);
    bool heldBlockRan = true;
    jobs.scheduleAndWait([&] { // no stream: runs here, and a block that begins now is held off
        std::thread([&] { heldBlockRan = tessora::test::runHostBlock(*engine, host.get(), kBlock); }).join();
    });
    EXPECT_FALSE(heldBlockRan);
    EXPECT_EQ(engine->voices.Count(), 0);
    std::thread([&] { tessora::test::runHostBlock(*engine, host.get(), kBlock); }).join();
    ASSERT_EQ(engine->voices.Count(), 1);
    EXPECT_EQ(engine->voices.First()->note, 64);
}

} // namespace

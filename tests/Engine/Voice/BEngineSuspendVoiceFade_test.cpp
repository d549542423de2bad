// Suspensions while a note sounds, with a real audio thread: the suspension puts the voices into
// a 10 ms faded stop and takes effect only once they have ended, so the output decays over
// about 441 frames at 44.1 kHz instead of stepping from the sine's level to silence between two
// samples (which every whole-engine edit and panic unloading used to do). A slot stop fades and
// waits for its voices in the same way. Without blocks between them, both stop at once.
#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Voice/BVoice.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "../EngineTestFixture.h"
#include "../HostBlock.h"
#include "../LoopedWaveZone.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "FileNameText.h"
#include "TestSupport.h"

namespace {

// Ends a test's audio thread on every exit, a failed assertion included.
struct JoinAudioThread {
    std::atomic<bool>& stop;
    std::thread& thread;
    BEngine& engine;
    ~JoinAudioThread()
    {
        stop = true;
        thread.join();
        engine.GetJobManager()->AudioProcessingWasStopped();
    }
};

constexpr int kRate = 44100;
constexpr int kBlock = 512;
// One period of the 441 Hz test tone.
constexpr int kPeriod = kRate / 441;
// 10 ms at 44.1 kHz.
constexpr int kFadeFrames = 441;

class SuspendVoiceFadeTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        PlayStereoFromEveryChannel();
        BBank& multi = *engine->GetBank();
        multi.masterVolume = multi.appliedMasterVolume = 1.0f;
        const std::string wave = tessora::test::sineWave441(kRate, kRate);
        // Looped over whole periods, so that the note sounds however long the test's thread
        // takes to suspend.
        ASSERT_NE(tessora::test::addLoopedWaveZone(*engine, *program,
                                                   tessora::test::pathOf(dir.write("sine.wav", wave)), 60, kRate / 2,
                                                   200 * kPeriod),
                  nullptr);
    }

    // Plays blocks on a thread of its own, a note from the first block on, until the test has
    // heard enough; `suspend` runs on the test's thread once `warmUp` blocks have sounded. The
    // audio thread records the left output until 8 blocks after the last voice has gone (it
    // plays on, unrecorded, for the suspension's later steps). Returns the last blocks recorded
    // (at most kRingBlocks), oldest first.
    template <class Suspend>
    std::vector<float> playAndSuspend(int warmUp, Suspend suspend)
    {
        std::vector<float> ring(static_cast<std::size_t>(kRingBlocks) * kBlock);
        std::atomic<int> done{0};
        std::atomic<int> recorded{0};
        std::atomic<bool> heardEnough{false};
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            tessora::test::HostChannels host(2, kBlock);
            int silentBlocks = 0;
            for (int b = 0; !stop.load(); ++b) {
                {
                    platform::RealtimeScope realtime;
                    engine->GetJobManager()->EnterProcess();
                    if (b == 0) {
                        engine->ReceiveMIDI(0x90, 60, 127, 0, 0, -1, -1);
                        engine->CommitReceivedMIDI(-1, -1);
                    }
                    engine->RunMIDIInEvents(kBlock);
                    engine->RunEvents(kBlock);
                    engine->outputFrameOffset = 0;
                    engine->Process(host.get(), kBlock, true);
                    engine->FinishThreadSyncing();
                }
                if (!heardEnough.load()) {
                    const int r = recorded.load();
                    std::copy(host[0].begin(), host[0].end(),
                              ring.begin() + static_cast<std::ptrdiff_t>(r % kRingBlocks) * kBlock);
                    recorded.store(r + 1);
                    silentBlocks = engine->voices.Count() == 0 ? silentBlocks + 1 : 0;
                    if (silentBlocks >= 8)
                        heardEnough.store(true);
                }
                done.store(b + 1);
                std::this_thread::yield();
            }
        });
        while (done.load() < warmUp)
            std::this_thread::yield();
        suspend();
        while (!heardEnough.load())
            std::this_thread::yield();
        stop = true;
        audio.join();
        engine->GetJobManager()->AudioProcessingWasStopped();
        const int total = recorded.load();
        const int blocks = std::min(total, kRingBlocks);
        std::vector<float> heard;
        heard.reserve(static_cast<std::size_t>(blocks) * kBlock);
        for (int b = total - blocks; b < total; ++b) {
            const auto from = ring.begin() + static_cast<std::ptrdiff_t>(b % kRingBlocks) * kBlock;
            heard.insert(heard.end(), from, from + kBlock);
        }
        return heard;
    }

    static constexpr int kRingBlocks = 256;
    tessora::test::PoolScope samplePool;
    tessora::test::TempDir dir;
};

// Peak of |x| over the period-long window starting at frame `from`.
float windowPeak(const std::vector<float>& x, int from)
{
    float peak = 0.0f;
    for (int i = from; i < from + kPeriod && i < static_cast<int>(x.size()); ++i)
        peak = std::max(peak, std::fabs(x[static_cast<std::size_t>(i)]));
    return peak;
}

// The recording ends in a stop that takes the level from its steady value to silence over about
// 10 ms, window by window only falling, and silence after it.
void expectTenMillisecondFade(const std::vector<float>& heard)
{
    const int n = static_cast<int>(heard.size());
    int last = -1;
    for (int i = 0; i < n; ++i)
        if (heard[static_cast<std::size_t>(i)] != 0.0f)
            last = i;
    ASSERT_GT(last, 20 * kBlock) << "the note sounded";
    ASSERT_LT(last + kBlock, n) << "silence follows the stop";

    // The steady level before the stop, and the frames from the last window at it to silence.
    const float steady = windowPeak(heard, last - 4 * kBlock);
    ASSERT_GT(steady, 0.1f);
    int fadeStart = last;
    while (fadeStart > 0 && windowPeak(heard, fadeStart - kPeriod) < 0.95f * steady)
        fadeStart -= kPeriod;
    const int fadeFrames = last - fadeStart;
    EXPECT_GE(fadeFrames, kFadeFrames - 2 * kPeriod) << "a 10 ms fade, not a cut";
    EXPECT_LE(fadeFrames, kFadeFrames + 2 * kPeriod);
    float previous = steady * 1.01f;
    for (int w = fadeStart; w + kPeriod <= last; w += kPeriod) {
        const float peak = windowPeak(heard, w);
        EXPECT_LE(peak, previous * 1.01f) << "window at frame " << w;
        previous = peak;
    }
    for (int i = last + 1; i < n; ++i)
        ASSERT_EQ(heard[static_cast<std::size_t>(i)], 0.0f) << "frame " << i;
}

TEST_F(SuspendVoiceFadeTest, AnEngineSuspensionFadesTheSoundingVoiceOverTenMilliseconds)
{
    const std::vector<float> heard = playAndSuspend(40, [&] {
        engine->SuspendEngine(false);
        EXPECT_EQ(engine->voices.Count(), 0) << "the suspension takes effect once the voice has ended";
        EXPECT_EQ(engine->processingState.load(), BEngine::kSuspended);
    });
    EXPECT_EQ(engine->GetJobManager()->TimedOutJobs(), 0u);
    expectTenMillisecondFade(heard);
    EXPECT_TRUE(engine->ResumeEngine());
}

// The slot's stop fades in the same way, and what the fading voice rendered stays out of the
// output once the slot plays again (the recording goes on after the resume).
TEST_F(SuspendVoiceFadeTest, ASlotSuspensionFadesItsVoicesAndReturnsOnceTheyHaveEnded)
{
    BProgramContainer* slot = engine->GetContainer(0);
    ASSERT_NE(slot, nullptr);
    const std::vector<float> heard = playAndSuspend(40, [&] {
        engine->SuspendSlot(0);
        // What the audio thread holds, read between two of its blocks.
        int voices = -1, active = -1;
        engine->GetJobManager()->scheduleAndWait([&] {
            voices = engine->voices.Count();
            active = slot->activeVoices;
        });
        EXPECT_EQ(voices, 0) << "the caller edits the slot only once its voices have ended";
        EXPECT_EQ(active, 0);
        EXPECT_EQ(slot->suspendCount.load(), 1);
        engine->IO_ResumeEngineFullStop(0);
    });
    EXPECT_EQ(engine->GetJobManager()->TimedOutJobs(), 0u);
    expectTenMillisecondFade(heard);
    tessora::test::HostChannels host(2, kBlock);
    tessora::test::runHostBlock(*engine, host.get(), kBlock);
    for (int c = 0; c < 2; ++c)
        for (float x : host[c])
            ASSERT_EQ(x, 0.0f) << "channel " << c;
}

// Slot 1 holds a second instrument with the same tone; a note on every channel plays both. The
// suspension of slot 0 fades slot 0's voice only: slot 1 sounds on through it, and a note that
// arrives while slot 0 is suspended is dropped for it (it does not start once the slot resumes).
TEST_F(SuspendVoiceFadeTest, ASlotSuspensionLeavesTheOtherSlotsSounding)
{
    ASSERT_EQ(engine->GetBank()->NewProgram(128), BBank::Result::ok);
    BProgram* second = engine->GetProgram(128);
    ASSERT_NE(second, nullptr);
    engine->GetBank()->midiChannels[1] = 0;
    second->SetNumChannels(2);
    engine->MaxNumChannelsChanged();
    // As addLoopedWaveZone does for program 0.
    const int z = second->AddZone(0, nullptr);
    ASSERT_GE(z, 0);
    const std::string wave = tessora::test::sineWave441(kRate, kRate);
    ASSERT_EQ(engine->SetSample(128, z, tessora::test::pathOf(dir.write("sine2.wav", wave)), false, false, nullptr,
                                nullptr, true),
              BEngine::kOk);
    BZone* zone = second->GetZone(z);
    tessora::test::playEveryNote(*zone);
    zone->rootKey = 60;
    BLoop& loop = zone->loops.loops[0];
    loop.SetLoopMode(BLoop::eLoopUntilEnd);
    loop.loopStart = loop.loopStart2 = kRate / 2;
    loop.loopLength = loop.loopLength2 = 200 * kPeriod;
    second->CalculateNoteOnLookupTable();
    second->GetGroup(0)->baseChannelCount = 1;
    second->GetGroup(0)->InitializeRouting();

    std::atomic<int> notesToSend{1};
    std::atomic<float> lastPeak{0.0f};
    std::atomic<int> blocks{0};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        tessora::test::HostChannels host(2, kBlock);
        while (!stop.load()) {
            tessora::test::runHostBlock(*engine, host.get(), kBlock, {}, [&] {
                if (notesToSend.load() > 0) {
                    notesToSend.fetch_sub(1);
                    engine->ReceiveMIDI(0x90, 62, 127, 0, 0, -1, -1);
                    engine->CommitReceivedMIDI(-1, -1);
                }
            });
            float peak = 0.0f;
            for (float x : host[0])
                peak = std::max(peak, std::fabs(x));
            lastPeak.store(peak);
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
    });
    const JoinAudioThread join{stop, audio, *engine};
    auto awaitBlocks = [&](int n) {
        const int target = blocks.load() + n;
        while (blocks.load() < target)
            std::this_thread::yield();
    };
    // Voices of slots 0 and 1, read between two blocks.
    auto voicesOf = [&](int slot) {
        int n = 0;
        engine->GetJobManager()->scheduleAndWait([&] {
            for (BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
                n += v->programIdx / 128 == slot ? 1 : 0;
        });
        return n;
    };
    awaitBlocks(20);
    ASSERT_EQ(voicesOf(0), 1);
    ASSERT_EQ(voicesOf(1), 1);

    engine->SuspendSlot(0);
    EXPECT_EQ(voicesOf(0), 0) << "the slot's voice has faded out";
    EXPECT_EQ(voicesOf(1), 1);
    awaitBlocks(4);
    EXPECT_GT(lastPeak.load(), 0.1f) << "slot 1 sounds on";

    notesToSend = 1;
    awaitBlocks(4);
    EXPECT_EQ(voicesOf(0), 0) << "no voice starts in a suspended slot";
    EXPECT_EQ(voicesOf(1), 2);
    engine->IO_ResumeEngineFullStop(0);
    awaitBlocks(8);
    EXPECT_EQ(voicesOf(0), 0) << "the note was dropped, not kept for the resume";
    EXPECT_EQ(engine->GetJobManager()->TimedOutJobs(), 0u);
}

// The audio thread runs the slot stop's job (the voice starts its fade) and then renders no
// further block, without the stream being reported stopped. Nothing would end the voice, and the
// slot stop used to wait for it for ever; after about 2 s without a block it stops the voice
// itself, keeping the count its job raised.
TEST_F(SuspendVoiceFadeTest, AnAudioThreadThatStopsWhileTheVoicesFadeDoesNotHangTheSlotStop)
{
    BProgramContainer* slot = engine->GetContainer(0);
    ASSERT_NE(slot, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        tessora::test::HostChannels host(2, kBlock);
        for (int b = 0; !stop.load() && slot->suspendCount.load() == 0; ++b) {
            tessora::test::runHostBlock(*engine, host.get(), kBlock, {}, [&] {
                if (b == 0) {
                    engine->ReceiveMIDI(0x90, 60, 127, 0, 0, -1, -1);
                    engine->CommitReceivedMIDI(-1, -1);
                }
            });
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const JoinAudioThread join{stop, audio, *engine};
    while (blocks.load() < 10)
        std::this_thread::yield();

    engine->SuspendSlot(0);
    EXPECT_EQ(slot->suspendCount.load(), 1);
    EXPECT_EQ(slot->activeVoices, 0);
    EXPECT_EQ(engine->voices.Count(), 0) << "the fading voice was stopped at once";
    EXPECT_FALSE(engine->processingStarted.load()) << "the audio thread is taken for stopped";
    engine->IO_ResumeEngineFullStop(0);
    EXPECT_EQ(slot->suspendCount.load(), 0);
}

TEST_F(SuspendVoiceFadeTest, WithoutAudioThreadSuspensionsStopTheVoicesAtOnce)
{
    // One block on the test's thread starts the note; then nothing renders.
    tessora::test::HostChannels host(2, kBlock);
    engine->ReceiveMIDI(0x90, 60, 127, 0, 0, -1, -1);
    engine->CommitReceivedMIDI(-1, -1);
    engine->GetJobManager()->EnterProcess();
    engine->RunMIDIInEvents(kBlock);
    engine->RunEvents(kBlock);
    engine->outputFrameOffset = 0;
    engine->Process(host.get(), kBlock, true);
    engine->FinishThreadSyncing();
    engine->GetJobManager()->AudioProcessingWasStopped();
    ASSERT_EQ(engine->voices.Count(), 1);

    engine->SuspendSlot(0);
    EXPECT_EQ(engine->voices.Count(), 0);
    engine->IO_ResumeEngineFullStop(0);
    engine->SuspendEngine(false);
    EXPECT_EQ(engine->processingState.load(), BEngine::kSuspended);
    EXPECT_TRUE(engine->ResumeEngine());
}

} // namespace

// Voice rendering across the render threads: the render stack, the workers and their wake-ups,
// the per-thread destination copies, the end of a voice's envelope and the delayed release.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Misc/BContMod.h"

#include "../RenderEngineFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tessora::test::RenderEngineTest;


// A modulator as the voice renderer sees it: an envelope on volume or not, finished or not.
class TestModulator : public BContMod {
public:
    bool IsFinished() const noexcept override { return finished; }
    bool IsEnvelope() const noexcept override { return envelope; }
    bool AnyTargetIsVolume() const noexcept override { return onVolume; }
    void Terminate(int tick) override
    {
        // Only the last tick is kept, while terminations counts the calls, so a test can tell
        // "released at tick 2" from "not released at all".
        terminatedAt = tick;
        ++terminations;
    }
    void RefreshTargets() override { ++refreshes; }

    bool finished = false;
    bool envelope = true;
    bool onVolume = true;
    // -1 means no release has arrived. Zero would not do, because a release inside the first tick
    // is reported as tick 0.
    int terminatedAt = -1;
    int terminations = 0;
    int refreshes = 0;
};

// Adds to the engine fixture the sequence that runs one voice phase. The parameterized suites
// below derive from it too, but they call RenderVoice or DoTerminateVoice directly instead of
// going through the render stack.
class BEngineRenderTest : public RenderEngineTest {
protected:
    // Pushes the voices, starts the voice phase on `threads` threads and waits, as the block
    // processing does, until every voice is marked done.
    bool renderPhase(std::vector<BVoice>& voices, int threads)
    {
        // Carries the result out of the audio-side lambda, so that the caller can assert on it in
        // the test body.
        bool finished = false;
        runAudioSide([&] {
            for (BVoice& voice : voices) {
                // The flag is cleared before the voice is pushed. A flag left over from an earlier
                // render would satisfy the wait below at once. The stack takes the voice's
                // address, so the vector must neither grow nor go away until the wait is over.
                BEngine::SetVoiceRendered(voice, false);
                engine->PushRenderVoice(&voice);
            }
            // The stack is filled and the mode set before the wake-up, so a worker that starts at
            // once finds both its job and the voices.
            engine->SetWorkerMode(BEngine::kWorkerModeRenderVoices);
            engine->WakeAuxProcessThreads(threads);
            // When workers take part, the audio thread joins as thread 0. The one-thread run
            // passes -1 instead, and its voices are still recorded as rendered by thread 0.
            engine->RenderVoices(threads > 1 ? 0 : -1);
            // The wait looks at each voice's own flag rather than at the stack, since a voice
            // taken off the stack by a worker may still be rendering.
            finished = spinUntil([&] {
                for (const BVoice& voice : voices)
                    if (!BEngine::IsVoiceRendered(voice))
                        return false;
                return true;
            });
        });
        return finished;
    }
};

TEST_F(BEngineRenderTest, OneThreadRendersEveryVoiceOnTheAudioThread)
{
    makeEngine(1);
    EXPECT_FALSE(engine->HasAuxProcessThread(1));
    std::vector<BVoice> voices(8);
    for (int i = 0; i < 8; ++i)
        setUpVoice(voices[i], program, i, 0, 10);
    ASSERT_TRUE(renderPhase(voices, 1));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(engine->renderCount[i].load(), 1) << "voice " << i;
        EXPECT_EQ(engine->renderedBy[i].load(), 0) << "voice " << i;
        EXPECT_EQ(voices[i].renderedBlocks, 1u);
    }
    EXPECT_TRUE(engine->RenderStackEmpty());
    // The serial moves on by one per rendered voice, so eight voices take it from 1 to 9.
    EXPECT_EQ(engine->renderTimeStamps[0].renderSerial, 1u + 8u); // the serial starts at 1
}

TEST_F(BEngineRenderTest, EightVoicesOverTwoThreadsRenderEachOnceOnBoth)
{
    makeEngine(2);
    ASSERT_TRUE(engine->HasAuxProcessThread(1));
    // Two phases in a row: the worker sleeps between them and is woken again.
    const int left = bank->outputConfiguration.GetFirstChannel(0);
    for (int round = 0; round < 2; ++round) {
        // Marks both threads' copies as empty, so that a round starts afresh. Without this the
        // second round would add to the first, and the sum at the end would be 1.6 instead of 0.8.
        for (int t = 0; t < 2; ++t)
            bank->channelBuffers[t][left].validFrames = 0;
        // The engine's counters run on across phases. Left alone, each voice would show 2 in the
        // second round.
        for (auto& count : engine->renderCount)
            count.store(0);
        engine->threadVoices[0].store(0);
        engine->threadVoices[1].store(0);
        engine->waitForWorker.store(true);
        std::vector<BVoice> voices(8);
        for (int i = 0; i < 8; ++i)
            setUpVoice(voices[i], program, i, 0, 10);
        ASSERT_TRUE(renderPhase(voices, 2)) << "round " << round;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(engine->renderCount[i].load(), 1) << "voice " << i << ", round " << round;
        // How the voices are shared out depends on scheduling, so the checks ask only for at least
        // one per thread and eight in total: 1 + 7 passes as well as 4 + 4.
        EXPECT_GT(engine->threadVoices[0].load(), 0) << "round " << round;
        EXPECT_GT(engine->threadVoices[1].load(), 0) << "round " << round;
        EXPECT_EQ(engine->threadVoices[0].load() + engine->threadVoices[1].load(), 8);
        EXPECT_TRUE(engine->RenderStackEmpty());
    }
    // Partition 0's copies hold what each thread rendered: together all eight voices.
    float sum = 0.0f;
    // A copy without valid frames is skipped, because its samples would be stale. The copies were
    // emptied at the start of each round, so they hold the second round only.
    for (int t = 0; t < 2; ++t)
        if (bank->channelBuffers[t][left].validFrames > 0)
            sum += bank->channelBuffers[t][left].GetChannel(0)[kFrames - 1];
    // Each voice contributes 0.1, which makes 0.8 together. The tolerance is needed because the
    // split between the threads changes the order of the additions, and with it the float
    // rounding.
    EXPECT_NEAR(sum, 8 * 0.1f, 1e-5f);
}

TEST_F(BEngineRenderTest, AWorkerWokenWhileBusyRunsTheNextPhaseAtOnce)
{
    makeEngine(2);
    BProgramContainer* slot = engine->GetContainer(0);
    // Every other slot counts as done already, which leaves slot 0 as the single piece of work in
    // the slot phase.
    for (int s = 1; s < BBank::kNumSlots; ++s)
        if (BProgramContainer* other = engine->GetContainer(s))
            other->handlingState.store(BProgramContainer::kDone);
    std::vector<BVoice> voices(1);
    setUpVoice(voices[0], program, 0, 0, 10);
    // Makes thread 1 stop inside the voice's render until release is set. That opens a window in
    // which the worker is certainly busy.
    engine->holdThread.store(1);
    // Starts as false because a failing ASSERT inside the lambda leaves only the lambda, not the
    // test. The check after it then still fails.
    bool slotHandled = false;
    runAudioSide([&] {
        BEngine::SetVoiceRendered(voices[0], false);
        engine->PushRenderVoice(&voices[0]);
        engine->SetWorkerMode(BEngine::kWorkerModeRenderVoices);
        engine->WakeAuxProcessThreads(2);
        // The audio thread leaves the voice to the worker and wakes it again while it is busy,
        // for the slot phase.
        ASSERT_TRUE(spinUntil([&] { return engine->inside.load(); }));
        // The slot is marked as work before the mode changes and the worker is woken, so the
        // worker cannot enter the slot phase and find nothing to do.
        slot->handlingState.store(BProgramContainer::kToDo);
        engine->SetWorkerMode(BEngine::kWorkerModeHandleSlots);
        engine->WakeAuxProcessThreads(2);
        // Released only after the second wake-up. Released earlier, the worker could finish the
        // voice and go to sleep, and the test would then see an ordinary wake-up instead of one
        // that arrives while it is busy.
        engine->release.store(true);
        ASSERT_TRUE(spinUntil([&] { return BEngine::IsVoiceRendered(voices[0]); }));
        // No third wake-up is sent, so the slot can only become done if the one sent during the
        // render was remembered.
        slotHandled = spinUntil([&] { return slot->handlingState.load() == BProgramContainer::kDone; });
        if (slotHandled)
            engine->WaitForAuxProcessThreads(); // both wake-ups were taken: the worker leaves both phases
    });
    EXPECT_EQ(engine->renderedBy[0].load(), 1);
    EXPECT_TRUE(slotHandled) << "the pending wake-up was lost";
    // A start time in thread 1's entry shows that the worker itself entered the slot phase.
    EXPECT_GT(engine->threadTiming[1].slotStart, 0.0);
}

// Where a voice's routing target sends it, and that the first voice into an empty copy of the
// block overwrites it while later ones add; other threads' copies stay untouched.
struct DestinationCase {
    // Becomes the suffix of the test's name, so it must be unique in the list and contain no
    // spaces or punctuation.
    const char* name;
    // 0 to 127 is an output partition, and 1024 + n is insert bus n, so 1027 means bus 3. The
    // remaining case, -1, goes to the program's main bus.
    int output; // routing target
};

class RenderDestinationTest : public BEngineRenderTest, public ::testing::WithParamInterface<DestinationCase> {
protected:
    // Finds the buffer a thread renders into for a target. A partition has one buffer per output
    // channel, so the channel selects the buffer. A bus has one multi-channel buffer per thread,
    // so the channel is ignored here and selected in sample() instead.
    BMultiChannelProcessBuffer& copyOf(int output, int thread, int channel)
    {
        if (output >= 0 && output < 128)
            return bank->channelBuffers[thread][bank->outputConfiguration.GetFirstChannel(output) + channel];
        return output >= 1024 ? program->GetInsertBus(output - 1024)->mixBuffers[thread]
                              : program->GetMainBus()->mixBuffers[thread];
    }
    // Reads the last frame of the block, so a voice that rendered only part of it would be
    // noticed.
    float sample(int output, int thread, int channel)
    {
        BMultiChannelProcessBuffer& b = copyOf(output, thread, channel);
        return output >= 0 && output < 128 ? b.GetChannel(0)[kFrames - 1] : b.GetChannel(channel)[kFrames - 1];
    }
};

TEST_P(RenderDestinationTest, FirstVoiceOverwritesLaterOnesAdd)
{
    // Two threads are needed for thread 1's copy to exist. No worker is woken: the audio side
    // calls RenderVoice itself with thread index 1.
    makeEngine(2);
    const int output = GetParam().output;
    BProgramContainer* slot = engine->GetContainer(0);
    // Stale samples of an earlier block, in both threads' copies, marked empty.
    for (int t = 0; t < 2; ++t)
        for (int c = 0; c < 2; ++c) {
            BMultiChannelProcessBuffer& b = copyOf(output, t, c);
            // 7.0 makes a wrong mix easy to see: a first voice that added instead of overwriting
            // would give 7.2 rather than 0.2.
            for (int ch = 0; ch < b.numChannels; ++ch)
                std::fill_n(b.GetChannel(ch), b.blockSize, 7.0f);
            b.validFrames = 0;
        }
    std::vector<BVoice> voices(2);
    // The last argument appears in the output as hundredths: 20 renders as 0.2 and 30 as 0.3.
    setUpVoice(voices[0], program, 0, output, 20);
    setUpVoice(voices[1], program, 1, output, 30);
    runAudioSide([&] {
        bool first = true;
        engine->RenderVoice(&voices[0], 1, first);
        EXPECT_FALSE(first);
        for (int c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ(sample(output, 1, c), 0.2f) << "channel " << c;
        // Receives the flag the first call has cleared. Adding gives 0.2 + 0.3 = 0.5, while
        // overwriting again would leave 0.3.
        engine->RenderVoice(&voices[1], 1, first);
    });
    for (int c = 0; c < 2; ++c) {
        EXPECT_FLOAT_EQ(sample(output, 1, c), 0.5f) << "channel " << c;
        EXPECT_EQ(copyOf(output, 1, c).validFrames, kFrames);
        EXPECT_FLOAT_EQ(sample(output, 0, c), 7.0f) << "thread 0's copy is not touched";
        EXPECT_EQ(copyOf(output, 0, c).validFrames, 0);
    }
    EXPECT_EQ(voices[0].renderChannels, 2);
    EXPECT_TRUE(BEngine::IsVoiceRendered(voices[1]));
    if (output >= 0 && output < 128) {
        EXPECT_TRUE(bank->partitionActive[output]);
        EXPECT_FALSE(slot->hasSignal) << "a voice into a partition without sends leaves the slot idle";
    } else {
        EXPECT_TRUE(slot->hasSignal);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RenderDestinationTest,
                         ::testing::Values(DestinationCase{"OutputPartition", 0}, DestinationCase{"MainBus", -1},
                                           DestinationCase{"InsertBus", 1024 + 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BEngineRenderTest, AVoiceIntoAPartitionThatFeedsSendsKeepsItsSlotActive)
{
    makeEngine(1);
    // The voice and target match the OutputPartition case above, where the slot stays without a
    // signal. This switch alone makes the difference.
    engine->sendsToSendFX = true;
    BVoice voice;
    setUpVoice(voice, program, 0, 0, 10);
    runAudioSide([&] {
        bool first = true;
        engine->RenderVoice(&voice, 0, first);
    });
    EXPECT_TRUE(engine->GetContainer(0)->hasSignal);
}

TEST_F(BEngineRenderTest, AFinishedVolumeEnvelopeEndsTheVoiceOnceItsEffectsStopSounding)
{
    makeEngine(1);
    TestModulator envelope;
    envelope.finished = true;
    TestModulator notOnVolume;
    notOnVolume.finished = true;
    notOnVolume.onVolume = false;
    BVoice voice;
    setUpVoice(voice, program, 0, 0, 10);
    voice.objects[1] = &notOnVolume;

    // Shared by the three blocks of this test, so only the first call starts with it set.
    bool first = true;
    runAudioSide([&] { engine->RenderVoice(&voice, 0, first); });
    EXPECT_FALSE(voice.envelopeEnded) << "a finished envelope on another target ends nothing";
    EXPECT_EQ(voice.state, BVoice::kPlaying);

    voice.objects[2] = &envelope;
    // Separates the two steps of ending: the finished envelope is noted in envelopeEnded at once,
    // but the state stays at playing while the effects still sound.
    engine->effectsSound = true;
    runAudioSide([&] { engine->RenderVoice(&voice, 0, first); });
    EXPECT_TRUE(voice.envelopeEnded);
    EXPECT_EQ(voice.state, BVoice::kPlaying) << "its effects still sound";
    EXPECT_FALSE(voice.stopRequest);

    engine->effectsSound = false;
    runAudioSide([&] { engine->RenderVoice(&voice, 0, first); });
    EXPECT_EQ(voice.state, BVoice::kEnding);
    EXPECT_TRUE(voice.stopRequest);
    // The block in which the voice changes to ending is rendered as well, hence three and not two.
    EXPECT_EQ(voice.renderedBlocks, 3u);
}

// The delayed release at frame 100 of a 512-frame block, by the voice's loops.
struct ReleaseCase {
    const char* name;
    int mode; // BLoop mode of loop 0; the others are off
    int count;
    bool alternating;
    // 1 plays forwards, -1 backwards. In an alternating loop this decides whether the voice leaves
    // at the loop's end or at its start.
    int direction;
    bool fades;
    std::int32_t loopEndState; // 1 leaves at the loop end, 2 at its start (played backwards)
};

class DoTerminateVoiceTest : public BEngineRenderTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(DoTerminateVoiceTest, ReleasesAtTheCountdownFrame)
{
    makeEngine(1);
    const ReleaseCase& c = GetParam();
    BLoopSet loops;
    loops.loops[0].SetLoopMode(c.mode);
    loops.loops[0].loopCount = c.count;
    loops.loops[0].alternating = c.alternating;
    BVoice voice;
    setUpVoice(voice, program, 0, 0, 64);
    voice.loopSet = &loops;
    // -1 stands for no active loop, which has to match the mode set on loop 0.
    voice.activeLoop = c.mode == BLoop::eLoopOff ? -1 : 0;
    voice.playDirection = c.direction;
    // With a start offset of 0, the countdown equals the frame within the block, so the fade is
    // expected to start at frame 100.
    voice.terminationCountdown = 100;
    voice.inBlockStartOffset = 0;
    runAudioSide([&] { engine->DoTerminateVoice(&voice); });

    EXPECT_FALSE(voice.keyDown);
    EXPECT_TRUE(voice.released);
    EXPECT_EQ(voice.leaveLoop, c.loopEndState);
    if (c.fades) {
        EXPECT_EQ(voice.state, BVoice::kFadingOut);
        EXPECT_EQ(voice.fadeStartOffset, 100);
        EXPECT_FLOAT_EQ(voice.fadeMs, 10.0f);
        EXPECT_EQ(voice.stopPosition, -1);
        EXPECT_TRUE(voice.fadeStopRequested);
    } else {
        EXPECT_EQ(voice.state, BVoice::kPlaying) << "the voice plays out";
        EXPECT_FALSE(voice.fadeStopRequested);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, DoTerminateVoiceTest,
    ::testing::Values(ReleaseCase{"AllLoopsOff", BLoop::eLoopOff, 0, false, 1, true, 0},
                      ReleaseCase{"OneShotPlaysOut", BLoop::eLoopOneShot, 0, false, 1, false, 0},
                      ReleaseCase{"EndlessUntilEnd", BLoop::eLoopUntilEnd, 0, false, 1, true, 0},
                      ReleaseCase{"CountedUntilEnd", BLoop::eLoopUntilEnd, 2, false, 1, true, 0},
                      ReleaseCase{"UntilRelease", BLoop::eLoopUntilRelease, 0, false, 1, true, 1},
                      ReleaseCase{"AlternatingBackwards", BLoop::eLoopUntilRelease, 0, true, -1, true,
                                  2},
                      ReleaseCase{"AlternatingForwards", BLoop::eLoopUntilRelease, 0, true, 1, true,
                                  1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BEngineRenderTest, AVolumeEnvelopeTakesTheReleaseAndTheVelocitySourceItsValue)
{
    makeEngine(1);
    TestModulator envelope;
    TestModulator bypassed; // switched off: it cannot end the voice
    bypassed.bypass = true;
    TestModulator velocity;
    velocity.envelope = false;
    velocity.classId = BContMod::kClassExtVelocity;
    struct Case {
        int countdown, startOffset;
        bool withEnvelope;
        // The expected values fit steps of 32 frames. The tick leaves out the voice's start
        // offset: 100 / 32 gives 3, (100 - 36) / 32 gives 2 and 10 / 32 gives 0. The chunk counts
        // from the start of the block, so the second row still expects 3.
        int tick, chunk;
        bool valueNow, fades;
    };
    const Case cases[] = {
        {100, 0, true, 3, 3, false, false},
        {100, 36, true, 2, 3, false, false}, // ticks count from the voice's start in the block
        {10, 0, true, 0, 0, true, false},    // inside the first tick: the value applies at once
        {100, 0, false, 3, 3, false, true},  // only a bypassed envelope: the voice fades
    };
    for (const Case& c : cases) {
        // The modulators outlive the rows, whereas the voice is new in each. Without these resets
        // a row could pass on what the previous one left behind.
        envelope.terminatedAt = -1;
        envelope.refreshes = 0;
        bypassed.terminations = 0;
        velocity.value = 0.0f;
        velocity.pendingChunk = -1;
        BVoice voice;
        setUpVoice(voice, program, 0, 0, 10);
        // 127 is the top of the range and gives the target value 1.0 checked below.
        voice.releaseVelocity = 127; // the source follows the release, not the note-on velocity
        voice.terminationCountdown = c.countdown;
        voice.inBlockStartOffset = c.startOffset;
        voice.objects[0] = &velocity;
        voice.objects[1] = &bypassed;
        if (c.withEnvelope)
            voice.objects[2] = &envelope;
        runAudioSide([&] { engine->DoTerminateVoice(&voice); });
        SCOPED_TRACE(c.countdown);
        if (c.withEnvelope) {
            EXPECT_EQ(envelope.terminatedAt, c.tick);
            EXPECT_EQ(envelope.refreshes, 1);
        }
        EXPECT_EQ(bypassed.terminations, 1) << "every modulator hears the release";
        EXPECT_FLOAT_EQ(velocity.targetValue, 1.0f);
        EXPECT_EQ(velocity.pendingChunk, c.chunk);
        // The target is set in every row, but the value itself moves at once only when the release
        // falls into chunk 0. Otherwise it stays at 0 and the chunk remains pending.
        EXPECT_FLOAT_EQ(velocity.value, c.valueNow ? 1.0f : 0.0f);
        // Compared in both directions: an active volume envelope must keep the voice from fading,
        // and its absence must start the fade.
        EXPECT_EQ(voice.state == BVoice::kFadingOut, c.fades);
    }
}

TEST_F(BEngineRenderTest, ASharedEnvelopeIsReleasedThroughTheFirstVoiceHoldingItsState)
{
    makeEngine(1);
    // Only the address matters here: two modulators pointing to the same state count as one shared
    // envelope.
    int sharedState = 0;
    TestModulator first, second;
    first.shared = second.shared = true;
    first.sharedState = second.sharedState = &sharedState;
    // Both voices go into the engine's own list, since releasing one has to lead to the other. The
    // older one is inserted first, which makes it the first holder of the state.
    BVoice* older = engine->voices.Insert(nullptr);
    BVoice* newer = engine->voices.Insert(nullptr);
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    setUpVoice(*older, program, 0, 0, 64);
    setUpVoice(*newer, program, 1, 0, 64);
    // The voices share a group and hold their modulators at the same object index, 3.
    older->groupIdx = newer->groupIdx = 0;
    older->objects[3] = &first;
    newer->objects[3] = &second;
    newer->terminationCountdown = 64;
    runAudioSide([&] { engine->DoTerminateVoice(newer); });
    // Only the newer voice was released, yet the tick arrives at the older voice's modulator: 64 /
    // 32 = 2. The newer one's modulator hears nothing, so the shared state is released once.
    EXPECT_EQ(first.terminatedAt, 2);
    EXPECT_EQ(second.terminations, 0);
    // The modulators live on this test's stack, so the voices let go of them before they return to
    // the engine's list.
    older->objects[3] = newer->objects[3] = nullptr;
    engine->voices.Remove(newer);
    engine->voices.Remove(older);
}

} // namespace

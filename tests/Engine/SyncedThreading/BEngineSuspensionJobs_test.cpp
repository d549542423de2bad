// The engine's suspension jobs with a real audio thread: they run inside its block (under the
// real-time guard that Process holds) and leave the counts a caller relies on.
#include "../PooledEngineSuite.h"
#include "../AudioThreadRunner.h"
#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgramContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

class BEngineSuspensionJobsTest : public tessora::test::PooledEngineSuite {};

using tessora::test::AudioThreadRunner;

TEST_F(BEngineSuspensionJobsTest, ResumeReportsOnlyTheLastOfNestedSuspensions)
{
    for (bool withAudio : {false, true}) {
        BEngine engine;
        std::unique_ptr<AudioThreadRunner> audio;
        if (withAudio)
            audio = std::make_unique<AudioThreadRunner>(engine);
        engine.SuspendEngine(false);
        engine.SuspendEngine(false);
        EXPECT_EQ(engine.GetSuspendCount(), 2);
        EXPECT_FALSE(engine.ResumeEngine()) << "audio " << withAudio;
        EXPECT_TRUE(engine.IsProcessingSuspended());
        EXPECT_TRUE(engine.ResumeEngine()) << "audio " << withAudio;
        EXPECT_FALSE(engine.IsProcessingSuspended());
        EXPECT_FALSE(engine.ResumeEngine()) << "an unmatched resume is not the last one";
        EXPECT_EQ(engine.GetSuspendCount(), 0);
        if (audio) {
            EXPECT_EQ(engine.GetJobManager()->TimedOutJobs(), 0u);
        }
    }
}

TEST_F(BEngineSuspensionJobsTest, WithAudioRunningTheSuspensionWaitsForABlockToFadeOut)
{
    BEngine engine;
    std::atomic<bool> sawFading{false};
    std::atomic<int> blocks{0};
    {
        // The hook runs inside each block, after its sub-blocks: the fading state is set between
        // blocks and left by the fade block, so a block that saw the engine suspended faded it.
        AudioThreadRunner audio(engine, [&] {
            const auto state = engine.processingState.load();
            if (state == BEngine::kFading || state == BEngine::kSuspended)
                sawFading = true;
            blocks.fetch_add(1);
        });
        engine.SuspendEngine(false);
        // The caller may return while the fade block is still in its hook: one more block ends
        // after it.
        const int seen = blocks.load();
        for (int i = 0; i < 2000 && blocks.load() < seen + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(sawFading.load()) << "the suspension fades in the audio thread's next block";
        EXPECT_EQ(engine.processingState.load(), BEngine::kSuspended);
        EXPECT_TRUE(engine.ResumeEngine());
        EXPECT_EQ(engine.processingState.load(), BEngine::kRunning);
    }
    sawFading = false;
    engine.SuspendEngine(false);
    EXPECT_EQ(engine.processingState.load(), BEngine::kSuspended) << "without blocks: at once";
    EXPECT_FALSE(sawFading.load());
    EXPECT_TRUE(engine.ResumeEngine());
}

TEST_F(BEngineSuspensionJobsTest, RejectingASlotStopsOnlyItsVoicesAndRaisesItsCount)
{
    struct Case {
        bool withAudio;
        bool discardEvents;
    };
    for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        BEngine engine;
        BProgramContainer* slot = engine.GetContainer(5);
        BProgramContainer* other = engine.GetContainer(6);
        ASSERT_TRUE(engine.StartVoice(5 * 128, 1));
        ASSERT_TRUE(engine.StartVoice(6 * 128, 1));
        std::unique_ptr<AudioThreadRunner> audio;
        if (c.withAudio)
            audio = std::make_unique<AudioThreadRunner>(engine);
        engine.RejectPlaybackAndStopAllVoicesForSlot(5, c.discardEvents);
        audio.reset();
        EXPECT_EQ(slot->suspendCount.load(), 1) << c.withAudio << c.discardEvents;
        EXPECT_EQ(slot->activeVoices, 0) << c.withAudio << c.discardEvents;
        EXPECT_EQ(other->activeVoices, 1) << c.withAudio << c.discardEvents;
        EXPECT_EQ(other->suspendCount.load(), 0);
        EXPECT_FALSE(engine.StartVoice(5 * 128, 1)) << "a rejecting slot starts no voice";
        engine.IO_ResumeEngineFullStop(5);
        EXPECT_EQ(slot->suspendCount.load(), 0);
    }
}

} // namespace

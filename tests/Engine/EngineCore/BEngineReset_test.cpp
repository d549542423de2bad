// The guards persistence takes around its edits (engine and slot suspension, timer events off),
// the removal of the multi, the engine reset, the sample-rate change, the voice channel buffers
// and the script-text command; the guards also with a real audio thread running blocks.

#include "../PooledEngineSuite.h"
#include "Engine/EngineCore/BEngine.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Core/InvokeInGuiThread.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "../AudioThreadRunner.h"
#include "../HeadlessFormManager.h"
#include "../SampleObjPoolScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessora::test::AudioThreadRunner;

// Counts the timer-event switches as the main window's form manager does, and notes the engine's
// suspension at each switch.
struct CountingFormManager : tessora::test::HeadlessFormManager {
    // With no engine to watch, the entries are the bare words "off" and "on". With one, each also
    // carries the suspension count read at that moment, such as "off at suspension 0".
    explicit CountingFormManager(BEngine* watched = nullptr) : engine(watched) {}
    void UpdateUI() override { ++updates; }
    // Each off raises depth by one and each on lowers it, so balanced guards bring it back to 0.
    // The list in calls keeps the order, which depth alone cannot show.
    void DisableTimerEvents(bool disable) override
    {
        depth += disable ? 1 : -1;
        calls.push_back(std::string(disable ? "off" : "on") +
                        (engine != nullptr ? " at suspension " + std::to_string(engine->GetSuspendCount()) : ""));
    }
    BEngine* engine;
    int depth = 0;
    int updates = 0;
    std::vector<std::string> calls;
};

class BEngineResetTest : public tessora::test::PooledEngineSuite {
protected:
    // A test's window is a local that is gone once the body returns, while the engine lives on
    // until the fixture is destroyed. Clearing the pointer here keeps the engine from holding a
    // dead window during its own destruction.
    void TearDown() override { engine.formManager = nullptr; }

    // The index runs through all slots: slot times kProgramsPerSlot plus the place within the
    // slot, so 2 * kProgramsPerSlot + 4 is the fifth program of the third slot. The check is an
    // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    BProgram& Instrument(int programIdx)
    {
        BBank& multi = *engine.GetBank();
        EXPECT_EQ(multi.NewProgram(programIdx), BBank::Result::ok);
        return *multi.GetProgram(programIdx);
    }
    // Taking the array by reference to exactly eight lets the same helper serve an instrument's
    // scripts and the multi's, and rejects an array of another size at compile time.
    static void ClearScriptMarks(BParScript (&scripts)[8])
    {
        for (BParScript& script : scripts) {
            script.recompile = false;
            script.exportPersistentValues = false;
        }
    }
    static bool AllMarked(const BParScript (&scripts)[8])
    {
        for (const BParScript& script : scripts)
            if (!script.recompile || !script.exportPersistentValues)
                return false;
        return true;
    }
    // Every slot of the instrument rebuilt since ClearProgramMarks: a slot with a script ran its
    // init again (when it has one); one without is still marked, waiting for a text.
    static bool AllRebuilt(BProgram& program)
    {
        for (int s = 0; s < BProgram::kNumScriptSlots; ++s) {
            BScriptParser* parser = program.GetScriptParser(s);
            const BParScript& script = program.scriptPars[s];
            // A script without an init callback can never report a run, so having a parser is
            // enough for it. The callback is looked up only when TakeInitRan returns false.
            const bool started = parser != nullptr &&
                                 (parser->TakeInitRan() || parser->GetFirstCallback(MPrsCallback::kInit) == nullptr);
            // The slot's state picks the rule: with a parser it must have started, without one
            // both marks must still be set. An empty slot with recompile set but
            // exportPersistentValues clear therefore fails the whole check.
            if (parser != nullptr ? !started : !(script.recompile && script.exportPersistentValues))
                return false;
        }
        return true;
    }
    // Has to run before the operation under test. Marks or init runs left over from creating the
    // instrument would otherwise let AllRebuilt succeed with no rebuild at all. TakeInitRan is
    // called here for its effect alone, its result being dropped.
    static void ClearProgramMarks(BProgram& program)
    {
        ClearScriptMarks(program.scriptPars);
        for (int s = 0; s < BProgram::kNumScriptSlots; ++s)
            if (BScriptParser* parser = program.GetScriptParser(s))
                parser->TakeInitRan();
    }

    BEngine engine;
};

// ---- guards ----

TEST_F(BEngineResetTest, NestedEngineGuardsUnmuteOnlyWhenTheOuterEnds)
{
    // Declared ahead of the guards, so the audio thread is running before the first suspension and
    // is still running after the last release.
    AudioThreadRunner audio(engine, {}, 256);
    SyncedThreadingJobManager& jobs = *engine.GetJobManager();
    {
        BEngine::AutoSuspend outer(&engine, -1);
        EXPECT_TRUE(engine.IsProcessingSuspended());
        EXPECT_TRUE(jobs.IsProcessMuted());
        {
            // Another negative index than the outer guard's, and it too counts on the whole
            // engine: the count goes from 1 to 2 and not to some slot.
            BEngine::AutoSuspend inner(&engine, -5);
            EXPECT_EQ(engine.GetSuspendCount(), 2);
            // The audio thread keeps calling the engine meanwhile.
            audio.AwaitBlocks(2);
        }
        EXPECT_EQ(engine.GetSuspendCount(), 1);
        EXPECT_TRUE(engine.IsProcessingSuspended());
        EXPECT_TRUE(jobs.IsProcessMuted()) << "the inner release leaves processing muted";
    }
    EXPECT_EQ(engine.GetSuspendCount(), 0);
    EXPECT_FALSE(engine.IsProcessingSuspended());
    EXPECT_FALSE(jobs.IsProcessMuted());
    // Blocks have to get through again after the release, and the job count below shows that no
    // job ran into its time limit during the muting or after it.
    audio.AwaitBlocks(2);
    EXPECT_EQ(jobs.TimedOutJobs(), 0u);
}

TEST_F(BEngineResetTest, SlotGuardsOutsideTheMultiDoNothing)
{
    {
        // Slot 70 lies past the last one, 63. The loop looks at each container so that an index
        // wrapped round or clamped into range would show up as a count on some slot.
        BEngine::AutoSuspend beyond(&engine, 70);
        EXPECT_EQ(engine.GetSuspendCount(), 0);
        EXPECT_FALSE(engine.IsProcessingSuspended());
        for (int s = 0; s < BEngine::kNumSlots; ++s)
            EXPECT_EQ(engine.GetContainer(s)->suspendCount.load(), 0);
    }
    EXPECT_EQ(engine.GetSuspendCount(), 0);
    {
        // The last valid slot. Its guard counts on the container and leaves the engine-wide count
        // at 0, so the two kinds of suspension are kept apart.
        BEngine::AutoSuspend slot(&engine, 63);
        EXPECT_EQ(engine.GetContainer(63)->suspendCount.load(), 1);
        EXPECT_EQ(engine.GetSuspendCount(), 0);
    }
    EXPECT_EQ(engine.GetContainer(63)->suspendCount.load(), 0);
}

TEST_F(BEngineResetTest, TimerEventsAreOffWhileTheGuardLives)
{
    {
        BEngine::AutoDisableTimerEvents withoutWindow(&engine, true); // no form manager: nothing
    }
    CountingFormManager window;
    engine.formManager = &window;
    {
        // The window is present here, so the flag alone decides. That the end of this guard is
        // silent too follows from the final list, which holds just the four entries of the nested
        // pair.
        BEngine::AutoDisableTimerEvents notAsked(&engine, false);
        EXPECT_TRUE(window.calls.empty());
    }
    {
        BEngine::AutoDisableTimerEvents outer(&engine, true);
        BEngine::AutoDisableTimerEvents inner(&engine, true);
        EXPECT_EQ(window.depth, 2);
    }
    EXPECT_EQ(window.depth, 0);
    // Nested guards each pass their own switch on to the window, which does the counting: depth
    // goes 1, 2, 1, 0.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"off", "off", "on", "on"}));
}

// ---- removing the multi and resetting the engine ----

TEST_F(BEngineResetTest, RemovingTheMultiResetsItWithTimerEventsOffAroundTheSuspension)
{
    // Given the engine, so that each switch records whether it came before, inside or after the
    // suspension.
    CountingFormManager window(&engine);
    engine.formManager = &window;
    Instrument(0).name = "Keys";
    Instrument(5 * BEngine::kProgramsPerSlot).name = "Bass";
    // A value that differs from the 6 that slot 5 has after the reset, so the check below cannot
    // pass on an untouched entry.
    engine.GetBank()->midiChannels[5] = 9;
    engine.IO_SetScriptMessage("from a script");
    // A call queued for the main thread (this thread) runs during the removal.
    InvokeInGuiThread::init();
    bool queuedRan = false;
    // The lambda writes to a local through a reference, so it has to run before this test returns.
    // The push must not wait for it either, since this same thread is the one that runs the queue.
    ASSERT_TRUE(InvokeInGuiThread::push([&queuedRan] { queuedRan = true; }, false));

    EXPECT_EQ(engine.IO_RemoveBank(), 0);
    InvokeInGuiThread::deInit();

    EXPECT_TRUE(queuedRan);
    EXPECT_EQ(engine.GetProgram(0), nullptr);
    EXPECT_EQ(engine.GetProgram(5 * BEngine::kProgramsPerSlot), nullptr);
    EXPECT_EQ(engine.GetBank()->midiChannels[5], 6);
    EXPECT_EQ(engine.scriptMessage, "");
    EXPECT_EQ(engine.GetSuspendCount(), 0);
    EXPECT_FALSE(engine.IsProcessingSuspended());
    // Count 0 at both switches means the timer events go off before the engine is suspended and
    // come back after it is released. With the two nested the other way round, the entries would
    // read "at suspension 1".
    EXPECT_EQ(window.calls, (std::vector<std::string>{"off at suspension 0", "on at suspension 0"}));
}

TEST_F(BEngineResetTest, ResetMarksEveryScriptAndReleasesItsSuspension)
{
    BProgram& keys = Instrument(2 * BEngine::kProgramsPerSlot + 4);
    ClearProgramMarks(keys);
    ClearScriptMarks(engine.GetBank()->scriptPars);
    // Set to values other than zero so that the zeros expected after the reset prove something.
    engine.statPeakLoad.store(0.75f);
    engine.threadTiming[0].peakLoad = 2.0f;

    engine.SuspendAndResetEngine();
    EXPECT_EQ(engine.GetSuspendCount(), 1) << "left open for the caller";
    EXPECT_TRUE(AllRebuilt(keys));
    EXPECT_TRUE(AllMarked(engine.GetBank()->scriptPars));
    EXPECT_EQ(engine.statPeakLoad.load(), 0.0f);
    EXPECT_EQ(engine.threadTiming[0].peakLoad, 0.0f);
    // SuspendAndResetEngine must be paired with this call by whoever uses it; without it the count
    // would stay at 1 and the engine would remain suspended.
    engine.IO_ResumeEngineFullStop(-1);
    EXPECT_EQ(engine.GetSuspendCount(), 0);

    // AllRebuilt has used up the init marks of the first reset, so they are cleared again for the
    // second. IO_ResetEngine closes its own suspension, hence no resume call after it.
    ClearProgramMarks(keys);
    engine.IO_ResetEngine();
    EXPECT_TRUE(AllRebuilt(keys));
    EXPECT_EQ(engine.GetSuspendCount(), 0);
    EXPECT_FALSE(engine.IsProcessingSuspended());
}

TEST_F(BEngineResetTest, GuardedOperationsWhileTheAudioThreadRunsBlocks)
{
    Instrument(0);
    Instrument(BEngine::kProgramsPerSlot);
    AudioThreadRunner audio(engine, {}, 128);
    for (int round = 0; round < 3; ++round) {
        {
            BEngine::AutoDisableTimerEvents timers(&engine, true);
            // The script goes to program 0, which is in slot 0, while the slot guard below holds
            // slot 1; it is this guard that covers the edit. The guards end in reverse order, so
            // timer events would return last.
            BEngine::AutoSuspend whole(&engine, -1);
            BEngine::AutoSuspend slot(&engine, 1);
            engine.IO_SetScript(0, 2, "on note\nend on", true);
        }
        engine.IO_ResetEngine();
        // The rates run 48000, 44100, 48000, so the second and third rounds are sure to be real
        // changes and not calls with the rate already set.
        engine.SetSampleRate(round % 2 == 0 ? 48000.0f : 44100.0f);
        audio.AwaitBlocks(1);
    }
    EXPECT_EQ(engine.IO_RemoveBank(), 0);
    audio.AwaitBlocks(2);
    EXPECT_EQ(engine.GetSuspendCount(), 0);
    EXPECT_FALSE(engine.IsProcessingSuspended());
    EXPECT_EQ(engine.GetJobManager()->TimedOutJobs(), 0u);
}

// ---- sample rate ----

TEST_F(BEngineResetTest, SampleRateChangesRescaleTheClockAndResetTheEngine)
{
    BProgram& keys = Instrument(0);
    // One change of rate: the engine is first brought to from, then asked for rate, and the
    // remaining fields are what must be found afterwards.
    struct Row {
        const char* name;
        float from;
        float rate;
        bool suspended;
        float stored;
        std::uint32_t frames; // the running clock after, from 1000
        bool reset;           // the instruments were brought in line and the engine reset
    };
    // The clock is scaled by new rate over old and truncated: 1000 * 96000 / 44100 = 2176.87 gives
    // 2176. A request below 10 Hz is replaced by 44100. The row "5 Hz at 44100" still expects a
    // reset although the stored rate does not move, so the 0.1 comparison is made with the
    // requested rate and not with its replacement.
    const Row rows[] = {
        {"within 0.1", 44100.0f, 44100.05f, false, 44100.0f, 1000, false},
        {"double", 44100.0f, 88200.0f, false, 88200.0f, 2000, true},
        {"down", 48000.0f, 44100.0f, false, 44100.0f, 918, true}, // 918.75 truncated
        {"below 10 Hz", 48000.0f, 5.0f, false, 44100.0f, 918, true},
        {"5 Hz at 44100", 44100.0f, 5.0f, false, 44100.0f, 1000, true},
        {"while suspended", 44100.0f, 96000.0f, true, 96000.0f, 2176, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine.SetSampleRate(row.from);
        ASSERT_EQ(engine.sampleRate, row.from);
        // Set after the switch to the starting rate, because that switch rescales the clock as
        // well. The marks are cleared at this point for the same reason: it may also have reset
        // the engine.
        engine.runningFrames = 1000;
        ClearProgramMarks(keys);
        if (row.suspended)
            engine.IO_EngineFullStop(-1);
        engine.SetSampleRate(row.rate);
        if (row.suspended)
            engine.IO_ResumeEngineFullStop(-1);
        EXPECT_EQ(engine.sampleRate, row.stored);
        // Milliseconds per frame, worked out in double: at 48000 Hz it is 1 / 48, about 0.0208.
        EXPECT_DOUBLE_EQ(engine.msPerFrame, 1.0 / (double(row.stored) * 0.001));
        EXPECT_EQ(engine.runningFrames, row.frames);
        EXPECT_EQ(AllRebuilt(keys), row.reset);
        if (keys.tm3ResourceManager != nullptr) {
            // A change made while suspended updates the engine's rate and clock but leaves the
            // instrument's resource manager at the old rate, 44100 in the last row.
            EXPECT_FLOAT_EQ(keys.tm3ResourceManager->getSampleRate(), row.reset ? row.stored : row.from);
        }
        EXPECT_EQ(engine.GetSuspendCount(), 0);
    }
    EXPECT_FALSE(engine.sampleRateChanged.load()) << "no audio ran";
    AudioThreadRunner audio(engine, {}, 128);
    engine.SetSampleRate(48000.0f);
    EXPECT_TRUE(engine.sampleRateChanged.load()) << "the main window is told while audio runs";
}

// ---- voice channel buffers ----

TEST_F(BEngineResetTest, ChannelBuffersComeFromARotatingSearch)
{
    // Declared before the engine and the voices, so it is destroyed after all of them.
    tessora::test::PoolScope pool;
    auto withBlockEngine = std::make_unique<BEngine>();
    BEngine& withBlock = *withBlockEngine;
    ASSERT_NE(withBlock.channelBufferBlock, nullptr);
    // Each channel takes two buffers, so the block has room for twice maxNumChannels entries.
    const int n = 2 * withBlock.maxNumChannels;
    auto entry = [&](int i) {
        return reinterpret_cast<float*>(withBlock.channelBufferBlock + std::size_t(i) * BEngine::kChannelBufferBytes);
    };
    BSample stereo(BFileName("stereo.wav", false));
    stereo.settings.numChannels = 2;
    BSample silent(BFileName("none.wav", false));
    silent.settings.numChannels = 0;

    // Each channel its first, then its second buffer; the index moves on by one per buffer.
    auto aVoice = std::make_unique<BVoice>();
    BVoice& a = *aVoice;
    a.sample = &stereo;
    withBlock.AttachPCMChannelCaches(&a);
    EXPECT_EQ(a.ownPCMCache.channelData[0][0], entry(0));
    EXPECT_EQ(a.ownPCMCache.channelData[1][0], entry(1));
    EXPECT_EQ(a.ownPCMCache.channelData[0][1], entry(2));
    EXPECT_EQ(a.ownPCMCache.channelData[1][1], entry(3));
    // Despite its name this is the place where the next search starts, not a count of taken
    // buffers, which is why the test may set it freely below.
    EXPECT_EQ(withBlock.channelBuffersInUse, 4);

    // Taken entries are passed over, yet the index advances by one, not to the entry found.
    withBlock.channelBuffersInUse = 1;
    auto bVoice = std::make_unique<BVoice>();
    BVoice& b = *bVoice;
    b.sample = &stereo;
    withBlock.AttachPCMChannelCaches(&b);
    EXPECT_EQ(b.ownPCMCache.channelData[0][0], entry(4));
    EXPECT_EQ(b.ownPCMCache.channelData[1][0], entry(5));
    EXPECT_EQ(b.ownPCMCache.channelData[0][1], entry(6));
    EXPECT_EQ(b.ownPCMCache.channelData[1][1], entry(7));
    // Entries 0 to 3 are taken. The searches start at 1, 2, 3 and 4 and find 4, 5, 6 and 7, each
    // moving the index by one, so it ends at 5.
    EXPECT_EQ(withBlock.channelBuffersInUse, 5);

    // Every entry in use: no buffer (sharing one would let two render threads write into it),
    // and the index still advances once per buffer.
    std::vector<std::unique_ptr<BVoice>> rest;
    // A stereo voice asks for four buffers while the loop counts on by two, so the voices ask for
    // more than is left. With n at 16, four voices would ask for sixteen buffers with eight free,
    // and the block is sure to be full.
    for (int taken = 8; taken < n; taken += 2) {
        rest.push_back(std::make_unique<BVoice>());
        rest.back()->sample = &stereo;
        withBlock.AttachPCMChannelCaches(rest.back().get());
    }
    const int before = withBlock.channelBuffersInUse;
    auto fullVoice = std::make_unique<BVoice>();
    BVoice& full = *fullVoice;
    full.sample = &stereo;
    withBlock.AttachPCMChannelCaches(&full);
    for (auto& buffers : full.ownPCMCache.channelData)
        for (float* buffer : buffers)
            EXPECT_EQ(buffer, nullptr);
    // The index wraps at n: from n - 2, four failed searches would take it to 2.
    EXPECT_EQ(withBlock.channelBuffersInUse, (before + 4) % n);

    // A sample of no channels: the state is reset, no buffer is taken; no sample: nothing but
    // the hand-back of the old buffers.
    auto noneVoice = std::make_unique<BVoice>();
    BVoice& none = *noneVoice;
    none.sample = &silent;
    // The 5 is a marker: it turns to -1 where the state is reset and survives where it is not, as
    // with the voice without a sample further down.
    none.ownPCMCache.fadeStart = 5;
    withBlock.AttachPCMChannelCaches(&none);
    EXPECT_EQ(none.ownPCMCache.fadeStart, -1);
    EXPECT_EQ(none.ownPCMCache.voice, &none);
    EXPECT_EQ(none.pcmCache, &none.ownPCMCache);
    a.sample = nullptr;
    a.ownPCMCache.fadeStart = 5;
    withBlock.AttachPCMChannelCaches(&a);
    EXPECT_EQ(a.ownPCMCache.fadeStart, 5);
    EXPECT_EQ(a.ownPCMCache.channelData[0][0], nullptr);
    // Its four buffers are free again.
    withBlock.channelBuffersInUse = 0;
    // This voice got nothing before. Searching from 0 it now receives entries 0 to 3, the very
    // ones handed back.
    withBlock.AttachPCMChannelCaches(&full);
    EXPECT_EQ(full.ownPCMCache.channelData[0][0], entry(0));
    EXPECT_EQ(full.ownPCMCache.channelData[1][1], entry(3));
}

// ---- script texts and the user interface ----

TEST_F(BEngineResetTest, ScriptTextsAreAppliedOnlyWhenAsked)
{
    BProgram& keys = Instrument(3 * BEngine::kProgramsPerSlot);
    BParScript& script = keys.scriptPars[1];
    ClearScriptMarks(keys.scriptPars);
    // Without applying, the text is stored and flagged as touched, but neither mark is set, so the
    // script is not queued for a rebuild.
    engine.IO_SetScript(3 * BEngine::kProgramsPerSlot, 1, "on init\nend on", false);
    EXPECT_STREQ(script.source.c_str(), "on init\nend on");
    EXPECT_TRUE(script.touchedButNotApplied);
    EXPECT_FALSE(script.recompile);
    EXPECT_FALSE(script.exportPersistentValues);

    engine.IO_SetScript(3 * BEngine::kProgramsPerSlot, 1, "on note\nend on", true);
    EXPECT_STREQ(script.source.c_str(), "on note\nend on");
    EXPECT_FALSE(script.touchedButNotApplied);
    // Applied: rebuilt at once.
    EXPECT_FALSE(script.recompile);
    // The rebuild consumes the recompile mark but leaves this one set, so the two cannot be read
    // as one flag.
    EXPECT_TRUE(script.exportPersistentValues);
    EXPECT_NE(keys.GetScriptParser(1), nullptr);

    BParScript& multi = engine.GetBank()->scriptPars[7];
    ClearScriptMarks(engine.GetBank()->scriptPars);
    // Program index -1 addresses the scripts of the multi itself; 7 is the last of its eight
    // slots.
    engine.IO_SetScript(-1, 7, "on midi_in\nend on", false);
    EXPECT_STREQ(multi.source.c_str(), "on midi_in\nend on");
    EXPECT_TRUE(multi.touchedButNotApplied);
    EXPECT_FALSE(multi.recompile);
    engine.IO_SetScript(-1, 7, "on midi_in\nend on", true);
    EXPECT_FALSE(multi.touchedButNotApplied);
    EXPECT_FALSE(multi.recompile) << "the multi scripts were rebuilt";

    // Nothing there, or no such slot: nothing changes.
    engine.IO_SetScript(4 * BEngine::kProgramsPerSlot, 1, "x", true);
    engine.IO_SetScript(3 * BEngine::kProgramsPerSlot, 8, "x", true);
    engine.IO_SetScript(3 * BEngine::kProgramsPerSlot, 1, nullptr, true);
    EXPECT_STREQ(script.source.c_str(), "on note\nend on");
}

TEST_F(BEngineResetTest, RebuildingTheUserInterface)
{
    engine.RebuildUI();
    // The exchange reads the mark and clears it in one step, so the later check on it speaks for
    // the second call alone.
    EXPECT_TRUE(engine.uiRebuildPending.exchange(false)) << "without a window it is only marked";
    CountingFormManager window;
    engine.formManager = &window;
    engine.RebuildUI();
    EXPECT_EQ(window.updates, 1);
    EXPECT_FALSE(engine.uiRebuildPending.load());
    EXPECT_TRUE(engine.IO_ProgramActive(0) == (engine.GetProgram(0) != nullptr));
    // The highest program index there is. Its empty neighbour and the first index past the end
    // must both report inactive.
    Instrument(64 * BEngine::kProgramsPerSlot - 1);
    EXPECT_TRUE(engine.IO_ProgramActive(64 * BEngine::kProgramsPerSlot - 1));
    EXPECT_FALSE(engine.IO_ProgramActive(64 * BEngine::kProgramsPerSlot - 2));
    EXPECT_FALSE(engine.IO_ProgramActive(64 * BEngine::kProgramsPerSlot));
    EXPECT_FALSE(engine.isABInterfaceMuted()) << "no interface";
}

} // namespace

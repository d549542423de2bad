// Block processing seen from the host: what reaches the 128 host channels, at which offset, with
// which gains, and what the engine does around the blocks (overload protection, the hand-out of
// voices to render threads, the close of a host block).

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"
#include "platform/Clock.h"
#include "../HostBlock.h"
#include "../MultiTestPool.h"
#include "../RenderEngineFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using tessora::test::HostChannels;
using tessora::test::runHostBlock;

constexpr float kSentinel = -7.0f;

// Stands in for everything upstream of the output partitions: every sub-block, engine channels
// 0 and 1 (partition 0, "st. 1") carry the sub-block's number (1, 2, ...) times `level`, written
// at the point of the block where the voices and slots have rendered.
class FeedingEngine : public BEngine {
public:
    void AdvanceLevelRingBuf() noexcept override
    {
        ++subBlocks;
        if (!feed)
            return;
        for (int e = 0; e < 2; ++e) {
            BMultiChannelProcessBuffer& buffer = GetBank()->channelBuffers[0][e];
            float* x = buffer.GetChannel(0);
            for (int i = 0; i < blockLength; ++i)
                x[i] = level * static_cast<float>(subBlocks) * (e == 0 ? 1.0f : 0.5f);
            if (nanAt >= 0 && nanAt < blockLength)
                x[nanAt] = std::numeric_limits<float>::quiet_NaN();
            buffer.validFrames = static_cast<std::int32_t>(blockLength);
        }
    }
    bool feed = true;
    float level = 1.0f;
    int subBlocks = 0;
    int nanAt = -1; // a frame of both channels that carries a NaN, none when negative
};

class BEngineProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        m_savedKillMode = BOptions::overloadVoiceKillMode;
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<FeedingEngine>();
        multi = engine->GetBank();
        multi->masterVolume = multi->appliedMasterVolume = 1.0f;
    }
    void TearDown() override
    {
        engine.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
        BOptions::overloadVoiceKillMode = m_savedKillMode;
    }

    // One sub-block of `frames` at the engine's current output offset.
    void block(float** host, int frames)
    {
        engine->GetJobManager()->EnterProcess();
        engine->Process(host, frames, true);
        engine->FinishThreadSyncing();
    }

    BVoice* addVoice(int programIdx)
    {
        BVoice* voice = engine->voices.Insert(nullptr);
        if (voice != nullptr) {
            voice->Reset();
            voice->programIdx = programIdx;
        }
        return voice;
    }

    std::unique_ptr<FeedingEngine> engine;
    BBank* multi = nullptr;

private:
    int m_savedCPUs = 0;
    int m_savedKillMode = 0;
};

// A 3000-frame host block is three sub-blocks of 1000 frames, each written at its offset.
TEST_F(BEngineProcessTest, SubBlocksLandAtTheOutputOffset)
{
    HostChannels host(2, 3000, kSentinel);
    runHostBlock(*engine, host.get(), 3000);
    ASSERT_EQ(engine->subBlocks, 3);
    for (int i : {0, 999, 1000, 1999, 2000, 2999})
        EXPECT_EQ(host[0][i], static_cast<float>(i / 1000 + 1)) << "frame " << i;
    EXPECT_EQ(host[1][2999], 1.5f);
    EXPECT_EQ(engine->runningFrames, 3000u);
    EXPECT_EQ(engine->maxBlockLength, 1000);
    EXPECT_EQ(engine->blockCount, 3);
    EXPECT_EQ(engine->releaseTriggerFrames[60], 3000);
    EXPECT_EQ(engine->renderTimeStamps[0].sampleClock, 1u + 3000u);
    EXPECT_EQ(engine->renderTimeStamps[1].sampleClock, 1u + 3000u);
    EXPECT_EQ(engine->processCalled.load(), 1);
}

// Every render thread's record carries the current block length, also after it changes, and
// after a slot phase that wrote only its own record.
TEST_F(BEngineProcessTest, RenderRecordsFollowTheBlockLength)
{
    HostChannels host(2, 1024, kSentinel);
    for (int frames : {64, 64, 32, 1024, 1024, 7}) {
        block(host.get(), frames);
        for (int t = 0; t < EngineConfig::kMaxRenderThreads; ++t)
            ASSERT_EQ(engine->GetProcessData(t)->numFrames, frames) << "thread " << t << ", block of " << frames;
    }
}

// The load reads only phase times of this block: records of threads in use start from zero,
// whatever an earlier block or a worker left in them.
TEST_F(BEngineProcessTest, LoadReadsOnlyThisBlocksPhaseTimes)
{
    HostChannels host(2, 64, kSentinel);
    auto stale = [this](int t) {
        BEngine::RenderThreadTiming& timing = engine->threadTiming[t];
        timing.voiceStart = timing.slotStart = 1.0;
        timing.voiceEnd = timing.slotEnd = 1.0e9;
    };
    BOptions::numCPUsUsed = 4;
    for (int t = 1; t < 4; ++t)
        stale(t);
    block(host.get(), 64);
    for (int t = 1; t < 4; ++t) {
        EXPECT_EQ(engine->threadTiming[t].peakLoad, 0.0f) << "thread " << t;
        EXPECT_EQ(engine->threadTiming[t].voiceEnd, 0.0) << "thread " << t;
    }
    EXPECT_LT(engine->statCPUUsage.load(), 0.1f);
}

// The audio thread's phase times are the monotonic clock's, also once they are extrapolated from
// the time-stamp counter (after a tenth of a second of blocks): every block's lie in order between
// clock reads around it. The extrapolation may drift from the clock by a few µs over the second
// between two measurements of the counter's rate; 50 µs catch a wrong rate or base.
TEST_F(BEngineProcessTest, PhaseTimesFollowTheMonotonicClock)
{
    HostChannels host(2, 64, kSentinel);
    const auto nowMs = [] { return static_cast<double>(platform::Clock::nowNanoseconds()) * 1e-6; };
    constexpr double kToleranceMs = 0.05;
    const double end = nowMs() + 250.0;
    for (int b = 0; b < 3 || nowMs() < end; ++b) {
        const double before = nowMs();
        block(host.get(), 64);
        const double after = nowMs();
        const BEngine::RenderThreadTiming& t = engine->threadTiming[0];
        ASSERT_GE(t.voiceStart, before - kToleranceMs) << "block " << b;
        ASSERT_LE(t.voiceStart, t.slotStart) << "block " << b;
        ASSERT_LE(t.slotStart, t.slotEnd) << "block " << b;
        ASSERT_LE(t.slotEnd, t.voiceEnd) << "block " << b;
        ASSERT_LE(t.voiceEnd, after + kToleranceMs) << "block " << b;
    }
}

// The slot phase marks every slot it leaves out (empty, or without signal) done and skipped,
// whatever an earlier block left in the marks of a slot in use, and keeps them so while the slot
// stays out. An empty slot is not read by the blocks: it is marked when it is emptied.
TEST_F(BEngineProcessTest, SlotPhaseMarksTheSlotsItLeavesOut)
{
    ASSERT_EQ(multi->NewProgram(0), BBank::Result::ok);
    HostChannels host(2, 64, kSentinel);
    BProgramContainer* slot0 = engine->GetContainer(0);
    slot0->handlingState.store(BProgramContainer::kToDo);
    slot0->skipped = false;
    slot0->hasSignal = false;
    for (int round = 0; round < 2; ++round) {
        block(host.get(), 64);
        for (int s : {0, 5, 63}) {
            const BProgramContainer* slot = engine->GetContainer(s);
            EXPECT_EQ(slot->handlingState.load(), BProgramContainer::kDone) << "slot " << s << ", block " << round;
            EXPECT_TRUE(slot->skipped) << "slot " << s << ", block " << round;
        }
    }

    // A slot filled between blocks is visited by the next block's slot phase: left out without
    // signal, its instrument's smoothed values may jump.
    engine->GetJobManager()->AudioProcessingWasStopped();
    ASSERT_EQ(multi->NewProgram(5 * BBank::kProgramsPerSlot), BBank::Result::ok);
    BProgram* filled = multi->GetProgram(5 * BBank::kProgramsPerSlot);
    ASSERT_NE(filled, nullptr);
    for (BInsertBus* bus : filled->insertBuses)
        bus->resetSmoothing = false;
    engine->GetContainer(5)->hasSignal = false;
    block(host.get(), 64);
    for (BInsertBus* bus : filled->insertBuses)
        EXPECT_TRUE(bus->resetSmoothing);
    engine->GetJobManager()->AudioProcessingWasStopped();

    // Emptied with other marks than a block leaves (as if taken mid-phase), the slot is marked at
    // once, and the blocks after it pass it by.
    BProgramContainer* slot5 = engine->GetContainer(5);
    slot5->handlingState.store(BProgramContainer::kToDo);
    slot5->skipped = false;
    ASSERT_EQ(multi->RemoveProgram(5 * BBank::kProgramsPerSlot), BBank::Result::ok);
    EXPECT_EQ(slot5->handlingState.load(), BProgramContainer::kDone);
    EXPECT_TRUE(slot5->skipped);
    block(host.get(), 64);
    EXPECT_EQ(slot5->handlingState.load(), BProgramContainer::kDone);
    EXPECT_TRUE(slot5->skipped);
    engine->GetJobManager()->AudioProcessingWasStopped();
}

// The flags a block consumes: the one-shot event is signalled once and cleared, the "a block ran"
// mark is set once, and a mute change is taken by one block only.
TEST_F(BEngineProcessTest, BlockConsumesItsFlagsOnce)
{
    HostChannels host(2, 64, kSentinel);
    OV::GP::HEvent event;
    ASSERT_TRUE(event.create());
    engine->oneShotEvent.store(&event);
    block(host.get(), 64);
    EXPECT_EQ(engine->oneShotEvent.load(), nullptr);
    EXPECT_TRUE(event.wait(0)) << "signalled";
    block(host.get(), 64);
    EXPECT_FALSE(event.wait(0)) << "signalled once";
    EXPECT_EQ(engine->processCalled.load(), 1);
    engine->processCalled.store(0);
    block(host.get(), 64);
    EXPECT_EQ(engine->processCalled.load(), 1) << "set again after a reset";
    engine->muteSoloChanged.store(true);
    block(host.get(), 64);
    EXPECT_FALSE(engine->muteSoloChanged.load());
}

// The profiling switch alone answers for any part; the editor's parts also need an instrument
// selected for editing.
TEST_F(BEngineProcessTest, CPUProfilingEnabledBySwitchAndSelection)
{
    struct Case {
        bool on;
        int edited;
        bool any;
        bool expected;
    };
    const Case cases[] = {{false, 0, true, false}, {false, 0, false, false}, {true, -1, true, true},
                          {true, -1, false, false}, {true, 0, false, true},  {true, 3, true, true}};
    BDsp& dsp = *engine;
    for (const Case& c : cases) {
        engine->cpuProfiling = c.on;
        multi->uiInfo.editedProgramIdx = c.edited;
        EXPECT_EQ(engine->CPUProfilingEnabled(c.any), c.expected) << c.on << " " << c.edited << " " << c.any;
        EXPECT_EQ(dsp.CPUProfilingEnabled(c.any), c.expected) << "through the base, " << c.on << " " << c.edited;
    }
}

// The routing table picks the host channel of each engine channel; host channels that receive
// nothing are zero-filled, null ones are skipped, and nothing before the offset is touched.
// Buffers are exactly offset + frames long, so that a write past them is caught.
TEST_F(BEngineProcessTest, RoutedChannelsReachTheirHostChannelAndTheRestIsSilence)
{
    constexpr int kOffset = 100, kFrames = 64;
    std::int32_t* mapping = multi->outputConfiguration.physOutMapping;
    mapping[0] = 5;
    mapping[1] = 200; // none
    HostChannels host(8, kOffset + kFrames, kSentinel);
    host.get()[2] = nullptr;
    engine->outputFrameOffset = kOffset;
    block(host.get(), kFrames);
    for (int h = 0; h < 8; ++h) {
        if (h == 2)
            continue;
        EXPECT_EQ(host[h][kOffset - 1], kSentinel) << "host channel " << h << " before the offset";
        EXPECT_EQ(host[h][kOffset], h == 5 ? 1.0f : 0.0f) << "host channel " << h;
        EXPECT_EQ(host[h][kOffset + kFrames - 1], h == 5 ? 1.0f : 0.0f) << "host channel " << h;
    }
}

// Over the whole pointer array (both halves of the 128 channels): every host channel given and
// not routed to is silence, the routed ones carry the engine's channels.
TEST_F(BEngineProcessTest, EveryGivenHostChannelThatReceivesNothingIsSilence)
{
    struct Case {
        const char* name;
        std::int32_t left, right; // host channels of engine channels 0 and 1
        std::vector<int> given;
    };
    const Case cases[] = {
        {"first pair", 0, 1, {0, 1, 2, 7, 8, 63, 64, 127}},
        {"across the halves", 63, 64, {1, 3, 62, 63, 64, 65, 100}},
        {"upper half only", 100, 127, {0, 64, 99, 100, 101, 126, 127}},
        {"routed channels not given", 9, 70, {8, 10, 69, 71}},
    };
    constexpr int kFrames = 64;
    std::int32_t* mapping = multi->outputConfiguration.physOutMapping;
    for (const Case& c : cases) {
        mapping[0] = c.left;
        mapping[1] = c.right;
        HostChannels host(BEngine::kMaxOutputChannels, kFrames, kSentinel);
        std::vector<bool> isGiven(BEngine::kMaxOutputChannels, false);
        for (int h : c.given)
            isGiven[static_cast<std::size_t>(h)] = true;
        for (int h = 0; h < BEngine::kMaxOutputChannels; ++h)
            if (!isGiven[static_cast<std::size_t>(h)])
                host.get()[h] = nullptr;
        block(host.get(), kFrames);
        for (int h = 0; h < BEngine::kMaxOutputChannels; ++h) {
            const float first = host[h][0], last = host[h][kFrames - 1];
            if (!isGiven[static_cast<std::size_t>(h)]) {
                EXPECT_EQ(first, kSentinel) << c.name << ": host channel " << h << " was not given";
                continue;
            }
            const float expected = h == c.left ? 1.0f * static_cast<float>(engine->subBlocks)
                                   : h == c.right ? 0.5f * static_cast<float>(engine->subBlocks)
                                                  : 0.0f;
            EXPECT_EQ(first, expected) << c.name << ": host channel " << h;
            EXPECT_EQ(last, expected) << c.name << ": host channel " << h;
        }
    }
}

// A NaN anywhere in a block, whatever the block's length (whole groups of eight or a remainder),
// leaves as silence in that frame alone, and the block is counted.
TEST_F(BEngineProcessTest, ANonFiniteSampleLeavesAsSilenceAtAnyFrame)
{
    struct Case {
        int frames, at;
    };
    const Case cases[] = {{64, 0}, {64, 63}, {61, 55}, {61, 56}, {61, 60}, {7, 3}, {1, 0}};
    HostChannels host(2, 64, kSentinel);
    for (const Case& c : cases) {
        engine->nanAt = c.at;
        const auto counted = engine->statNonFiniteOutputBlocks.load();
        block(host.get(), c.frames);
        EXPECT_EQ(engine->statNonFiniteOutputBlocks.load(), counted + 1) << c.frames << " frames, NaN at " << c.at;
        const float left = static_cast<float>(engine->subBlocks);
        for (int i = 0; i < c.frames; ++i) {
            ASSERT_EQ(host[0][i], i == c.at ? 0.0f : left) << c.frames << " frames, frame " << i;
            ASSERT_EQ(host[1][i], i == c.at ? 0.0f : 0.5f * left) << c.frames << " frames, frame " << i;
        }
    }
    engine->nanAt = -1;
    const auto counted = engine->statNonFiniteOutputBlocks.load();
    block(host.get(), 61);
    EXPECT_EQ(engine->statNonFiniteOutputBlocks.load(), counted) << "a finite block is not counted";
}

// A block during a pending synchronous job, or while the engine is suspended, writes zeros to
// the routed host channels and leaves the others as they were.
TEST_F(BEngineProcessTest, PendingJobAndSuspensionSilenceTheRoutedChannels)
{
    constexpr int kFrames = 64;
    multi->outputConfiguration.physOutMapping[1] = 200; // host channel 1 is not routed
    struct Case {
        const char* name;
        bool insideJob;
    };
    for (const Case& c : {Case{"pending job", true}, Case{"suspended", false}}) {
        SCOPED_TRACE(c.name);
        HostChannels host(2, kFrames, kSentinel);
        const int before = engine->subBlocks;
        if (c.insideJob) {
            // A job that runs at once on this thread while no audio runs: a block that starts
            // meanwhile sees it pending.
            engine->GetJobManager()->scheduleAndWait([&] {
                std::thread audio([&] { engine->Process(host.get(), kFrames, true); });
                audio.join();
            });
        } else {
            engine->processingState.store(BEngine::kSuspended);
            engine->Process(host.get(), kFrames, true);
            engine->processingState.store(BEngine::kRunning);
        }
        EXPECT_EQ(host[0][0], 0.0f);
        EXPECT_EQ(host[0][kFrames - 1], 0.0f);
        EXPECT_EQ(host[1][0], kSentinel);
        EXPECT_EQ(engine->subBlocks, before) << "nothing rendered";
    }
}

// The last block before a suspension fades linearly to zero, then the engine is suspended and the
// waiting suspension learns of it.
TEST_F(BEngineProcessTest, SuspensionFadesTheLastBlockToZero)
{
    constexpr int kFrames = 256;
    HostChannels host(2, kFrames);
    engine->processingState.store(BEngine::kFading);
    block(host.get(), kFrames);
    EXPECT_EQ(host[0][0], 1.0f);
    EXPECT_NEAR(host[0][kFrames / 2], 0.5f, 1e-6f);
    EXPECT_NEAR(host[0][kFrames - 1], 1.0f / kFrames, 1e-6f);
    for (int i = 1; i < kFrames; ++i)
        ASSERT_LT(host[0][i], host[0][i - 1]) << "frame " << i;
    EXPECT_EQ(engine->processingState.load(), BEngine::kSuspended);
    EXPECT_TRUE(engine->suspendFadeDone.wait(0));

    host.fill(kSentinel);
    block(host.get(), kFrames);
    EXPECT_EQ(host[0][0], 0.0f) << "suspended: silence";
}

// Master volume: exactly 1.0 leaves the samples alone even when the current value differs; a
// settled value scales; a change glides from the current value by 1/1800 per frame; a block that
// writes no host channel jumps to the target.
TEST_F(BEngineProcessTest, MasterVolumeKeepsScalesAndGlides)
{
    constexpr int kFrames = 512;
    struct Case {
        const char* name;
        float target, current;
        bool writes;
    };
    for (const Case& c : {Case{"unity", 1.0f, 0.3f, true}, Case{"settled", 0.5f, 0.5005f, true},
                          Case{"glide", 0.5f, 1.0f, true}, Case{"nothing written", 0.5f, 1.0f, false}}) {
        SCOPED_TRACE(c.name);
        multi->masterVolume = c.target;
        multi->appliedMasterVolume = c.current;
        engine->subBlocks = 0; // the fed value is 1.0
        engine->feed = c.writes;
        HostChannels host(2, kFrames);
        block(host.get(), kFrames);
        const std::vector<float>& x = host[0];
        if (!c.writes) {
            EXPECT_EQ(multi->appliedMasterVolume, c.target);
        } else if (c.target == 1.0f) {
            EXPECT_EQ(x[0], 1.0f);
            EXPECT_EQ(x[kFrames - 1], 1.0f);
            EXPECT_EQ(multi->appliedMasterVolume, c.current);
        } else if (c.name == std::string("settled")) {
            EXPECT_EQ(x[0], c.target);
            EXPECT_EQ(x[kFrames - 1], c.target);
        } else {
            EXPECT_EQ(x[0], c.current);
            EXPECT_NEAR(x[1], c.current + (c.target - c.current) / 1800.0f, 1e-6f);
            for (int i = 1; i < kFrames; ++i)
                ASSERT_LT(x[i], x[i - 1]) << "frame " << i;
            EXPECT_GT(x[kFrames - 1], c.target);
            EXPECT_NEAR(multi->appliedMasterVolume, x[kFrames - 1] + (c.target - x[kFrames - 1]) / 1800.0f, 1e-6f);
        }
    }
}

// Partition gain: within the 0.999..1.001 ratio band of its target a gain of 1 leaves the
// samples alone and another gain scales by the target; outside it the gain glides from the
// current value. An inactive partition only settles its gain.
TEST_F(BEngineProcessTest, PartitionGainBand)
{
    constexpr int kFrames = 256;
    struct Case {
        const char* name;
        float target, current;
        float first, last; // expected first and last sample of channel 0 (the fed value is 1.0)
    };
    const float glideLast = [] {
        float g = 1.0f;
        for (int i = 0; i < kFrames - 1; ++i)
            g += (0.25f - g) * (1.0f / 1800.0f);
        return g;
    }();
    for (const Case& c : {Case{"unity in band", 1.0f, 1.0009f, 1.0f, 1.0f},
                          Case{"scaled in band", 0.25f, 0.2501f, 0.25f, 0.25f},
                          Case{"glide", 0.25f, 1.0f, 1.0f, glideLast},
                          Case{"steady", 0.25f, 0.25f, 0.25f, 0.25f},
                          // Gain and target cancel the guard: the ratio is 0 / 0 and nothing glides.
                          Case{"steady at minus the guard", -1e-12f, -1e-12f, -1e-12f, -1e-12f}}) {
        SCOPED_TRACE(c.name);
        OutputPartition& partition = multi->outputConfiguration.partitions[0];
        partition.volume = c.target;
        partition.appliedVolume = c.current;
        engine->subBlocks = 0;
        engine->feed = true;
        HostChannels host(2, kFrames);
        block(host.get(), kFrames);
        EXPECT_NEAR(host[0][0], c.first, 1e-6f);
        EXPECT_NEAR(host[0][kFrames - 1], c.last, 1e-5f);
        EXPECT_NEAR(host[1][kFrames - 1], 0.5f * c.last, 1e-5f) << "every channel glides alike";
    }
    OutputPartition& partition = multi->outputConfiguration.partitions[0];
    partition.volume = 0.5f;
    partition.appliedVolume = 1.0f;
    engine->feed = false;
    HostChannels host(2, kFrames, kSentinel);
    block(host.get(), kFrames);
    EXPECT_EQ(partition.appliedVolume, 0.5f) << "an inactive partition takes its target";
    EXPECT_EQ(host[0][0], 0.0f);
}

// The overload check kills voices only when it is armed (warm-up reached, mode 1..3) and the
// block is not offline; with an enormous render cost every playing voice is a victim. The last
// two rows used to divide by a zero render cost and to ask for millions of victims.
TEST_F(BEngineProcessTest, OverloadProtectionByModeAndOffline)
{
    struct Case {
        const char* name;
        int mode;
        bool offline;
        std::int32_t warmup;
        int killed;
        double renderCost = 1000.0; // ms per frame: far beyond any budget
        double otherCost = 0.0;
    };
    constexpr int kVoices = 4;
    for (int v = 0; v < kVoices; ++v)
        ASSERT_NE(addVoice(0), nullptr);
    HostChannels host(2, 512);
    for (const Case& c : {Case{"mode 0", 0, false, 7500, 0}, Case{"offline", 2, true, 7500, 0},
                          Case{"warming up", 2, false, 0, 0}, Case{"mode 2", 2, false, 7500, kVoices},
                          Case{"mode out of range", 9, false, 7500, kVoices},
                          // The rest of the block alone exceeds the budget: nothing to gain without
                          // a render cost, and never more victims than voices.
                          Case{"no render cost", 2, false, 7500, 0, 0.0, 1.0},
                          Case{"other cost over budget", 2, false, 7500, kVoices, 1e-6, 1.0}}) {
        SCOPED_TRACE(c.name);
        BOptions::overloadVoiceKillMode = c.mode;
        engine->offlineProcessing = c.offline;
        engine->overloadWarmupCounter = c.warmup;
        engine->voiceRenderCost = c.renderCost;
        engine->otherProcessingCost = c.otherCost;
        engine->statOverloadKills.store(0);
        block(host.get(), 512);
        EXPECT_EQ(engine->statOverloadKills.load(), c.killed);
        EXPECT_EQ(engine->IO_CPUOverloadDetected(), c.killed > 0);
        EXPECT_FALSE(engine->IO_CPUOverloadDetected()) << "reading clears the flag";
    }
}

// One render thread per four queued voices, at most the CPUs in use; below two the audio thread
// renders alone.
TEST(BEngineRenderHandOut, ThreadsPerQueuedVoices)
{
    struct Case {
        int cpus, voices, threads;
    };
    for (const Case& c : {Case{4, 7, 1}, Case{4, 8, 2}, Case{4, 3, 0}, Case{1, 100, 1}, Case{4, 100, 4},
                          Case{16, 64, 16}, Case{16, 63, 15}})
        EXPECT_EQ(BEngine::RenderThreadsFor(c.cpus, c.voices), c.threads) << c.cpus << " CPUs, " << c.voices << " voices";
}

// Through Process: seven voices are rendered by the audio thread alone, eight on two threads
// with four CPUs in use, and the partition gets all of them through the two render-thread copies.
class BEngineProcessHandOutTest : public tessora::test::RenderEngineTest {};

TEST_F(BEngineProcessHandOutTest, SevenVoicesRenderAloneEightOnTwoThreads)
{
    makeEngine(4);
    bank->masterVolume = bank->appliedMasterVolume = 1.0f;
    BSample sample{BFileName{}};
    sample.MarkAudioLoaded(true);
    for (int n : {7, 8}) {
        SCOPED_TRACE(n);
        std::vector<BVoice*> started;
        for (int i = 0; i < n; ++i) {
            BVoice* voice = engine->voices.Insert(nullptr);
            ASSERT_NE(voice, nullptr);
            voice->Reset();
            setUpVoice(*voice, program, i, 0, 10);
            voice->sample = &sample;
            started.push_back(voice);
        }
        for (auto& count : engine->renderCount)
            count.store(0);
        for (auto& count : engine->threadVoices)
            count.store(0);
        engine->waitForWorker.store(n == 8); // so that the worker surely takes part
        HostChannels host(2, kFrames);
        runAudioSide([&] { runHostBlock(*engine, host.get(), kFrames); });
        engine->GetJobManager()->AudioProcessingWasStopped();

        EXPECT_EQ(engine->lastVoicePhaseThreads, n == 7 ? 1 : 2);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(engine->renderCount[i].load(), 1) << "voice " << i;
        EXPECT_EQ(engine->threadVoices[0].load() + engine->threadVoices[1].load(), n);
        if (n == 7)
            EXPECT_EQ(engine->threadVoices[1].load(), 0);
        else
            EXPECT_GT(engine->threadVoices[1].load(), 0);
        EXPECT_NEAR(host[0][kFrames - 1], 0.1f * static_cast<float>(n), 1e-5f);
        for (BVoice* voice : started)
            engine->voices.Remove(voice);
    }
}

// A mute or solo change puts the unfinished voices of the slots that fell silent into a 10 ms
// faded stop; other slots play on.
TEST_F(BEngineProcessTest, MuteFadesTheSilencedSlotsVoices)
{
    ASSERT_EQ(multi->NewProgram(0), BBank::Result::ok);
    ASSERT_EQ(multi->NewProgram(BEngine::kProgramsPerSlot), BBank::Result::ok);
    BVoice* kept = addVoice(0);
    BVoice* muted = addVoice(BEngine::kProgramsPerSlot);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(muted, nullptr);
    engine->IO_MuteSlot(1, true);
    HostChannels host(2, 64);
    block(host.get(), 64);
    EXPECT_EQ(muted->state, BVoice::kFadingOut);
    EXPECT_EQ(muted->fadeMs, 10.0f);
    EXPECT_EQ(muted->fadeStartOffset, 0);
    EXPECT_EQ(muted->stopPosition, -1);
    EXPECT_TRUE(muted->fadeStopRequested);
    EXPECT_EQ(kept->state, BVoice::kPlaying);
    EXPECT_FALSE(kept->fadeStopRequested);
}

// A termination countdown that falls inside the block is carried out in it; a later one counts
// down by the block's frames.
TEST_F(BEngineProcessTest, TerminationCountdowns)
{
    BVoice* soon = addVoice(0);
    BVoice* later = addVoice(0);
    ASSERT_NE(soon, nullptr);
    ASSERT_NE(later, nullptr);
    soon->terminationPending = later->terminationPending = true;
    soon->terminationCountdown = 63;
    later->terminationCountdown = 64;
    HostChannels host(2, 64);
    block(host.get(), 64);
    EXPECT_FALSE(soon->terminationPending);
    EXPECT_TRUE(later->terminationPending);
    EXPECT_EQ(later->terminationCountdown, 0);
}

// The voices that asked to be stopped (their render found them finished) leave in the next
// block, wherever they stand in the voice list and whether or not a termination falls in the
// block too; the others stay.
TEST_F(BEngineProcessTest, VoicesAskingToStopLeaveInTheNextBlock)
{
    struct Case {
        const char* name;
        std::array<bool, 3> asks;
        bool terminationInBlock;
    };
    const Case cases[] = {
        {"none", {false, false, false}, false},
        {"first", {true, false, false}, false},
        {"last", {false, false, true}, false},
        {"all", {true, true, true}, false},
        {"beside a termination", {false, true, false}, true},
        {"none, a termination", {false, false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<BVoice*, 3> voices{};
        for (BVoice*& voice : voices) {
            voice = addVoice(0);
            ASSERT_NE(voice, nullptr);
        }
        for (std::size_t i = 0; i < voices.size(); ++i)
            voices[i]->stopRequest = c.asks[i];
        if (c.terminationInBlock) {
            voices[0]->terminationPending = true;
            voices[0]->terminationCountdown = 0;
        }
        HostChannels host(2, 64);
        block(host.get(), 64);
        int asked = 0;
        for (bool a : c.asks)
            asked += a ? 1 : 0;
        EXPECT_EQ(engine->voices.Count(), 3 - asked);
        for (BVoice* voice = engine->voices.First(); voice != nullptr;
             voice = BDoubleChainedArray<BVoice>::Next(voice))
            EXPECT_FALSE(voice->stopRequest);
        while (BVoice* voice = engine->voices.First())
            engine->StopVoice(voice);
    }
}

// Closing the host block runs the jobs queued meanwhile on the audio thread, and turns the
// pending script UI requests into events, each claim once.
TEST_F(BEngineProcessTest, FinishThreadSyncingRunsJobsAndQueuesScriptUIEvents)
{
    SyncedThreadingJobManager& jobs = *engine->GetJobManager();
    jobs.EnterProcess();
    jobs.AudioProcessingWillStart();
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::thread editor([&] {
        jobs.scheduleAndWait([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    while (jobs.QueuedJobs() == 0)
        std::this_thread::yield();

    BEngine::ScriptUIRequest& request = engine->scriptUIRequests[3];
    request.program = 5;
    request.controlRef = 0x1234;
    request.index = 2;
    request.value1 = 7;
    request.claim = 1;
    engine->scriptUIRequests[4].claim = 1;
    engine->scriptUIRequests[4].handledByJob = true;
    engine->scriptUIUpdateRequest.program = 6;
    engine->scriptUIUpdateRequest.claim = 1;
    EXPECT_FALSE(ran.load());
    engine->FinishThreadSyncing();
    editor.join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "the job ran on the audio thread";

    ASSERT_EQ(engine->uiControlEvents.Count(), 1);
    const BUIControlEvent* event = engine->uiControlEvents.First();
    EXPECT_EQ(event->program, 5);
    EXPECT_EQ(event->controlRef, 0x1234u);
    EXPECT_EQ(event->index, 2);
    EXPECT_EQ(event->value1, 7);
    EXPECT_GT(event->eventId, 0);
    ASSERT_EQ(engine->uiUpdateEvents.Count(), 1);
    EXPECT_EQ(engine->uiUpdateEvents.First()->program, 6);

    jobs.EnterProcess();
    engine->FinishThreadSyncing();
    EXPECT_EQ(engine->uiControlEvents.Count(), 1) << "a claim is taken once";
    EXPECT_EQ(engine->uiUpdateEvents.Count(), 1);
    EXPECT_EQ(request.claim.load(), 0) << "an empty claim is given back, not driven negative";
    EXPECT_EQ(engine->scriptUIUpdateRequest.claim.load(), 0);
    jobs.AudioProcessingWasStopped();
}

} // namespace

// One block through a bus: merging, the chain, sends, volume and pan.

#include "Engine/Model/BInsertBus.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Effect/BEffectSends.h"
#include "../InsertBusTestSupport.h"
#include "../AudioSide.h"
#include "../AudioThreadRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using tessora::test::BusInstrument;

// Writes just the given frames and leaves later ones as they were. A long fill followed by a
// shorter one therefore leaves old samples beyond validFrames, which the silence test below relies
// on.
void fill(BMultiChannelProcessBuffer& buffer, int frames, float value)
{
    for (int c = 0; c < buffer.numChannels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.GetChannel(c)[i] = value;
    buffer.validFrames = frames;
}

TEST(BInsertBusProcess, PerThreadBuffersMergeIntoTheFirst)
{
    BusInstrument inst(4);
    BInsertBus& bus = inst.bus(0);
    bus.SetNumChannels(2);
    // Buffers 0 and 2 stay empty, so the merge must cope with gaps and with a first buffer that
    // has no valid frames. Frames 0 to 255 add up to 1 + 2 = 3, and frames 256 to 511 get just the
    // 1 from buffer 1.
    fill(bus.mixBuffers[1], 512, 1.0f);
    fill(bus.mixBuffers[3], 256, 2.0f);
    audioSide([&] { bus.HandleInsertBus(*inst.processData, 512, nullptr); });
    const BMultiChannelProcessBuffer& out = bus.mixBuffers[0];
    EXPECT_EQ(out.validFrames, 512);
    EXPECT_EQ(out.GetChannel(1)[0], 3.0f);
    EXPECT_EQ(out.GetChannel(1)[255], 3.0f);
    EXPECT_EQ(out.GetChannel(1)[256], 1.0f) << "frames beyond a shorter buffer only take the longer one";
    // The merged buffers are marked empty, otherwise the next block would add the same samples
    // again.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(bus.mixBuffers[i].validFrames, 0) << i;
}

// An effect that reports a signal for a given number of blocks after its input stopped.
class TailEffect : public BEffectPassThrough {
public:
    // Once the input signal has gone, the countdown alone decides whether the chain has to go on.
    bool GetHasSignal() const override { return hasSignal || tail > 0; }
    void Process(BProcessData& data, bool replace) override
    {
        ++processed;
        // The count drops before the signal is asked for again, and just in blocks without input.
        // A tail of 3 therefore answers true after the first two such blocks and false after the
        // third.
        if (!hasSignal && tail > 0)
            --tail;
        BEffectPassThrough::Process(data, replace);
    }
    void onSuspend() override { ++suspended; }
    int tail = 0;
    int processed = 0;
    int suspended = 0;
};

TEST(BInsertBusProcess, ChainRunsWhileAnEffectReportsSignal)
{
    BusInstrument inst;
    BInsertBus& bus = inst.bus(0);
    bus.SetNumChannels(1);
    bus.InsertFX(0, BParFX::typeCompressor, 0);
    bus.InsertFX(1, BParFX::typeLimiter, 0);
    // The test's own object goes into the slot before the update. It carries the class id of the
    // slot's parameters, which is what makes the builder keep it instead of making a compressor.
    auto* tail = bus.templateObjects[0].Create<TailEffect>();
    ASSERT_NE(tail, nullptr);
    tail->classId = bus.fxParams.Get(0)->GetClassId();
    tail->tail = 3;
    bus.UpdateTemplatesFX(true, false, true, -1, false);
    ASSERT_EQ(bus.templateObjects[0].object, tail) << "a matching object stays";
    auto* second = static_cast<BEffectBase*>(bus.GetRunningEffect(1));

    // There is a signal to start with but no voice is active, so from here on the tail alone can
    // keep the bus going.
    bus.hasSignal = true;
    bus.activeVoices = 0;
    for (int block = 0; block < 2; ++block) {
        EXPECT_TRUE(audioSide([&] { return bus.HandleInsertBus(*inst.processData, 64, nullptr); })) << block;
        EXPECT_TRUE(bus.hasSignal) << "the tail keeps the chain running, block " << block;
    }
    EXPECT_EQ(tail->suspended, 0);
    // The third block still runs and returns true, but the tail reaches 0 in it. The bus then
    // drops its signal mark and suspends the effect once.
    EXPECT_TRUE(audioSide([&] { return bus.HandleInsertBus(*inst.processData, 64, nullptr); }));
    EXPECT_FALSE(bus.hasSignal);
    EXPECT_EQ(tail->suspended, 1);
    EXPECT_FALSE(audioSide([&] { return bus.HandleInsertBus(*inst.processData, 64, nullptr); })) << "a silent chain stops";
    // Four calls were made but the effect ran in three: the last call returned false without
    // touching the chain.
    EXPECT_EQ(tail->processed, 3);
    EXPECT_FALSE(second->hasSignal);
}

TEST(BInsertBusProcess, BypassedEffectIsSkippedAndMeteredIdle)
{
    tessora::test::EnsureGlobalPool();
    BEngine engine;
    engine.cpuProfiling = true;
    engine.GetBank()->uiInfo.editedProgramIdx = 0;
    BusInstrument inst(1, &engine);
    BInsertBus& bus = inst.bus(0);
    bus.engine = &engine;
    bus.SetNumChannels(1);
    for (int j = 0; j < 3; ++j)
        bus.InsertFX(j, BParFX::typeCompressor, 0);
    bus.fxParams.Get(1)->bypass = true;
    // An old load value is planted so that the -1 below must have been written by this call.
    bus.fxParams.Get(1)->currentLoad = 5.0f;
    bus.UpdateTemplatesFX(true, false, true, -1, false);
    ASSERT_TRUE(bus.GetRunningEffect(1)->bypass);

    fill(bus.mixBuffers[0], 128, 0.5f);
    bus.hasSignal = true;
    bus.activeVoices = 1;
    // Calls the chain directly, so merging of the per-thread buffers plays no part here.
    EXPECT_TRUE(audioSide([&] { return bus.ApplyFX(bus.mixBuffers, *inst.processData, 128, nullptr); }));
    // A load of -1 stands for an effect that did not run; one that ran shows 0 or more, however
    // short the measured time.
    EXPECT_EQ(bus.fxParams.Get(1)->currentLoad, -1.0f);
    EXPECT_GE(bus.fxParams.Get(0)->currentLoad, 0.0f);
    EXPECT_GE(bus.fxParams.Get(2)->currentLoad, 0.0f);
    EXPECT_EQ(bus.GetRunningEffect(1)->GetBlockSize(), 0) << "the bypassed effect did not run";
    // Slot 2 saw the 128 frames, so a bypassed slot is stepped over and does not end the chain.
    EXPECT_EQ(bus.GetRunningEffect(2)->GetBlockSize(), 128);
}

// The chain reads whole blocks: frames past the bus's valid ones are silence, not what an
// earlier block left there, and after the chain the whole block is valid.
TEST(BInsertBusProcess, ChainReadsSilenceBeyondTheValidFrames)
{
    BusInstrument inst;
    BInsertBus& bus = inst.bus(0);
    bus.SetNumChannels(2);
    BusInstrument::AddPassThrough(bus, 0, 0);
    ASSERT_NE(bus.GetRunningEffect(0), nullptr);
    // With any latency the output would be shifted against the input, and the frame-by-frame
    // comparison below would not hold.
    ASSERT_EQ(bus.GetRunningEffect(0)->GetLatency(), 0);

    BMultiChannelProcessBuffer& out = bus.mixBuffers[0];
    // The first fill leaves 9.0 in 64 frames and the second overwrites 16 of them. Frames 16 to 63
    // now hold old samples beyond validFrames, and a chain that read them would put out 9.0.
    fill(out, 64, 9.0f);
    fill(out, 16, 1.0f);
    bus.hasSignal = true;
    bus.activeVoices = 1;
    EXPECT_TRUE(audioSide([&] { return bus.HandleInsertBus(*inst.processData, 64, nullptr); }));
    EXPECT_EQ(out.validFrames, 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(out.GetChannel(c)[i], i < 16 ? 1.0f : 0.0f) << "channel " << c << ", frame " << i;
}

// A bus without effects runs no chain: its block stays as the voices left it, and the chain
// reports no signal of its own.
TEST(BInsertBusProcess, EmptyChainLeavesTheBlockAsItIs)
{
    BusInstrument inst;
    BInsertBus& bus = inst.bus(0);
    bus.SetNumChannels(2);
    BMultiChannelProcessBuffer& out = bus.mixBuffers[0];
    fill(out, 64, 0.5f);
    bus.hasSignal = true;
    bus.activeVoices = 1;
    EXPECT_TRUE(audioSide([&] { return bus.HandleInsertBus(*inst.processData, 64, nullptr); }));
    // The call returned true and a voice is active, yet the mark is cleared: with no effect in the
    // chain, nothing reports a signal.
    EXPECT_FALSE(bus.hasSignal);
    EXPECT_EQ(out.validFrames, 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(out.GetChannel(c)[i], 0.5f) << "channel " << c << ", frame " << i;
}

// Connects bus 0 to a send target: a pass-through effect in the program's first send slot, and a
// send-levels effect in bus slot 0 that feeds it. Set the bus's channel count first if the send is
// to carry a signal. The fixture keeps plain pointers and deletes nothing.
struct SendFixture {
    explicit SendFixture(BusInstrument& inst, int programChannels) : inst(inst)
    {
        inst.program->numChannels = programChannels;
        target = BPoolNew<BEffectPassThrough>();
        target->SetNumChannels(2);
        // The target collects its input in this auxiliary buffer, so a test can read what the send
        // delivered without running the target.
        target->CreateAuxProcessBuffer(0, 2);
        inst.program->sendFX[0] = {target, sizeof(BEffectPassThrough), true};
        BInsertBus& bus = inst.bus(0);
        bus.InsertFX(0, BParFX::typeSendLevels, 0);
        bus.UpdateTemplatesFX(true, false, true, -1, false);
        // The cast gives null if the slot was not built or holds another kind, so tests assert on
        // this pointer before using it.
        sends = dynamic_cast<BEffectSends*>(bus.GetRunningEffect(0));
    }
    BusInstrument& inst;
    BEffectPassThrough* target = nullptr;
    BEffectSends* sends = nullptr;
};

TEST(BInsertBusProcess, SendLevelGlidesTowardItsTarget)
{
    BusInstrument inst;
    inst.bus(0).SetNumChannels(2);
    SendFixture f(inst, 2);
    ASSERT_NE(f.sends, nullptr);
    f.sends->currentLevel[0] = 0.0f;
    f.sends->targetLevel[0] = 1.0f;
    fill(inst.bus(0).mixBuffers[0], 1024, 1.0f);
    inst.bus(0).hasSignal = true;
    audioSide([&] { inst.bus(0).HandleInsertBus(*inst.processData, 1024, nullptr); });

    // Each frame closes 1/1800 of the distance still left. After 1024 frames the level is 1 -
    // (1799/1800)^1024, about 0.434.
    EXPECT_NEAR(f.sends->currentLevel[0], 1.0 - std::pow(1.0 - 1.0 / 1800.0, 1024), 1e-3);
    const BMultiChannelProcessBuffer* aux = f.target->GetAuxProcessBuffer(0);
    EXPECT_EQ(aux->validFrames, 1024);
    // Frame 0 is scaled with the level from before the first step, hence exactly 0. The last frame
    // has had 1023 steps and lies just above 0.43.
    EXPECT_EQ(aux->GetChannel(0)[0], 0.0f);
    EXPECT_GT(aux->GetChannel(1)[1023], 0.43f);
    // The send also marks its target as having a signal.
    EXPECT_TRUE(f.target->hasSignal);
}

// A send target with an input delay line takes the feed as far ahead of its read position as the
// bus's latency exceeds that of the effects before the send levels; effects after them do not
// count. An impulse through a 10-frame effect, a send-levels effect and a 5-frame effect, on a
// bus of 40 frames of latency, lands 30 frames ahead plus the 10 it was delayed by.
TEST(BInsertBusProcess, DelayedSendFeedCountsTheLatencyBeforeTheSendLevels)
{
    BusInstrument inst;
    BInsertBus& bus = inst.bus(0);
    bus.SetNumChannels(2);
    inst.program->numChannels = 2;
    auto* target = BPoolNew<BEffectPassThrough>();
    ASSERT_NE(target, nullptr);
    target->SetNumChannels(2);
    target->CreateAuxProcessBuffer(0, 2);
    inst.program->sendFX[0] = {target, sizeof(BEffectPassThrough), true};
    BusInstrument::AddPassThrough(bus, 0, 10);
    bus.InsertFX(1, BParFX::typeSendLevels, 0);
    // The send-levels object has to be built before it can be looked up below. Its neighbours are
    // pass-through effects of known latency placed by the helper.
    bus.UpdateTemplatesFX(true, false, true, -1, false);
    BusInstrument::AddPassThrough(bus, 2, 5);
    auto* sends = dynamic_cast<BEffectSends*>(bus.GetRunningEffect(1));
    ASSERT_NE(sends, nullptr);
    ASSERT_EQ(bus.GetRunningEffect(0)->GetLatency(), 10);
    ASSERT_EQ(bus.GetRunningEffect(2)->GetLatency(), 5);
    target->SetupInputDelay(64, nullptr);
    // Overrides the bus latency, which would otherwise be the effects' sum of 10 + 5. It must come
    // after the last template update, because an update works the value out again.
    bus.latency = 40;
    // Current and target level are equal, so nothing glides and the impulse arrives at exactly
    // 1.0.
    sends->currentLevel[0] = sends->targetLevel[0] = 1.0f;

    BMultiChannelProcessBuffer& out = bus.mixBuffers[0];
    fill(out, 64, 0.0f);
    out.GetChannel(0)[0] = 1.0f;
    bus.hasSignal = true;
    audioSide([&] { bus.HandleInsertBus(*inst.processData, 64, nullptr); });

    BMultiChannelDelayBuffer* line = target->GetInputDelay(0);
    ASSERT_NE(line, nullptr);
    std::vector<float> read(128, 0.0f);
    // One vector serves both channels: frames of channel 0 come first, those of channel 1 start at
    // 64. The loop below looks at channel 0 alone, where the impulse went in.
    float* channels[2] = {read.data(), read.data() + 64};
    line->Read(channels, 64);
    // The feed is written 40 - 10 = 30 frames ahead and the impulse is already 10 frames late,
    // which gives frame 40. Counting the trailing effect's 5 frames too would move it to 35.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(read[i], i == 40 ? 1.0f : 0.0f) << "frame " << i;
}

// A bus whose effects take no input channels (a surround panner fed by nothing) used to pick
// its send source as channel c mod 0.
TEST(BInsertBusProcess, SendWithoutInputChannelsFeedsSilence)
{
    BusInstrument inst;
    // The bus gets no channel count here, unlike in the other send tests, and the send is told
    // that there are 0 input channels.
    SendFixture f(inst, 2);
    ASSERT_NE(f.sends, nullptr);
    f.sends->currentLevel[0] = f.sends->targetLevel[0] = 1.0f;
    BMultiChannelProcessBuffer* aux = f.target->GetAuxProcessBuffer(0);
    fill(*aux, 64, 9.0f);
    // The samples stay at 9.0 but the buffer counts as empty. The first writer of a block must
    // therefore overwrite; adding silence would leave the 9.0 standing.
    aux->validFrames = 0;
    audioSide([&] { inst.bus(0).PutSignalToSendFX(*inst.processData, f.sends, 0, 64, 0, nullptr); });
    EXPECT_EQ(aux->validFrames, 64);
    EXPECT_EQ(aux->GetChannel(0)[10], 0.0f) << "the first writer of the block writes silence";
}

TEST(BInsertBusProcess, VolumeGlidesAndPanFollowsTheBalanceLaw)
{
    // The volume starts at from and heads for volume. A negative left or right means that channel
    // is not checked, either because the gain is still gliding or because a mono bus has no second
    // channel.
    struct Case {
        const char* name;
        int channels;
        float from, volume, pan;
        float gainAfter, left, right;
    };
    // Volume closes 1/180 of the remaining distance per frame, ten times the step of the send
    // level. After 1024 frames about 0.0033 of the way is left.
    const float glided = static_cast<float>(std::pow(1.0 - 1.0 / 180.0, 1024));
    // Panning lowers the side turned away from: +0.5 gives left 1 - 0.5 = 0.5 and right stays 1.
    // In the second case the gap is 0.05 percent, so the smoothed value stays at 0.9995 while the
    // samples are scaled by the target, 1.0.
    const Case cases[] = {
        {"volume 1 to 0", 1, 1.0f, 0.0f, 0.0f, glided, -1.0f, -1.0f},
        {"within 0.1 percent: constant", 1, 0.9995f, 1.0f, 0.0f, 0.9995f, 1.0f, -1.0f},
        {"pan +0.5 on stereo", 2, 1.0f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f},
        {"pan -0.5 on stereo", 2, 1.0f, 1.0f, -0.5f, 1.0f, 1.0f, 0.5f},
        {"six channels are not panned", 6, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusInstrument inst;
        BInsertBus& bus = inst.bus(0);
        bus.SetNumChannels(c.channels);
        bus.volume = c.volume;
        bus.pan = c.pan;
        // The starting values set next must be used as they are, not replaced by the targets. The
        // pan starts at its target, so the volume alone can glide.
        bus.resetSmoothing = false;
        bus.smoothedVolume = c.from;
        bus.smoothedPan = c.pan;
        fill(bus.mixBuffers[0], 1024, 1.0f);
        audioSide([&] { bus.ApplyVolumeAndPan(0, 1024); });
        EXPECT_NEAR(bus.smoothedVolume, c.gainAfter, 1e-4);
        const float* left = bus.mixBuffers[0].GetChannel(0);
        if (c.left >= 0.0f) {
            EXPECT_NEAR(left[1023], c.left, 1e-5);
        }
        if (c.right >= 0.0f) {
            EXPECT_NEAR(bus.mixBuffers[0].GetChannel(1)[1023], c.right, 1e-5);
        }
    }
}

TEST(BInsertBusProcess, PendingCoefficientCopiesAreKeptOncePerSlot)
{
    BusInstrument inst;
    BInsertBus& bus = inst.bus(0);
    bus.SetNumChannels(1);
    bus.InsertFX(2, BParFX::typeCompressor, 0);
    bus.InsertFX(5, BParFX::typeLimiter, 0);
    bus.UpdateTemplatesFX(true, false, true, -1, false);
    bus.hasSignal = false;

    // Value edits of one slot with synced jobs: the copy waits for the next block.
    for (int slot : {2, 2, 5, 2})
        bus.UpdateTemplatesFX(false, false, true, slot, false);
    // Four edits leave two entries, in the order in which the slots first came in; -1 marks a free
    // entry.
    EXPECT_EQ(bus.pendingCoefficientCopies[0], 2);
    EXPECT_EQ(bus.pendingCoefficientCopies[1], 5);
    EXPECT_EQ(bus.pendingCoefficientCopies[2], -1);

    // The template changes again after the edits were noted. The copy is made when the block
    // starts, so it must carry this later value.
    static_cast<BEffectPassThrough*>(bus.templateObjects[5].object)->SetOutputLevel(0.25f);
    audioSide([&] { bus.HandleInsertBus(*inst.processData, 64, nullptr); });
    EXPECT_FLOAT_EQ(static_cast<BEffectPassThrough*>(bus.processingObjects[5].object)->GetOutputLevel(), 0.25f);
    for (std::int8_t entry : bus.pendingCoefficientCopies)
        EXPECT_EQ(entry, -1);

    // While the template update holds the counter, the audio side leaves the list alone; the
    // copy stays pending and goes through in the first block after the update.
    bus.pendingCoefficientCopies[0] = 5;
    // Entry and flag are set by hand, as an update would leave them; the flag is what tells the
    // audio side that the list has work.
    bus.coefficientCopiesPending.store(true);
    // A count of 1 imitates an update in progress. The audio side must neither wait for it nor
    // release it, so it still reads 1 after the block.
    bus.coefficientLock.store(1);
    audioSide([&] { bus.HandleInsertBus(*inst.processData, 64, nullptr); });
    EXPECT_EQ(bus.pendingCoefficientCopies[0], 5);
    EXPECT_EQ(bus.coefficientLock.load(), 1);
    bus.coefficientLock.store(0);
    static_cast<BEffectPassThrough*>(bus.templateObjects[5].object)->SetOutputLevel(0.5f);
    audioSide([&] { bus.HandleInsertBus(*inst.processData, 64, nullptr); });
    EXPECT_EQ(bus.pendingCoefficientCopies[0], -1);
    EXPECT_FLOAT_EQ(static_cast<BEffectPassThrough*>(bus.processingObjects[5].object)->GetOutputLevel(), 0.5f);
}

// Inserting and reordering effects while a thread plays the audio side: objects appear and move
// only between its blocks, through the job manager.
// An effect that notes its tag in a shared log each time it runs.
class LoggingEffect : public BEffectPassThrough {
public:
    void Process(BProcessData& data, bool replace) override
    {
        // The tag is noted before the sound is passed on, so the log lists the effects in the
        // order in which the chain reached them.
        log->push_back(tag);
        BEffectPassThrough::Process(data, replace);
    }
    // Points to the test's vector and is not owned. It has no null check, so it must be set before
    // the effect first runs.
    std::vector<int>* log = nullptr;
    int tag = 0;
};

// The chain a block runs is found again only after its slots' objects changed: each kind of
// edit, made between two blocks, reaches the very next block.
TEST(BInsertBusProcess, EveryChainEditReachesTheNextBlock)
{
    BusInstrument inst;
    BInsertBus& bus = inst.bus(0);
    bus.SetNumChannels(2);
    std::vector<int> log;
    log.reserve(BInsertBus::kNumSlots); // the block itself allocates nothing
    // Puts a logging effect into a slot under the class id the slot's parameters ask for; with a
    // matching id the next update leaves it there.
    auto logging = [&](BSoundObjContainer& container, int tag, int classId) {
        auto* effect = container.Create<LoggingEffect>();
        effect->log = &log;
        effect->tag = tag;
        effect->classId = classId;
        effect->SetNumChannels(2);
        return effect;
    };
    for (int slot = 0; slot < 3; ++slot) {
        // The parameters come first, because the class id on the next line is read from them.
        ASSERT_EQ(bus.InsertFX(slot, BParFX::typeCompressor, 0), BInsertBus::kOk);
        logging(bus.templateObjects[slot], slot, bus.fxParams.Get(slot)->GetClassId());
    }
    bus.UpdateTemplatesFX(true, false, true, -1, false);
    auto block = [&] {
        // Clearing a vector keeps its capacity, so the reserved space still serves the next block.
        log.clear();
        fill(bus.mixBuffers[0], 64, 0.5f);
        bus.hasSignal = true;
        bus.activeVoices = 1;
        audioSide([&] { bus.HandleInsertBus(*inst.processData, 64, nullptr); });
        return log;
    };
    ASSERT_EQ(block(), (std::vector<int>{0, 1, 2}));

    struct Edit {
        const char* what;
        std::function<void()> edit;
        std::vector<int> runs;
    };
    // Each edit starts from the chain the one before left. Moving slot 0 to 2 gives tags 1, 2, 0;
    // removing slot 0 leaves 2 and 0 in slots 1 and 2. The limiter built in slot 2 logs nothing,
    // so 2 remains; tag 7 joins in slot 5, and clearing slot 1 leaves 7.
    const Edit edits[] = {
        {"moved", [&] { bus.ChangeExecutionOrder(0, 2); }, {1, 2, 0}},
        {"removed", [&] { bus.RemoveFX(0); bus.UpdateTemplatesFX(true, false, true, -1, false); }, {2, 0}},
        {"rebuilt as another kind",
         [&] { bus.InsertFX(2, BParFX::typeLimiter, 0); bus.UpdateTemplatesFX(true, false, true, -1, false); },
         {2}},
        {"filled directly",
         [&] {
             BSoundObjContainer& container = bus.templateObjects[5];
             logging(container, 7, BEffectBase::MakeClassId(BParFX::typeCompressor, 0));
             container.active = true;
             // The container was changed behind the bus's back, so the bus must be told; otherwise
             // the block would go on using the chain it found earlier.
             bus.ChainChanged();
         },
         {2, 7}},
        {"cleared", [&] { bus.templateObjects[1].Clear(); bus.ChainChanged(); }, {7}},
    };
    for (const Edit& e : edits) {
        e.edit();
        EXPECT_EQ(block(), e.runs) << e.what;
    }
}

TEST(BInsertBusProcess, EditsWhileAnAudioThreadPlays)
{
    tessora::test::EnsureGlobalPool();
    BEngine engine;
    BusInstrument inst(1, &engine);
    BInsertBus& bus = inst.bus(0);
    bus.engine = &engine;
    bus.SetNumChannels(2);
    SyncedThreadingJobManager* manager = engine.GetJobManager();
    ASSERT_NE(manager, nullptr);

    auto data = std::make_unique<BProcessData>();
    tessora::test::AudioThreadRunner audio(*manager, [&] {
        fill(bus.mixBuffers[0], 256, 0.5f);
        bus.hasSignal = true;
        bus.activeVoices = 1;
        audioSide([&] { bus.HandleInsertBus(*data, 256, nullptr); });
        audioSide([&] { bus.ApplyVolumeAndPan(0, 256); });
    });

    ASSERT_EQ(bus.InsertFX(0, BParFX::typeCompressor, 0), BInsertBus::kOk);
    ASSERT_EQ(bus.InsertFX(1, BParFX::typeDelay, 0), BInsertBus::kOk);
    // The first argument is false here, as the audio thread can reach the bus: changes have to go
    // through the job manager. The tests without such a thread pass true.
    bus.UpdateTemplatesFX(false, false, true, -1, false);
    EXPECT_TRUE(bus.templateObjects[0].active);
    EXPECT_TRUE(bus.processingObjects[1].active);
    BSoundObj* first = bus.processingObjects[0].object;
    ASSERT_EQ(bus.ChangeExecutionOrder(0, 1), BInsertBus::kOk);
    // Reordering moves the running object itself. The same pointer in slot 1 shows that no new
    // object was built, which would have lost its state.
    EXPECT_EQ(bus.processingObjects[1].object, first);
    ASSERT_EQ(bus.RemoveFX(0), BInsertBus::kOk);
    bus.UpdateTemplatesFX(false, false, true, -1, false);
    EXPECT_EQ(bus.templateObjects[0].object, nullptr);
    EXPECT_EQ(bus.processingObjects[1].object, first);

    // The thread is stopped before the result is read. A count of 0 means no job gave up waiting
    // for its turn between two blocks.
    audio.Stop();
    EXPECT_EQ(manager->TimedOutJobs(), 0u);
}

} // namespace

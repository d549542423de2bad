// Slot handling: slots claimed by the render threads into their own copies of the partitions,
// the auxiliary sends, buses routed straight to a partition and silent slots.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "Core/BLevelInformation.h"
#include "../InsertBusTestSupport.h"
#include "../RenderEngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using tessora::test::RenderEngineTest;

constexpr int kFrames = RenderEngineTest::kFrames;

// What the voices of a block left in a buffer.
void fill(BMultiChannelProcessBuffer& buffer, float value)
{
    for (int c = 0; c < buffer.numChannels; ++c)
        std::fill_n(buffer.GetChannel(c), kFrames, value);
    buffer.validFrames = kFrames;
}

class BEngineSlotsTest : public RenderEngineTest {
protected:
    // Every slot but the listed ones counts as done for this phase.
    void onlyToDo(std::initializer_list<int> todo)
    {
        for (int s = 0; s < BBank::kNumSlots; ++s)
            if (BProgramContainer* slot = engine->GetContainer(s))
                slot->handlingState.store(std::find(todo.begin(), todo.end(), s) != todo.end()
                                              ? BProgramContainer::kToDo
                                              : BProgramContainer::kDone);
    }
    // Slot 0 is to do; the audio thread handles the slots alone.
    void handleSlot0Alone()
    {
        onlyToDo({0});
        runAudioSide([&] { engine->HandleSlots(-1); });
    }
    BMultiChannelProcessBuffer& partitionCopy(int partition, int thread, int channel = 0)
    {
        return bank->channelBuffers[thread][bank->outputConfiguration.GetFirstChannel(partition) + channel];
    }
    float partitionSample(int partition, int thread, int channel = 0)
    {
        return partitionCopy(partition, thread, channel).GetChannel(0)[kFrames - 1];
    }
    // The instrument's main bus as its voices left it.
    void voicesIntoMainBus(BProgram* p, float value) { fill(p->GetMainBus()->mixBuffers[0], value); }
};

TEST_F(BEngineSlotsTest, TwoSlotsOnTwoThreadsReachOnePartitionThroughTwoCopies)
{
    makeEngine(2);
    BProgram* second = addInstrument(1);
    ASSERT_NE(second, nullptr);
    voicesIntoMainBus(program, 0.2f);
    voicesIntoMainBus(second, 0.6f);
    BProgramContainer* slot0 = engine->GetContainer(0);
    BProgramContainer* slot1 = engine->GetContainer(1);
    bool done = false;
    runAudioSide([&] {
        // The audio thread takes slot 1 (the only one to do), then the worker slot 0.
        onlyToDo({1});
        engine->HandleSlots(0);
        EXPECT_EQ(slot1->handlingState.load(), BProgramContainer::kDone);
        slot0->handlingState.store(BProgramContainer::kToDo);
        engine->SetWorkerMode(BEngine::kWorkerModeHandleSlots);
        engine->WakeAuxProcessThreads(2);
        done = spinUntil([&] { return slot0->handlingState.load() == BProgramContainer::kDone; });
        engine->WaitForAuxProcessThreads(); // the worker may still scan the later slots
    });
    EXPECT_TRUE(done);
    EXPECT_GT(engine->threadTiming[1].slotStart, 0.0) << "the worker handled a slot";
    EXPECT_EQ(partitionCopy(0, 0).validFrames, kFrames);
    EXPECT_EQ(partitionCopy(0, 1).validFrames, kFrames);
    const float fromSlot0 = partitionSample(0, 1);
    const float fromSlot1 = partitionSample(0, 0);
    EXPECT_GT(fromSlot0, 0.0f);
    EXPECT_NEAR(fromSlot1, 3.0f * fromSlot0, 1e-5f) << "each copy holds one slot";
    EXPECT_EQ(slot0->mixBuffers[0].validFrames, 0) << "the slot's block went to its partition";
    EXPECT_TRUE(bank->partitionActive[0]);
}

// The auxiliary sends of slot 0 into the partition that receives that send.
struct SendCase {
    const char* name;
    float level;
    bool partitionForSend;
    bool sends;
};

class AuxSendTest : public BEngineSlotsTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(AuxSendTest, SendsAboveTheThresholdToItsPartition)
{
    makeEngine(1);
    const SendCase& c = GetParam();
    if (!c.partitionForSend)
        bank->outputConfiguration.partitions[2].auxIdx = -1; // "aux 2" returns send 1 no more
    for (int p = 0; p < 5; ++p)
        for (int ch = 0; ch < 2; ++ch)
            partitionCopy(p, 0, ch).validFrames = 0;
    bank->auxSendLevels[0][1] = c.level;
    voicesIntoMainBus(program, 0.4f);
    handleSlot0Alone();
    const float dry = partitionSample(0, 0);
    ASSERT_GT(dry, 0.0f);
    if (c.sends) {
        EXPECT_EQ(partitionCopy(2, 0).validFrames, kFrames);
        EXPECT_NEAR(partitionSample(2, 0), dry * c.level, 1e-6f);
        EXPECT_TRUE(bank->partitionActive[2]);
    }
    for (int p = 1; p < 5; ++p) {
        if (c.sends && p == 2)
            continue;
        EXPECT_EQ(partitionCopy(p, 0).validFrames, 0) << "partition " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, AuxSendTest,
                         ::testing::Values(SendCase{"BelowThreshold", 0.00001f, true, false},
                                           SendCase{"AtThreshold", 1.5258789e-05f, true, false},
                                           SendCase{"AboveThreshold", 0.5f, true, true},
                                           SendCase{"NoPartitionForTheSend", 0.5f, false, false},
                                           SendCase{"NaNLevel", std::numeric_limits<float>::quiet_NaN(), true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BEngineSlotsTest, ABusRoutedToAPartitionBypassesTheMainBus)
{
    makeEngine(1);
    program->activeBuses = 1u << 2;
    BInsertBus* bus = program->GetInsertBus(2);
    bus->outputTarget = 1;
    for (int ch = 0; ch < 2; ++ch) {
        partitionCopy(0, 0, ch).validFrames = 0;
        partitionCopy(1, 0, ch).validFrames = 0;
    }
    fill(bus->mixBuffers[0], 0.4f);
    handleSlot0Alone();
    EXPECT_EQ(partitionCopy(1, 0).validFrames, kFrames);
    EXPECT_GT(partitionSample(1, 0), 0.0f);
    EXPECT_EQ(bus->mixBuffers[0].validFrames, 0);
    EXPECT_EQ(program->GetMainBus()->mixBuffers[0].validFrames, 0) << "nothing reached the main bus";
    EXPECT_EQ(partitionCopy(0, 0).validFrames, 0) << "nor the slot's own partition";
    EXPECT_TRUE(engine->GetContainer(0)->hasSignal) << "the bus keeps its slot active";
}

// Only the leading partitions in use have engine channels: a bus routed past an unused partition
// reaches nothing, while the slot's own partition before it still gets the slot's block.
TEST_F(BEngineSlotsTest, NothingReachesAPartitionPastAnUnusedOne)
{
    makeEngine(1);
    bank->outputConfiguration.SetPartitionChannels(1, 0);
    program->activeBuses = 1u << 2;
    BInsertBus* bus = program->GetInsertBus(2);
    bus->outputTarget = 3;
    for (int ch = 0; ch < 16; ++ch)
        bank->channelBuffers[0][ch].validFrames = 0;
    fill(bus->mixBuffers[0], 0.4f);
    voicesIntoMainBus(program, 0.2f);
    handleSlot0Alone();
    EXPECT_EQ(bus->mixBuffers[0].validFrames, 0) << "the bus's block is consumed";
    EXPECT_FALSE(bank->partitionActive[3]);
    for (int ch = 0; ch < 16; ++ch)
        EXPECT_EQ(bank->channelBuffers[0][ch].validFrames, ch < 2 ? kFrames : 0) << "engine channel " << ch;
    EXPECT_GT(bank->channelBuffers[0][0].GetChannel(0)[kFrames - 1], 0.0f);
}

// A bus's delaying effect delays what reaches each of its targets by its latency, block after
// block: joining the main bus at once (where the mix reads the delay the effect left it), after
// the main bus's effects, or straight to a partition.
TEST_F(BEngineSlotsTest, ABusEffectsDelayReachesEachTarget)
{
    constexpr int kLatency = 16;
    struct Case {
        const char* what;
        std::int32_t target;
        int partition;
    };
    for (const Case& c : {Case{"main bus input", BInsertBus::kOutputMainBusIn, 0},
                          Case{"after the main bus's effects", BInsertBus::kOutputMainBusOut, 0},
                          Case{"a partition", 1, 1}}) {
        SCOPED_TRACE(c.what);
        makeEngine(1);
        program->activeBuses = 1u << 2;
        BInsertBus* bus = program->GetInsertBus(2);
        tessora::test::BusInstrument::AddPassThrough(*bus, 0, kLatency);
        bus->outputTarget = c.target;
        // An impulse at the first frame, then one at the last, which the line carries into the
        // third block.
        for (const int block : {0, 1, 2}) {
            fill(bus->mixBuffers[0], 0.0f);
            if (block < 2)
                bus->mixBuffers[0].GetChannel(0)[block == 0 ? 0 : kFrames - 1] = 1.0f;
            bus->hasSignal = true;
            bus->activeVoices = 1;
            for (int ch = 0; ch < 4; ++ch)
                partitionCopy(ch / 2, 0, ch % 2).validFrames = 0;
            handleSlot0Alone();
            const float* out = partitionCopy(c.partition, 0).GetChannel(0);
            const int expectedAt = block == 0 ? kLatency : block == 2 ? kLatency - 1 : -1;
            for (int i = 0; i < kFrames; ++i)
                ASSERT_EQ(out[i] != 0.0f, i == expectedAt) << "frame " << i << ", block " << block;
            EXPECT_FALSE(bus->LeftDelay().IsPending());
        }
    }
}

// A main bus that loses channels leaves their meters to fall exactly as a bus that keeps them and
// feeds them silence, at each of its meterings (after its effects and after the output chain),
// until they rest.
TEST_F(BEngineSlotsTest, MetersOfChannelsTheMainBusLostFallLikeSilence)
{
    makeEngine(1);
    BProgram* keeps = addInstrument(1);
    ASSERT_NE(keeps, nullptr);
    BMultiChannelProcessBuffer& lostOut = program->GetMainBus()->mixBuffers[0];
    BMultiChannelProcessBuffer& keptOut = keeps->GetMainBus()->mixBuffers[0];
    lostOut.SetNumChannels(4);
    keptOut.SetNumChannels(4);
    for (int block = 0; block < 40; ++block) {
        if (block == 1)
            lostOut.SetNumChannels(2);
        voicesIntoMainBus(program, block == 0 ? 0.5f : 0.25f);
        voicesIntoMainBus(keeps, block == 0 ? 0.5f : 0.25f);
        if (block > 0)
            for (int c : {2, 3})
                std::fill_n(keptOut.GetChannel(c), kFrames, 0.0f);
        onlyToDo({0, 1});
        runAudioSide([&] { engine->HandleSlots(-1); });
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(program->outputLevels[c].GetLevelDB_54Smooth(), keeps->outputLevels[c].GetLevelDB_54Smooth())
                << "channel " << c << ", block " << block;
        }
    }
    EXPECT_TRUE(program->outputLevels[2].AtRest()) << "the lost channels came to rest";
}

// The main bus's meters, fed after its effects and after the output chain, block after block,
// must end as meters that scan those blocks, whatever the slot's gains (which the slot's mix may
// apply while it notes what it read), the bus's channels and its samples.
struct MainMeterCase {
    const char* name;
    float volume, smoothedVolume, pan;
    int channels;
    int chainLatency; // a delaying effect in the output chain (0: none)
    bool oddSamples;  // a NaN and a denormal in every loud block
};

class MainBusMeterTest : public BEngineSlotsTest, public ::testing::WithParamInterface<MainMeterCase> {};

TEST_P(MainBusMeterTest, ReadsLikeMetersThatScanTheBusAtEachFeed)
{
    const MainMeterCase& c = GetParam();
    makeEngine(1);
    BProgramContainer* slot = engine->GetContainer(0);
    BInsertBus* main = program->GetMainBus();
    BMultiChannelProcessBuffer& bus = main->mixBuffers[0];
    bus.SetNumChannels(c.channels);
    if (c.chainLatency > 0)
        tessora::test::BusInstrument::AddPassThrough(*program->masterFXBus, 0, c.chainLatency);
    program->volume = c.volume;
    program->pan = c.pan;
    slot->resetSmoothing = false;
    slot->smoothedVolume = c.smoothedVolume;
    slot->smoothedPan = c.pan;

    BLevelInformation reference[BProgram::kNumMeterChannels];
    std::vector<std::vector<float>> fed(static_cast<std::size_t>(c.channels), std::vector<float>(kFrames));
    auto scan = [&](const auto& channel) {
        for (int ch = 0; ch < BProgram::kNumMeterChannels; ++ch)
            reference[ch].Collect(ch < c.channels ? channel(ch) : nullptr, kFrames, kFrames, 1.0f, true);
    };
    bool chainChanged = false;
    // Loud blocks, a silence long enough for the meters to come to rest, then loud ones again.
    for (int block = 0; block < 80; ++block) {
        const bool loud = block < 12 || block >= 60;
        for (int ch = 0; ch < c.channels; ++ch) {
            float* x = bus.GetChannel(ch);
            for (int i = 0; i < kFrames; ++i)
                x[i] = loud ? 0.0013f * static_cast<float>((i * 29 + ch * 7 + block * 3) % 503) - 0.3f : 0.0f;
            if (loud)
                x[(block * 5 + ch) % kFrames] = (ch % 2 == 0 ? -0.9f : 0.8f) - 0.01f * static_cast<float>(block % 7);
            if (loud && c.oddSamples) {
                x[(block + ch) % kFrames] = std::numeric_limits<float>::quiet_NaN();
                x[kFrames - 1] = 1e-40f;
            }
            std::copy_n(x, kFrames, fed[static_cast<std::size_t>(ch)].begin());
        }
        bus.validFrames = kFrames;
        if (c.smoothedVolume != c.volume)
            slot->smoothedVolume = c.smoothedVolume; // the gain glides in every block
        handleSlot0Alone();
        // Nothing ran on the bus before its first feed; the second saw what the chain left.
        scan([&](int ch) { return fed[static_cast<std::size_t>(ch)].data(); });
        scan([&](int ch) { return static_cast<const float*>(bus.GetChannel(ch)); });
        for (int ch = 0; ch < c.channels && !chainChanged; ++ch)
            chainChanged = std::memcmp(fed[static_cast<std::size_t>(ch)].data(), bus.GetChannel(ch),
                                       kFrames * sizeof(float)) != 0;
        for (int ch = 0; ch < BProgram::kNumMeterChannels; ++ch) {
            ASSERT_EQ(program->outputLevels[ch].AtRest(), reference[ch].AtRest()) << "channel " << ch << ", block " << block;
            ASSERT_EQ(program->outputLevels[ch].GetLevelDB_54Smooth(), reference[ch].GetLevelDB_54Smooth())
                << "channel " << ch << ", block " << block;
        }
        if (block == 59) {
            EXPECT_TRUE(program->outputLevels[0].AtRest()) << "the silence emptied the ring";
        }
    }
    EXPECT_EQ(chainChanged, c.chainLatency > 0);
}

INSTANTIATE_TEST_SUITE_P(
    SlotGains, MainBusMeterTest,
    ::testing::Values(MainMeterCase{"Unity", 1.0f, 1.0f, 0.0f, 2, 0, false},
                      MainMeterCase{"TurnedDown", 0.4f, 0.4f, 0.0f, 2, 0, false},
                      MainMeterCase{"Panned", 0.6f, 0.6f, 0.5f, 2, 0, false},
                      MainMeterCase{"UnityPanned", 1.0f, 1.0f, -0.5f, 2, 0, false},
                      MainMeterCase{"Gliding", 0.9f, 0.2f, 0.0f, 2, 0, false},
                      MainMeterCase{"Mono", 0.5f, 0.5f, 0.0f, 1, 0, false},
                      MainMeterCase{"FourChannels", 0.5f, 0.5f, 0.0f, 4, 0, false},
                      MainMeterCase{"NaNAndDenormal", 0.7f, 0.7f, 0.0f, 2, 0, true},
                      MainMeterCase{"UnityNaNAndDenormal", 1.0f, 1.0f, 0.0f, 2, 0, true},
                      MainMeterCase{"ChainDelays", 0.5f, 0.5f, 0.3f, 2, 40, false},
                      MainMeterCase{"ChainDelaysUnity", 1.0f, 1.0f, 0.0f, 2, 40, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A stereo slot that sends to no auxiliary goes into its partition as its mix into the slot
// writes it; one that sends does the copy or add into the partition afterwards. Both must leave
// the same partitions (first writer replacing, later ones adding), slot buffers, flags and
// meters, block after block, for every kind of slot gain.
TEST_F(BEngineSlotsTest, ASlotMixedStraightIntoItsPartitionLeavesWhatTheCopyAfterwardsLeaves)
{
    struct SlotSetUp {
        int partition;
        float volume, smoothedVolume, pan;
    };
    // Three slots into partition 0 (unity, turned down and panned), a gliding one into
    // partition 1 (its mix goes the two ways whatever it sends) and a unity one after it.
    const SlotSetUp setUps[] = {
        {0, 1.0f, 1.0f, 0.0f}, {0, 0.6f, 0.6f, 0.0f}, {0, 0.8f, 0.8f, -0.4f}, {1, 0.9f, 0.3f, 0.0f}, {1, 1.0f, 1.0f, 0.0f},
    };
    constexpr int kSlots = 5;
    constexpr int kChannels = 4; // partitions 0 and 1
    struct State {
        std::vector<std::uint32_t> partitionBits, slotBits;
        std::vector<int> frames;
        std::vector<bool> active;
        std::vector<float> levels;
    };
    auto bitsOf = [](const float* x, int n, std::vector<std::uint32_t>& into) {
        const std::size_t at = into.size();
        into.resize(at + static_cast<std::size_t>(n));
        std::memcpy(into.data() + at, x, static_cast<std::size_t>(n) * sizeof(float));
    };
    auto run = [&](bool sends) {
        makeEngine(1);
        bank->outputConfiguration.partitions[1].auxIdx = -1; // a second partition of its own
        std::vector<BProgram*> programs{program};
        for (int s = 1; s < kSlots; ++s)
            programs.push_back(addInstrument(s));
        for (int s = 0; s < kSlots; ++s) {
            BProgramContainer* slot = engine->GetContainer(s);
            slot->ChangeOutputPartition(bank->outputConfiguration, setUps[s].partition, true);
            programs[static_cast<std::size_t>(s)]->volume = setUps[s].volume;
            programs[static_cast<std::size_t>(s)]->pan = setUps[s].pan;
            slot->smoothedVolume = setUps[s].smoothedVolume;
            slot->smoothedPan = setUps[s].pan;
            slot->resetSmoothing = false;
            // Send 1 ("aux 2", partition 2), when the slots send.
            bank->auxSendLevels[s][1] = sends ? 0.5f : 0.0f;
        }
        State state;
        for (int block = 0; block < 3; ++block) {
            for (int s = 0; s < kSlots; ++s) {
                BMultiChannelProcessBuffer& bus = programs[static_cast<std::size_t>(s)]->GetMainBus()->mixBuffers[0];
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < kFrames; ++i)
                        bus.GetChannel(ch)[i] =
                            0.001f * static_cast<float>((i * 31 + ch * 17 + s * 101 + block * 7) % 997) - 0.45f;
                bus.validFrames = kFrames;
                BProgramContainer* slot = engine->GetContainer(s);
                if (setUps[s].smoothedVolume != setUps[s].volume)
                    slot->smoothedVolume = setUps[s].smoothedVolume;
                slot->hasSignal = true;
            }
            // What the last block left in the partitions, which their first writer replaces.
            for (int ch = 0; ch < 6; ++ch) {
                std::fill_n(partitionCopy(ch / 2, 0, ch % 2).GetChannel(0), kFrames, 9.0f);
                partitionCopy(ch / 2, 0, ch % 2).validFrames = 0;
            }
            for (int p = 0; p < 3; ++p)
                bank->partitionActive[p] = false;
            onlyToDo({0, 1, 2, 3, 4});
            runAudioSide([&] { engine->HandleSlots(-1); });
            const std::uint32_t stamp = engine->blockCounter.load();
            for (int ch = 0; ch < kChannels; ++ch) {
                bitsOf(partitionCopy(ch / 2, 0, ch % 2).GetChannel(0), kFrames, state.partitionBits);
                state.frames.push_back(partitionCopy(ch / 2, 0, ch % 2).validFrames);
            }
            for (int p = 0; p < 2; ++p)
                state.active.push_back(bank->partitionActive[p]);
            for (int s = 0; s < kSlots; ++s) {
                BProgramContainer* slot = engine->GetContainer(s);
                for (int ch = 0; ch < 2; ++ch) {
                    bitsOf(slot->mixBuffers[0].GetChannel(ch), kFrames, state.slotBits);
                    state.levels.push_back(slot->outputMeters[ch].getLevelAt(stamp));
                    state.levels.push_back(programs[static_cast<std::size_t>(s)]->outputLevels[ch].GetLevelDB_54Smooth());
                }
                state.frames.push_back(slot->mixBuffers[0].validFrames);
                state.levels.push_back(slot->smoothedVolume);
            }
        }
        if (sends) {
            EXPECT_EQ(partitionCopy(2, 0).validFrames, kFrames) << "the slots sent";
        }
        return state;
    };
    const State straight = run(false);
    const State afterwards = run(true);
    EXPECT_EQ(straight.partitionBits, afterwards.partitionBits);
    EXPECT_EQ(straight.slotBits, afterwards.slotBits);
    EXPECT_EQ(straight.frames, afterwards.frames);
    EXPECT_EQ(straight.active, afterwards.active);
    EXPECT_EQ(straight.levels, afterwards.levels);
    // The partitions hold the slots' sum, not what the last block left.
    ASSERT_EQ(straight.frames[0], kFrames);
    float partition0[4];
    std::memcpy(partition0, straight.partitionBits.data(), sizeof(partition0));
    EXPECT_LT(std::fabs(partition0[0]), 3.0f);
}

TEST_F(BEngineSlotsTest, ASilentSlotIsSkippedAndItsSmoothedValuesMayJump)
{
    makeEngine(1);
    BProgramContainer* slot = engine->GetContainer(0);
    for (BInsertBus* bus : program->insertBuses)
        bus->resetSmoothing = false;
    slot->skipped = false;
    slot->hasSignal = true;
    handleSlot0Alone();
    EXPECT_TRUE(slot->skipped);
    EXPECT_FALSE(slot->hasSignal);
    for (BInsertBus* bus : program->insertBuses)
        EXPECT_TRUE(bus->resetSmoothing);
    EXPECT_EQ(slot->handlingState.load(), BProgramContainer::kToDo) << "alone, the state stays";

    // The next block with signal clears the mark.
    voicesIntoMainBus(program, 0.4f);
    handleSlot0Alone();
    EXPECT_FALSE(slot->skipped);
}

TEST_F(BEngineSlotsTest, ASlotThatIsNotToDoOrRejectsPlaybackIsLeftAlone)
{
    makeEngine(1);
    BProgramContainer* slot = engine->GetContainer(0);
    struct Case {
        std::int32_t state;
        int suspend;
    };
    for (const Case c : {Case{BProgramContainer::kDone, 0}, Case{BProgramContainer::kToDo, 1}}) {
        voicesIntoMainBus(program, 0.4f);
        slot->handlingState.store(c.state);
        slot->suspendCount.store(c.suspend);
        runAudioSide([&] { engine->HandleSlots(0); });
        EXPECT_EQ(program->GetMainBus()->mixBuffers[0].validFrames, kFrames) << "state " << c.state;
        slot->suspendCount.store(0);
    }
}

} // namespace

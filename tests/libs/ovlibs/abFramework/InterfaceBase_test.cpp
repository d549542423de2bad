// The host interface base driven through the stand-alone host: bus set-up, rate choice and
// conversion, masks, clipping, load figures, overload protection and the events of a block.

#include "HostFixture.h"

#include "abFramework/InterfaceQSA.h"

#include "gp/Timer.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using OV::AB::Event;

namespace {

// An interface at a device rate with a ProbeInstrument attached and initialised, its channels
// mapped straight onto device blocks of up to kMaxFrames frames.
struct Rig {
    // Also the largest size the conversion test below feeds in, so a longer block there needs a
    // larger value here.
    static constexpr std::uint32_t kMaxFrames = 1024;

    // The configure step runs before the host sees the instrument, because accepted rates, bus
    // shapes and the init result are read during set-up. The device blocks come last, when the
    // host already has its rate and channel mapping.
    template <class Configure>
    Rig(unsigned inputs, unsigned outputs, unsigned deviceRate, Configure configure) : host(inputs, outputs)
    {
        // Owned by the host once it is set: deInit deletes it, so this pointer must not be used
        // after that.
        instrument = new ProbeInstrument(&host);
        configure(*instrument);
        host.setInstrument(instrument);
        init = host.init();
        tessora::test::changeDeviceRate(host, deviceRate);
        tessora::test::HostInternals::mapStraight(host);
        device = std::make_unique<tessora::test::DeviceBlocks>(host, 0, 0, kMaxFrames);
    }
    // With nothing configured the instrument accepts every rate, so the host runs at the device
    // rate without conversion.
    Rig(unsigned inputs, unsigned outputs, unsigned deviceRate = 48000)
        : Rig(inputs, outputs, deviceRate, [](ProbeInstrument&) {})
    {
    }
    // Runs before the members are destroyed, so the host is still whole when it deletes the
    // instrument.
    ~Rig() { host.deInit(); }

    // One device block on this thread under the real-time guard.
    bool block(DeviceBuffers& io, std::uint32_t frames)
    {
        // The result is true when the instrument ran and false when the host skipped the block,
        // for example while muted.
        return device->processOver(io.inPtr, io.outPtr, frames);
    }

    // Declared before the device blocks, which are built on it and are therefore destroyed first.
    ProbeHost host;
    std::unique_ptr<tessora::test::DeviceBlocks> device;
    ProbeInstrument* instrument;
    bool init = false;
};

TEST(InterfaceBase, BuildsOneBlockPerBusTheInstrumentReports)
{
    struct Row {
        const char* name;
        bool stereoThenMono;
        std::size_t blocks;
        std::uint32_t firstChannels, lastChannels;
    };
    // With 128 outputs, one stereo bus leaves 126 channels for mono buses, 127 blocks in all;
    // stereo throughout gives 128 / 2 = 64.
    for (const Row& row : {Row{"one stereo bus, then mono buses", true, 127, 2, 1},
                           Row{"default: stereo buses", false, 64, 2, 2}}) {
        Rig rig(0, 128, 48000, [&](ProbeInstrument& i) { i.stereoThenMono = row.stereoThenMono; });
        // The host's own array and the one the instrument sees must have the same shape.
        for (const OV::AB::AudioBlockArray* array : {rig.host.getHostOutputs(), &rig.instrument->getOutputBlocks()}) {
            ASSERT_EQ(array->size(), row.blocks) << row.name;
            EXPECT_EQ(array->getTotalChannels(), 128u) << row.name;
            EXPECT_EQ((*array)[0]->getNumChannels(), row.firstChannels) << row.name;
            EXPECT_EQ((*array)[row.blocks - 1]->getNumChannels(), row.lastChannels) << row.name;
            // For one and two channels the layout code equals the channel count, so the same
            // column serves both checks.
            EXPECT_EQ((*array)[0]->getLayout(), row.firstChannels) << row.name;
        }
    }
}

TEST(InterfaceBase, InitNeedsAnInstrumentThatStartsAndDeInitDeletesIt)
{
    ProbeHost bare(0, 2);
    EXPECT_FALSE(bare.init());
    EXPECT_FALSE(bare.isAudioRunning());

    // Counts instrument destructors. It is declared before both hosts so that it outlives them.
    std::atomic<int> destroyed{0};
    ProbeHost refused(0, 2);
    auto* failing = new ProbeInstrument(&refused, &destroyed);
    failing->initResult = false;
    refused.setInstrument(failing);
    // A failed init does not delete the instrument; the host keeps it until deInit.
    EXPECT_FALSE(refused.init());
    EXPECT_FALSE(refused.isInitialised());
    EXPECT_EQ(refused.getHostOutputs(), nullptr) << "nothing is set up";

    ProbeHost host(0, 2);
    host.setInstrument(new ProbeInstrument(&host, &destroyed));
    ASSERT_TRUE(host.init());
    EXPECT_TRUE(host.isAudioRunning());
    host.deInit();
    EXPECT_FALSE(host.isAudioRunning());
    EXPECT_FALSE(host.isInitialised());
    EXPECT_EQ(host.getInstrument(), nullptr);
    // Only the running host's instrument is gone. The refused one is still alive here and brings
    // the count to 2 when its own host is shut down.
    EXPECT_EQ(destroyed.load(), 1);
    refused.deInit();
    EXPECT_EQ(destroyed.load(), 2);
}

TEST(InterfaceBase, ChoosesARateTheInstrumentAccepts)
{
    struct Row {
        const char* name;
        unsigned device;
        std::set<unsigned> accepted;
        bool running;
        unsigned rate, numerator, denominator;
    };
    // In the third row both factors would fit: 66150 x 2/3 = 44100, and 66150 x 3/4 = 49612.5,
    // truncated to 49612. The first one tried wins. The fallback row keeps its factor unreduced as
    // 48000/1000. The zeros in the last row are placeholders, as the loop moves on once audio is
    // found not to run.
    const Row rows[] = {
        {"the device rate itself", 48000, {}, true, 48000, 1, 1},
        {"half the device rate", 96000, {48000}, true, 48000, 1, 2},
        {"two thirds before three quarters", 66150, {44100, 49612}, true, 44100, 2, 3},
        {"twice the device rate", 22050, {44100}, true, 44100, 2, 1},
        {"no factor: 48000 as the fallback", 1000, {48000}, true, 48000, 48000, 1000},
        {"no rate at all", 44100, {12345}, false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        Rig rig(0, 2, row.device, [&](ProbeInstrument& i) { i.accepted = row.accepted; });
        EXPECT_EQ(rig.host.isAudioRunning(), row.running) << row.name;
        if (!row.running)
            continue;
        EXPECT_EQ(rig.host.getInstrumentSampleRate(), row.rate) << row.name;
        EXPECT_EQ(rig.instrument->instrumentRate, row.rate) << row.name;
        EXPECT_EQ(rig.host.isConverting(), row.rate != row.device) << row.name;
        // A rate counts as unsupported when the instrument does not take it directly, even though
        // audio still runs through conversion.
        EXPECT_EQ(rig.host.isUnsupportedRate(), row.rate != row.device) << row.name;
        EXPECT_EQ(rig.host.getFactorNumerator(), row.numerator) << row.name;
        EXPECT_EQ(rig.host.getFactorDenominator(), row.denominator) << row.name;
        // This is the factor that turns device frames into instrument frames, for example 48000 /
        // 96000 = 0.5.
        EXPECT_DOUBLE_EQ(rig.host.getEventTimeFactor(), double(row.rate) / row.device) << row.name;
    }

    Rig only44(0, 2, 44100, [](ProbeInstrument& i) { i.accepted = {44100}; });
    EXPECT_TRUE(only44.host.doesSupportSampleRate(88200)) << "through the factor 1/2";
    EXPECT_TRUE(only44.host.doesSupportSampleRate(48000)) << "48000 goes with 44100";
    EXPECT_FALSE(only44.host.doesSupportSampleRate(50000));
}

TEST(InterfaceBase, EventsPostedBeforeABlockArriveInTimeOrderInThatBlockOnly)
{
    Rig rig(0, 2);
    // The last argument, the port, numbers the posts. Frames 5, 0, 5 must arrive as ports 2, 1, 3.
    rig.host.addEvent(Event::midi(5, 0x90, 60, 100, 1));
    rig.host.addEvent(Event::midi(0, 0x90, 61, 100, 2));
    rig.host.addEvent(Event::midi(5, 0x80, 60, 0, 3));
    DeviceBuffers io(0, 2, 64);
    ASSERT_TRUE(rig.block(io, 64));
    // Nothing is posted for this second block, so an event delivered again would push the count
    // below past 3.
    ASSERT_TRUE(rig.block(io, 64));
    const auto& seen = rig.instrument->events;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].frame, 0u);
    EXPECT_EQ(seen[0].port, 2);
    EXPECT_EQ(seen[1].frame, 5u);
    EXPECT_EQ(seen[1].port, 1) << "equal frames keep the posting order";
    EXPECT_EQ(seen[2].port, 3);
    for (const SeenEvent& e : seen)
        EXPECT_EQ(e.block, 0u) << "the block events are emptied after each block";
    EXPECT_EQ(seen[0].word, Event::midiWord(0x90, 61, 100));
}

TEST(InterfaceBase, EventTimesAreScaledToTheInstrumentRateWhileConverting)
{
    Rig rig(0, 2, 96000, [](ProbeInstrument& i) { i.accepted = {48000}; });
    ASSERT_TRUE(rig.host.isConverting());
    // The later event is posted first, so the order has to come from the scaled times: 40 x 0.5 =
    // 20 comes before 50.
    rig.host.addEvent(Event::midi(101, 0x90, 60, 1, 1));
    rig.host.addEvent(Event::midi(40, 0x90, 61, 1, 2));
    DeviceBuffers io(0, 2, 256);
    ASSERT_TRUE(rig.block(io, 256));
    const auto& seen = rig.instrument->events;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].frame, 20u);
    EXPECT_EQ(seen[1].frame, 50u) << "101 x 0.5, truncated";
}

TEST(InterfaceBase, ConversionKeepsFrameAccountingAndLevel)
{
    struct Row {
        const char* name;
        unsigned device;
        std::set<unsigned> accepted;
        unsigned inputs;
    };
    const Row rows[] = {
        {"halving and doubling, no inputs", 96000, {48000}, 0},
        {"halving and doubling with inputs", 96000, {48000}, 2},
        {"generic ratio 44100 to 48000", 44100, {48000}, 0},
        {"generic ratio with inputs", 44100, {48000}, 2},
    };
    // Uneven sizes down to a single frame make the converter carry fractions from one block to the
    // next. One round is 2223 device frames.
    const std::uint32_t sizes[] = {256, 333, 512, 97, 1024, 1};
    for (const Row& row : rows) {
        Rig rig(row.inputs, 2, row.device, [&](ProbeInstrument& i) {
            i.accepted = row.accepted;
            i.value = 0.5f;
        });
        ASSERT_TRUE(rig.host.isConverting()) << row.name;
        const double ratio = double(rig.host.getInstrumentSampleRate()) / row.device;
        std::uint64_t deviceFrames = 0;
        float last[2] = {0, 0};
        for (int round = 0; round < 40; ++round) {
            for (std::uint32_t frames : sizes) {
                // Fresh buffers for each block, filled with the marker 99, so a last frame that
                // was never written cannot pass for the expected level.
                DeviceBuffers io(row.inputs, 2, frames);
                for (auto& c : io.in)
                    std::fill(c.begin(), c.end(), 0.25f);
                ASSERT_TRUE(rig.block(io, frames)) << row.name;
                deviceFrames += frames;
                // Only the final frame of the latest block is kept, so the level is judged after
                // 40 rounds, when the start-up of the conversion is long past.
                last[0] = io.out[0][frames - 1];
                last[1] = io.out[1][frames - 1];
            }
        }
        std::uint64_t instrumentFrames = 0;
        for (std::uint32_t n : rig.instrument->frames)
            instrumentFrames += n;
        // The tolerance is for the whole run, not for each block, so rounding that adds up would
        // fail. The 88920 device frames must give about 44460 instrument frames when halving and
        // about 96784 from 44100 to 48000.
        EXPECT_NEAR(double(instrumentFrames), deviceFrames * ratio, 2.0) << row.name;
        // The instrument adds its input to its fixed value: 0.5 + 0.25 with inputs, 0.5 alone
        // without.
        const float expected = row.inputs > 0 ? 0.75f : 0.5f;
        EXPECT_NEAR(last[0], expected, 1e-2) << row.name;
        EXPECT_NEAR(last[1], expected, 1e-2) << row.name;
    }
}

TEST(InterfaceBase, OutputMasksCountRealChangesAndApplyAtTheNextBlock)
{
    // Four outputs make two stereo buses: device channels 0 and 1 belong to bus 0, channels 2 and
    // 3 to bus 1.
    Rig rig(0, 4, 48000, [](ProbeInstrument& i) { i.value = 0.5f; });
    OV::AB::InterfaceBase& host = rig.host;
    // Set-up may already have counted changes, so the checks up to the first block are relative to
    // this value.
    const std::uint32_t before = host.getOutputStateChanges();
    host.muteOutputBusChannel(0, 1, true);
    host.muteOutputBusChannel(0, 1, true);
    EXPECT_EQ(host.getOutputStateChanges(), before + 1) << "the second mute changes nothing";
    // Channel -1 stands for the whole bus and counts as one change, not one per channel.
    host.muteOutputBusChannel(1, -1, true);
    host.muteOutputBusChannel(1, -1, true);
    EXPECT_EQ(host.getOutputStateChanges(), before + 2) << "a fully muted bus stays as it is";
    // An unknown bus or channel is ignored and must not be counted either.
    host.muteOutputBusChannel(7, 0, true);
    host.muteOutputBusChannel(0, 40, true);
    EXPECT_EQ(host.getOutputStateChanges(), before + 2) << "no such bus or channel";

    DeviceBuffers io(0, 4, 32);
    ASSERT_TRUE(rig.block(io, 32));
    EXPECT_EQ(host.getOutputStateChanges(), 0u) << "the block took the changes";
    const OV::AB::AudioBlock& bus0 = *(*host.getHostOutputs())[0];
    EXPECT_FALSE(bus0.isChannelOff(0));
    EXPECT_TRUE(bus0.isChannelOff(1));
    EXPECT_TRUE(bus0.isChannelOff(2)) << "beyond the block's channels";
    EXPECT_TRUE((*host.getHostOutputs())[1]->isInactive());
    EXPECT_EQ(io.out[0][31], 0.5f);
    EXPECT_EQ(io.out[1][31], 0.0f);
    EXPECT_EQ(io.out[2][0], 0.0f);
    EXPECT_EQ(io.out[3][0], 0.0f);

    // Two calls follow but only one announcement is expected: unmuting does not notify the
    // instrument, changing a connection does.
    const int stateChanges = rig.instrument->ioStateChanges;
    host.muteOutputBusChannel(1, -1, false);
    host.connectOutputBusChannel(0, 0, false);
    EXPECT_EQ(rig.instrument->ioStateChanges, stateChanges + 1) << "a connection change is announced";
    DeviceBuffers again(0, 4, 32);
    ASSERT_TRUE(rig.block(again, 32));
    EXPECT_EQ(again.out[0][0], 0.0f) << "not connected";
    // Bus 1 is audible again because its unmute also took effect with this block.
    EXPECT_EQ(again.out[2][0], 0.5f);
    EXPECT_EQ(again.out[3][0], 0.5f);
}

TEST(InterfaceBase, InputConnectionMasksTheInstrumentsInputBlock)
{
    Rig rig(2, 2);
    rig.host.connectInputBusChannel(0, 1, false);
    DeviceBuffers io(2, 2, 16);
    ASSERT_TRUE(rig.block(io, 16));
    // The reference stays in use across the next block, so the second check looks at the same
    // object with its updated mask.
    const OV::AB::AudioBlock& in = *rig.instrument->getInputBlocks()[0];
    EXPECT_FALSE(in.isChannelOff(0));
    EXPECT_TRUE(in.isChannelOff(1));
    // As with the outputs, -1 addresses every channel of the bus, which leaves the block inactive
    // after the next run.
    rig.host.connectInputBusChannel(0, -1, false);
    ASSERT_TRUE(rig.block(io, 16));
    EXPECT_TRUE(in.isInactive());
}

TEST(InterfaceBase, ClipsActiveHostOutputsToUnity)
{
    struct Row {
        const char* name;
        float value;
        bool clipping;
        float expected;
    };
    // The comparisons below are exact: a sample inside the range must come through unchanged, and
    // one outside must land on exactly 1 or -1.
    for (const Row& row : {Row{"above", 1.7f, true, 1.0f}, Row{"below", -3.0f, true, -1.0f},
                           Row{"inside", 0.3f, true, 0.3f}, Row{"clipping off", 1.7f, false, 1.7f}}) {
        Rig rig(0, 4, 48000, [&](ProbeInstrument& i) { i.value = row.value; });
        rig.host.enableClipping(row.clipping);
        rig.host.muteOutputBusChannel(1, -1, true);
        // An odd length, checked at its first, a middle and its last frame, so that a loop working
        // in groups of samples would be caught leaving out the remainder.
        DeviceBuffers io(0, 4, 37);
        ASSERT_TRUE(rig.block(io, 37));
        for (std::uint32_t i : {0u, 17u, 36u})
            EXPECT_EQ(io.out[0][i], row.expected) << row.name << " frame " << i;
        EXPECT_EQ(io.out[2][5], 0.0f) << row.name << ": an inactive block is silence on the device";
    }
}

TEST(InterfaceBase, LoadReads110ForABlockThatTakesItsOwnDurationAndIsSmoothedBelow100)
{
    // No instrument is needed, since the load is worked out from the ticks, the frame count and
    // the sample rate alone.
    ProbeHost host(0, 2);
    host.notifySampleRateChange(44100);
    const double ticksPerSecond = double(OV::GP::Timer::getTicksPerSec());
    const std::uint32_t frames = 441;
    // The ticks of 441 / 44100 = 0.01 seconds, exactly as long as the audio lasts. Rounding to
    // whole ticks is one reason for the tolerances below.
    const auto ticks = static_cast<std::uint64_t>(std::llround(frames / 44100.0 * ticksPerSecond));
    host.measureLoad(ticks, frames);
    EXPECT_NEAR(host.getInstantLoad(), 110.0f, 0.01f);
    // Each measurement enters with weight 0.3 and the old value stays with 0.7: from 0 this gives
    // 0.3 x 110 = 33, and the next one 23.1 + 16.5 = 39.6.
    EXPECT_NEAR(host.getSmoothedLoad(), 33.0f, 0.01f);
    host.measureLoad(ticks / 2, frames);
    EXPECT_NEAR(host.getInstantLoad(), 55.0f, 0.01f);
    EXPECT_NEAR(host.getSmoothedLoad(), 0.7f * 33.0f + 0.3f * 55.0f, 0.01f);
    // Unlimited, the smoothed load would climb towards 110. It passes 100 at about the sixth round
    // and must then stay at exactly 100.
    for (int i = 0; i < 40; ++i) {
        host.measureLoad(ticks, frames);
        ASSERT_LE(host.getSmoothedLoad(), 100.0f);
    }
    EXPECT_EQ(host.getSmoothedLoad(), 100.0f);
    // Zero ticks leave the last figure standing, here the 110 from the loop.
    host.measureLoad(0, frames);
    EXPECT_NEAR(host.getInstantLoad(), 110.0f, 0.01f) << "a block without elapsed ticks is not measured";
}

TEST(InterfaceBase, OverloadAsksTheInstrumentFromTheSecondBlockOverTheThreshold)
{
    for (bool mutes : {true, false}) {
        Rig rig(0, 2, 48000, [&](ProbeInstrument& i) { i.muteOnOverload = mutes; });
        rig.host.enableOverloadDetection(true, 50.0f);
        const auto full = static_cast<std::uint64_t>(OV::GP::Timer::getTicksPerSec());
        // Each call measures 110, so the smoothed load reaches its ceiling of 100 by the seventh;
        // twenty leave a margin.
        for (int i = 0; i < 20; ++i)
            rig.host.measureLoad(full, 48000); // a second of work per second of audio
        DeviceBuffers io(0, 2, 64);
        // Keep the measured load of the blocks themselves from bringing it down.
        ASSERT_TRUE(rig.block(io, 64)) << "the first block over the threshold runs";
        // The block just run took little time and pulls the smoothed load down, at worst to 0.7 x
        // 100 = 70. Three more full measurements raise that to 82, 90.4 and about 96, well over
        // the threshold for the next block.
        rig.host.measureLoad(full, 48000);
        rig.host.measureLoad(full, 48000);
        rig.host.measureLoad(full, 48000);
        EXPECT_GE(rig.host.getSmoothedLoad(), 50.0f);
        EXPECT_EQ(rig.block(io, 64), !mutes);
        // Two blocks have run over the threshold but the instrument was asked once, at the second.
        // Its answer decides whether that block is skipped.
        EXPECT_EQ(rig.instrument->overloads, 1);
        EXPECT_EQ(rig.host.isAudioRunning(), !mutes);
        if (mutes) {
            // Muting resets the load, so the old figure does not trigger the protection again
            // right after unmuting.
            EXPECT_EQ(rig.host.getSmoothedLoad(), 0.0f);
            EXPECT_EQ(io.out[0][0], 0.0f) << "a skipped block is silent";
            EXPECT_FALSE(rig.block(io, 64)) << "muted until the application unmutes";
            // The first call undoes the mute set by the overload; the second finds the count at
            // zero and must not take it below.
            rig.host.doMute(false);
            rig.host.doMute(false);
            EXPECT_EQ(rig.host.getMuteCount(), 0u) << "an unmatched unmute is ignored";
            EXPECT_TRUE(rig.block(io, 64));
        } else {
            // When the instrument declines, the load is put back to 50, and a block measuring
            // close to 0 can lower that to 35 at most.
            EXPECT_GE(rig.host.getSmoothedLoad(), 50.0f * 0.7f) << "set to the threshold, then measured";
        }
    }
}

TEST(InterfaceBase, EventsPostedFromAnotherThreadArriveOnceAndInOrder)
{
    Rig rig(0, 2);
    constexpr int kEvents = 3000;
    constexpr std::uint32_t kFrames = 64;
    std::atomic<bool> posted{false};
    // The port is the posting index and so identifies each event. As 7 and 64 share no factor, 64
    // posts in a row hit every frame once, which makes time order differ from posting order and
    // repeats a frame only every 64 posts.
    std::thread poster([&] {
        for (int i = 0; i < kEvents; ++i)
            rig.host.addEvent(Event::midi(static_cast<std::uint32_t>(i * 7) % kFrames, 0x90, 60, 1, i));
        posted.store(true);
    });
    std::thread device([&] {
        DeviceBuffers io(0, 2, kFrames);
        bool last = false;
        while (!last) {
            // The flag must be read before the block runs. Read afterwards, it could already be
            // true for events posted after the block had taken its share, and these would never be
            // fetched.
            last = posted.load(); // one more block after the poster finished takes the rest
            // A failed assertion returns from this lambda only, which ends the device thread; the
            // test function itself carries on to the joins.
            ASSERT_TRUE(rig.block(io, kFrames));
        }
    });
    // The instrument's records are plain vectors filled on the device thread, so both threads must
    // have ended before they are read.
    poster.join();
    device.join();

    const auto& seen = rig.instrument->events;
    // The instrument stops recording when its reserved storage is full. That is 65536 entries, far
    // above the 3000 posted here.
    ASSERT_EQ(seen.size(), std::size_t(kEvents));
    std::vector<int> count(kEvents, 0);
    std::vector<int> blockOf(kEvents, -1);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ++count[seen[i].port];
        blockOf[seen[i].port] = int(seen[i].block);
        // Frames start again from 0 in every block, so neighbours are compared only when they
        // share one.
        if (i > 0 && seen[i].block == seen[i - 1].block) {
            ASSERT_GE(seen[i].frame, seen[i - 1].frame) << "time order within a block";
            if (seen[i].frame == seen[i - 1].frame) {
                ASSERT_GT(seen[i].port, seen[i - 1].port) << "posting order at one frame";
            }
        }
    }
    for (int i = 0; i < kEvents; ++i) {
        ASSERT_EQ(count[i], 1) << "event " << i;
        // Together with the checks within a block, this ties posting order to delivery: a later
        // post may share a block with an earlier one or come after it.
        if (i > 0) {
            ASSERT_GE(blockOf[i], blockOf[i - 1]) << "a later post never arrives in an earlier block";
        }
    }
}

TEST(InterfaceBase, VendorPropertiesAnswerTheirNumbersOnly)
{
    Rig rig(0, 2);
    // Both start with values that no known property reports, so a call that forgets to write them
    // fails the checks.
    unsigned long size = 99;
    bool settable = true;
    struct Info {
        unsigned number;
        bool known;
        unsigned long size;
    };
    for (const Info& i : {Info{0, true, 0}, Info{1, true, 24}, Info{5, true, 280}, Info{2, false, 0}}) {
        EXPECT_EQ(rig.host.getVendorSpecificPropertyInfo(i.number, size, settable), i.known) << i.number;
        if (i.known) {
            EXPECT_EQ(size, i.size) << i.number;
            EXPECT_FALSE(settable) << i.number;
        }
    }

    // The interface receives only an address, so the order and width of these fields are part of
    // the contract and must match what it reads. The same goes for the handshake record below.
    struct TextRecord {
        std::uint32_t index;
        float value;
        std::uint64_t capacity;
        char* text;
    };
    char text[16];
    // The filler shows where writing stopped. With capacity 4, "0.250000" is cut to "0.25" and the
    // fifth character must still be '#'.
    std::fill(std::begin(text), std::end(text), '#');
    TextRecord cut{3, 0.25f, 4, text};
    ASSERT_TRUE(rig.host.getVendorSpecificProperty(5, &cut));
    EXPECT_EQ(std::string(text, 5), "0.25#") << "cut to the capacity, no terminator";
    // Sixteen characters hold the eight of the text and its terminator, which the string
    // comparison relies on.
    TextRecord whole{3, 0.25f, sizeof text, text};
    ASSERT_TRUE(rig.host.getVendorSpecificProperty(5, &whole));
    EXPECT_STREQ(text, "0.250000");
    // With no room for even one character the call reports failure.
    TextRecord none{3, 0.25f, 0, text};
    EXPECT_FALSE(rig.host.getVendorSpecificProperty(5, &none));

    struct Handshake {
        std::uint32_t version;
        std::uint32_t length;
        const std::uint8_t* challenge;
        std::uint8_t* answer;
    };
    // The same input goes once through the get call and once through the set call. Both must write
    // the same answer, and it must not be the zeros the arrays started with.
    const std::uint8_t challenge[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::uint8_t first[12] = {}, second[12] = {};
    Handshake h1{1, 12, challenge, first};
    Handshake h2{1, 12, challenge, second};
    EXPECT_TRUE(rig.host.getVendorSpecificProperty(1, &h1));
    EXPECT_TRUE(rig.host.setVendorSpecificProperty(1, &h2, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(first, first + 12), std::vector<std::uint8_t>(second, second + 12));
    EXPECT_NE(std::vector<std::uint8_t>(first, first + 12), std::vector<std::uint8_t>(12, 0));
    // Only the version differs from the record accepted above, so this is what makes the call
    // fail.
    Handshake wrong{2, 12, challenge, first};
    EXPECT_FALSE(rig.host.getVendorSpecificProperty(1, &wrong));
    // The record is the one that succeeded with get; 24 is the size reported for this property,
    // yet set refuses it.
    EXPECT_FALSE(rig.host.setVendorSpecificProperty(1, &h1, 24)) << "set takes size 0 only";
    EXPECT_FALSE(rig.host.setVendorSpecificProperty(5, &whole, 0));
}

} // namespace

// The stand-alone host's device callback: the gate and its silence, the channel mappings onto
// the device's buffers, the overload watchdog, a busy processing lock, and the reactions to
// rate and buffer-size changes. Blocks run under the real-time guard (DeviceBlocks), which
// aborts on any heap call or blocking lock inside the callback.

#include "HostFixture.h"

#include "DeviceBlocks.h"
#include "LoopbackMidi.h"

#include "abFramework/InterfaceQSA.h"
#include "abFramework/MasterClock.h"
#include "gp/Timer.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"
#include "uia/EventTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using tessora::test::DeviceBlocks;
using tessora::test::HostInternals;

namespace {

// An initialised interface at 48 kHz with a ProbeInstrument writing kValue, nothing mapped yet.
struct Callback {
    static constexpr float kValue = 0.5f;

    Callback(unsigned inputs, unsigned outputs) : host(inputs, outputs)
    {
        instrument = new ProbeInstrument(&host);
        instrument->value = kValue;
        host.setInstrument(instrument);
        initialised = host.init();
        tessora::test::changeDeviceRate(host, 48000);
    }
    ~Callback() { host.deInit(); }

    void map(unsigned engine, std::int32_t device, bool output)
    {
        (output ? HostInternals::outputMapping(host) : HostInternals::inputMapping(host))[engine] = device;
    }

    ProbeHost host;
    ProbeInstrument* instrument;
    bool initialised = false;
};

} // namespace

TEST(InterfaceQSAProcess, AMutedInterfaceSilencesTheEnabledDeviceChannelsOnly)
{
    Callback cb(0, 4);
    ASSERT_TRUE(cb.initialised);
    HostInternals::mapStraight(cb.host);
    DeviceBlocks device(cb.host, 0, 4, 256, DeviceBlocks::kMarker);
    device.outputBlock().setChannelOff(1, true);

    cb.host.doMute(true);
    EXPECT_FALSE(device.process(256));
    for (unsigned c : {0u, 2u, 3u}) {
        EXPECT_EQ(device.out[c][0], 0.0f) << c;
        EXPECT_EQ(device.out[c][255], 0.0f) << c;
        EXPECT_TRUE(device.outputBlock().isConstant(c)) << c;
    }
    EXPECT_EQ(device.out[1][0], DeviceBlocks::kMarker) << "a disabled channel is left as it is";
    EXPECT_FALSE(device.outputBlock().isConstant(1));
    EXPECT_EQ(cb.instrument->blockCount, 0u);

    cb.host.doMute(false);
    EXPECT_TRUE(device.process(256));
    EXPECT_EQ(device.out[0][100], Callback::kValue);
    EXPECT_FALSE(device.outputBlock().isConstant(0)) << "a mapped channel is rendered, not constant";
    EXPECT_EQ(device.out[1][0], 0.0f) << "a disabled device channel is cleared after processing";
    EXPECT_EQ(cb.instrument->frames.back(), 256u) << "the block's length is the device block's";

    ProbeHost bare(0, 2);
    DeviceBlocks idle(bare, 0, 2, 64, DeviceBlocks::kMarker);
    EXPECT_FALSE(idle.process(64)) << "an interface that was never initialised renders silence";
    EXPECT_EQ(idle.out[0][0], 0.0f);
}

TEST(InterfaceQSAProcess, EngineChannelsReachTheDeviceChannelsTheyAreMappedTo)
{
    Callback cb(2, 4);
    ASSERT_TRUE(cb.initialised);
    cb.map(0, 5, true); // beyond the device block's 4 channels: not bound
    cb.map(1, 2, true);
    cb.map(2, 3, true);
    cb.map(3, -1, true);
    cb.map(0, -1, false);
    cb.map(1, 1, false); // engine input 1 reads device input 1
    DeviceBlocks device(cb.host, 2, 4, 128, DeviceBlocks::kMarker);
    std::fill(device.in[0].begin(), device.in[0].end(), 0.125f);
    std::fill(device.in[1].begin(), device.in[1].end(), 0.25f);
    device.outputBlock().setChannelOff(1, true);

    ASSERT_TRUE(device.process(128));
    EXPECT_EQ(device.out[0][0], DeviceBlocks::kMarker) << "enabled and mapped to nothing: as handed over";
    EXPECT_EQ(device.out[1][0], 0.0f) << "disabled: cleared";
    EXPECT_EQ(device.out[2][127], Callback::kValue + 0.25f) << "engine output 1 with engine input 1 added";
    EXPECT_EQ(device.out[3][0], Callback::kValue) << "engine output 2";
    for (const auto& channel : device.out)
        EXPECT_NE(channel[0], Callback::kValue + 0.125f) << "no channel got device input 0";

    // Between blocks the engine's blocks hold no pointer into the device's buffers.
    const OV::AB::AudioBlockArray& engine = *cb.host.getHostOutputs();
    for (std::size_t b = 0; b < engine.size(); ++b)
        EXPECT_FALSE(engine[b]->hasChannelPointers()) << b;
}

TEST(InterfaceQSAProcess, EngineChannelsTheEngineLeavesOffAreSilenceNotTheDevicesLastBuffer)
{
    Callback cb(0, 4);
    ASSERT_TRUE(cb.initialised);
    HostInternals::mapStraight(cb.host);
    cb.host.muteOutputBusChannel(1, -1, true); // engine outputs 2 and 3
    DeviceBlocks device(cb.host, 0, 4, 64, DeviceBlocks::kMarker);
    ASSERT_TRUE(device.process(64));
    EXPECT_EQ(device.out[0][10], Callback::kValue);
    EXPECT_EQ(device.out[2][10], 0.0f);
    EXPECT_EQ(device.out[3][63], 0.0f);
}

// A muting caller that gets in between the callback's first look at the mute count and its
// lock (here: from inside the watchdog's question, which sits exactly there) must find the block
// silent: it may be changing a mapping the block would otherwise use.
TEST(InterfaceQSAProcess, TheMuteCountIsCheckedAgainOnceTheLockIsHeld)
{
    Callback cb(0, 2);
    ASSERT_TRUE(cb.initialised);
    HostInternals::mapStraight(cb.host);
    cb.instrument->muteOnOverload = false;
    cb.instrument->overloadHook = [&] {
        platform::RealtimeScopePause pause; // the test plays the main thread here
        cb.host.doMute(true);
    };
    cb.host.enableOverloadDetection(true, 0.0f); // every block counts as overloaded
    DeviceBlocks device(cb.host, 0, 2, 64, DeviceBlocks::kMarker);
    ASSERT_TRUE(device.process(64)) << "the first overloaded block is not asked about";
    EXPECT_EQ(cb.instrument->blockCount, 1u);

    EXPECT_FALSE(device.process(64));
    EXPECT_EQ(cb.instrument->overloads, 1);
    EXPECT_EQ(cb.instrument->blockCount, 1u) << "the instrument did not run";
    EXPECT_EQ(device.out[0][0], 0.0f);
    EXPECT_EQ(cb.host.getMuteCount(), 1u);
}

// Overload detection on and the smoothed load held at 85 or more: the instrument is asked on the
// second such block, then once per second of audio frames; a block below the threshold resets
// the count of blocks in a row, not the countdown. Declining reports change nothing else.
TEST(InterfaceQSAProcess, OverloadIsReportedOnTheSecondBlockThenOncePerSecondOfFrames)
{
    Callback cb(0, 2);
    ASSERT_TRUE(cb.initialised);
    HostInternals::mapStraight(cb.host);
    cb.instrument->muteOnOverload = false;
    std::vector<int> askedAt;
    int block = 0;
    cb.instrument->overloadHook = [&] {
        platform::RealtimeScopePause pause;
        askedAt.push_back(block);
    };
    askedAt.reserve(16);
    cb.host.enableOverloadDetection(true, 85.0f);
    const auto second = static_cast<std::uint64_t>(OV::GP::Timer::getTicksPerSec());
    constexpr std::uint32_t kFrames = 512; // 48000 frames a second: 93.75 blocks
    DeviceBlocks device(cb.host, 0, 2, kFrames);
    for (block = 0; block < 200; ++block) {
        // Hold the load up against the blocks' own (tiny) measurements, except for one dip.
        const int rounds = block == 120 ? 0 : 8;
        for (int i = 0; i < rounds; ++i)
            cb.host.measureLoad(second, 48000);
        if (block == 120)
            for (int i = 0; i < 20; ++i)
                cb.host.measureLoad(1, 48000);
        ASSERT_TRUE(device.process(kFrames)) << "declined reports keep every block running, block " << block;
    }
    // Blocks 1, 95 (94 x 512 >= 48000 after the report), then 191 rather than 189: the dip at
    // 120 restarts the blocks in a row (121 counts as the first again) but the countdown runs on
    // from where it was.
    EXPECT_EQ(askedAt, (std::vector<int>{1, 95, 191}));
    EXPECT_EQ(cb.host.getMuteCount(), 0u);
}

// A block that finds the processing lock held (a configuration change in progress, or a clock
// being put in place) is silent and leaves the MIDI queues alone: the MIDI sent meanwhile is
// placed in a later block. The device thread never waits for the lock.
TEST(InterfaceQSAProcess, ABusyLockGivesASilentBlockAndKeepsTheMidiForTheNextOne)
{
    Callback cb(0, 2);
    ASSERT_TRUE(cb.initialised);
    HostInternals::mapStraight(cb.host);
    DeviceBlocks device(cb.host, 0, 2, 64, DeviceBlocks::kMarker);
    tessora::test::LoopbackMidiDriver driver(cb.host);
    tessora::test::LoopbackMidiDevice input(driver, OV::QSA::MidiDevice::kInput, 1, "in", "In");
    OV::AB::MidiEvent note;
    note.word = OV::AB::Event::midiWord(0x90, 60, 100);
    note.hostTime = 0;

    cb.host.processingLock().lock();
    cb.host.onProcessMidi(input, note);
    bool processed = true;
    std::thread audio([&] { processed = device.process(64); });
    audio.join();
    cb.host.processingLock().unlock();
    EXPECT_FALSE(processed);
    EXPECT_EQ(device.out[0][0], 0.0f);
    EXPECT_EQ(cb.instrument->blockCount, 0u);

    ASSERT_TRUE(device.process(64));
    ASSERT_EQ(cb.instrument->events.size(), 1u);
    EXPECT_EQ(cb.instrument->events[0].word, note.word);
    EXPECT_EQ(cb.instrument->events[0].frame, 0u);
    EXPECT_EQ(device.out[0][0], Callback::kValue);

    // A clock put in place from another thread waits for the block in progress.
    std::atomic<bool> injected{false};
    auto other = std::make_shared<OV::AB::MasterClockMidi>(&cb.host, 100.0f);
    cb.host.processingLock().lock(); // stands for a block in progress
    std::thread inject([&] {
        cb.host.injectMasterClock(other);
        injected.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(injected.load()) << "waits for the block";
    cb.host.processingLock().unlock();
    inject.join();
    EXPECT_EQ(cb.host.getMasterClock(), other);
}

// A clock left in the pending slot becomes current at the next block, taking over the state
// of the clock it replaces, and is the instrument's transport from then on.
TEST(InterfaceQSAProcess, APendingClockTakesOverAtTheNextBlock)
{
    Callback cb(0, 2);
    ASSERT_TRUE(cb.initialised);
    HostInternals::mapStraight(cb.host);
    DeviceBlocks device(cb.host, 0, 2, 64);
    OV::AB::MasterClock& midi = *cb.host.getMasterClock();
    midi.setTempo(97.0f);
    midi.doStart();
    ASSERT_TRUE(device.process(64));
    auto next = std::make_shared<OV::AB::MasterClockMidi>(&cb.host, 120.0f);
    {
        std::lock_guard<platform::RecursiveMutex> guard(cb.host.processingLock());
        cb.host.m_pPendingClock = next;
    }
    ASSERT_TRUE(device.process(64));
    EXPECT_EQ(cb.host.getMasterClock(), next);
    EXPECT_EQ(cb.host.getTransport(), next);
    EXPECT_EQ(next->getTempo(), 97.0f);
    EXPECT_TRUE(next->isRunning());
    EXPECT_GT(next->getEndPosition().beats, 0.0) << "it ran on from where the other one was";
    EXPECT_EQ(cb.host.getMidiClock().get(), &midi);
}

TEST(InterfaceQSAProcess, RateAndBufferChangesReachTheEngineAndTheHandlers)
{
    platform::MainQueue::instance().markCurrentThreadAsMain();
    Callback cb(0, 2);
    ASSERT_TRUE(cb.initialised);
    platform::MainQueue::instance().drain(); // what the drivers announced at init
    struct Handler : OV::UIA::EventTarget {
        bool onEvent(std::uint32_t id, void*) override
        {
            seen.push_back(id);
            return true;
        }
        std::vector<std::uint32_t> seen;
    } handler;
    cb.host.registerNotificationHandler(&handler);
    DeviceBlocks device(cb.host, 0, 2, 64);

    cb.host.onSampleRateChanged(device.device(), 96000);
    EXPECT_EQ(cb.host.getDeviceSampleRate(), 96000u);
    EXPECT_EQ(cb.instrument->instrumentRate, 96000u);
    cb.host.onBufferSizeChanged(device.device(), 128);
    cb.host.onAudioDeviceChanged(device.device());
    EXPECT_TRUE(handler.seen.empty()) << "delivered on the main thread, not at once";
    platform::MainQueue::instance().drain();
    EXPECT_EQ(handler.seen, (std::vector<std::uint32_t>(3, OV::AB::InterfaceQSA::kNotifyAudioDeviceChanged)));
    cb.host.unregisterNotificationHandler(&handler);

    ASSERT_TRUE(device.process(64)) << "the next block runs at the new rate";
    EXPECT_EQ(cb.instrument->frames.back(), 64u);
}

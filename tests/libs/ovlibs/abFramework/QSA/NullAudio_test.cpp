// The Null audio driver and device on a real render thread: properties, real-time pacing,
// freewheeling, the output tap and unplugging the device in use.

#include "abFramework/QSA/NullAudio.h"

#include "../QSAHostFixture.h"
#include "Polling.h"
#include "QuietAudioEngine.h"

#include "abFramework/AudioBlock.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using OV::QSA::AudioDevice;
using OV::QSA::NullAudioDevice;
using OV::QSA::NullAudioDriver;

// An engine that renders a constant into every output and, like the host interface, stops and
// closes the device it uses when that device is withdrawn and restarts it when a device of the
// same name returns.
class UsingEngine : public tessora::test::QuietAudioEngine {
public:
    // 0.25 is exact in binary floating point, so the tap's samples can be compared for equality.
    static constexpr float kLevel = 0.25f;

    UsingEngine() : QuietAudioEngine(2, 2) {}

    // Runs on the render thread. What it finds goes into atomics, which the test thread reads and
    // checks later.
    void onProcessAudio(AudioDevice& device, const OV::AB::AudioBlock& input, std::uint64_t inputTime,
                        OV::AB::AudioBlock& output, std::uint64_t outputTime) override
    {
        if (!platform::inRealtimeScope())
            outsideScope.fetch_add(1, std::memory_order_relaxed);
        for (unsigned c = 0; c < input.getNumChannels(); ++c)
            for (unsigned f = 0; f < input.getFrames(); ++f)
                if (input.getChannel(c)[f] != 0.0f)
                    loudInput.store(true, std::memory_order_relaxed);
        for (unsigned c = 0; c < output.getNumChannels(); ++c)
            for (unsigned f = 0; f < output.getFrames(); ++f)
                output.getChannel(c)[f] = kLevel;
        // Equal times are accepted. Only an output time that lies before the input time is
        // counted.
        if (outputTime < inputTime)
            badTimes.fetch_add(1, std::memory_order_relaxed);
        lastDevice.store(&device, std::memory_order_relaxed);
        callbacks.fetch_add(1, std::memory_order_relaxed);
    }
    void onAudioDeviceAdded(AudioDevice& device) override
    {
        added.push_back(device.getName());
        // The tests run left to right, so a device is opened only when nothing is in use and its
        // name matches. Until startUsing has set usedName, a device named "Null" is just recorded,
        // which is what happens during the fixture's init.
        if (inUse == nullptr && device.getName() == usedName && device.open())
            startUsing(device);
    }
    void onAudioDeviceRemoved(AudioDevice& device) override
    {
        removed.push_back(device.getName());
        // Withdrawing a device that is not in use is recorded and has no other effect.
        if (&device != inUse)
            return;
        // usedName is kept on purpose: it is what onAudioDeviceAdded compares when a device of
        // that name returns.
        inUse = nullptr;
        // Stops before closing, and asks first, so a device that was already stopped or closed can
        // be withdrawn too.
        if (device.isRunning())
            device.stop();
        if (device.isOpen())
            device.close();
    }

    // Expects a device that is already open. It stores the pointer and the name before starting,
    // so a later removal or return can be matched to it.
    void startUsing(AudioDevice& device)
    {
        inUse = &device;
        usedName = device.getName();
        device.start();
    }

    std::atomic<unsigned> callbacks{0};
    std::atomic<unsigned> outsideScope{0};
    std::atomic<unsigned> badTimes{0};
    std::atomic<bool> loudInput{false};
    std::atomic<AudioDevice*> lastDevice{nullptr};
    // Plain members, unlike the atomics above: the render callback never touches them, only the
    // add and remove callbacks, startUsing and the tests do.
    std::vector<std::string> added;
    std::vector<std::string> removed;
    AudioDevice* inUse = nullptr;
    std::string usedName;
};

// Copies every output block's first samples and counts the blocks.
class RecordingTap : public NullAudioDevice::OutputTap {
public:
    void onOutputBlock(const float* const* channels, unsigned numChannels, unsigned frames, std::uint64_t) noexcept override
    {
        // frames > 0 also protects the index below: frames is unsigned, so frames - 1 would wrap
        // round for an empty block.
        if (numChannels == 2 && frames > 0 && channels[0] != nullptr && channels[1] != nullptr) {
            // Left comes from the block's last frame and right from its first, so the two together
            // cover both ends. With 512 frames these are channels[0][511] and channels[1][0].
            left.store(channels[0][frames - 1], std::memory_order_relaxed);
            right.store(channels[1][0], std::memory_order_relaxed);
        }
        // Updated for every block, even one whose channels were not sampled, so blocks can be
        // compared with the engine's callback count.
        lastFrames.store(frames, std::memory_order_relaxed);
        blocks.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<float> left{0.0f};
    std::atomic<float> right{0.0f};
    std::atomic<unsigned> lastFrames{0};
    std::atomic<unsigned> blocks{0};
};

using tessora::test::pumpUntil;
using tessora::test::waitFor;

class NullAudioTest : public ::testing::Test {
protected:
    NullAudioTest() : driver(engine) {}
    void SetUp() override
    {
        ASSERT_TRUE(driver.init());
        device = driver.getDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override { driver.deInit(); }

    // The driver is constructed with the engine, so the engine has to be declared first and is
    // destroyed last.
    UsingEngine engine;
    NullAudioDriver driver;
    // Belongs to the driver and is fetched once in SetUp. After an unplug it points to a deleted
    // device, so ask the driver again instead.
    NullAudioDevice* device = nullptr;
};

TEST_F(NullAudioTest, OffersTwoByTwoChannelsFourRatesAndSelectableBuffers)
{
    EXPECT_EQ(driver.getName(), "Null");
    ASSERT_EQ(engine.added, std::vector<std::string>{"Null"});
    unsigned count = 7;
    EXPECT_FALSE(device->getNumOutputs(count)); // closed
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(device->open());
    EXPECT_FALSE(device->open());
    ASSERT_TRUE(device->getNumOutputs(count));
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(device->getNumInputs(count));
    EXPECT_EQ(count, 2u);
    std::vector<unsigned> rates;
    ASSERT_TRUE(device->getSampleRateList(rates));
    EXPECT_EQ(rates, (std::vector<unsigned>{44100, 48000, 88200, 96000}));
    unsigned minimum = 0, maximum = 0;
    ASSERT_TRUE(device->getSelectableBufferSizeRange(minimum, maximum));
    EXPECT_EQ(minimum, 32u);
    EXPECT_EQ(maximum, 2048u);

    struct Case {
        unsigned frames;
        bool accepted;
    };
    // 31 and 2049 lie just outside the range, 32 and 2048 on its limits. 256 comes last so that
    // the size read back below is known.
    for (Case c : {Case{31, false}, Case{32, true}, Case{2048, true}, Case{2049, false}, Case{256, true}}) {
        unsigned frames = c.frames;
        EXPECT_EQ(device->setBufferSize(frames), c.accepted) << c.frames;
    }
    unsigned frames = 0;
    ASSERT_TRUE(device->getBufferSize(frames));
    EXPECT_EQ(frames, 256u);
    EXPECT_FALSE(device->setSampleRate(22050));
    EXPECT_TRUE(device->setSampleRate(96000));

    ASSERT_TRUE(device->start());
    EXPECT_FALSE(device->setSampleRate(44100)); // only while stopped
    // 512 lies within the range, so this refusal can only come from the device running.
    frames = 512;
    EXPECT_FALSE(device->setBufferSize(frames));
    std::string name;
    // Channels count from zero, so index 1 is the right one.
    ASSERT_TRUE(device->getOutputChannelName(1, name));
    EXPECT_EQ(name, "Null R");
    device->stop();
    device->close();
    EXPECT_FALSE(device->isOpen());
}

TEST_F(NullAudioTest, PacesBlocksInRealTimeAndFeedsTheTap)
{
    // Lives on the stack, so the device has to be stopped before the test returns. The render
    // thread calls the tap for as long as it runs.
    RecordingTap tap;
    ASSERT_TRUE(device->open());
    unsigned frames = 512;
    ASSERT_TRUE(device->setBufferSize(frames));
    ASSERT_TRUE(device->setSampleRate(48000));
    ASSERT_TRUE(device->setOutputTap(&tap));
    ASSERT_TRUE(device->start());
    EXPECT_FALSE(device->setOutputTap(nullptr)); // not while running

    // 48000 / 512 = 93.75 blocks a second; measured over about two seconds of the real pacing.
    ASSERT_TRUE(waitFor([&] { return device->getBlockCount() >= 2; }));
    // Two blocks have already been rendered, which keeps the start-up time out of the measurement.
    // The clock is read before the count here and after it at the end, so the time span encloses
    // the counted blocks.
    const std::uint64_t t0 = platform::Clock::nowNanoseconds();
    const std::uint64_t n0 = device->getBlockCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const std::uint64_t n1 = device->getBlockCount();
    const std::uint64_t t1 = platform::Clock::nowNanoseconds();
    device->stop();

    // 93.75 blocks a second over 2 s is 187.5, so 187 or 188 whole blocks fall in the span, or
    // 93.5 to 94.0 a second. The sleep lasts at least 2 s, which keeps 188 blocks from exceeding
    // the upper limit.
    const double perSecond = static_cast<double>(n1 - n0) * 1e9 / static_cast<double>(t1 - t0);
    EXPECT_GE(perSecond, 93.0);
    EXPECT_LE(perSecond, 94.0);
    EXPECT_EQ(tap.lastFrames.load(), 512u);
    EXPECT_EQ(tap.left.load(), UsingEngine::kLevel);
    EXPECT_EQ(tap.right.load(), UsingEngine::kLevel);
    // The counts are compared only after the stop. While rendering goes on, a block could fall
    // between the two loads.
    EXPECT_EQ(tap.blocks.load(), engine.callbacks.load());
    EXPECT_EQ(engine.outsideScope.load(), 0u);
    EXPECT_EQ(engine.badTimes.load(), 0u);
    EXPECT_FALSE(engine.loudInput.load()); // inputs are silent
    device->close();
}

TEST_F(NullAudioTest, FreewheelRendersFasterThanRealTime)
{
    ASSERT_TRUE(device->open());
    unsigned frames = 64;
    ASSERT_TRUE(device->setBufferSize(frames));
    driver.setFreewheel(true);
    const std::uint64_t t0 = platform::Clock::nowNanoseconds();
    ASSERT_TRUE(device->start());
    // 48000 frames (one second of audio) in well under a second of wall time.
    ASSERT_TRUE(waitFor([&] { return device->getBlockCount() >= 750; }, std::chrono::milliseconds(2000)));
    // 750 blocks of 64 frames make the 48000 frames. The wait allows 2 s but the limit below is
    // half a second, so a device running at real-time pace gets through the wait and fails there.
    const std::uint64_t elapsed = platform::Clock::nowNanoseconds() - t0;
    device->stop();
    driver.setFreewheel(false);
    EXPECT_LT(elapsed, platform::Clock::kNanosPerSecond / 2);
    device->close();
}

TEST_F(NullAudioTest, UnplugWhileInUseStopsItAndReplugRestartsANewDevice)
{
    ASSERT_TRUE(device->open());
    // Makes the engine the user of the device. Without it, inUse would stay null and the removal
    // callback would leave the device running.
    engine.startUsing(*device);
    ASSERT_TRUE(device->isRunning());
    ASSERT_TRUE(waitFor([&] { return engine.callbacks.load() >= 3; }));

    driver.setPlugged(false); // carried out on the main thread
    // The unplug is only queued by setPlugged, so the queue has to be pumped before its effects
    // can be checked.
    ASSERT_TRUE(pumpUntil([&] { return engine.removed.size() == 1; }));
    EXPECT_EQ(engine.removed, std::vector<std::string>{"Null"});
    EXPECT_EQ(engine.inUse, nullptr);
    EXPECT_EQ(driver.getDevice(), nullptr);
    EXPECT_EQ(driver.size(), 0u);
    // Taken once the removal is complete. A render thread that was still alive would raise the
    // count during the sleep that follows.
    const unsigned afterUnplug = engine.callbacks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(engine.callbacks.load(), afterUnplug); // the deleted device no longer calls back

    driver.setPlugged(true);
    // Two, because the first entry dates from init in SetUp.
    ASSERT_TRUE(pumpUntil([&] { return engine.added.size() == 2; }));
    NullAudioDevice* second = driver.getDevice();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getName(), "Null");
    EXPECT_EQ(engine.inUse, second);
    EXPECT_TRUE(second->isRunning());
    ASSERT_TRUE(waitFor([&] { return engine.callbacks.load() >= afterUnplug + 3; }));
    // Compared with the pointer fetched after the replug. The old pointer is no use for telling
    // the devices apart, as a new object may get the same address.
    EXPECT_EQ(engine.lastDevice.load(), second);
    EXPECT_NE(second->getHandle(), 0u);
    second->stop();
    second->close();
}

TEST(NullAudioDriver, AnUnpluggedDriverRegistersNothingAtInit)
{
    UsingEngine engine;
    NullAudioDriver driver(engine);
    driver.setPlugged(false);
    ASSERT_TRUE(driver.init());
    EXPECT_EQ(driver.size(), 0u);
    EXPECT_TRUE(engine.added.empty());
    // Runs whatever setPlugged may have queued before init, so the second size check also covers
    // work that arrives late.
    pumpUntil([] { return platform::MainQueue::instance().pending() == 0; });
    EXPECT_EQ(driver.size(), 0u);
    driver.deInit();
}

// The device in use by a running host interface, unplugged and plugged back.
class NullUnderHost : public qsatest::QSAHostTest {
protected:
    // Finds the driver by type among those the host has created. Returns null if there is none.
    NullAudioDriver* nullDriver()
    {
        for (OV::QSA::BaseDriver* driver : host->getAudioDrivers())
            if (auto* null = dynamic_cast<NullAudioDriver*>(driver))
                return null;
        return nullptr;
    }
    // Returns 0 unless exactly one device is listed and it is named "Null". The test reads 0 as
    // "not there", as it expects after the unplug.
    OV::AB::InterfaceQSA::DeviceID nullID()
    {
        std::map<OV::AB::InterfaceQSA::DeviceID, std::string> devices;
        host->audioDeviceGetIDList(devices, "Null");
        return devices.size() == 1 && devices.begin()->second == "Null" ? devices.begin()->first : 0;
    }
};

TEST_F(NullUnderHost, UnpluggingTheDeviceInUseCrashesNothingAndReplugRestartsIt)
{
    makeHost(0, 2);
    NullAudioDriver* driver = nullDriver();
    ASSERT_NE(driver, nullptr);
    const auto firstID = nullID();
    ASSERT_NE(firstID, 0u);
    ASSERT_TRUE(host->audioDeviceSelectByID(firstID, true));
    // Good only until the unplug below. After that the driver and the host's wrapper are asked
    // again.
    NullAudioDevice* first = driver->getDevice();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->isRunning());
    ASSERT_TRUE(waitFor([&] { return first->getBlockCount() >= 5; }));

    driver->setPlugged(false);
    ASSERT_TRUE(pumpUntil([&] { return host->audioDevice().getAudioDevice() == nullptr; }));
    EXPECT_EQ(driver->getDevice(), nullptr);
    EXPECT_EQ(nullID(), 0u);

    driver->setPlugged(true);
    // Waits for the host's wrapper and not for the driver, because the host has to pick up the new
    // device by itself.
    ASSERT_TRUE(pumpUntil([&] { return host->audioDevice().getAudioDevice() != nullptr; }));
    NullAudioDevice* second = driver->getDevice();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(host->audioDevice().getAudioDevice(), second);
    EXPECT_TRUE(second->isRunning());
    ASSERT_TRUE(waitFor([&] { return second->getBlockCount() >= 5; }));
    const auto secondID = nullID();
    EXPECT_NE(secondID, 0u);
    // The returned device gets a new ID, so an ID kept from before the unplug no longer names it.
    EXPECT_NE(secondID, firstID);
}

} // namespace

// The aggregated device over sub-devices of a test device class, each with an I/O thread of its
// own (stepped one block at a time, or free-running against each other), and the ALSA driver
// combining a card's PCM devices into one aggregated device over PCMs of a test .asoundrc.

#include "TestAudioDevice.h"

#include "abFramework/AudioBlock.h"
#include "abFramework/QSA/AggregatedDevice.h"
#include "abFramework/QSA/AlsaAudio.h"
#include "platform/AlsaPcm.h"
#include "platform/RealtimeScope.h"

#include "Polling.h"
#include "QuietAudioEngine.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using OV::QSA::AggregatedDevice;
using OV::QSA::AggregatedDeviceOS;
using OV::QSA::AggregationClient;
using OV::QSA::AlsaAudioDevice;
using OV::QSA::AlsaAudioDriver;
using OV::QSA::AudioDevice;
using OV::QSA::BaseDriver;
using OV::QSA::Test::TestAudioDevice;
using OV::QSA::Test::TestAudioDeviceConfig;
using OV::QSA::Test::TestAudioDriver;
using platform::AlsaPcm;

// A test device with an I/O thread of its own between start and stop (stop joins it). The
// thread runs blocks on request: one at a time (step, which waits for it) or a batch back to
// back (runFree, then waitIdle).
class ThreadedDevice : public TestAudioDevice {
public:
    ThreadedDevice(BaseDriver& driver, int handle) : TestAudioDevice(driver, handle, TestAudioDeviceConfig{}) {}
    ~ThreadedDevice() override { endThread(); }

    // Runs on the main thread inside the device's own buffer rebuild.
    std::function<void()> onRebuild;
    std::atomic<unsigned> slaveCalls{0};

    void step(std::uint64_t inputTime, std::uint64_t outputTime)
    {
        request(1, inputTime, outputTime);
        waitIdle();
    }
    // Blocks k = 0 .. count-1 with input time inputTime + 10 k, output time outputTime + 10 k.
    void runFree(unsigned count, std::uint64_t inputTime = 1000, std::uint64_t outputTime = 6000)
    {
        request(count, inputTime, outputTime);
    }
    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_pending == 0; });
    }

    bool start() override
    {
        if (!TestAudioDevice::start())
            return false;
        m_quit.store(false);
        m_thread = std::thread([this] { loop(); });
        return true;
    }
    void stop() override
    {
        endThread();
        TestAudioDevice::stop();
    }
    bool createProcessBuffer() override
    {
        if (onRebuild)
            onRebuild();
        return TestAudioDevice::createProcessBuffer();
    }
    void onSlaveProcessAudio() override { slaveCalls.fetch_add(1, std::memory_order_relaxed); }

private:
    void request(unsigned count, std::uint64_t inputTime, std::uint64_t outputTime)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = count;
        m_inputTime = inputTime;
        m_outputTime = outputTime;
        m_cv.notify_all();
    }
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [&] { return m_quit.load() || m_pending > 0; });
            if (m_quit.load())
                return;
            const unsigned count = m_pending;
            const std::uint64_t in = m_inputTime;
            const std::uint64_t out = m_outputTime;
            lock.unlock();
            for (unsigned k = 0; k < count && !m_quit.load(std::memory_order_relaxed); ++k)
                runBlock(in + 10u * k, out + 10u * k);
            lock.lock();
            m_pending = 0;
            m_cv.notify_all();
        }
    }
    void endThread()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit.store(true);
            m_cv.notify_all();
        }
        m_thread.join();
        m_pending = 0;
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_quit{false};
    unsigned m_pending = 0;
    std::uint64_t m_inputTime = 0;
    std::uint64_t m_outputTime = 0;
};

using Client = AggregationClient<ThreadedDevice>;

// Records the cycles; fills every output channel c with c + 1.
class CycleEngine : public tessora::test::QuietAudioEngine {
public:
    std::atomic<unsigned> cycles{0};
    std::atomic<std::uint64_t> lastInputTime{0};
    std::atomic<std::uint64_t> lastOutputTime{0};
    std::atomic<AudioDevice*> lastDevice{nullptr};
    std::atomic<unsigned> lastFrames{0};
    std::atomic<unsigned> overlaps{0};
    std::atomic<unsigned> outsideScope{0};
    std::vector<unsigned> rateChanges; // main thread
    std::vector<std::string> added;
    std::vector<std::string> removed;

    void onProcessAudio(AudioDevice& device, const OV::AB::AudioBlock&, std::uint64_t inputTime,
                        OV::AB::AudioBlock& output, std::uint64_t outputTime) override
    {
        if (m_inside.fetch_add(1) != 0)
            overlaps.fetch_add(1);
        if (!platform::inRealtimeScope())
            outsideScope.fetch_add(1);
        for (unsigned c = 0; c < output.getNumChannels(); ++c)
            if (float* samples = output.getChannel(c))
                std::fill(samples, samples + output.getFrames(), static_cast<float>(c + 1));
        lastInputTime.store(inputTime);
        lastOutputTime.store(outputTime);
        lastDevice.store(&device);
        lastFrames.store(output.getFrames());
        cycles.fetch_add(1);
        m_inside.fetch_sub(1);
    }
    void onSampleRateChanged(AudioDevice&, unsigned rate) override { rateChanges.push_back(rate); }
    void onAudioDeviceAdded(AudioDevice& device) override { added.push_back(device.getName()); }
    void onAudioDeviceRemoved(AudioDevice& device) override { removed.push_back(device.getName()); }

private:
    std::atomic<int> m_inside{0};
};

TestAudioDeviceConfig config(std::string name, unsigned outputs, unsigned inputs)
{
    TestAudioDeviceConfig c;
    c.name = std::move(name);
    c.outputs = outputs;
    c.inputs = inputs;
    return c;
}

class AggregatedDeviceTest : public ::testing::Test {
protected:
    // The device over sub-devices with these configurations, given in channel order (the map
    // orders the sub-devices by address; the configurations are handed out in that order).
    void build(std::vector<TestAudioDeviceConfig> configs, std::string name = {}, bool determineName = false)
    {
        device = std::make_unique<AggregatedDeviceOS<int>>(driver, std::move(name), determineName);
        subs.clear();
        for (std::size_t i = 0; i < configs.size(); ++i)
            subs.push_back(new Client(driver, *device, static_cast<int>(i + 1)));
        std::sort(subs.begin(), subs.end(),
                  [](Client* a, Client* b) { return static_cast<AudioDevice*>(a) < static_cast<AudioDevice*>(b); });
        for (std::size_t i = 0; i < configs.size(); ++i) {
            subs[i]->config = configs[i];
            device->registerSubDevice(subs[i]);
        }
        ASSERT_EQ(device->getSubDevices(), std::vector<AudioDevice*>(subs.begin(), subs.end()));
    }
    void activateOutputs(std::initializer_list<unsigned> channels)
    {
        for (unsigned c : channels)
            ASSERT_TRUE(device->setOutputChannelActive(c, true)) << c;
    }

    CycleEngine engine;
    TestAudioDriver driver{engine};
    std::unique_ptr<AggregatedDeviceOS<int>> device;
    std::vector<Client*> subs; // owned by the device
};

// ---- naming ----

TEST_F(AggregatedDeviceTest, NamesComeFromTheCommonNameOrTheFirstSubDevice)
{
    struct Case {
        const char* what;
        std::string name;
        bool determine;
        std::string first, second; // two outputs, two inputs
        std::string expected;
        std::vector<std::string> outputs, inputs;
    };
    const std::vector<Case> cases{
        {"built-in", "Built-in", true, "Built-in Output", "Built-in Microphone", "Built-in",
         {"Output L", "Output R"}, {"Microphone L", "Microphone R"}},
        {"first member", "", false, "Desk Out", "Desk Mic", "Desk Out", {"Desk Out L", "Desk Out R"},
         {"Desk Mic L", "Desk Mic R"}},
        {"no common name", "Built-in", true, "Alpha Out", "Beta In", "Built-in", {"Alpha Out L", "Alpha Out R"},
         {"Beta In L", "Beta In R"}},
    };
    for (const Case& c : cases) {
        build({config(c.first, 2, 0), config(c.second, 0, 2)}, c.name, c.determine);
        std::string name;
        EXPECT_FALSE(device->getOutputChannelName(0, name)) << c.what << ": closed";
        ASSERT_TRUE(device->open()) << c.what;
        EXPECT_EQ(device->getName(), c.expected) << c.what;
        for (unsigned ch = 0; ch < 2; ++ch) {
            ASSERT_TRUE(device->getOutputChannelName(ch, name));
            EXPECT_EQ(name, c.outputs[ch]) << c.what;
            ASSERT_TRUE(device->getInputChannelName(ch, name));
            EXPECT_EQ(name, c.inputs[ch]) << c.what;
        }
        device->close();
    }
}

// ---- channels ----

TEST_F(AggregatedDeviceTest, CountsAreSummedCappedAt512AndFailWithAnySubDevice)
{
    struct Case {
        std::vector<unsigned> outputs;
        bool secondFailsOpen;
        unsigned expected;
        bool ok;
    };
    const std::vector<Case> cases{
        {{2, 4}, false, 6, true},
        {{400, 300}, false, 512, true},
        {{2, 2}, true, 0, false}, // open through the first, but the second cannot count
    };
    for (const Case& c : cases) {
        std::vector<TestAudioDeviceConfig> configs;
        for (unsigned n : c.outputs)
            configs.push_back(config("Dev", n, n));
        configs.back().failOpen = c.secondFailsOpen;
        build(configs);
        ASSERT_TRUE(device->open());
        unsigned count = 99;
        EXPECT_EQ(device->getNumOutputs(count), c.ok) << c.outputs[0] << "+" << c.outputs[1];
        EXPECT_EQ(count, c.expected);
        EXPECT_EQ(device->getNumInputs(count), c.ok);
        EXPECT_EQ(count, c.expected);
    }
}

TEST_F(AggregatedDeviceTest, ChannelsLieSideBySideAndTheBlocksPointAtTheSubDevicesArrays)
{
    build({config("First", 2, 0), config("Second", 4, 0)});
    ASSERT_TRUE(device->open());
    // Aggregated output 3 is the second sub-device's output 1.
    ASSERT_TRUE(device->setOutputChannelActive(3, true));
    bool active = false;
    ASSERT_TRUE(subs[1]->getOutputChannelActive(1, active));
    EXPECT_TRUE(active);
    for (unsigned c = 0; c < 2; ++c)
        EXPECT_FALSE(subs[0]->getOutputChannelActive(c, active) && active) << c;
    std::string name;
    ASSERT_TRUE(device->getOutputChannelName(3, name));
    EXPECT_EQ(name, "Second Out 1");
    EXPECT_FALSE(device->setOutputChannelActive(6, true)) << "beyond every sub-device";

    ASSERT_TRUE(device->start());
    EXPECT_FALSE(subs[0]->isRunning()) << "no active channel: stays stopped";
    ASSERT_TRUE(subs[1]->isRunning());
    const OV::AB::AudioBlock& out = device->getOutputBlock();
    ASSERT_EQ(out.getNumChannels(), 6u);
    EXPECT_EQ(out.getFrames(), 512u);
    EXPECT_EQ(out.getChannel(3), subs[1]->getOutputBuffers()[1]);
    EXPECT_EQ(out.getChannel(2), subs[1]->getOutputBuffers()[0]);
    EXPECT_EQ(out.getChannel(0), nullptr) << "the first sub-device never built its arrays";
    device->stop();
    EXPECT_FALSE(subs[1]->isRunning());

    // Beyond 512 channels there is no place: the last aggregated channel is the second's 111th.
    build({config("Wide", 400, 0), config("Wider", 300, 0)});
    ASSERT_TRUE(device->open());
    activateOutputs({0, 400}); // builds both sub-devices' arrays; their channels 32 and up are active
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(subs[0]->isRunning() && subs[1]->isRunning());
    ASSERT_EQ(device->getOutputBlock().getNumChannels(), 512u);
    EXPECT_EQ(device->getOutputBlock().getChannel(511), subs[1]->getOutputBuffers()[111]);
    EXPECT_EQ(device->getOutputBlock().getChannel(399), subs[0]->getOutputBuffers()[399]);
    device->stop();
}

// ---- rates, buffer sizes, latency ----

TEST_F(AggregatedDeviceTest, BufferSizeRangeIsWhatEverySubDeviceTakes)
{
    struct Range {
        unsigned low, high;
        bool answers;
    };
    struct Case {
        std::vector<Range> ranges;
        unsigned low, high;
        bool ok;
    };
    const std::vector<Case> cases{
        {{{32, 2048, true}, {64, 1024, true}}, 64, 1024, true},
        {{{32, 2048, true}, {64, 1024, true}, {16, 128, false}}, 64, 1024, false},
    };
    for (const Case& c : cases) {
        std::vector<TestAudioDeviceConfig> configs;
        for (const Range& r : c.ranges) {
            TestAudioDeviceConfig d = config("Dev", 2, 0);
            d.minBufferSize = r.low;
            d.maxBufferSize = r.high;
            d.bufferSize = r.low;
            d.selectableBufferSize = r.answers;
            configs.push_back(d);
        }
        build(configs);
        unsigned low = 1, high = 1;
        EXPECT_FALSE(device->getSelectableBufferSizeRange(low, high)) << "closed";
        EXPECT_EQ(low + high, 0u);
        ASSERT_TRUE(device->open());
        EXPECT_EQ(device->getSelectableBufferSizeRange(low, high), c.ok) << c.ranges.size();
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(device->hasSelectableBufferSize(), c.ok);
    }
}

TEST_F(AggregatedDeviceTest, RatesAndBufferSizesFollowTheMaster)
{
    TestAudioDeviceConfig a = config("A", 2, 0);
    a.rates = {44100, 48000};
    a.bufferSize = 256;
    a.inputLatency = 10;
    a.outputLatency = 20;
    TestAudioDeviceConfig b = config("B", 2, 2);
    b.bufferSize = 128;
    b.maxBufferSize = 256;
    b.rates = {44100, 48000, 96000};
    b.rate = 44100;
    b.inputLatency = 30;
    b.outputLatency = 5;
    build({a, b});

    unsigned value = 1;
    EXPECT_FALSE(device->getSampleRate(value));
    EXPECT_EQ(value, 48000u);
    EXPECT_FALSE(device->getBufferSize(value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(device->setSampleRate(44100));

    // open hands 512 frames around; before any master selection every sub-device is master, so
    // the last one's size wins (B cannot take 512 and keeps 128).
    ASSERT_TRUE(device->open());
    EXPECT_FALSE(device->open());
    ASSERT_TRUE(device->getBufferSize(value));
    EXPECT_EQ(value, 128u);
    EXPECT_EQ(subs[0]->config.bufferSize, 512u);
    unsigned in = 0, out = 0;
    ASSERT_TRUE(device->getLatency(in, out));
    EXPECT_EQ(in, 30u);
    EXPECT_EQ(out, 20u);

    // No active channel, no master: the first sub-device's rate counts.
    EXPECT_FALSE(device->setSampleRate(0));
    EXPECT_TRUE(device->setSampleRate(44100));
    EXPECT_FALSE(device->setSampleRate(96000)) << "A cannot, and A stands for the device";
    // With an active channel B becomes the master: its rate and list count.
    ASSERT_TRUE(device->setOutputChannelActive(2, true));
    EXPECT_TRUE(device->setSampleRate(96000));
    EXPECT_TRUE(subs[1]->isMaster());
    EXPECT_FALSE(subs[0]->isMaster());
    std::vector<unsigned> rates;
    ASSERT_TRUE(device->getSampleRateList(rates));
    EXPECT_EQ(rates, b.rates);
    unsigned frames = 256;
    EXPECT_TRUE(device->setBufferSize(frames));
    frames = 1024;
    EXPECT_FALSE(device->setBufferSize(frames)) << "the master cannot take it";
    ASSERT_TRUE(device->getBufferSize(value));
    EXPECT_EQ(value, 256u);
}

// ---- the cycle ----

TEST_F(AggregatedDeviceTest, OneCycleServesAPairOfCallsAndADoubleCallSkipsTheOthersNext)
{
    build({config("A", 2, 2), config("B", 2, 2)});
    Client& a = *subs[0];
    Client& b = *subs[1];
    ASSERT_TRUE(device->open());
    activateOutputs({0, 2});

    // A sub-device calling while the aggregated device does not run outputs silence.
    ASSERT_TRUE(a.start());
    std::fill(a.getOutputBuffers()[0], a.getOutputBuffers()[0] + 512, 0.5f);
    a.step(1000, 2000);
    EXPECT_EQ(a.outputChannel(0)[511], 0.0f);
    EXPECT_EQ(engine.cycles.load(), 0u);
    a.stop();

    ASSERT_TRUE(device->start());
    ASSERT_TRUE(a.isMaster());
    a.slaveCalls.store(0);
    b.slaveCalls.store(0);
    // The cycle gets the earliest input and the latest output time since the last one.
    a.step(1000, 5000);
    EXPECT_EQ(engine.lastInputTime.load(), 1000u);
    EXPECT_EQ(engine.lastOutputTime.load(), 5000u);
    b.step(900, 5200); // skipped, but its times count
    EXPECT_EQ(engine.cycles.load(), 1u);
    a.step(1100, 5100);
    EXPECT_EQ(engine.cycles.load(), 2u);
    EXPECT_EQ(engine.lastInputTime.load(), 900u);
    EXPECT_EQ(engine.lastOutputTime.load(), 5200u);
    EXPECT_EQ(engine.lastDevice.load(), static_cast<AudioDevice*>(device.get()));
    EXPECT_EQ(engine.lastFrames.load(), 512u);

    // Alternating: one cycle per pair. A twice: its second call runs a cycle, B's next is skipped.
    const std::string calls = "BABAABBA";
    const std::vector<unsigned> expected{2, 3, 3, 4, 5, 5, 6, 6};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        (calls[i] == 'A' ? a : b).step(2000 + i, 7000 + i);
        EXPECT_EQ(engine.cycles.load(), expected[i]) << "after call " << i << " (" << calls[i] << ")";
    }
    // The master's every call drives the running sub-devices with inputs; its cycles also the
    // others with outputs. A called 6 times and ran 5 cycles.
    EXPECT_EQ(a.slaveCalls.load(), 6u);
    EXPECT_EQ(b.slaveCalls.load(), 6u + 5u);

    device->stop();
    EXPECT_FALSE(a.isRunning());
    EXPECT_FALSE(b.isRunning());
    // The engine wrote straight into the sub-devices' arrays: aggregated channel c holds c + 1.
    EXPECT_EQ(a.outputChannel(1)[0], 2.0f);
    EXPECT_EQ(b.outputChannel(0)[511], 3.0f);
    EXPECT_EQ(engine.outsideScope.load(), 0u);
}

// Clients of a final type without slave work (as the drivers' own are) take the short turn:
// their record comes from registration and no slave calls are made; the cycles are the same.
TEST_F(AggregatedDeviceTest, ClientsWithoutSlaveWorkRunTheSameCycles)
{
    using Plain = AggregationClient<TestAudioDevice>;
    device = std::make_unique<AggregatedDeviceOS<int>>(driver, std::string(), false);
    auto* first = new Plain(driver, *device, 1, config("A", 2, 2));
    auto* second = new Plain(driver, *device, 2, config("B", 2, 2));
    device->registerSubDevice(first);
    device->registerSubDevice(second);
    EXPECT_NE(first->getClientInfos(), nullptr);
    EXPECT_NE(first->getClientInfos(), second->getClientInfos());
    ASSERT_TRUE(device->open());
    activateOutputs({0, 2});
    ASSERT_TRUE(device->start());
    const std::vector<AudioDevice*> order = device->getSubDevices();
    auto& a = static_cast<Plain&>(*order[0]);
    auto& b = static_cast<Plain&>(*order[1]);
    ASSERT_TRUE(a.isMaster());

    const std::string calls = "ABBABAABA";
    const std::vector<unsigned> expected{1, 1, 2, 2, 3, 3, 4, 4, 5};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        ASSERT_TRUE((calls[i] == 'A' ? a : b).runBlock(1000 + i, 6000 + i));
        EXPECT_EQ(engine.cycles.load(), expected[i]) << "after call " << i << " (" << calls[i] << ")";
    }
    // The last cycle (A at call 8) took B's input time from call 7 and its own output time.
    EXPECT_EQ(engine.lastInputTime.load(), 1007u);
    EXPECT_EQ(engine.lastOutputTime.load(), 6008u);
    EXPECT_EQ(b.outputChannel(0)[511], 3.0f);

    // A client forwarding to this device but entered into another gets no record of the other's:
    // its calls reach this device, which does not know it, and do nothing.
    AggregatedDeviceOS<int> other(driver, std::string(), false);
    auto* stray = new Plain(driver, *device, 3, config("C", 2, 2));
    other.registerSubDevice(stray);
    EXPECT_EQ(stray->getClientInfos(), nullptr);
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(stray->setOutputChannelActive(0, true));
    ASSERT_TRUE(stray->start());
    ASSERT_TRUE(stray->runBlock(2000, 7000));
    EXPECT_EQ(engine.cycles.load(), 5u);
    stray->stop();
    device->stop();
    EXPECT_EQ(engine.outsideScope.load(), 0u);
}

// A cycle leaves out only the slave calls nobody could tell from none: those of a final client
// that keeps the base's empty onSlaveProcessAudio. A type that is not final may stand for one
// that overrides it.
static_assert(!AggregatedDevice::mayDriveAsSlave<AggregationClient<TestAudioDevice>>());
static_assert(AggregatedDevice::mayDriveAsSlave<Client>());
static_assert(AggregatedDevice::mayDriveAsSlave<TestAudioDevice>());
static_assert(AggregatedDevice::mayDriveAsSlave<ThreadedDevice>());

TEST_F(AggregatedDeviceTest, SubDevicesEnteredThroughABaseTypeStillGetTheirSlaveCalls)
{
    device = std::make_unique<AggregatedDeviceOS<int>>(driver, std::string(), false);
    auto* a = new Client(driver, *device, 1);
    auto* b = new Client(driver, *device, 2);
    a->config = config("A", 2, 2);
    b->config = config("B", 2, 2);
    device->registerSubDevice(static_cast<OV::QSA::AudioDeviceOS<int>*>(a));
    device->registerSubDevice(static_cast<OV::QSA::AudioDeviceOS<int>*>(b));
    ASSERT_TRUE(device->open());
    activateOutputs({0, 2});
    ASSERT_TRUE(device->start());
    Client& master = a->isMaster() ? *a : *b;
    Client& other = a->isMaster() ? *b : *a;
    master.slaveCalls.store(0);
    other.slaveCalls.store(0);
    master.step(1000, 2000);
    EXPECT_EQ(engine.cycles.load(), 1u);
    EXPECT_EQ(master.slaveCalls.load(), 1u);
    EXPECT_EQ(other.slaveCalls.load(), 2u);
    device->stop();
}

TEST_F(AggregatedDeviceTest, CyclesUnderTwoFreeRunningIoThreadsNeverOverlap)
{
    build({config("A", 2, 2), config("B", 2, 2)});
    Client& a = *subs[0];
    Client& b = *subs[1];
    ASSERT_TRUE(device->open());
    activateOutputs({0, 1, 2, 3});
    ASSERT_TRUE(device->start());

    constexpr unsigned kBlocks = 20000;
    a.runFree(kBlocks, 1000, 6000);
    b.runFree(kBlocks, 1005, 6005);
    a.waitIdle();
    b.waitIdle();
    const unsigned cycles = engine.cycles.load();
    EXPECT_GT(cycles, 0u);
    EXPECT_LE(cycles, 2 * kBlocks);

    // B's arrays are rebuilt while A goes on calling: a cycle never meets them half-built.
    a.runFree(kBlocks);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(device->setOutputChannelActive(2, false));
        ASSERT_TRUE(device->setOutputChannelActive(3, false));
        EXPECT_FALSE(b.isRunning());
        ASSERT_TRUE(device->setOutputChannelActive(2, true));
        ASSERT_TRUE(device->setOutputChannelActive(3, true));
        EXPECT_TRUE(b.isRunning());
    }
    a.waitIdle();
    // (Most of those cycles were skipped: the switching holds the lock nearly all the time.)
    const unsigned afterSwitching = engine.cycles.load();
    a.step(1000, 2000);
    EXPECT_EQ(engine.cycles.load(), afterSwitching + 1);
    device->stop();
    EXPECT_EQ(engine.overlaps.load(), 0u);
    EXPECT_EQ(engine.outsideScope.load(), 0u);
    EXPECT_EQ(a.outputChannel(1)[100], 2.0f);
}

TEST_F(AggregatedDeviceTest, ACycleWhileASubDeviceRebuildsItsArraysIsSkipped)
{
    build({config("A", 2, 0), config("B", 2, 0)});
    Client& a = *subs[0];
    Client& b = *subs[1];
    ASSERT_TRUE(device->open());
    activateOutputs({0, 2});
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(device->setOutputChannelActive(2, false)); // B stops
    ASSERT_FALSE(b.isRunning());

    // B rebuilds its arrays (as its own channel setter does while it is stopped); meanwhile A calls.
    unsigned during = 99;
    b.onRebuild = [&] {
        const unsigned before = engine.cycles.load();
        a.step(1000, 2000);
        during = engine.cycles.load() - before;
    };
    EXPECT_TRUE(b.createProcessBuffer());
    b.onRebuild = nullptr;
    EXPECT_EQ(during, 0u);
    a.step(1100, 2100);
    EXPECT_EQ(engine.cycles.load(), 1u);
    device->stop();
}

TEST_F(AggregatedDeviceTest, DeletingARunningDeviceStopsItsSubDevicesBeforeDeletingThem)
{
    build({config("A", 2, 0), config("B", 2, 0)});
    ASSERT_TRUE(device->open());
    activateOutputs({0, 2});
    ASSERT_TRUE(device->start());
    // Both I/O threads are mid-batch when the device goes: neither may meet a deleted sibling.
    subs[0]->runFree(1000000);
    subs[1]->runFree(1000000);
    ASSERT_TRUE(tessora::test::waitFor([&] { return engine.cycles.load() > 100; }));
    const unsigned deleted = TestAudioDevice::deletedCount();
    device.reset();
    subs.clear();
    EXPECT_EQ(TestAudioDevice::deletedCount(), deleted + 2);
    EXPECT_EQ(engine.overlaps.load(), 0u);
}

// ---- channel switching and rate changes while running ----

TEST_F(AggregatedDeviceTest, LosingTheMastersLastChannelRestartsWithANewMaster)
{
    TestAudioDeviceConfig b = config("B", 2, 0);
    b.rate = 44100;
    b.refuseSampleRate = true;
    build({config("A", 2, 2), b});
    Client& first = *subs[0];
    Client& second = *subs[1];
    ASSERT_TRUE(device->open());
    activateOutputs({0, 2});
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(first.isMaster());
    const unsigned firstStops = first.stopCount();

    // Another sub-device's last channel: only that one stops, and starts again with a channel.
    ASSERT_TRUE(device->setOutputChannelActive(2, false));
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(first.isRunning());
    EXPECT_EQ(first.stopCount(), firstStops);
    ASSERT_TRUE(device->setOutputChannelActive(2, true));
    EXPECT_TRUE(second.isRunning());
    EXPECT_TRUE(first.isMaster());
    EXPECT_TRUE(engine.rateChanges.empty());

    // Input channels only start and stop their sub-device.
    ASSERT_TRUE(device->setInputChannelActive(0, true));
    ASSERT_TRUE(device->setOutputChannelActive(0, false));
    EXPECT_TRUE(first.isMaster()) << "an active input keeps it the master";
    ASSERT_TRUE(device->setInputChannelActive(0, false));
    EXPECT_FALSE(first.isRunning());
    EXPECT_TRUE(first.isMaster()) << "no restart through inputs";
    ASSERT_TRUE(device->setInputChannelActive(0, true));
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->setInputChannelActive(0, false));
    EXPECT_TRUE(first.isRunning());

    // The master's last channel: everything restarts around the new master, whose rate (B
    // refuses 48000) the engine hears about.
    ASSERT_TRUE(device->setOutputChannelActive(0, false));
    EXPECT_TRUE(device->isRunning());
    EXPECT_FALSE(first.isRunning());
    EXPECT_TRUE(second.isRunning());
    EXPECT_TRUE(second.isMaster());
    EXPECT_FALSE(first.isMaster());
    unsigned rate = 0;
    ASSERT_TRUE(device->getSampleRate(rate));
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(engine.rateChanges, std::vector<unsigned>{44100});
    const unsigned before = engine.cycles.load();
    second.step(1000, 2000);
    EXPECT_EQ(engine.cycles.load(), before + 1);
    device->stop();
}

TEST_F(AggregatedDeviceTest, ASubDeviceRateChangeRestartsTheRunningOnesAndTellsTheEngine)
{
    struct Case {
        const char* what;
        bool changedHasActiveChannel;
        unsigned masterRate; // afterwards
    };
    const std::vector<Case> cases{
        {"without an active channel no rate is set", false, 48000},
        {"with an active channel the others follow", true, 44100},
    };
    for (const Case& c : cases) {
        engine.rateChanges.clear();
        build({config("A", 2, 0), config("B", 2, 0)});
        Client& master = *subs[0];
        Client& changed = *subs[1];
        ASSERT_TRUE(device->open());
        activateOutputs({0});
        if (c.changedHasActiveChannel)
            activateOutputs({2});
        ASSERT_TRUE(device->start());
        ASSERT_TRUE(master.isMaster());
        const unsigned stops = master.stopCount();
        const unsigned starts = master.startCount();

        changed.changeRateExternally(44100);
        EXPECT_EQ(master.stopCount(), stops + 1) << c.what;
        EXPECT_EQ(master.startCount(), starts + 1) << c.what;
        EXPECT_TRUE(master.isRunning()) << c.what;
        EXPECT_EQ(changed.isRunning(), c.changedHasActiveChannel) << c.what;
        EXPECT_EQ(master.config.rate, c.masterRate) << c.what;
        EXPECT_EQ(engine.rateChanges, std::vector<unsigned>{c.masterRate}) << c.what;
        EXPECT_TRUE(device->isRunning());
        device->stop();
    }
}

// ---- ALSA: a card's PCM devices as one device ----

TEST(AlsaCardGrouping, ACardsPcmDevicesFormOneGroupAndDevicesOfNoCardStandAlone)
{
    using Info = AlsaPcm::DeviceInfo;
    struct Case {
        const char* what;
        std::vector<Info> devices;
        std::vector<std::vector<std::size_t>> groups;
    };
    const Info def{"default", "default"};
    const Info c0d0{"plughw:CARD=PCH,DEV=0", "HDA: Analog", "PCH", "HDA"};
    const Info c0d3{"plughw:CARD=PCH,DEV=3", "HDA: HDMI 0", "PCH", "HDA"};
    const Info c1d0{"plughw:CARD=USB,DEV=0", "USB: Audio", "USB", "USB"};
    const Info plugin{"tessora_null_a", "Null A"};
    const std::vector<Case> cases{
        {"typical", {def, c0d0, c0d3, c1d0, plugin}, {{0}, {1, 2}, {3}, {4}}},
        {"a card's devices apart in the list", {c0d0, c1d0, c0d3}, {{0, 2}, {1}}},
        {"devices of no card never group", {def, plugin}, {{0}, {1}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        const auto groups = AlsaAudioDriver::groupByCard(c.devices);
        std::vector<std::vector<std::size_t>> members;
        for (const auto& g : groups)
            members.push_back(g.members);
        EXPECT_EQ(members, c.groups) << c.what;
    }
}

// HOME with a .asoundrc of PCMs that need no hardware.
class AlsaHome {
public:
    AlsaHome()
    {
        m_dir.write(".asoundrc", "pcm.tessora_null_a { type null }\n"
                                 "pcm.tessora_null_b { type null }\n"
                                 "pcm.tessora_input_only { type asym capture.pcm { type null } }\n");
        m_home = std::make_unique<tessora::test::ScopedEnv>("HOME", m_dir.str());
        AlsaPcm::reloadConfiguration();
    }
    ~AlsaHome()
    {
        m_home.reset();
        AlsaPcm::reloadConfiguration();
    }

private:
    tessora::test::TempDir m_dir;
    std::unique_ptr<tessora::test::ScopedEnv> m_home;
};

std::vector<AlsaPcm::DeviceInfo> g_devices;
std::vector<AlsaPcm::DeviceInfo> listedDevices()
{
    return g_devices;
}

class ListedDevices {
public:
    explicit ListedDevices(std::vector<AlsaPcm::DeviceInfo> devices)
    {
        g_devices = std::move(devices);
        AlsaPcm::setDeviceListSource(&listedDevices);
    }
    ~ListedDevices() { AlsaPcm::setDeviceListSource(nullptr); }
};

AudioDevice* deviceNamed(AlsaAudioDriver& driver, const std::string& name)
{
    for (auto* item : driver.items())
        if (item->getDeviceInstance()->getName() == name)
            return item->getDeviceInstance();
    return nullptr;
}

TEST(AlsaCardDevice, ACardsPcmDevicesStreamAsOneDeviceAndGoWithTheirFirstMember)
{
    AlsaHome home;
    const AlsaPcm::DeviceInfo nullA{"tessora_null_a", "Null A", "T", "Test Card"};
    const AlsaPcm::DeviceInfo inputOnly{"tessora_input_only", "Input Only", "T", "Test Card"};
    const AlsaPcm::DeviceInfo nullB{"tessora_null_b", "Null B", "U", "Other Card"};
    ListedDevices list({nullA, inputOnly, nullB});
    CycleEngine engine;
    AlsaAudioDriver driver(engine);
    driver.setWatchFolder("");
    ASSERT_TRUE(driver.init());
    // A card of one PCM device stands alone; the two-device card follows as one device.
    EXPECT_EQ(engine.added, (std::vector<std::string>{"Null B", "Test Card"}));
    auto* card = dynamic_cast<AggregatedDevice*>(deviceNamed(driver, "Test Card"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isOpen()) << "probed and closed again";
    for (AudioDevice* sub : card->getSubDevices()) {
        auto* member = dynamic_cast<AlsaAudioDevice*>(sub);
        ASSERT_NE(member, nullptr);
        auto* item = driver.findByOSHandle(member->getHandle());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->getDeviceInstance(), card) << member->getPcmId();
    }

    ASSERT_TRUE(card->open());
    unsigned outputs = 0, inputs = 0;
    ASSERT_TRUE(card->getNumOutputs(outputs));
    ASSERT_TRUE(card->getNumInputs(inputs));
    EXPECT_EQ(outputs, 2u);
    EXPECT_EQ(inputs, 4u);
    EXPECT_EQ(card->getName(), "Test Card");
    std::string name;
    ASSERT_TRUE(card->getOutputChannelName(1, name));
    EXPECT_EQ(name, "Null A R");
    for (unsigned c = 0; c < outputs; ++c)
        ASSERT_TRUE(card->setOutputChannelActive(c, true));
    for (unsigned c = 0; c < inputs; ++c)
        ASSERT_TRUE(card->setInputChannelActive(c, true));

    // Both members stream on their own threads; Null A's turns run the cycles.
    ASSERT_TRUE(card->start());
    for (AudioDevice* sub : card->getSubDevices())
        EXPECT_TRUE(sub->isRunning()) << sub->getName();
    ASSERT_TRUE(tessora::test::waitFor([&] { return engine.cycles.load() >= 20; }));
    card->stop();
    card->close();
    EXPECT_EQ(engine.lastDevice.load(), static_cast<AudioDevice*>(card));
    EXPECT_EQ(engine.overlaps.load(), 0u);
    EXPECT_EQ(engine.outsideScope.load(), 0u);

    // The first member goes: the card device goes with it; the input-only rest is not listed.
    g_devices = {inputOnly, nullB};
    driver.updateCurrentDeviceList();
    EXPECT_EQ(engine.removed, std::vector<std::string>{"Test Card"});
    EXPECT_EQ(driver.size(), 1u);
    // It comes back: the card device is built anew.
    g_devices = {nullA, inputOnly, nullB};
    driver.updateCurrentDeviceList();
    EXPECT_EQ(engine.added.size(), 3u);
    EXPECT_EQ(engine.added.back(), "Test Card");
    EXPECT_EQ(driver.size(), 2u);
    driver.deInit();
    EXPECT_EQ(engine.removed.size(), 3u);
}

} // namespace

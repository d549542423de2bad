// The instrument's view of the stand-alone host's devices: MIDI input names per engine port, the
// connection of the engine's outputs to the device's outputs, and the device output labels. A
// real host interface with 128 outputs over in-memory audio and MIDI devices.

#include "Engine/Model/BInstrument.h"

#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BOutputConfiguration.h"

#include "../MultiTestPool.h"
#include "../SampleObjPoolScope.h"
#include "LoopbackMidi.h"
#include "TestAudioDevice.h"
#include "abFramework/InterfaceQSA.h"
#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using OV::QSA::MidiDevice;
using OV::QSA::Test::TestAudioDevice;
using OV::QSA::Test::TestAudioDeviceConfig;
using OV::QSA::Test::TestAudioDriver;

constexpr int kOutputs = 128;

// A test device whose outputs carry the names given (an empty one: unnamed).
class NamedOutputsDevice : public TestAudioDevice {
public:
    NamedOutputsDevice(OV::QSA::BaseDriver& driver, int handle, TestAudioDeviceConfig config,
                       std::vector<std::string> names)
        : TestAudioDevice(driver, handle, std::move(config)), m_names(std::move(names))
    {
    }
    bool getOutputChannelName(unsigned channel, std::string& name) override
    {
        if (!isOpen())
            return false;
        name = channel < m_names.size() ? m_names[channel] : std::string();
        return true;
    }

private:
    std::vector<std::string> m_names;
};

// The Test driver without devices of its own: each test plugs the one it needs.
class IOTestAudioDriver : public TestAudioDriver {
public:
    using TestAudioDriver::TestAudioDriver;
    bool init() override { return true; }
    TestAudioDevice* plugNamed(unsigned outputs, std::vector<std::string> names = {})
    {
        TestAudioDeviceConfig config;
        config.name = "Device " + std::to_string(m_nextHandle);
        config.inputs = 0;
        config.outputs = outputs;
        auto* device = new NamedOutputsDevice(*this, m_nextHandle++, std::move(config), std::move(names));
        registerDevice(device);
        return device;
    }

private:
    int m_nextHandle = 1000;
};

// Loopback MIDI devices under the names of kMidiDevices.
struct MidiEntry {
    MidiDevice::eType type;
    const char* name;
};
constexpr MidiEntry kMidiDevices[] = {
    {MidiDevice::kInput, "Keys"},   {MidiDevice::kInput, "Pads"},  {MidiDevice::kInput, "Wind"},
    {MidiDevice::kInput, "Drums"},  {MidiDevice::kInput, "Pedal"}, {MidiDevice::kOutput, "Synth Out"},
    {MidiDevice::kInput, "Unused"},
};

class NamedMidiDriver : public OV::QSA::MidiDriver<unsigned> {
public:
    using OV::QSA::MidiDriver<unsigned>::MidiDriver;
    std::string getName() override { return "Named MIDI"; }
    bool init() override
    {
        unsigned handle = 1;
        for (const MidiEntry& entry : kMidiDevices) {
            registerDevice(new tessora::test::LoopbackMidiDevice(*this, entry.type, handle,
                                                                 "named-" + std::to_string(handle), entry.name));
            ++handle;
        }
        return true;
    }
};

void addDrivers(OV::QSA::AudioEngine& engine)
{
    engine.addAudioDriver(new IOTestAudioDriver(engine));
    engine.addMidiDriver(new NamedMidiDriver(engine));
}

// Counts the set-up notices and the interface's mute count at each.
class CountingForms : public BFormManager {
public:
    explicit CountingForms(const OV::AB::InterfaceBase& host) : m_host(host) {}
    void SetABChanged() override { mutesSeen.push_back(m_host.getMuteCount()); }
    OV::QGL::FormManager* getQGLFormManager() override { return nullptr; }
    void setWaitCursor() override {}
    void setStandardCursor() override {}
    void doInit() override {}
    void doDeInit() override {}
    void* GetOSHandle() override { return nullptr; }
    bool QueryClose() override { return true; }
    std::vector<std::uint32_t> mutesSeen;

private:
    const OV::AB::InterfaceBase& m_host;
};

class BInstrumentIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        platform::MainQueue::instance().markCurrentThreadAsMain();
        OV::QSA::AudioEngine::setDriverHook(&addDrivers);
        host = std::make_unique<OV::AB::InterfaceQSA>(0, kOutputs);
        instrument = new BInstrument(host.get());
        instrument->defaultsInitialised = true; // no default files are read or written
        host->setInstrument(instrument);
        ASSERT_TRUE(host->init());
        driver = static_cast<IOTestAudioDriver*>(TestAudioDriver::of(*host));
        ASSERT_NE(driver, nullptr);
    }
    void TearDown() override
    {
        instrument->formManager = nullptr;
        host->deInit(); // deletes the instrument
        host.reset();
        platform::MainQueue::instance().drain();
        OV::QSA::AudioEngine::setDriverHook(nullptr);
    }

    // Plugs a device with `outputs` outputs and makes it the host's (opened, not started).
    void useDevice(unsigned outputs, std::vector<std::string> names = {})
    {
        TestAudioDevice* device = driver->plugNamed(outputs, std::move(names));
        std::map<OV::AB::InterfaceQSA::DeviceID, std::string> devices;
        host->audioDeviceGetIDList(devices, TestAudioDriver::kName);
        for (const auto& [id, name] : devices) {
            if (name == device->config.name) {
                ASSERT_TRUE(host->audioDeviceSelectByID(id, false));
            }
        }
        ASSERT_TRUE(device->isOpen());
    }
    std::int32_t* routing() { return instrument->GetBank()->outputConfiguration.physOutMapping; }
    void clearRouting()
    {
        for (int e = 0; e < BOutputConfiguration::kMaxChannels; ++e)
            routing()[e] = e;
    }
    // The engine outputs the host connects (in mapping and flags alike).
    std::vector<int> connected()
    {
        std::vector<int> out;
        for (int i = 0; i < kOutputs; ++i) {
            const std::int32_t channel = host->getChannelMapping(static_cast<unsigned>(i), true);
            EXPECT_EQ(instrument->outputConnected[i], channel != -1) << "output " << i;
            if (channel != -1) {
                EXPECT_EQ(channel, i) << "output " << i << " goes to its own device output";
                out.push_back(i);
            }
        }
        return out;
    }

    tessora::test::PoolScope samplePool;
    std::unique_ptr<OV::AB::InterfaceQSA> host;
    BInstrument* instrument = nullptr; // owned by the host interface
    IOTestAudioDriver* driver = nullptr;
};

} // namespace

TEST_F(BInstrumentIOTest, EachPortIsNamedAfterItsFirstInputAndTellsOfMore)
{
    // Two inputs on port 0, three on port 1, an output and an input without port on port 2's
    // and 3's side: only inputs count.
    const std::map<std::string, std::int32_t> ports = {{"Keys", 0}, {"Pads", 0},      {"Wind", 1},    {"Drums", 1},
                                                       {"Pedal", 1}, {"Synth Out", 2}, {"Unused", -1}};
    std::vector<OV::AB::LockedMidiDevice*> devices;
    host->midiDeviceGetList(devices);
    std::size_t named = 0;
    for (OV::AB::LockedMidiDevice* device : devices) {
        // The machine's own MIDI ports, if any, stay out of the way.
        const auto it = ports.find(device->getName());
        device->setPortID(it != ports.end() ? it->second : -1);
        named += it != ports.end() ? 1 : 0;
    }
    ASSERT_EQ(named, ports.size());

    std::array<std::string, BInstrument::kNumMidiInPorts> names;
    names.fill("stale");
    instrument->IO_GetMIDIInChannelNames(names);
    EXPECT_EQ(names, (std::array<std::string, 4>{"Keys + others", "Wind + others", "not available", "not available"}));

    // One input alone carries its plain name.
    for (OV::AB::LockedMidiDevice* device : devices)
        if (device->getName() == "Pads" || device->getName() == "Drums" || device->getName() == "Pedal")
            device->setPortID(3);
        else if (device->getName() == "Wind")
            device->setPortID(-1);
    instrument->IO_GetMIDIInChannelNames(names);
    EXPECT_EQ(names, (std::array<std::string, 4>{"Keys", "not available", "not available", "Pads + others"}));
}

TEST_F(BInstrumentIOTest, OutputsConnectWhereTheRoutingUsesThemAndTheDeviceHasThem)
{
    struct Row {
        const char* what;
        unsigned deviceOutputs;
        std::vector<std::pair<int, std::int32_t>> routes; // engine output -> host channel, the rest unrouted
        bool cleared;                                     // start from the cleared table (entry n = n)
        std::vector<int> expected;
    };
    std::vector<int> all(kOutputs);
    for (int i = 0; i < kOutputs; ++i)
        all[static_cast<std::size_t>(i)] = i;
    const Row rows[] = {
        {"two device outputs, cleared routing", 2, {}, true, {0, 1}},
        {"an entry of 200 connects nothing", 4, {{0, 200}}, true, {1, 2, 3}},
        {"the channels routed to, not the outputs routing", 8, {{5, 1}, {6, 1}, {7, 6}}, false, {1, 6}},
        {"negative and unrouted entries", 8, {{0, -1}, {1, BOutputConfiguration::kNotConnected}}, false, {}},
        {"more device outputs than engine outputs", 256, {}, true, all},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        useDevice(row.deviceOutputs);
        if (row.cleared)
            clearRouting();
        else
            std::fill(routing(), routing() + BOutputConfiguration::kMaxChannels, BOutputConfiguration::kNotConnected);
        for (const auto& [engineOutput, channel] : row.routes)
            routing()[engineOutput] = channel;
        instrument->UpdateOutputConnection();
        EXPECT_EQ(connected(), row.expected);
        EXPECT_EQ(host->getMuteCount(), 0u);
    }
}

TEST_F(BInstrumentIOTest, UpdatingTellsTheFormsWhileMutedAndRestartsTheBlockRecords)
{
    useDevice(4);
    clearRouting();
    CountingForms forms(*host);
    instrument->formManager = &forms;
    instrument->maxBlockLength = 512;
    instrument->blockCount = 16;
    instrument->UpdateOutputConnection();
    EXPECT_EQ(forms.mutesSeen, (std::vector<std::uint32_t>{1})) << "told once, inside the mute";
    EXPECT_EQ(instrument->maxBlockLength, 0);
    EXPECT_EQ(instrument->blockCount, 0);
    EXPECT_EQ(host->getMuteCount(), 0u);
    EXPECT_EQ(connected(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(BInstrumentIOTest, NothingChangesBeforeTheDefaultsAndAGoneDeviceConnectsNothing)
{
    useDevice(4);
    clearRouting();
    // Selecting the device mapped it straight; the defaults are not set up yet.
    instrument->defaultsInitialised = false;
    routing()[0] = BOutputConfiguration::kNotConnected;
    CountingForms forms(*host);
    instrument->formManager = &forms;
    instrument->UpdateOutputConnection();
    EXPECT_TRUE(forms.mutesSeen.empty());
    EXPECT_EQ(host->getChannelMapping(0, true), 0);

    // A closed device reports no outputs: every engine output is unconnected, none counted.
    instrument->defaultsInitialised = true;
    instrument->UpdateOutputConnection();
    EXPECT_EQ(connected(), (std::vector<int>{1, 2, 3}));
    host->audioDevice().close();
    EXPECT_EQ(instrument->IO_GetNumPhysChannels(), 0);
    instrument->UpdateOutputConnection();
    EXPECT_EQ(connected(), std::vector<int>{});
    EXPECT_EQ(instrument->IO_GetPhysChannelOutName(0), "1 - ");
}

TEST_F(BInstrumentIOTest, DeviceOutputsAreCountedUpTo128AndLabelledFromOne)
{
    useDevice(3, {"Main L", "", "Headphones"});
    EXPECT_EQ(instrument->IO_GetNumPhysChannels(), 3);
    EXPECT_EQ(instrument->IO_GetPhysChannelOutName(0), "1 - Main L");
    EXPECT_EQ(instrument->IO_GetPhysChannelOutName(1), "2 - ");
    EXPECT_EQ(instrument->IO_GetPhysChannelOutName(2), "3 - Headphones");

    useDevice(256);
    EXPECT_EQ(instrument->IO_GetNumPhysChannels(), 128);
    EXPECT_EQ(instrument->IO_GetPhysChannelOutName(199), "200 - ");
}

// The JACK driver and devices against a real server (jackd's dummy backend, 48 kHz, 64 frames).
#include "abFramework/QSA/JackAudioDevice.h"
#include "abFramework/QSA/JackClient.h"
#include "abFramework/QSA/JackDriver.h"

#include "JackServer.h"
#include "JackTestEngine.h"
#include "TestSupport.h"
#include "gp/Application.h"
#include "uia/DLL.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

using OV::QSA::JackAudioDevice;
using OV::QSA::JackDriver;
using tessora::test::JackServer;
using tessora::test::JackTestClient;
using tessora::test::JackTestEngine;

namespace {

std::vector<std::string> deviceNames(JackDriver& driver)
{
    // Names stay in item order, so comparing the result also checks the order of the devices.
    std::vector<std::string> names;
    for (auto* item : driver.items())
        names.push_back(item->getDeviceInstance()->getName());
    return names;
}

class JackDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OV::GP::Application::setName(clientName.c_str());
        TESSORA_SKIP_WITHOUT_JACK(server);
    }

    // The driver on the test's server and its audio-only device (null when none); the engine's
    // channels as the test set them.
    JackAudioDevice* openDriver()
    {
        // The driver reads the engine's channels and clock, so a test sets those before it calls
        // this.
        driver = std::make_unique<JackDriver>(engine);
        if (!driver->init() || driver->size() == 0)
            return nullptr;
        // The cast yields null for a device of another type, so a caller's null check covers a
        // failed init, an empty driver and a wrong first device.
        return dynamic_cast<JackAudioDevice*>(driver->items().front()->getDeviceInstance());
    }

    // The program's client is named after the application; one name per test program, as
    // programs running side by side on their own servers must not share client names.
    const std::string clientName = tessora::test::uniqueJackName("Tessora");

    // Members are destroyed in reverse order: the driver first, then the engine it refers to, and
    // the server last. Moving the driver above the engine would leave it with a dangling reference
    // during its destruction.
    JackServer server;
    JackTestEngine engine;
    std::unique_ptr<JackDriver> driver;
};

} // namespace

TEST(JackLibrary, PopulatesAllFunctionsFromTheClientLibrary)
{
    tessora::test::pinJackLibrary();
    void* library = OV::AB::loadClientLibrary();
    if (!library)
        GTEST_SKIP() << "libjack.so.0 is not installed";
    OV::AB::JackAPI api;
    ASSERT_TRUE(OV::AB::populateAPIFunctions(library, api));
    // The handle is passed by reference and is set to null on failure; on success it stays with
    // the caller, who unloads it below.
    EXPECT_NE(library, nullptr);
    EXPECT_NE(api.client_open, nullptr);
    EXPECT_NE(api.port_get_total_latency, nullptr);
    EXPECT_NE(api.release_timebase, nullptr);
    EXPECT_EQ(OV::UIA::DLL::unload(library), 0);
}

TEST(JackLibrary, ALibraryLackingAFunctionIsUnloadedAndCleared)
{
    // A system library that exports none of the client functions, and that nothing else in this
    // program loads, so its unloading can be seen.
    const char* other = "libbz2.so.1";
    void* library = OV::UIA::DLL::load(other);
    if (!library)
        GTEST_SKIP() << other << " is not installed";
    OV::AB::JackAPI api;
    EXPECT_FALSE(OV::AB::populateAPIFunctions(library, api));
    EXPECT_EQ(library, nullptr);
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is still resident, so null
    // proves that the failed call dropped the last reference.
    EXPECT_EQ(::dlopen(other, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "still loaded";

    // A null handle, as left by a failed load, is refused too. It needs a variable because the
    // parameter is a reference.
    void* none = nullptr;
    EXPECT_FALSE(OV::AB::populateAPIFunctions(none, api));
}

TEST(JackLibrary, WithoutARunningServerTheDriverOffersNothing)
{
    tessora::test::pinJackLibrary();
    OV::GP::Application::setName(tessora::test::uniqueJackName("Tessora").c_str());
    // libjack takes the default server's name from this variable, so the driver looks for a server
    // that does not exist even if a real one is running.
    tessora::test::ScopedEnv noServer("JACK_DEFAULT_SERVER", std::string("tessora-no-such-server"));
    JackTestEngine engine;
    // With a clock the driver would offer three devices on a live server, so the empty list below
    // is down to the server and not to a lacking clock.
    engine.clock = std::make_shared<OV::AB::MasterClockMidi>(nullptr);
    JackDriver driver(engine);
    EXPECT_FALSE(driver.init());
    EXPECT_EQ(driver.size(), 0u);
    EXPECT_TRUE(engine.added.empty());
    // Shutting down after a failed init has to be harmless.
    driver.deInit();
}

TEST_F(JackDriverTest, OffersThreeDevicesWithAMasterClockAndOneWithout)
{
    struct Case {
        bool clock;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {true,
         {"Audio only (no timeline sync)", "Slave timeline synchronization", "Timebase master (try, fallback: slave)"}},
        {false, {"Audio only (no timeline sync)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock ? "with clock" : "without clock");
        // A new engine for each case, so that its lists of added and removed devices hold this
        // driver's announcements alone.
        JackTestEngine listener;
        if (c.clock)
            listener.clock = std::make_shared<OV::AB::MasterClockMidi>(nullptr);
        JackDriver jack(listener);
        EXPECT_EQ(jack.getName(), "Jack");
        ASSERT_TRUE(jack.init());
        EXPECT_EQ(deviceNames(jack), c.names);
        ASSERT_EQ(listener.added.size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(listener.added[i]->getName(), c.names[i]);
        // A copy to compare with after deInit: the removals must name the same devices in the same
        // order. By then the pointers serve for comparison only.
        const auto announced = listener.added;
        jack.deInit();
        EXPECT_EQ(listener.removed, announced);
        EXPECT_EQ(jack.size(), 0u);
    }
}

TEST_F(JackDriverTest, PortsAreNamedAfterTheApplicationChannels)
{
    // Two channels but one name each way, so both forms of port name occur: output 0 has a name
    // and becomes "Out 1 - Main L", output 1 has none and becomes "Output 2". Channels count from
    // 0, the names from 1.
    engine.outputs = 2;
    engine.inputs = 2;
    engine.outputNames = {"Main L"};
    engine.inputNames = {"Mic"};
    JackAudioDevice* opened = openDriver();
    ASSERT_NE(opened, nullptr) << "the driver offers no device";
    JackAudioDevice& device = *opened;
    JackTestClient probe("probe");
    ASSERT_TRUE(probe.ok());

    EXPECT_FALSE(device.setOutputChannelActive(0, true)) << "closed";
    ASSERT_TRUE(device.open());
    EXPECT_FALSE(device.open());
    unsigned count = 0;
    EXPECT_TRUE(device.getNumOutputs(count));
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(device.getNumInputs(count));
    EXPECT_EQ(count, 2u);

    struct Case {
        bool output;
        unsigned channel;
        std::string port;
    };
    const Case cases[] = {
        {true, 0, clientName + ":Out 1 - Main L"},
        {true, 1, clientName + ":Output 2"},
        {false, 0, clientName + ":In 1 - Mic"},
        {false, 1, clientName + ":Input 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const bool ok = c.output ? device.setOutputChannelActive(c.channel, true) : device.setInputChannelActive(c.channel, true);
        EXPECT_TRUE(ok);
        jack_port_t* port = c.output ? device.outputPort(c.channel) : device.inputPort(c.channel);
        EXPECT_EQ(probe.portName(port), c.port);
        bool active = false;
        EXPECT_TRUE(c.output ? device.getOutputChannelActive(c.channel, active) : device.getInputChannelActive(c.channel, active));
        EXPECT_TRUE(active);
    }
    // Deactivating takes the port away; a channel beyond the count is refused.
    EXPECT_TRUE(device.setOutputChannelActive(1, false));
    EXPECT_EQ(device.outputPort(1), nullptr);
    // With two outputs the valid channels are 0 and 1, so 2 is the first one out of range.
    EXPECT_FALSE(device.setOutputChannelActive(2, true));

    device.close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.outputPort(0), nullptr);
    // A closed device refuses the query but still writes the result: count held 2 from before and
    // must now be 0.
    EXPECT_FALSE(device.getNumOutputs(count));
    EXPECT_EQ(count, 0u);
}

TEST_F(JackDriverTest, ChannelNamesListTheConnectedPorts)
{
    engine.outputNames = {"Main L", "Main R"};
    JackAudioDevice* opened = openDriver();
    ASSERT_NE(opened, nullptr) << "the driver offers no device";
    JackAudioDevice& device = *opened;
    JackTestClient probe("probe", 2, 0);
    ASSERT_TRUE(probe.ok());
    std::string name;
    EXPECT_FALSE(device.getOutputChannelName(0, name)) << "closed";
    ASSERT_TRUE(device.open());
    ASSERT_TRUE(device.setOutputChannelActive(0, true));

    ASSERT_TRUE(device.getOutputChannelName(0, name));
    // The channel's display name is built from its number, not from the engine's name for it;
    // "Main L" shows up in the port name alone.
    EXPECT_EQ(name, "Output 1");
    const std::string port = probe.portName(device.outputPort(0));
    EXPECT_EQ(port, clientName + ":Out 1 - Main L");
    ASSERT_TRUE(probe.connect(port, probe.inputPortName(0)));
    ASSERT_TRUE(probe.connect(port, probe.inputPortName(1)));
    // The server publishes new connections with its next graph update.
    const std::string connected = "Output 1 (" + probe.inputPortName(0) + ", " + probe.inputPortName(1) + ")";
    // The result of the wait is not checked here, so that on a timeout the comparison below
    // reports the name actually found.
    JackTestClient::waitFor([&] { return device.getOutputChannelName(0, name) && name == connected; });
    ASSERT_TRUE(device.getOutputChannelName(0, name));
    EXPECT_EQ(name, connected);
    // A channel without a port has the plain name; inputs are ports by number.
    ASSERT_TRUE(device.getOutputChannelName(1, name));
    EXPECT_EQ(name, "Output 2");
    ASSERT_TRUE(device.getInputChannelName(0, name));
    EXPECT_EQ(name, "Port 1");
    device.close();
}

TEST_F(JackDriverTest, RateAndBufferSizeAreJacksOwn)
{
    JackAudioDevice* opened = openDriver();
    ASSERT_NE(opened, nullptr) << "the driver offers no device";
    JackAudioDevice& device = *opened;
    unsigned rate = 0;
    // While closed the call returns false yet fills in the server's rate, so the value can be
    // shown before the device is opened.
    EXPECT_FALSE(device.getSampleRate(rate));
    EXPECT_EQ(rate, 48000u);
    EXPECT_FALSE(device.setSampleRate(48000)) << "closed";
    ASSERT_TRUE(device.open());

    ASSERT_TRUE(device.getSampleRate(rate));
    EXPECT_EQ(rate, 48000u);
    std::vector<unsigned> rates;
    ASSERT_TRUE(device.getSampleRateList(rates));
    EXPECT_EQ(rates, std::vector<unsigned>{48000});
    // The server sets the rate, so a request succeeds only if it matches the current one: 44100
    // and 0 are refused, 48000 is accepted as no change.
    EXPECT_FALSE(device.setSampleRate(44100));
    EXPECT_FALSE(device.setSampleRate(0));
    EXPECT_TRUE(device.setSampleRate(48000));

    unsigned frames = 0;
    ASSERT_TRUE(device.getBufferSize(frames));
    EXPECT_EQ(frames, 64u);
    unsigned minimum = 0;
    unsigned maximum = 0;
    ASSERT_TRUE(device.getSelectableBufferSizeRange(minimum, maximum));
    EXPECT_EQ(minimum, 64u);
    EXPECT_EQ(maximum, 64u);
    // The range runs from 64 to 64, which leaves nothing to select.
    EXPECT_FALSE(device.hasSelectableBufferSize());
    unsigned other = 128;
    EXPECT_FALSE(device.setBufferSize(other));
    EXPECT_TRUE(device.setBufferSize(frames));

    // Starts at 9 so that the 0 expected below must have been written by the call.
    unsigned in = 9;
    unsigned out = 9;
    EXPECT_TRUE(device.getLatency(in, out));
    EXPECT_EQ(in, 0u) << "no input port";

    // While running neither may be set, even to the current values.
    ASSERT_TRUE(device.start());
    EXPECT_FALSE(device.start());
    EXPECT_FALSE(device.setSampleRate(48000));
    EXPECT_FALSE(device.setBufferSize(frames));
    device.stop();
    device.close();
}

TEST_F(JackDriverTest, EveryCycleReachesTheEngineAndThePort)
{
    engine.outputNames = {"Main L", "Main R"};
    // The engine writes this constant to its outputs, so each captured sample can be compared with
    // 0.5 whatever frame the capture starts at.
    engine.level.store(0.5f);
    JackAudioDevice* opened = openDriver();
    ASSERT_NE(opened, nullptr) << "the driver offers no device";
    JackAudioDevice& device = *opened;
    JackTestClient probe("probe", 1, 48000);
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(device.open());
    ASSERT_TRUE(device.setOutputChannelActive(0, true));
    ASSERT_TRUE(probe.connect(probe.portName(device.outputPort(0)), probe.inputPortName(0)));

    // Open but not running: the engine hears nothing.
    ASSERT_TRUE(JackTestClient::waitFor([&] { return probe.cycles() > 4; }));
    EXPECT_EQ(engine.blocks.load(), 0u);

    ASSERT_TRUE(device.start());
    ASSERT_TRUE(JackTestClient::waitFor([&] { return engine.blocks.load() >= 8; }));
    // Both clients run in the same cycles: over a stretch the engine is called once per period.
    // A cycle the server gave up on (an xrun on a loaded machine) may reach one client only.
    const std::uint64_t cyclesBefore = probe.cycles();
    // Both counters are compared as differences from here, since the probe has been counting
    // cycles since before the device was started.
    const std::uint64_t blocksBefore = engine.blocks.load();
    const std::uint64_t xrunsBefore = probe.xruns();
    ASSERT_TRUE(JackTestClient::waitFor([&] { return probe.cycles() >= cyclesBefore + 200; }));
    const std::uint64_t cycles = probe.cycles() - cyclesBefore;
    const std::uint64_t blocks = engine.blocks.load() - blocksBefore;
    const double xruns = static_cast<double>(probe.xruns() - xrunsBefore);
    // Two blocks of slack, because the counters are not read at the same instant, and two more for
    // each xrun: with 200 cycles and one xrun, 196 to 204 blocks pass.
    EXPECT_NEAR(static_cast<double>(blocks), static_cast<double>(cycles), 2.0 + 2.0 * xruns);
    EXPECT_EQ(engine.lastFrames.load(), 64u);
    EXPECT_NE(engine.lastInputTime.load(), 0u);
    // One time stamp serves both directions of a cycle.
    EXPECT_EQ(engine.lastInputTime.load(), engine.lastOutputTime.load());

    // What the engine wrote is what the port carries (a capture that met an xrun is taken again:
    // the server silences a client it gave up on for that cycle).
    bool captured = false;
    for (int attempt = 0; attempt < 100 && !captured; ++attempt) {
        // Read before the capture starts, so an xrun at any point during it changes the count and
        // the samples are discarded.
        const std::uint64_t xrunsAtStart = probe.xruns();
        ASSERT_TRUE(probe.startCapture());
        // 256 frames are four periods of 64, so the check also spans the seams between cycles.
        ASSERT_TRUE(JackTestClient::waitFor([&] { return probe.capturedFrames() >= 256; }));
        if (probe.xruns() != xrunsAtStart)
            continue;
        captured = true;
        for (std::size_t i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ(probe.capture(0)[i], 0.5f) << "frame " << i;
    }
    EXPECT_TRUE(captured) << "every capture met an xrun";

    device.stop();
    // Read after stop has returned: from then on not one more block may reach the engine, though
    // the server keeps cycling.
    const std::uint64_t stoppedAt = engine.blocks.load();
    ASSERT_TRUE(JackTestClient::waitFor([&] { return probe.cycles() > cyclesBefore + 210; }));
    EXPECT_EQ(engine.blocks.load(), stoppedAt);
    device.close();
}

TEST_F(JackDriverTest, AServerKilledWhilePlayingLeavesTheHostRunning)
{
    engine.outputNames = {"Main L", "Main R"};
    engine.level.store(0.25f);
    JackAudioDevice* opened = openDriver();
    ASSERT_NE(opened, nullptr) << "the driver offers no device";
    JackAudioDevice& device = *opened;
    ASSERT_TRUE(device.open());
    ASSERT_TRUE(device.setOutputChannelActive(0, true));
    ASSERT_TRUE(device.setOutputChannelActive(1, true));
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(JackTestClient::waitFor([&] { return engine.blocks.load() >= 16; }));

    server.kill();
    // The notice comes asynchronously through the client's shutdown callback, so the checks below
    // have to wait for the flag.
    ASSERT_TRUE(JackTestClient::waitFor([&] { return driver->getClient()->isServerGone(); }))
        << "the shutdown callback did not come";

    // The device stays open until closed, but no longer asks the gone server anything.
    EXPECT_TRUE(device.isOpen());
    unsigned rate = 0;
    // Unlike on a device that is merely closed, the rate is asked for here while the device is
    // open, and the call must fail without hanging on the dead server.
    EXPECT_FALSE(device.getSampleRate(rate));
    unsigned in = 0;
    unsigned out = 0;
    EXPECT_FALSE(device.getLatency(in, out));
    EXPECT_FALSE(device.setOutputChannelActive(0, true));
    std::string name;
    // The name needs no server: without connections to list, it falls back to the plain form.
    EXPECT_TRUE(device.getOutputChannelName(0, name));
    EXPECT_EQ(name, "Output 1");

    // The usual order of stop, close and deInit must still run through with the server gone, since
    // a host does not know beforehand that it is.
    device.stop();
    device.close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.open()) << "no server to open on";
    driver->deInit();
    EXPECT_EQ(driver->size(), 0u);
    // The engine has no master clock, so one device was offered, and its removal is announced even
    // now.
    EXPECT_EQ(engine.removed.size(), 1u);
}

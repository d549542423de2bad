// The host interface's device list, selection, hot-plug, notifications and channel names, on the
// in-memory test driver and the loopback MIDI driver.

#include "QSAHostFixture.h"

#include "uia/EventTarget.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using namespace qsatest;
using OV::AB::InterfaceQSA;

// Records the notifications it receives and the thread they arrive on.
class Recorder : public OV::UIA::EventTarget {
public:
    bool onEvent(std::uint32_t eventId, void*) override
    {
        // Both vectors grow together, so ids[i] arrived on threads[i].
        ids.push_back(eventId);
        threads.push_back(std::this_thread::get_id());
        return true;
    }
    std::vector<std::uint32_t> ids;
    std::vector<std::thread::id> threads;
};

// Tests share one recorder as a member of the fixture. Tests that register it hand the host a
// plain pointer, so the registration has to end before the fixture goes away.
class InterfaceQSADevicesTest : public QSAHostTest {
protected:
    void TearDown() override
    {
        // The host is still alive here, so the recorder leaves its list first. A test may already
        // have reset the host, hence the null check.
        if (host)
            host->unregisterNotificationHandler(&recorder);
        QSAHostTest::TearDown();
    }
    // Runs what was posted to the main thread.
    static void pump()
    {
        // Work that runs here may post more work, so one drain is not enough; the loop ends when a
        // drain finds nothing to run.
        while (platform::MainQueue::instance().drain() > 0) {
        }
    }

    Recorder recorder;
};

TEST_F(InterfaceQSADevicesTest, ListsEachDriverOnceAndItsDevicesByIdentity)
{
    // The driver's starting devices are set before makeHost, so that Gamma is already there when
    // the host first lists them.
    TestAudioDriver::initialDevices().push_back(deviceConfig("Gamma"));
    makeHost();
    std::vector<std::string> drivers;
    host->audioDeviceGetDriverList(drivers);
    EXPECT_EQ(std::count(drivers.begin(), drivers.end(), TestAudioDriver::kName), 1);

    std::map<InterfaceQSA::DeviceID, std::string> test;
    host->audioDeviceGetIDList(test, TestAudioDriver::kName);
    std::vector<std::string> names;
    // The map iterates in ascending ID order, so the expected names also check that the IDs rise
    // in the order of the devices.
    for (const auto& [id, name] : test)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    // An empty driver name lists every driver's devices.
    std::map<InterfaceQSA::DeviceID, std::string> all;
    host->audioDeviceGetIDList(all, "");
    // The map for all drivers is keyed by ID. If two drivers shared an ID, their entries would
    // collapse into one and the map would be smaller than this sum.
    std::size_t total = 0;
    for (const std::string& driver : drivers) {
        std::map<InterfaceQSA::DeviceID, std::string> some;
        host->audioDeviceGetIDList(some, driver);
        total += some.size();
    }
    EXPECT_EQ(all.size(), total);
    for (const auto& [id, name] : test)
        EXPECT_EQ(all.at(id), name);

    // The map still holds the full list from above, so an empty result shows that an unknown
    // driver name clears it and does not just add nothing.
    host->audioDeviceGetIDList(all, "No Such Driver");
    EXPECT_TRUE(all.empty());
}

// A device's identity is a number given when it is announced: a device that is removed and
// comes back (even at the same address) is another identity, and the old one selects nothing.
TEST_F(InterfaceQSADevicesTest, IdentitiesAreNeverReused)
{
    makeHost();
    const InterfaceQSA::DeviceID alphaId = idOf("Alpha");
    const InterfaceQSA::DeviceID betaId = idOf("Beta");
    ASSERT_NE(alphaId, 0u);
    ASSERT_TRUE(host->audioDeviceSelectByID(alphaId, true));

    // Alpha is the device in use, so removing Beta touches the list but not the selection.
    driver()->unplug(driver()->device("Beta"));
    EXPECT_EQ(idOf("Beta"), 0u);
    driver()->plug(deviceConfig("Beta", 0, 2));
    const InterfaceQSA::DeviceID again = idOf("Beta");
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, betaId);
    // IDs keep rising: the new Beta ranks after Alpha, where a recycled number might not.
    EXPECT_GT(again, alphaId);

    TestAudioDevice* alpha = driver()->device("Alpha");
    // A stale ID is refused before anything is closed: Alpha stays selected and running, as the
    // next two checks show.
    EXPECT_FALSE(host->audioDeviceSelectByID(betaId, true));
    EXPECT_EQ(host->audioDevice().getAudioDevice(), alpha);
    EXPECT_TRUE(alpha->isRunning());
    EXPECT_TRUE(host->audioDeviceSelectByID(again, false));
    EXPECT_EQ(host->audioDevice().getAudioDevice(), driver()->device("Beta"));
}

TEST_F(InterfaceQSADevicesTest, SelectingADeviceStoresTheOldMappingAndMapsTheNewOneOneToOne)
{
    makeHost();
    host->registerNotificationHandler(&recorder);
    ASSERT_TRUE(host->audioDeviceSelectByID(idOf("Alpha"), true));
    TestAudioDevice* alpha = driver()->device("Alpha");
    EXPECT_TRUE(alpha->isRunning());
    // The index is the host's channel and the value the device's channel, with -1 for none. Alpha
    // has four outputs, so host outputs 0 to 3 map straight and 4 to 7 stay unmapped.
    EXPECT_EQ(mapping(true), (std::vector<std::int32_t>{0, 1, 2, 3, -1, -1, -1, -1}));
    EXPECT_EQ(mapping(false), (std::vector<std::int32_t>{0, 1}));
    // This departs from the one-to-one mapping, so the 3 read back from the registry below can
    // come only from this change.
    ASSERT_TRUE(host->setChannelMapping(0, 3, true));

    // Selecting Beta has to store Alpha's mapping before replacing it. The second argument is
    // false, so Beta is opened but not started.
    ASSERT_TRUE(host->audioDeviceSelectByID(idOf("Beta"), false));
    EXPECT_FALSE(alpha->isOpen());
    EXPECT_EQ(getInt("ZE2 OutputChannel 0"), 3);
    TestAudioDevice* beta = driver()->device("Beta");
    EXPECT_TRUE(beta->isOpen());
    EXPECT_FALSE(beta->isRunning());
    // Beta has two outputs and no inputs, so the rest of the outputs and both inputs are unmapped.
    EXPECT_EQ(mapping(true), (std::vector<std::int32_t>{0, 1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(mapping(false), (std::vector<std::int32_t>{-1, -1}));
    EXPECT_EQ(host->audioDevice().getDeviceName(), "Beta");

    // A device that does not open leaves no device, nothing mapped and no notification.
    pump();
    // The selections above may have queued notifications. They are pumped out first and then
    // cleared, so that the final check counts just what follows.
    recorder.ids.clear();
    driver()->plug([] {
        TestAudioDeviceConfig config = deviceConfig("Broken");
        config.failOpen = true;
        return config;
    }());
    pump();
    EXPECT_FALSE(host->audioDeviceSelectByID(idOf("Broken"), true));
    // Beta was open until now. A failed selection does not fall back to it but ends with no device
    // at all.
    EXPECT_EQ(host->audioDevice().getAudioDevice(), nullptr);
    EXPECT_EQ(mapping(true), std::vector<std::int32_t>(8, -1));
    EXPECT_EQ(mapping(false), std::vector<std::int32_t>(2, -1));
    pump();
    // The single entry comes from plugging in Broken; the failed selection must not add a second
    // one.
    EXPECT_EQ(recorder.ids, (std::vector<std::uint32_t>{InterfaceQSA::kNotifyAudioDeviceAdded}));
}

TEST_F(InterfaceQSADevicesTest, TheDeviceInUseComesBackAsItWas)
{
    makeHost();
    ASSERT_TRUE(host->audioDeviceSelectByID(idOf("Alpha"), true));
    // Each entry is a direction with a host channel, then the device channel: input 1 takes device
    // input 0, outputs 0 and 1 go to device outputs 2 and 3. It differs from the straight mapping,
    // so a default set-up after the replug would be noticed.
    ASSERT_TRUE(host->loadChannelConfigFromString("I1 0,O0 2,O1 3,"));
    ASSERT_TRUE(host->setSampleRate(96000));

    driver()->unplug(driver()->device("Alpha"));
    EXPECT_EQ(host->audioDevice().getAudioDevice(), nullptr);
    // The device pointer is gone but its name and driver name stay, which still tells what was in
    // use while it is away.
    EXPECT_EQ(host->audioDevice().getDeviceName(), "Alpha");
    EXPECT_EQ(host->audioDevice().getDriverName(), TestAudioDriver::kName);
    EXPECT_EQ(getInt("ZE2 OutputChannel 0"), 2);
    EXPECT_EQ(getInt("ZE2 OutputChannel 1"), 3);
    EXPECT_EQ(getInt("ZE2 InputChannel 1"), 0);
    EXPECT_EQ(getInt("ZE2 OutputChannel 2"), -1000);

    // Another device arriving meanwhile is only listed.
    driver()->plug(deviceConfig("Other"));
    EXPECT_EQ(host->audioDevice().getAudioDevice(), nullptr);

    TestAudioDeviceConfig config = deviceConfig("Alpha");
    // The device returns at another rate, so the 96000 found below has to have been set again by
    // the host.
    config.rate = 44100;
    // Plugging in makes a new device object; the pointer from before the unplug must not be used
    // again.
    TestAudioDevice* back = driver()->plug(config);
    EXPECT_EQ(host->audioDevice().getAudioDevice(), back);
    EXPECT_TRUE(back->isRunning());
    EXPECT_EQ(back->config.rate, 96000u);
    EXPECT_EQ(host->channelConfigToString(), "I1 0,O0 2,O1 3,");
    // The device's active channels follow the restored mapping: 2 and 3 are in use, 0 is not.
    EXPECT_TRUE(outputActive(*back, 2));
    EXPECT_TRUE(outputActive(*back, 3));
    EXPECT_FALSE(outputActive(*back, 0));
    // Each mute taken while the device went and came back has to be released again, or the host
    // would stay silent.
    EXPECT_EQ(host->getMuteCount(), 0u);
}

TEST_F(InterfaceQSADevicesTest, NotificationsReachEveryHandlerEntryOnTheMainThread)
{
    platform::MainQueue::instance().markCurrentThreadAsMain();
    makeHost();
    // Drains what making the host posted, before a handler is registered that would record it.
    pump();
    Recorder second;
    host->registerNotificationHandler(&recorder);
    host->registerNotificationHandler(&second);
    // A second entry for the same handler. With one of the two removed below, one remains, so each
    // notification must reach the recorder exactly once.
    host->registerNotificationHandler(&recorder);
    host->unregisterNotificationHandler(&recorder); // the first entry only

    // Hot-plug reported from a driver's own thread.
    std::thread driverThread([this] {
        TestAudioDevice* device = driver()->plug(deviceConfig("Hot"));
        driver()->unplug(device);
    });
    // The join comes before the check, so both events have been reported by then and an empty
    // recorder proves they wait in the main queue.
    driverThread.join();
    EXPECT_TRUE(recorder.ids.empty());
    pump();
    const std::vector<std::uint32_t> expected{InterfaceQSA::kNotifyAudioDeviceAdded,
                                              InterfaceQSA::kNotifyAudioDeviceRemoved};
    EXPECT_EQ(recorder.ids, expected);
    EXPECT_EQ(second.ids, expected);
    for (std::thread::id id : recorder.threads)
        EXPECT_EQ(id, std::this_thread::get_id());

    host->unregisterNotificationHandler(&second);
    host->postNotification(InterfaceQSA::kNotifyLast);
    pump();
    EXPECT_EQ(recorder.ids.back(), static_cast<std::uint32_t>(InterfaceQSA::kNotifyLast));
    // Still the two entries from the hot-plug: an unregistered handler gets nothing more.
    EXPECT_EQ(second.ids.size(), 2u);

    // Outside the range, or before init and after deInit: not handled.
    EXPECT_FALSE(host->onEvent(15707, nullptr));
    EXPECT_FALSE(host->onEvent(15714, nullptr));
    EXPECT_TRUE(host->onEvent(InterfaceQSA::kNotifyAudioDeviceChanged, nullptr));
    // The host is destroyed within this test, so the recorder leaves it here; TearDown then finds
    // no host.
    host->unregisterNotificationHandler(&recorder);
    host->deInit();
    EXPECT_FALSE(host->onEvent(InterfaceQSA::kNotifyAudioDeviceChanged, nullptr));
    // Pumping once more runs whatever is still queued after the host is gone.
    host.reset();
    pump();
}

TEST_F(InterfaceQSADevicesTest, TheDeviceChangedNotificationTakesTheOutputLatency)
{
    // 480 frames at 48 kHz last 10 ms, which is the 10000 us expected below.
    TestAudioDriver::initialDevices()[0].outputLatency = 480;
    makeHost();
    ASSERT_TRUE(host->audioDeviceSelectByID(idOf("Alpha"), true));
    // The latency is taken when the notification is handled, so the main queue has to run before
    // it is read.
    pump();
    EXPECT_EQ(host->getOutputLatencyUs(), 10000);
}

TEST_F(InterfaceQSADevicesTest, MidiDeviceListHoldsEveryWrapper)
{
    makeHost();
    // The list starts with a null entry, and the loop below fails on a null: the call must replace
    // the contents, not append to them.
    std::vector<OV::AB::LockedMidiDevice*> wrappers{nullptr};
    host->midiDeviceGetList(wrappers);
    std::vector<std::string> names;
    for (OV::AB::LockedMidiDevice* wrapper : wrappers) {
        ASSERT_NE(wrapper, nullptr);
        names.push_back(wrapper->getName());
    }
    // In list order (a machine with a sequencer lists its own devices too).
    const auto in = std::find(names.begin(), names.end(), tessora::test::LoopbackMidiDriver::kInputName);
    ASSERT_NE(in, names.end());
    // The input must not be the last entry, or the next line would read past the end.
    ASSERT_NE(in + 1, names.end());
    EXPECT_EQ(*(in + 1), tessora::test::LoopbackMidiDriver::kOutputName);
}

// Buses named by the instrument: a five-channel bus (layout code 6) and a mono bus.
class NamedBusInstrument : public ProbeInstrument {
public:
    using ProbeInstrument::ProbeInstrument;
    // Bus 2 exists but has an empty name, which is a different case from bus 3 and up, where the
    // call fails.
    bool getOutputBusProperties(unsigned bus, OV::AB::BusProperties& properties) const override
    {
        if (bus > 2)
            return false;
        static const char* const kNames[] = {"Main", "Mono", ""};
        properties.name = kNames[bus];
        properties.channelLayout = bus == 0 ? 6u : 1u;
        return true;
    }
    bool getInputBusProperties(unsigned, OV::AB::BusProperties& properties) const override
    {
        properties.name = "Side";
        properties.channelLayout = 2;
        return true;
    }
};

TEST_F(InterfaceQSADevicesTest, ChannelNamesFollowTheBusLayout)
{
    // Seven outputs are five for Main, one for Mono and one on the unnamed bus. The host is built
    // by hand because the instrument has to be set before init.
    host = std::make_unique<TestHost>(2, 7);
    host->setInstrument(new NamedBusInstrument(host.get()));
    ASSERT_TRUE(host->init());
    // The channel index runs on across the buses: 0 to 4 fall in Main and get a speaker suffix, 5
    // is the mono bus and carries the bare name.
    const std::vector<std::string> expected{"Main L", "Main R", "Main C", "Main Ls", "Main Rs", "Mono"};
    for (unsigned i = 0; i < expected.size(); ++i) {
        std::string name;
        EXPECT_TRUE(host->getApplicationOutputChannelName(i, name)) << i;
        EXPECT_EQ(name, expected[i]);
    }
    // A refused call must leave the caller's string as it was.
    std::string name = "unchanged";
    EXPECT_FALSE(host->getApplicationOutputChannelName(6, name)); // a bus without a name
    EXPECT_FALSE(host->getApplicationOutputChannelName(7, name)); // beyond the outputs
    EXPECT_EQ(name, "unchanged");
    EXPECT_TRUE(host->getApplicationInputChannelName(1, name));
    EXPECT_EQ(name, "Side R");
    // The instrument describes any input bus it is asked about, so this refusal comes from the
    // host's own count of two inputs.
    EXPECT_FALSE(host->getApplicationInputChannelName(2, name));
}

} // namespace

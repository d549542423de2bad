// The host interface's stored set-up and channel configuration on in-memory devices, with the
// preferences in a real file below a temporary home.

#include "QSAHostFixture.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace qsatest;

// Tests that need preferences or extra devices in place before anything is selected call
// makeHost() themselves; the others start from selectAlpha(). Until that has run, alpha is null.
class InterfaceQSASetupTest : public QSAHostTest {
protected:
    // Alpha (2 in, 4 out) selected and running, mapped 1:1.
    void selectAlpha()
    {
        // The host has to exist first, because both the ID lookup and the device pointer depend on
        // the driver it brings with it.
        makeHost();
        ASSERT_TRUE(host->audioDeviceSelectByID(idOf("Alpha"), true));
        alpha = driver()->device("Alpha");
        ASSERT_NE(alpha, nullptr);
    }

    TestAudioDevice* alpha = nullptr;
};

// Bytes of a configuration file: three wide-string records.
std::string wideRecord(const std::string& ascii)
{
    std::string out;
    // The count is in characters, not bytes: "Test" gives 04 00 00 00 and then eight bytes of
    // text, twelve in all.
    const auto n = static_cast<std::uint32_t>(ascii.size());
    // Low byte first, written by shifting so that the record does not depend on the byte order of
    // the machine running the test.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(n >> (8 * i)));
    for (char c : ascii) {
        // Two bytes per character, low byte first. The zero high byte is right for ASCII only,
        // which is what the tests pass in.
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST_F(InterfaceQSASetupTest, ConfigurationTextMapsWhatItNamesAndUnmapsTheRest)
{
    selectAlpha();
    struct Case {
        const char* text;
        bool result;
        std::vector<std::int32_t> inputs;
        std::vector<std::int32_t> outputs;
    };
    // The vectors are indexed by engine channel (two inputs, eight outputs) and hold the device
    // channel, or -1 for unmapped. In the fifth row "O0 4" fails because Alpha's outputs are 0 to
    // 3, and "I1 2" because its inputs are 0 and 1. "O3 -1" finds no digit after the space and so
    // maps output 3 to channel 0. The result is still true: an entry out of range is dropped, and
    // only a malformed one fails the parse.
    const Case cases[] = {
        {"I0 1,O1 3,", true, {1, -1}, {-1, 3, -1, -1, -1, -1, -1, -1}},
        {"none", true, {-1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"", false, {-1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}},
        // A bad separator stops the parse; what came before stays.
        {"O0 1,O1x2,O2 3,", false, {-1, -1}, {1, -1, -1, -1, -1, -1, -1, -1}},
        // Channels beyond the device's, engine indexes beyond the engine's, a sign (not a digit).
        {"O0 4,O9 1,O3 -1,I1 2,", true, {-1, -1}, {-1, -1, -1, 0, -1, -1, -1, -1}},
        // Other letters ignored, empty pieces skipped, no digits give 0, no trailing comma needed.
        {"X5 1,,O 2,I1 ,O7 99999999999999999999,O5 1", true, {-1, 0}, {2, -1, -1, -1, -1, 1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Something mapped first, so unmapping shows.
        for (unsigned i = 0; i < 4; ++i)
            host->setChannelMapping(i, static_cast<std::int32_t>(i), true);
        host->setChannelMapping(0, 0, false);
        EXPECT_EQ(host->loadChannelConfigFromString(c.text), c.result);
        // False asks for the inputs and true for the outputs, as in setChannelMapping().
        EXPECT_EQ(mapping(false), c.inputs);
        EXPECT_EQ(mapping(true), c.outputs);
    }
}

TEST_F(InterfaceQSASetupTest, ConfigurationTextRoundTrips)
{
    selectAlpha();
    ASSERT_TRUE(host->loadChannelConfigFromString("O3 0,I0 1,O1 3,"));
    // The text is rebuilt from the mapping, inputs first and then outputs in rising engine index,
    // so the order of the loaded text is not kept.
    EXPECT_EQ(host->channelConfigToString(), "I0 1,O1 3,O3 0,");
    ASSERT_TRUE(host->loadChannelConfigFromString("none"));
    // With nothing mapped the writer gives the same word the parser accepts for unmapping
    // everything, so this state survives a round trip too.
    EXPECT_EQ(host->channelConfigToString(), "none");
}

TEST_F(InterfaceQSASetupTest, ADeviceChannelServesOneEngineChannelAndFollowsItsActivity)
{
    selectAlpha();
    // selectAlpha() leaves the channels mapped one to one. Clearing that first means that the
    // activity seen below comes from the calls made here.
    ASSERT_TRUE(host->loadChannelConfigFromString("none"));
    EXPECT_TRUE(host->setChannelMapping(0, 1, true));
    EXPECT_TRUE(outputActive(*alpha, 1));
    // Two engine outputs to one device output: the second takes it.
    EXPECT_TRUE(host->setChannelMapping(2, 1, true));
    // A device channel has one source at a time: engine output 0 is unmapped by the second call,
    // with no error reported for it.
    EXPECT_EQ(host->getChannelMapping(0, true), -1);
    EXPECT_EQ(host->getChannelMapping(2, true), 1);
    // Losing its old engine channel must not switch the device channel off, since the new one
    // still uses it.
    EXPECT_TRUE(outputActive(*alpha, 1));
    // Moving it frees the old device channel.
    EXPECT_TRUE(host->setChannelMapping(2, 3, true));
    EXPECT_FALSE(outputActive(*alpha, 1));
    EXPECT_TRUE(outputActive(*alpha, 3));

    struct Case {
        unsigned index;
        std::int32_t channel;
        bool result;
        std::int32_t mapped;
    };
    // For a valid engine index, a device channel outside 0 to 3 counts as a request to unmap and
    // succeeds. Only the engine index can make the call fail: 8 is one past the last of the eight
    // outputs, and reading it back also gives -1.
    for (const Case& c : {Case{1, 4, true, -1}, Case{1, -2, true, -1}, Case{1, -1, true, -1}, Case{1, 2, true, 2},
                          Case{8, 0, false, -1}}) {
        SCOPED_TRACE(std::to_string(c.index) + " -> " + std::to_string(c.channel));
        EXPECT_EQ(host->setChannelMapping(c.index, c.channel, true), c.result);
        EXPECT_EQ(host->getChannelMapping(c.index, true), c.mapped);
    }
    // Mutes taken along the way must have been given back, for the device callback stays silent
    // while the count is above zero.
    EXPECT_EQ(host->getMuteCount(), 0u);
}

// A device that, when opened, reads what the preference file on disk says of the stored device.
class PeekingDevice : public TestAudioDevice {
public:
    using TestAudioDevice::TestAudioDevice;
    bool open() override
    {
        // Read before the base class opens the device, and from the file rather than from the
        // registry in memory, so this is what a process ending inside open() would leave behind.
        const auto value = preferenceOnDisk("ZE2 AudioDevice");
        // A missing key gets its own text, so it cannot be mistaken for a key with a cleared
        // value.
        seen = value ? value->asString() : "<absent>";
        return TestAudioDevice::open();
    }
    std::string seen = "<not opened>";
};

TEST_F(InterfaceQSASetupTest, TheStoredDeviceIsClearedOnDiskWhileItOpens)
{
    makeHost();
    auto* peeking = new PeekingDevice(*driver(), 1000, deviceConfig("Peek"));
    driver()->registerDevice(peeking);
    // The stored name is the driver's name, a space and the device's name.
    ASSERT_TRUE(Registry::set("ZE2 AudioDevice", "Test Peek", Registry::eSetUser));
    // Puts the name on disk before the restore starts. The device looks at the file, so an
    // unwritten change would make its reading meaningless.
    Registry::flush();

    EXPECT_TRUE(host->restoreSetup());
    // The cleared value has to be flushed before open() is called; clearing it only in memory
    // would still show the old name here.
    EXPECT_EQ(peeking->seen, "");
    EXPECT_TRUE(peeking->isRunning());
    // Read from disk again: once the device has opened, the name must be written back to the file
    // and not only to the registry in memory.
    const auto after = preferenceOnDisk("ZE2 AudioDevice");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->asString(), "Test Peek");
    EXPECT_EQ(host->getMuteCount(), 0u);
}

TEST_F(InterfaceQSASetupTest, RestoreWithoutTheStoredDeviceKeepsTheNameAndMapsNothing)
{
    makeHost();
    // Alpha is opened first so that the failed restore has a device to let go of, which the null
    // device and the closed Alpha below then show.
    ASSERT_TRUE(host->audioDeviceSelectByID(idOf("Alpha"), true));
    Registry::set("ZE2 AudioDevice", "Test Gone", Registry::eSetUser);

    EXPECT_FALSE(host->restoreSetup());
    EXPECT_EQ(host->audioDevice().getAudioDevice(), nullptr);
    EXPECT_FALSE(driver()->device("Alpha")->isOpen());
    EXPECT_EQ(mapping(true), std::vector<std::int32_t>(8, -1));
    EXPECT_EQ(mapping(false), std::vector<std::int32_t>(2, -1));
    // A failed lookup must not erase the choice; a later restore can still find the device if it
    // is present by then.
    EXPECT_EQ(getString("ZE2 AudioDevice"), "Test Gone");

    // A device that opens but does not start stays open and configured.
    driver()->device("Alpha")->config.failStart = true;
    Registry::set("ZE2 AudioDevice", "Test Alpha", Registry::eSetUser);
    Registry::set("ZE2 OutputChannel 0", 2, Registry::eSetUser);
    EXPECT_FALSE(host->restoreSetup());
    EXPECT_TRUE(driver()->device("Alpha")->isOpen());
    // The single stored key gives a single mapping. Outputs without a key stay unmapped and are
    // not filled in one to one.
    EXPECT_EQ(host->channelConfigToString(), "O0 2,");
}

TEST_F(InterfaceQSASetupTest, StoreThenRestoreGivesTheSameSetUp)
{
    selectAlpha();
    ASSERT_TRUE(host->loadChannelConfigFromString("I1 0,O0 3,O2 1,"));
    ASSERT_TRUE(host->setSampleRate(96000));
    alpha->stop();
    unsigned frames = 256;
    // The rate was changed through the host but the buffer size is changed on the device itself,
    // so storeSetup() has to pick up the device's current size.
    ASSERT_TRUE(alpha->setBufferSize(frames));
    alpha->start();
    host->storeSetup();
    EXPECT_EQ(getString("ZE2 AudioDevice"), "Test Alpha");
    EXPECT_EQ(getInt("ZE2 OutputChannel 0"), 3);
    EXPECT_EQ(getInt("ZE2 OutputChannel 1"), -1000); // unmapped: no key

    // From here the mapping, rate and buffer size are all moved away from the stored values, so
    // that each has to be brought back by the restore.
    ASSERT_TRUE(host->loadChannelConfigFromString("none"));
    alpha->stop();
    alpha->config.rate = 44100;
    alpha->config.bufferSize = 512;
    EXPECT_TRUE(host->restoreSetup());
    EXPECT_EQ(host->channelConfigToString(), "I1 0,O0 3,O2 1,");
    EXPECT_EQ(alpha->config.rate, 96000u);
    EXPECT_EQ(alpha->config.bufferSize, 256u);
    EXPECT_EQ(host->getDeviceSampleRate(), 96000u);

    // Keys stored for another device are not this one's: one to one as far as the device goes.
    EXPECT_TRUE(host->loadChannelConfig(std::string("Test Beta")));
    // Alpha is still the selected device, so its four outputs and two inputs set the limit, and
    // engine outputs 4 to 7 have nothing to go to.
    EXPECT_EQ(mapping(true), (std::vector<std::int32_t>{0, 1, 2, 3, -1, -1, -1, -1}));
    EXPECT_EQ(mapping(false), (std::vector<std::int32_t>{0, 1}));
    // Without a name the selected device's own keys are used. Loading for the other name changed
    // the live mapping but left those keys intact.
    EXPECT_TRUE(host->loadChannelConfig());
    EXPECT_EQ(host->channelConfigToString(), "I1 0,O0 3,O2 1,");
}

TEST_F(InterfaceQSASetupTest, RestoredSampleRates)
{
    makeHost();
    Registry::set("ZE2 AudioDevice", "Test Alpha", Registry::eSetUser);
    struct Case {
        const char* what;
        std::optional<unsigned> oldKey;
        std::optional<unsigned> stored;
        unsigned expected;
    };
    // The rows share one host and one registry, so their order matters: the last row would read
    // 96000 from the row before it if the older key were still there.
    const Case cases[] = {
        {"default", std::nullopt, std::nullopt, 44100},
        {"stored 0 tries 44100", std::nullopt, 0u, 44100},
        {"stored", std::nullopt, 88200u, 88200},
        {"older key wins", 96000u, 88200u, 96000},
        {"refused: the rate the device had", std::nullopt, 22050u, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // selectAlpha() is not used in this test, so the device is fetched here; this local hides
        // the fixture's member, which is null.
        TestAudioDevice* alpha = driver()->device("Alpha");
        alpha->stop();
        // No row stores 48000, so finding it afterwards means the device's earlier rate was put
        // back.
        alpha->config.rate = 48000;
        if (c.oldKey)
            Registry::set("ZE2 SampleRate", *c.oldKey, Registry::eSetUser);
        // Unlike the older key, this one outlives a restore and has to be removed when a row wants
        // it absent.
        if (c.stored)
            Registry::set("ZE2 AudioSampleRate", *c.stored, Registry::eSetUser);
        else
            Registry::remove("ZE2 AudioSampleRate", Registry::eSetUser);
        // A refused rate does not fail the restore: the device runs on at its old rate and the
        // host reports that one.
        EXPECT_TRUE(host->restoreSetup());
        EXPECT_EQ(alpha->config.rate, c.expected);
        EXPECT_EQ(host->getDeviceSampleRate(), c.expected);
        // The older key is read once.
        EXPECT_EQ(getInt("ZE2 SampleRate"), -1000);
    }
}

TEST_F(InterfaceQSASetupTest, MasterDelayCompensationAboveThreeHundredRestoresZero)
{
    makeHost();
    // 300 is the last value accepted and 301 the first replaced by zero. 0xFFFFFFFF would be -1 as
    // a signed number and must not slip under the limit that way.
    for (auto [stored, expected] : {std::pair{0u, 0u}, std::pair{300u, 300u}, std::pair{301u, 0u},
                                    std::pair{0xFFFFFFFFu, 0u}}) {
        SCOPED_TRACE(stored);
        Registry::set("ZE2 MasterDelayComp", stored, Registry::eSetUser);
        // A value that none of the rows expects, so a zero result must have been set by the
        // restore and not left over.
        host->getMasterClock()->setMasterClockDelayCompensation(77);
        host->restoreMasterClockSetup();
        EXPECT_EQ(host->getMasterClock()->getMasterClockDelayCompensation(), expected);
    }
    host->getMasterClock()->setMasterClockDelayCompensation(120);
    host->storeSetup();
    EXPECT_EQ(getInt("ZE2 MasterDelayComp"), 120);
}

TEST_F(InterfaceQSASetupTest, StoreWritesTheRunningMidiDevicesAndEndsTheList)
{
    makeHost();
    auto* loopback = tessora::test::LoopbackMidiDriver::of(*host);
    ASSERT_NE(loopback, nullptr);
    // A third device beside the loopback pair.
    loopback->registerDevice(new tessora::test::LoopbackMidiDevice(*loopback, OV::QSA::MidiDevice::kInput, 100,
                                                                   "third-uid", "Third In"));
    // Only the loopback devices: a machine with a sequencer lists its own too.
    std::vector<OV::AB::LockedMidiDevice*> all;
    std::vector<OV::AB::LockedMidiDevice*> wrappers;
    host->midiDeviceGetList(all);
    for (OV::AB::LockedMidiDevice* wrapper : all)
        if (wrapper->getUniqueID().find("loopback") == 0 || wrapper->getUniqueID() == "third-uid")
            wrappers.push_back(wrapper);
    ASSERT_EQ(wrappers.size(), 3u);
    for (OV::AB::LockedMidiDevice* wrapper : wrappers) {
        // Opening comes before starting, and either may already have been done by the host, hence
        // the two checks.
        if (!wrapper->isOpen()) {
            ASSERT_TRUE(wrapper->open());
        }
        if (!wrapper->isRunning()) {
            ASSERT_TRUE(wrapper->start());
        }
    }
    // Leftovers of a longer list stored earlier: three devices will fill entries 0 to 2, which
    // puts these two just behind the new end.
    for (int i : {3, 4})
        Registry::set(("ZE2 MidiDevice" + std::to_string(i) + " Name").c_str(), "old", Registry::eSetUser);

    host->storeSetup();
    for (unsigned i = 0; i < 3; ++i) {
        const std::string prefix = "ZE2 MidiDevice" + std::to_string(i) + " ";
        SCOPED_TRACE(prefix);
        // Entries are numbered in the order of the host's device list, counting running devices
        // only, so other devices the machine lists do not shift them as long as they are not
        // running.
        EXPECT_EQ(getString((prefix + "Name").c_str()), wrappers[i]->getName());
        EXPECT_EQ(getString((prefix + "UID").c_str()), wrappers[i]->getUniqueID());
        EXPECT_EQ(getInt((prefix + "PortID").c_str()), wrappers[i]->getPortID());
        EXPECT_EQ(getInt((prefix + "Type").c_str()), static_cast<int>(wrappers[i]->getType()));
    }
    // The first entry without a name marks the end of the list, so storing has to remove this one.
    EXPECT_EQ(getString("ZE2 MidiDevice3 Name"), "<absent>");
    EXPECT_EQ(getString("ZE2 MidiDevice4 Name"), "old"); // never read again
}

TEST_F(InterfaceQSASetupTest, ConfigurationFileAppliesOnlyToItsDevice)
{
    selectAlpha();
    tessora::test::TempDir dir;
    // The records are the driver's name, the device's name and the channel text, in that order;
    // the first two decide whether the third is applied.
    const std::string good =
        dir.write("good.cfg", wideRecord("Test") + wideRecord("Alpha") + wideRecord("I0 1,O1 3,")).string();
    const std::string other =
        dir.write("other.cfg", wideRecord("Test") + wideRecord("Beta") + wideRecord("O1 1,")).string();

    EXPECT_TRUE(host->loadChannelConfigFromFile(good));
    EXPECT_EQ(host->channelConfigToString(), "I0 1,O1 3,");
    // A successful load also remembers the path, which is how restoreSetup() can come back to the
    // file later.
    EXPECT_EQ(getString("ZE2 AudioIO UserConfigFile"), good);

    // A file for another device drops the remembered path but leaves the mapping as the good file
    // set it.
    EXPECT_FALSE(host->loadChannelConfigFromFile(other));
    EXPECT_EQ(getString("ZE2 AudioIO UserConfigFile"), "");
    EXPECT_EQ(host->channelConfigToString(), "I0 1,O1 3,");
    EXPECT_FALSE(host->loadChannelConfigFromFile((dir / "missing.cfg").string()));

    // restoreSetup prefers the file it names.
    Registry::set("ZE2 AudioIO UserConfigFile", good, Registry::eSetUser);
    Registry::set("ZE2 AudioDevice", "Test Alpha", Registry::eSetUser);
    Registry::set("ZE2 OutputChannel 0", 2, Registry::eSetUser);
    EXPECT_TRUE(host->restoreSetup());
    // The key for output 0 would have given "O0 2,", so this result can only have come from the
    // file.
    EXPECT_EQ(host->channelConfigToString(), "I0 1,O1 3,");
}

// A damaged count in a string record fails the load without sizing anything by it or reading
// past the file.
TEST_F(InterfaceQSASetupTest, ConfigurationFileStringsAreBounded)
{
    selectAlpha();
    tessora::test::TempDir dir;
    // Unlike wideRecord(), the count is passed separately from the bytes, so the two can be made
    // to disagree.
    auto withCount = [](std::uint32_t count, const std::string& units) {
        std::string out;
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(count >> (8 * i)));
        return out + units;
    };
    const std::string tail = wideRecord("Alpha") + wideRecord("O0 1,");
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The bound is 65,536 characters: 5 plus 65,532 commas is 65,537, one too many. A count of 3
    // needs six bytes and gets five. The last row has two of the count's four bytes. The literal
    // "O\0" "0\0 " is split because \0 followed directly by the digit 0 would be read as one octal
    // escape.
    const Case cases[] = {
        {"huge driver count", withCount(0xFFFFFFFFu, std::string("T\0e\0s\0t\0", 8)) + tail},
        // Whole and well-formed, but longer than any configuration string may be.
        {"text just over the bound", wideRecord("Test") + wideRecord("Alpha") + wideRecord("O0 1," + std::string(65532, ','))},
        {"text count beyond the file", wideRecord("Test") + wideRecord("Alpha") + withCount(60000, "O\0")},
        {"odd byte at the end", wideRecord("Test") + wideRecord("Alpha") + withCount(3, std::string("O\0" "0\0 ", 5))},
        {"file ends in a count", std::string("\x04\x00", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A known mapping before each load; output 2 still at 2 afterwards shows that a failed
        // file does not unmap anything.
        ASSERT_TRUE(host->loadChannelConfigFromString("O2 2,"));
        const std::string path = dir.write("bad.cfg", c.bytes).string();
        EXPECT_FALSE(host->loadChannelConfigFromFile(path));
        EXPECT_EQ(getString("ZE2 AudioIO UserConfigFile"), "");
        EXPECT_EQ(host->getChannelMapping(2, true), 2);
    }
    // At the bound a record still reads.
    const std::string longText = "O0 1," + std::string(65536 - 5, ',');
    // The text is 5 characters plus 65,531 commas, exactly 65,536. The extra commas are empty
    // pieces, which the parser skips, so one mapping remains.
    const std::string path =
        dir.write("long.cfg", wideRecord("Test") + wideRecord("Alpha") + wideRecord(longText)).string();
    EXPECT_TRUE(host->loadChannelConfigFromFile(path));
    EXPECT_EQ(host->channelConfigToString(), "O0 1,");
}

TEST_F(InterfaceQSASetupTest, SampleRateChangesGoBackWhenRefused)
{
    selectAlpha();
    EXPECT_TRUE(host->setSampleRate(88200));
    EXPECT_EQ(alpha->config.rate, 88200u);
    EXPECT_TRUE(alpha->isRunning());
    // The device does not offer this rate. The refusal must leave three things as they were: the
    // device's rate, the host's idea of it, and the device running.
    EXPECT_FALSE(host->setSampleRate(12345));
    EXPECT_EQ(alpha->config.rate, 88200u);
    EXPECT_EQ(host->getDeviceSampleRate(), 88200u);
    EXPECT_TRUE(alpha->isRunning());

    std::vector<unsigned> rates;
    host->getSampleRateList(rates);
    EXPECT_EQ(rates, alpha->config.rates);
    unsigned count = 0;
    EXPECT_TRUE(host->getNumApplicationOutputs(count));
    // These are the engine's channels, not the device's: Alpha has only four outputs.
    EXPECT_EQ(count, 8u);
    EXPECT_TRUE(host->getNumApplicationInputs(count));
    EXPECT_EQ(count, 2u);
}

} // namespace

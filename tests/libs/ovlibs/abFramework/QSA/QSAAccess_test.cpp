// The settings dialog's access operations on an initialised host with in-memory devices.

#include "../QSAHostFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace qsatest;
using OV::AB::InterfaceQSA;
namespace Access = OV::AB::QSAAccess;

class QSAAccessTest : public QSAHostTest {
protected:
    // Uses EXPECT because ASSERT does not compile in a function that returns a value. A failed
    // selection is reported, and the device looked up by name is still returned.
    TestAudioDevice* select(const std::string& name, bool start = true)
    {
        EXPECT_TRUE(host->audioDeviceSelectByID(idOf(name), start));
        return driver()->device(name);
    }
};

TEST_F(QSAAccessTest, WithoutADeviceEverythingIsNeutral)
{
    makeHost();
    // Takes away whatever device the host may have, so the answers below do not depend on the
    // fixture's devices.
    host->audioDevice().setAudioDevice(nullptr);
    EXPECT_TRUE(Access::isDeviceUnplugged(*host));
    EXPECT_EQ(Access::getCurrentSamplerate(*host), 48000u);
    EXPECT_EQ(Access::getCurrentBufferSizeValue(*host), 0u);
    EXPECT_EQ(Access::getPhysicalChannelsCount(*host, false), 1u) << "room for \"not connected\" only";
    EXPECT_EQ(Access::getPhysicalChannelsCount(*host, true), 1u);
    EXPECT_FALSE(Access::isDeviceRunning(*host));
    EXPECT_FALSE(Access::hasControlPanel(*host));
    Access::setBufferSize(*host, 256); // nothing to change
    // These counts are the engine's own, 2 inputs and 8 outputs, and do not depend on a device.
    EXPECT_EQ(Access::getInternalChannelsCount(*host, true), 2u);
    EXPECT_EQ(Access::getInternalChannelsCount(*host, false), 8u);
}

TEST_F(QSAAccessTest, SelectFirstDeviceTakesTheFirstOfTheDriverAndStartsIt)
{
    makeHost();
    host->audioDevice().setAudioDevice(nullptr);
    // An unknown driver name selects nothing, so the host stays without a device.
    Access::selectFirstDevice(*host, "No Such Driver");
    EXPECT_TRUE(Access::isDeviceUnplugged(*host));

    Access::selectFirstDevice(*host, TestAudioDriver::kName);
    TestAudioDevice* alpha = driver()->device("Alpha");
    ASSERT_EQ(host->audioDevice().getAudioDevice(), alpha);
    EXPECT_TRUE(Access::isDeviceRunning(*host));
    EXPECT_EQ(Access::getCurrentDriver(*host), "Test");
    EXPECT_EQ(Access::getCurrentDevice(*host), "Alpha");
    // One more than the device has, for the "not connected" entry: 2 inputs give 3 and 4 outputs
    // give 5.
    EXPECT_EQ(Access::getPhysicalChannelsCount(*host, true), 3u);
    EXPECT_EQ(Access::getPhysicalChannelsCount(*host, false), 5u);
}

TEST_F(QSAAccessTest, SetDeviceByIDRunsTheEngineAtTheDevicesRate)
{
    TestAudioDeviceConfig beta = deviceConfig("Beta", 0, 2);
    // Differs from the 48000 that is answered without a device, so the rates checked below must
    // come from Beta.
    beta.rate = 96000;
    // The list has to be filled before makeHost, which creates the devices from it.
    TestAudioDriver::initialDevices() = {deviceConfig("Alpha"), beta};
    makeHost();
    select("Alpha");
    Access::setDeviceByID(*host, idOf("Beta"));
    TestAudioDevice* device = driver()->device("Beta");
    ASSERT_EQ(host->audioDevice().getAudioDevice(), device);
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(Access::getCurrentSamplerate(*host), 96000u);
    EXPECT_EQ(host->getDeviceSampleRate(), 96000u);
    EXPECT_EQ(Access::getCurrentDevice(*host), "Beta");

    EXPECT_TRUE(Access::setSamplerate(*host, 44100));
    EXPECT_EQ(device->config.rate, 44100u);
    EXPECT_EQ(host->getDeviceSampleRate(), 44100u);
}

TEST_F(QSAAccessTest, SetBufferSizeRestartsOnlyARunningDeviceAndOnlyOnAChange)
{
    makeHost();
    TestAudioDevice* alpha = select("Alpha");
    // Selecting has already started the device, so the checks below count from here and not from
    // zero.
    const unsigned starts = alpha->startCount();
    const unsigned stops = alpha->stopCount();

    Access::setBufferSize(*host, alpha->config.bufferSize);
    EXPECT_EQ(alpha->stopCount(), stops) << "same size: nothing";

    Access::setBufferSize(*host, 256);
    EXPECT_EQ(Access::getCurrentBufferSizeValue(*host), 256u);
    EXPECT_EQ(alpha->stopCount(), stops + 1);
    EXPECT_EQ(alpha->startCount(), starts + 1);
    EXPECT_TRUE(alpha->isRunning());
    EXPECT_EQ(alpha->getOutputBlock().getFrames(), 256u) << "the restart rebuilt the blocks";

    host->audioDevice().stop();
    Access::setBufferSize(*host, 128);
    EXPECT_EQ(Access::getCurrentBufferSizeValue(*host), 128u);
    EXPECT_FALSE(alpha->isRunning()) << "a stopped device stays stopped";
    // Still the one start from the change to 256; the change to 128 added none.
    EXPECT_EQ(alpha->startCount(), starts + 1);
}

TEST_F(QSAAccessTest, SetMappedChannelCountsDeviceChannelsFromOneAndZeroDisconnects)
{
    makeHost();
    TestAudioDevice* alpha = select("Alpha");
    // mapping(true) gives the outputs, whereas true as the last argument of setMappedChannel means
    // inputs. The array is indexed by engine channel and holds the device channel from zero, or -1
    // for none.
    ASSERT_EQ(mapping(true)[0], 0);

    EXPECT_TRUE(Access::setMappedChannel(*host, 0, 0, false));
    EXPECT_EQ(mapping(true)[0], -1);
    EXPECT_FALSE(outputActive(*alpha, 0));

    EXPECT_TRUE(Access::setMappedChannel(*host, 0, 3, false)); // device output 2, taken from engine output 2
    EXPECT_EQ(mapping(true)[0], 2);
    // A device channel serves one engine channel at a time, so engine output 2 loses its
    // connection when output 0 takes it over.
    EXPECT_EQ(mapping(true)[2], -1);

    EXPECT_TRUE(Access::setMappedChannel(*host, 1, 1, true)); // inputs are their own side
    // Device input 1 is stored as 0. Engine input 0 had it before and is now disconnected, while
    // the outputs keep their mapping.
    EXPECT_EQ(mapping(false)[1], 0);
    EXPECT_EQ(mapping(false)[0], -1);
    EXPECT_EQ(mapping(true)[0], 2);

    // The engine's 8 outputs are numbered 0 to 7, so 8 is the first index out of range.
    EXPECT_FALSE(Access::setMappedChannel(*host, 8, 1, false)) << "beyond the engine's outputs";
}

TEST_F(QSAAccessTest, ControlPanelOpensOnlyOverAWindow)
{
    TestAudioDeviceConfig alpha = deviceConfig("Alpha");
    alpha.controlPanel = true;
    TestAudioDriver::initialDevices() = {alpha};
    makeHost();
    TestAudioDevice* device = select("Alpha");
    EXPECT_TRUE(Access::hasControlPanel(*host));
    // The device does have a panel, so the count of 0 is due to the missing window alone.
    Access::openASIOPanel(*host, nullptr);
    EXPECT_EQ(device->controlPanelCount(), 0u);
    // The test device never touches the window.
    alignas(std::max_align_t) unsigned char storage[64] = {};
    Access::openASIOPanel(*host, reinterpret_cast<OV::UIA::WindowBase*>(storage));
    EXPECT_EQ(device->controlPanelCount(), 1u);
}

TEST_F(QSAAccessTest, ClockOffsetIsClampedTo0Through200Milliseconds)
{
    makeHost();
    ASSERT_NE(host->getMasterClock(), nullptr);
    // The offset is signed but the result is not, so -5 has to become 0 before it is converted, or
    // it would wrap to a huge number. Each expected value differs from the one before it, so a
    // call without effect would show.
    const std::vector<std::pair<std::int32_t, std::uint32_t>> cases{{-5, 0}, {250, 200}, {37, 37}, {200, 200}, {0, 0}};
    for (const auto& [offset, expected] : cases) {
        Access::setClockOffset(*host, offset);
        EXPECT_EQ(Access::getCurrentClockOffset(*host), expected) << offset;
        // Checks the clock itself as well, since the value reported to the dialog must be the one
        // in use.
        EXPECT_EQ(host->getMasterClock()->getMasterClockDelayCompensation(), expected) << offset;
    }
}

} // namespace

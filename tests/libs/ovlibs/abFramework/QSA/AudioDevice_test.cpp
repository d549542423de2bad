/*
 * Checks the common behaviour of audio devices and of a driver's device list, using a test device,
 * a test driver and an engine that records what it is told. One table covers the name shared by
 * several devices. The fixture tests then take a device from closed through open and buffer
 * building to running, and read back names, channel activity, arrays and block times. That order
 * matters, because many calls fail on a closed device and a buffer build fails on a running one.
 * The last tests add and remove devices, comparing the engine's record with the count of deleted
 * devices.
 */
#include "TestAudioDevice.h"

#include "abFramework/MidiParser.h"
#include "abFramework/QSA/AudioDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using OV::QSA::Algorithm::determineCommonDeviceName;
using OV::QSA::Test::RecordingAudioEngine;
using OV::QSA::Test::TestAudioDevice;
using OV::QSA::Test::TestAudioDeviceConfig;
using OV::QSA::Test::TestAudioDriver;

struct CommonNameCase {
    std::vector<std::string> names;
    std::string expected;
};

TEST(AudioDeviceCommonName, TakesTheCommonLeadingCodePointsWithoutTrailingBlanks)
{
    // The common part loses its trailing blank and must then have at least 5 code points. "Studio
    // Out" and "Studio In" share "Studio ", giving "Studio"; adding "Stage" leaves only "St",
    // which is too short. Comparing bytes instead of code points would cut é and è after their
    // shared C3 and leave half a character.
    const std::vector<CommonNameCase> cases{
        {{"Studio Out", "Studio In"}, "Studio"},
        {{"Desk A", "Desk B"}, ""},              // "Desk" has only 4 code points
        {{"Deskt A", "Deskt B"}, "Deskt"},       // 5 are enough
        {{"Alpha Out", "Beta Out"}, ""},         // first character differs
        {{"Studio Out"}, ""},                    // one name
        {{}, ""},
        {{"Studio Out", "Studio In", "Stage"}, ""}, // every further name cuts
        {{"Studio", "Studio Out"}, "Studio"},       // the shorter name ends the common part
        {{"", "Studio"}, ""},
        {{"Studio \xFF A", "Studio \xFF B"}, "Studio"}, // malformed bytes are skipped, not fatal
        // "Bühne" is 5 code points (6 bytes); é (C3 A9) and è (C3 A8) share their first byte.
        {{"B\xC3\xBChne \xC3\xA9", "B\xC3\xBChne \xC3\xA8"}, "B\xC3\xBChne"},
        // Three code points in nine bytes: too short.
        {{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E A", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E B"}, ""},
        {{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE5\x85\xA5\xE5\x8A\x9B A", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE5\x85\xA5\xE5\x8A\x9B B"},
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE5\x85\xA5\xE5\x8A\x9B"},
    };
    for (const CommonNameCase& c : cases) {
        // The input names are joined only to show in a failure message which case went wrong.
        std::string joined;
        for (const std::string& n : c.names)
            joined += "[" + n + "]";
        EXPECT_EQ(determineCommonDeviceName(c.names), c.expected) << joined;
    }
}

class AudioDeviceTest : public ::testing::Test {
protected:
    // The callback is cleared first because it may refer to locals of a test body that has already
    // ended, and deInit reports each device still listed.
    ~AudioDeviceTest() override
    {
        engine.onRemoved = nullptr;
        driver.deInit();
    }

    // The caller owns this device; it is not entered in the driver's list, so deInit does not
    // touch it. It is destroyed at the end of the test body, while the driver still exists.
    std::unique_ptr<TestAudioDevice> makeDevice(TestAudioDeviceConfig config = {})
    {
        return std::make_unique<TestAudioDevice>(driver, 1, std::move(config));
    }

    // Must stay declared before the driver, which is constructed with a reference to it and is
    // destroyed first.
    RecordingAudioEngine engine;
    TestAudioDriver driver{engine};
};

TEST_F(AudioDeviceTest, DefaultChannelNamesFollowTheChannelCount)
{
    struct Case {
        unsigned count;
        std::vector<std::string> outputs;
        std::vector<std::string> inputs;
    };
    // One channel takes the device name alone, two take L and R, and the case of four is numbered
    // from 0 with the direction in the name.
    const std::vector<Case> cases{
        {1, {"Desk"}, {"Desk"}},
        {2, {"Desk L", "Desk R"}, {"Desk L", "Desk R"}},
        {4, {"Desk Out 0", "Desk Out 1", "Desk Out 2", "Desk Out 3"}, {"Desk In 0", "Desk In 1", "Desk In 2", "Desk In 3"}},
    };
    for (const Case& c : cases) {
        TestAudioDeviceConfig config;
        config.name = "Desk";
        config.inputs = config.outputs = c.count;
        auto device = makeDevice(config);
        // Starts with a leftover text, so the comparisons below pass only if each call really
        // writes the name.
        std::string name = "stale";
        EXPECT_FALSE(device->getOutputChannelName(0, name)) << "closed";
        ASSERT_TRUE(device->open());
        for (unsigned ch = 0; ch < c.count; ++ch) {
            ASSERT_TRUE(device->getOutputChannelName(ch, name));
            EXPECT_EQ(name, c.outputs[ch]) << c.count;
            ASSERT_TRUE(device->getInputChannelName(ch, name));
            EXPECT_EQ(name, c.inputs[ch]) << c.count;
        }
    }
}

TEST_F(AudioDeviceTest, NewDeviceHasChannels0To31InactiveAnd32OnActive)
{
    TestAudioDeviceConfig config;
    // 40 channels reach past the boundary at 32, so both halves of the default can be seen.
    config.inputs = config.outputs = 40;
    auto device = makeDevice(config);
    // Starts as true to show that a failing call also sets the result to false.
    bool active = true;
    EXPECT_FALSE(device->getOutputChannelActive(32, active)) << "closed";
    EXPECT_FALSE(active);

    ASSERT_TRUE(device->open());
    // Builds the blocks, which gives the device the channel count that the calls below are checked
    // against.
    ASSERT_TRUE(device->createProcessBuffer());
    // Takes the first channels, both sides of the boundary at 31 and 32, and the last channel.
    for (unsigned ch : {0u, 1u, 31u, 32u, 39u}) {
        ASSERT_TRUE(device->getOutputChannelActive(ch, active));
        EXPECT_EQ(active, ch >= 32) << "output " << ch;
        ASSERT_TRUE(device->getInputChannelActive(ch, active));
        EXPECT_EQ(active, ch >= 32) << "input " << ch;
    }
    active = true;
    EXPECT_FALSE(device->getOutputChannelActive(40, active)) << "beyond the channel count";
    EXPECT_FALSE(active);
    // The set is the blocks' off-mask: only the low 32 bits of the first word.
    EXPECT_EQ(device->getOutputBlock().getOffMaskWord(0), 0xFFFFFFFFull);
    // A set bit means off, so an empty second word switches nothing off there.
    EXPECT_EQ(device->getInputBlock().getOffMaskWord(1), 0u);
}

TEST_F(AudioDeviceTest, SettingChannelActivityRebuildsAStoppedDeviceAndChecksTheChannel)
{
    auto device = makeDevice();
    EXPECT_FALSE(device->setOutputChannelActive(0, true)) << "closed";
    ASSERT_TRUE(device->open());
    // Not running: the buffers are built first, so the channel count is known.
    ASSERT_TRUE(device->setOutputChannelActive(1, true));
    ASSERT_TRUE(device->setInputChannelActive(0, true));
    // Channels count from 0, so with two outputs index 2 is the first invalid one.
    EXPECT_FALSE(device->setOutputChannelActive(2, true)) << "two outputs";
    bool active = false;
    ASSERT_TRUE(device->getOutputChannelActive(1, active));
    EXPECT_TRUE(active);
    // Switching channel 1 on must not change its neighbour.
    ASSERT_TRUE(device->getOutputChannelActive(0, active));
    EXPECT_FALSE(active);

    // Running: no rebuild (the audio thread uses the arrays), the set still changes and the
    // settings survive the rebuild at the next start.
    ASSERT_TRUE(device->start());
    // Kept to compare the address: a rebuild could replace the arrays under the running audio
    // thread.
    float* const* arrays = device->getOutputBuffers();
    ASSERT_TRUE(device->setOutputChannelActive(1, false));
    EXPECT_EQ(device->getOutputBuffers(), arrays);
    device->stop();
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(device->getOutputChannelActive(1, active));
    EXPECT_FALSE(active);
    // Input 0 was switched on before the first start, so it has now survived two starts.
    ASSERT_TRUE(device->getInputChannelActive(0, active));
    EXPECT_TRUE(active);
}

TEST_F(AudioDeviceTest, AllocKeepsLargerArraysAndGrowsOnlyWhenAsked)
{
    auto device = makeDevice();
    // Arguments are channels, then frames. No open is needed for this.
    device->allocOutputBuffer(4, 256);
    float* const* arrays = device->getOutputBuffers();
    ASSERT_NE(arrays, nullptr);
    for (unsigned c = 0; c < 4; ++c) {
        ASSERT_NE(arrays[c], nullptr);
        // Each channel array starts on a 32-byte boundary, not just the first.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(arrays[c]) % 32, 0u);
    }
    // Both numbers fit into 4 x 256, so the same arrays stay and the reported capacity remains the
    // larger one.
    device->allocOutputBuffer(2, 128);
    EXPECT_EQ(device->getOutputBuffers(), arrays);
    EXPECT_EQ(device->getOutputChannelCapacity(), 4u);
    EXPECT_EQ(device->getOutputFrameCapacity(), 256u);

    device->allocOutputBuffer(2, 512); // more frames: rebuilt at what was asked
    // The channel capacity falls from 4 to 2: a rebuild does not keep the larger of the old and
    // new values.
    EXPECT_EQ(device->getOutputChannelCapacity(), 2u);
    EXPECT_EQ(device->getOutputFrameCapacity(), 512u);

    // No channels means no array at all, yet the frame count is still recorded. A null pointer
    // therefore does not mean a frame capacity of 0.
    device->allocInputBuffer(0, 64);
    EXPECT_EQ(device->getInputBuffers(), nullptr);
    EXPECT_EQ(device->getInputFrameCapacity(), 64u);

    // Freed arrays are not "present": a smaller request afterwards allocates again.
    device->deallocOutputBuffer();
    EXPECT_EQ(device->getOutputBuffers(), nullptr);
    device->allocOutputBuffer(1, 32);
    ASSERT_NE(device->getOutputBuffers(), nullptr);
    EXPECT_NE(device->getOutputBuffers()[0], nullptr);
}

TEST_F(AudioDeviceTest, CreateProcessBufferBindsTheBlocksToSilentDeviceArrays)
{
    TestAudioDeviceConfig config;
    // The two counts differ, so mixing up the input and output sides would fail the checks.
    config.inputs = 3;
    config.outputs = 2;
    config.bufferSize = 64;
    auto device = makeDevice(config);
    EXPECT_FALSE(device->createProcessBuffer()) << "closed";
    ASSERT_TRUE(device->open());
    // Set before the build, to show further down that the build does not reset it.
    device->getOutputBlock().setInactive(true);
    ASSERT_TRUE(device->createProcessBuffer());

    // The array pointers are read after the build, because building may replace them.
    for (auto [block, arrays, count] : {std::tuple{&device->getInputBlock(), device->getInputBuffers(), 3u},
                                        std::tuple{&device->getOutputBlock(), device->getOutputBuffers(), 2u}}) {
        EXPECT_EQ(block->getNumChannels(), count);
        EXPECT_EQ(block->getFrames(), 64u);
        // The blocks only point into the device's arrays, so they must not be used after those are
        // freed.
        EXPECT_FALSE(block->ownsBuffers());
        for (unsigned c = 0; c < count; ++c) {
            EXPECT_EQ(block->getChannel(c), arrays[c]);
            EXPECT_TRUE(block->isConstant(c));
            // The first and last of the 64 frames are sampled; the constant flag alone would not
            // prove that the memory was cleared.
            EXPECT_EQ(block->getChannel(c)[0], 0.0f);
            EXPECT_EQ(block->getChannel(c)[63], 0.0f);
        }
    }
    EXPECT_TRUE(device->getOutputBlock().isInactive()) << "the all-disabled flag is kept";
    // All 32 low bits are set although there are only 3 inputs: the default does not depend on the
    // channel count.
    EXPECT_EQ(device->getInputBlock().getOffMaskWord(0), 0xFFFFFFFFull);

    // Dirty arrays are zeroed again at the next build.
    device->getOutputBuffers()[1][5] = 0.5f;
    ASSERT_TRUE(device->createProcessBuffer());
    EXPECT_EQ(device->getOutputBuffers()[1][5], 0.0f);

    ASSERT_TRUE(device->start());
    EXPECT_FALSE(device->createProcessBuffer()) << "running";
}

TEST_F(AudioDeviceTest, OnProcessAudioWithoutInputTimeUsesNowLessOneBlock)
{
    TestAudioDeviceConfig config;
    config.rate = 48000;
    config.bufferSize = 512;
    auto device = makeDevice(config);
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->start());

    // The device reads the clock somewhere between these two readings, so its result is bounded
    // from both sides instead of being compared with an exact value.
    const std::uint64_t before = OV::AB::AudioTime::getCurrent();
    // An input time of 0 means that the device has none, so one is derived: the current time less
    // the length of one block. The output time 777 is passed on as it is.
    ASSERT_TRUE(device->runBlock(0, 777));
    const std::uint64_t after = OV::AB::AudioTime::getCurrent();
    EXPECT_EQ(engine.blocks.load(), 1u);
    EXPECT_EQ(engine.lastFrames.load(), 512u);
    EXPECT_EQ(engine.lastOutputTime.load(), 777u);
    EXPECT_GE(engine.lastInputTime.load(), before - 10666); // 512 / 48000 s, whole microseconds
    EXPECT_LE(engine.lastInputTime.load(), after - 10666);

    ASSERT_TRUE(device->runBlock(123456, 654321));
    EXPECT_EQ(engine.lastInputTime.load(), 123456u) << "a device's own input time passes unchanged";
}

TEST_F(AudioDeviceTest, OnProcessAudioFallsBackTo44100WhenTheRateIsUnknown)
{
    TestAudioDeviceConfig config;
    // 441 frames at 44100 Hz last exactly 10000 microseconds. At 48000 Hz they would last about
    // 9187, giving a later time that the upper bound is there to catch.
    config.bufferSize = 441;
    auto device = makeDevice(config);
    ASSERT_TRUE(device->open());
    // Done while the device is open, since building fails on a closed one. The block keeps its 441
    // frames after the close below.
    ASSERT_TRUE(device->createProcessBuffer());
    device->close(); // getSampleRate now fails (and reports 48000, which must not be used)

    const std::uint64_t before = OV::AB::AudioTime::getCurrent();
    device->onProcessAudio(0, 0);
    const std::uint64_t after = OV::AB::AudioTime::getCurrent();
    EXPECT_GE(engine.lastInputTime.load(), before - 10000);
    EXPECT_LE(engine.lastInputTime.load(), after - 10000);
}

TEST_F(AudioDeviceTest, OnSampleRateChangedTellsTheEngineOnlyWhenTheRateIsKnown)
{
    auto device = makeDevice();
    device->onSampleRateChanged();
    EXPECT_TRUE(engine.rateChanges.empty()) << "closed: the rate cannot be read";
    ASSERT_TRUE(device->open());
    device->changeRateExternally(96000);
    // Exactly one report, with the new rate; the call made while closed has left no entry.
    EXPECT_EQ(engine.rateChanges, std::vector<unsigned>{96000});
}

TEST_F(AudioDeviceTest, BaseDefaults)
{
    auto device = makeDevice();
    // The 7s are markers: the failing getters must leave them alone, so the sum stays 21. This
    // differs from the channel activity getters, which write false when they fail.
    unsigned count = 7, minimum = 7, maximum = 7;
    EXPECT_FALSE(device->hasSelectableBufferCount());
    EXPECT_FALSE(device->getBufferCount(count));
    EXPECT_FALSE(device->getSelectableBufferCountRange(minimum, maximum));
    EXPECT_EQ(count + minimum + maximum, 21u) << "untouched";
    EXPECT_FALSE(device->setBufferCount(2));
    EXPECT_FALSE(device->isAudioDeviceAggregated());
    EXPECT_EQ(device->getRouteType(), 1);
    EXPECT_TRUE(device->isMaster());
    EXPECT_EQ(&device->getEngine(), &engine);
}

// ---- the driver list ----

TEST_F(AudioDeviceTest, UnregisterByAnUnknownHandleChangesNothing)
{
    // A plugged device belongs to the driver, which deletes it when it is unplugged or at deInit.
    TestAudioDevice* device = driver.plug();
    ASSERT_EQ(engine.added, std::vector<OV::QSA::AudioDevice*>{device});
    // The counter keeps running from test to test, so only the difference from this reading means
    // anything.
    const unsigned deleted = TestAudioDevice::deletedCount();

    driver.unregisterDeviceByOSHandle(device->handle() + 100);
    EXPECT_TRUE(engine.removed.empty());
    EXPECT_EQ(driver.size(), 1u);
    EXPECT_EQ(TestAudioDevice::deletedCount(), deleted);

    // Unplugging does all three steps: the engine is told, the list shrinks and the object is
    // deleted.
    driver.unplug(device);
    EXPECT_EQ(engine.removed.size(), 1u);
    EXPECT_EQ(driver.size(), 0u);
    EXPECT_EQ(TestAudioDevice::deletedCount(), deleted + 1);
}

TEST_F(AudioDeviceTest, UnregisterDeviceKeepsTheDeviceWhenAsked)
{
    TestAudioDevice* kept = driver.plug();
    const unsigned deleted = TestAudioDevice::deletedCount();
    // With true the engine is still told and the device leaves the list, but it is not deleted.
    // Ownership passes to the test, hence the delete at the end.
    driver.unregisterDevice(kept, true);
    EXPECT_EQ(engine.removed, std::vector<OV::QSA::AudioDevice*>{kept});
    EXPECT_EQ(driver.size(), 0u);
    EXPECT_EQ(TestAudioDevice::deletedCount(), deleted);
    delete kept;
}

TEST_F(AudioDeviceTest, DeInitTellsTheEngineBeforeDeletingEachDeviceFrontFirst)
{
    TestAudioDeviceConfig a, b;
    a.name = "First";
    b.name = "Second";
    TestAudioDevice* first = driver.plug(a);
    TestAudioDevice* second = driver.plug(b);
    std::vector<std::string> seen;
    unsigned deletedAtRemoval = 0;
    const unsigned deleted = TestAudioDevice::deletedCount();
    // Runs inside deInit for each device. At the first removal nothing has been deleted yet, and
    // at the second exactly one device has, so each device is reported and then deleted before the
    // next one's turn.
    engine.onRemoved = [&](OV::QSA::AudioDevice& device) {
        seen.push_back(device.getName()); // still alive
        deletedAtRemoval = TestAudioDevice::deletedCount() - deleted;
        EXPECT_EQ(deletedAtRemoval, seen.size() - 1);
    };
    driver.deInit();
    EXPECT_EQ(seen, (std::vector<std::string>{"First", "Second"}));
    // Only the addresses are compared here; both devices are already deleted and must not be
    // dereferenced.
    EXPECT_EQ(engine.removed, (std::vector<OV::QSA::AudioDevice*>{first, second}));
    EXPECT_EQ(TestAudioDevice::deletedCount(), deleted + 2);
    EXPECT_EQ(driver.size(), 0u);
}

} // namespace

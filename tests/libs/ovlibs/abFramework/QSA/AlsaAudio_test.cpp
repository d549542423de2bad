// The ALSA audio driver and device on real parts: the period conversion, enumeration and
// hot-plug re-enumeration (a real inotify watch on a temporary folder, device lists from a test
// source over PCMs of a temporary .asoundrc), a device streaming on ALSA's null plug-in, and
// the "default" device playing through the plug layer into a real JACK server.

#include "abFramework/QSA/AlsaAudio.h"

#include "abFramework/AudioBlock.h"
#include "platform/AlsaPcm.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"

#include "JackServer.h"
#include "Polling.h"
#include "QuietAudioEngine.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using OV::AB::AudioBlock;
using OV::QSA::AlsaAudioDevice;
using OV::QSA::AlsaAudioDriver;
using OV::QSA::AudioDevice;
using platform::AlsaPcm;
using Buffer = AlsaAudioDevice::InterleavedBuffer;

// ---- conversion ----

float sampleOf(unsigned channel, unsigned frame)
{
    return static_cast<float>(channel * 1000 + frame);
}

TEST(AlsaAudioConversion, OutputFillsTwoAndFourChannelBuffersInOrder)
{
    AudioBlock block(6, 4);
    for (unsigned c = 0; c < 6; ++c)
        for (unsigned f = 0; f < 4; ++f)
            block.getChannel(c)[f] = sampleOf(c, f);
    std::vector<float> stereo(2 * 4, -1.0f), quad(4 * 4, -1.0f);
    Buffer buffers[] = {{stereo.data(), 2, 2 * 4 * 4}, {quad.data(), 4, 4 * 4 * 4}};
    ASSERT_TRUE(AlsaAudioDevice::copyOutput(block, buffers, 2));
    for (unsigned f = 0; f < 4; ++f) {
        EXPECT_EQ(stereo[2 * f], sampleOf(0, f));
        EXPECT_EQ(stereo[2 * f + 1], sampleOf(1, f));
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_EQ(quad[4 * f + j], sampleOf(2 + j, f));
    }
}

TEST(AlsaAudioConversion, InputBufferWithoutDataUsesNoChannelsOutputBufferDoes)
{
    std::vector<float> stereo{1, 2, 3, 4}; // two frames
    {
        AudioBlock block(2, 2);
        block.getChannel(0)[0] = 9.0f;
        block.setConstant(0, 9.0f);
        const Buffer buffers[] = {{nullptr, 2, 0}, {stereo.data(), 2, 4 * 4}};
        ASSERT_TRUE(AlsaAudioDevice::copyInput(block, buffers, 2));
        EXPECT_EQ(block.getChannel(0)[0], 1.0f);
        EXPECT_EQ(block.getChannel(0)[1], 3.0f);
        EXPECT_EQ(block.getChannel(1)[1], 4.0f);
        EXPECT_FALSE(block.isConstant(0)); // marked as carrying signal
    }
    {
        AudioBlock block(4, 2);
        for (unsigned c = 0; c < 4; ++c)
            for (unsigned f = 0; f < 2; ++f)
                block.getChannel(c)[f] = sampleOf(c, f);
        std::vector<float> out(4, -1.0f);
        Buffer buffers[] = {{nullptr, 2, 0}, {out.data(), 2, 4 * 4}};
        ASSERT_TRUE(AlsaAudioDevice::copyOutput(block, buffers, 2));
        EXPECT_EQ(out, (std::vector<float>{sampleOf(2, 0), sampleOf(3, 0), sampleOf(2, 1), sampleOf(3, 1)}));
    }
}

TEST(AlsaAudioConversion, OddBuffersSplitChannelByChannelWithinTheBlock)
{
    // Three channels into a block of two: the third has nowhere to go.
    std::vector<float> three{1, 2, 3, 4, 5, 6};
    AudioBlock block(2, 2);
    const Buffer buffers[] = {{three.data(), 3, 6 * 4}};
    ASSERT_TRUE(AlsaAudioDevice::copyInput(block, buffers, 1));
    EXPECT_EQ(block.getChannel(0)[1], 4.0f);
    EXPECT_EQ(block.getChannel(1)[1], 5.0f);

    // More frames in the hardware buffer than the device arrays hold: the rest stays silent.
    std::vector<float> mono(4, -1.0f);
    AudioBlock one(1, 2);
    one.getChannel(0)[0] = 0.5f;
    one.getChannel(0)[1] = 0.75f;
    Buffer out[] = {{mono.data(), 1, 4 * 4}};
    ASSERT_TRUE(AlsaAudioDevice::copyOutput(one, out, 1));
    EXPECT_EQ(mono, (std::vector<float>{0.5f, 0.75f, 0.0f, 0.0f}));
}

TEST(AlsaAudioConversion, MonoBuffersTakeOneChannelEach)
{
    std::vector<float> a{1, 2, 3}, b{4, 5, 6};
    AudioBlock block(2, 3);
    block.setConstant(1, 0.0f);
    const Buffer in[] = {{a.data(), 1, 3 * 4}, {b.data(), 1, 3 * 4}};
    ASSERT_TRUE(AlsaAudioDevice::copyInput(block, in, 2));
    EXPECT_EQ(std::vector<float>(block.getChannel(0), block.getChannel(0) + 3), a);
    EXPECT_EQ(std::vector<float>(block.getChannel(1), block.getChannel(1) + 3), b);
    EXPECT_FALSE(block.isConstant(1));

    // Out again into a mono and a stereo buffer: the stereo one has only one channel left.
    std::vector<float> mono(3, -1.0f), stereo(6, -1.0f);
    Buffer out[] = {{mono.data(), 1, 3 * 4}, {stereo.data(), 2, 6 * 4}};
    ASSERT_TRUE(AlsaAudioDevice::copyOutput(block, out, 2));
    EXPECT_EQ(mono, a);
    EXPECT_EQ(stereo, (std::vector<float>{4, -1, 5, -1, 6, -1}));
}

TEST(AlsaAudioConversion, AMissingChannelArrayEndsTheCycle)
{
    float* channels[2] = {nullptr, nullptr};
    std::vector<float> left(2), stereo{1, 2, 3, 4};
    channels[0] = left.data();
    AudioBlock block;
    block.setExternalChannels(channels, 2, 2);
    const Buffer buffers[] = {{stereo.data(), 2, 4 * 4}};
    EXPECT_FALSE(AlsaAudioDevice::copyInput(block, buffers, 1));
    Buffer out[] = {{stereo.data(), 2, 4 * 4}};
    EXPECT_FALSE(AlsaAudioDevice::copyOutput(block, out, 1));
    // The same for mono buffers, the second finding no array.
    std::vector<float> a{1, 2}, b{3, 4};
    const Buffer monoIn[] = {{a.data(), 1, 2 * 4}, {b.data(), 1, 2 * 4}};
    EXPECT_FALSE(AlsaAudioDevice::copyInput(block, monoIn, 2));
    EXPECT_EQ(left, a);
    Buffer monoOut[] = {{a.data(), 1, 2 * 4}, {b.data(), 1, 2 * 4}};
    EXPECT_FALSE(AlsaAudioDevice::copyOutput(block, monoOut, 2));
}

// Periods of more channels than a pair and more frames than one pass of the split: every
// sample reaches its channel and frame, both ways, whatever the frames left for the last pass.
TEST(AlsaAudioConversion, WideBuffersSplitAndWeaveEverySampleAcrossLongPeriods)
{
    struct Row {
        unsigned channels;
        unsigned frames;
    };
    for (const Row row : {Row{3, 1}, Row{3, 64}, Row{5, 65}, Row{8, 200}, Row{32, 4096}}) {
        SCOPED_TRACE(testing::Message() << row.channels << " channels, " << row.frames << " frames");
        const unsigned n = row.channels;
        const unsigned frames = row.frames;
        std::vector<float> period(static_cast<std::size_t>(n) * frames);
        for (unsigned f = 0; f < frames; ++f)
            for (unsigned c = 0; c < n; ++c)
                period[static_cast<std::size_t>(f) * n + c] = sampleOf(c, f);
        AudioBlock block(n, frames);
        const Buffer in[] = {{period.data(), n, static_cast<unsigned>(period.size() * 4)}};
        ASSERT_TRUE(AlsaAudioDevice::copyInput(block, in, 1));
        unsigned wrong = 0;
        for (unsigned c = 0; c < n; ++c)
            for (unsigned f = 0; f < frames; ++f)
                wrong += block.getChannel(c)[f] != sampleOf(c, f);
        EXPECT_EQ(wrong, 0u);

        std::vector<float> back(period.size(), -1.0f);
        Buffer out[] = {{back.data(), n, static_cast<unsigned>(back.size() * 4)}};
        ASSERT_TRUE(AlsaAudioDevice::copyOutput(block, out, 1));
        EXPECT_EQ(back, period);
    }
}

// A missing array within a wide buffer ends the cycle; the channels before it are filled.
TEST(AlsaAudioConversion, AMissingArrayWithinAWideBufferEndsTheCycleAfterTheChannelsBeforeIt)
{
    constexpr unsigned kFrames = 100;
    std::vector<float> first(kFrames, -1.0f), second(kFrames, -1.0f), fourth(kFrames, -1.0f);
    float* channels[4] = {first.data(), second.data(), nullptr, fourth.data()};
    AudioBlock block;
    block.setExternalChannels(channels, 4, kFrames);
    std::vector<float> period(4 * kFrames);
    for (unsigned f = 0; f < kFrames; ++f)
        for (unsigned c = 0; c < 4; ++c)
            period[4 * f + c] = sampleOf(c, f);
    const Buffer in[] = {{period.data(), 4, 4 * kFrames * 4}};
    EXPECT_FALSE(AlsaAudioDevice::copyInput(block, in, 1));
    EXPECT_EQ(first[kFrames - 1], sampleOf(0, kFrames - 1));
    EXPECT_EQ(second[kFrames - 1], sampleOf(1, kFrames - 1));
    EXPECT_EQ(fourth[0], -1.0f);

    std::vector<float> out(4 * kFrames, -1.0f);
    Buffer outs[] = {{out.data(), 4, 4 * kFrames * 4}};
    EXPECT_FALSE(AlsaAudioDevice::copyOutput(block, outs, 1));
    EXPECT_EQ(out[4 * (kFrames - 1) + 1], sampleOf(1, kFrames - 1));
    EXPECT_EQ(out[4 * (kFrames - 1) + 3], -1.0f);
}

// S32 buffers (a device that takes S32_LE itself) convert as the plug layer does, through the
// mono, the pair and the wide paths (four channels at a time and one by one) alike: a word is
// scaled by 2^-31; a sample is scaled by 2^31 and truncated toward zero, 1 and above giving the
// largest word, -1 and below (and NaN) the smallest. The pairs were checked against the plug
// layer's own conversion.
TEST(AlsaAudioConversion, S32BuffersConvertAsThePlugLayerDoes)
{
    struct Row {
        float sample;
        std::int32_t word;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Row toWords[] = {{0.0f, 0},
                           {0.25f, 0x20000000},
                           {-0.5f, -0x40000000},
                           {0x1.fffffep-1f, 0x7fffff80},
                           {1.0f, 0x7fffffff},
                           {1.5f, 0x7fffffff},
                           {inf, 0x7fffffff},
                           {-1.0f, INT32_MIN},
                           {-3.0f, INT32_MIN},
                           {-inf, INT32_MIN},
                           {nan, INT32_MIN},
                           {1.75f * 0x1p-31f, 1}, // truncated, not rounded
                           {-1.75f * 0x1p-31f, -1},
                           {1e-12f, 0}};
    const Row toSamples[] = {{0.0f, 0},
                             {0x1p-31f, 1},
                             {-0x1p-31f, -1},
                             {0.25f, 0x20000000},
                             {1.0f, 0x7fffffff}, // rounded to the nearest float
                             {-1.0f, INT32_MIN},
                             {0x1p-7f, 0x01000001},
                             {-0x1.000004p-7f, -0x01000003}};
    for (const unsigned n : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(testing::Message() << n << " channels");
        const auto frames = static_cast<unsigned>(std::size(toWords));
        AudioBlock block(n, frames);
        for (unsigned c = 0; c < n; ++c)
            for (unsigned f = 0; f < frames; ++f)
                block.getChannel(c)[f] = toWords[f].sample;
        std::vector<float> period(static_cast<std::size_t>(n) * frames, -1.0f);
        Buffer out[] = {{period.data(), n, static_cast<unsigned>(period.size() * 4), true}};
        ASSERT_TRUE(AlsaAudioDevice::copyOutput(block, out, 1));
        for (unsigned f = 0; f < frames; ++f)
            for (unsigned c = 0; c < n; ++c)
                EXPECT_EQ(std::bit_cast<std::int32_t>(period[static_cast<std::size_t>(f) * n + c]), toWords[f].word)
                    << "sample " << toWords[f].sample;

        const auto inFrames = static_cast<unsigned>(std::size(toSamples));
        std::vector<float> words(static_cast<std::size_t>(n) * inFrames);
        for (unsigned f = 0; f < inFrames; ++f)
            for (unsigned c = 0; c < n; ++c)
                words[static_cast<std::size_t>(f) * n + c] = std::bit_cast<float>(toSamples[f].word);
        AudioBlock captured(n, inFrames);
        const Buffer in[] = {{words.data(), n, static_cast<unsigned>(words.size() * 4), true}};
        ASSERT_TRUE(AlsaAudioDevice::copyInput(captured, in, 1));
        for (unsigned c = 0; c < n; ++c)
            for (unsigned f = 0; f < inFrames; ++f)
                EXPECT_EQ(captured.getChannel(c)[f], toSamples[f].sample) << "word " << toSamples[f].word;
    }
}

// Only the channels woven are converted: a stereo buffer with one block channel left keeps its
// other slot as it was, and so does the tail of a missing array's buffer.
TEST(AlsaAudioConversion, S32OutputConvertsOnlyTheChannelsItWeaves)
{
    AudioBlock block(1, 2);
    block.getChannel(0)[0] = 0.5f;
    block.getChannel(0)[1] = -0.5f;
    const float untouched = std::bit_cast<float>(std::int32_t{12345});
    std::vector<float> stereo(4, untouched);
    Buffer out[] = {{stereo.data(), 2, 4 * 4, true}};
    ASSERT_TRUE(AlsaAudioDevice::copyOutput(block, out, 1));
    EXPECT_EQ(std::bit_cast<std::int32_t>(stereo[0]), 0x40000000);
    EXPECT_EQ(std::bit_cast<std::int32_t>(stereo[1]), 12345);
    EXPECT_EQ(std::bit_cast<std::int32_t>(stereo[2]), -0x40000000);
    EXPECT_EQ(std::bit_cast<std::int32_t>(stereo[3]), 12345);
}

// ---- an engine and an ALSA configuration of the test's own ----

// Two application outputs, no inputs.
class RenderingEngine : public tessora::test::QuietAudioEngine {
public:
    static constexpr float kLevel = 0.25f;

    void onProcessAudio(AudioDevice&, const OV::AB::AudioBlock&, std::uint64_t inputTime, OV::AB::AudioBlock& output,
                        std::uint64_t outputTime) override
    {
        if (!platform::inRealtimeScope())
            outsideScope.fetch_add(1, std::memory_order_relaxed);
        if (stallOnce.exchange(false, std::memory_order_relaxed)) {
            platform::RealtimeScopePause pause; // the test's own stall, not the device's
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (inputTime != 0 && outputTime < inputTime)
            badTimes.fetch_add(1, std::memory_order_relaxed);
        for (unsigned c = 0; c < output.getNumChannels(); ++c)
            for (unsigned f = 0; f < output.getFrames(); ++f)
                output.getChannel(c)[f] = kLevel;
        frames.store(output.getFrames(), std::memory_order_relaxed);
        callbacks.fetch_add(1, std::memory_order_relaxed);
    }
    void onAudioDeviceAdded(AudioDevice& device) override { added.push_back(device.getName()); }
    void onAudioDeviceRemoved(AudioDevice& device) override { removed.push_back(device.getName()); }

    std::atomic<unsigned> callbacks{0};
    std::atomic<bool> stallOnce{false}; // one callback takes far longer than the device's buffer
    std::atomic<unsigned> frames{0};
    std::atomic<unsigned> outsideScope{0};
    std::atomic<unsigned> badTimes{0};
    std::vector<std::string> added;
    std::vector<std::string> removed;
};

// HOME with a .asoundrc: "default" is the plug layer over a JACK PCM on system:playback_1/2
// (and capture_1/2), plus PCMs that need no hardware at all.
class AlsaHome {
public:
    AlsaHome()
    {
        m_dir.write(".asoundrc", "pcm.tessora_jack {\n"
                                 "    type jack\n"
                                 "    playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
                                 "    capture_ports { 0 system:capture_1 1 system:capture_2 }\n"
                                 "}\n"
                                 "pcm.!default { type plug slave.pcm \"tessora_jack\" }\n"
                                 "pcm.tessora_null_a { type null }\n"
                                 "pcm.tessora_null_b { type null }\n"
                                 "pcm.tessora_input_only { type asym capture.pcm { type null } }\n"
                                 // Devices that take one format only, as a card's interface does.
                                 "pcm.tessora_s32 { type plug slave { pcm { type null } format S32_LE } }\n"
                                 "pcm.tessora_s16 { type plug slave { pcm { type null } format S16_LE } }\n"
                                 "pcm.tessora_s32_quad { type plug slave { pcm { type null } format S32_LE "
                                 "channels 4 } }\n"
                                 "pcm.tessora_s32_file { type plug slave { pcm { type file slave.pcm { type null } "
                                 "file \""
                                     + (m_dir / "s32.raw").string() + "\" format raw } format S32_LE } }\n");
        m_home = std::make_unique<tessora::test::ScopedEnv>("HOME", m_dir.str());
        AlsaPcm::reloadConfiguration();
    }
    ~AlsaHome()
    {
        m_home.reset();
        AlsaPcm::reloadConfiguration();
    }
    std::filesystem::path file(const std::string& name) const { return m_dir / name; }

private:
    tessora::test::TempDir m_dir;
    std::unique_ptr<tessora::test::ScopedEnv> m_home;
};

using tessora::test::pumpUntil;
using tessora::test::waitFor;

AlsaAudioDevice* deviceNamed(AlsaAudioDriver& driver, const std::string& name)
{
    for (auto* item : driver.items()) {
        auto* device = static_cast<AlsaAudioDevice*>(item->getDeviceInstance());
        if (device->getName() == name)
            return device;
    }
    return nullptr;
}

// The device list the platform layer reports while a test source is set.
std::vector<AlsaPcm::DeviceInfo> g_devices;
std::vector<AlsaPcm::DeviceInfo> fakeDevices()
{
    return g_devices;
}

class FakeDeviceList {
public:
    explicit FakeDeviceList(std::vector<AlsaPcm::DeviceInfo> devices)
    {
        g_devices = std::move(devices);
        AlsaPcm::setDeviceListSource(&fakeDevices);
    }
    ~FakeDeviceList() { AlsaPcm::setDeviceListSource(nullptr); }
};

const AlsaPcm::DeviceInfo kNullA{"tessora_null_a", "Null A"};
const AlsaPcm::DeviceInfo kNullB{"tessora_null_b", "Null B"};
const AlsaPcm::DeviceInfo kInputOnly{"tessora_input_only", "Input Only"};
const AlsaPcm::DeviceInfo kMissing{"tessora_no_such_pcm", "Missing"};

// ---- the platform layer ----

TEST(AlsaPcm, ListsDefaultFirstAndProbesEachDirectionWithoutConversion)
{
    AlsaHome home;
    const std::vector<AlsaPcm::DeviceInfo> devices = AlsaPcm::listDevices();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front(), (AlsaPcm::DeviceInfo{"default", "default"}));
    for (const AlsaPcm::DeviceInfo& device : devices)
        EXPECT_FALSE(device.id.empty());

    AlsaPcm::Capabilities caps;
    EXPECT_FALSE(AlsaPcm::probe(kInputOnly.id, AlsaPcm::Direction::Playback, caps));
    ASSERT_TRUE(AlsaPcm::probe(kInputOnly.id, AlsaPcm::Direction::Capture, caps));
    EXPECT_EQ(caps.channels, 2u);
    EXPECT_EQ(caps.rates, AlsaPcm::standardRates());
    EXPECT_LE(caps.minPeriod, caps.maxPeriod);
    EXPECT_FALSE(AlsaPcm::probe(kMissing.id, AlsaPcm::Direction::Playback, caps));
    EXPECT_EQ(caps.channels, 0u);
}

// A stream takes floats where the device does, S32 words where the device takes those at the
// rate and channel count asked for, and floats through the plug layer's conversions otherwise.
TEST(AlsaPcm, StreamsTakeS32WordsOnlyWhereTheDeviceItselfTakesThem)
{
    AlsaHome home;
    struct Row {
        const char* id;
        AlsaPcm::Format format;
    };
    for (const Row row : {Row{"tessora_null_a", AlsaPcm::Format::Float}, Row{"tessora_s32", AlsaPcm::Format::S32},
                          Row{"tessora_s16", AlsaPcm::Format::Float},
                          Row{"tessora_s32_quad", AlsaPcm::Format::Float},
                          Row{"tessora_s32_file", AlsaPcm::Format::S32}}) {
        SCOPED_TRACE(row.id);
        for (const auto direction : {AlsaPcm::Direction::Playback, AlsaPcm::Direction::Capture}) {
            AlsaPcm pcm;
            ASSERT_EQ(pcm.open(row.id, direction), 0);
            ASSERT_EQ(pcm.configure(2, 48000, 256, 2), 0);
            EXPECT_EQ(pcm.format(), row.format);
            EXPECT_EQ(pcm.periodFrames(), 256u);
            EXPECT_EQ(pcm.channels(), 2u);
        }
    }
}

// ---- enumeration and hot-plug ----

TEST(AlsaAudioDriver, RegistersOnlyDevicesWithOutputsAndFollowsHotPlugEvents)
{
    AlsaHome home;
    FakeDeviceList list({kNullA, kInputOnly, kMissing});
    tessora::test::TempDir soundFolder;
    RenderingEngine engine;
    {
        AlsaAudioDriver driver(engine);
        EXPECT_EQ(driver.getName(), "ALSA");
        driver.setWatchFolder(soundFolder.str());
        ASSERT_TRUE(driver.init());
        EXPECT_TRUE(driver.isWatching());
        EXPECT_EQ(engine.added, std::vector<std::string>{"Null A"});

        // Null A goes, Null B comes; a node appearing in the watched folder is the hot-plug.
        g_devices = {kNullB, kInputOnly};
        soundFolder.write("pcmC1D0p", "");
        ASSERT_TRUE(pumpUntil([&] { return engine.added.size() == 2; }));
        EXPECT_EQ(engine.removed, std::vector<std::string>{"Null A"});
        EXPECT_EQ(engine.added, (std::vector<std::string>{"Null A", "Null B"}));
        EXPECT_EQ(driver.size(), 1u);
        AlsaAudioDevice* b = deviceNamed(driver, "Null B");
        ASSERT_NE(b, nullptr);

        // Null A returns as a new device; Null B, still listed, is left as it is.
        g_devices = {kNullA, kNullB};
        std::filesystem::remove(soundFolder / "pcmC1D0p");
        ASSERT_TRUE(pumpUntil([&] { return engine.added.size() == 3; }));
        EXPECT_EQ(engine.added.back(), "Null A");
        EXPECT_EQ(engine.removed.size(), 1u);
        EXPECT_EQ(deviceNamed(driver, "Null B"), b);
        EXPECT_EQ(driver.size(), 2u);

        // An event the driver does not handle.
        EXPECT_FALSE(driver.onEvent(11024, nullptr));
        driver.deInit();
        EXPECT_FALSE(driver.isWatching());
        EXPECT_EQ(engine.removed.size(), 3u);
        EXPECT_EQ(driver.size(), 0u);
    }
}

TEST(AlsaAudioDriver, WithoutASoundFolderThereIsNoWatchAndEnumerationStillWorks)
{
    AlsaHome home;
    FakeDeviceList list({kNullA});
    tessora::test::TempDir base;
    RenderingEngine engine;
    AlsaAudioDriver driver(engine);
    driver.setWatchFolder((base / "snd").string()); // does not exist
    ASSERT_TRUE(driver.init());
    EXPECT_FALSE(driver.isWatching());
    EXPECT_EQ(engine.added, std::vector<std::string>{"Null A"});
    // The event re-enumerates whoever sends it.
    g_devices = {};
    EXPECT_TRUE(driver.onEvent(AlsaAudioDriver::kDeviceListChanged, nullptr));
    ASSERT_TRUE(pumpUntil([&] { return engine.removed.size() == 1; }));
    EXPECT_EQ(engine.removed, std::vector<std::string>{"Null A"});
    // A re-enumeration still queued when the driver shuts down finds nothing to do.
    g_devices = {kNullA};
    EXPECT_TRUE(driver.onEvent(AlsaAudioDriver::kDeviceListChanged, nullptr));
    driver.deInit();
    pumpUntil([] { return platform::MainQueue::instance().pending() == 0; });
    EXPECT_EQ(engine.added.size(), 1u);
    EXPECT_EQ(driver.size(), 0u);
}

// ---- a device streaming on the null plug-in ----

TEST(AlsaAudioDevice, OpensReportsAndStreamsOnANullPcm)
{
    AlsaHome home;
    FakeDeviceList list({kNullA});
    RenderingEngine engine;
    AlsaAudioDriver driver(engine);
    driver.setWatchFolder("");
    ASSERT_TRUE(driver.init());
    AlsaAudioDevice* device = deviceNamed(driver, "Null A");
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->matchesOSHandle(device->getHandle()));
    EXPECT_FALSE(device->matchesOSHandle(device->getHandle() + 1));

    unsigned count = 5;
    EXPECT_FALSE(device->getNumOutputs(count));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(device->open());
    EXPECT_FALSE(device->open());
    ASSERT_TRUE(device->getNumOutputs(count));
    EXPECT_EQ(count, 2u); // a plug-in that takes any count is offered as stereo
    ASSERT_TRUE(device->getNumInputs(count));
    EXPECT_EQ(count, 2u);
    std::vector<unsigned> rates;
    ASSERT_TRUE(device->getSampleRateList(rates));
    EXPECT_EQ(rates, AlsaPcm::standardRates());
    unsigned rate = 0;
    ASSERT_TRUE(device->getSampleRate(rate));
    EXPECT_EQ(rate, 48000u);
    EXPECT_TRUE(device->setSampleRate(48000));
    EXPECT_FALSE(device->setSampleRate(12345));
    EXPECT_FALSE(device->setSampleRate(0));
    EXPECT_TRUE(device->setSampleRate(44100));
    unsigned frames = 256;
    ASSERT_TRUE(device->setBufferSize(frames));
    std::string name;
    ASSERT_TRUE(device->getOutputChannelName(0, name));
    EXPECT_EQ(name, "Null A L");
    EXPECT_FALSE(device->isDefaultOutputDevice());

    ASSERT_TRUE(device->start());
    EXPECT_FALSE(device->start());
    EXPECT_FALSE(device->setSampleRate(48000));
    frames = 512;
    EXPECT_FALSE(device->setBufferSize(frames));
    ASSERT_TRUE(waitFor([&] { return engine.callbacks.load() >= 20; }));
    device->stop();
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(engine.frames.load(), 256u);
    EXPECT_EQ(engine.outsideScope.load(), 0u);
    EXPECT_EQ(engine.badTimes.load(), 0u);
    const unsigned stopped = engine.callbacks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(engine.callbacks.load(), stopped);
    device->close();
    EXPECT_FALSE(device->isOpen());
    driver.deInit();
}

// A device that takes S32 itself (see the format test) gets the words the plug layer would have
// made of the engine's samples: what reaches it (a file plug-in in between) is silence, then the
// level.
TEST(AlsaAudioDevice, AnS32DeviceReceivesTheEnginesSamplesAsWords)
{
    AlsaHome home;
    RenderingEngine engine;
    AlsaAudioDriver driver(engine);
    {
        AlsaAudioDevice device(driver, 1, {"tessora_s32_file", "S32 File"});
        device.setCallerDriven(true);
        ASSERT_TRUE(device.open());
        unsigned frames = 128;
        ASSERT_TRUE(device.setBufferSize(frames));
        ASSERT_TRUE(device.start());
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(device.runPeriod());
        device.stop();
        device.close();
    }
    std::ifstream file(home.file("s32.raw"), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size() % 4, 0u);
    std::vector<std::int32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    const std::int32_t level = 0x20000000; // RenderingEngine::kLevel, 0.25
    ASSERT_FALSE(words.empty());
    const auto first = std::find(words.begin(), words.end(), level);
    EXPECT_TRUE(std::all_of(words.begin(), first, [](std::int32_t w) { return w == 0; }));
    EXPECT_GE(std::count(first, words.end(), level), 2 * 128 * 2);
    EXPECT_TRUE(std::all_of(first, words.end(), [&](std::int32_t w) { return w == level; }));
}

// Without a stream thread the caller runs the periods: each runPeriod is one whole period
// through the null PCM with one engine call inside the real-time scope, and a card device over
// two such devices makes one engine call per pair of periods, the master's.
TEST(AlsaAudioDevice, ACallerDrivenDeviceRunsOnePeriodPerCall)
{
    AlsaHome home;
    RenderingEngine engine;
    AlsaAudioDriver driver(engine);
    {
        AlsaAudioDevice device(driver, 1, kNullA);
        device.setCallerDriven(true);
        ASSERT_TRUE(device.open());
        unsigned frames = 128;
        ASSERT_TRUE(device.setBufferSize(frames));
        ASSERT_TRUE(device.start());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(engine.callbacks.load(), 0u); // nothing runs on its own
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(device.runPeriod());
        EXPECT_EQ(engine.callbacks.load(), 5u);
        EXPECT_EQ(engine.frames.load(), 128u);
        EXPECT_EQ(engine.outsideScope.load(), 0u);
        EXPECT_EQ(engine.badTimes.load(), 0u);
        device.stop();
        EXPECT_FALSE(device.isRunning());
        ASSERT_TRUE(device.start()); // a stop without a thread leaves the device startable
        ASSERT_TRUE(device.runPeriod());
        EXPECT_EQ(engine.callbacks.load(), 6u);
        device.stop();
        device.close();
    }
    engine.callbacks.store(0);
    OV::QSA::AggregatedDeviceOS<unsigned> card(driver, "Card", false);
    auto* a = new OV::QSA::AggregationClient<AlsaAudioDevice>(driver, card, 1u, kNullA);
    auto* b = new OV::QSA::AggregationClient<AlsaAudioDevice>(driver, card, 2u, kNullB);
    a->setCallerDriven(true);
    b->setCallerDriven(true);
    card.registerSubDevice(a);
    card.registerSubDevice(b);
    ASSERT_TRUE(card.open());
    for (unsigned c = 0; c < 4; ++c)
        ASSERT_TRUE(card.setOutputChannelActive(c, true) && card.setInputChannelActive(c, true));
    ASSERT_TRUE(card.start());
    AlsaAudioDevice* order[2] = {a, b};
    if (card.getSubDevices().front() != static_cast<AudioDevice*>(a))
        std::swap(order[0], order[1]);
    ASSERT_TRUE(order[0]->isMaster());
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(order[0]->runPeriod());
        ASSERT_TRUE(order[1]->runPeriod());
    }
    EXPECT_EQ(engine.callbacks.load(), 4u);
    EXPECT_EQ(engine.outsideScope.load(), 0u);
    EXPECT_EQ(engine.badTimes.load(), 0u);
    card.stop();
    EXPECT_FALSE(a->isRunning());
    EXPECT_FALSE(b->isRunning());
}

// ---- "default" through the plug layer into a real JACK server ----

// A JACK client of the test's own whose one input port records the loudest sample it hears.
class JackListener {
public:
    JackListener()
    {
        m_lib = ::dlopen("libjack.so.0", RTLD_NOW);
        if (m_lib == nullptr)
            return;
        m_open = reinterpret_cast<OpenFn>(::dlsym(m_lib, "jack_client_open"));
        m_close = reinterpret_cast<CloseFn>(::dlsym(m_lib, "jack_client_close"));
        m_register = reinterpret_cast<RegisterFn>(::dlsym(m_lib, "jack_port_register"));
        m_setProcess = reinterpret_cast<SetProcessFn>(::dlsym(m_lib, "jack_set_process_callback"));
        m_activate = reinterpret_cast<CloseFn>(::dlsym(m_lib, "jack_activate"));
        m_buffer = reinterpret_cast<BufferFn>(::dlsym(m_lib, "jack_port_get_buffer"));
        m_getPorts = reinterpret_cast<GetPortsFn>(::dlsym(m_lib, "jack_get_ports"));
        m_connect = reinterpret_cast<ConnectFn>(::dlsym(m_lib, "jack_connect"));
        m_free = reinterpret_cast<FreeFn>(::dlsym(m_lib, "jack_free"));
        if (!m_open || !m_close || !m_register || !m_setProcess || !m_activate || !m_buffer || !m_getPorts
            || !m_connect || !m_free)
            return;
        jack_status_t status{};
        m_client = m_open("tessora-listener", JackNoStartServer, &status);
        if (m_client == nullptr)
            return;
        m_port = m_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (m_port == nullptr || m_setProcess(m_client, &JackListener::process, this) != 0 || m_activate(m_client) != 0)
            return;
        m_ready = true;
    }
    ~JackListener()
    {
        if (m_client != nullptr)
            m_close(m_client);
        if (m_lib != nullptr)
            ::dlclose(m_lib);
    }

    bool ready() const { return m_ready; }
    // Connects the first output port matching the pattern to the listener's input.
    bool connectFrom(const char* pattern)
    {
        const char** ports = m_getPorts(m_client, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (ports == nullptr)
            return false;
        const bool ok = ports[0] != nullptr && m_connect(m_client, ports[0], "tessora-listener:in") == 0;
        m_free(ports);
        return ok;
    }
    float peak() const { return m_peak.load(std::memory_order_relaxed); }
    void resetPeak() { m_peak.store(0.0f, std::memory_order_relaxed); }

private:
    using OpenFn = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    using CloseFn = int (*)(jack_client_t*);
    using RegisterFn = jack_port_t* (*)(jack_client_t*, const char*, const char*, unsigned long, unsigned long);
    using SetProcessFn = int (*)(jack_client_t*, JackProcessCallback, void*);
    using BufferFn = void* (*)(jack_port_t*, jack_nframes_t);
    using GetPortsFn = const char** (*)(jack_client_t*, const char*, const char*, unsigned long);
    using ConnectFn = int (*)(jack_client_t*, const char*, const char*);
    using FreeFn = void (*)(void*);

    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<JackListener*>(arg);
        const auto* samples = static_cast<const float*>(self->m_buffer(self->m_port, frames));
        float peak = self->m_peak.load(std::memory_order_relaxed);
        for (jack_nframes_t f = 0; f < frames; ++f)
            peak = std::max(peak, std::fabs(samples[f]));
        self->m_peak.store(peak, std::memory_order_relaxed);
        return 0;
    }

    void* m_lib = nullptr;
    OpenFn m_open = nullptr;
    CloseFn m_close = nullptr;
    RegisterFn m_register = nullptr;
    SetProcessFn m_setProcess = nullptr;
    CloseFn m_activate = nullptr;
    BufferFn m_buffer = nullptr;
    GetPortsFn m_getPorts = nullptr;
    ConnectFn m_connect = nullptr;
    FreeFn m_free = nullptr;
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::atomic<float> m_peak{0.0f};
    bool m_ready = false;
};

// The ALSA JACK plug-in names its client <program>.P.<pid>.<n> and its playback ports out_NNN.
constexpr const char* kPluginFirstOutput = "\\.P\\.[0-9]+\\.[0-9]+:out_000$";

class AlsaIntoJack : public ::testing::Test {
protected:
    void SetUp() override
    {
        TESSORA_SKIP_WITHOUT_JACK(m_jack);
        m_home = std::make_unique<AlsaHome>();
        m_driver = std::make_unique<AlsaAudioDriver>(m_engine);
        m_driver->setWatchFolder("");
        ASSERT_TRUE(m_driver->init());
        m_device = deviceNamed(*m_driver, "default");
        ASSERT_NE(m_device, nullptr) << "ALSA's default device did not open through JACK";
    }
    void TearDown() override
    {
        if (m_driver) {
            if (m_device != nullptr && m_device->isRunning())
                m_device->stop();
            if (m_device != nullptr && m_device->isOpen())
                m_device->close();
            m_driver->deInit();
            m_driver.reset();
        }
        m_home.reset();
    }

    tessora::test::JackServer m_jack;
    std::unique_ptr<AlsaHome> m_home;
    RenderingEngine m_engine;
    std::unique_ptr<AlsaAudioDriver> m_driver;
    AlsaAudioDevice* m_device = nullptr;
};

TEST_F(AlsaIntoJack, DefaultDevicePlaysIntoJackWithoutXruns)
{
    ASSERT_TRUE(m_device->open());
    EXPECT_TRUE(m_device->isDefaultOutputDevice());
    unsigned count = 0;
    ASSERT_TRUE(m_device->getNumOutputs(count));
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(m_device->getNumInputs(count));
    EXPECT_EQ(count, 2u);
    std::vector<unsigned> rates;
    ASSERT_TRUE(m_device->getSampleRateList(rates));
    EXPECT_EQ(rates, std::vector<unsigned>{48000}); // the server's rate, without resampling
    unsigned minimum = 0, maximum = 0;
    ASSERT_TRUE(m_device->getSelectableBufferSizeRange(minimum, maximum));
    EXPECT_LE(minimum, 512u);
    EXPECT_GE(maximum, 512u);

    ASSERT_TRUE(m_device->start());
    EXPECT_FALSE(m_device->isLinked()); // the JACK plug-in cannot link: the streams run apart
    JackListener listener;
    ASSERT_TRUE(listener.ready());
    ASSERT_TRUE(waitFor([&] { return listener.connectFrom(kPluginFirstOutput); }));
    // What the engine renders reaches the JACK graph.
    ASSERT_TRUE(waitFor([&] { return listener.peak() >= RenderingEngine::kLevel * 0.99f; }));
    EXPECT_LE(listener.peak(), RenderingEngine::kLevel * 1.01f);
    unsigned latency = 0;
    ASSERT_TRUE(m_device->getDeviceOutputLatency(latency));
    EXPECT_GT(latency, 0u);
    // The test server is not real-time: on a machine busy with other test programs one of its
    // cycles can come late enough for the stream to see an xrun, so a run with one is taken
    // again (a start clears the count) a few times before it counts.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) {
            ASSERT_TRUE(m_device->start());
        }
        const unsigned before = m_engine.callbacks.load();
        ASSERT_TRUE(waitFor([&] { return m_engine.callbacks.load() >= before + 20; }));
        m_device->stop();
        if (m_device->getRecoveredXruns() == 0)
            break;
    }
    EXPECT_EQ(m_device->getRecoveredXruns(), 0u);
    EXPECT_FALSE(m_device->hasStreamFailed());
    EXPECT_EQ(m_engine.frames.load(), 512u);
    EXPECT_EQ(m_engine.outsideScope.load(), 0u);
    EXPECT_EQ(m_engine.badTimes.load(), 0u);
}

TEST_F(AlsaIntoJack, AnXrunIsRecoveredAndStreamingGoesOn)
{
    ASSERT_TRUE(m_device->open());
    ASSERT_TRUE(m_device->start());
    ASSERT_TRUE(waitFor([&] { return m_engine.callbacks.load() >= 5; }));
    m_engine.stallOnce.store(true);
    ASSERT_TRUE(waitFor([&] { return m_device->getRecoveredXruns() >= 1; }));
    const unsigned after = m_engine.callbacks.load();
    ASSERT_TRUE(waitFor([&] { return m_engine.callbacks.load() >= after + 20; }));
    EXPECT_FALSE(m_device->hasStreamFailed());
    m_device->stop();
}

TEST_F(AlsaIntoJack, TheServerGoingAwayUnderARunningDeviceCrashesNothing)
{
    ASSERT_TRUE(m_device->open());
    ASSERT_TRUE(m_device->start());
    ASSERT_TRUE(waitFor([&] { return m_engine.callbacks.load() >= 5; }));
    m_jack.kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_device->stop(); // returns although the server is gone
    EXPECT_FALSE(m_device->isRunning());
    m_device->close();
    // Opening or starting again fails cleanly.
    EXPECT_FALSE(m_device->open() && m_device->start());
}

} // namespace

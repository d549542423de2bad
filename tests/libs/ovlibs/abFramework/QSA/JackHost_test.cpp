// The whole stand-alone host on JACK: MIDI from the loopback input through the host interface into
// an instrument, whose output a second JACK client reads off the program's port; and a server that
// dies under a sounding note.
#include "abFramework/IInstrument.h"
#include "abFramework/InterfaceQSA.h"
#include "abFramework/MidiParser.h"
#include "abFramework/QSA/JackAudioDevice.h"
#include "abFramework/QSA/JackClient.h"
#include "abFramework/QSA/JackDriver.h"

#include "JackServer.h"
#include "LoopbackMidi.h"
#include "TestSupport.h"
#include "gp/Application.h"
#include "gp/Registry.h"
#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using OV::AB::InterfaceQSA;
using OV::QSA::JackAudioDevice;
using OV::QSA::JackDriver;
using tessora::test::JackServer;
using tessora::test::JackTestClient;
using tessora::test::LoopbackMidiDriver;

// Sounds a constant (velocity / 127) on every output from the frame of a note-on until the frame
// of its note-off. Allocates nothing while processing.
class ToneInstrument : public OV::AB::IInstrument {
public:
    explicit ToneInstrument(OV::AB::InterfaceBase* host) : IInstrument(host, 512) {}

    void processAudio() override
    {
        OV::AB::AudioBlockArray& out = getOutputBlocks();
        const std::uint32_t frames = out.getFrames();
        std::uint32_t from = 0;
        auto render = [&](std::uint32_t to) {
            for (std::size_t b = 0; b < out.size(); ++b)
                for (std::uint32_t c = 0; c < out[b]->getNumChannels(); ++c)
                    if (float* samples = out[b]->getChannel(c))
                        for (std::uint32_t i = from; i < to && i < out[b]->getCapacity(); ++i)
                            samples[i] = m_level;
            from = to;
        };
        OV::AB::Event event;
        std::int32_t frame = 0;
        std::int32_t next = -1;
        for (;;) {
            while (getInterface()->getNextEvent(static_cast<std::uint32_t>(frame), event, next)) {
                const std::uint8_t kind = event.status() & 0xF0;
                if (event.kind != OV::AB::Event::kMidi || (kind != 0x90 && kind != 0x80))
                    continue;
                render(std::min(event.frameOffset, frames));
                m_level = kind == 0x90 ? static_cast<float>(event.data2()) / 127.0f : 0.0f;
            }
            if (next < 0)
                break;
            frame = next;
        }
        render(frames);
        blocks.fetch_add(1, std::memory_order_release);
    }
    void onIOConfigChanged() override {}
    void onIOStateChanged() override {}
    void onSampleRateChanged(unsigned) override {}
    void onAudioReset() override {}
    bool doesSupportSampleRate(unsigned) override { return true; }

    std::atomic<std::uint64_t> blocks{0};

private:
    float m_level = 0.0f;
};

class JackHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One client name per test program (programs side by side must not share one).
        OV::GP::Application::setName(tessora::test::uniqueJackName("Tessora").c_str());
        TESSORA_SKIP_WITHOUT_JACK(server);
        ASSERT_TRUE(OV::GP::Registry::init("Tessora Application", ""));
        m_registry = true;
        LoopbackMidiDriver::install();
        host = std::make_unique<InterfaceQSA>(0, 2);
        instrument = new ToneInstrument(host.get());
        host->setInstrument(instrument);
        ASSERT_TRUE(host->init());

        // The audio-only JACK device, running, engine outputs 1:1 on its channels.
        std::map<InterfaceQSA::DeviceID, std::string> devices;
        host->audioDeviceGetIDList(devices, "Jack");
        InterfaceQSA::DeviceID id = 0;
        for (const auto& [deviceID, name] : devices)
            if (name == "Audio only (no timeline sync)")
                id = deviceID;
        ASSERT_NE(id, 0u) << "the JACK driver offers no device";
        // As the settings dialog selects: started, and the engine set to the device's rate.
        OV::AB::QSAAccess::setDeviceByID(*host, id);
        ASSERT_EQ(OV::AB::QSAAccess::getCurrentSamplerate(*host), 48000u);
        ASSERT_TRUE(host->loadChannelConfigFromString("O0 0,O1 1,"));
        device = dynamic_cast<JackAudioDevice*>(host->audioDevice().getAudioDevice());
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->isRunning());
        ASSERT_NE(device->outputPort(0), nullptr);

        probe = std::make_unique<JackTestClient>("probe", 1, 48000);
        ASSERT_TRUE(probe->ok());
        ASSERT_TRUE(probe->connect(probe->portName(device->outputPort(0)), probe->inputPortName(0)));

        std::vector<OV::AB::MidiDeviceInfo> entries(1);
        entries[0].uniqueID = LoopbackMidiDriver::kInputUniqueID;
        entries[0].name = LoopbackMidiDriver::kInputName;
        entries[0].type = OV::QSA::MidiDevice::kInput;
        entries[0].portID = 0;
        host->midiDeviceStartStopApplyPortID(entries, true, false, true, false);
        midi = LoopbackMidiDriver::of(*host)->input();
        ASSERT_NE(midi, nullptr);
    }
    void TearDown() override
    {
        probe.reset();
        if (host) {
            host->deInit();
            host.reset();
        }
        platform::MainQueue::instance().drain();
        LoopbackMidiDriver::uninstall();
        if (m_registry)
            OV::GP::Registry::deInit();
    }

    JackDriver* jackDriver()
    {
        for (OV::QSA::BaseDriver* driver : host->getAudioDrivers())
            if (auto* jack = dynamic_cast<JackDriver*>(driver))
                return jack;
        return nullptr;
    }
    // Captures until the port carries sound at or after the JACK frame `from` (what came before
    // may be the end of an earlier note); the frame at which it began, or -1.
    std::int64_t firstSoundingFrame(std::int64_t from)
    {
        const std::int64_t skip = from - static_cast<std::int64_t>(probe->captureStartFrame());
        std::size_t scanned = skip > 0 ? static_cast<std::size_t>(skip) : 0;
        std::int64_t found = -1;
        JackTestClient::waitFor([&] {
            const std::size_t captured = probe->capturedFrames();
            for (; scanned < captured && found < 0; ++scanned)
                if (probe->capture(0)[scanned] != 0.0f)
                    found = static_cast<std::int64_t>(scanned);
            return found >= 0 || captured >= probe->capture(0).size();
        });
        return found < 0 ? -1 : static_cast<std::int64_t>(probe->captureStartFrame()) + found;
    }

    tessora::test::ScopedHome home;
    JackServer server;
    std::unique_ptr<InterfaceQSA> host;
    ToneInstrument* instrument = nullptr;
    JackAudioDevice* device = nullptr;
    std::unique_ptr<JackTestClient> probe;
    tessora::test::LoopbackMidiDevice* midi = nullptr;

private:
    bool m_registry = false;
};

constexpr std::int64_t kPeriod = 64;

} // namespace

// A cycle the server drops (an xrun, when the machine is busy: the test server is not
// real-time) shifts the capture against the frame counter and delays whatever fell into it;
// a measurement that saw one is taken again. An attempt lasts a few periods, so on a machine
// busy with other test programs the attempts go on for some seconds before giving up.
constexpr int kAttempts = 100;

TEST_F(JackHostTest, ANoteOnSoundsOnThePortWithinOnePeriod)
{
    // As with stamped notes: a starved test server's cycle times can be late by a whole period now
    // and then, so a measurement past the period is taken again a few times before it counts.
    int starvedLeft = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ASSERT_TRUE(midi->feed({0x80, 60, 0}, 0));
        ASSERT_TRUE(probe->startCapture());
        ASSERT_TRUE(JackTestClient::waitFor([&] { return probe->capturedFrames() >= 4 * kPeriod; }));
        const std::uint64_t xruns = probe->xruns();
        const auto fedAt = static_cast<std::int64_t>(probe->frameTime());
        ASSERT_TRUE(midi->feed({0x90, 60, 127}, OV::AB::AudioTime::getCurrent()));
        // A test thread held up across the feed measures its own delay, not the host's.
        const auto fedBy = static_cast<std::int64_t>(probe->frameTime());
        // The cycle under way when the note came may already play it.
        const std::int64_t sounding = firstSoundingFrame(fedAt - kPeriod);
        if (probe->xruns() != xruns || fedBy - fedAt > kPeriod / 2)
            continue;
        if (sounding >= 0 && sounding - fedAt > kPeriod && starvedLeft-- > 0)
            continue;
        ASSERT_GE(sounding, 0) << "the note never sounded";
        EXPECT_LE(sounding - fedAt, kPeriod) << "fed at " << fedAt << ", capture from " << probe->captureStartFrame();
        EXPECT_FLOAT_EQ(probe->capture(0)[static_cast<std::size_t>(sounding - probe->captureStartFrame())], 1.0f);
        return;
    }
    FAIL() << "every attempt met an xrun or a held-up feed";
}

TEST_F(JackHostTest, ANoteStampedForALaterFrameSoundsAtThatFrame)
{
    // The server's clock less audio time, from the reading that the fewest microseconds bracket: a
    // test thread held up between the two reads would move the target by as long as it waited.
    const auto serverClockOffset = [&] {
        std::int64_t best = 0;
        std::uint64_t narrowest = std::numeric_limits<std::uint64_t>::max();
        for (int i = 0; i < 50; ++i) {
            const std::uint64_t before = OV::AB::AudioTime::getCurrent();
            const auto server = static_cast<std::int64_t>(probe->now());
            const std::uint64_t after = OV::AB::AudioTime::getCurrent();
            if (after - before < narrowest) {
                narrowest = after - before;
                best = server - static_cast<std::int64_t>(before + (after - before) / 2);
            }
        }
        return best;
    };
    // Several times, at different places within a period.
    for (const std::int64_t ahead : {480, 517, 1000 + 33}) {
        SCOPED_TRACE(ahead);
        bool measured = false;
        // On a machine starved by other test programs the server's cycle times can be late by a
        // whole period now and then, which moves the frame a stamp maps to; such a measurement is
        // taken again a few times before it counts.
        int starvedLeft = 3;
        for (int attempt = 0; attempt < kAttempts && !measured; ++attempt) {
            ASSERT_TRUE(midi->feed({0x80, 60, 0}, 0));
            ASSERT_TRUE(probe->startCapture());
            ASSERT_TRUE(JackTestClient::waitFor([&] { return probe->capturedFrames() >= 2 * kPeriod; }));
            const std::uint64_t xruns = probe->xruns();
            const auto fedAt = static_cast<std::int64_t>(probe->frameTime());
            // Stamped in audio time, as MIDI input is; the server's clock may be another one.
            const std::uint64_t audioNow = OV::AB::AudioTime::getCurrent();
            const std::int64_t clockOffset = serverClockOffset();
            const std::uint64_t stamp = audioNow + static_cast<std::uint64_t>(ahead) * 1000000u / 48000u;
            ASSERT_TRUE(midi->feed({0x90, 60, 127}, stamp));
            // A test thread held up past the stamp's cycle (a loaded machine) measures nothing.
            const auto fedBy = static_cast<std::int64_t>(probe->frameTime());
            const std::int64_t sounding = firstSoundingFrame(fedAt);
            // The frame the stamp falls on by the cycle times the server gave that cycle.
            const std::uint64_t seen = probe->cycles();
            ASSERT_TRUE(JackTestClient::waitFor([&] { return probe->cycles() > seen + 1; }));
            if (probe->xruns() != xruns)
                continue;
            measured = true;
            ASSERT_GE(sounding, 0) << "the note never sounded";
            const std::int64_t target =
                probe->frameOfTime(static_cast<jack_time_t>(static_cast<std::int64_t>(stamp) + clockOffset), 48000);
            // A stamp past the cycles logged while capturing (a starved test thread came back
            // late) or too close to the feed cannot be placed: measure again.
            if (target < 0 || target < fedBy + 2 * kPeriod) {
                measured = false;
                continue;
            }
            if (std::llabs(sounding - target) > 1 && starvedLeft-- > 0) {
                measured = false;
                continue;
            }
            EXPECT_NEAR(static_cast<double>(sounding), static_cast<double>(target), 1.0);
        }
        EXPECT_TRUE(measured) << "every attempt met an xrun";
    }
}

TEST_F(JackHostTest, KillingTheServerMidNoteLeavesTheHostRunning)
{
    ASSERT_TRUE(probe->startCapture());
    ASSERT_TRUE(midi->feed({0x90, 60, 127}, 0));
    ASSERT_GE(firstSoundingFrame(0), 0);
    probe.reset();

    server.kill();
    JackDriver* jack = jackDriver();
    ASSERT_NE(jack, nullptr);
    ASSERT_TRUE(JackTestClient::waitFor([&] { return jack->getClient()->isServerGone(); }));
    const std::uint64_t blocksAfterKill = instrument->blocks.load();

    // MIDI still arrives, and the host moves to another device and plays on.
    EXPECT_TRUE(midi->feed({0x80, 60, 0}, 0));
    std::map<InterfaceQSA::DeviceID, std::string> devices;
    host->audioDeviceGetIDList(devices, "Null");
    ASSERT_FALSE(devices.empty());
    OV::AB::QSAAccess::setDeviceByID(*host, devices.begin()->first);
    ASSERT_TRUE(OV::AB::QSAAccess::isDeviceRunning(*host));
    EXPECT_FALSE(device->isOpen()) << "the dead device was closed on the way";
    ASSERT_TRUE(JackTestClient::waitFor([&] { return instrument->blocks.load() > blocksAfterKill + 10; }));
}

TEST_F(JackHostTest, LoadingAChannelConfigurationKeepsThePortsThatStayMapped)
{
    jack_port_t* first = device->outputPort(0);
    jack_port_t* second = device->outputPort(1);
    const std::string connectedTo = probe->inputPortName(0);
    // The server shows a connection from the cycle after it was made.
    auto firstIsConnected = [&] {
        return JackTestClient::waitFor([&] {
            std::string name;
            return device->getOutputChannelName(0, name) && name.find(connectedTo) != std::string::npos;
        });
    };
    ASSERT_TRUE(firstIsConnected());

    // The same configuration again: the same ports, still connected.
    ASSERT_TRUE(host->loadChannelConfigFromString("O0 0,O1 1,"));
    EXPECT_EQ(device->outputPort(0), first);
    EXPECT_EQ(device->outputPort(1), second);
    EXPECT_TRUE(firstIsConnected());
    ASSERT_TRUE(probe->startCapture());
    ASSERT_TRUE(midi->feed({0x90, 60, 127}, 0));
    EXPECT_GE(firstSoundingFrame(0), 0) << "the kept port carries the engine's output";

    // A channel left out loses its port; the other keeps its own.
    ASSERT_TRUE(host->loadChannelConfigFromString("O0 0,"));
    EXPECT_EQ(device->outputPort(0), first);
    EXPECT_EQ(device->outputPort(1), nullptr);
    // One mapped anew gets a port again.
    ASSERT_TRUE(host->loadChannelConfigFromString("O0 0,O1 1,"));
    EXPECT_NE(device->outputPort(1), nullptr);
    EXPECT_EQ(device->outputPort(0), first);
    // Nothing mapped: no port left.
    ASSERT_TRUE(host->loadChannelConfigFromString("none"));
    EXPECT_EQ(device->outputPort(0), nullptr);
    EXPECT_EQ(device->outputPort(1), nullptr);
}

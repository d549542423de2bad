#pragma once
// The stand-alone host interface on in-memory devices: a temporary home (so the preferences are
// a real file below a temporary XDG_CONFIG_HOME), the in-memory "Test" audio driver and the
// loopback MIDI driver on every engine, and an interface with a probe instrument, initialised.

#include "HostFixture.h"
#include "LoopbackMidi.h"
#include "TestAudioDevice.h"
#include "TestSupport.h"

#include "abFramework/InterfaceQSA.h"
#include "gp/Registry.h"
#include "platform/MainQueue.h"
#include "platform/Preferences.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qsatest {

using OV::GP::Registry;
using OV::QSA::Test::TestAudioDevice;
using OV::QSA::Test::TestAudioDeviceConfig;
using OV::QSA::Test::TestAudioDriver;

inline constexpr const char* kDomain = "Tessora Application";

// The interface with its protected state open to the tests.
class TestHost : public OV::AB::InterfaceQSA {
public:
    using InterfaceQSA::InterfaceQSA;
    using InterfaceQSA::m_pMidiDevices;
    using InterfaceQSA::postNotification;
};

inline void addTestDrivers(OV::QSA::AudioEngine& engine)
{
    TestAudioDriver::addTo(engine);
    tessora::test::LoopbackMidiDriver::addTo(engine);
}

inline TestAudioDeviceConfig deviceConfig(std::string name, unsigned inputs = 2, unsigned outputs = 4)
{
    TestAudioDeviceConfig config;
    config.name = std::move(name);
    config.inputs = inputs;
    config.outputs = outputs;
    return config;
}

// What the preference file on disk holds for key (not the store's cache).
inline std::optional<platform::PrefValue> preferenceOnDisk(const std::string& key)
{
    const std::string path = platform::preferences::domainFile(kDomain, platform::PrefScope::User);
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, n);
        std::fclose(file);
    }
    const auto domain = platform::preferences::parseDomain(bytes);
    if (!domain)
        return std::nullopt;
    auto it = domain->find(key);
    if (it == domain->end())
        return std::nullopt;
    return it->second;
}

class QSAHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Registry::init(kDomain, ""));
        m_savedDevices = TestAudioDriver::initialDevices();
        TestAudioDriver::initialDevices() = {deviceConfig("Alpha"), deviceConfig("Beta", 0, 2)};
        OV::QSA::AudioEngine::setDriverHook(&addTestDrivers);
    }
    void TearDown() override
    {
        if (host) {
            host->deInit();
            host.reset();
        }
        platform::MainQueue::instance().drain();
        OV::QSA::AudioEngine::setDriverHook(nullptr);
        TestAudioDriver::initialDevices() = m_savedDevices;
        Registry::deInit();
    }

    // An initialised interface with `inputs` engine inputs and `outputs` engine outputs.
    void makeHost(unsigned inputs = 2, unsigned outputs = 8, ProbeInstrument* instrument = nullptr)
    {
        host = std::make_unique<TestHost>(inputs, outputs);
        host->setInstrument(instrument != nullptr ? instrument : new ProbeInstrument(host.get()));
        ASSERT_TRUE(host->init());
        ASSERT_NE(driver(), nullptr);
    }
    TestAudioDriver* driver() { return TestAudioDriver::of(*host); }
    // The id the interface gave the named device, or 0.
    OV::AB::InterfaceQSA::DeviceID idOf(const std::string& name)
    {
        std::map<OV::AB::InterfaceQSA::DeviceID, std::string> devices;
        host->audioDeviceGetIDList(devices, TestAudioDriver::kName);
        for (const auto& [id, deviceName] : devices)
            if (deviceName == name)
                return id;
        return 0;
    }
    // Engine outputs (or inputs) mapped to device channels, one entry per engine channel.
    std::vector<std::int32_t> mapping(bool output)
    {
        std::vector<std::int32_t> out;
        const unsigned count = output ? host->getNumOutputs() : host->getNumInputs();
        for (unsigned i = 0; i < count; ++i)
            out.push_back(host->getChannelMapping(i, output));
        return out;
    }
    static bool outputActive(TestAudioDevice& device, unsigned channel)
    {
        bool active = false;
        device.getOutputChannelActive(channel, active);
        return active;
    }
    static std::string getString(const char* key)
    {
        std::string value;
        Registry::get(key, "<absent>", value, Registry::eGetUser);
        return value;
    }
    static int getInt(const char* key, int fallback = -1000)
    {
        int value = 0;
        Registry::get(key, fallback, value, Registry::eGetUser);
        return value;
    }

    tessora::test::ScopedHome home;
    std::unique_ptr<TestHost> host;

private:
    std::vector<TestAudioDeviceConfig> m_savedDevices;
};

} // namespace qsatest

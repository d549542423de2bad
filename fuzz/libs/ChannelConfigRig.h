#pragma once
// The host the channel-configuration harnesses load into: an interface with its own engine
// channels on an open test device named "Fuzz Device". A harness builds it once before the first
// input and takes it down at exit, so the leak check sees neither.

#include "../../tests/support/TestAudioDevice.h"

#include "abFramework/InterfaceQSA.h"

namespace fuzz {

struct ChannelConfigRig {
    OV::AB::InterfaceQSA* host;
    OV::QSA::Test::TestAudioDriver* driver;
    OV::QSA::Test::TestAudioDevice* device;
};

inline ChannelConfigRig makeChannelConfigRig(unsigned engineInputs, unsigned engineOutputs, unsigned deviceInputs,
                                             unsigned deviceOutputs)
{
    auto* host = new OV::AB::InterfaceQSA(engineInputs, engineOutputs);
    auto* driver = new OV::QSA::Test::TestAudioDriver(*host);
    OV::QSA::Test::TestAudioDeviceConfig config;
    config.name = "Fuzz Device";
    config.inputs = deviceInputs;
    config.outputs = deviceOutputs;
    OV::QSA::Test::TestAudioDevice* device = driver->plug(config);
    host->audioDevice().setAudioDevice(device);
    device->open();
    return ChannelConfigRig{host, driver, device};
}

inline void releaseChannelConfigRig(const ChannelConfigRig& r)
{
    r.host->audioDevice().setAudioDevice(nullptr);
    r.driver->deInit(); // announces the device removed and deletes it
    delete r.driver;
    delete r.host;
}

} // namespace fuzz

#pragma once
// OV::QSA::JackDriver ("Jack"): plays through a running JACK server. init loads the client
// library at run time (libjack.so.0), resolves its functions, opens the program's one client and
// offers the audio-only device, and, when the engine has a master clock, the two timeline devices.
// Without the library, a function of it or a running server it offers nothing and init is false.
// Main thread; the devices' process callbacks run on JACK's thread.

#include "abFramework/QSA/Drivers.h"

#include <memory>

namespace OV::AB {
class JackClient;
}

namespace OV::QSA {

class JackAudioDevice;

class JackDriver : public AudioDriver<int> {
public:
    explicit JackDriver(AudioEngine& engine);
    ~JackDriver() override;

    std::string getName() override { return "Jack"; }
    bool init() override;
    void deInit() override;

    OV::AB::JackClient* getClient() const noexcept { return m_client.get(); }

private:
    void* m_library = nullptr;
    std::unique_ptr<OV::AB::JackClient> m_client;
    JackAudioDevice* m_audioOnly = nullptr;
    JackAudioDevice* m_following = nullptr;
    JackAudioDevice* m_timebaseMaster = nullptr;
};

} // namespace OV::QSA

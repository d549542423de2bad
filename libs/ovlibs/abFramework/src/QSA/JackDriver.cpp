/*
 * Brings up the JACK driver in a fixed order: library, function table, client connection, then the
 * devices that share the client. A non-null m_client marks a finished init. Teardown runs the
 * other way round, because devices use the client and the client calls through pointers into the
 * library.
 */
#include "abFramework/QSA/JackDriver.h"

#include "abFramework/QSA/JackAudioDevice.h"
#include "abFramework/QSA/JackClient.h"
#include "uia/DLL.h"

namespace OV::QSA {

JackDriver::JackDriver(AudioEngine& engine) : AudioDriver<int>(engine) {}

JackDriver::~JackDriver()
{
    deInit();
}

bool JackDriver::init()
{
    if (m_client)
        return true;
    m_library = OV::AB::loadClientLibrary();
    if (!m_library)
        return false;
    auto api = std::make_unique<OV::AB::JackAPI>();
    if (!OV::AB::populateAPIFunctions(m_library, *api))
        return false; // the library is unloaded already
    m_client = std::make_unique<OV::AB::JackClient>(std::move(api));
    if (!m_client->openJackClient()) {
        m_client.reset();
        OV::UIA::DLL::unload(m_library);
        m_library = nullptr;
        return false;
    }

    m_audioOnly = new JackAudioDevice(*this, *m_client);
    // Both clock devices exist only when the engine has a master clock; otherwise their pointers
    // stay null and the loop below skips them.
    if (getEngine().getMasterClock()) {
        m_following = new JackSlaveClockAudioDevice(*this, *m_client);
        m_timebaseMaster = new JackMasterClockAudioDevice(*this, *m_client);
    }
    // Held across the loop, so a thread taking the list lock sees either none of these devices or
    // all of them.
    std::lock_guard<std::recursive_mutex> guard(listMutex());
    for (JackAudioDevice* device : {m_audioOnly, m_following, m_timebaseMaster})
        if (device)
            registerDevice(device);
    return true;
}

void JackDriver::deInit()
{
    for (JackAudioDevice** device : {&m_audioOnly, &m_following, &m_timebaseMaster}) {
        if (*device)
            unregisterDevice(*device, false);
        *device = nullptr;
    }
    if (m_client) {
        m_client->releaseJackClient();
        m_client.reset();
    }
    if (m_library) {
        OV::UIA::DLL::unload(m_library);
        m_library = nullptr;
    }
    AudioDriver<int>::deInit();
}

} // namespace OV::QSA

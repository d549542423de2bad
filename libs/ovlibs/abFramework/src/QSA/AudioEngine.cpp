#include "abFramework/QSA/AudioEngine.h"

#include "abFramework/QSA/Drivers.h"

namespace OV::QSA {

AudioEngine::AudioEngine() = default;

// The drivers are gone after deInit; an engine destroyed without it only forgets them.
AudioEngine::~AudioEngine()
{
    m_midiDrivers.clear();
    m_audioDrivers.clear();
}

bool AudioEngine::init()
{
    if (m_initialised)
        return false;
    registerDrivers();
    m_initialised = true;
    // A driver whose init fails offers no devices; the others run regardless.
    for (BaseDriver* driver : m_audioDrivers)
        driver->init();
    for (BaseDriver* driver : m_midiDrivers)
        driver->init();
    return true;
}

void AudioEngine::deInit()
{
    if (!m_initialised)
        return;
    for (BaseDriver* driver : m_midiDrivers) {
        driver->deInit();
        delete driver;
    }
    m_midiDrivers.clear();
    for (BaseDriver* driver : m_audioDrivers) {
        driver->deInit();
        delete driver;
    }
    m_audioDrivers.clear();
    m_initialised = false;
}

} // namespace OV::QSA

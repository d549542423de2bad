// The built-in drivers of the stand-alone host. Registration order: audio ALSA, MIDI (ALSA
// sequencer), audio JACK, audio Null; init then runs the audio drivers in list order and the
// MIDI drivers after them (ALSA, JACK, Null, MIDI). The test hook comes last.
#include "abFramework/QSA/AlsaAudio.h"
#include "abFramework/QSA/AlsaMidiDriver.h"
#include "abFramework/QSA/AudioEngine.h"
#include "abFramework/QSA/JackDriver.h"
#include "abFramework/QSA/NullAudio.h"

#include <atomic>

namespace OV::QSA {

namespace {
std::atomic<AudioEngine::DriverHook> s_driverHook{nullptr};
} // namespace

void AudioEngine::setDriverHook(DriverHook hook) noexcept { s_driverHook.store(hook, std::memory_order_release); }

void AudioEngine::registerDrivers()
{
    addAudioDriver(new AlsaAudioDriver(*this));
    addMidiDriver(new AlsaMidiDriver(*this));
    addAudioDriver(new JackDriver(*this));
    addAudioDriver(new NullAudioDriver(*this));
    if (DriverHook hook = s_driverHook.load(std::memory_order_acquire))
        hook(*this);
}

} // namespace OV::QSA

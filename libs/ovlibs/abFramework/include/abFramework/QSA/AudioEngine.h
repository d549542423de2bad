#pragma once
// OV::QSA::AudioEngine: owner of the stand-alone host's drivers and the receiver of every device
// callback and notification. The host interface (OV::AB::InterfaceQSA) implements it.
//
// init registers the drivers (ALSA, MIDI, JACK, Null; initialised as ALSA, JACK, Null, MIDI)
// and initialises each; deInit de-initialises and deletes the MIDI drivers, then the audio
// drivers, which announce the removal of their devices as they go. Main thread, except the
// callbacks, which come from each device's audio, receive or notification thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OV::AB {
class AudioBlock;
class MasterClock;
struct MidiEvent;
struct MidiSysExEvent;
} // namespace OV::AB

namespace OV::QSA {

class AudioDevice;
class BaseDriver;
class MidiDevice;

class AudioEngine {
public:
    AudioEngine();
    virtual ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // ---- virtual operations, in slot order ----
    // [audio] One device buffer.
    virtual void onProcessAudio(AudioDevice& device, const OV::AB::AudioBlock& input, std::uint64_t inputTime,
                                OV::AB::AudioBlock& output, std::uint64_t outputTime) = 0;
    virtual void onProcessMidiSysEx(MidiDevice& device, const std::shared_ptr<OV::AB::MidiSysExEvent>& event) = 0;
    // [receive thread]
    virtual void onProcessMidi(MidiDevice& device, const OV::AB::MidiEvent& event) = 0;
    virtual void onSampleRateChanged(AudioDevice& device, unsigned rate) = 0;
    virtual void onBufferSizeChanged(AudioDevice& device, unsigned size) = 0;
    virtual void onAudioDeviceAdded(AudioDevice& device) = 0;
    virtual void onAudioDeviceRemoved(AudioDevice& device) = 0;
    virtual void onAudioDeviceChanged(AudioDevice& /*device*/) {}
    virtual void onMidiDeviceAdded(MidiDevice& device) = 0;
    virtual void onMidiDeviceRemoved(MidiDevice& device) = 0;
    virtual void onSessionInterruptionBegan() {}
    virtual void onSessionInterruptionEnded() {}
    virtual bool getNumApplicationOutputs(unsigned& count) = 0;
    virtual bool getNumApplicationInputs(unsigned& count) = 0;
    virtual bool getApplicationOutputChannelName(unsigned index, std::string& name) = 0;
    virtual bool getApplicationInputChannelName(unsigned index, std::string& name) = 0;
    virtual std::shared_ptr<OV::AB::MasterClock> getMasterClock() { return {}; }
    virtual std::shared_ptr<OV::AB::MasterClock> injectMasterClock(std::shared_ptr<OV::AB::MasterClock>) { return {}; }

    // False when already initialised.
    bool init();
    void deInit();
    bool isEngineInitialised() const noexcept { return m_initialised; }
    // Never set in this program; the MIDI devices read it before delivering SysEx input.
    bool isSysExInputEnabled() const noexcept { return m_sysExInput; }

    const std::vector<BaseDriver*>& getAudioDrivers() const noexcept { return m_audioDrivers; }
    const std::vector<BaseDriver*>& getMidiDrivers() const noexcept { return m_midiDrivers; }
    // Takes ownership; called from registerDrivers (and the driver hook) only.
    void addAudioDriver(BaseDriver* driver) { m_audioDrivers.push_back(driver); }
    void addMidiDriver(BaseDriver* driver) { m_midiDrivers.push_back(driver); }

    // Runs at the end of every registerDrivers: tests add their own drivers (the in-process
    // loopback MIDI device) to every engine the program creates. Null: none.
    using DriverHook = void (*)(AudioEngine& engine);
    static void setDriverHook(DriverHook hook) noexcept;

protected:
    // Creates the built-in drivers, each with this engine, then runs the driver hook.
    virtual void registerDrivers();

private:
    bool m_sysExInput = false;
    std::vector<BaseDriver*> m_audioDrivers;
    std::vector<BaseDriver*> m_midiDrivers;
    bool m_initialised = false;
};

} // namespace OV::QSA

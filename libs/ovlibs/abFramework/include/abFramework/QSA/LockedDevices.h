#pragma once
// The locked device wrappers: every use of a device pointer of the host goes through one, so the
// device can be swapped or removed while other threads use it. Swaps take the lock exclusively
// and wait; queries take it shared with try-lock and never wait, answering neutral values
// (false, 0, empty, rate 48000, port -1) while the device is gone or being swapped. Audio open,
// close, start and stop take the lock shared and wait; MIDI ones take it exclusively.
//
// OV::AB::LockedAudioDevice and OV::AB::LockedMidiDevice also remember what their device was
// (names, unique id, type, port), so a device that returns is recognised.

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

namespace OV::AB {
class EventBuffer;
}
namespace OV::UIA {
class WindowBase;
}

namespace OV::QSA {

class AudioDevice;
class MidiDevice;

class LockedAudioDevice {
public:
    LockedAudioDevice(std::shared_timed_mutex& mutex, AudioDevice* device) noexcept : m_mutex(mutex), m_device(device) {}

    bool open();
    void close();
    bool start();
    void stop();
    bool isOpen();
    bool isRunning();
    bool hasSelectableBufferSize();
    bool hasControlPanel();
    bool getNumOutputs(unsigned& count);
    bool getNumInputs(unsigned& count);
    bool setOutputChannelActive(unsigned channel, bool active);
    bool setInputChannelActive(unsigned channel, bool active);
    bool getOutputChannelName(unsigned channel, std::string& name);
    bool getInputChannelName(unsigned channel, std::string& name);
    bool getSampleRateList(std::vector<unsigned>& rates);
    bool getSampleRate(unsigned& rate);
    bool setSampleRate(unsigned rate);
    bool getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum);
    bool getBufferSize(unsigned& frames);
    bool setBufferSize(unsigned& frames);
    bool getLatency(unsigned& input, unsigned& output);
    bool getDeviceOutputLatency(unsigned& frames);
    bool openControlPanel(OV::UIA::WindowBase* parent);

    // Exclusive; waits for every query in progress.
    void setAudioDevice(AudioDevice* device);
    AudioDevice* getAudioDevice() const noexcept { return m_device.load(std::memory_order_acquire); }

protected:
    std::shared_timed_mutex& m_mutex;
    std::atomic<AudioDevice*> m_device;
};

class LockedMidiDevice {
public:
    LockedMidiDevice(std::shared_timed_mutex& mutex, MidiDevice* device) noexcept : m_mutex(mutex), m_device(device) {}
    virtual ~LockedMidiDevice() = default;

    virtual std::string getName() = 0;
    virtual std::string getUniqueID() = 0;
    virtual std::uint32_t getType() = 0;
    virtual std::int32_t getPortID();
    virtual void setPortID(std::int32_t port);
    virtual void setMidiDevice(MidiDevice* device);

    bool open();
    void close();
    bool start();
    void stop();
    bool isOpen();
    bool isRunning();
    // [audio]
    bool sendEvents(OV::AB::EventBuffer& events);
    void synchronizeWithExternalClock(std::uint64_t timeUs);
    MidiDevice* getMidiDevice() const noexcept { return m_device.load(std::memory_order_acquire); }

protected:
    std::shared_timed_mutex& m_mutex;
    std::atomic<MidiDevice*> m_device;
};

} // namespace OV::QSA

namespace OV::AB {

class LockedAudioDevice : public OV::QSA::LockedAudioDevice {
public:
    using OV::QSA::LockedAudioDevice::LockedAudioDevice;

    // Caches the device's and its driver's names first (kept when the device becomes none).
    void setAudioDevice(OV::QSA::AudioDevice* device);
    const std::string& getDeviceName() const noexcept { return m_deviceName; }
    const std::string& getDriverName() const noexcept { return m_driverName; }

private:
    std::string m_deviceName;
    std::string m_driverName;
};

class LockedMidiDevice : public OV::QSA::LockedMidiDevice {
public:
    // Caches name, unique id, type, port id and whether the device is virtual, then sets it.
    LockedMidiDevice(std::shared_timed_mutex& mutex, OV::QSA::MidiDevice* device);
    // A placeholder for a stored device that is missing (no device; wanted).
    LockedMidiDevice(std::shared_timed_mutex& mutex, std::string name, std::string uniqueID, std::uint32_t type,
                     std::int32_t port);
    ~LockedMidiDevice() override = default;

    std::string getName() override { return m_name; }
    std::string getUniqueID() override { return m_uniqueID; }
    std::uint32_t getType() override { return m_type; }
    // [audio] too: the audio thread reads it every block while the main thread may set it.
    std::int32_t getPortID() override { return m_portID.load(std::memory_order_relaxed); }
    void setPortID(std::int32_t port) override;
    // Sets the device and gives it the cached port id.
    void setMidiDevice(OV::QSA::MidiDevice* device) override;

    bool isVirtual() const noexcept { return m_virtual; }
    bool isWanted() const noexcept { return m_wanted; }
    void setWanted(bool wanted) noexcept { m_wanted = wanted; }
    LockedMidiDevice* getNext() const noexcept { return m_next.load(std::memory_order_acquire); }
    std::atomic<LockedMidiDevice*>& nextLink() noexcept { return m_next; }

private:
    std::string m_name;
    std::string m_uniqueID;
    std::uint32_t m_type = 0;
    std::atomic<std::int32_t> m_portID{-1};
    bool m_virtual = false;
    bool m_wanted = false;
    std::atomic<LockedMidiDevice*> m_next{nullptr};
};

} // namespace OV::AB

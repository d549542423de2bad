#pragma once
// The JACK audio devices: all three play through the one client of the JACK driver, one port per
// active channel ("Out n - name" / "In n - name", or "Output n" / "Input n" without a channel
// name). JACK's process callback hands each cycle to the host through the base's onProcessAudio.
//
// JackAudioDevice plays audio only. The timeline devices put a JACK transport clock in place of
// the host's master clock while they are open (open: switchToJackSyncedClock; close: the timebase
// is released and the previous clock given back): JackSlaveClockAudioDevice follows the JACK
// transport; JackMasterClockAudioDevice registers the timebase callback and runs the host's clock
// as JACK's timebase master, or, when another client already is the master, follows instead.
//
// Threads: every operation runs on the control thread under the device's recursive mutex; the
// process callback runs on JACK's real-time thread and only try-locks that mutex, so a cycle that
// meets a configuration change leaves the ports untouched. When the server goes away the device
// stays open until it is closed, and closing it no longer talks to the server.

#include "abFramework/QSA/Drivers.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace OV::AB {
class JackClient;
}

namespace OV::QSA {

class JackAudioDevice : public AudioDeviceOS<int> {
public:
    JackAudioDevice(BaseDriver& driver, OV::AB::JackClient& client);
    ~JackAudioDevice() override;

    // ---- AudioDevice ----
    std::string getName() override;
    bool open() override;
    void close() override;
    bool start() override;
    void stop() override;
    bool isOpen() override { return m_open.load(std::memory_order_acquire); }
    bool isRunning() override { return m_running.load(std::memory_order_acquire); }
    bool getNumOutputs(unsigned& count) override;
    bool getNumInputs(unsigned& count) override;
    bool setOutputChannelActive(unsigned channel, bool active) override;
    bool setInputChannelActive(unsigned channel, bool active) override;
    bool getOutputChannelName(unsigned channel, std::string& name) override;
    bool getInputChannelName(unsigned channel, std::string& name) override;
    bool getSampleRateList(std::vector<unsigned>& rates) override;
    bool getSampleRate(unsigned& rate) override;
    bool setSampleRate(unsigned rate) override;
    bool getClockList(std::vector<std::string>&) override { return false; }
    bool getClock(unsigned&) override { return false; }
    bool setClock(unsigned) override { return false; }
    bool hasSelectableClock() override { return false; }
    bool getBufferSize(unsigned& frames) override;
    bool setBufferSize(unsigned& frames) override;
    bool hasSelectableBufferSize() override { return false; }
    bool getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum) override;
    bool getLatency(unsigned& input, unsigned& output) override;
    bool getDeviceOutputLatency(unsigned& frames) override;
    bool hasControlPanel() override { return false; }
    bool openControlPanel(OV::UIA::WindowBase&) override { return false; }

    // ---- DeviceListItem ----
    bool matchesOSHandle(const int&) override { return true; }

    // ---- clock switching (none for this device) ----
    virtual void switchToJackSyncedClock() {}
    virtual void switchBackToOrginalMasterClock() {}
    virtual void releaseTimebase() {}

    // The registered port of a channel, or null.
    jack_port_t* outputPort(unsigned channel) const;
    jack_port_t* inputPort(unsigned channel) const;
    // Process cycles that reached onProcessAudio since the device was created.
    std::uint64_t processedCycles() const noexcept { return m_processedCycles.load(std::memory_order_relaxed); }

    // [audio] A time stamp of the server's clock as audio time (CLOCK_MONOTONIC microseconds);
    // call it in the cycle the stamp belongs to. 0 stays 0.
    static std::uint64_t toAudioTime(std::uint64_t jackUsecs) noexcept;
    // [audio] JACK's process callback (argument: the device).
    static int processCallback(jack_nframes_t frames, void* arg);

protected:
    // The client is usable: open and its server has not gone away.
    bool clientAlive() const noexcept;
    OV::AB::JackClient& client() const noexcept { return m_client; }

private:
    int process(jack_nframes_t frames);
    bool setChannelPort(bool output, unsigned channel, bool active);
    void unregisterPorts(std::vector<jack_port_t*>& ports, std::vector<std::string>& names);

    OV::AB::JackClient& m_client;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_running{false};
    std::atomic<std::uint32_t> m_bufferSize{0};
    std::uint32_t m_numOutputs = 0;
    std::uint32_t m_numInputs = 0;
    std::vector<jack_port_t*> m_outputPorts;
    std::vector<jack_port_t*> m_inputPorts;
    // The name each registered port was given (empty without a port).
    std::vector<std::string> m_outputPortNames;
    std::vector<std::string> m_inputPortNames;
    std::recursive_mutex m_mutex;
    std::atomic<std::uint64_t> m_processedCycles{0};
};

// [control] When the engine is a host interface: a new Clock on it and the client becomes its
// master clock, and the clock it replaced is cached in the client. Otherwise nothing.
template <class Clock>
void switchTo(OV::AB::JackClient& client, AudioEngine& engine);
// [control] The cached clock, when there is one, is the engine's master clock again.
void switchBackToOriginalMasterClock(OV::AB::JackClient& client, AudioEngine& engine);

// Takes JACK's timebase (falling back to following the transport).
class JackMasterClockAudioDevice : public JackAudioDevice {
public:
    using JackAudioDevice::JackAudioDevice;
    // Closes here, where the clock operations are still this class's: the host must not keep a
    // clock of a client that goes away.
    ~JackMasterClockAudioDevice() override;
    std::string getName() override;
    void switchToJackSyncedClock() override;
    void switchBackToOrginalMasterClock() override;
    void releaseTimebase() override;
};

// Follows JACK's transport.
class JackSlaveClockAudioDevice : public JackAudioDevice {
public:
    using JackAudioDevice::JackAudioDevice;
    // Closes here, where the clock operations are still this class's: the host must not keep a
    // clock of a client that goes away.
    ~JackSlaveClockAudioDevice() override;
    std::string getName() override;
    void switchToJackSyncedClock() override;
    void switchBackToOrginalMasterClock() override;
};

} // namespace OV::QSA

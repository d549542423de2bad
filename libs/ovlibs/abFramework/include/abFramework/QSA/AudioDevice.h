#pragma once
// OV::QSA::AudioDevice: one audio device of the stand-alone host, whatever the driver. It owns
// one sample array per channel and direction (32-byte aligned floats) and two audio blocks bound
// to them; each block's off-mask holds the device's channel activity (a set bit is an inactive
// channel; a new device starts with channels 0-31 inactive and 32-511 active). Once per hardware
// buffer the driver's callback fills the input arrays, calls onProcessAudio, which hands both
// blocks to the audio engine, and sends the output arrays out.
//
// Threads: the operations come from the main thread through the locked wrappers, which serialise
// them; onProcessAudio runs on the device's audio thread between start and stop. A device does
// not lock itself; the arrays are rebuilt (createProcessBuffer) only while it is not running.
// At most 512 channels per direction. Times are microseconds of OV::AB::AudioTime.

#include "abFramework/AudioBlock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace OV::UIA {
class WindowBase;
}

namespace OV::QSA {

class BaseDriver;
class AudioEngine;

class AudioDevice {
public:
    static constexpr unsigned kMaxChannels = 512;

    explicit AudioDevice(BaseDriver& driver);
    virtual ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // ---- virtual operations, in slot order ----
    virtual std::string getName() = 0;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isOpen() = 0;
    virtual bool isRunning() = 0;
    virtual bool getNumOutputs(unsigned& count) = 0;
    virtual bool getNumInputs(unsigned& count) = 0;
    virtual bool getOutputChannelActive(unsigned channel, bool& active);
    virtual bool getInputChannelActive(unsigned channel, bool& active);
    virtual bool setOutputChannelActive(unsigned channel, bool active);
    virtual bool setInputChannelActive(unsigned channel, bool active);
    // Default names: the device name; " L"/" R" with two channels; " Out n"/" In n" otherwise.
    virtual bool getOutputChannelName(unsigned channel, std::string& name);
    virtual bool getInputChannelName(unsigned channel, std::string& name);
    virtual bool getSampleRateList(std::vector<unsigned>& rates) = 0;
    virtual bool getSampleRate(unsigned& rate) = 0;
    virtual bool setSampleRate(unsigned rate) = 0;
    virtual bool getClockList(std::vector<std::string>& names) = 0;
    virtual bool getClock(unsigned& index) = 0;
    virtual bool setClock(unsigned index) = 0;
    virtual bool hasSelectableClock() = 0;
    virtual bool getBufferSize(unsigned& frames) = 0;
    virtual bool setBufferSize(unsigned& frames) = 0;
    virtual bool hasSelectableBufferSize() = 0;
    virtual bool getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum) = 0;
    virtual bool hasSelectableBufferCount() { return false; }
    virtual bool getBufferCount(unsigned&) { return false; }
    virtual bool getSelectableBufferCountRange(unsigned&, unsigned&) { return false; }
    virtual bool setBufferCount(unsigned) { return false; }
    virtual bool getLatency(unsigned& input, unsigned& output) = 0;
    virtual bool getDeviceOutputLatency(unsigned& frames) = 0;
    virtual bool hasControlPanel() = 0;
    virtual bool openControlPanel(OV::UIA::WindowBase& parent) = 0;
    virtual bool isAudioDeviceAggregated() { return false; }
    virtual int getRouteType() { return 1; }
    virtual bool isDefaultOutputDevice() { return false; }
    virtual bool isDefaultInputDevice() { return false; }
    // [audio] inputTime 0: the device has no input time; the current time less one block is used.
    virtual void onProcessAudio(std::uint64_t inputTime, std::uint64_t outputTime);
    virtual void onSlaveProcessAudio() {}
    // Tells the engine the device's current rate.
    virtual void onSampleRateChanged();
    // [stopped] Sizes the arrays for the buffer size and channel counts and binds the blocks.
    virtual bool createProcessBuffer();
    virtual void allocInputBuffer(unsigned channels, unsigned frames);
    virtual void allocOutputBuffer(unsigned channels, unsigned frames);
    virtual void deallocInputBuffer();
    virtual void deallocOutputBuffer();
    virtual void setIsMaster(bool master) { m_isMaster = master; }

    BaseDriver& getDriver() const noexcept { return m_driver; }
    AudioEngine& getEngine() const noexcept; // the driver's engine
    OV::AB::AudioBlock& getInputBlock() noexcept { return m_inputBlock; }
    OV::AB::AudioBlock& getOutputBlock() noexcept { return m_outputBlock; }
    float* const* getInputBuffers() const noexcept { return m_inputBuffers; }
    float* const* getOutputBuffers() const noexcept { return m_outputBuffers; }
    unsigned getInputFrameCapacity() const noexcept { return m_inputFrameCapacity; }
    unsigned getOutputFrameCapacity() const noexcept { return m_outputFrameCapacity; }
    unsigned getInputChannelCapacity() const noexcept { return m_inputChannelCapacity; }
    unsigned getOutputChannelCapacity() const noexcept { return m_outputChannelCapacity; }
    bool isMaster() const noexcept { return m_isMaster; }

protected:
    BaseDriver& m_driver;
    OV::AB::AudioBlock m_inputBlock;
    OV::AB::AudioBlock m_outputBlock;
    float** m_inputBuffers = nullptr;
    float** m_outputBuffers = nullptr;
    unsigned m_inputFrameCapacity = 0;
    unsigned m_outputFrameCapacity = 0;
    unsigned m_inputChannelCapacity = 0;
    unsigned m_outputChannelCapacity = 0;
    bool m_isMaster = true;
};

namespace Algorithm {
// The common leading part of the names (whole code points, trailing blanks removed); empty with
// fewer than two names or when 4 code points or fewer remain.
std::string determineCommonDeviceName(const std::vector<std::string>& names);
} // namespace Algorithm

} // namespace OV::QSA

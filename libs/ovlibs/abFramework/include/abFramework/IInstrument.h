#pragma once
// OV::AB::IInstrument: one instrument as its host interface drives it. The instrument owns its
// two block arrays (the interface points its block path at them) and forwards its automation
// reports to the interface. The interface calls the operations: processAudio and the block
// notifications on the device thread, the rest on the main thread unless marked.
// The defaults below are those of an instrument with no programs, banks or named parameters.

#include "abFramework/ABTypes.h"
#include "abFramework/AudioBlockArray.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace OV::GP {
class MemoryStream;
}

namespace OV::AB {

class InterfaceBase;

class IInstrument {
public:
    // Result codes of the preset-reference chunk operations.
    enum : int { kOVSSuccess = 1, kOVSFailure = 2, kOVSNotSupported = 3, kOVSWrongHeader = 6, kOVSLoadedWithResult1 = 7 };

    IInstrument(InterfaceBase* interface, std::uint32_t numHostParameters) noexcept;
    // Deletes every block of both arrays.
    virtual ~IInstrument();
    IInstrument(const IInstrument&) = delete;
    IInstrument& operator=(const IInstrument&) = delete;

    virtual bool init() { return true; }
    virtual void deInit() {}
    virtual void onEditorOpen() {}
    virtual void onEditorClose() {}
    // [audio] One block over the interface's instrument arrays and block events.
    virtual void processAudio() = 0;
    virtual void onIOConfigChanged() = 0;
    virtual void onIOStateChanged() = 0;
    virtual void onSampleRateChanged(unsigned sampleRate) = 0;
    virtual void onAudioReset() = 0;
    virtual void onAudioProcessingStart() {}
    virtual void onAudioProcessingStop() {}
    virtual void onProcessModeChanged(eProcessMode) {}
    virtual bool doesSupportSampleRate(unsigned) { return true; }
    // [audio] The host measured an overload; true mutes processing until the host unmutes.
    virtual bool onCPUOverload() { return true; }
    virtual std::uint32_t getLatency() const { return 0; }
    virtual std::uint32_t getTailSamples() const { return 0xFFFFFFFFu; }
    virtual bool getInputBusProperties(unsigned bus, BusProperties& properties) const;
    virtual bool getOutputBusProperties(unsigned bus, BusProperties& properties) const;
    virtual std::uint32_t getProgram() const { return 0; }
    virtual void setProgram(unsigned, eThread) {}
    virtual void getProgramName(int program, std::string& name) const;
    virtual void setProgramName(int, const std::string&) {}
    virtual std::uint32_t getBank() const { return 0; }
    virtual void setBank(unsigned, eThread) {}
    virtual void getBankName(int bank, std::string& name) const;
    virtual void setBankName(int, const std::string&) {}
    virtual void getParameterName(unsigned index, int maxLength, std::string& name) const;
    virtual bool getParameterInfo(unsigned index, ParameterInfo& info) const;
    virtual float getParameterValue(unsigned) const { return 0.0f; }
    virtual void setParameterValue(unsigned, float, eThread) {}
    virtual bool getParameterAsString(unsigned index, float value, std::string& text) const;
    virtual bool getParameterFromString(unsigned index, const std::string& text, float& value) const;
    virtual float convertParameterScaledToUnscaled(unsigned index, float value) const;
    virtual float convertParameterUnscaledToScaled(unsigned index, float value) const;
    virtual float getParameterFromMidi(unsigned, unsigned char) const { return 0.0f; }
    virtual unsigned char getParameterForMidi(unsigned, float) const { return 0; }
    virtual bool getMidiPortNames(std::map<int, std::string>&, bool) const { return false; }
    virtual bool getChunk(OV::GP::MemoryStream&, bool) const { return false; }
    virtual bool setChunk(OV::GP::MemoryStream&, bool) { return false; }
    virtual int getPresetChunkOVS(OV::GP::MemoryStream&) const { return kOVSNotSupported; }
    virtual int setPresetChunkOVS(OV::GP::MemoryStream&) { return kOVSNotSupported; }
    virtual bool supportsOQSChunkAccessors() const { return false; }
    virtual bool getPresetChunkOQS(OV::GP::MemoryStream&) const { return false; }
    virtual bool setPresetChunkOQS(OV::GP::MemoryStream&) { return false; }
    virtual bool setControllerMapsOQS(const std::vector<std::uint8_t>&) { return false; }
    virtual bool setSoundInfoOQS(const std::vector<std::uint8_t>&) { return false; }

    // [any thread that changes a parameter] Forwarded unchanged to the interface.
    void touchAutomationParameter(unsigned index, eThread thread);
    void changeAutomationParameter(unsigned index, float value, eThread thread);
    void releaseAutomationParameter(unsigned index, eThread thread);

    InterfaceBase* getInterface() const noexcept { return m_interface; }
    std::uint32_t getNumHostParameters() const noexcept { return m_numHostParameters; }
    AudioBlockArray& getInputBlocks() noexcept { return m_inputBlocks; }
    AudioBlockArray& getOutputBlocks() noexcept { return m_outputBlocks; }
    const AudioBlockArray& getInputBlocks() const noexcept { return m_inputBlocks; }
    const AudioBlockArray& getOutputBlocks() const noexcept { return m_outputBlocks; }

    static int liveInstances() noexcept { return s_instances.load(std::memory_order_relaxed); }

protected:
    InterfaceBase* m_interface;
    std::uint32_t m_numHostParameters;
    AudioBlockArray m_inputBlocks;
    AudioBlockArray m_outputBlocks;

private:
    bool defaultBusProperties(bool input, unsigned bus, BusProperties& properties) const;

    static std::atomic<int> s_instances;
};

} // namespace OV::AB

#pragma once
// An audio engine for device tests that ignores every callback but the audio one: a test engine
// derives from it and overrides only what it records. It offers outputs application outputs and
// inputs application inputs, without names.

#include "abFramework/QSA/AudioEngine.h"

#include <memory>
#include <string>

namespace tessora::test {

class QuietAudioEngine : public OV::QSA::AudioEngine {
public:
    explicit QuietAudioEngine(unsigned outputs = 2, unsigned inputs = 0) : m_outputs(outputs), m_inputs(inputs) {}

    void onProcessMidiSysEx(OV::QSA::MidiDevice&, const std::shared_ptr<OV::AB::MidiSysExEvent>&) override {}
    void onProcessMidi(OV::QSA::MidiDevice&, const OV::AB::MidiEvent&) override {}
    void onSampleRateChanged(OV::QSA::AudioDevice&, unsigned) override {}
    void onBufferSizeChanged(OV::QSA::AudioDevice&, unsigned) override {}
    void onAudioDeviceAdded(OV::QSA::AudioDevice&) override {}
    void onAudioDeviceRemoved(OV::QSA::AudioDevice&) override {}
    void onMidiDeviceAdded(OV::QSA::MidiDevice&) override {}
    void onMidiDeviceRemoved(OV::QSA::MidiDevice&) override {}
    bool getNumApplicationOutputs(unsigned& count) override
    {
        count = m_outputs;
        return true;
    }
    bool getNumApplicationInputs(unsigned& count) override
    {
        count = m_inputs;
        return true;
    }
    bool getApplicationOutputChannelName(unsigned, std::string&) override { return false; }
    bool getApplicationInputChannelName(unsigned, std::string&) override { return false; }

private:
    unsigned m_outputs;
    unsigned m_inputs;
};

} // namespace tessora::test

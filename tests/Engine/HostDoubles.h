#pragma once
// Host-side doubles for engine tests: an interface whose host operations do nothing (tests
// override the ones they watch) and an instrument on it that renders nothing, so an engine's
// automation reports travel the real IInstrument -> InterfaceBase path.

#include "Engine/EngineCore/HostBinding.h"

class QuietInterface : public OV::AB::InterfaceBase {
public:
    QuietInterface() : InterfaceBase(0, 2) {}
    bool sendMidiEvent(OV::AB::MidiEvent*) override { return false; }
    void touchAutomationParameter(unsigned, OV::AB::eThread) override {}
    void changeAutomationParameter(unsigned, float, OV::AB::eThread) override {}
    void releaseAutomationParameter(unsigned, OV::AB::eThread) override {}
    void onProgramChange() override {}
    void onProgramNameChange(int) override {}
    void onPresetDataChange() override {}
    void onParameterInfoChange(long, OV::AB::eParameterInfoChange) override {}
    void onLatencyChanged() override {}
    bool getInterfaceTimeInfo(OV::AB::TimeInfo&) override { return false; }
};

class QuietInstrument : public OV::AB::IInstrument {
public:
    explicit QuietInstrument(OV::AB::InterfaceBase* interface) : IInstrument(interface, 512) {}
    void processAudio() override {}
    void onIOConfigChanged() override {}
    void onIOStateChanged() override {}
    void onSampleRateChanged(unsigned) override {}
    void onAudioReset() override {}
};

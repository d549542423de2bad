#pragma once
// ReverbContainer: the core of the algorithmic reverb effect: two complete reverb cores, the
// "Room" (mode 0) and the "Hall" (mode 1) variant, kept in step with every parameter and life
// cycle call, of which only the one the mode selects renders and reports its tail. Switching the
// mode therefore needs no re-initialisation; a copy that takes another mode from its template
// (clone) clears the signal state of the reverb that becomes audible in it. Parameters 0..9 go
// to both reverbs; 10 is the mode (below 0.5 room, else hall) and reaches neither. Embedded in
// BEffectGlarvenReverb; threads as IDSPCore4Tessora.

#include "dsp/GlarvenReverb.h"
#include "dsp/IDSPCore.h"

#include <cstdint>

class ReverbContainer : public OV::FXPLUGIN::IDSPCore4Tessora {
public:
    static constexpr unsigned kNumParameters = 11;
    static constexpr unsigned kModeParameter = 10;

    ReverbContainer() noexcept : m_first(false), m_second(true) {}

    bool onInit() override;
    void onDeInit() override;
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override;
    // Only the selected reverb renders; in any other mode nothing is written.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // Both reverbs run their control step, the silent one too.
    void processControlRate() override;
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override;
    // The selected reverb's value; 0 in any other mode.
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    // The selected reverb's tail only; false in any other mode.
    bool hasOutputSignal() const override;
    void clone(const IDSPCore4Tessora* other) override;
    void switchToAudioTailProcessingMode() override;
    bool setNumInputChannels(unsigned count) override;
    bool setNumOutputChannels(unsigned count) override;

    std::int32_t mode() const noexcept { return m_mode; }
    OV::DSP::GlarvenReverb& room() noexcept { return m_first; }
    const OV::DSP::GlarvenReverb& room() const noexcept { return m_first; }
    OV::DSP::GlarvenReverb& hall() noexcept { return m_second; }
    const OV::DSP::GlarvenReverb& hall() const noexcept { return m_second; }

private:
    OV::DSP::GlarvenReverb* selected() noexcept;
    const OV::DSP::GlarvenReverb* selected() const noexcept;

    std::int32_t m_mode = 0;
    // Destroyed in reverse order: the second first.
    OV::DSP::GlarvenReverb m_first;
    OV::DSP::GlarvenReverb m_second;
};

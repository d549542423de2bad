#pragma once
// OV::FXPLUGIN::IDSPCore: the interface of every effect and filter core: an object that owns an
// effect's signal path and coefficients and knows nothing of the engine. IDSPCore4Tessora adds
// what the engine's wrappers need: tail query, clone, tail mode, channel counts and latency, with
// defaults. A core is embedded in its wrapper and driven by one thread at a time: lifecycle,
// channel and parameter calls between blocks, processControlRate / processAudio (chunks of at
// most 32 frames, never crossing a control step) on the thread that processes the owner.

#include <cstdint>

namespace OV::FXPLUGIN {

class IDSPCore {
public:
    // No core of the system asks for MIDI; callers pass a null array and a count of 0.
    struct MidiEvent {
        std::uint32_t frameOffset = 0;
        std::uint8_t data[4] = {};
    };

    virtual ~IDSPCore() = default;

    virtual bool onInit() = 0;
    virtual void onDeInit() = 0;
    // controlPeriod: frames per control step (always 32 in the wrappers).
    virtual bool onSetSampleRate(float sampleRate, int controlPeriod) = 0;
    virtual void onResume() = 0;
    virtual void onSuspend() = 0;
    virtual void onReset() = 0;
    virtual void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                              unsigned numEvents) = 0;
    virtual void processControlRate() = 0;
    virtual unsigned getNumInputChannels() const = 0;
    virtual unsigned getNumOutputChannels() const = 0;
    virtual bool wantsMIDI() const = 0;
    // Normalised values 0..1 by dense parameter index.
    virtual void setParameter(unsigned index, float value) = 0;
    virtual float getParameter(unsigned index) const = 0;
    virtual bool wantsBPMChangeNotification() const = 0;
    virtual void onBPMChanged(double bpm) = 0;
    virtual bool wantsPositionChangeNotification() const = 0;
    virtual void onPositionChanged(double position, bool playing) = 0;
};

class IDSPCore4Tessora : public IDSPCore {
public:
    void onResume() override { m_suspended = false; }
    void onSuspend() override { m_suspended = true; }
    unsigned getNumInputChannels() const override { return m_numInputChannels; }
    unsigned getNumOutputChannels() const override { return m_numOutputChannels; }

    // A core without a tail of its own reports output exactly while it is not suspended.
    virtual bool hasOutputSignal() const { return !m_suspended; }
    // Takes the parameter state of another core of the same class (each core says what).
    virtual void clone(const IDSPCore4Tessora* other) = 0;
    // Through the table, so an override of onSuspend is honoured.
    virtual void switchToAudioTailProcessingMode() { onSuspend(); }
    virtual bool setNumInputChannels(unsigned count)
    {
        m_numInputChannels = count;
        return true;
    }
    virtual bool setNumOutputChannels(unsigned count)
    {
        m_numOutputChannels = count;
        return true;
    }
    virtual unsigned getLatency() const { return 0; }

    bool isSuspended() const noexcept { return m_suspended; }

    // Wrappers write these directly (without the virtual setters).
    bool m_suspended = true;
    std::uint32_t m_numInputChannels = 0;
    std::uint32_t m_numOutputChannels = 0;
};

} // namespace OV::FXPLUGIN

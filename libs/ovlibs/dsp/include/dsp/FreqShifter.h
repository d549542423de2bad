#pragma once
// OV::DSP::FreqShifter: the stereo single-sideband frequency shifter core (shift 0 to 1000 Hz, a
// per-channel blend of the lower and upper sideband, wet/dry mix). The Hilbert pair of each input
// is multiplied by a quadrature oscillator at the shift frequency; the difference and the sum of
// the products are the lower and the upper sideband.
// OV::DSP::FreqShifterProcessor holds the oscillator and the Hilbert transformer with their
// sample-rate set-up.
// Owned by value by the multi-mode delay and its effect units, which drive it one frame at a
// time; configuration and parameters come from the owner between frames on the thread that runs
// it. Nothing allocates.

#include "dsp/ComplexResonator.h"
#include "dsp/HilbertTransformer.h"
#include "dsp/IDSPCore.h"

namespace OV::DSP {

class FreqShifterProcessor {
public:
    FreqShifterProcessor() noexcept : m_hilbert(0.0f) {}

    // Rebuilds the Hilbert transformer for the rate (warp -0.3, section delay 1 up to 88.2 kHz,
    // then one per 44.1 kHz up to 8) and restarts the oscillator at the shift frequency.
    // [control]
    bool setSampleRate(float sampleRate) noexcept;
    // Shift in Hz; the oscillator keeps its phase. [audio]
    void setShiftFrequency(float hz) noexcept;
    // Oscillator back to z = 1, Hilbert rings cleared. [control]
    void reset() noexcept;

    float sampleRate() const noexcept { return m_sampleRate; }
    float shiftFrequency() const noexcept { return m_shiftHz; }
    const HilbertTransformer& hilbert() const noexcept { return m_hilbert; }
    const ComplexResonator& oscillator() const noexcept { return m_oscillator; }

    // One frame: the Hilbert pairs of both inputs and the oscillator's next value. [audio]
    HilbertTransformer::Output processHilbert(float left, float right) noexcept
    {
        return m_hilbert.process(left, right);
    }
    void tickOscillator(float& re, float& im) noexcept
    {
        m_oscillator.tick();
        re = static_cast<float>(m_oscillator.re);
        im = static_cast<float>(m_oscillator.im);
    }

private:
    float m_sampleRate = -1.0f;
    float m_shiftHz = 0.0f;
    HilbertTransformer m_hilbert;
    ComplexResonator m_oscillator;
};

class FreqShifter : public OV::FXPLUGIN::IDSPCore {
public:
    static constexpr unsigned kNumParameters = 4;
    enum Parameter : unsigned { kLeftBlend = 0, kRightBlend = 1, kFrequency = 2, kMix = 3 };

    FreqShifter() noexcept = default;

    bool onInit() override { return true; }
    void onDeInit() override {}
    bool onSetSampleRate(float sampleRate, int framesPerControlPeriod) override;
    void onResume() override { m_suspended = false; }
    void onSuspend() override { m_suspended = true; }
    void onReset() override { m_processor.reset(); }
    // Two channels in and out; in place allowed. [audio]
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override {}
    unsigned getNumInputChannels() const override { return 2; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    // [audio]
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    // Shift in Hz for a normalised frequency value: 0..10 Hz over the lower half, 10..1000 Hz over
    // the upper half.
    static float shiftForValue(float value) noexcept
    {
        return value < 0.5f ? 20.0f * value : 1980.0f * (value - 0.5f) + 10.0f;
    }

    bool isSuspended() const noexcept { return m_suspended; }
    const FreqShifterProcessor& processor() const noexcept { return m_processor; }

private:
    bool m_suspended = true;
    float m_parameters[kNumParameters] = {};
    FreqShifterProcessor m_processor;
};

} // namespace OV::DSP

#pragma once
// ov::mantlefx::dsp::Swirlo: the phaser core: a chain of 2 to 12 first-order all-pass stages per
// channel swept by an LFO whose rate is free or follows the host tempo. Parameters 0..15 (0..1):
// 0 first switch, 1 notch count ((count - 2) / 10), 2 second switch, 3 feedback, 4 centre,
// 5 amount, 6 mix, 7 stereo, 8 free rate, 9 modulation mix, 10 sync on, 11 count, 12 division,
// 13 sync modifier, 14 third switch, 15 spread. Runs at the host rate (it replaces the base's
// resampling and leaves the base's oversampling off); the stored values take effect at the next
// control step. Threads as ModulatableDSPCore; processing allocates nothing.

#include "mantlefx/ModulatableDSPCore.h"

#include <cmath>
#include <numbers>

namespace ov::mantlefx::dsp {

class Swirlo : public ModulatableDSPCore<2, 2, 0> {
public:
    static constexpr unsigned int kNumParameters = 16;
    enum Parameter : unsigned int {
        kSwitch1 = 0, kNotches = 1, kSwitch2 = 2, kFeedback = 3, kCenter = 4, kAmount = 5, kMix = 6, kStereo = 7,
        kFreeRate = 8, kModMix = 9, kSyncOn = 10, kCount = 11, kDenominator = 12, kTriplet = 13, kSwitch3 = 14,
        kSpread = 15,
    };
    static constexpr int kMaxStages = 12;

    Swirlo() : ModulatableDSPCore(12, kTarget44100) {}

    bool onSetSampleRate(float sampleRate, int maxBlockSize) override
    {
        if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || maxBlockSize <= 0)
            return false;
        m_rate = sampleRate;
        onReset();
        processControlRate();
        return true;
    }
    void onReset() override
    {
        for (auto& channel : m_state)
            for (float& s : channel)
                s = 0.0f;
        m_feedbackSample[0] = m_feedbackSample[1] = 0.0f;
        m_phase = 0.0;
    }
    void setParameter(unsigned int index, float value) override
    {
        if (index < kNumParameters)
            m_values[index] = value;
    }
    float getParameter(unsigned int index) const override { return index < kNumParameters ? m_values[index] : 0.0f; }
    bool wantsBPMChangeNotification() const override { return true; }
    void onBPMChanged(double bpm) override
    {
        if (bpm >= 0.0 && std::isfinite(bpm))
            m_bpm = bpm;
    }
    double bpm() const noexcept { return m_bpm; }
    std::int64_t getInternalLatency() const override { return 0; }

    void processControlRate() override
    {
        ModulatableDSPCore::processControlRate();
        m_stages = 2 + static_cast<int>(std::lround(10.0f * unit(m_values[kNotches])));
        m_phaseStep = lfoHz() / m_rate;
    }

    // The LFO's rate in Hz: free 0.01..10 Hz on an exponential law, or synced: count notes of
    // the division (1/1 .. 1/64), a triplet at two thirds of their length.
    double lfoHz() const noexcept
    {
        if (m_values[kSyncOn] <= 0.5f)
            return 0.01 * std::pow(1000.0, static_cast<double>(unit(m_values[kFreeRate])));
        const double notes = 1.0 + std::lround(63.0f * unit(m_values[kCount]));
        const double division = std::exp2(std::lround(6.0f * unit(m_values[kDenominator])));
        double beats = 4.0 * notes / division;
        if (m_values[kTriplet] > 0.25f)
            beats *= 2.0 / 3.0;
        return m_bpm / (60.0 * beats);
    }

    void processAudio(const float* const* in, float* const* out, unsigned int frames, const MidiEvent*,
                      unsigned int) override
    {
        const float feedback = 0.95f * unit(m_values[kFeedback]);
        const float mix = unit(m_values[kMix]);
        const float depth = unit(m_values[kAmount]);
        const double offset = 0.5 * unit(m_values[kStereo]);
        // Centre 100 Hz..5 kHz, swept up and down by up to two octaves.
        const double centre = 100.0 * std::pow(50.0, static_cast<double>(unit(m_values[kCenter])));
        for (unsigned int i = 0; i < frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                const double lfo = std::sin(2.0 * std::numbers::pi * (m_phase + c * offset));
                const double hz = std::min(centre * std::exp2(2.0 * depth * lfo), 0.45 * m_rate);
                const double t = std::tan(std::numbers::pi * hz / m_rate);
                const float a = static_cast<float>((t - 1.0) / (t + 1.0));
                const float dry = in[c][i];
                float x = dry + feedback * m_feedbackSample[c];
                for (int s = 0; s < m_stages; ++s) {
                    const float y = a * x + m_state[c][s];
                    m_state[c][s] = x - a * y;
                    x = y;
                }
                m_feedbackSample[c] = x;
                // Half dry, half all-passed at full mix: the notches.
                out[c][i] = dry + 0.5f * mix * (x - dry);
            }
            m_phase += m_phaseStep;
            m_phase -= std::floor(m_phase);
        }
    }

private:
    static float unit(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

    float m_values[kNumParameters] = {};
    float m_rate = 44100.0f;
    double m_bpm = 120.0;
    int m_stages = 2;
    double m_phase = 0.0, m_phaseStep = 0.0;
    float m_state[2][kMaxStages] = {};
    float m_feedbackSample[2] = {};
};

} // namespace ov::mantlefx::dsp

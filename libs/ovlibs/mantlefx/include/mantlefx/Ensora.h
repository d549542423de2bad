#pragma once
// ov::mantlefx::dsp::ensora::Ensora: the ensemble-chorus core: one to three modulated delay
// voices per channel around a base delay, at an internal rate near 44.1 kHz (the base's
// resampling). Parameters 0..9 (0..1), smoothed over the control period: 0 amount, 1 rate,
// 2 delay, 3 voices, 4 width, 5 feedback, 6 second switch, 7 first switch, 8 mix, 9 mode
// (mode / 3). No tempo-synced rate. Threads as ModulatableDSPCore; the delay lines are sized in
// onSetSampleRate ([control]); processing allocates nothing.

#include "mantlefx/ModulatableDSPCore.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace ov::mantlefx::dsp::ensora {

class Ensora : public ModulatableDSPCore<2, 2, 10> {
public:
    static constexpr unsigned int kNumParameters = 10;
    enum Parameter : unsigned int {
        kAmount = 0, kRate = 1, kDelay = 2, kVoices = 3, kWidth = 4, kFeedback = 5, kSwitch2 = 6, kSwitch1 = 7,
        kMix = 8, kMode = 9,
    };
    static constexpr int kMaxVoices = 3;
    // The base delay the delay parameter scales (x 0.1 .. x 5.1), and the sweep around it.
    static constexpr double kBaseDelayMs = 7.0, kMaxSweepMs = 5.0;

    Ensora() : ModulatableDSPCore(0, kTarget44100)
    {
        setHandler(kRate, [](ModulatableDSPCore& c) { static_cast<Ensora&>(c).updateRate(); });
        setHandler(kDelay, [](ModulatableDSPCore& c) { static_cast<Ensora&>(c).updateDelay(); });
        setHandler(kVoices, [](ModulatableDSPCore& c) {
            auto& e = static_cast<Ensora&>(c);
            e.m_voices = 1 + static_cast<int>(std::lround(2.0f * unit(e.m_currentValues[kVoices])));
        });
    }

    void setDefaultParameterValues() override
    {
        static constexpr float kDefaults[kNumParameters] = {0.5f, 0.3f, 0.2f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f};
        for (unsigned int i = 0; i < kNumParameters; ++i)
            setDefaultValue(i, kDefaults[i]);
    }
    bool onSetSampleRateInternal(float internalRate, float, int) override
    {
        m_rate = internalRate;
        const std::size_t frames = static_cast<std::size_t>(
                                       std::ceil((kBaseDelayMs * 5.1 + kMaxSweepMs) / 1000.0 * internalRate)) +
                                   4;
        for (auto& line : m_lines)
            line.assign(frames, 0.0f);
        m_write = 0;
        updateAllParameterDependentValues();
        return true;
    }
    void onReset() override
    {
        ModulatableDSPCore::onReset();
        for (auto& line : m_lines)
            std::fill(line.begin(), line.end(), 0.0f);
        m_phase = 0.0;
    }
    std::int64_t getInternalLatency() const override { return 0; }

    // Derived values, for the signal path and tests.
    double getDelayFrames() const noexcept { return m_delayFrames; }
    int getVoices() const noexcept { return m_voices; }

    void processAudioInternal(const float* const* in, float* const* out, unsigned int frames) override
    {
        const std::size_t size = m_lines[0].size();
        if (size == 0) {
            for (int c = 0; c < 2; ++c)
                for (unsigned int i = 0; i < frames; ++i)
                    out[c][i] = in[c][i];
            return;
        }
        for (unsigned int i = 0; i < frames; ++i) {
            processParameterValueSmoother();
            const float mix = unit(m_currentValues[kMix]);
            const float feedback = 0.7f * unit(m_currentValues[kFeedback]);
            const double sweep = unit(m_currentValues[kAmount]) * kMaxSweepMs / 1000.0 * m_rate;
            const double width = 0.5 * unit(m_currentValues[kWidth]);
            for (int c = 0; c < 2; ++c) {
                float wet = 0.0f;
                for (int v = 0; v < m_voices; ++v) {
                    const double p = m_phase + static_cast<double>(v) / kMaxVoices + c * width;
                    const double lfo = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * p);
                    const double delay = std::clamp(m_delayFrames + sweep * lfo, 1.0, static_cast<double>(size - 3));
                    double position = static_cast<double>(m_write) - delay;
                    if (position < 0.0)
                        position += static_cast<double>(size);
                    const std::size_t k = static_cast<std::size_t>(position);
                    const float f = static_cast<float>(position - static_cast<double>(k));
                    const std::vector<float>& line = m_lines[c];
                    wet += line[k] + f * (line[k + 1 < size ? k + 1 : 0] - line[k]);
                }
                wet /= static_cast<float>(m_voices);
                const float dry = in[c][i];
                m_lines[c][m_write] = dry + feedback * wet;
                out[c][i] = dry + mix * (wet - dry) * 0.5f;
            }
            m_write = m_write + 1 < size ? m_write + 1 : 0;
            m_phase += m_phaseStep;
            m_phase -= std::floor(m_phase);
        }
    }

private:
    static float unit(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }
    // 0.25..7.65 Hz on a cubic law.
    void updateRate() noexcept
    {
        const double x = unit(m_currentValues[kRate]);
        m_phaseStep = (7.4 * x * x * x + 0.25) / m_rate;
    }
    void updateDelay() noexcept
    {
        m_delayFrames = (5.0 * unit(m_currentValues[kDelay]) + 0.1) * kBaseDelayMs / 1000.0 * m_rate;
    }

    float m_rate = 44100.0f;
    std::vector<float> m_lines[2];
    std::size_t m_write = 0;
    double m_phase = 0.0, m_phaseStep = 0.0;
    double m_delayFrames = 0.0;
    int m_voices = 2;
};

} // namespace ov::mantlefx::dsp::ensora

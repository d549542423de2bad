#pragma once
// ov::mantlefx::dsp::Shimra: the pitch-tuned flanger core: a comb whose delay is one period of a
// note (0..96, C-2..C6), swept by an LFO whose rate is free or follows the host tempo.
// Parameters 0..17 (0..1): 0 amount, 1 free rate, 2 note (index / 96), 3 voices, 4 width,
// 5 damping, 6 feedback, 7 switch, 8 mix, 9 detune, 10 offset, 11 chord (chord / 23), 12 mode
// (x 0.5), 13 LFO shape (x 0.5), 14 sync modifier, 15 sync on, 16 count, 17 division. Runs at
// the host rate (it replaces the base's resampling and leaves the base's oversampling off); the
// stored values take effect at the next control step. Threads as ModulatableDSPCore; the delay
// lines are sized in onSetSampleRate ([control]); processing allocates nothing.

#include "mantlefx/ModulatableDSPCore.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace ov::mantlefx::dsp {

class Shimra : public ModulatableDSPCore<2, 2, 0> {
public:
    static constexpr unsigned int kNumParameters = 18;
    enum Parameter : unsigned int {
        kAmount = 0, kFreeRate = 1, kPitch = 2, kVoices = 3, kWidth = 4, kDamping = 5, kFeedback = 6, kSwitch = 7,
        kMix = 8, kDetune = 9, kOffset = 10, kChord = 11, kMode = 12, kShape = 13, kTriplet = 14, kSyncOn = 15,
        kCount = 16, kDenominator = 17,
    };
    static constexpr int kNumNotes = 97;
    static constexpr int kNumChords = 24;

    Shimra() : ModulatableDSPCore(0, kTarget44100) {}

    bool onSetSampleRate(float sampleRate, int maxBlockSize) override
    {
        if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || maxBlockSize <= 0)
            return false;
        m_rate = sampleRate;
        // The longest period (C-2, about 8.2 Hz) plus the sweep and the interpolation.
        const std::size_t frames = static_cast<std::size_t>(std::ceil(sampleRate / 8.0f * 1.6f)) + 4;
        for (auto& line : m_lines)
            line.assign(frames, 0.0f);
        m_write = 0;
        onReset();
        processControlRate();
        return true;
    }
    void onReset() override
    {
        for (auto& line : m_lines)
            std::fill(line.begin(), line.end(), 0.0f);
        m_damped[0] = m_damped[1] = 0.0f;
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

    std::string getParameterString(unsigned int index, float value) const override
    {
        static constexpr const char* kModes[3] = {"Standard", "Thru Zero", "Scan"};
        static constexpr const char* kShapes[3] = {"Triangle", "Saw Up", "Saw Down"};
        static constexpr const char* kChords[kNumChords] = {
            "Major", "Major7", "Minor",  "Minor7",  "Add2",   "Sus2",   "Sus4", "N.3rd", "Dom7",  "Quartal", "Maj Min", "Cluster",
            "Whole", "Min3rd", "Maj3rd", "Fourth", "Tritone", "Fifth", "Octave", "Harm", "Even", "Odd",  "Inharm", "Unison"};
        static constexpr const char* kModifiers[5] = {"Straight", "Dotted", "Triplet", "Quintuplet", "Septuplet"};
        const float v = unit(value);
        switch (index) {
        case kMode: return kModes[std::lround(2.0f * v)];
        case kShape: return kShapes[std::lround(2.0f * v)];
        case kChord: return kChords[std::lround(23.0f * v)];
        case kTriplet: return kModifiers[std::lround(4.0f * v)];
        default: return ModulatableDSPCore::getParameterString(index, value);
        }
    }

    void processControlRate() override
    {
        ModulatableDSPCore::processControlRate();
        const long note = std::lround(96.0f * unit(m_values[kPitch]));
        const double hz = 440.0 * std::exp2((static_cast<double>(note) - 69.0) / 12.0);
        m_period = m_rate / hz;
        m_phaseStep = lfoHz() / m_rate;
    }

    // The LFO's rate in Hz: free 440 x 2^((138 x - 195) / 12), or synced: count notes of the
    // division (1/1 .. 1/64), the modifier's triplet at two thirds of their length.
    double lfoHz() const noexcept
    {
        if (m_values[kSyncOn] <= 0.5f)
            return 440.0 * std::exp2((138.0 * unit(m_values[kFreeRate]) - 195.0) / 12.0);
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
        const std::size_t size = m_lines[0].size();
        if (size == 0) {
            for (int c = 0; c < 2; ++c)
                for (unsigned int i = 0; i < frames; ++i)
                    out[c][i] = in[c][i];
            return;
        }
        const float feedback = 0.9f * unit(m_values[kFeedback]);
        const float mix = unit(m_values[kMix]);
        const float damping = 0.95f * unit(m_values[kDamping]);
        const double depth = 0.5 * unit(m_values[kAmount]);
        const double width = 0.5 * unit(m_values[kWidth]);
        const int shape = static_cast<int>(std::lround(2.0f * unit(m_values[kShape])));
        for (unsigned int i = 0; i < frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                double p = m_phase + c * width;
                p -= std::floor(p);
                const double lfo = shape == 0 ? 1.0 - std::fabs(2.0 * p - 1.0) : (shape == 1 ? p : 1.0 - p);
                const double delay = std::clamp(m_period * (1.0 + depth * (lfo - 0.5)), 1.0,
                                                static_cast<double>(size - 3));
                double position = static_cast<double>(m_write) - delay;
                if (position < 0.0)
                    position += static_cast<double>(size);
                const std::size_t k = static_cast<std::size_t>(position);
                const float f = static_cast<float>(position - static_cast<double>(k));
                const std::vector<float>& line = m_lines[c];
                const float delayed = line[k] + f * (line[k + 1 < size ? k + 1 : 0] - line[k]);
                m_damped[c] = delayed + damping * (m_damped[c] - delayed);
                const float dry = in[c][i];
                m_lines[c][m_write] = dry + feedback * m_damped[c];
                out[c][i] = dry + 0.5f * mix * (delayed - dry);
            }
            m_write = m_write + 1 < size ? m_write + 1 : 0;
            m_phase += m_phaseStep;
            m_phase -= std::floor(m_phase);
        }
    }

private:
    static float unit(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

    float m_values[kNumParameters] = {};
    float m_rate = 44100.0f;
    double m_bpm = 120.0;
    double m_period = 1.0;
    double m_phase = 0.0, m_phaseStep = 0.0;
    std::vector<float> m_lines[2];
    std::size_t m_write = 0;
    float m_damped[2] = {};
};

} // namespace ov::mantlefx::dsp

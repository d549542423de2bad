#pragma once
// ov::mantlefx::dsp::ensora::ChorusVoice<T, ClearFrames>: one modulated delay voice of the chorus
// core. Its input goes through a low- or high-pass state-variable filter into a 32768-frame
// delay line (its first frames written a second time past its end, so reads never wrap), read
// with four-point Catmull-Rom interpolation at a base delay plus a triangle LFO, optionally with
// a second, sine LFO on top, and a one-pole smoothing of the modulation.
//
// Owned by the chorus core, not copyable or movable. The constructor allocates the 1 MiB line
// ([control], throws std::bad_alloc); process allocates nothing ([audio]).

#include "mantlefx/DoublePair.h"
#include "mantlefx/LfoShaper.h"
#include "mantlefx/TempoSyncableLFO.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numbers>

namespace ov::mantlefx::dsp::ensora {

template <class T, unsigned ClearFrames>
class ChorusVoice {
public:
    static constexpr unsigned kLineFrames = 32768;
    static constexpr unsigned kMask = kLineFrames - 1;
    static_assert(ClearFrames < kLineFrames, "reads must stay inside one copy of the line");

    ChorusVoice()
    {
        void* p = std::aligned_alloc(16, 2u * kLineFrames * sizeof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        m_line = static_cast<T*>(p);
        std::fill(m_line, m_line + 2u * kLineFrames, T{});
        clearLine();
    }
    ~ChorusVoice() { std::free(m_line); }
    ChorusVoice(const ChorusVoice&) = delete;
    ChorusVoice& operator=(const ChorusVoice&) = delete;

    // [audio] One frame in, the delayed frame out.
    [[gnu::always_inline]] T process(T in) noexcept
    {
        filterAndWrite(in);

        const double u = utility::lfo_shaper::triangle_shaper(m_mainLFO.shaperInput());
        m_mainLFO.advance();
        double c = 0.0;
        if (m_secondEnabled) {
            const double v = utility::lfo_shaper::sine_shaper(m_secondLFO.shaperInput());
            m_secondLFO.advance();
            c = m_secondLevel * (0.5 * v + 1.0);
        }
        const double m = (2.0 - m_curvature * (1.0 - u)) * (u + 1.0) / 4.0 + c;
        m_smoothedModulation = (1.0 - m_smoothing) * m + m_smoothing * m_smoothedModulation;
        m_lastOutput = read(m_smoothedModulation * m_depth + m_baseDelay);
        return m_lastOutput;
    }
    // [audio] process with the modulation done by the owner: the frame at delay d (the
    // modulated delay process would compute), the LFOs and the modulation state left alone.
    [[gnu::always_inline]] T processAtDelay(T in, double d) noexcept
    {
        filterAndWrite(in);
        m_lastOutput = read(d);
        return m_lastOutput;
    }

    // ---- what the modulation reads and moves, for owners that run it for several voices ----
    bool secondLFOEnabled() const noexcept { return m_secondEnabled; }
    double secondLevel() const noexcept { return m_secondLevel; }
    double curvature() const noexcept { return m_curvature; }
    double smoothing() const noexcept { return m_smoothing; }
    double smoothedModulation() const noexcept { return m_smoothedModulation; }
    void setSmoothedModulation(double m) noexcept { m_smoothedModulation = m; }
    utility::PhaseOscillator& mainOscillator() noexcept { return m_mainLFO; }
    utility::PhaseOscillator& secondOscillator() noexcept { return m_secondLFO; }

    // ---- the filter and the line, for owners that run several voices' frames at once ----
    struct LineState {
        T g, h, s1, s2;
        double lowPassGain, highPassGain;
        T* line;
        unsigned writeIndex;
    };
    LineState lineState() const noexcept
    {
        return {m_g, m_h, m_s1, m_s2, m_lowPassGain, m_highPassGain, m_line, m_writeIndex};
    }
    // Takes back what such a run moved: the filter states, the write position, the last output.
    void setLineRunState(T s1, T s2, unsigned writeIndex, T lastOutput) noexcept
    {
        m_s1 = s1;
        m_s2 = s2;
        m_writeIndex = writeIndex;
        m_lastOutput = lastOutput;
    }

    // [control] Rate-dependent state; clears the line, the filter and the modulation, and puts
    // both LFOs back at their start phase.
    void setSampleRate(double rate) noexcept
    {
        m_sampleRate = rate;
        m_inverseRate = 1.0 / rate;
        updatePeriod();
        m_mainLFO.setTickRate(rate);
        m_secondLFO.setTickRate(rate);
        updateFilter();
        takeFrequencies();
        updateDepth();
        m_baseDelay = m_delayTime * rate;
        clearLine();
        m_smoothedModulation = 0.0;
        m_s1 = m_s2 = T{};
        m_mainLFO.restart();
        m_secondLFO.restart();
    }
    // [control] The line over the clear length, the modulation and filter states, the LFOs.
    void reset() noexcept
    {
        clearLine();
        m_smoothedModulation = 0.0;
        m_s1 = m_s2 = T{};
        m_mainLFO.restart();
        m_secondLFO.restart();
    }
    // Steers both LFOs back to their start phase 0.
    void resyncLFOs() noexcept
    {
        m_mainLFO.steerTo(0.0);
        m_secondLFO.steerTo(0.0);
    }

    void setDelayTime(double seconds) noexcept
    {
        m_delayTime = seconds;
        m_baseDelay = seconds * m_sampleRate;
    }
    // The main LFO at hz and the second at hz x its ratio (each only when acceptable).
    void setMainFrequency(double hz) noexcept
    {
        m_mainFrequency = hz;
        updatePeriod();
        takeFrequencies();
        updateDepth();
    }
    void setAmount(double a) noexcept { m_amount = a; }
    // Frames of modulation for the largest pitch ratio r: (rate / f) x 0.5 x (r - 1).
    void setPitchRatio(double r) noexcept
    {
        m_pitchRatio = r;
        updateDepth();
    }
    void setSecondLFO(double amount, double ratio) noexcept
    {
        m_secondAmount = amount;
        m_secondRatio = ratio;
        m_secondLevel = amount / ratio;
        m_secondEnabled = amount > 1e-8;
        takeFrequencies();
    }
    void setPhaseOffset(double offset) noexcept { m_mainLFO.setPhaseOffset(offset); }
    void setCurvature(double k) noexcept { m_curvature = k; }
    void setSmoothing(double w) noexcept { m_smoothing = w; }
    // Cut-off in Hz; type 0 low-pass, 1 high-pass (fractions cross-fade).
    void setFilter(double cutoff, double type) noexcept
    {
        m_cutoff = pairOf(cutoff);
        m_lowPassGain = 1.0 - type;
        m_highPassGain = type;
        updateFilter();
    }

    double getBaseDelay() const noexcept { return m_baseDelay; }
    double getDepth() const noexcept { return m_depth; }
    double getMainFrequency() const noexcept { return m_mainFrequency; }
    // Frames per main-LFO cycle (0 without a frequency).
    double getPeriodFrames() const noexcept { return m_periodFrames; }
    const utility::PhaseOscillator& mainLFO() const noexcept { return m_mainLFO; }
    const utility::PhaseOscillator& secondLFO() const noexcept { return m_secondLFO; }
    T lastOutput() const noexcept { return m_lastOutput; }

private:
    [[gnu::always_inline]] void filterAndWrite(T in) noexcept
    {
        const T bp = ((in - m_s2) * m_g + m_s1) * m_h;
        m_s1 = 2.0 * bp - m_s1;
        const T s2 = m_s2 + 2.0 * m_g * bp;
        const T lp = (m_s2 + s2) * 0.5;
        m_s2 = s2;
        const T hp = in - 1.4142135623730951 * bp - lp;
        const T filtered = m_lowPassGain * lp + m_highPassGain * hp;
        m_line[m_writeIndex] = filtered;
        // Reads start inside the first copy, so only the second copy's first three frames are
        // ever read: the rest stays untouched, out of the cache.
        if (m_writeIndex < 3) [[unlikely]]
            m_line[m_writeIndex + kLineFrames] = filtered;
        m_writeIndex = (m_writeIndex + 1) & kMask;
    }
    [[gnu::always_inline]] T read(double d) const noexcept
    {
        const auto i = static_cast<std::int64_t>(d);
        const double f = d - static_cast<double>(i);
        const unsigned base = static_cast<unsigned>(static_cast<std::int64_t>(m_writeIndex) - 2 - i) & kMask;
        const T* s = m_line + base;
        const T p3 = s[0], p2 = s[1], p1 = s[2], p0 = s[3];
        const T c1 = 0.5 * (p2 - p0);
        const T c2 = p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3;
        const T c3 = 0.5 * (p3 - p0) + 1.5 * (p1 - p2);
        return p1 + f * c1 + (f * f) * c2 + (f * f * f) * c3;
    }
    void clearLine() noexcept
    {
        for (unsigned i = 0; i < m_clearLength; ++i) {
            m_line[m_writeIndex] = T{};
            m_line[m_writeIndex + kLineFrames] = T{};
            m_writeIndex = (m_writeIndex + 1) & kMask;
        }
    }
    void takeFrequencies() noexcept
    {
        m_mainLFO.acceptFrequency(m_mainFrequency);
        m_secondLFO.acceptFrequency(m_mainFrequency * m_secondRatio);
    }
    // Frames per main-LFO cycle, kept because amount ramps recompute the depth on every frame.
    void updatePeriod() noexcept { m_periodFrames = m_mainFrequency > 0.0 ? m_sampleRate / m_mainFrequency : 0.0; }
    void updateDepth() noexcept
    {
        m_depth = m_mainFrequency > 0.0 ? m_periodFrames * 0.5 * (m_pitchRatio - 1.0) : 0.0;
    }
    void updateFilter() noexcept
    {
        const T t = pairOf(std::numbers::pi * m_inverseRate) * m_cutoff;
        const T t2 = t * t;
        m_g = t + t * t2 / 3.0 + 2.0 * t * t2 * t2 / 15.0;
        m_h = 1.0 / (m_g * m_g + 1.4142135623730951 * m_g + 1.0);
    }

    double m_delayTime = 0.0;
    double m_baseDelay = 0.0;
    double m_mainFrequency = 0.0;
    double m_amount = 0.0;
    double m_pitchRatio = 1.0;
    double m_depth = 0.0;
    double m_periodFrames = 0.0;
    double m_smoothing = 0.0;
    double m_curvature = 0.0;
    double m_sampleRate = 44100.0;
    double m_inverseRate = 1.0 / 44100.0;
    double m_secondAmount = 0.0;
    double m_secondRatio = 1.0;
    double m_secondLevel = 0.0;
    double m_smoothedModulation = 0.0;
    double m_lowPassGain = 1.0;
    double m_highPassGain = 0.0;
    T m_lastOutput = {};
    bool m_secondEnabled = false;
    utility::PhaseOscillator m_mainLFO{0.0};
    utility::PhaseOscillator m_secondLFO{0.0};
    T m_cutoff = {};
    T m_g = {};
    T m_h = {};
    T m_s1 = {};
    T m_s2 = {};
    T* m_line = nullptr;
    unsigned m_writeIndex = 0;
    unsigned m_clearLength = ClearFrames;
};

} // namespace ov::mantlefx::dsp::ensora

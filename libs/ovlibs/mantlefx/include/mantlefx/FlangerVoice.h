#pragma once
// ov::mantlefx::dsp::shimra::FlangerVoice<T, ClearFrames>: one voice of the flanger core. A
// stereo frame plus a soft-limited feedback frame goes through a short symmetric damping filter
// into a 65536-frame delay line, from which three taps are read with four-point Catmull-Rom
// interpolation: one whose delay grows with the modulation value, one whose delay shrinks, and
// one at a fixed offset. The line holds a second copy behind the first so reads never wrap.
//
// The delays are not checked: they stay inside the line while base delay + depth and base delay +
// offset stay below ClearFrames (the flanger's ranges keep them below about 22400).
//
// Owned by the flanger core, not copyable or movable. The constructor allocates the 2 MiB line
// ([control], throws std::bad_alloc); process allocates nothing ([audio]).

#include "mantlefx/DoublePair.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace ov::mantlefx::dsp::shimra {

template <class T, unsigned ClearFrames>
class FlangerVoice {
public:
    static constexpr unsigned kLineFrames = 65536;
    static constexpr unsigned kMask = kLineFrames - 1;
    static_assert(ClearFrames < kLineFrames, "reads must stay inside one copy of the line");

    FlangerVoice()
    {
        void* p = std::aligned_alloc(16, 2u * kLineFrames * sizeof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        m_line = static_cast<T*>(p);
        std::fill(m_line, m_line + 2u * kLineFrames, T{});
        reset();
    }
    ~FlangerVoice() { std::free(m_line); }
    FlangerVoice(const FlangerVoice&) = delete;
    FlangerVoice& operator=(const FlangerVoice&) = delete;

    // [audio] One frame: plus, minus and offset taps for modulation m (both channels alike). The
    // offset tap is read only when withOffset is set (it is left alone otherwise).
    [[gnu::always_inline]] void process(T input, T feedback, T& plus, T& minus, T& offset, double m,
                                        bool withOffset = true) noexcept
    {
        processLimited(softLimit(input, feedback), plus, minus, offset, m, withOffset);
    }
    // input + feedback / sqrt(1 + feedback^2 / 4): the feedback adds at most +-2.
    [[gnu::always_inline]] static T softLimit(T input, T feedback) noexcept
    {
        const T u = feedback * 0.5;
        return input + 2.0 * u / pairSqrt(u * u + 1.0);
    }
    // process with the sum of input and limited feedback given, as softLimit forms it.
    [[gnu::always_inline]] void processLimited(T w, T& plus, T& minus, T& offset, double m,
                                               bool withOffset = true) noexcept
    {

        // Symmetric taps two frames apart around the centre four frames back.
        const T* h = m_history + m_historyIndex + 8; // h[-j] is w from j frames earlier
        const T y = m_outer * (w + h[-8]) + m_inner * (h[-2] + h[-6]) + m_centre * h[-4];
        m_history[m_historyIndex] = w;
        m_history[m_historyIndex + 8] = w;
        m_historyIndex = (m_historyIndex + 1) & 7u;

        m_line[m_writePosition] = y;
        // Reads start inside the first copy, so only the second copy's first three frames are
        // ever read: the rest stays untouched, out of the cache.
        if (m_writePosition < 3) [[unlikely]]
            m_line[m_writePosition + kLineFrames] = y;
        m_writePosition = (m_writePosition + 1) & kMask;

        const double depth = m * m_modulationDepth;
        plus = read(m_baseDelay + depth);
        minus = read(m_baseDelay - depth);
        if (withOffset)
            offset = read(m_baseDelay + m_offsetDelay);
    }

    // [control] Clears the frames reads can reach and the damping history.
    void reset() noexcept
    {
        for (unsigned i = 0; i < m_clearLength; ++i) {
            m_line[m_writePosition] = T{};
            m_line[m_writePosition + kLineFrames] = T{};
            m_writePosition = (m_writePosition + 1) & kMask;
        }
        for (T& h : m_history)
            h = T{};
    }

    void setDelayTime(double seconds) noexcept
    {
        m_delayTime = seconds;
        updateDelays();
    }
    // Also resets the voice.
    void setSampleRate(double rate) noexcept
    {
        m_sampleRate = rate;
        updateDelays();
        reset();
    }
    void setOffsetFactor(double factor) noexcept
    {
        m_offsetFactor = factor;
        m_offsetDelay = m_baseDelay * factor;
    }
    // x 0..1: 0 a pure four-frame delay, 1 the binomial weights 1, 4, 6, 4, 1 (/ 16) with their
    // zero at a quarter of the voice's rate.
    void setDamping(float x) noexcept
    {
        const float cube = x * x * x;
        const double l = static_cast<double>(cube) * 0.25;
        m_outer = pairOf(l * l);
        m_inner = pairOf(2.0 * l - 4.0 * l * l);
        m_centre = pairOf(1.0 - 4.0 * l + 6.0 * l * l);
    }

    // A delay d returns the line value d - 1 frames before the newest; d >= 3.
    [[gnu::always_inline]] T read(double d) const noexcept
    {
        const auto i = static_cast<std::int64_t>(d);
        const double f = d - static_cast<double>(i);
        // s(j) = the frame written j steps before the newest; P3 = s(i + 1) comes first.
        const unsigned base = static_cast<unsigned>(static_cast<std::int64_t>(m_writePosition) - 2 - i) & kMask;
        const T* s = m_line + base;
        const T p3 = s[0], p2 = s[1], p1 = s[2], p0 = s[3];
        const T c1 = 0.5 * (p2 - p0);
        const T c2 = p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3;
        const T c3 = 0.5 * (p3 - p0) + 1.5 * (p1 - p2);
        return p1 + f * c1 + (f * f) * c2 + (f * f * f) * c3;
    }

    // [audio] For a render path that runs processLimited's steps for several voices at once.
    T* lineData() noexcept { return m_line; }
    T* historyData() noexcept { return m_history; }
    unsigned getWritePosition() const noexcept { return m_writePosition; }
    unsigned getHistoryIndex() const noexcept { return m_historyIndex; }
    void setPositions(unsigned writePosition, unsigned historyIndex) noexcept
    {
        m_writePosition = writePosition;
        m_historyIndex = historyIndex;
    }
    T getOuter() const noexcept { return m_outer; }
    T getInner() const noexcept { return m_inner; }
    T getCentre() const noexcept { return m_centre; }

    double getDelayTime() const noexcept { return m_delayTime; }
    double getBaseDelay() const noexcept { return m_baseDelay; }
    double getOffsetDelay() const noexcept { return m_offsetDelay; }
    double getModulationDepth() const noexcept { return m_modulationDepth; }
    double getSampleRate() const noexcept { return m_sampleRate; }
    double getOffsetFactor() const noexcept { return m_offsetFactor; }

private:
    void updateDelays() noexcept
    {
        m_baseDelay = std::max(3.0, m_delayTime * m_sampleRate - 4.0);
        m_modulationDepth = m_baseDelay - 3.0;
        m_offsetDelay = m_baseDelay * m_offsetFactor;
    }

    double m_delayTime = 1.0;
    double m_baseDelay = 0.0;
    double m_offsetFactor = 0.0;
    double m_offsetDelay = 0.0;
    double m_modulationDepth = 0.0;
    double m_sampleRate = 0.0;
    T m_outer = {};
    T m_inner = {};
    T m_centre = {};
    T m_history[16] = {};
    unsigned m_historyIndex = 0;
    T* m_line = nullptr;
    unsigned m_writePosition = 44100;
    unsigned m_clearLength = ClearFrames;
};

} // namespace ov::mantlefx::dsp::shimra

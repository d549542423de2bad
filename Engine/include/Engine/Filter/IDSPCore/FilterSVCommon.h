#pragma once
// What the state-variable filter cores (FilterSV1, SV2, SV4, SV6, FilterMultiSV) share: the cutoff
// law, the trapezoidal two-pole stage with its soft state limit, a core base with their rate and
// channel handling, and SVCore with the bookkeeping of their parameters and smoothed lanes. The stage and
// the helpers are stateless; a core object belongs to the filter that embeds it and runs on the
// thread that processes that filter.

#include "Engine/Filter/IDSPCore/FilterCoreCommon.h"
#include "Engine/Filter/IDSPCore/FilterPitch.h"
#include "dsp/SmoothingToolbox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>

namespace OV::TESSORAFX {

namespace SVCutoff {
inline float hz(float u) { return Pitch::hz(115.0 * static_cast<double>(u) + 20.0); }
inline float unity(float hz) { return (Pitch::of(hz) - 20.0f) / 115.0f; }
} // namespace SVCutoff

namespace SV {

constexpr int kMaxChannels = 16;
constexpr float kPi = 3.14159265358979f;

// Normalised values outside 0..1 (and not-a-number) are taken at the nearer end, so no derived
// value leaves the range the stage is stable and bounded for.
inline float unitClamp(float u) { return u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f; }

using FilterCore::tanPoly;

// The cutoff coefficient of a frequency (negative frequencies read as 0 Hz).
inline float cutoffCoef(float hz, float invRate) { return tanPoly(kPi * (hz > 0.0f ? hz : 0.0f) * invRate); }

// r = 1 - (1 - u)^3, the resonance law of the cores.
inline float resonanceOf(float u)
{
    const float a = 1.0f - u;
    return 1.0f - a * a * a;
}

// Weights of a stage's output taps: low, band (the doubled band value), high, notch.
struct Modes {
    float lp = 0.0f, bp = 0.0f, hp = 0.0f, notch = 0.0f;
};

// The type a normalised value selects among 0..last: last u, rounded.
inline int typeOf(float u, int last)
{
    return static_cast<int>(std::nearbyint(static_cast<float>(last) * unitClamp(u)));
}

// The one tap of a single-output type: 0 low, 1 band, 2 high, 3 (or above) notch.
inline Modes singleTap(int type)
{
    Modes m;
    switch (type) {
    case 0: m.lp = 1.0f; break;
    case 1: m.bp = 1.0f; break;
    case 2: m.hp = 1.0f; break;
    default: m.notch = 1.0f; break;
    }
    return m;
}

// Per channel state of one stage: previous high-pass output, band state, low state.
struct StageState {
    float h1 = 0.0f, b1 = 0.0f, l1 = 0.0f;
};

// The coefficients a frame needs for cutoff coefficient g and damping d.
struct StageCoefs {
    float g, m, k, inv; // m = (d + g) g, k = d + 2 g, inv = 1 / (m + 1)
};

inline StageCoefs stageCoefs(float g, float d)
{
    const float m = (d + g) * g;
    return {g, m, d + 2.0f * g, 1.0f / (m + 1.0f)};
}

// Soft limit of the stored states: v clamped to +-2L, then c (1 - |c| / 4L), which reaches +-L at
// |v| = 2L. It keeps a self-oscillating stage (d at or below 0) bounded.
inline float softLimit(float v, float limit)
{
    const float two = 2.0f * limit;
    const float c = v > two ? two : (v < -two ? -two : v);
    return c * (1.0f - std::fabs(c) / (4.0f * limit));
}

// The unlimited taps of one frame.
struct Taps {
    float lp, bp2, hp;
};

// One frame of the trapezoidal state-variable stage.
inline Taps stageTick(StageState& s, float x, const StageCoefs& c, float limit)
{
    const float hp = (x - c.m * s.h1 - c.k * s.b1 - s.l1) * c.inv;
    const float bp = c.g * (s.h1 + hp) + s.b1;
    const float lp = c.g * (s.b1 + bp) + s.l1;
    s.h1 = hp;
    s.b1 = softLimit(bp, limit);
    s.l1 = softLimit(lp, limit);
    return {lp, 2.0f * bp, hp};
}

// The engine runs without a flush-to-zero mode, and a silent stage decays into a denormal limit
// cycle that it never leaves (measured: the two-pole core then runs 1.7 times slower for as long
// as it stays unsuspended). Values below 1e-20 (-400 dB) are therefore flushed at the end of
// every channel pass.
constexpr float kFlushBelow = 1e-20f;
inline float flushTiny(float v) { return std::fabs(v) < kFlushBelow ? 0.0f : v; }
inline void flushTiny(StageState& s)
{
    s.h1 = flushTiny(s.h1);
    s.b1 = flushTiny(s.b1);
    s.l1 = flushTiny(s.l1);
}
template <std::size_t N>
inline void flushTiny(std::array<StageState, N>& stages)
{
    for (StageState& s : stages)
        flushTiny(s);
}

inline float mix(const Taps& t, const Modes& m, float x)
{
    return m.lp * t.lp + m.bp * t.bp2 + m.hp * t.hp + m.notch * (x - t.bp2);
}

// The analogue prototype of a stage at cutoff w (rad/s) with damping d, for the display: the
// coefficients in rising powers of s, den w^2 + d w s + s^2, the numerator weighted as the taps
// are (the band tap is twice the band output, the notch the input minus that tap).
inline void stagePrototype(double w, double d, const Modes& m, std::complex<double> num[3],
                           std::complex<double> den[3])
{
    den[0] = w * w;
    den[1] = d * w;
    den[2] = 1.0;
    num[0] = (m.lp + m.notch) * w * w;
    num[1] = (2.0 * m.bp + (d - 2.0) * m.notch) * w;
    num[2] = m.hp + m.notch;
}

// |num / den| of a stage prototype at hz, through BFilterBase::EvalResponse at s = j 2 pi hz.
double stageMagnitude(double w, double d, const Modes& m, double hz);

using FilterCore::displayHz;

// The prototype's cutoff (rad/s) for the display, from the stored cutoff value (pitch 115 u + 20).
double displayOmega(float cutoffUnity);

} // namespace SV

// The rate and channel handling the state-variable cores share; nothing to de-initialise.
class SVCoreBase : public FilterCoreBase {
public:

protected:
    // Channels a block runs: the input count, at most the state's 16.
    unsigned channelsToRun() const noexcept
    {
        return m_numInputChannels < SV::kMaxChannels ? m_numInputChannels : SV::kMaxChannels;
    }
    // The rate, its reciprocal and the control period; a rate at or below 0 keeps the previous
    // one, so no coefficient is ever divided by 0.
    void storeRate(float rate, int period) noexcept
    {
        if (rate > 0.0f) {
            m_sampleRate = rate;
            m_invSampleRate = 1.0f / rate;
        }
        m_controlPeriod = period > 0 ? period : 32;
    }

    // Until a rate arrives the coefficients are designed for 44.1 kHz rather than divided by 0.
    float m_sampleRate = 44100.0f;
    float m_invSampleRate = 1.0f / 44100.0f;
    int m_controlPeriod = 32;
};

// The parameter values and smoothed lanes of a core, with what every core does with them alike:
// the rate change (ramp time Derived::kRampSeconds, then Derived::deriveCutoff, landed at once),
// resume, the control step, reading a parameter back through Derived::UnityToNat and taking
// another core's values. Derived names the core (which befriends this base for deriveCutoff).
template <class Derived, unsigned NumParams, int NumLanes>
class SVCore : public SVCoreBase {
public:
    using Smoother = OV::AB::SmoothingToolbox<NumLanes>;

    bool onSetSampleRate(float rate, int period) override
    {
        storeRate(rate, period);
        m_smooth.setRampTime(Derived::kRampSeconds, m_sampleRate, m_controlPeriod);
        static_cast<Derived*>(this)->deriveCutoff();
        m_smooth.jumpToTargets();
        return true;
    }
    void onResume() override
    {
        m_suspended = false;
        m_smooth.jumpToTargets();
        m_smooth.startFlag = true;
    }
    // [audio]
    void processControlRate() override { m_smooth.onControlRate(); }
    float getParameter(unsigned index) const override
    {
        return index < NumParams ? Derived::UnityToNat(static_cast<int>(index), m_params[index]) : -1.0f;
    }

    const Smoother& smoother() const noexcept { return m_smooth; }

protected:
    // [audio] y = frame(state, x, lane, i) over every frame of every channel the block runs, the
    // lanes advanced by their increments before each frame. Every channel sees the same ramp;
    // only the last one moves the stored values on. Each channel's state is worked on in a local
    // copy and flushed of tiny values at the end of its pass.
    template <class State, class Frame>
    void runChannels(State* states, const float* const* in, float* const* out, unsigned frames, Frame&& frame) noexcept
    {
        constexpr int kLanes = Smoother::kLanes;
        const unsigned channels = channelsToRun();
        float lane[kLanes];
        for (unsigned c = 0; c < channels; ++c) {
            std::copy(std::begin(m_smooth.current), std::end(m_smooth.current), lane);
            State s = states[c];
            const float* x = in[c];
            float* y = out[c];
            for (unsigned i = 0; i < frames; ++i) {
                for (int l = 0; l < kLanes; ++l)
                    lane[l] += m_smooth.increments[l];
                y[i] = frame(s, x[i], lane, i);
            }
            SV::flushTiny(s);
            states[c] = s;
            if (c + 1 == channels)
                std::copy(lane, lane + kLanes, m_smooth.current);
        }
    }

    // Parameters to 0 and every lane to 0 with no ramp, as after construction.
    void clearValues() noexcept
    {
        std::fill(std::begin(m_params), std::end(m_params), 0.0f);
        m_smooth = {};
    }
    // A new target is waiting for the next control step.
    void markDirty() noexcept
    {
        m_smooth.startFlag = true;
        m_smooth.state = Smoother::kWaiting;
    }
    // The parameters and lane targets of another core of the same class (the current values stay,
    // so the caller's ramp starts from them); returns that core for the rest of its state.
    const Derived& copyValues(const OV::FXPLUGIN::IDSPCore4Tessora* other) noexcept
    {
        const auto* o = static_cast<const Derived*>(other);
        const SVCore& base = *o;
        std::copy(std::begin(base.m_params), std::end(base.m_params), std::begin(m_params));
        std::copy(std::begin(base.m_smooth.targets), std::end(base.m_smooth.targets), std::begin(m_smooth.targets));
        return *o;
    }

    float m_params[NumParams] = {};
    Smoother m_smooth;
};

} // namespace OV::TESSORAFX

/*
 * Small per-sample filters and a group smoother, all inline and built on plain public fields that
 * the owner fills in. The shelf turns its settings into integrator coefficients and mix weights,
 * then blends the input with the filter's two outputs. The smoother moves values in straight
 * lines: a control tick starts, counts and ends a ramp, while a sample call places each value
 * along it. Its owner writes pending targets and raises the request flag, which the next control
 * tick consumes.
 */
#pragma once
// Temporary: the shared smoother and filter sections the reverb is written against, until the
// library's own arrive. Same names and arithmetic; removed then.

#include <cmath>
#include <cstdint>
#include <new>

namespace OV::DSP::GlarvenTmp {

// First three terms of the tangent series, for small u: at u = 0.7854 it gives about 0.987 where
// the tangent is 1, and it falls further short as u nears pi / 2.
inline float tanApprox(float u) noexcept
{
    const float u2 = u * u;
    const float u3 = u2 * u;
    return u + u3 * 0.33333334f + u3 * u2 * 0.13333334f;
}

struct StateVariableFilter {
    float ic1eq = 0, ic2eq = 0, a1 = 0, a2 = 0, a3 = 0, bandOut = 0, lowOut = 0, error = 0, input = 0, x = 0, g = 0,
          damp = 0, factor = 0;
    float tick(float in) noexcept
    {
        input = in;
        error = in - ic2eq;
        // Both outputs must be computed from the old integrator states; the states are advanced
        // only afterwards.
        bandOut = a2 * error + a1 * ic1eq;
        lowOut = a3 * error + a2 * ic1eq + ic2eq;
        ic1eq = 2.0f * bandOut - ic1eq;
        ic2eq = 2.0f * lowOut - ic2eq;
        return lowOut;
    }
};

class EQ {
public:
    enum Modes { LowShelf = 0, HighShelf = 1, Bell = 2 };
    EQ() noexcept { filter.factor = 1.0f; }
    void setParams(float frequency, float q, float gainDb, Modes mode, float sampleRate) noexcept
    {
        if (mode != LowShelf)
            return;
        const float a = std::pow(10.0f, gainDb / 40.0f);
        const float t = static_cast<float>(3.141592653589793 * frequency / sampleRate);
        const float g = tanApprox(t) / std::sqrt(a);
        filter.g = g;
        filter.damp = 1.0f / q;
        filter.a1 = 1.0f / ((filter.damp + g) * g + 1.0f);
        filter.a2 = g * filter.a1;
        filter.a3 = g * filter.a2;
        // At DC the low output equals the input and the band output is 0, so the gain is m0 + m2 =
        // a * a: for +6 dB, a is about 1.413 and the gain about 1.995. At 0 dB m1 and m2 vanish
        // and the input passes unchanged.
        m0 = 1.0f;
        m1 = (a - 1.0f) / q;
        m2 = a * a - 1.0f;
    }
    float tick(float x) noexcept
    {
        filter.tick(x);
        return m0 * x + m1 * filter.bandOut + m2 * filter.lowOut;
    }
    float m0 = 0, m1 = 0, m2 = 0;
    StateVariableFilter filter;
};

struct OnePoleFilter {
    float state = 0.0f;
    // Has no default, so set it before the first tick. 0 follows the input at once and 1 holds the
    // state; 0.9 moves a state of 0 to 0.1 for an input of 1.
    float coefficient;
    float tick(float x) noexcept
    {
        state = x + coefficient * (state - x);
        return state;
    }
};

struct ComplexResonator {
    double re = 0, im = 0, cos = 0, sin = 0, increment = 0, amplitude = 0;
};

template <int N>
class SmoothingToolbox {
public:
    // Rounds up to whole groups of four: N = 5 gives 2 groups and 8 lanes.
    static constexpr int kGroups = (N + 3) / 4;
    static constexpr int kLanes = kGroups * 4;
    SmoothingToolbox()
        : values(alloc()), deltas(alloc()), targets(alloc()), pendingTargets(alloc()), startValues(alloc()),
          counters(alloc())
    {
    }
    ~SmoothingToolbox()
    {
        for (float* p : {counters, startValues, pendingTargets, targets, deltas, values})
            ::operator delete(p, std::align_val_t{64});
    }
    SmoothingToolbox(const SmoothingToolbox&) = delete;
    SmoothingToolbox& operator=(const SmoothingToolbox&) = delete;

    void init() noexcept
    {
        for (int i = 0; i < kLanes; ++i)
            values[i] = deltas[i] = targets[i] = pendingTargets[i] = startValues[i] = counters[i] = 0.0f;
        state = 0;
        startRequested = ramping = false;
        remainingTicks = rampTicks = 0;
        for (float& f : positionIncrement)
            f = 0.0f;
    }
    float setSmoothInc(int g) noexcept
    {
        float d[4];
        for (int l = 0; l < 4; ++l) {
            const int i = g * 4 + l;
            targets[i] = pendingTargets[i];
            startValues[i] = values[i];
            counters[i] = 0.0f;
            d[l] = targets[i] - values[i];
            deltas[i] = d[l];
        }
        for (int l = 0; l < 4; ++l) {
            const int i = g * 4 + l;
            const float a = std::fabs(values[i]);
            float u;
            if (!std::isfinite(values[i]))
                u = NAN;
            else if (a < 1.17549435e-38f)
                u = 1.40129846e-45f;
            else {
                int e = 0;
                std::frexp(a, &e);
                // One float step at this magnitude: for 1.0, e is 1 and u is 2^-23. A lane closer
                // to its target than that snaps to it; the NaN chosen for non-finite values fails
                // the comparison, so those never snap.
                u = std::ldexp(1.0f, e - 24);
            }
            if (u > std::fabs(deltas[i])) {
                deltas[i] = 0.0f;
                values[i] = targets[i];
                startValues[i] = targets[i];
            }
        }
        // Sums the distances taken before snapping, so a snapped lane still counts towards
        // starting a ramp.
        float sum = 0.0f;
        for (float v : d)
            sum += std::fabs(v);
        return sum;
    }
    void startSmooth() noexcept
    {
        float sum = 0.0f;
        for (int g = 0; g < kGroups; ++g)
            sum += setSmoothInc(g);
        if (sum > 0.0f) {
            state = 2;
            // rampTicks must be at least 1 here, because the tick handler decrements before
            // testing for 0. The starting tick is not counted: with 4, the ramp ends on the fourth
            // tick after it.
            remainingTicks = rampTicks;
            ramping = true;
        } else {
            state = 4;
        }
    }
    void onControlRate() noexcept
    {
        if (startRequested) {
            startRequested = false;
            startSmooth();
            return;
        }
        if (state == 0)
            return;
        if (--remainingTicks == 0) {
            endSmooth();
            return;
        }
        if (state == 2)
            state = 3;
        else if (state == 4)
            state = 0;
    }
    void endSmooth() noexcept
    {
        for (int i = 0; i < kLanes; ++i) {
            values[i] = startValues[i] = targets[i];
            deltas[i] = counters[i] = 0.0f;
        }
        state = 4;
        ramping = false;
        // Picks up pending targets changed during the ramp, so a new ramp follows without a
        // request. If nothing changed, state stays 4 and the next tick makes it 0.
        startSmooth();
    }
    void setAllToFinalValue() noexcept
    {
        for (int i = 0; i < kLanes; ++i)
            targets[i] = pendingTargets[i];
        endSmooth();
    }
    void onProcessSample() noexcept
    {
        for (int i = 0; i < kLanes; ++i) {
            counters[i] = counters[i] + 1.0f;
            // Computed from the start value rather than accumulated, so rounding does not build
            // up. From 0.2 to 0.6 with an increment of 1/128, sample 64 gives 0.5 * 0.4 + 0.2 =
            // 0.4. Nothing clamps at the target; endSmooth() stops the movement by zeroing the
            // deltas.
            values[i] = (counters[i] * positionIncrement[i & 3]) * deltas[i] + startValues[i];
        }
    }

    float* const values;
    float* const deltas;
    float* const targets;
    float* const pendingTargets;
    float* const startValues;
    float* const counters;
    std::int32_t state = 0;
    bool startRequested = false;
    bool ramping = false;
    std::int32_t remainingTicks = 0;
    std::int32_t rampTicks = 0;
    // Fraction of the ramp covered per sample, one entry per lane position within a group. It must
    // agree with rampTicks times the samples per tick, or the values jump when the ramp ends.
    alignas(16) float positionIncrement[4] = {};

private:
    static float* alloc()
    {
        auto* p = static_cast<float*>(::operator new(sizeof(float) * (kLanes > 0 ? kLanes : 1), std::align_val_t{64}));
        for (int i = 0; i < (kLanes > 0 ? kLanes : 1); ++i)
            p[i] = 0.0f;
        return p;
    }
};

} // namespace OV::DSP::GlarvenTmp

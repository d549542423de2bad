#pragma once
// Two families of control-rate ramps.
//
// OV::AB::SmoothingToolbox<N>: control-rate linear ramps of N values that move together, in groups
// of four lanes. The owner writes targets and sets startFlag (state 1), or calls startSmooth; adds
// each increment to its current value once per sample frame (every frame, ramp or not); and calls
// onControlRate once per control step. The toolbox starts ramps, counts them down and ends them
// exactly on the targets. A multi-channel owner runs every channel but the last on a copy, so
// each channel sees the same ramp. Owned by one core; used on the thread that processes it.

#include "dsp/AlignedVector.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::AB {

template <int N>
class SmoothingToolbox {
public:
    static constexpr int kGroups = (N + 3) / 4;
    static constexpr int kLanes = kGroups * 4;
    static constexpr std::int32_t kIdle = 0, kWaiting = 1, kStarted = 2, kRamping = 3, kEnded = 4;

    // One control step. Without a start request the count falls by one at every step, ramp or
    // not (-1, -2, ... while idle, held at the lowest value so that it never wraps); only the
    // step from 1 to 0 ends a ramp, on the targets exactly. onControlRateScalar is the same step
    // without the four-wide operations, to the bit.
    void onControlRate() noexcept { controlStep<true>(); }
    void onControlRateScalar() noexcept { controlStep<false>(); }

    // Ramps toward the current targets at once, without the start flag.
    void startSmooth() noexcept { start<true>(); }

    // True while a control step would only lower the count: no start, no ramp left to end, no
    // state to move on. countSteps(n) is n such steps at once.
    bool stepsOnlyCount() const noexcept { return !startFlag && state == kIdle && remainingSteps <= 0; }
    void countSteps(std::int32_t n) noexcept
    {
        const std::int64_t lowered = static_cast<std::int64_t>(remainingSteps) - n;
        const std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
        remainingSteps = static_cast<std::int32_t>(lowered < lowest ? lowest : lowered);
    }

    // Increments of one group of four lanes, rate x (target - current); lanes whose squared
    // increment, widened to double, is below 1e-15 snap to their targets (a NaN square does not).
    // Returns ((((q0 + 0) + q1) + q2) + q3) of the remaining squares. The differences and products
    // are one four-wide operation each where SSE2 is there; setSmoothIncScalar is the same lane by
    // lane, to the bit.
    float setSmoothInc(int group) noexcept
    {
#if defined(__SSE2__)
        const int b = group * 4;
        const __m128 diff = _mm_sub_ps(_mm_load_ps(targets + b), _mm_load_ps(current + b));
        _mm_store_ps(increments + b, _mm_mul_ps(_mm_set1_ps(stepFactor), diff));
        return snapTiny(group);
#else
        return setSmoothIncScalar(group);
#endif
    }
    float setSmoothIncScalar(int group) noexcept
    {
        for (int i = group * 4; i < group * 4 + 4; ++i)
            increments[i] = stepFactor * (targets[i] - current[i]);
        return snapTiny(group);
    }

    // One sample frame: current += increment on every lane, one four-wide addition per group
    // where SSE2 is there; advanceScalar gives the same bits lane by lane.
    void advance() noexcept
    {
#if defined(__SSE2__)
        for (int g = 0; g < kGroups; ++g)
            _mm_store_ps(current + 4 * g, _mm_add_ps(_mm_load_ps(current + 4 * g), _mm_load_ps(increments + 4 * g)));
#else
        advanceScalar();
#endif
    }
    void advanceScalar() noexcept
    {
        for (int i = 0; i < kLanes; ++i)
            current[i] = current[i] + increments[i];
    }

    // A new target for lane i, ramped from the next control step.
    void setTarget(int i, float value) noexcept
    {
        targets[i] = value;
        startFlag = true;
        state = kWaiting;
    }
    // Every lane on its target, no ramp.
    void jumpToTargets() noexcept
    {
        for (int i = 0; i < kLanes; ++i) {
            current[i] = targets[i];
            increments[i] = 0.0f;
        }
    }
    // Ramp length from the sample rate: max(1, (int)(seconds x rate / period + 0.5)) steps, in
    // single precision; a NaN or a value past the int range gives 1 step, as a result below 1
    // does, and the length stays short enough for its frame count to fit an int.
    void setRampTime(float seconds, float rate, int period) noexcept
    {
        const float x = seconds * rate / static_cast<float>(period) + 0.5f;
        const int most = std::numeric_limits<std::int32_t>::max() / (period > 0 ? period : 1);
        const int steps = x >= 1.0f && x < static_cast<float>(most) ? static_cast<int>(x) : 1;
        rampSteps = steps;
        stepFactor = 1.0f / static_cast<float>(period * rampSteps);
    }

private:
    template <bool Wide>
    void controlStep() noexcept
    {
        if (startFlag) {
            startFlag = false;
            state = kStarted;
            start<Wide>();
            return;
        }
        if (remainingSteps != std::numeric_limits<std::int32_t>::min())
            --remainingSteps;
        if (remainingSteps == 0) {
            jumpToTargets();
            active = false;
            state = kEnded;
        } else if (state == kStarted) {
            state = kRamping;
        } else if (state == kEnded) {
            state = kIdle;
        }
    }

    template <bool Wide>
    void start() noexcept
    {
        float total = 0.0f;
        for (int g = 0; g < kGroups; ++g)
            total += Wide ? setSmoothInc(g) : setSmoothIncScalar(g);
        if (total > 0.0f) {
            remainingSteps = rampSteps;
            active = true;
        } else {
            state = kEnded;
        }
    }

    // The squares' test and sum of setSmoothInc, lane by lane in lane order.
    float snapTiny(int group) noexcept
    {
        float sum = 0.0f;
        for (int i = group * 4; i < group * 4 + 4; ++i) {
            float q = increments[i] * increments[i];
            if (static_cast<double>(q) < 1e-15) {
                increments[i] = 0.0f;
                current[i] = targets[i];
                q = 0.0f;
            }
            sum = sum + q;
        }
        return sum + 0.0f;
    }

public:
    alignas(16) float current[kLanes] = {};
    alignas(16) float increments[kLanes] = {};
    alignas(16) float targets[kLanes] = {};
    bool startFlag = false;
    bool active = false;
    std::int32_t remainingSteps = 0;
    std::int32_t rampSteps = 1;
    float stepFactor = 0.0f;
    std::int32_t state = kIdle;
};

} // namespace OV::AB

namespace OV::DSP {

// OV::DSP::SmoothingToolbox<N>: control-rate linear ramps of N values that move together, in
// groups of four lanes. A ramp is kept as start value, delta and a per-lane sample counter, so a
// lane lands on its target after exactly rampTicks x period samples however long it ran, with no
// drift from repeated addition.
//
// The owner writes pendingTargets and sets startRequested (state 1) whenever a parameter arrives;
// the next onControlRate starts a ramp toward them from wherever the values stand. Targets written
// without the request are taken up when the running ramp ends. Per frame the owner calls
// onProcessSample before it reads values. The state (idle, new target, started, running, ended)
// lets the owner react to the first and last control tick of a ramp.
//
// Ownership and threads: owned by one core; the constructor allocates the six arrays ([control]),
// nothing allocates afterwards; every other call comes from the thread that processes the core
// ([audio]), serialised by that core. No lock, no atomic.
template <int N>
class SmoothingToolbox {
    static_assert(N >= 0, "a toolbox has zero or more lanes");

public:
    static constexpr int kGroups = (N + 3) / 4;
    static constexpr int kLanes = kGroups * 4;
    static constexpr std::int32_t kIdle = 0, kWaiting = 1, kStarted = 2, kRamping = 3, kEnded = 4;

    // Every array 4 x groups floats, 64-byte aligned and zero, like every scalar. Throws
    // std::bad_alloc; arrays allocated before a failure are freed.
    SmoothingToolbox()
        : values(kLanes, 0.0f), deltas(kLanes, 0.0f), targets(kLanes, 0.0f), pendingTargets(kLanes, 0.0f),
          startValues(kLanes, 0.0f), counters(kLanes, 0.0f)
    {
    }
    // Copies allocate ([control]); assigning between toolboxes of one N does not.
    SmoothingToolbox(const SmoothingToolbox&) = default;
    SmoothingToolbox& operator=(const SmoothingToolbox&) = default;
    ~SmoothingToolbox() = default;

    // The state after construction. Clears the ramp length too: an owner that calls this sets its
    // ramp time again before the next ramp.
    void init() noexcept
    {
        for (int i = 0; i < kLanes; ++i)
            values[i] = deltas[i] = targets[i] = pendingTargets[i] = startValues[i] = counters[i] = 0.0f;
        state = kIdle;
        startRequested = false;
        ramping = false;
        remainingTicks = 0;
        rampTicks = 0;
        for (float& f : positionIncrement)
            f = 0.0f;
        resting = false;
    }

    // ---- owner helpers (the same arithmetic owners may write on the members) ----

    // A new target for lane i; the ramp begins at the next control tick.
    void setTarget(int i, float v) noexcept
    {
        pendingTargets[i] = v;
        startRequested = true;
        state = kWaiting;
    }
    // Lane i at v at once, no ramp (the suspended core's parameter path).
    void setImmediately(int i, float v) noexcept
    {
        resting = false;
        deltas[i] = 0.0f;
        targets[i] = pendingTargets[i] = values[i] = startValues[i] = v;
    }
    // Ramp length from the rate: max(1, trunc(seconds x rate / period + 0.5)) ticks, in single
    // precision.
    void setRampTime(float seconds, float sampleRate, int period) noexcept
    {
        const int ticks = static_cast<int>(seconds * sampleRate / static_cast<float>(period) + 0.5f);
        rampTicks = ticks < 1 ? 1 : ticks;
        resting = false;
        const float inc = 1.0f / static_cast<float>(rampTicks * period);
        for (float& f : positionIncrement)
            f = inc;
    }
    float getValue(int i) const noexcept { return values[i]; }

    // ---- the steps ----

    // Starts the ramp of one group: start at the current values, toward the pending targets. A lane
    // whose distance is below the float spacing at its value takes the target at once. Returns the
    // sum of the four distances before that snap, so such a lane still makes the toolbox run a
    // (motionless) ramp.
    float setSmoothInc(int group) noexcept
    {
        resting = false;
        const int b = group * 4;
        float absDelta[4];
        for (int l = 0; l < 4; ++l) {
            const int i = b + l;
            targets[i] = pendingTargets[i];
            startValues[i] = values[i];
            counters[i] = 0.0f;
            deltas[i] = targets[i] - values[i];
            absDelta[l] = std::fabs(deltas[i]);
        }
        for (int l = 0; l < 4; ++l) {
            const int i = b + l;
            if (unitInLastPlace(values[i]) > absDelta[l]) { // never for a NaN spacing
                deltas[i] = 0.0f;
                values[i] = targets[i];
                startValues[i] = targets[i];
            }
        }
        float sum = 0.0f;
        for (int l = 0; l < 4; ++l)
            sum += absDelta[l];
        return sum;
    }

    // A ramp for all groups; state 2 when anything moves, else (a NaN sum too) state 4.
    void startSmooth() noexcept
    {
        float sum = 0.0f;
        for (int g = 0; g < kGroups; ++g)
            sum += setSmoothInc(g);
        if (sum > 0.0f) {
            state = kStarted;
            remainingTicks = rampTicks;
            ramping = true;
        } else {
            state = kEnded;
        }
    }

    // One control tick. The countdown runs in every non-idle state, so an ended toolbox is idle one
    // tick later; it may go below 0 while no ramp runs, the next start sets it again.
    void onControlRate() noexcept
    {
        if (startRequested) {
            startRequested = false;
            startSmooth();
            return;
        }
        if (state == kIdle)
            return;
        if (--remainingTicks == 0) {
            endSmooth();
            return;
        }
        if (state == kStarted)
            state = kRamping;
        else if (state == kEnded)
            state = kIdle;
    }

    // Ends the ramp exactly on its targets, then starts the next at once when pending targets moved
    // meanwhile.
    void endSmooth() noexcept
    {
        for (int i = 0; i < kLanes; ++i) {
            values[i] = targets[i];
            startValues[i] = targets[i];
            deltas[i] = 0.0f;
            counters[i] = 0.0f;
        }
        state = kEnded;
        ramping = false;
        resting = false;
        startSmooth();
    }

    // Every lane at its pending target at once (a resumed or suspended core); state 4, no ramp.
    void setAllToFinalValue() noexcept
    {
        for (int i = 0; i < kLanes; ++i)
            targets[i] = pendingTargets[i];
        endSmooth();
    }

    // One frame: value = min(counter x increment, 1) x delta + start on every lane, spare lanes
    // included. The position never passes 1 within the ramp's rampTicks x period frames (the
    // product of a count and its rounded reciprocal does not exceed 1), so the bound changes no
    // value there; an owner that runs more frames between control ticks than a tick's period
    // holds the ramp's end instead of running past its target. Without a ramp and with every
    // delta 0 one frame leaves the values where they stand (only the counters move, and a ramp
    // start clears them): from then on the frames are skipped.
    void onProcessSample() noexcept
    {
        if (resting)
            return;
        float* const v = values.data();
        float* const c = counters.data();
        const float* const d = deltas.data();
        const float* const s = startValues.data();
#if defined(__SSE2__)
        // One vector per group; the same single roundings as the lane loop below.
        const __m128 inc = _mm_load_ps(positionIncrement);
        const __m128 one = _mm_set1_ps(1.0f);
        for (int g = 0; g < kGroups; ++g) {
            const int i = g * 4;
            const __m128 count = _mm_add_ps(_mm_load_ps(c + i), one);
            _mm_store_ps(c + i, count);
            // The bound first, so that a NaN position stays NaN as in the lane loop.
            const __m128 position = _mm_min_ps(one, _mm_mul_ps(count, inc));
            _mm_store_ps(v + i, _mm_add_ps(_mm_mul_ps(position, _mm_load_ps(d + i)), _mm_load_ps(s + i)));
        }
#else
        for (int g = 0; g < kGroups; ++g) {
            for (int l = 0; l < 4; ++l) {
                const int i = g * 4 + l;
                c[i] = c[i] + 1.0f;
                const float position = c[i] * positionIncrement[l];
                v[i] = (1.0f < position ? 1.0f : position) * d[i] + s[i];
            }
        }
#endif
        if (!ramping) {
            bool still = true;
            for (int i = 0; i < kLanes; ++i)
                still = still && d[i] == 0.0f; // a NaN delta keeps the frames running
            resting = still;
        }
    }

    // The spacing of floats at v: 2^(e - 150) for a normal v with biased exponent e, the smallest
    // denormal below the normal range (0 included), NaN for an infinite or NaN v.
    static float unitInLastPlace(float v) noexcept
    {
        const std::uint32_t e = (std::bit_cast<std::uint32_t>(v) >> 23) & 0xFFu;
        if (e == 0xFFu)
            return std::numeric_limits<float>::quiet_NaN();
        if (e == 0u)
            return std::numeric_limits<float>::denorm_min();
        // 2^(e - 150) is itself denormal for e <= 23.
        return e > 23u ? std::bit_cast<float>((e - 23u) << 23) : std::bit_cast<float>(1u << (e - 1u));
    }

    AlignedFloatVector values;
    AlignedFloatVector deltas;
    AlignedFloatVector targets;
    AlignedFloatVector pendingTargets;
    AlignedFloatVector startValues;
    AlignedFloatVector counters;
    std::int32_t state = kIdle;
    bool startRequested = false;
    bool ramping = false;
    std::int32_t remainingTicks = 0;
    std::int32_t rampTicks = 0;
    alignas(16) float positionIncrement[4] = {};
    // The values stand still (see onProcessSample); every step that moves a value or a delta
    // clears it.
    bool resting = false;
};

} // namespace OV::DSP

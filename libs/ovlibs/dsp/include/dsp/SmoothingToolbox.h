#pragma once
// Two families of control-rate ramps.
//
// OV::AB::SmoothingToolbox<N>: control-rate linear ramps of N values that move together, in groups
// of four lanes. The owner writes targets and sets startFlag (state 1), or calls startSmooth; adds
// each increment to its current value once per sample frame (every frame, ramp or not); and calls
// onControlRate once per control step. The toolbox starts ramps, counts them down and ends them
// exactly on the targets. A multi-channel owner runs every channel but the last on a copy, so
// each channel sees the same ramp. Owned by one core; used on the thread that processes it.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace OV::AB {

template <int N>
class SmoothingToolbox {
public:
    static constexpr int kGroups = (N + 3) / 4;
    static constexpr int kLanes = kGroups * 4;
    static constexpr std::int32_t kIdle = 0, kWaiting = 1, kStarted = 2, kRamping = 3, kEnded = 4;

    // One control step.
    void onControlRate() noexcept
    {
        if (startFlag) {
            startFlag = false;
            state = kStarted;
            startSmooth();
            return;
        }
        // Counted down whether or not a ramp runs; held at 0 so that a long idle run cannot wrap.
        const std::int32_t before = remainingSteps;
        if (remainingSteps > 0)
            --remainingSteps;
        if (before == 1) {
            jumpToTargets();
            active = false;
            state = kEnded;
        } else if (state == kStarted) {
            state = kRamping;
        } else if (state == kEnded) {
            state = kIdle;
        }
    }

    // Ramps toward the current targets at once, without the start flag.
    void startSmooth() noexcept
    {
        float total = 0.0f;
        for (int g = 0; g < kGroups; ++g)
            total += setSmoothInc(g);
        if (total > 0.0f) {
            remainingSteps = rampSteps;
            active = true;
        } else {
            state = kEnded;
        }
    }

    // Increments of one group of four lanes; lanes whose squared increment is below 1e-15 snap to
    // their targets. Returns the sum of the remaining squared increments.
    float setSmoothInc(int group) noexcept
    {
        float sum = 0.0f;
        for (int i = group * 4; i < group * 4 + 4; ++i) {
            float inc = (targets[i] - current[i]) * stepFactor;
            if (static_cast<double>(inc * inc) < 1e-15) {
                inc = 0.0f;
                current[i] = targets[i];
            }
            increments[i] = inc;
            sum += inc * inc;
        }
        return sum;
    }

    // One sample frame: current += increment on every lane.
    void advance() noexcept
    {
        for (int i = 0; i < kLanes; ++i)
            current[i] += increments[i];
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
    // Ramp length from the sample rate: max(1, (int)(seconds x rate / period + 0.5)) steps.
    void setRampTime(float seconds, float rate, int period) noexcept
    {
        const int steps = static_cast<int>(seconds * rate / static_cast<float>(period) + 0.5f);
        rampSteps = steps < 1 ? 1 : steps;
        stepFactor = 1.0f / static_cast<float>(period * rampSteps);
    }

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

// OV::DSP::SmoothingToolbox<N>: control-rate linear ramps of N values computed from a start value,
// a distance and a sample position, so that repeated addition never drifts. The owner writes
// pendingTargets at any time; with startFlag set the next onControlRate starts a ramp toward them
// from the current values, without it a running ramp takes them up when it ends. Per sample the
// owner calls onProcessSample. The six arrays are allocated by the constructor ([control]); nothing
// allocates afterwards. Owned by one core; used on the thread that processes it.
template <int N>
class SmoothingToolbox {
public:
    static constexpr int kGroups = (N + 3) / 4;
    static constexpr int kLanes = kGroups * 4;
    static constexpr std::int32_t kIdle = 0, kWaiting = 1, kStarted = 2, kRamping = 3, kEnded = 4;

    SmoothingToolbox()
        : current(allocate()), deltas(allocate()), rampTargets(allocate()), pendingTargets(allocate()),
          startValues(allocate()), positions(allocate())
    {
    }
    ~SmoothingToolbox()
    {
        release(positions);
        release(startValues);
        release(pendingTargets);
        release(rampTargets);
        release(deltas);
        release(current);
    }
    // The arrays belong to this object; a copy would share or allocate them.
    SmoothingToolbox(const SmoothingToolbox&) = delete;
    SmoothingToolbox& operator=(const SmoothingToolbox&) = delete;

    // Every array and the running state cleared; the ramp length becomes one step until the owner
    // sets its own (a length of 0 would never end a ramp).
    void init() noexcept
    {
        for (int i = 0; i < kLanes; ++i)
            current[i] = deltas[i] = rampTargets[i] = pendingTargets[i] = startValues[i] = positions[i] = 0.0f;
        state = kIdle;
        startFlag = false;
        active = false;
        remainingSteps = 0;
        rampSteps = 1;
        for (float& f : stepFactor)
            f = 0.0f;
    }

    // Ramp length from the sample rate: max(1, (int)(seconds x rate / period + 0.5)) steps.
    void setRampTime(float seconds, float rate, int period) noexcept
    {
        const int steps = static_cast<int>(seconds * rate / static_cast<float>(period) + 0.5f);
        rampSteps = steps < 1 ? 1 : steps;
        for (float& f : stepFactor)
            f = 1.0f / static_cast<float>(period * rampSteps);
    }

    // One control step.
    void onControlRate() noexcept
    {
        if (startFlag) {
            startFlag = false;
            startSmooth();
            return;
        }
        if (state == kIdle)
            return;
        if (--remainingSteps == 0)
            endSmooth();
        else if (state == kStarted)
            state = kRamping;
        else if (state == kEnded)
            state = kIdle;
    }

    // Starts a ramp from the current values toward the pending targets. Lanes whose distance is
    // below one unit in the last place of their value snap; the ramp still runs its full length
    // when any lane had a distance at all.
    void startSmooth() noexcept
    {
        float total = 0.0f;
        for (int g = 0; g < kGroups; ++g)
            total += setSmoothInc(g);
        if (total > 0.0f) {
            state = kStarted;
            remainingSteps = rampSteps;
            active = true;
        } else {
            state = kEnded;
        }
    }

    // Ramp set-up of one group of four lanes; returns the sum of |delta| before snapping.
    float setSmoothInc(int group) noexcept
    {
        float sum = 0.0f;
        for (int i = group * 4; i < group * 4 + 4; ++i) {
            rampTargets[i] = pendingTargets[i];
            startValues[i] = current[i];
            positions[i] = 0.0f;
            const float delta = rampTargets[i] - current[i];
            deltas[i] = delta;
            sum += std::fabs(delta);
            if (unitInLastPlace(current[i]) > std::fabs(delta)) {
                deltas[i] = 0.0f;
                current[i] = rampTargets[i];
                startValues[i] = rampTargets[i];
            }
        }
        return sum;
    }

    // Ends the running ramp exactly on its targets, then starts the next toward the pending
    // targets when they moved meanwhile.
    void endSmooth() noexcept
    {
        for (int i = 0; i < kLanes; ++i) {
            current[i] = rampTargets[i];
            startValues[i] = rampTargets[i];
            deltas[i] = 0.0f;
            positions[i] = 0.0f;
        }
        state = kEnded;
        active = false;
        startSmooth();
    }

    // Every lane at its pending target at once, no ramp running.
    void setAllToFinalValue() noexcept
    {
        for (int i = 0; i < kLanes; ++i) {
            current[i] = startValues[i] = rampTargets[i] = pendingTargets[i];
            deltas[i] = 0.0f;
            positions[i] = 0.0f;
        }
        startFlag = false;
        active = false;
        remainingSteps = 0;
        state = kIdle;
    }

    // One sample: every lane at start + delta x position x step factor.
    void onProcessSample() noexcept
    {
        for (int g = 0; g < kGroups; ++g) {
            for (int l = 0; l < 4; ++l) {
                const int i = g * 4 + l;
                positions[i] += 1.0f;
                current[i] = startValues[i] + deltas[i] * positions[i] * stepFactor[l];
            }
        }
    }

    // One unit in the last place of v; the smallest positive float below the normal range.
    static float unitInLastPlace(float v) noexcept
    {
        const float a = std::fabs(v);
        if (!(a >= FLT_MIN))
            return std::numeric_limits<float>::denorm_min();
        int e = 0;
        std::frexp(a, &e); // a = m x 2^e, m in [0.5, 1)
        return std::ldexp(1.0f, e - 24);
    }

    float* const current;
    float* const deltas;
    float* const rampTargets;
    float* const pendingTargets;
    float* const startValues;
    float* const positions;
    std::int32_t state = kIdle;
    bool startFlag = false;
    bool active = false;
    std::int32_t remainingSteps = 0;
    std::int32_t rampSteps = 1;
    alignas(16) float stepFactor[4] = {};

private:
    static float* allocate()
    {
        if constexpr (kLanes == 0) {
            return nullptr;
        } else {
            auto* p = static_cast<float*>(::operator new(sizeof(float) * kLanes, std::align_val_t{32}));
            for (int i = 0; i < kLanes; ++i)
                p[i] = 0.0f;
            return p;
        }
    }
    static void release(float* p) noexcept
    {
        if (p)
            ::operator delete(p, std::align_val_t{32});
    }
};

} // namespace OV::DSP

#pragma once
// OV::AB::SmoothingToolbox<N>: control-rate linear ramps of N values that move together, in groups
// of four lanes. The owner writes targets and sets startFlag (state 1), or calls startSmooth; adds
// each increment to its current value once per sample frame (every frame, ramp or not); and calls
// onControlRate once per control step. The toolbox starts ramps, counts them down and ends them
// exactly on the targets. A multi-channel owner runs every channel but the last on a copy, so
// each channel sees the same ramp. Owned by one core; used on the thread that processes it.

#include <cstdint>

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

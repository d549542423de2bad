#pragma once
// LinearRamp: a per-sample linear ramp from its current value to a target over a set length.
// Used as a fade (crossfade gain, bypass, output gains) by the delay units and effect units.
//
// Threads: the owner's parameter handling may start a ramp while its user advances it on the
// audio thread; active and done are atomic and are set and taken by exchange, so neither a start
// nor a completion is lost. The numeric fields are written by whichever side starts the ramp
// (control step on the same audio thread in every current owner) and read by the advancing side.

#include <atomic>
#include <cmath>
#include <cstdint>

namespace OV::DSP {

template <typename T>
struct LinearRamp {
    T current = T(0);
    T target = T(0);
    T step = T(0);
    T threshold = T(0);
    T length = T(0);             // samples, fractional
    std::int32_t remaining = 0;  // steps left
    std::int32_t total = 0;      // length rounded
    std::atomic<bool> active{false};
    std::atomic<bool> done{false};

    LinearRamp() noexcept = default;
    // Copies the values; the flags are loaded and stored one by one (a copy is made only while
    // neither side runs: cloning, construction).
    LinearRamp(const LinearRamp& o) noexcept { *this = o; }
    LinearRamp& operator=(const LinearRamp& o) noexcept
    {
        current = o.current;
        target = o.target;
        step = o.step;
        threshold = o.threshold;
        length = o.length;
        remaining = o.remaining;
        total = o.total;
        active.store(o.active.load());
        done.store(o.done.load());
        return *this;
    }

    // [control] Ramp length in samples (total = remaining = the length rounded) and threshold.
    void setLength(T samples, T newThreshold) noexcept
    {
        length = samples;
        total = static_cast<std::int32_t>(std::lround(samples));
        remaining = total;
        threshold = newThreshold;
    }

    // [audio/control] Towards t over the set length; no change when already at t.
    void start(T t) noexcept
    {
        target = t;
        if (t != current) {
            step = (t - current) / length;
            remaining = total;
            active.exchange(true);
            done.exchange(false);
        }
    }

    // [audio] One sample. The last step of the length lands on the target: a short ramp whose
    // final step exceeds the threshold would otherwise stop short of it and never complete.
    void advance() noexcept
    {
        // Only start moves a ramp off its target (and marks it active); finish and setTo put it
        // back on it: an inactive ramp sits still, as nearly every ramp does nearly always.
        if (!active.load(std::memory_order_relaxed))
            return;
        if (std::abs(target - current) > threshold) {
            const std::int32_t before = remaining;
            if (remaining > 0)
                --remaining;
            if (before >= 2) {
                current += step;
                return;
            }
            if (!active.load(std::memory_order_relaxed))
                return;
            finish();
        } else if (active.load(std::memory_order_relaxed)) {
            finish();
        }
    }

    // [audio] Whether a ramp has ended since the last call; clears the flag. Read first: the
    // users ask every sample, and a locked exchange per sample costs more than their ramp; a flag
    // set between the two is taken by the next call.
    bool takeDone() noexcept { return done.load(std::memory_order_relaxed) && done.exchange(false); }
    bool isActive() const noexcept { return active.load(std::memory_order_relaxed); }

    // [audio] An active ramp moves to its target at once (and reports done).
    void settle() noexcept
    {
        if (active.load(std::memory_order_relaxed))
            finish();
    }

    // [audio] Sits at v with no ramp pending; the flags are left as they are.
    void setTo(T v) noexcept
    {
        current = v;
        target = v;
        step = T(0);
        remaining = 0;
    }

private:
    void finish() noexcept
    {
        current = target;
        step = T(0);
        remaining = 0;
        done.exchange(true);
        active.exchange(false);
    }
};

using LinearRampF = LinearRamp<float>;
using LinearRampD = LinearRamp<double>;

} // namespace OV::DSP

#pragma once
// OnePoleGlide: an exponential glide of one value towards a target, one step per sample; a fader
// that covers a fixed share of any step in a fixed time. Used by the delay units (line-rate fade)
// and the effect units (stage faders). A plain value on its owner's audio thread: its flags are
// not atomic.

#include <cmath>

namespace OV::DSP {

template <typename T>
struct OnePoleGlide {
    T coefficient = T(0);
    T current = T(0);
    T target = T(0);
    T threshold = T(0);
    bool active = false;
    bool done = false;

    // Coefficient that covers 95 % of a step in the given number of samples.
    static T coefficientFor95PercentIn(double samples) noexcept
    {
        return static_cast<T>(std::exp(-2.99573227355399 / samples));
    }

    // [audio] Towards t; active (and not done) when t differs from the current value.
    void start(T t) noexcept
    {
        target = t;
        if (t != current) {
            active = true;
            done = false;
        }
    }

    // [audio] One sample.
    void advance() noexcept
    {
        if (std::abs(target - current) > threshold)
            current = current * coefficient + (T(1) - coefficient) * target;
        else if (active)
            finish();
    }

    // [audio] An active glide reaches its target at once (and reports done).
    void settle() noexcept
    {
        if (active)
            finish();
    }

    // [audio] Whether a glide has ended since the last call; clears the flag.
    bool takeDone() noexcept
    {
        const bool d = done;
        done = false;
        return d;
    }

private:
    void finish() noexcept
    {
        current = target;
        active = false;
        done = true;
    }
};

using OnePoleGlideF = OnePoleGlide<float>;
using OnePoleGlideD = OnePoleGlide<double>;

} // namespace OV::DSP

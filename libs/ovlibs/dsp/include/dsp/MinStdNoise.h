#pragma once
// OV::DSP::MinStdNoise: the minimal-standard generator (multiplier 48271, modulus 2^31 - 1, by
// Schrage's method) as uniform noise in [lower, upper). The delay saturators own one each. A
// plain value on its owner's audio thread.

#include <cstdint>

namespace OV::DSP {

struct MinStdNoise {
    std::uint32_t state = 1;
    float lower = -1.0f;
    float upper = 1.0f;

    // [control] The library's next seed (drawn from the random device once, at start-up), so
    // that no constructor opens the device and tests can make the noise repeatable.
    void seedFromLibrary() noexcept;
    // [control] A fixed seed (tests); reduced like the device's value.
    void seed(std::uint32_t value) noexcept
    {
        state = value % 2147483647u;
        if (state == 0)
            state = 1;
    }

    // [audio] Next sample.
    float next() noexcept
    {
        // Schrage: 48271 x mod m with q = m / a = 44488, r = m % a = 3399.
        const std::int32_t x = static_cast<std::int32_t>(state);
        std::int32_t t = 48271 * (x % 44488) - 3399 * (x / 44488);
        if (t < 0)
            t += 2147483647;
        state = static_cast<std::uint32_t>(t);
        const float unit = static_cast<float>(static_cast<double>(state - 1u) * (1.0 / 2147483648.0));
        return lower + unit * (upper - lower);
    }
};

} // namespace OV::DSP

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
        // 48271 x mod m, m = 2^31 - 1, the value Schrage's method gives: 2^31 = 1 (mod m), so the
        // 62-bit product folds into its low 31 bits plus the rest, below 2m; one subtraction at
        // most. A state in 1 ... m - 1 stays there.
        const std::uint64_t p = static_cast<std::uint64_t>(state) * 48271u;
        std::uint64_t t = (p & 0x7FFFFFFFu) + (p >> 31);
        if (t >= 2147483647u)
            t -= 2147483647u;
        state = static_cast<std::uint32_t>(t);
        const float unit = static_cast<float>(static_cast<double>(state - 1u) * (1.0 / 2147483648.0));
        return lower + unit * (upper - lower);
    }
};

} // namespace OV::DSP

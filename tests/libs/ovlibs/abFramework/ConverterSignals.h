#pragma once
// Test signals of the converter suites: one channel of float samples.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace converter_test {

using Signal = std::vector<float>;

// Uniform noise in [-1, 1), the same for the same seed.
inline Signal noise(std::size_t frames, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    Signal s(frames);
    for (float& v : s)
        v = d(rng);
    return s;
}

} // namespace converter_test

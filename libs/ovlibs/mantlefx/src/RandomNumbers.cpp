#include "mantlefx/TempoSyncableLFO.h"

#include <random>

namespace ov::mantlefx::utility::randomnumbers {

namespace {
// The minimal-standard generator; its state x runs over 1 .. 2^31 - 2.
std::minstd_rand& generator()
{
    static std::minstd_rand randomNumberGenerator = [] {
        std::random_device device("/dev/urandom");
        std::uint32_t seed = static_cast<std::uint32_t>(device()) % 2147483647u;
        return std::minstd_rand(seed == 0 ? 1u : seed);
    }();
    return randomNumberGenerator;
}
} // namespace

float getRandomNumberInRange0to1()
{
    const auto x = generator()();
    // (x - 1) x 2^-31 in single precision: the largest states round to exactly 1.0.
    return static_cast<float>(x - 1) * 4.656613e-10f;
}

} // namespace ov::mantlefx::utility::randomnumbers

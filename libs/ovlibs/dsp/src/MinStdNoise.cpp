#include "dsp/MinStdNoise.h"

#include "dsp/RandomSeed.h"

#include <random>

namespace OV::DSP {

void MinStdNoise::seedFromDevice() noexcept
{
    std::uint32_t value = 0;
    try {
        std::random_device device("/dev/urandom");
        value = device();
    } catch (...) {
        // No random device (a bare container): the library's seed still differs per run.
        value = ov::random::detail::seed_factory<unsigned int>::next();
    }
    seed(value);
}

} // namespace OV::DSP

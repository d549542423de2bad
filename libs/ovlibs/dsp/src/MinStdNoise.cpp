/*
 * Seeds the generator with the library seed factory's next value.
 */
#include "dsp/MinStdNoise.h"

#include "dsp/RandomSeed.h"

namespace OV::DSP {

void MinStdNoise::seedFromLibrary() noexcept
{
    seed(ov::random::detail::seed_factory<unsigned int>::next());
}

} // namespace OV::DSP

/*
 * Sets up the mix state: levels at 0.5, normalize off, random value seeded from the clock.
 */
#include "Engine/LFO/BLfoMultiMix.h"

void BLfoMultiMix::Initialize(float rate)
{
    BLfoBasePW::Initialize(rate);
    levelSine = levelSawtooth = levelTriangle = levelRectangle = levelRandom = 0.5f;
    normalize = false;
    SeedRandom(seedClock());
}

void BLfoMultiMix::Reset(int tick)
{
    BLfoBasePW::Reset(tick);
    // The random state is not reseeded here, unlike in Initialize.
    switchPhase = 0.5;
}

void BLfoMultiMix::SeedRandom(std::uint32_t time) noexcept
{
    randomState = time * 196314165u + 907633515u;
    randomValue = NextRandom(randomState);
}

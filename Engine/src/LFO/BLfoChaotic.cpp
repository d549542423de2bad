/*
 * Holds one random value until the phase reaches switchPhase, then draws the next value and switch
 * point.
 */
#include "Engine/LFO/BLfoChaotic.h"

void BLfoChaotic::Initialize(float rate)
{
    BLfoBase::Initialize(rate);
    SeedRandom(seedClock());
}

void BLfoChaotic::Reset(int tick)
{
    BLfoBase::Reset(tick);
    SeedRandom(seedClock());
    switchPhase = 0.5;
}

void BLfoChaotic::SeedRandom(std::uint32_t time) noexcept
{
    randomState = time * 196314165u + 907633515u;
    randomValue = NextRandom(randomState);
}

void BLfoChaotic::Generate(float* values, int count)
{
    PickUpStartPhase();
    for (int i = 0; i < count; ++i) {
        const double increment = TickIncrement(i);
        values[i] = randomValue;
        // The value is written before the phase moves: at phase 0.49, increment 0.02 and
        // switchPhase 0.5, this frame keeps the old value.
        phase += increment;
        if (phase >= switchPhase) {
            randomValue = NextRandom(randomState);
            switchPhase = NextSwitchPhase(switchPhase);
        }
        // Wrapping comes after the switch test, which needs the unwrapped phase.
        if (phase > 1.0)
            phase -= 1.0;
    }
    ApplyFade(values, count);
    CorrectShortfall();
}

#include "Engine/LFO/BLfoMultiMix.h"

void BLfoMultiMix::Initialize(float rate)
{
    BLfoBasePW::Initialize(rate);
    levelSine = levelSawtooth = levelTriangle = levelRectangle = levelRandom = 0.5f;
    normalize = false;
    SeedRandom(seedClock());
}

void BLfoMultiMix::CopyCoefficients(BSoundObj* from)
{
    BLfoBasePW::CopyCoefficients(from);
    if (auto* other = dynamic_cast<BLfoMultiMix*>(from)) {
        levelSine = other->levelSine;
        levelSawtooth = other->levelSawtooth;
        levelTriangle = other->levelTriangle;
        levelRectangle = other->levelRectangle;
        levelRandom = other->levelRandom;
        normalize = other->normalize;
    }
}

void BLfoMultiMix::Reset(int tick)
{
    BLfoBasePW::Reset(tick);
    switchPhase = 0.5;
}

void BLfoMultiMix::CopyState(BContMod* from)
{
    BLfoBasePW::CopyState(from);
    if (auto* other = dynamic_cast<BLfoMultiMix*>(from)) {
        randomValue = other->randomValue;
        randomState = other->randomState;
        switchPhase = other->switchPhase;
    }
}

void BLfoMultiMix::SeedRandom(std::uint32_t time) noexcept
{
    randomState = time * 196314165u + 907633515u;
    randomValue = NextRandom(randomState);
}

#include "Engine/LFO/BLfoMulti.h"

void BLfoMulti::Initialize(float rate)
{
    BLfoBasePW::Initialize(rate);
    levelSine = levelSawtooth = levelTriangle = levelRectangle = levelRandom = 0.5f;
    normalize = false;
    SeedRandom(seedClock());
}

void BLfoMulti::CopyCoefficients(BSoundObj* from)
{
    BLfoBasePW::CopyCoefficients(from);
    if (auto* other = dynamic_cast<BLfoMulti*>(from)) {
        levelSine = other->levelSine;
        levelSawtooth = other->levelSawtooth;
        levelTriangle = other->levelTriangle;
        levelRectangle = other->levelRectangle;
        levelRandom = other->levelRandom;
        normalize = other->normalize;
    }
}

void BLfoMulti::Reset(int tick)
{
    BLfoBasePW::Reset(tick);
    switchPhase = 0.5;
}

void BLfoMulti::CopyState(BContMod* from)
{
    BLfoBasePW::CopyState(from);
    if (auto* other = dynamic_cast<BLfoMulti*>(from)) {
        randomValue = other->randomValue;
        randomState = other->randomState;
        switchPhase = other->switchPhase;
    }
}

void BLfoMulti::SeedRandom(std::uint32_t time) noexcept
{
    randomState = time * 196314165u + 907633515u;
    randomValue = NextRandom(randomState);
}

void BLfoMulti::Generate(float* values, int count)
{
    GenerateMix(*this, values, count, [this](double x) {
        float y = -ReadLTable(wfTable_sin, x) * levelSine;
        y -= ReadLTable(wfTable_saw, 2.0 * x) * levelSawtooth;
        y += ReadLTable(wfTable_tri, x + 0.75) * levelTriangle;
        return y - ReadLTable_rect(x, pulseWidth) * levelRectangle;
    });
}

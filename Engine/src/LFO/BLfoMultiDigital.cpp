#include "Engine/LFO/BLfoMultiDigital.h"

void BLfoMultiDigital::Initialize(float rate)
{
    BLfoBasePW::Initialize(rate);
    levelSine = levelSawtooth = levelTriangle = levelRectangle = levelRandom = 0.5f;
    normalize = false;
    SeedRandom(seedClock());
}

void BLfoMultiDigital::CopyCoefficients(BSoundObj* from)
{
    BLfoBasePW::CopyCoefficients(from);
    if (auto* other = dynamic_cast<BLfoMultiDigital*>(from)) {
        levelSine = other->levelSine;
        levelSawtooth = other->levelSawtooth;
        levelTriangle = other->levelTriangle;
        levelRectangle = other->levelRectangle;
        levelRandom = other->levelRandom;
        normalize = other->normalize;
    }
}

void BLfoMultiDigital::Reset(int tick)
{
    BLfoBasePW::Reset(tick);
    switchPhase = 0.5;
}

void BLfoMultiDigital::CopyState(BContMod* from)
{
    BLfoBasePW::CopyState(from);
    if (auto* other = dynamic_cast<BLfoMultiDigital*>(from)) {
        randomValue = other->randomValue;
        randomState = other->randomState;
        switchPhase = other->switchPhase;
    }
}

void BLfoMultiDigital::SeedRandom(std::uint32_t time) noexcept
{
    randomState = time * 196314165u + 907633515u;
    randomValue = NextRandom(randomState);
}

void BLfoMultiDigital::Generate(float* values, int count)
{
    GenerateMix(*this, values, count, [this](double x) {
        double s = 2.0 * x;
        if (s > 1.0)
            s -= 1.0;
        float y = -ReadLTable(wfTable_sin, x) * levelSine;
        y -= static_cast<float>(1.0 - 2.0 * s) * levelSawtooth;
        y += static_cast<float>(4.0 * (x < 0.5 ? x - 0.25 : 0.75 - x)) * levelTriangle;
        return y - (pulseWidth > x ? 1.0f : -1.0f) * levelRectangle;
    });
}

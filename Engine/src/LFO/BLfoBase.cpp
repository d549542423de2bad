#include "Engine/LFO/BLfoBase.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BLfoBase::NatToUnity_Delay(float x) { return expToUnity(x, 0.69314718f, 8.5175934f); }
float BLfoBase::UnityToNat_Delay(float u) { return expFromUnity(u, 0.69314718f, 8.5175934f); }

float BLfoBase::NatToUnity_StartPhase(float x) { return x; }
float BLfoBase::UnityToNat_StartPhase(float u) { return u; }

void BLfoBase::NatToDisplay_StartPhase(float x, char* text)
{
    print(text, "%5.0f", 360.0f * x);
}
float BLfoBase::DisplayToNat_StartPhase(char* text)
{
    return static_cast<float>(cleanNumber(text) / 360.0);
}

void BLfoBase::Initialize(float rate)
{
    BContModWithFreq::Initialize(rate);
    fadeLevel = fadeFactor = 1.0f;
    startPhase = 0.0;
    fadeLength = fadeRemaining = 0;
}

void BLfoBase::CopyCoefficients(BSoundObj* from)
{
    BContModWithFreq::CopyCoefficients(from);
    if (auto* other = dynamic_cast<BLfoBase*>(from)) {
        phaseIncrement = other->phaseIncrement;
        fadeFactor = other->fadeFactor;
        fadeLength = other->fadeLength;
    }
}

void BLfoBase::SetPhase(BCMPhase& record)
{
    phase = record.phase;
    while (phase > 1.0)
        phase -= 1.0;
}

void BLfoBase::GetPhase(BCMPhase& record)
{
    while (phase > 1.0)
        phase -= 1.0;
    record.phase = phase;
}

void BLfoBase::Reset(int)
{
    coefficientsCopied = false;
    phase = startPhase;
    fadeRemaining = fadeLength;
    fadeLevel = 0.3f;
    phaseResetPending = true;
}

void BLfoBase::CopyState(BContMod* from)
{
    if (auto* other = dynamic_cast<BLfoBase*>(from)) {
        fadeLevel = other->fadeLevel;
        fadeRemaining = other->fadeRemaining;
        phase = other->phase;
    }
}

void BLfoBase::Advance(int ticks) { phase = std::fmod(phase + ticks * phaseIncrement, 1.0); }

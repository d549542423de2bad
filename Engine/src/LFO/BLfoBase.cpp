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

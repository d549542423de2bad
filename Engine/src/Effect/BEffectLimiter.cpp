#include "Engine/Effect/BEffectLimiter.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectLimiter::NatToUnity_Gain(float x) { return bipolarToUnity(x, -24.0f, 24.0f); }
float BEffectLimiter::UnityToNat_Gain(float u) { return bipolarFromUnity(u, -24.0f, 24.0f); }

float BEffectLimiter::NatToUnity_Rls(float x) { return expToUnity(x, 2.4849067f, 4.4248466f); }
float BEffectLimiter::UnityToNat_Rls(float u) { return expFromUnity(u, 2.4849067f, 4.4248466f); }

void BEffectLimiter::CopyCoefficients(BSoundObj* from) {
    const BEffectLimiter* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    inputGainDb = other->inputGainDb;
    releaseMs = other->releaseMs;
    inputGain = other->inputGain;
    releaseCoef = other->releaseCoef;
}

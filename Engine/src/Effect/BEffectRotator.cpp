#include "Engine/Effect/BEffectRotator.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectRotator::NatToUnity_Speed(float x) { return x; }
float BEffectRotator::UnityToNat_Speed(float u) { return u > 0.5f ? 1.0f : 0.0f; }
void BEffectRotator::NatToDisplay_Speed(float x, char* text) { word(text, x <= 0.5f ? "slow" : "fast"); }
float BEffectRotator::DisplayToNat_Speed(char* text)
{
    if (std::strcmp(text, "slow") == 0)
        return 0.0f;
    if (std::strcmp(text, "fast") == 0)
        return 1.0f;
    return -1.0f;
}

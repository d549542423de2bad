#include "Engine/Effect/BEffectSwirlo.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectSwirlo::NatToDisplay_Fbk(float x, char* text) { print(text, "%3.1f", 100.0f * 0.95f * x); }
float BEffectSwirlo::DisplayToNat_Fbk(char* text) { return static_cast<float>(cleanNumber(text) / 100.0 / 0.95); }

void BEffectSwirlo::NatToDisplay_Bi100(float x, char* text) { print(text, "%3.1f", 100.0f * (2.0f * x - 1.0f)); }
float BEffectSwirlo::DisplayToNat_Bi100(char* text)
{
    return static_cast<float>((cleanNumber(text) / 100.0 + 1.0) * 0.5);
}

void BEffectSwirlo::NatToDisplay_Notches(float x, char* text)
{
    print(text, "%d", truncInt(11.0f * clamp(x, 0.0f, 1.0f) + 2.0f, 2, 12));
}

float BEffectSwirlo::DisplayToNat_Notches(char* text)
{
    const double n = std::clamp(std::nearbyint(cleanNumber(text)), 2.0, 12.0); // ties to even
    return clamp(static_cast<float>((n - 2.0) / 10.0), 0.0f, 1.0f);
}

float BEffectSwirlo::DisplayToNat_Dummy(char*) { return 0.0f; }

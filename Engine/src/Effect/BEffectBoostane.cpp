/*
 * Pins one core parameter at 0.5 when the effect is built, and converts parameter values in 0 to 1
 * to display text and back. The text readers clamp, so a typed number outside the shown range
 * becomes the nearest end.
 */
#include "Engine/Effect/BEffectBoostane.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

BEffectBoostane::BEffectBoostane()
{
    // Straight to the core, past the cache: no block value goes to this parameter.
    if (IsCoreReady())
        GetCore().setParameter(kCentredParameter, 0.5f);
}

// ---- conversions ----

void BEffectBoostane::NatToDisplay_InputTrim(float x, char* text) { ParConv::print(text, "%3.1f", 60.0f * x - 30.0f); }
// Inverts 60 x - 30: typing 6 gives 36 / 60 = 0.6, which is shown as 6.0 again.
float BEffectBoostane::DisplayToNat_InputTrim(char* text)
{
    return ParConv::clamp(static_cast<float>((ParConv::cleanNumber(text) + 30.0) / 60.0), 0.0f, 1.0f);
}
void BEffectBoostane::NatToDisplay_oneToTen(float x, char* text)
{
    ParConv::print(text, "%3.1f", x < 0.0f ? 1.0f : 9.0f * std::min(x, 1.0f) + 1.0f);
}
float BEffectBoostane::DisplayToNat_oneToTen(char* text)
{
    return ParConv::clamp(static_cast<float>((ParConv::cleanNumber(text) - 1.0) / 9.0), 0.0f, 1.0f);
}
void BEffectBoostane::NatToDisplay_Mix(float x, char* text)
{
    ParConv::print(text, "%3.1f", x < 0.0f ? 0.0f : 100.0f * std::min(x, 1.0f));
}
float BEffectBoostane::DisplayToNat_Mix(char* text)
{
    return ParConv::clamp(static_cast<float>(ParConv::cleanNumber(text) / 100.0), 0.0f, 1.0f);
}

/*
 * Converts three limiter parameters between a normalised 0 to 1 value and display text, each
 * reader inverting its writer and clamping text that falls outside the range.
 */
#include "Engine/Effect/BEffectHilbertLimiter.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

// ---- conversions ----

void BEffectHilbertLimiter::NatToDisplay_Threshold(float x, char* text)
{
    ParConv::print(text, "%3.1f", 40.0f * x - 40.0f);
}
float BEffectHilbertLimiter::DisplayToNat_Threshold(char* text)
{
    return ParConv::clamp(static_cast<float>((ParConv::cleanNumber(text) + 40.0) / 40.0), 0.0f, 1.0f);
}
void BEffectHilbertLimiter::NatToDisplay_Ceiling(float x, char* text)
{
    // Full scale shows -0.3 rather than 0.0, so the reader below divides by 39.7, not 40.
    ParConv::print(text, "%3.1f", 39.7f * x - 40.0f);
}
float BEffectHilbertLimiter::DisplayToNat_Ceiling(char* text)
{
    return ParConv::clamp(static_cast<float>((ParConv::cleanNumber(text) + 40.0) / 39.7), 0.0f, 1.0f);
}
void BEffectHilbertLimiter::NatToDisplay_Release(float x, char* text)
{
    ParConv::print(text, "%3.1f", std::pow(500.0f, x));
}
float BEffectHilbertLimiter::DisplayToNat_Release(char* text)
{
    // Clamping to 1 first keeps the logarithm defined and at or above 0.
    const float ms = ParConv::clamp(static_cast<float>(ParConv::cleanNumber(text)), 1.0f, 500.0f);
    return ParConv::clamp(std::log(ms) / 6.2146082f, 0.0f, 1.0f); // ln 500
}

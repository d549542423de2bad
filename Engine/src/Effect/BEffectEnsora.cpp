/*
 * Converts control values in 0..1 to display text and back, with one pair of functions per
 * control. The two functions of a pair must use the same constants, or a displayed value typed
 * back in would move the control.
 */
#include "Engine/Effect/BEffectEnsora.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectEnsora::NatToDisplay_Amount(float x, char* text) { print(text, "%3.1f", 100.0f * (0.99f * x + 0.01f)); }
float BEffectEnsora::DisplayToNat_Amount(char* text)
{
    return clamp(static_cast<float>((cleanNumber(text) / 100.0 - 0.01) / 0.99), 0.0f, 1.0f);
}

void BEffectEnsora::NatToDisplay_Voices(float x, char* text) { BSoundObj::NatToDisplay_Real(2.0f * x + 1.0f, text); }
float BEffectEnsora::DisplayToNat_Voices(char* text) { return (BSoundObj::DisplayToNat_Real(text) - 1.0f) * 0.5f; }

// The cube gives slow rates more of the travel: 0.5 shows 1.175 within a range of 0.25 to 7.65.
void BEffectEnsora::NatToDisplay_Rate(float x, char* text)
{
    BSoundObj::NatToDisplay_Real(7.4f * x * x * x + 0.25f, text);
}
float BEffectEnsora::DisplayToNat_Rate(char* text)
{
    const float v = std::max((BSoundObj::DisplayToNat_Real(text) - 0.25f) / 7.4f, 0.0f);
    return clamp(std::cbrt(v), 0.0f, 1.0f);
}

void BEffectEnsora::NatToDisplay_Delay(float x, char* text) { print(text, "x %1.1f", 5.0f * x + 0.1f); }
float BEffectEnsora::DisplayToNat_Delay(char* text)
{
    // Skips the "x" that NatToDisplay_Delay prints: "x 2.6" reads as 2.6 and gives 0.5.
    char* s = text;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v')
        ++s;
    if (*s == 'x' || *s == 'X')
        ++s;
    return clamp((BSoundObj::DisplayToNat_Real(s) - 0.1f) / 5.0f, 0.0f, 1.0f);
}

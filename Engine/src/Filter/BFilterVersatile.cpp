#include "Engine/Filter/BFilterVersatile.h"

#include "BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

void BFilterVersatile::NatToDisplay_Shift(float x, char* text) { print(text, "%3.1f", 80.0 * x); }
float BFilterVersatile::DisplayToNat_Shift(char* text) { return static_cast<float>(cleanNumber(text) / 80.0); }

void BFilterVersatile::NatToDisplay_Gain(float x, char* text)
{
    print(text, "%3.1f", x < 0.0f ? -30.0f : 60.0f * std::min(x, 1.0f) - 30.0f);
}
float BFilterVersatile::DisplayToNat_Gain(char* text) { return static_cast<float>((cleanNumber(text) + 30.0) / 60.0); }

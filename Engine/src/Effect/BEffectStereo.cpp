#include "Engine/Effect/BEffectStereo.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectStereo::NatToDisplay_Stereo(float x, char* text)
{
    if (x < -0.999f)
        word(text, "mono");
    else
        print(text, "%3.1f", 100.0f * x);
}

float BEffectStereo::DisplayToNat_Stereo(char* text)
{
    if (std::strcmp(text, "mono") == 0)
        return -1.0f;
    return static_cast<float>(cleanNumber(text) / 100.0);
}

void BEffectStereo::CopyCoefficients(BSoundObj* from) {
    const BEffectStereo* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    spreadCoef = other->spreadCoef;
    pan = other->pan;
    pseudo = other->pseudo;
}

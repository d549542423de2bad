#include "Engine/Effect/BEffectPlateReverb.h"

#include "Parameters/BParConversionText.h"
#include "dsp/PlateReverb.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectPlateReverb::UnityToDisplay_PreDelay(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::PlateReverb::UnityToDisp(0, u), text);
}
float BEffectPlateReverb::DisplayToUnity_PreDelay(char* text)
{
    return finiteUnity(OV::DSP::PlateReverb::DispToUnity(0, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectPlateReverb::UnityToDisplay_Decay(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::PlateReverb::UnityToDisp(1, u), text);
}
float BEffectPlateReverb::DisplayToUnity_Decay(char* text)
{
    return finiteUnity(OV::DSP::PlateReverb::DispToUnity(1, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectPlateReverb::UnityToDisplay_LowShelf(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::PlateReverb::UnityToDisp(9, u), text);
}
float BEffectPlateReverb::DisplayToUnity_LowShelf(char* text)
{
    return finiteUnity(OV::DSP::PlateReverb::DispToUnity(9, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectPlateReverb::UnityToDisplay_HiDamp(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::PlateReverb::UnityToDisp(10, u), text);
}
float BEffectPlateReverb::DisplayToUnity_HiDamp(char* text)
{
    return finiteUnity(OV::DSP::PlateReverb::DispToUnity(10, BSoundObj::DisplayToNat_Real(text)));
}

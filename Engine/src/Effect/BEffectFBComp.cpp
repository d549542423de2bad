#include "Engine/Effect/BEffectFBComp.h"

#include "Parameters/BParConversionText.h"
#include "dsp/FBComp.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectFBComp::UnityToDisplay_InGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(0, u), text);
}
float BEffectFBComp::DisplayToUnity_InGain(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(0, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::UnityToDisplay_MakeUpGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(1, u), text);
}
float BEffectFBComp::DisplayToUnity_MakeUpGain(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(1, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::UnityToDisplay_Attack(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(2, u), text);
}
float BEffectFBComp::DisplayToUnity_Attack(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(2, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::UnityToDisplay_Release(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(3, u), text);
}
float BEffectFBComp::DisplayToUnity_Release(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(3, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::UnityToDisplay_Ratio(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(4, u), text);
}
float BEffectFBComp::DisplayToUnity_Ratio(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(4, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::UnityToDisplay_Mix(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::FBComp::UnityToDisp(5, u), text);
}
float BEffectFBComp::DisplayToUnity_Mix(char* text)
{
    return finiteUnity(OV::DSP::FBComp::DispToUnity(5, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectFBComp::setInMakeupMacroParameters(float amount)
{
    if (!macroMode)
        return;
    // The comparisons also take a NaN to 0.
    const float u = amount >= 0.0f ? (amount <= 1.0f ? amount : 1.0f) : 0.0f;
    setParameter(kInput, u);
    setParameter(kMakeup, 1.0f - u);
}

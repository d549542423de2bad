#include "Engine/Effect/BEffectTrans.h"

#include "Parameters/BParConversionText.h"
#include "dsp/TranDes.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectTrans::UnityToDisplay_Attack(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::TranDes::UnityToDisp(0, u), text);
}
float BEffectTrans::DisplayToUnity_Attack(char* text)
{
    return finiteUnity(OV::DSP::TranDes::DispToUnity(0, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTrans::UnityToDisplay_Sustain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::TranDes::UnityToDisp(1, u), text);
}
float BEffectTrans::DisplayToUnity_Sustain(char* text)
{
    return finiteUnity(OV::DSP::TranDes::DispToUnity(1, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTrans::UnityToDisplay_Gain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::TranDes::UnityToDisp(2, u), text);
}
float BEffectTrans::DisplayToUnity_Gain(char* text)
{
    return finiteUnity(OV::DSP::TranDes::DispToUnity(2, BSoundObj::DisplayToNat_Real(text)));
}

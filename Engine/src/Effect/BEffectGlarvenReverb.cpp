/*
 * Converts four reverb parameters between the 0 to 1 control value and display text, leaving the
 * scaling to OV::DSP::GlarvenReverb. Both directions of a pair must pass the same parameter index,
 * or the typed text would be scaled by another parameter's range.
 */
#include "Engine/Effect/BEffectGlarvenReverb.h"

#include "Parameters/BParConversionText.h"
#include "dsp/GlarvenReverb.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectGlarvenReverb::UnityToDisplay_Time(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::GlarvenReverb::UnityToDisp(0, u), text);
}
float BEffectGlarvenReverb::DisplayToUnity_Time(char* text)
{
    // Text is parsed to a real number first, then mapped to unity, and finiteUnity handles the
    // result last.
    return finiteUnity(OV::DSP::GlarvenReverb::DispToUnity(0, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectGlarvenReverb::UnityToDisplay_PreDelay(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::GlarvenReverb::UnityToDisp(5, u), text);
}
float BEffectGlarvenReverb::DisplayToUnity_PreDelay(char* text)
{
    return finiteUnity(OV::DSP::GlarvenReverb::DispToUnity(5, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectGlarvenReverb::UnityToDisplay_HiDamp(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::GlarvenReverb::UnityToDisp(6, u), text);
}
float BEffectGlarvenReverb::DisplayToUnity_HiDamp(char* text)
{
    return finiteUnity(OV::DSP::GlarvenReverb::DispToUnity(6, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectGlarvenReverb::UnityToDisplay_LowShelf(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::GlarvenReverb::UnityToDisp(7, u), text);
}
float BEffectGlarvenReverb::DisplayToUnity_LowShelf(char* text)
{
    // Index 7 matches UnityToDisplay_LowShelf above, so shown text converts back on the same
    // scale.
    return finiteUnity(OV::DSP::GlarvenReverb::DispToUnity(7, BSoundObj::DisplayToNat_Real(text)));
}

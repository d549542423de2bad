/*
 * Converts four plate reverb settings between control values and display text. Towards the
 * display, the reverb's own mapping turns the control value into a display number, which is then
 * written to the caller's text. The way back parses the text and applies the inverse mapping, so
 * both directions of a pair must name the same parameter constant.
 */
#include "Engine/Effect/BEffectPlateReverb.h"

#include "Parameters/BParConversionText.h"
#include "dsp/PlateReverb.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectPlateReverb::UnityToDisplay_PreDelay(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::PlateReverb::UnityToDisp(OV::DSP::PlateReverb::kPreDelay, u), text);
}
float BEffectPlateReverb::DisplayToUnity_PreDelay(char* text)
{
    // Text is free input, so finiteUnity comes last and acts on whatever the parse and the mapping
    // yield before the caller receives it.
    return finiteUnity(OV::DSP::PlateReverb::DispToUnity(OV::DSP::PlateReverb::kPreDelay, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectPlateReverb::UnityToDisplay_Decay(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::PlateReverb::UnityToDisp(OV::DSP::PlateReverb::kDecay, u), text);
}
float BEffectPlateReverb::DisplayToUnity_Decay(char* text)
{
    return finiteUnity(OV::DSP::PlateReverb::DispToUnity(OV::DSP::PlateReverb::kDecay, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectPlateReverb::UnityToDisplay_LowShelf(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::PlateReverb::UnityToDisp(OV::DSP::PlateReverb::kLowShelf, u), text);
}
float BEffectPlateReverb::DisplayToUnity_LowShelf(char* text)
{
    return finiteUnity(OV::DSP::PlateReverb::DispToUnity(OV::DSP::PlateReverb::kLowShelf, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectPlateReverb::UnityToDisplay_HiDamp(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::PlateReverb::UnityToDisp(OV::DSP::PlateReverb::kHiDamp, u), text);
}
float BEffectPlateReverb::DisplayToUnity_HiDamp(char* text)
{
    return finiteUnity(OV::DSP::PlateReverb::DispToUnity(OV::DSP::PlateReverb::kHiDamp, BSoundObj::DisplayToNat_Real(text)));
}

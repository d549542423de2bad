/*
 * Translates the attack, sustain and gain parameters between unity values and display text.
 * Outbound, TranDes maps the unity value to its display number and BSoundObj writes that as text;
 * inbound, the text is parsed first and the same TranDes parameter key maps the number back.
 */
#include "Engine/Effect/BEffectTrans.h"

#include "Parameters/BParConversionText.h"
#include "dsp/TranDes.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectTrans::UnityToDisplay_Attack(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::TranDes::UnityToDisp(OV::DSP::TranDes::kAttack, u), text);
}
float BEffectTrans::DisplayToUnity_Attack(char* text)
{
    // Typed text can parse to any number, so the mapped result goes through finiteUnity before it
    // is returned.
    return finiteUnity(OV::DSP::TranDes::DispToUnity(OV::DSP::TranDes::kAttack, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTrans::UnityToDisplay_Sustain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::TranDes::UnityToDisp(OV::DSP::TranDes::kSustain, u), text);
}
float BEffectTrans::DisplayToUnity_Sustain(char* text)
{
    return finiteUnity(OV::DSP::TranDes::DispToUnity(OV::DSP::TranDes::kSustain, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTrans::UnityToDisplay_Gain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::TranDes::UnityToDisp(OV::DSP::TranDes::kGain, u), text);
}
float BEffectTrans::DisplayToUnity_Gain(char* text)
{
    return finiteUnity(OV::DSP::TranDes::DispToUnity(OV::DSP::TranDes::kGain, BSoundObj::DisplayToNat_Real(text)));
}
